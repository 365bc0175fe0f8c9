#include "host/host_files.h"

#include <gtest/gtest.h>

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

    std::string temporary;
    ASSERT_TRUE(CreateTemporaryBeside(target, &temporary).ok);
    EXPECT_EQ(temporary.rfind(dir, 0), 0u);  // in the target's directory
    RemoveTemporary(temporary);
    EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"out.bin"});
}
