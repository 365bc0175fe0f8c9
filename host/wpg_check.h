// Checking a WPG file: its header and records read and every row decoded
// through the module, nothing kept and nothing written. For verifying an
// archive of files.
#pragma once

#include <cstdint>
#include <string>

#include "host/wpg_diagnosis.h"
#include "host/wpg_host.h"

namespace wpghost {

struct WpgCheck {
    WpgFault fault = WpgFault::None;  // None: the file is whole
    int32_t row = -1;                 // Truncated in the rows or Overrun: the failing row, 0 the top
    bool described = false;           // description holds the file's header
    WpgDescription description;
    std::string message;              // what is wrong; "ok" when nothing is
};

WpgCheck CheckWpgFile(HostSession* session, const std::string& path);

// A fault's short name: "ok", "unreadable", "not-wpg", "unsupported",
// "no-bitmap", "truncated", "overrun" or "damaged".
const char* WpgFaultName(WpgFault fault);

}  // namespace wpghost
