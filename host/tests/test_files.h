// Scratch files for the host tests, in a directory of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh, empty directory for the calling test; ends with a separator.
std::string ScratchDirectory();

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Names in a directory, "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& directory);
