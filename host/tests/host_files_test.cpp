#include "host/host_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/calling_convention.h"
#include "host/replace_file.h"
#include "host/session_state.h"
#include "host/tests/loaded_module.h"
#include "host/tests/test_files.h"
#include "host/wpg_host.h"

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

namespace {

// A file of count bytes that differ from their neighbours.
std::vector<uint8_t> Numbered(size_t count)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

}  // namespace

// The same calls on two copies of a file, one handle buffered and one not:
// every result, every byte read and the files afterwards are the same.
// Reads of every size around the buffer's, seeks inside and outside the
// buffered stretch and past the end, failing seeks and writes in between.
TEST(HostFiles, BufferedHandlesAnswerExactlyAsTheSystem)
{
    std::string dir = ScratchDirectory();
    const std::vector<uint8_t> original = Numbered(3 * HOST_READ_BUFFER_SIZE + 1234);
    HostFiles plain, buffered;
    plain.buffered = false;
    uintptr_t users[2] = {reinterpret_cast<uintptr_t>(&plain), reinterpret_cast<uintptr_t>(&buffered)};
    int32_t handles[2];
    for (int k = 0; k < 2; ++k) {
        std::string path = dir + (k == 0 ? "plain" : "buffered");
        WriteBytes(path, original);
        handles[k] = HostOpen(path.c_str(), OPEN_READ_WRITE, 0, users[k]);
        ASSERT_NE(handles[k], INVALID_FILE_HANDLE);
    }
    uint32_t state = 99;
    auto random = [&](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    const uint32_t sizes[] = {0, 1, 2, 3, 16, 1000, HOST_READ_BUFFER_SIZE - 1, HOST_READ_BUFFER_SIZE,
                              HOST_READ_BUFFER_SIZE + 1, 2 * HOST_READ_BUFFER_SIZE + 7};
    std::vector<uint8_t> into[2];
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        uint32_t pick = random(20);
        int64_t results[2];
        uint32_t argument = random(0x7FFFFFFF);
        for (int k = 0; k < 2; ++k) {
            const int32_t h = handles[k];
            const uintptr_t u = users[k];
            if (pick < 12) {
                uint32_t count = pick < 8 ? 1 + argument % 3 : sizes[argument % std::size(sizes)];
                into[k].assign(count + 1, 0xEE);
                results[k] = HostRead(h, into[k].data(), count, u);
            } else if (pick < 17) {
                const int32_t origin = static_cast<int32_t>(argument % 3);
                int32_t offset = static_cast<int32_t>(argument % 2000) - 1000;
                if (origin == SEEK_FROM_START) offset = static_cast<int32_t>(argument % (original.size() + 5000)) - 100;
                if (origin == 2) offset = -static_cast<int32_t>(argument % 5000);
                results[k] = HostSeek(h, offset, origin, u);
            } else if (pick < 19) {
                results[k] = HostSeek(h, 0, SEEK_FROM_CURRENT, u);
            } else {
                const uint8_t bytes[3] = {static_cast<uint8_t>(step), 0x5A, static_cast<uint8_t>(argument)};
                results[k] = HostWrite(h, bytes, 1 + argument % 3, u);
            }
        }
        ASSERT_EQ(results[0], results[1]) << "call kind " << pick;
        if (pick < 12) {
            ASSERT_EQ(into[0], into[1]);
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(HostClose(handles[k], users[k]), 0);
    }
    EXPECT_EQ(ReadBytes(dir + "plain"), ReadBytes(dir + "buffered"));
    EXPECT_TRUE(buffered.buffers.empty());
}

namespace {

// The module's calls through a session's file functions, as they went:
// kind, arguments, result and the bytes a read delivered. File names are
// left out (a save goes to a temporary file of a new name each time).
struct CallLog {
    HostFiles* files;
    std::vector<std::string> calls;
};

std::string Entry(const char* kind, int64_t a, int64_t b, int64_t result)
{
    return std::string(kind) + " " + std::to_string(a) + " " + std::to_string(b) + " -> " +
           std::to_string(result);
}

CallLog* Log(uintptr_t user)
{
    return reinterpret_cast<CallLog*>(user);
}

extern "C" int32_t WPGHOST_STDCALL LoggedOpen(const char* name, int32_t flags, int32_t mode, uintptr_t user)
{
    int32_t handle = HostOpen(name, flags, mode, reinterpret_cast<uintptr_t>(Log(user)->files));
    Log(user)->calls.push_back(Entry("open", flags, mode, handle != INVALID_FILE_HANDLE));
    return handle;
}

extern "C" uint32_t WPGHOST_STDCALL LoggedRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    uint32_t moved = HostRead(handle, buffer, count, reinterpret_cast<uintptr_t>(Log(user)->files));
    std::string entry = Entry("read", handle, count, moved);
    if (moved <= count) {
        entry.append(static_cast<const char*>(buffer), moved);
    }
    Log(user)->calls.push_back(entry);
    return moved;
}

extern "C" uint32_t WPGHOST_STDCALL LoggedWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    uint32_t moved = HostWrite(handle, buffer, count, reinterpret_cast<uintptr_t>(Log(user)->files));
    Log(user)->calls.push_back(Entry("write", handle, count, moved));
    return moved;
}

extern "C" int32_t WPGHOST_STDCALL LoggedSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    int32_t position = HostSeek(handle, offset, origin, reinterpret_cast<uintptr_t>(Log(user)->files));
    Log(user)->calls.push_back(Entry("seek", offset, origin, position));
    return position;
}

extern "C" int32_t WPGHOST_STDCALL LoggedClose(int32_t handle, uintptr_t user)
{
    int32_t result = HostClose(handle, reinterpret_cast<uintptr_t>(Log(user)->files));
    Log(user)->calls.push_back(Entry("close", handle, 0, result));
    return result;
}

// A session whose file functions log each call on the way to the host's own.
struct LoggedSession {
    LoggedSession(const FilterModule* module, bool buffered) : session(module)
    {
        SessionState& state = StateOf(&session);
        state.files.buffered = buffered;
        log.files = &state.files;
        const uintptr_t user = reinterpret_cast<uintptr_t>(&log);
        state.settings.openFn = LoggedOpen;
        state.settings.readFn = LoggedRead;
        state.settings.writeFn = LoggedWrite;
        state.settings.seekFn = LoggedSeek;
        state.settings.closeFn = LoggedClose;
        state.settings.openUser = state.settings.readUser = state.settings.writeUser =
            state.settings.seekUser = state.settings.closeUser = user;
    }
    HostFiles& Files() { return StateOf(&session).files; }
    HostSession session;
    CallLog log;
};

Image Picture(int32_t width, int32_t height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.xResolution = 96;
    image.yResolution = 96;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t level = static_cast<uint8_t>((x * 7 + y * 13) / 5);
            image.pixels.insert(image.pixels.end(), {level, static_cast<uint8_t>(255 - level),
                                                     static_cast<uint8_t>(x ^ y)});
        }
    }
    return image;
}

}  // namespace

// Save, describe, load and check through the module, with the host's file
// functions buffered and unbuffered: the module makes the same calls in the
// same order and gets the same answers and bytes, while the system sees a
// handful of reads per file instead of one per call.
TEST(HostFiles, TheModuleSeesTheSameCallsWithAndWithoutTheBuffer)
{
    std::string dir = ScratchDirectory();
    const Image image = Picture(300, 200);
    std::vector<std::string> logs[2];
    uint32_t systemReads[2] = {0, 0};
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        for (int k = 0; k < 2; ++k) {
            LoggedSession logged(&LoadedModule(), k == 1);
            const std::string path = dir + "picture" + std::to_string(k) + ".wpg";
            ASSERT_TRUE(SaveWpgFile(&logged.session, image, path, SaveOptions{depth, false}, nullptr).Ok());
            const uint32_t readsBefore = logged.Files().systemReads;
            WpgDescription description;
            ASSERT_TRUE(DescribeWpgFile(&logged.session, path, &description).Ok());
            Image loaded;
            ASSERT_TRUE(LoadWpgFile(&logged.session, path, &loaded).Ok());
            EXPECT_EQ(loaded.width, image.width);
            systemReads[k] = logged.Files().systemReads - readsBefore;
            // A file cut short: the failing load's calls too.
            std::vector<uint8_t> bytes = ReadBytes(path);
            bytes.resize(bytes.size() * 2 / 3);
            WriteBytes(path, bytes);
            EXPECT_FALSE(LoadWpgFile(&logged.session, path, &loaded).Ok());
            EXPECT_TRUE(logged.Files().buffers.empty());
            logs[k] = logged.log.calls;
        }
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_GT(logs[1].size(), 20u);
        // Describe and load of a file of a few kilobytes: a few fills.
        EXPECT_LE(systemReads[1], 6u);
        EXPECT_GT(systemReads[0], 20u);
    }
}
