// Decoding a WPG file straight into a PNG, BMP or Netpbm file, row by row as
// the module delivers the rows (tool/output_form.h says which form each
// format takes), so memory stays proportional to the width. The output is
// written to a temporary file beside it and appears only once it is complete
// (host/replace_file.h): a file whose rows fail partway leaves nothing.
#pragma once

#include <string>

#include "host/replace_policy.h"
#include "host/wpg_host.h"
#include "formats/output_form.h"
#include "tool/progress.h"

// By a file name's extension, in any case: .png, .bmp, .pnm, .ppm, .pgm, .pbm.
OutputFormat FormatOfName(const std::string& path);

// By a format's name (png, bmp, pnm, ppm, pgm, pbm).
OutputFormat FormatNamed(const std::string& name);

const char* FormatExtension(OutputFormat format);

// False with a message when the input cannot be decoded or the output not
// written; policy says how the output takes an existing file's place. made,
// when not null, gets what was written ("PNG, 4-bit palette"); progress, when
// not null, is told of each row.
bool DecodeToImageFile(wpghost::HostSession* session, const std::string& input, const std::string& output,
                       OutputFormat format, bool rgb, const wpghost::ReplacePolicy& policy, std::string* message,
                       std::string* made, RowProgress* progress = nullptr);
