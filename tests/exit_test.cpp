// A host process that ends while one of its threads is inside the module
// (exit_child.cpp): it must end cleanly, say nothing, and leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "host/filter_module.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace wpghost;

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char CHILD[] = "exit_child.exe";

// Runs the program in directory with its output going to the file; its exit
// status, or -1 when it could not be run.
int RunIn(const std::string& program, const fs::path& directory, const fs::path& output)
{
    // The TRUE makes the handle inheritable. Together with the TRUE that CreateProcessA gets for
    // its handle inheritance, it lets the child write to this file as its standard output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(output.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process = {};
    // Quoted, so that a path with spaces stays one argument; CreateProcessA takes a writable
    // buffer, hence a string of its own.
    std::string commandLine = "\"" + program + "\"";
    BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, directory.string().c_str(), &startup, &process);
    // The child holds its own inherited copy by now. Closing here, before the result is looked at,
    // covers the failed start as well.
    CloseHandle(file);
    if (!started) {
        return -1;
    }
    // The exit code is final once the process has ended; asked for earlier it would be
    // STILL_ACTIVE.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
#else
constexpr char CHILD[] = "exit_child";

// The same contract on POSIX, with one addition: a child killed by a signal gives 128 plus the
// signal's number, so a crash cannot pass for status 0.
int RunIn(const std::string& program, const fs::path& directory, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added. The file is opened before the change of
    // directory, so a relative output path would still be taken from the parent's directory.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 1 makes both streams share one file offset, so neither overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = -1;
    // The error is the return value here, not errno.
    int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    // Exit code 3 gives 3; signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// The child starts in a new, empty directory, and its output file lies beside that directory, not
// in it. Whatever is found in the directory afterwards was therefore written during the child's
// run.
TEST(ExitTest, ProcessEndsCleanlyWhileAThreadIsInsideTheModule)
{
    fs::path place = fs::temp_directory_path() /
                     ("wpg-exit-test-" + std::to_string(std::hash<std::string>{}(
                                             ProgramDirectory() + std::to_string(std::rand()))));
    fs::path directory = place / "cwd";
    fs::create_directories(directory);
    fs::path output = place / "output.txt";

    int status = RunIn(ProgramDirectory() + CHILD, directory, output);
    std::ifstream in(output);
    std::stringstream said;
    said << in.rdbuf();
    // Closed before the removal below, since Windows does not normally delete a file that is still
    // open.
    in.close();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(said.str(), "") << "the child (or a sanitizer) said something";
    EXPECT_TRUE(fs::is_empty(directory)) << "the module wrote to the real disk";
    // Wine may hold the output file a moment after the child ended.
    std::error_code ignored;
    fs::remove_all(place, ignored);
}

}  // namespace
