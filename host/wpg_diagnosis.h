// Why the module refused a file, told from its first 16 bytes and a walk over
// its records: not WPG at all, a WPG version other than 1, records that end
// without a bitmap, a file cut short before its bitmap's rows, or records
// whose lengths do not hold together.
#pragma once

#include <cstdint>
#include <string>

namespace wpghost {

// What is wrong with a file, in kinds a person checking files cares about.
enum class WpgFault {
    None,
    Unreadable,   // the file cannot be opened or read
    NotWpg,       // not a WPG file (or empty)
    Unsupported,  // a WPG version other than 1, or a depth other than 1, 4 or 8
    NoBitmap,     // the records end without a bitmap record
    Truncated,    // the file ends early: in its header, its records or its rows
    Overrun,      // a row's coded data runs past the row's end
    Damaged,      // records whose lengths do not move forward
};

struct WpgDiagnosis {
    WpgFault fault = WpgFault::None;
    std::string message;
};

WpgDiagnosis DiagnoseHeader(const uint8_t* header, uint32_t length);

// Reads the file behind an open handle (through the host's functions) from
// its start and diagnoses its header and records.
WpgDiagnosis DiagnoseOpenFile(int32_t handle, uintptr_t user);

}  // namespace wpghost
