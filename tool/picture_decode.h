// wpg decode for any WPG file: a picture that is exactly one version-1
// bitmap (of a depth the module reads) goes through the module as it always
// has, streamed row by row; every other picture (drawings, version 2, several
// bitmaps, containers) is read whole by the picture reader and drawn by the
// renderers, as SVG or as a 24-bit raster (PNG, BMP or PPM).
#pragma once

#include <string>

#include "host/wpg_host.h"
#include "tool/command_line.h"
#include "tool/progress.h"

// False with a message when the input cannot be read or drawn, or the output
// not written; policy says how the output takes an existing file's place.
// made, when not null, gets what was written and what was skipped, for -v;
// progress, when not null, is told of each row a module decode delivers.
bool DecodeAnyWpgFile(wpghost::HostSession* session, const std::string& input, const std::string& output,
                      const CommandLine& line, const wpghost::ReplacePolicy& policy, std::string* message,
                      std::string* made, RowProgress* progress = nullptr);
