// Replays inputs through a fuzz target's LLVMFuzzerTestOneInput, for builds
// without libFuzzer. Usage:
//
//   <target>_replay PATH... [--regress DIR]
//
// Each PATH is a file or a directory whose files are replayed (recursively,
// in name order); there must be at least one input among them. --regress DIR
// adds the files below DIR whose names begin with the target's name and a
// dash (regress/<short-name>/<target>-...), and may hold none. A broken
// invariant aborts inside the target; getting to the end means every input
// passed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME names the fuzz target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files under path, sorted; path itself when it is a file.
std::vector<fs::path> FilesUnder(const fs::path& path)
{
    std::vector<fs::path> found;
    if (fs::is_directory(path)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
    } else if (fs::is_regular_file(path)) {
        found.push_back(path);
    }
    return found;
}

bool Replay(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s (%zu bytes)\n", path.string().c_str(), bytes.size());
    // A copy of exactly the input's size, as libFuzzer passes it, so that a
    // read past the end shows under AddressSanitizer.
    std::vector<uint8_t> input(bytes);
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string prefix = std::string(FUZZ_TARGET_NAME) + "-";
    std::vector<fs::path> inputs;
    size_t given = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--regress" && i + 1 < argc) {
            for (const fs::path& file : FilesUnder(argv[++i])) {
                if (file.filename().string().rfind(prefix, 0) == 0) inputs.push_back(file);
            }
        } else {
            std::vector<fs::path> files = FilesUnder(argument);
            if (files.empty()) {
                std::fprintf(stderr, "no inputs in %s\n", argument.c_str());
                return 2;
            }
            given += files.size();
            inputs.insert(inputs.end(), files.begin(), files.end());
        }
    }
    if (given == 0) {
        std::fprintf(stderr, "usage: %s PATH... [--regress DIR]\n", argv[0]);
        return 2;
    }
    for (const fs::path& input : inputs) {
        if (!Replay(input)) return 1;
    }
    std::fprintf(stderr, "%s: %zu inputs passed\n", FUZZ_TARGET_NAME, inputs.size());
    return 0;
}
