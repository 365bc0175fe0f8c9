// Results of the host library's operations: the module's result codes
// (common/result_codes.h) and the host's own, each with a message that says
// what went wrong in the user's terms.
#pragma once

#include <cstdint>
#include <string>

#include "common/result_codes.h"

namespace wpghost {

// The host's own failures, below every code the module uses.
constexpr int32_t HOST_RC_SYSTEM = -1001;        // the host's own file access failed
constexpr int32_t HOST_RC_BAD_ROW = -1002;       // the module passed or asked for a row outside the image
constexpr int32_t HOST_RC_MISSING_ROWS = -1003;  // a load ended without delivering every row
constexpr int32_t HOST_RC_TOO_LARGE = -1004;     // the image does not fit a WPG file or memory
constexpr int32_t HOST_RC_FILE_DEPTH = -1005;    // the file's bits per pixel cannot be loaded
constexpr int32_t HOST_RC_INTERNAL = -1006;      // a callback failed unexpectedly
constexpr int32_t HOST_RC_NO_MODULE = -1007;     // the session's filter module is not open
constexpr int32_t HOST_RC_SOURCE_FAILED = -1010; // a save's row source could not give a row

struct HostStatus {
    int32_t code = RC_OK;
    std::string message;  // empty on success
    bool Ok() const { return code == RC_OK; }
};

// The standard message for a code; codes that neither the module nor the
// host uses read as "unexpected result N".
std::string ResultMessage(int32_t code);

inline HostStatus Failed(int32_t code, std::string message = {})
{
    return HostStatus{code, message.empty() ? ResultMessage(code) : std::move(message)};
}

}  // namespace wpghost
