// OLE2 compound files (the structured storage some word processors save
// pictures in): finding a stream that holds a WPG file and reading it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool LooksLikeOle2(const uint8_t* data, size_t size);

// Reads the first stream of the container whose bytes begin like a WPG file
// into stream. False, with the reason in why, when the container is damaged,
// holds no WPG stream, or the stream is larger than maxBytes.
bool ExtractWpgStream(const uint8_t* data, size_t size, uint32_t maxBytes,
                      std::vector<uint8_t>* stream, std::string* why);
