// The codec's byte stream bound to the calling thread's file functions: each
// read, write and seek goes through RedirectedRead, RedirectedWrite and
// RedirectedSeek, which resolve the thread's context afresh on every call.
#pragma once

#include <cstdint>

#include "codec/byte_stream.h"

ByteStream RedirectedStream(int32_t handle);
