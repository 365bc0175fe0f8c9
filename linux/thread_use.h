// Which threads have used the stand-in, so that their end can be announced.
#pragma once

#include "context/abi.h"

typedef void(STDCALL* ThreadDetachHandler)();

// The handler runs on a thread that used the stand-in, as that thread ends.
void SetThreadDetachHandler(ThreadDetachHandler handler);

// Marks the calling thread as one whose end is announced.
void NoteThreadUse();
