// Describe through the real module: fltInfo as a host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "context/kit_runtime.h"
#include "common/result_codes.h"
#include "tests/support/filter_module.h"
#include "tests/support/memory_files.h"
#include "tests/support/wpg_bytes.h"

using namespace wpghost;

namespace {

using namespace wpgtest;

// Each test gets its own in-memory files, a snapshot of the functions that reach them, and a
// description filled with a known pattern, so that a stray write by the module shows up.
class DescribeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        snapshot_ = files_.Snapshot();
        std::memset(&description_, 0xCC, sizeof description_);
    }

    // Stores the file as "f", opens it and sends one describe request. Each call opens a new
    // handle and leaves it open, which the count of open handles in the rejection test relies on.
    int32_t Describe(const Bytes& file, int32_t startAt = 0)
    {
        files_.files["f"] = file;
        handle_ = files_.Open("f");
        if (startAt != 0) {
            MemoryFiles::SeekFn(handle_, startAt, 0, snapshot_.seekUser);
            // Forgets the calls made so far, so that the first one in the log is the module's own.
            files_.calls.clear();
        }
        DescribeRequest request;
        // Fields not set below hold rubbish instead of zeros, so a module that relied on one of
        // them would be likely to fail here.
        std::memset(&request, 0xEE, sizeof request);
        request.fileHandle = handle_;
        request.description = &description_;
        request.settings = &snapshot_;
        return ModuleInfo(SharedFilterModule())(&request);
    }

    // Every byte of the description that describe does not own is as it was.
    void ExpectOnlyOwnBytesWritten() const
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&description_);
        for (size_t i = 0; i < sizeof description_; ++i) {
            // Bytes 4 to 7, 24 to 35, 40 to 54 and everything from 80 on may change. The rest must
            // still hold 0xCC, so the description has to be refilled before each call that is
            // checked this way.
            bool own = (i >= 4 && i < 8) || (i >= 24 && i < 36) || (i >= 40 && i < 55) || i >= 80;
            if (!own) {
                EXPECT_EQ(bytes[i], 0xCC) << "byte " << i;
            }
        }
    }

    bool Untouched() const
    {
        // Filling the pattern with memset sets any padding bytes as well, so the whole structures
        // can be compared with memcmp.
        FileDescription pattern;
        std::memset(&pattern, 0xCC, sizeof pattern);
        return std::memcmp(&pattern, &description_, sizeof pattern) == 0;
    }

    MemoryFiles files_;
    ThreadContext snapshot_;
    FileDescription description_;
    int32_t handle_ = -1;
};

struct DescribeCase {
    const char* name;
    Bytes file;
    int32_t width, height, bitsPerPixel, sizeInBytes, xResolution, yResolution;
};

TEST_F(DescribeTest, DescribesTheFirstBitmap)
{
    // A row is rounded up to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and so 12,
    // times 3 rows is 36. A width of 65535 at 8 bits gives rows of 65536; 32767 of them make
    // 2147418112, which still fits a signed 32-bit integer, and one more makes 2^31 and so
    // SIZE_TOO_LARGE. Resolutions of FFFF must come out as 65535, not -1.
    const DescribeCase cases[] = {
        {"1 bit, 10 x 3: stride 4", SimpleFile(10, 3, 1, {}), 10, 3, 1, 12, 75, 75},
        {"8 bits, 5 x 2: stride 8", SimpleFile(5, 2, 8, {}), 5, 2, 8, 16, 75, 75},
        {"width 0", SimpleFile(0, 9, 8, {}), 0, 9, 8, 0, 75, 75},
        {"24 bits is described too", SimpleFile(3, 3, 24, {}), 3, 3, 24, 36, 75, 75},
        {"2 bits is described too", SimpleFile(3, 3, 2, {}), 3, 3, 2, 12, 75, 75},
        {"resolutions of FFFF", FileHeader() + Bitmap1(1, 1, 8, {}, 0xFFFF, 0xFFFF), 1, 1, 8, 4,
         65535, 65535},
        {"type 2 bitmap", FileHeader() + StartRecord() + Bitmap2(7, 4, 4, {}), 7, 4, 4, 16, 75, 75},
        {"largest size that fits", SimpleFile(65535, 32767, 8, {}), 65535, 32767, 8, 2147418112, 75,
         75},
        {"size of 2^31 bytes", SimpleFile(65535, 32768, 8, {}), 65535, 32768, 8, SIZE_TOO_LARGE, 75,
         75},
        {"size beyond 32 bits", SimpleFile(65535, 65535, 65535, {}), 65535, 65535, 65535,
         SIZE_TOO_LARGE, 75, 75},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one description, so the pattern is restored or the last case's values
        // would remain.
        std::memset(&description_, 0xCC, sizeof description_);
        ASSERT_EQ(Describe(c.file), RC_OK);
        EXPECT_EQ(description_.formatCode, 54);
        EXPECT_EQ(description_.width, c.width);
        EXPECT_EQ(description_.height, c.height);
        EXPECT_EQ(description_.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(description_.sizeInBytes, c.sizeInBytes);
        EXPECT_EQ(description_.xResolution, c.xResolution);
        EXPECT_EQ(description_.yResolution, c.yResolution);
        EXPECT_STREQ(description_.compressionName, "Run Length");
        ExpectOnlyOwnBytesWritten();
    }
}

TEST_F(DescribeTest, RejectsWhatIsNotAWpgBitmapAndTouchesNothing)
{
    Bytes header15 = FileHeader();
    header15.pop_back();
    Bytes wrongIdentifier = SimpleFile(1, 1, 8, {});
    wrongIdentifier[3] = 0x44;
    // In the last two files the records run out or an end record comes before any bitmap; the
    // bitmap after the end record must not be found.
    const Bytes files[] = {
        header15,                          // the reader's short header becomes a bad format
        wrongIdentifier,
        FileHeader(2) + Bitmap1(1, 1, 8, {}),
        FileHeader() + EndRecord() + Bitmap1(1, 1, 8, {}),
        FileHeader() + StartRecord(),
    };
    for (const Bytes& file : files) {
        std::memset(&description_, 0xCC, sizeof description_);
        EXPECT_EQ(Describe(file), RC_BAD_FORMAT);
        EXPECT_TRUE(Untouched());
    }
    // Describe opened one handle for each file, so five must still be open, even though every
    // request failed.
    EXPECT_EQ(files_.OpenHandles(), static_cast<int32_t>(std::size(files)))
        << "describe never closes the host's file";
}

TEST_F(DescribeTest, ReadsFromTheStartWhereverTheHandleWasAndStopsAtTheRows)
{
    // The handle starts at offset 21, so the right width can only come out if the module first
    // seeks back.
    ASSERT_EQ(Describe(SimpleFile(4, 1, 8, {0x04, 1, 2, 3, 4}), 21), RC_OK);
    EXPECT_EQ(description_.width, 4);
    EXPECT_EQ(files_.calls.front().kind, FileCallKind::Seek);
    EXPECT_EQ(files_.calls.front().flags, 0);
    EXPECT_EQ(files_.calls.front().mode, 0);
    // Reading one byte through the same handle shows where the module left it: 0x04 is the first
    // byte of the row data, so nothing beyond the bitmap's header was consumed.
    uint8_t next = 0;
    MemoryFiles::ReadFn(handle_, &next, 1, snapshot_.readUser);
    EXPECT_EQ(next, 0x04) << "the file stands at the first code byte";
}

TEST_F(DescribeTest, NullSettingsUseTheThreadsFunctionsOrTheDefaults)
{
    // A thread that never gave a snapshot reads through the kit's default
    // functions, here on a real file.
    std::filesystem::path path = std::filesystem::temp_directory_path() / "describe_test.wpg";
    Bytes bytes = SimpleFile(33, 2, 4, {});
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the thread opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // Needs a new thread because the functions are kept per thread, and this one may hold a
    // snapshot from an earlier test.
    std::thread fresh([&] {
        int32_t handle = KitDefaultOpen(path.string().c_str(), 0, 0x100, 0);
        // A failed ASSERT leaves only the lambda, so the join and the removal of the file below
        // still happen.
        ASSERT_NE(handle, -1);
        FileDescription description{};
        DescribeRequest request{};
        request.fileHandle = handle;
        request.description = &description;
        request.settings = nullptr;
        EXPECT_EQ(ModuleInfo(SharedFilterModule())(&request), RC_OK);
        EXPECT_EQ(description.width, 33);
        KitDefaultClose(handle, 0);
    });
    // The lambda holds path by reference and reads the file, so it must finish before the file is
    // removed.
    fresh.join();
    std::filesystem::remove(path);

    // A thread that gave one keeps its functions for later requests.
    ASSERT_EQ(Describe(SimpleFile(2, 2, 8, {})), RC_OK);
    // "g" exists only in the in-memory files and the request carries no settings, so success means
    // the functions from the Describe call above were used.
    files_.files["g"] = SimpleFile(6, 1, 8, {});
    FileDescription description{};
    DescribeRequest request{};
    request.fileHandle = files_.Open("g");
    request.description = &description;
    EXPECT_EQ(ModuleInfo(SharedFilterModule())(&request), RC_OK);
    EXPECT_EQ(description.width, 6);
}

}  // namespace

TEST_F(DescribeTest, RequestWithoutDescriptionIsABadFormatAndReadsNothing)
{
    EXPECT_EQ(ModuleInfo(SharedFilterModule())(nullptr), RC_BAD_FORMAT);

    // The snapshot is applied first: a later request without one uses its
    // functions.
    files_.files["f"] = SimpleFile(4, 1, 8, {});
    DescribeRequest request{};
    request.fileHandle = files_.Open("f");
    request.description = nullptr;
    request.settings = &snapshot_;
    // Opening the file may have been logged; from here on a logged call can only come from the
    // module.
    files_.calls.clear();
    EXPECT_EQ(ModuleInfo(SharedFilterModule())(&request), RC_BAD_FORMAT);
    EXPECT_TRUE(files_.calls.empty()) << "the file was read or sought";

    // The same request again, now with a description but no settings: it succeeds through the
    // functions that the refused request brought.
    request.description = &description_;
    request.settings = nullptr;
    EXPECT_EQ(ModuleInfo(SharedFilterModule())(&request), RC_OK);
    EXPECT_EQ(description_.width, 4);
}
