// Why the module refused a file, told from its first 16 bytes and its
// records: too short, not WPG at all, a WPG version other than 1, a WPG file
// of vector graphics only (its records end with an end record and hold no
// bitmap), or a WPG file whose records are damaged.
#pragma once

#include <cstdint>
#include <string>

std::string DiagnoseHeader(const uint8_t* header, uint32_t length);

// Reads the first 16 bytes of an open file (through the host's functions)
// and diagnoses them, then walks its records.
std::string DiagnoseOpenFile(int32_t handle, uintptr_t user);
