// Save through the real module: fltSave as a host calls it, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "common/result_codes.h"
#include "tests/support/kit_probe.h"
#include "tests/support/save_host.h"
#include "tests/support/wpg_bytes.h"

namespace {

using namespace wpgtest;

// Copies count bytes starting at from. There is no bounds check, so both ends must lie inside
// bytes; callers check the file's size first or pick offsets the layout guarantees.
Bytes Slice(const Bytes& bytes, size_t from, size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

// Reads a record's four-byte length at offset at: two little-endian words, the high one first,
// with its top bit masked off. The bytes 00 80 0E 00 give high word 0 and low word 14, so 14.
// Because of the mask, four zero bytes and a written length of 0 both read as 0; tests that care
// about the flag compare the raw bytes instead.
uint32_t LongLength(const Bytes& file, size_t at)
{
    return (static_cast<uint32_t>(file[at] | (file[at + 1] & 0x7F) << 8) << 16) |
           static_cast<uint32_t>(file[at + 2] | file[at + 3] << 8);
}

class SaveTest : public ::testing::Test {
protected:
    // One throwaway save runs before the count, so that blocks which outlive a save do not show up
    // as a leak of the test that follows.
    void SetUp() override
    {
        // The thread's context is made by the first call; count blocks after it.
        SaveHost warmUp(1, 1, 2);
        warmUp.Save();
        baseline_ = LiveBlocks();
    }

    void TearDown() override
    {
        // Disarms the allocation failure that CreateAndMemoryFailures sets, so that a test which
        // ends early cannot pass it on to the next one.
        KitTestFailAllocation(0);
        EXPECT_EQ(LiveBlocks(), baseline_) << "blocks were left behind";
    }

    // The save's resources come back in the order free, release, close, and
    // release comes exactly once.
    static void ExpectReleasedInOrder(SaveHost& host, int32_t baseline)
    {
        // A failed ASSERT leaves this helper and not the calling test, but it does keep the next
        // line from indexing an empty list. Saves that fail for want of memory close before
        // release and cannot use this helper.
        ASSERT_EQ(host.releaseCalls.size(), 1u);
        const ReleaseCall& release = host.releaseCalls[0];
        EXPECT_EQ(release.liveBlocksThen, baseline) << "the buffer was not freed before release";
        EXPECT_EQ(release.openFilesThen, 1) << "the file was closed before release";
        EXPECT_EQ(host.files.OpenHandles(), 0);
    }

    int32_t baseline_ = 0;
};

// The 54 bytes are the file header (16), the start record (8), the colour map (6 + 2 * 3), the
// bitmap record's head (6 + 10) and the end record (2). With height 0 the bitmap length is just
// the 10 bytes of its fields; the end record is not counted in it.
TEST_F(SaveTest, WritesTheLayoutOfAOneBitImageByteForByte)
{
    // 10 x 0 at 1 bit with two palette entries: 54 bytes.
    SaveHost host(10, 0, 1);
    host.prepared.colorCount = 2;
    host.SetColor(0, 0, 0, 0);
    host.SetColor(1, 255, 255, 255);
    host.prepared.xResolution = 96;
    host.prepared.yResolution = 72;
    ASSERT_EQ(host.Save(), RC_OK);
    const Bytes expected = FileHeader() + Bytes{0x0F, 0x06, 0x01, 0x00, 10, 0, 0, 0} +
                           Bytes{0x0E, 0x0A, 0, 0, 2, 0, 0, 0, 0, 255, 255, 255} +
                           Bytes{0x0B, 0xFF, 0x00, 0x80, 0x0A, 0x00} +
                           Bytes{10, 0, 0, 0, 1, 0, 96, 0, 72, 0} + Bytes{0x10, 0x00};
    EXPECT_EQ(host.File(), expected);
    EXPECT_TRUE(host.getRowCalls.empty());
    ExpectReleasedInOrder(host, baseline_);
    // Opened by name for reading and writing, created when missing, not truncated.
    const FileCall& open = host.files.calls.front();
    EXPECT_EQ(open.name, "out.wpg");
    EXPECT_EQ(open.flags, 0x102);
    EXPECT_EQ(open.mode, 0x80);
}

// At 8 bits the colour map has 256 entries even when the host prepared 16. Its length word is
// 0x0304 = 4 + 3 * 256, which fixes the later offsets: entries at 32, bitmap record at 24 + 8 +
// 768 = 800, its length at 802, its fields at 806 and the rows at 816.
TEST_F(SaveTest, EightBitFilesCarry256ColorsAndTheirRows)
{
    // Height 0: 818 bytes, L = 10.
    SaveHost empty(5, 0, 8);
    empty.prepared.colorCount = 16;
    ASSERT_EQ(empty.Save(), RC_OK);
    ASSERT_EQ(empty.File().size(), 818u);
    EXPECT_EQ(Slice(empty.File(), 24, 8), (Bytes{0x0E, 0xFF, 0x04, 0x03, 0, 0, 0, 1}));
    EXPECT_EQ(LongLength(empty.File(), 802), 10u);

    // 1 x 1 with pixel value p: the row is 01 p, L = 12, the end record at 818.
    SaveHost one(1, 1, 8);
    one.rows[0] = {0xA7};
    for (int i = 0; i < 256; ++i) one.SetColor(i, uint8_t(i), uint8_t(255 - i), 7);
    ASSERT_EQ(one.Save(), RC_OK);
    const Bytes& file = one.File();
    ASSERT_EQ(file.size(), 820u);
    EXPECT_EQ(Slice(file, 800, 2), (Bytes{0x0B, 0xFF}));
    EXPECT_EQ(LongLength(file, 802), 12u);
    EXPECT_EQ(Slice(file, 816, 4), (Bytes{0x01, 0xA7, 0x10, 0x00}));
    // Entry i stands at 32 + 3 * i in red, green, blue order, so entry 255 takes bytes 797 to 799,
    // right before the bitmap record. The two varying channels run in opposite directions, so
    // swapped channels or shifted entries would show.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Slice(file, 32 + 3 * static_cast<size_t>(i), 3), (Bytes{uint8_t(i), uint8_t(255 - i), 7}));
    }
}

// Sixteen entries fit the short form: length 4 + 48 = 52, entries from 30, and the bitmap record
// at 30 + 48 = 78. Its fields follow at 84 (44, 1 is resolution 300) and the row at 94, where
// three 4-bit pixels make two bytes, coded as a literal of 2.
TEST_F(SaveTest, FourBitColorMapPutsTheBitmapAt78)
{
    SaveHost host(3, 1, 4);
    host.prepared.colorCount = 16;
    host.rows[0] = {0x12, 0x30};
    ASSERT_EQ(host.Save(), RC_OK);
    const Bytes& file = host.File();
    EXPECT_EQ(Slice(file, 24, 6), (Bytes{0x0E, 52, 0, 0, 16, 0}));
    EXPECT_EQ(file[78], 0x0B);
    EXPECT_EQ(Slice(file, 84, 10), (Bytes{3, 0, 1, 0, 4, 0, 44, 1, 150, 0}));
    EXPECT_EQ(Slice(file, 94, 5), (Bytes{0x02, 0x12, 0x30, 0x10, 0x00}));
}

// Row bytes are width * depth / 8 rounded up: 9 bits make 2 bytes, and so do 12 bits.
TEST_F(SaveTest, RowLengthsFollowThePreparedDepth)
{
    // Width 9 at 1 bit: 2 bytes; width 3 at 4 bits: 2 bytes; width 0: none,
    // get-row still called for every row.
    for (auto [width, depth, rowBytes] : {std::tuple{9, 1, 2}, {3, 4, 2}, {0, 8, 0}}) {
        SaveHost host(width, 2, depth);
        for (auto& row : host.rows) row.assign(static_cast<size_t>(rowBytes), 0x42);
        ASSERT_EQ(host.Save(), RC_OK);
        EXPECT_EQ(host.getRowCalls.size(), 2u);
        // Where the bitmap record starts: behind 256 entries at 8 bits, otherwise right behind the
        // colour map's 6-byte head at 24, as these hosts set no colours.
        size_t p = depth == 8 ? 800 : 30;
        // Cuts off the record's 16-byte head in front and the 2-byte end record behind, which
        // leaves the coded rows.
        Bytes rows = Slice(host.File(), p + 16, host.File().size() - p - 18);
        // Both rows hold the same byte, yet the file has two runs of 2 and not one run of 4: a run
        // ends with its row.
        EXPECT_EQ(rows, (rowBytes == 0 ? Bytes{} : Bytes{0x82, 0x42, 0x82, 0x42})) << width;
        EXPECT_EQ(LongLength(host.File(), p + 2), 10u + rows.size());
    }
}

// Row order 4 means the bitmap is stored bottom row first, so its last row is fetched first; the
// other values tried here fetch upwards from row 0.
TEST_F(SaveTest, RowsAreFetchedTopRowFirst)
{
    for (auto [rowOrder, expected] : {std::pair{4, std::vector<int32_t>{2, 1, 0}},
                                      {1, std::vector<int32_t>{0, 1, 2}},
                                      {0, std::vector<int32_t>{0, 1, 2}}}) {
        SaveHost host(1, 3, 8);
        host.bitmap.rowOrder = rowOrder;
        host.rows = {{10}, {11}, {12}};
        ASSERT_EQ(host.Save(), RC_OK);
        std::vector<int32_t> fetched;
        for (const GetRowCall& call : host.getRowCalls) fetched.push_back(call.row);
        EXPECT_EQ(fetched, expected) << "rowOrder " << rowOrder;
        // Byte 816 is the literal count 01 and 817 the pixel. Row r holds r + 10, so order 4 must
        // put 12 there, which proves the order in the file and not just that of the calls.
        EXPECT_EQ(host.File()[816 + 1], expected[0] + 10);
    }
}

// The conversion value has two stages: prepare is given the request's 3 and hands back 7, and from
// then on get-row and release must see the 7. Using different numbers shows which of the two each
// callback received.
TEST_F(SaveTest, CallbacksGetTheirArguments)
{
    SaveHost host(2, 2, 8);
    host.request.conversionValue = 3;
    host.preparedConversionValue = 7;
    ASSERT_EQ(host.Save(), RC_OK);
    EXPECT_EQ(host.prepareCalls, 1);
    EXPECT_EQ(host.prepareArguments,
              (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&host.bitmap), 8, 3, 1, 0x1111, 0x2222}));
    for (const GetRowCall& call : host.getRowCalls) {
        EXPECT_EQ(call.bitmap, &host.bitmap);
        EXPECT_EQ(call.prepared, &host.prepared);
        EXPECT_EQ(call.rowBuffer, host.rowBuffer.data());
        EXPECT_EQ(call.one, 1);
        EXPECT_EQ(call.conversionValue, 7);
        EXPECT_EQ(call.passThrough1, 0x1111u);
        EXPECT_EQ(call.passThrough2, 0x2222u);
        EXPECT_EQ(call.paletteBlock, host.paletteBlock);
    }
    const ReleaseCall& release = host.releaseCalls.at(0);
    EXPECT_EQ(release.bitmap, &host.bitmap);
    EXPECT_EQ(release.preparedThen, &host.prepared);
    EXPECT_EQ(release.rowBufferThen, host.rowBuffer.data());
    EXPECT_EQ(release.paletteBlockThen, host.paletteBlock);
    EXPECT_EQ(release.conversionValueThen, 7);
    EXPECT_EQ(host.request.conversionValue, 3) << "the request is never written";
}

// The host is built for 8 bits and then just the requested depth is changed, so nothing else can
// cause the refusal. The request's depth is checked before prepare, which is why there is nothing
// to release.
TEST_F(SaveTest, BadDepthCallsNothingButAppliesTheSnapshot)
{
    for (int32_t depth : {24, 2, 16, 32, 0}) {
        SaveHost host(1, 1, 8);
        host.request.bitsPerPixel = depth;
        // A different state for each depth, so that one left over from the previous round cannot
        // pass for this round's.
        host.snapshot.runtimeState = 0xABC0 + static_cast<uint32_t>(depth);
        int32_t setStateCalls = ReadKitCounters().setStateCalls;
        EXPECT_EQ(host.Save(), RC_BAD_DEPTH);
        EXPECT_EQ(host.prepareCalls, 0);
        EXPECT_TRUE(host.releaseCalls.empty());
        EXPECT_TRUE(host.files.calls.empty());
        EXPECT_EQ(ReadKitCounters().setStateCalls, setStateCalls + 1);
        EXPECT_EQ(ReadKitCounters().lastState, host.snapshot.runtimeState);
    }
}

TEST_F(SaveTest, PrepareDecidesWhetherTheSaveGoesOn)
{
    // Below 1: release with the three addresses, prepare's result, no file.
    for (int32_t result : {0, -1, -99}) {
        SaveHost host(1, 1, 8);
        host.prepareResult = result;
        host.prepareHandsOut = false;
        EXPECT_EQ(host.Save(), result);
        ASSERT_EQ(host.releaseCalls.size(), 1u);
        // Release is given the addresses of the save's own pointers, so the address is set even
        // though the pointer behind it is still null when prepare handed nothing out.
        EXPECT_NE(host.releaseCalls[0].prepared, nullptr);
        EXPECT_EQ(host.releaseCalls[0].preparedThen, nullptr);
        EXPECT_EQ(host.releaseCalls[0].rowBufferThen, nullptr);
        EXPECT_EQ(host.releaseCalls[0].paletteBlockThen, nullptr);
        EXPECT_TRUE(host.files.calls.empty());
    }
    // 1 or more: success, and the save's own result is 1.
    SaveHost host(1, 1, 8);
    host.prepareResult = 2;
    EXPECT_EQ(host.Save(), RC_OK);
}

// Get-row succeeds with 1 alone: a 2, which counts as success from prepare, stops the save here
// and becomes its result. The records before the rows are still in the output buffer then, and a
// failed save does not flush them.
TEST_F(SaveTest, GetRowFailureStopsWithNothingMoreWritten)
{
    SaveHost host(4, 3, 8);
    host.getRowResult = [](int32_t) { return 2; };
    EXPECT_EQ(host.Save(), 2);
    EXPECT_EQ(host.getRowCalls.size(), 1u);
    EXPECT_TRUE(host.File().empty()) << "everything sat in the output buffer";
    ExpectReleasedInOrder(host, baseline_);

    // Failing later, after full buffers went out: only those are in the file.
    SaveHost big(40000, 3, 8);
    for (auto& row : big.rows) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
    }
    big.getRowResult = [](int32_t row) { return row == 2 ? -3 : 1; };
    EXPECT_EQ(big.Save(), -3);
    EXPECT_EQ(big.File().size() % 32768, 0u);
    EXPECT_FALSE(big.File().empty());
    EXPECT_EQ(LongLength(big.File(), 802), 0u) << "an unfinished file keeps zero length bytes";
}

// One 16 x 1 image at 1 bit, with what the host supplies first and what the file must hold after
// it.
struct InvertCase {
    const char* name;
    std::vector<Rgb> palette;  // the host's entries
    Bytes row;
    Bytes colorMap;  // the colour-map record as written
    Bytes coded;     // the coded row
};

// When entry 0 has any red, the pixel bits are complemented and the colour map is written to
// match. In the first case 00 F0 becomes FF 0F, and the white that was index 0 is now index 1. The
// single entry's red of 200 is enough to trigger this, and its 0F 0F turns into a run of two F0.
TEST_F(SaveTest, OneBitInvertRule)
{
    const InvertCase cases[] = {
        // Entry 0 white: every pixel byte complemented, and the colour map
        // describes the bits as written (black, then white).
        {"white first", {{255, 255, 255}, {0, 0, 0}}, {0x00, 0xF0},
         {0x0E, 0x0A, 0, 0, 2, 0, 0, 0, 0, 255, 255, 255}, {0x02, 0xFF, 0x0F}},
        // Only entry 0's red decides: red 0 with green and blue 255 changes nothing.
        {"cyan first", {{0, 255, 255}, {255, 0, 0}}, {0x00, 0xF0},
         {0x0E, 0x0A, 0, 0, 2, 0, 0, 255, 255, 255, 0, 0}, {0x02, 0x00, 0xF0}},
        // A single entry with red is written as two: black, then that entry.
        {"single entry", {{200, 100, 50}}, {0x0F, 0x0F},
         {0x0E, 0x0A, 0, 0, 2, 0, 0, 0, 0, 200, 100, 50}, {0x82, 0xF0}},
    };
    for (const InvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHost host(16, 1, 1);
        host.prepared.colorCount = static_cast<int32_t>(c.palette.size());
        for (size_t i = 0; i < c.palette.size(); ++i) {
            host.SetColor(static_cast<int>(i), c.palette[i][0], c.palette[i][1], c.palette[i][2]);
        }
        host.rows[0] = c.row;
        ASSERT_EQ(host.Save(), RC_OK);
        // Each case writes two entries, so the map takes the 12 bytes from 24, the bitmap record
        // starts at 36 and the row at 52.
        EXPECT_EQ(Slice(host.File(), 24, 12), c.colorMap);
        EXPECT_EQ(Slice(host.File(), 52, c.coded.size()), c.coded);
    }
}

struct EndStepCase {
    const char* name;
    std::function<void(MemoryFiles&)> spoil;
    int32_t result;
    // The calls after the open: the flush, the position query, the end
    // record, the seek back to P + 2 and the length, up to the one that failed.
    std::vector<FileCallKind> calls;
    Bytes lengthBytes;  // at P + 2 afterwards
};

// The length comes from the position the file reports after the flush, not from the bytes the save
// meant to write: position - 806, with P + 6 = 806. The head ends at 816 and the row is coded as
// 03 01 02 03, so a complete flush ends at 820 and gives 14.
TEST_F(SaveTest, EveryStepAtTheEndOfTheFileIsChecked)
{
    using K = FileCallKind;
    const std::vector<K> all = {K::Write, K::Seek, K::Write, K::Seek, K::Write};
    // The first n calls of the full sequence, the failing one included, since a failed step is
    // itself recorded before the save stops.
    auto upTo = [&](size_t n) { return std::vector<K>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)); };
    const Bytes zero = {0, 0, 0, 0};
    // 3 x 1 at 8 bits: P = 800, the rows end at 820, so the length is 14.
    auto answerPosition = [](uint32_t position) {
        // Answers the first seek, the position query. The position is an unsigned 32-bit number
        // carried in a signed result: 806 + 0x7FFFFFFF arrives negative and is still a good
        // position, whereas 0xFFFFFFFF is the failure value.
        return [position](MemoryFiles& f) {
            f.seekAnswerAt = 0;
            f.seekAnswer = static_cast<int32_t>(position);
        };
    };
    // Faults are counted from 0 for each kind of call: write 0 is the flush, 1 the end record, 2
    // the length; seek 0 is the query, 1 the way back. With 818 bytes stored the length is 818 -
    // 806 = 12. A flush that reports 819 but stored 820 still gives 14. Position 815 is refused
    // because the rows cannot start before 816.
    const EndStepCase cases[] = {
        {"all steps succeed", [](MemoryFiles&) {}, RC_OK, all, {0x00, 0x80, 14, 0}},
        // A short flush: the end record and the length go behind what the
        // file took, and the save still fails.
        {"flush takes all but the last 2 bytes",
         [](MemoryFiles& f) { f.writeFailAt = 0; f.writeFailStores = 818; f.writeFailResult = 818; },
         RC_WRITE_FAILED, all, {0x00, 0x80, 12, 0}},
        {"flush reports less than it took",
         [](MemoryFiles& f) { f.writeFailAt = 0; f.writeFailStores = 820; f.writeFailResult = 819; },
         RC_WRITE_FAILED, all, {0x00, 0x80, 14, 0}},
        {"flush takes part, the end record nothing", [](MemoryFiles& f) { f.writeBudget = 817; },
         RC_WRITE_FAILED, upTo(3), zero},
        // Too short for the position to lie behind the records before the rows.
        {"flush takes nothing", [](MemoryFiles& f) { f.writeFailAt = 0; }, RC_WRITE_FAILED, upTo(2), zero},
        {"flush takes part of the records", [](MemoryFiles& f) { f.writeBudget = 500; }, RC_WRITE_FAILED,
         upTo(2), zero},
        {"position query fails", answerPosition(0xFFFFFFFFu), RC_WRITE_FAILED, upTo(2), zero},
        {"position before the rows", answerPosition(815), RC_WRITE_FAILED, upTo(2), zero},
        // Past 2 GiB: a length of 2^31 does not fit the long form and must not wrap.
        {"length of 2^31", answerPosition(806 + 0x80000000u), RC_WRITE_FAILED, upTo(2), zero},
        {"length of 2^31 - 1 still fits", answerPosition(806 + 0x7FFFFFFFu), RC_OK, all,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"end record takes 1 byte",
         [](MemoryFiles& f) { f.writeFailAt = 1; f.writeFailResult = 1; }, RC_WRITE_FAILED, upTo(3), zero},
        {"end record reports more than asked",
         [](MemoryFiles& f) { f.writeFailAt = 1; f.writeFailResult = 0xFFFFFFFFu; }, RC_WRITE_FAILED,
         upTo(3), zero},
        {"seek back fails", [](MemoryFiles& f) { f.seekAnswerAt = 1; f.seekAnswer = -1; },
         RC_WRITE_FAILED, upTo(4), zero},
        {"seek back lands elsewhere", [](MemoryFiles& f) { f.seekAnswerAt = 1; f.seekAnswer = 803; },
         RC_WRITE_FAILED, upTo(4), zero},
        {"length takes 2 bytes", [](MemoryFiles& f) { f.writeFailAt = 2; f.writeFailResult = 2; },
         RC_WRITE_FAILED, all, zero},
    };
    for (const EndStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHost host(3, 1, 8);
        host.rows[0] = {1, 2, 3};
        c.spoil(host.files);
        EXPECT_EQ(host.Save(), c.result);
        std::vector<K> calls;
        for (const FileCall& call : host.files.calls) {
            if (call.kind == K::Write || call.kind == K::Seek) calls.push_back(call.kind);
        }
        EXPECT_EQ(calls, c.calls);
        if (c.calls.size() > 3) {
            // Call 0 is the open, so index 4 is the fourth step, the seek back; for a seek, flags
            // holds the target offset.
            EXPECT_EQ(host.files.calls[4].flags, 802) << "the seek back goes to P + 2";
        }
        // Faults that cut the file within its first records leave no length field to look at.
        if (host.File().size() >= 806) {
            EXPECT_EQ(Slice(host.File(), 802, 4), c.lengthBytes);
        }
        // Index 3 is the end record's write. A result of 2 means it was stored whole, so the cases
        // where that write fails are passed over.
        if (c.calls.size() > 2 && host.files.calls[3].result == 2) {
            // The end record stands behind what the file took.
            const size_t at = static_cast<size_t>(host.files.calls[3].position);
            ASSERT_EQ(host.File().size(), at + 2);
            EXPECT_EQ(Slice(host.File(), at, 2), (Bytes{0x10, 0x00}));
        }
        ExpectReleasedInOrder(host, baseline_);
    }
}

// Unlike a short final flush, after which the end record and length are still written, a short
// write in the middle of the rows stops everything. The first row alone overfills the 32768-byte
// buffer, so one write and one get-row call are all that may happen.
TEST_F(SaveTest, AShortFullBufferEndsTheSaveAtOnce)
{
    SaveHost big(40000, 2, 8);
    for (auto& row : big.rows) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
    }
    big.files.writeBudget = 1000;
    EXPECT_EQ(big.Save(), RC_WRITE_FAILED);
    EXPECT_EQ(big.files.CountCalls(FileCallKind::Write), 1u);
    EXPECT_EQ(big.getRowCalls.size(), 1u);
    ExpectReleasedInOrder(big, baseline_);
}

// The new image takes 820 bytes, with its end record at 818. As the file is opened without
// truncation, the old bytes from 820 on stay.
TEST_F(SaveTest, SavingOverALongerFileKeepsItsTail)
{
    SaveHost host(1, 1, 8);
    host.files.files["out.wpg"] = Bytes(5000, 0x77);
    ASSERT_EQ(host.Save(), RC_OK);
    ASSERT_EQ(host.File().size(), 5000u);
    EXPECT_EQ(Slice(host.File(), 818, 2), (Bytes{0x10, 0x00}));
    EXPECT_EQ(host.File()[820], 0x77);
}

TEST_F(SaveTest, CreateAndMemoryFailures)
{
    SaveHost cannotOpen(1, 1, 8);
    cannotOpen.files.failOpen = true;
    EXPECT_EQ(cannotOpen.Save(), RC_CREATE_FAILED);
    EXPECT_EQ(cannotOpen.releaseCalls.size(), 1u);
    EXPECT_TRUE(cannotOpen.getRowCalls.empty());

    // No output buffer: close first, then release; nothing written.
    SaveHost noMemory(1, 1, 8);
    // Armed just before the save, so that the first allocation made in it, the output buffer,
    // fails. This relies on SetUp having already created the thread's context, which would
    // otherwise take the failure.
    KitTestFailAllocation(1);
    EXPECT_EQ(noMemory.Save(), RC_NO_MEMORY);
    ASSERT_EQ(noMemory.releaseCalls.size(), 1u);
    EXPECT_EQ(noMemory.releaseCalls[0].openFilesThen, 0) << "close comes before release";
    EXPECT_TRUE(noMemory.File().empty());
    EXPECT_TRUE(noMemory.getRowCalls.empty());
}

// One fault put into a valid 4 x 2 image at 8 bits, and the result the save must give for it.
struct PreparedCase {
    const char* name;
    std::function<void(SaveHost&)> spoil;
    int32_t result;
};

// These checks come after prepare and before the open, hence one release and no file calls. The
// cases with width 70000 and height -2 change the bitmap and the prepared image together, so that
// the two agree and the range check, not the comparison, refuses them.
TEST_F(SaveTest, PreparedImagesThatCannotBeWrittenAreRefusedBeforeOpening)
{
    const PreparedCase cases[] = {
        {"prepared at 24 bits", [](SaveHost& h) { h.prepared.bitsPerPixel = 24; }, RC_BAD_DEPTH},
        {"prepared at 2 bits", [](SaveHost& h) { h.prepared.bitsPerPixel = 2; }, RC_BAD_DEPTH},
        {"width differs", [](SaveHost& h) { h.prepared.width = 5; }, RC_BAD_FORMAT},
        {"height differs", [](SaveHost& h) { h.prepared.height = 1; }, RC_BAD_FORMAT},
        {"width beyond 16 bits",
         [](SaveHost& h) { h.prepared.width = h.bitmap.width = 70000; }, RC_BAD_FORMAT},
        {"negative height", [](SaveHost& h) { h.prepared.height = h.bitmap.height = -2; }, RC_BAD_FORMAT},
        {"no description", [](SaveHost& h) { h.prepareHandsOut = false; }, RC_BAD_FORMAT},
    };
    for (const PreparedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHost host(4, 2, 8);
        c.spoil(host);
        EXPECT_EQ(host.Save(), c.result);
        EXPECT_EQ(host.releaseCalls.size(), 1u);
        EXPECT_TRUE(host.files.calls.empty());
    }
}

TEST_F(SaveTest, MissingRequestPartsAreRefusedBeforeAnyCallback)
{
    SaveHost host(1, 1, 8);
    const SaveRequest whole = host.request;
    for (int part = 0; part < 4; ++part) {
        // Restores the whole request each round, so that exactly one part is missing at a time.
        host.request = whole;
        if (part == 0) host.request.bitmap = nullptr;
        if (part == 1) host.request.prepare = nullptr;
        if (part == 2) host.request.release = nullptr;
        if (part == 3) host.request.getRow = nullptr;
        EXPECT_EQ(host.Save(), RC_BAD_DEPTH) << part;
    }
    host.request = whole;
    // A missing name gives the same result as a file that cannot be created, but it is noticed
    // before prepare runs, as the call count below shows.
    host.request.fileName = nullptr;
    EXPECT_EQ(host.Save(), RC_CREATE_FAILED);
    EXPECT_EQ(host.prepareCalls, 0);
    // Calls the module's entry directly, because the host's Save passes its own request and cannot
    // pass null.
    EXPECT_EQ(ModuleSave(SharedFilterModule())(nullptr), RC_BAD_DEPTH);
}

// The file keeps each resolution in an unsigned 16-bit word, so -5 becomes 0 and 70000 becomes
// 65535. They stand at 812 and 814, behind width, height and depth.
TEST_F(SaveTest, ResolutionsAreClampedToTheFileRange)
{
    SaveHost host(1, 0, 8);
    host.prepared.xResolution = -5;
    host.prepared.yResolution = 70000;
    ASSERT_EQ(host.Save(), RC_OK);
    EXPECT_EQ(Slice(host.File(), 812, 4), (Bytes{0, 0, 0xFF, 0xFF}));
}

// The record length is 4 + 3 * count. For 83 entries that is 253, which fits one byte below the
// 0xFF that marks the word form; for 84 it is 256, which does not. The word form's head is 8 bytes
// instead of 6, so the entries move from 30 to 32.
TEST_F(SaveTest, LargeColorMapsBelowEightBitsTakeTheWordForm)
{
    // 83 entries still fit the short form; 84 and more take the word form,
    // and more than 256 are cut to 256.
    for (auto [count, written] : {std::pair{83, 83}, {84, 84}, {100, 100}, {256, 256}, {300, 256}}) {
        SCOPED_TRACE(count);
        SaveHost host(2, 0, 4);
        host.prepared.colorCount = count;
        for (int i = 0; i < 256; ++i) host.SetColor(i, uint8_t(i), 1, 2);
        ASSERT_EQ(host.Save(), RC_OK);
        const Bytes& file = host.File();
        size_t entries = 30;
        if (written <= 83) {
            EXPECT_EQ(Slice(file, 24, 6), (Bytes{0x0E, uint8_t(3 * written + 4), 0, 0, uint8_t(written), 0}));
        } else {
            entries = 32;
            EXPECT_EQ(Slice(file, 24, 8), (Bytes{0x0E, 0xFF} + Word(3 * written + 4) + Word(0) + Word(written)));
        }
        size_t p = entries + 3 * static_cast<size_t>(written);
        // Entry 82, the last one that the short form can hold, is present in each case and must be
        // found at the right place in both forms.
        EXPECT_EQ(Slice(file, entries + 3 * 83 - 3, 3), (Bytes{82, 1, 2}));
        EXPECT_EQ(Slice(file, p, 2), (Bytes{0x0B, 0xFF}));
        // Behind the colour map come the bitmap record's 16-byte head, no rows, and the 2-byte end
        // record. For 300 prepared colours this gives 32 + 768 + 18 = 818, so entries past 256
        // leave nothing behind.
        EXPECT_EQ(file.size(), p + 18);
    }
}

}  // namespace
