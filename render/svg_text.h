// The pieces of SVG text: numbers written the same by both builds (our own
// formatting, not the C runtime's), XML-escaped strings and base64.
#pragma once

#include <cstdint>
#include <string>

// value rounded to `decimals` places (0 to 6), without trailing zeros or
// exponent: "12.5", "-0.001", "0". A value that is not finite is written as
// 0, one beyond 1e12 either way as 1e12 with its sign (SVG takes no "inf").
void AppendNumber(std::string* out, double value, int decimals = 3);

// Text for character data or a quoted attribute: &, <, >, " and ' escaped;
// characters XML 1.0 forbids (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, surrogates) and broken UTF-8 left out.
void AppendEscaped(std::string* out, const std::string& text);

void AppendBase64(std::string* out, const uint8_t* bytes, size_t count);

// "#rrggbb".
void AppendHexColor(std::string* out, uint8_t r, uint8_t g, uint8_t b);
