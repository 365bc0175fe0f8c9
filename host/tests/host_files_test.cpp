#include "host/host_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/replace_file.h"
#include "host/tests/test_files.h"

using namespace wpghost;

namespace {

std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace

// The save opens with 0x102 and never truncates; 0x200 does.
TEST(HostFiles, OpenFlagsFollowTheRuntimeConvention)
{
    std::string dir = ScratchDirectory();
    HostFiles files;
    uintptr_t user = reinterpret_cast<uintptr_t>(&files);

    std::string created = dir + "created";
    int32_t handle = HostOpen(created.c_str(), OPEN_READ_WRITE | OPEN_CREATE, MODE_WRITABLE, user);
    ASSERT_NE(handle, INVALID_FILE_HANDLE);
    EXPECT_EQ(files.openHandles, 1);
    EXPECT_EQ(HostWrite(handle, "abcdef", 6, user), 6u);
    EXPECT_EQ(HostSeek(handle, 0, SEEK_FROM_CURRENT, user), 6);
    EXPECT_EQ(HostSeek(handle, 2, SEEK_FROM_START, user), 2);
    EXPECT_EQ(HostWrite(handle, "XY", 2, user), 2u);
    HostClose(handle, user);
    EXPECT_EQ(files.openHandles, 0);
    EXPECT_EQ(ReadBytes(created), Bytes("abXYef"));

    handle = HostOpen(created.c_str(), OPEN_READ_WRITE | OPEN_CREATE, MODE_WRITABLE, user);
    EXPECT_EQ(HostWrite(handle, "1", 1, user), 1u);
    HostClose(handle, user);
    EXPECT_EQ(ReadBytes(created), Bytes("1bXYef"));

    handle = HostOpen(created.c_str(), OPEN_READ_WRITE | OPEN_TRUNCATE, 0, user);
    HostClose(handle, user);
    EXPECT_TRUE(ReadBytes(created).empty());

    char buffer[4];
    handle = HostOpen(created.c_str(), OPEN_READ_ONLY, 0, user);
    EXPECT_EQ(HostRead(handle, buffer, 4, user), 0u);
    HostClose(handle, user);

    EXPECT_EQ(HostOpen((dir + "missing").c_str(), OPEN_READ_ONLY, 0, user), INVALID_FILE_HANDLE);
    EXPECT_EQ(files.lastError, ENOENT);
    EXPECT_EQ(files.openHandles, 0);
}

TEST(HostFiles, WholeFileWritesReplaceOrLeaveAlone)
{
    std::string dir = ScratchDirectory();
    std::string target = dir + "out.bin";
    WriteBytes(target, Bytes("a much longer old file"));
    ASSERT_TRUE(WriteWholeFile(target, Bytes("new")).ok);
    EXPECT_EQ(ReadBytes(target), Bytes("new"));  // no old tail

    FileOutcome failed = WriteWholeFile(dir + "no-such-dir/out.bin", Bytes("x"));
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.message.find("no-such-dir/out.bin"), std::string::npos) << failed.message;

    TemporaryFile temporary;
    ASSERT_TRUE(CreateTemporaryBeside(target, &temporary).ok);
    EXPECT_EQ(temporary.name.rfind(dir, 0), 0u);  // in the target's directory
    RemoveTemporary(&temporary);
    EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"out.bin"});
}

// How the new file takes the target's place is the caller's to say.
TEST(HostFiles, ThePolicyDecidesWhetherAnExistingFileIsReplaced)
{
    std::string dir = ScratchDirectory();
    ReplacePolicy keep;
    keep.keepExisting = true;
    struct Case { const char* name; bool exists; ReplacePolicy policy; bool replaced; };
    const Case cases[] = {
        {"replaced", true, ReplacePolicy{}, true},
        {"kept", true, keep, false},
        {"made anew", false, keep, true},
    };
    for (const Case& c : cases) {
        std::string target = dir + c.name;
        if (c.exists) {
            WriteBytes(target, Bytes("old"));
        }
        FileOutcome outcome = WriteWholeFile(target, Bytes("new"), c.policy);
        EXPECT_EQ(outcome.ok, c.replaced) << c.name << ": " << outcome.message;
        EXPECT_EQ(ReadBytes(target), Bytes(c.replaced ? "new" : "old")) << c.name;
        if (!c.replaced) {
            EXPECT_NE(outcome.message.find("not replacing"), std::string::npos) << outcome.message;
        }
    }
    EXPECT_EQ(ListDirectory(dir).size(), 3u);  // no temporary file left
}

// A name as long as a folder entry may be still gets its temporary file
// beside it; one longer fails with the system's reason.
TEST(HostFiles, NamesUpToTheSystemsLimit)
{
    std::string dir = ScratchDirectory();
    std::string longest = std::string(251, 'n') + ".wpg";
    std::string accented(120, 'a');
    for (int i = 0; i < 60; ++i) {
        accented += "\xC3\xA9";  // two bytes a character: cut only between characters
    }
    EXPECT_TRUE(WriteWholeFile(dir + longest, Bytes("x")).ok);
    EXPECT_EQ(ReadBytes(dir + longest), Bytes("x"));
    {
        TemporaryFile temporary;
        ASSERT_TRUE(CreateTemporaryBeside(dir + accented, &temporary).ok);
        std::string name = temporary.name.substr(dir.size());
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(std::count(name.begin(), name.end(), '\xC3'), std::count(name.begin(), name.end(), '\xA9'));
    }
    WriteBytes(dir + longest, Bytes("old"));
    EXPECT_TRUE(WriteWholeFile(dir + longest, Bytes("z")).ok);  // replacing, too
    EXPECT_EQ(ReadBytes(dir + longest), Bytes("z"));
    FileOutcome tooLong = WriteWholeFile(dir + "n" + longest, Bytes("x"));
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(ListDirectory(dir).size(), 1u);
}

#if !defined(_WIN32)
mode_t ModeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// From its creation the temporary file is readable by its owner only, or
// already has the mode of the file it is to replace; a new file gets the
// usual mode when it is put in place.
TEST(HostFiles, TemporaryFilesArePrivateOrTakeTheTargetsMode)
{
    std::string dir = ScratchDirectory();
    mode_t mask = umask(022);
    struct Case { const char* name; mode_t existing; mode_t whileWritten; mode_t placed; };
    const Case cases[] = {
        {"new", 0, 0600, 0644},
        {"private", 0600, 0600, 0600},
        {"shared", 0664, 0664, 0664},
    };
    for (const Case& c : cases) {
        std::string target = dir + c.name;
        if (c.existing != 0) {
            WriteBytes(target, Bytes("old"));
            chmod(target.c_str(), c.existing);
        }
        TemporaryFile temporary;
        ASSERT_TRUE(CreateTemporaryBeside(target, &temporary).ok);
        EXPECT_EQ(ModeOf(temporary.name), c.whileWritten) << c.name;
        ASSERT_TRUE(ReplaceWithTemporary(&temporary, target, ReplacePolicy{}).ok);
        EXPECT_EQ(ModeOf(target), c.placed) << c.name;
    }
    umask(mask);
}
#endif
