/*
 * Gives a test its own directory under the system's temporary one, and plain helpers to write,
 * read and list files by path.
 */
#include "host/tests/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string ScratchDirectory()
{
    // Null when no test is running, so this must be called from within a test.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path() / "wpghost-tests" /
                   (std::string(test->test_suite_name()) + "." + test->name());
    // Clears what an earlier run left; a second call in the same test empties the directory again.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string() + "/";
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    return fs::exists(path);
}

std::vector<std::string> ListDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    // The iteration order is unspecified, so sort the names before comparing them.
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}
