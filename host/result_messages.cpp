/*
 * Puts the result codes of both families, RC_ and HOST_RC_, into short lower-case phrases for the
 * user, without any state.
 */
#include "host/host_result.h"

namespace wpghost {

// The switch covers known codes one by one, and the default takes the rest, so a code added
// without a case still gives a text.
std::string ResultMessage(int32_t code)
{
    switch (code) {
    case RC_OK: return "success";
    case RC_ROW_OVERRUN: return "damaged WPG file: the coded data of a row runs past the row's end";
    case RC_NO_MEMORY: return "out of memory";
    case RC_WRITE_FAILED: return "writing the file failed (is the disk full?)";
    case RC_SHORT_HEADER: return "not a WPG file: shorter than a WPG file header";
    case RC_BAD_FORMAT: return "not a WPG version 1 bitmap, or a damaged one";
    case RC_OPEN_FAILED: return "cannot open the file";
    case RC_CREATE_FAILED: return "cannot create the output file";
    case RC_BAD_DEPTH: return "unsupported bits per pixel: WPG files are written at 1, 4 or 8";
    // The two codes share this prefix, and the name from ResultName follows it.
    case RC_HOTKEY_NOT_SET:
    case RC_HOTKEY_WINDOW_FAILED: return std::string("hot-key service: ") + ResultName(code);
    case HOST_RC_SYSTEM: return "file access failed";
    case HOST_RC_BAD_ROW: return "the filter module passed or asked for a row outside the image";
    case HOST_RC_MISSING_ROWS: return "the filter module delivered fewer rows than the image has";
    case HOST_RC_TOO_LARGE: return "image too large";
    case HOST_RC_FILE_DEPTH: return "unsupported bits per pixel in the file: only 1, 4 and 8 are read";
    case HOST_RC_INTERNAL: return "internal error in the host library";
    case HOST_RC_NO_MODULE: return "the filter module is not open";
    case HOST_RC_SOURCE_FAILED: return "the image to save could not be read";
    // The number is kept in the text as the one clue to the code; the wording blames the module,
    // so a new host code needs its own case.
    default: return "unexpected result " + std::to_string(code) + " from the filter module";
    }
}

}  // namespace wpghost
