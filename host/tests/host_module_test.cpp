// The host library against the real module, loaded from the test's own
// directory as the tool loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "host/session_state.h"
#include "host/tests/loaded_module.h"
#include "host/tests/test_files.h"
#include "host/wpg_host.h"

using namespace wpghost;

namespace {

// Builds a test picture that depends only on its arguments, so a caller can make the same one
// again. Colours must be above zero, since it is the divisor of a remainder, and at most 256 if
// that many different colours are wanted.
Image Pattern(int32_t width, int32_t height, int32_t colors, uint32_t variant)
{
    Image image;
    image.width = width;
    image.height = height;
    // The two resolutions differ so that a mix-up of x and y shows when they are read back.
    image.xResolution = 300;
    image.yResolution = 150;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Flat stretches and changes, a few distinct colours.
            uint32_t n = ((static_cast<uint32_t>(x) / 3 + static_cast<uint32_t>(y) * 7) * variant) %
                         static_cast<uint32_t>(colors);
            // Green alone tells the colours apart, as 255 - n differs for each n below 256, while
            // red and blue may wrap. With variant 5 and 200 colours, the pixel at x 4, y 1 has n =
            // (1 + 7) * 5 = 40 and becomes 184, 215, 120, where 184 is 440 - 256.
            image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(n * 11),
                                                     static_cast<uint8_t>(255 - n),
                                                     static_cast<uint8_t>(n * 3)});
        }
    }
    return image;
}

// Compares colours through PixelColor, not stored bytes, so an indexed image can be checked
// against what a load returns. A failing ASSERT here leaves this helper only; the calling test
// goes on.
void ExpectSamePixels(const Image& saved, const Image& loaded)
{
    ASSERT_EQ(loaded.width, saved.width);
    ASSERT_EQ(loaded.height, saved.height);
    size_t count = static_cast<size_t>(saved.width) * static_cast<size_t>(saved.height);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(PixelColor(loaded, i), PixelColor(saved, i)) << "pixel " << i;
    }
}

// The sixteen bytes before the first record. Tests append their records straight after them, and
// overwrite byte 10 to get a file of another version.
std::vector<uint8_t> WpgHeader()
{
    return {0xFF, 0x57, 0x50, 0x43, 0x10, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
}

}  // namespace

TEST(HostModule, SavedImagesLoadBackExactly)
{
    struct Case { int32_t depth; int32_t width; int32_t height; int32_t colors; };
    // The widths 13 and 7 make rows that end inside a byte: 13 pixels of 1 bit fill one byte and
    // five bits, 7 pixels of 4 bits fill three and a half bytes. No case has more colours than its
    // depth can hold, which the check for an exact save relies on.
    const Case cases[] = {{1, 13, 5, 2}, {4, 7, 9, 16}, {4, 1, 1, 1}, {8, 131, 4, 200}, {8, 300, 120, 256}};
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    for (const Case& c : cases) {
        // 1 bit takes black and white only.
        Image image = Pattern(c.width, c.height, c.colors, 5);
        if (c.depth == 1) {
            // With two colours n is 0 or 1, so red is 0 or 11. Zero becomes black and 11 becomes
            // white, which keeps the pattern's shape.
            for (size_t i = 0; i < image.pixels.size(); i += 3) {
                uint8_t v = image.pixels[i] != 0 ? 255 : 0;
                image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = v;
            }
        }
        // The width is part of the name because depths 4 and 8 occur twice; each case gets a file
        // of its own.
        std::string path = dir + "depth" + std::to_string(c.depth) + "-" + std::to_string(c.width) + ".wpg";
        SaveReport report;
        HostStatus saved = SaveWpgFile(&session, image, path, SaveOptions{c.depth, false}, &report);
        ASSERT_TRUE(saved.Ok()) << saved.message;
        EXPECT_TRUE(report.exact);

        WpgDescription description;
        ASSERT_TRUE(DescribeWpgFile(&session, path, &description).Ok());
        EXPECT_EQ(description.bitsPerPixel, c.depth);
        EXPECT_EQ(description.xResolution, 300);
        EXPECT_EQ(description.yResolution, 150);
        EXPECT_EQ(description.compression, "Run Length");
        EXPECT_EQ(description.fileBytes, static_cast<int64_t>(ReadBytes(path).size()));

        Image loaded;
        HostStatus status = LoadWpgFile(&session, path, &loaded);
        ASSERT_TRUE(status.Ok()) << status.message;
        EXPECT_EQ(loaded.fileDepth, c.depth);
        EXPECT_EQ(loaded.xResolution, 300);
        ExpectSamePixels(image, loaded);
        // Save, describe and load have all run by now, so a handle left open by one of them shows
        // here.
        EXPECT_EQ(StateOf(&session).files.openHandles, 0);
    }
}

// A 1-bit image whose palette starts with white: the module complements its
// bits and swaps the colour map, and it loads back with the same colours.
TEST(HostModule, OneBitImageWithWhiteFirst)
{
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    Image image;
    image.width = 10;
    image.height = 2;
    image.kind = PixelKind::Indexed;
    image.palette = {{255, 255, 255}, {0, 0, 0}};
    // One palette index per pixel, ten to a row. Index 0 means white here, so the first row reads
    // white, black, black, white and so on.
    image.pixels = {0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(SaveWpgFile(&session, image, dir + "white.wpg", SaveOptions{1, false}, nullptr).Ok());
    Image loaded;
    ASSERT_TRUE(LoadWpgFile(&session, dir + "white.wpg", &loaded).Ok());
    // The loaded palette may have its entries the other way round, so only the colours can be
    // compared, not the indexes.
    ExpectSamePixels(image, loaded);
}

// A failed save leaves the directory as it was: the old file intact, no
// temporary file.
TEST(HostModule, FailedSavesLeaveNothingBehind)
{
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(dir + "keep.wpg", old);
    Image small = Pattern(4, 4, 3, 1);
    Image wide = Pattern(1, 1, 1, 1);
    // 70000 is above the limit of 65535 that the expected message names.
    wide.width = 70000;  // no pixels behind it: refused before any is read

    struct Case { const Image* image; int32_t depth; std::string path; int32_t code; const char* words; };
    const Case cases[] = {
        {&small, 3, dir + "keep.wpg", RC_BAD_DEPTH, "1, 4 or 8"},
        {&small, 24, dir + "keep.wpg", RC_BAD_DEPTH, "1, 4 or 8"},
        {&wide, 8, dir + "keep.wpg", HOST_RC_TOO_LARGE, "65535"},
        {&small, 8, dir + "no-such-dir/x.wpg", HOST_RC_SYSTEM, "no-such-dir"},
    };
    // One session serves all the cases, so each failure must also leave it fit to report the next
    // one with that case's own code.
    for (const Case& c : cases) {
        HostStatus status = SaveWpgFile(&session, *c.image, c.path, SaveOptions{c.depth, false}, nullptr);
        EXPECT_EQ(status.code, c.code) << c.path;
        EXPECT_NE(status.message.find(c.words), std::string::npos) << status.message;
        EXPECT_EQ(ReadBytes(dir + "keep.wpg"), old);
        // Comparing the whole listing catches a leftover file whatever its name is, and checking
        // inside the loop ties it to the case that left it.
        EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"keep.wpg"});
    }
}

// A session whose module is not open, never opened or closed after the
// session was made, fails every call with a code and touches no file.
TEST(HostModule, CallsWithoutAnOpenModuleFail)
{
    std::string dir = ScratchDirectory();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(dir + "keep.wpg", old);
    Image image = Pattern(4, 4, 3, 1);
    FilterModule never;
    FilterModule closed;
    std::string message;
    ASSERT_TRUE(OpenFilterModule(&closed, "", &message)) << message;
    for (FilterModule* module : {&never, &closed}) {
        // The session is made while the second module is still open; the close comes after it, so
        // both ways of having no open module are covered.
        HostSession session(module);
        if (module == &closed) {
            // Allowed only once the session is gone: closing it here is the
            // fault whose outcome this test checks, so take it off the count.
            module->liveSessions.fetch_sub(1);
            CloseFilterModule(module);
            // Puts the count back, as the session is still in scope and counts as live until the
            // end of this pass.
            module->liveSessions.fetch_add(1);
        }
        WpgDescription description;
        Image loaded;
        // Null callbacks will do, because the call is expected to fail before there is a picture
        // to deliver.
        RowSink sink{nullptr, nullptr, nullptr};
        // The two saves test different things: the one onto keep.wpg must leave the old bytes, the
        // one onto new.wpg must not create the file.
        const int32_t codes[] = {
            DescribeWpgFile(&session, dir + "keep.wpg", &description).code,
            LoadWpgFile(&session, dir + "keep.wpg", &loaded).code,
            StreamWpgFile(&session, dir + "keep.wpg", sink).code,
            SaveWpgFile(&session, image, dir + "keep.wpg", SaveOptions{8, false}, nullptr).code,
            SaveWpgFile(&session, image, dir + "new.wpg", SaveOptions{8, false}, nullptr).code,
        };
        for (int32_t code : codes) {
            EXPECT_EQ(code, HOST_RC_NO_MODULE);
        }
        EXPECT_EQ(ResultMessage(HOST_RC_NO_MODULE), "the filter module is not open");
        EXPECT_EQ(ReadBytes(dir + "keep.wpg"), old);
        EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"keep.wpg"});
    }
}

#if !defined(NDEBUG) && !defined(_WIN32)
// With assertions, closing a module while one of its sessions lives stops
// the program at the close, before any later call can go wrong.
TEST(HostModuleDeathTest, ClosingUnderALiveSessionStops)
{
    // The block runs in a child process, so neither the module opened there nor the abort touches
    // this one. If the module does not open, the block ends without dying and the test fails.
    EXPECT_DEATH(
        {
            FilterModule module;
            std::string message;
            if (OpenFilterModule(&module, "", &message)) {
                // Declared in the same block as the close, so that it is still alive when the
                // close runs.
                HostSession session(&module);
                CloseFilterModule(&module);
            }
        },
        "closed while sessions of it live");
}
#endif

// The module never truncates; the host's save still leaves no old tail.
TEST(HostModule, SavingOverALongerFileLeavesNoTail)
{
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    Image image = Pattern(5, 5, 4, 3);
    ASSERT_TRUE(SaveWpgFile(&session, image, dir + "fresh.wpg", SaveOptions{8, false}, nullptr).Ok());
    WriteBytes(dir + "over.wpg", std::vector<uint8_t>(5000, 0xAB));
    ASSERT_TRUE(SaveWpgFile(&session, image, dir + "over.wpg", SaveOptions{8, false}, nullptr).Ok());
    // Equality with a file saved under an unused name checks the length and every byte at once; a
    // tail of 0xAB bytes would break it.
    EXPECT_EQ(ReadBytes(dir + "over.wpg"), ReadBytes(dir + "fresh.wpg"));
}

// An exception thrown by the host's own callbacks, at any stage of a load or
// a save, fails that call with a code; it never crosses the module, and the
// save leaves nothing behind.
struct Thrower {
    // Counted from 0. The default of -1 matches no call, which turns the struct into a plain
    // counter.
    int32_t throwAt = -1;  // the call that throws
    int32_t calls = 0;
    const Image* image = nullptr;

    // The comparison uses the count before it is raised, but the raise happens even when this
    // throws. After a throw on call 6, calls is therefore 7.
    void Count()
    {
        if (calls++ == throwAt) {
            throw std::runtime_error("a callback failed");
        }
    }
};

// Shares one counter with ThrowingRow: the begin is call 0 and the rows follow from 1, so in a
// picture of 6 rows the last row is call 6.
int32_t ThrowingBegin(void* user, const WpgPicture&)
{
    static_cast<Thrower*>(user)->Count();
    return RC_OK;
}

int32_t ThrowingRow(void* user, const uint8_t*, int32_t)
{
    static_cast<Thrower*>(user)->Count();
    return RC_OK;
}

// Needs an image with three bytes a pixel and no padding between rows. At width 9, row 2 is the 27
// bytes from offset 54. It counts before it copies, so a throwing call leaves the row buffer
// untouched.
int32_t ThrowingRead(void* user, int32_t row, uint8_t* pixels)
{
    Thrower* thrower = static_cast<Thrower*>(user);
    thrower->Count();
    size_t bytes = static_cast<size_t>(thrower->image->width) * 3;
    std::memcpy(pixels, thrower->image->pixels.data() + static_cast<size_t>(row) * bytes, bytes);
    return RC_OK;
}

TEST(HostModule, ExceptionsInCallbacksFailTheCallOnly)
{
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    // The formula yields 18 different colours here, three for each of the 6 rows, against the 16
    // that 4 bits can hold.
    Image image = Pattern(9, 6, 40, 3);  // more colours than 4 bits hold: read three times
    ASSERT_TRUE(SaveWpgFile(&session, image, dir + "in.wpg", SaveOptions{4, false}, nullptr).Ok());
    RowSource source = ImageRowSource(image);
    // The function and its user pointer have to be replaced together, since ThrowingRead takes the
    // pointer to be a Thrower.
    source.readRow = ThrowingRead;
    Thrower counting;
    counting.image = &image;
    source.user = &counting;
    ASSERT_TRUE(SaveWpgRows(&session, source, dir + "in.wpg", SaveOptions{4, false}, nullptr).Ok());
    // Fixes the number the last case below builds on: three passes over 6 rows are 18 calls, so
    // the final one is call 17. If the number of passes changes, that case must change too.
    ASSERT_EQ(counting.calls, 3 * image.height);

    struct Case { const char* stage; bool save; int32_t throwAt; };
    const Case cases[] = {
        {"the sink's begin", false, 0},
        {"the sink's last row", false, 6},
        {"the source while the palette is planned", true, 0},
        {"the source while the module writes", true, 3 * 6 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        Thrower thrower;
        thrower.throwAt = c.throwAt;
        thrower.image = &image;
        HostStatus status;
        if (c.save) {
            // Each Thrower lives for one pass of the loop only, so the source must be pointed at
            // the new one before it is used again.
            source.user = &thrower;
            status = SaveWpgRows(&session, source, dir + "out.wpg", SaveOptions{4, false}, nullptr);
        } else {
            status = StreamWpgFile(&session, dir + "in.wpg", RowSink{&thrower, ThrowingBegin, ThrowingRow});
        }
        EXPECT_EQ(status.code, HOST_RC_INTERNAL) << status.message;
        // No callback may run after the one that threw; a further call would raise the count past
        // this.
        EXPECT_EQ(thrower.calls, c.throwAt + 1);
        EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"in.wpg"});
    }
}

// A bitmap of width 0 has rows of no bytes: it loads as an empty image of
// its height, and saves again at every depth.
TEST(HostModule, APictureOfWidthZeroLoadsAndSaves)
{
    std::string dir = ScratchDirectory();
    std::vector<uint8_t> bytes = WpgHeader();
    // The second byte, 10, counts the bytes of the record's body: five two-byte values, low byte
    // first, beginning with the width 0 and the height 3 expected below.
    bytes.insert(bytes.end(), {0x0B, 10, 0, 0, 3, 0, 8, 0, 96, 0, 96, 0, 0x10, 0});
    WriteBytes(dir + "empty.wpg", bytes);
    HostSession session(&LoadedModule());
    Image image;
    HostStatus status = LoadWpgFile(&session, dir + "empty.wpg", &image);
    ASSERT_TRUE(status.Ok()) << status.message;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 3);
    for (int32_t depth : {1, 4, 8}) {
        std::string path = dir + "saved" + std::to_string(depth) + ".wpg";
        HostStatus saved = SaveWpgFile(&session, image, path, SaveOptions{depth, false}, nullptr);
        ASSERT_TRUE(saved.Ok()) << depth << ": " << saved.message;
        Image again;
        ASSERT_TRUE(LoadWpgFile(&session, path, &again).Ok());
        // With no pixels to compare, the height shows that the rows were still counted on the way
        // through the file.
        EXPECT_EQ(again.height, 3);
    }
}

TEST(HostModule, LoadFailuresSayWhatIsWrong)
{
    std::string dir = ScratchDirectory();
    HostSession session(&LoadedModule());
    Image image = Pattern(40, 30, 16, 7);
    ASSERT_TRUE(SaveWpgFile(&session, image, dir + "good.wpg", SaveOptions{8, false}, nullptr).Ok());
    // The cut case below takes the first 900 bytes of this, so the file must be longer than that
    // and byte 900 must fall within the row data. Keep this in mind when changing the pattern or
    // its size.
    std::vector<uint8_t> good = ReadBytes(dir + "good.wpg");

    std::vector<uint8_t> version2 = WpgHeader();
    version2[10] = 2;
    std::vector<uint8_t> noBitmap = WpgHeader();
    noBitmap.insert(noBitmap.end(), {0x0F, 0x06, 1, 0, 4, 0, 4, 0, 0x10, 0x00});
    std::vector<uint8_t> twoBit = WpgHeader();
    // Refused for its depth with a code of its own, unlike the other cases, which count as bad
    // format.
    twoBit.insert(twoBit.end(), {0x0B, 0x0E, 4, 0, 1, 0, 2, 0, 96, 0, 96, 0, 0x81, 0, 0x81, 0, 0x10, 0});

    struct Case { const char* name; std::vector<uint8_t> bytes; int32_t code; const char* words; };
    const Case cases[] = {
        {"empty.wpg", {}, RC_BAD_FORMAT, "empty"},
        {"text.wpg", {'h', 'e', 'l', 'l', 'o', '\n'}, RC_BAD_FORMAT, "not a WPG file"},
        {"short.wpg", {0xFF, 0x57, 0x50, 0x43, 0x10}, RC_BAD_FORMAT, "cut short"},
        {"version2.wpg", version2, RC_BAD_FORMAT, "version 2"},
        {"nobitmap.wpg", noBitmap, RC_BAD_FORMAT, "vector graphics only"},
        {"twobit.wpg", twoBit, HOST_RC_FILE_DEPTH, "2 bits per pixel"},
        {"cut.wpg", std::vector<uint8_t>(good.begin(), good.begin() + 900), RC_BAD_FORMAT, "row data"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir + c.name, c.bytes);
        Image loaded;
        HostStatus status = LoadWpgFile(&session, dir + c.name, &loaded);
        EXPECT_EQ(status.code, c.code) << c.name;
        EXPECT_NE(status.message.find(c.words), std::string::npos) << c.name << ": " << status.message;
        // A load that gives up halfway must still close the file it opened.
        EXPECT_EQ(StateOf(&session).files.openHandles, 0) << c.name;
    }
    Image loaded;
    HostStatus missing = LoadWpgFile(&session, dir + "missing.wpg", &loaded);
    // A file that cannot be opened is the system's failure, not a fault in its contents, hence the
    // different code.
    EXPECT_EQ(missing.code, HOST_RC_SYSTEM);
    EXPECT_NE(missing.message.find("cannot open"), std::string::npos) << missing.message;
}

// Each thread has its own session, and so its own context in the module.
TEST(HostModule, SessionsOnSeveralThreads)
{
    std::string dir = ScratchDirectory();
    const FilterModule* module = &LoadedModule();
    std::vector<std::thread> threads;
    // One slot per thread. The vector is not resized while they run and no two threads write the
    // same element, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it. The rest is captured
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            HostSession session(module);
            for (int round = 0; round < 5; ++round) {
                // Size and pattern vary with the thread and the round, so data that strayed from
                // one session into another would show as a mismatch. Sixteen colours just fit 4
                // bits, so the save loses nothing.
                Image image = Pattern(20 + t, 10 + round, 16, static_cast<uint32_t>(t + 2));
                std::string path = dir + std::to_string(t) + "-" + std::to_string(round) + ".wpg";
                Image loaded;
                if (!SaveWpgFile(&session, image, path, SaveOptions{4, false}, nullptr).Ok() ||
                    !LoadWpgFile(&session, path, &loaded).Ok()) {
                    ++failures[static_cast<size_t>(t)];
                    // After a failed save or load there is no picture to compare.
                    continue;
                }
                for (size_t i = 0; i < static_cast<size_t>(image.width * image.height); ++i) {
                    if (!(PixelColor(loaded, i) == PixelColor(image, i))) {
                        ++failures[static_cast<size_t>(t)];
                        // One wrong pixel is enough: each round adds at most one failure, so a
                        // thread's count stays within 5.
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // The counts may be read only after every thread has ended.
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
