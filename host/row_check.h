// Decoding every row of a WPG file through the module and keeping none: what
// tells whether a file whose header describes well is whole.
#pragma once

#include <cstdint>
#include <string>

#include "host/wpg_host.h"

struct RowCheck {
    int32_t height = 0;       // rows the bitmap has
    int32_t rowsDecoded = 0;  // rows the module delivered
};

// Ok when every row decodes; else the message says where the rows fail.
HostStatus CheckWpgRows(HostSession* session, const std::string& path, RowCheck* check);
