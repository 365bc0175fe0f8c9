// The module's result codes: 1 is success, every other value a failure.
// Below codec/ and context/, so that both, filter/ and the host can use them.
#pragma once

#include <cstdint>

enum ResultCode : int32_t {
    RC_OK = 1,
    RC_ROW_OVERRUN = 0,             // load: coded data of a row other than the last ran past its end
    RC_NO_MEMORY = -1,              // a buffer could not be allocated
    RC_WRITE_FAILED = -5,           // save: the file took fewer bytes than were written
    RC_SHORT_HEADER = -7,           // fewer than 16 bytes of file header
    RC_BAD_FORMAT = -9,             // not a usable WPG version 1 file
    RC_OPEN_FAILED = -10,           // load: the file could not be opened
    RC_CREATE_FAILED = -14,         // save: the file could not be opened for writing
    RC_BAD_DEPTH = -27,             // the bits per pixel are not supported
    RC_HOTKEY_NOT_SET = -312,       // hot-key window: nothing to remove, or unregistering failed
    RC_HOTKEY_WINDOW_FAILED = -313, // hot-key window: the window could not be created
};

// A short English text for a result code, for messages and test output.
// Codes that are not the module's own (a host callback's, passed through)
// read as "unknown result".
inline const char* ResultName(int32_t code)
{
    switch (code) {
    case RC_OK: return "success";
    case RC_ROW_OVERRUN: return "row data ran past the end of a row";
    case RC_NO_MEMORY: return "out of memory";
    case RC_WRITE_FAILED: return "writing the file failed";
    case RC_SHORT_HEADER: return "file header too short";
    case RC_BAD_FORMAT: return "not a WPG version 1 bitmap, or damaged";
    case RC_OPEN_FAILED: return "cannot open the file";
    case RC_CREATE_FAILED: return "cannot create the file";
    case RC_BAD_DEPTH: return "unsupported bits per pixel";
    case RC_HOTKEY_NOT_SET: return "no hot key to remove";
    case RC_HOTKEY_WINDOW_FAILED: return "cannot create the hot-key window";
    default: return "unknown result";
    }
}
