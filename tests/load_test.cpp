// Load through the real module: fltLoad as a host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "codec/wpg_format.h"
#include "common/result_codes.h"
#include "tests/support/kit_probe.h"
#include "tests/support/load_host.h"
#include "tests/support/wpg_bytes.h"

namespace {

using namespace wpgtest;

// Runs loads against one host object and checks after each test that no file is open and no block
// is left over. A test may load many times; the checks hold for the sum of its loads, including
// the ones that fail halfway.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread's context is made by the first call; count blocks after it.
        LoadHost warmUp;
        // A depth of 2 is refused before the file is opened, which is enough to get the context
        // made. A separate host is used so that host_ starts with no recorded calls.
        warmUp.bitmap.bitsPerPixel = 2;
        warmUp.Load({});
        baseline_ = LiveBlocks();
    }

    void TearDown() override
    {
        // Done first, so that a test which ends early does not leave the next one with failing
        // allocations.
        KitTestFailAllocation(0);
        EXPECT_EQ(host_.files.OpenHandles(), 0) << "the file was left open";
        EXPECT_EQ(LiveBlocks(), baseline_) << "blocks were left behind";
    }

    LoadHost host_;
    // Blocks alive after the warm-up; tests may compare against it after a single load too.
    int32_t baseline_ = 0;
};

// Rows of an 8-bit image of width w, each coded as one literal run.
Bytes LiteralRows(const std::vector<Bytes>& rows)
{
    // The count goes in front of the row: {1, 2, 3} becomes 3, 1, 2, 3. A row must have 1 to 127
    // bytes, because a count with the top bit set means a repeat run and a count of 0 means a row
    // repeat.
    Bytes coded;
    for (const Bytes& row : rows) coded = coded + Bytes{static_cast<uint8_t>(row.size())} + row;
    return coded;
}

TEST_F(LoadTest, DeliversEveryRowWithItsArguments)
{
    // How many bytes the host copies out of the row buffer at each delivery. The buffer is reused,
    // so without the copy the earlier rows could not be compared afterwards.
    host_.keepBytes = 3;
    Bytes file = SimpleFile(3, 2, 8, LiteralRows({{1, 2, 3}, {4, 5, 6}}), {{10, 20, 30}});
    ASSERT_EQ(host_.Load(file), RC_OK);
    ASSERT_EQ(host_.rows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const DeliveredRow& row = host_.rows[i];
        EXPECT_EQ(row.user, reinterpret_cast<uintptr_t>(&host_));
        EXPECT_EQ(row.bitmap, &host_.bitmap);
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.one, 1);
        EXPECT_EQ(row.arg, 0xA5A5u);
        EXPECT_EQ(row.buffer, host_.rows[0].buffer) << "one buffer serves every row";
    }
    EXPECT_EQ(host_.rows[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(host_.rows[1].bytes, (Bytes{4, 5, 6}));
    EXPECT_EQ(host_.bitmap.rowOrder, 1);
    EXPECT_EQ(host_.bitmap.xResolution, 75);
    EXPECT_EQ(host_.bitmap.yResolution, 75);
    EXPECT_EQ(host_.bitmap.colorCount, 1);
    // The file stores red, green, blue; the host's palette holds blue, green, red and a zero.
    EXPECT_EQ(host_.PaletteEntry(0), (Bytes{30, 20, 10, 0}));
    // Opened by name for reading.
    const FileCall& open = host_.files.calls.front();
    EXPECT_EQ(open.kind, FileCallKind::Open);
    EXPECT_EQ(open.name, "image.wpg");
    EXPECT_EQ(open.flags, 0);
    EXPECT_EQ(open.mode, 0x100);
}

// No round opens the file, and the recorded calls are not cleared in between, so an open in an
// earlier round would still show in a later one. Comparing the whole structure shows that a
// refusal leaves the host's description alone.
TEST_F(LoadTest, RefusesDepthsThatCannotBeAskedForWithoutOpening)
{
    for (int32_t depth : {2, 0, 3, 15, 48, -1}) {
        host_.bitmap.bitsPerPixel = depth;
        BitmapDescription before = host_.bitmap;
        EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {1, 0})), RC_BAD_DEPTH) << depth;
        EXPECT_EQ(std::memcmp(&before, &host_.bitmap, sizeof before), 0);
        EXPECT_TRUE(host_.files.calls.empty());
    }
}

TEST_F(LoadTest, AnyRequestableDepthGetsTheFilesOwnRows)
{
    // A 1-bit file asked for at 24 bits: rows still come at 1 bit per pixel.
    host_.keepBytes = 2;
    host_.bitmap.bitsPerPixel = 24;
    // Ten pixels at 1 bit need two bytes, which is what the literal run 0x02 holds.
    ASSERT_EQ(host_.Load(SimpleFile(10, 1, 1, {0x02, 0xF0, 0x0F})), RC_OK);
    EXPECT_EQ(host_.rows.at(0).bytes, (Bytes{0xF0, 0x0F}));
    // The field keeps the depth the host asked for; it is not replaced by the file's depth.
    EXPECT_EQ(host_.bitmap.bitsPerPixel, 24);
}

// A file that must be refused, and the result expected for it.
struct FailureCase {
    const char* name;
    Bytes file;
    int32_t result;
};

TEST_F(LoadTest, FilesItCannotLoadAreClosedAndReportedAsBadFormat)
{
    Bytes short15 = FileHeader();
    // The header has 16 bytes, so this one lacks its last.
    short15.pop_back();
    const FailureCase cases[] = {
        {"15 bytes", short15, RC_BAD_FORMAT},
        {"not WPG", Bytes(40, 0x41), RC_BAD_FORMAT},
        {"2 bits per pixel", SimpleFile(4, 1, 2, {0x01, 0x00}), RC_BAD_FORMAT},
        {"24 bits per pixel", SimpleFile(1, 1, 24, {0x03, 1, 2, 3}), RC_BAD_FORMAT},
        {"no bitmap record", FileHeader() + StartRecord() + EndRecord(), RC_BAD_FORMAT},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each round. The host's fields may change only once the file is known to be
        // loadable, so a host that gets an error still has the description it passed in.
        BitmapDescription before = host_.bitmap;
        EXPECT_EQ(host_.Load(c.file), c.result);
        EXPECT_EQ(std::memcmp(&before, &host_.bitmap, sizeof before), 0);
        EXPECT_TRUE(host_.rows.empty());
    }
}

TEST_F(LoadTest, OpenFailureIsReported)
{
    host_.files.failOpen = true;
    EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x01, 0})), RC_OPEN_FAILED);
}

// A colour map and the two palette entries it must lead to.
struct OneBitCase {
    const char* name;
    std::vector<Rgb> colorMap;
    Bytes first, second;  // palette entries 0 and 1 as blue, green, red, 0
};

// The first entry's red picks black or white for entry 0, and entry 1 gets the opposite. The map's
// second entry has no say: {1, 2, 3} in the first case comes out as plain black, and in the second
// case white is simply the opposite of black.
TEST_F(LoadTest, OneBitPaletteIsBlackAndWhiteByTheFirstRedAlone)
{
    const Bytes white = {255, 255, 255, 0}, black = {0, 0, 0, 0};
    const OneBitCase cases[] = {
        {"first entry red", {{255, 0, 0}, {1, 2, 3}}, white, black},
        {"first entry cyan", {{0, 255, 255}, {255, 255, 255}}, black, white},
        {"no colour map", {}, black, white},
    };
    for (const OneBitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host_.Load(SimpleFile(8, 1, 1, {0x01, 0x55}, c.colorMap)), RC_OK);
        // Two colours are installed even when the file has no map, unlike for an 8-bit file.
        EXPECT_EQ(host_.bitmap.colorCount, 2);
        EXPECT_EQ(host_.PaletteEntry(0), c.first);
        EXPECT_EQ(host_.PaletteEntry(1), c.second);
    }
}

TEST_F(LoadTest, PaletteOfFourAndEightBitFiles)
{
    // Without a colour map nothing is installed.
    ASSERT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x01, 0x07})), RC_OK);
    EXPECT_EQ(host_.bitmap.colorCount, 0);
    // The host fills its palette with 0xCC beforehand, so bytes that still hold it were not
    // written.
    EXPECT_EQ(host_.PaletteEntry(0), (Bytes{0xCC, 0xCC, 0xCC, 0xCC})) << "colours were installed";

    std::vector<Rgb> sixteen;
    // The three channels differ, so a swapped pair would show: entry 1 is red 1, green 16, blue
    // 254 and must arrive as 254, 16, 1, 0.
    for (uint8_t i = 0; i < 16; ++i) sixteen.push_back({i, uint8_t(16 * i), uint8_t(255 - i)});
    ASSERT_EQ(host_.Load(SimpleFile(2, 1, 4, {0x01, 0x12}, sixteen)), RC_OK);
    EXPECT_EQ(host_.bitmap.colorCount, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(host_.PaletteEntry(i), (Bytes{sixteen[i][2], sixteen[i][1], sixteen[i][0], 0}));
    }
    // The entry just past the map is untouched: no more colours are written than the file has.
    EXPECT_EQ(host_.PaletteEntry(16), (Bytes{0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST_F(LoadTest, ColorOrderZeroStaysEverythingElseBecomesOne)
{
    for (auto [entry, expected] : {std::pair{0, 0}, {1, 1}, {7, 1}, {-3, 1}}) {
        // Set in every round, because the load writes its result back into the same field.
        host_.bitmap.colorOrder = entry;
        ASSERT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x01, 0})), RC_OK);
        EXPECT_EQ(host_.bitmap.colorOrder, expected) << entry;
    }
}

// The code of a single row and the number of bytes it must decode to.
struct RowBytesCase {
    uint32_t width, bitsPerPixel;
    Bytes coded;
    size_t rowBytes;
};

// The bits of a row are rounded up to whole bytes: 9 pixels at 4 bits are 36 bits, so 5 bytes, and
// 10 pixels at 1 bit take 2.
TEST_F(LoadTest, RowLengthFollowsWidthAndDepth)
{
    const RowBytesCase cases[] = {
        {10, 1, {0x82, 0xAB}, 2},
        {9, 4, {0x85, 0x12}, 5},
        {7, 8, {0x87, 0x01}, 7},
        {0, 8, {}, 0},
    };
    for (const RowBytesCase& c : cases) {
        SCOPED_TRACE(c.width);
        host_.rows.clear();
        host_.keepBytes = c.rowBytes;
        // Three rows of the same code; a 0-byte row takes no input at all.
        Bytes coded = c.coded + c.coded + c.coded;
        ASSERT_EQ(host_.Load(SimpleFile(c.width, 3, c.bitsPerPixel, coded)), RC_OK);
        ASSERT_EQ(host_.rows.size(), 3u);
        // The last row is the telling one: it is right only if the two rows before it took exactly
        // their own codes. Its bytes all equal the value of the repeat run.
        EXPECT_EQ(host_.rows[2].bytes, Bytes(c.rowBytes, c.coded.empty() ? 0 : c.coded[1]));
    }
}

// The wider of the host's width and the file's width counts. With 300 against 100 the buffer is 4
// * 300 + 16 = 1216 bytes; a host width of -5 loses to 100 and gives 4 * 100 + 16 = 416.
TEST_F(LoadTest, RowBufferIsFourTimesTheWiderWidthPlus16)
{
    host_.bitmap.width = 300;
    // 0xE4 is a repeat run of 0x64 = 100 bytes and fills the single row; the codes after it are
    // not needed.
    ASSERT_EQ(host_.Load(SimpleFile(100, 1, 8, {0xE4, 0, 0x80 + 100 - 100 + 0x40, 0})), RC_OK);
    // The read buffer is allocated first and the row buffer second, so these two counters name
    // them in reverse order.
    EXPECT_EQ(ReadKitCounters().lastAllocationSize, 1216u);
    EXPECT_EQ(ReadKitCounters().previousAllocationSize, 4096u) << "the read buffer";

    host_.bitmap.width = -5;
    // Even with no rows to deliver, the row buffer is allocated.
    ASSERT_EQ(host_.Load(SimpleFile(100, 0, 8, {})), RC_OK);
    EXPECT_EQ(ReadKitCounters().lastAllocationSize, 416u);
}

TEST_F(LoadTest, HeightZeroDeliversNothingButSetsTheFields)
{
    ASSERT_EQ(host_.Load(SimpleFile(5, 0, 4, {}, {{1, 2, 3}})), RC_OK);
    EXPECT_TRUE(host_.rows.empty());
    EXPECT_EQ(host_.bitmap.colorCount, 1);
    EXPECT_EQ(host_.bitmap.rowOrder, 1);
    // The first fill is made all the same: the last read asks for a block.
    const FileCall* lastRead = nullptr;
    for (const FileCall& call : host_.files.calls) {
        if (call.kind == FileCallKind::Read) lastRead = &call;
    }
    ASSERT_NE(lastRead, nullptr);
    EXPECT_EQ(lastRead->count, 4096u);
    EXPECT_EQ(host_.files.calls.back().kind, FileCallKind::Close);
}

// Each row has 3 in its flags; the first row adds 4, and the row whose index is the host's height
// minus 1 adds 8. With three rows and a host height of 2, the second row gets 3 + 8 = 11 and the
// third is back to 3. A host height of 5 is never reached, so no row gets the 8.
TEST_F(LoadTest, FlagsMarkTheFirstRowAndTheHostsLastRow)
{
    const Bytes threeRows = {0x81, 1, 0x81, 2, 0x81, 3};
    for (auto [hostHeight, flags] : {std::pair{3, std::vector<int32_t>{7, 3, 11}},
                                     {2, std::vector<int32_t>{7, 11, 3}},
                                     {5, std::vector<int32_t>{7, 3, 3}}}) {
        host_.rows.clear();
        host_.bitmap.height = hostHeight;
        ASSERT_EQ(host_.Load(SimpleFile(1, 3, 8, threeRows)), RC_OK);
        EXPECT_EQ(host_.Flags(), flags) << "host height " << hostHeight;
    }
    host_.rows.clear();
    host_.bitmap.height = 1;
    ASSERT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 9})), RC_OK);
    // The one row is both first and last: 3 + 4 + 8.
    EXPECT_EQ(host_.Flags(), std::vector<int32_t>{15});
}

// A run that is longer than the rest of its row ends the load before that row is delivered. In the
// file's last row the same excess is tolerated, and the row arrives with its own two bytes.
TEST_F(LoadTest, OverrunIsFatalExceptInTheLastRow)
{
    // A 2-byte row coded with a run of 3.
    EXPECT_EQ(host_.Load(SimpleFile(2, 2, 8, {0x83, 1, 0x82, 2})), RC_ROW_OVERRUN);
    EXPECT_TRUE(host_.rows.empty());

    host_.keepBytes = 2;
    ASSERT_EQ(host_.Load(SimpleFile(2, 2, 8, {0x82, 1, 0x83, 2})), RC_OK);
    ASSERT_EQ(host_.rows.size(), 2u);
    EXPECT_EQ(host_.rows[1].bytes, (Bytes{2, 2}));
}

// The value 1 goes on; another value ends the load and becomes its result unchanged, whether zero,
// negative or positive. The stop must come before the next row is decoded, which the count of
// reads shows.
TEST_F(LoadTest, CallbackResultStopsTheLoad)
{
    // With a read buffer of one byte, every coded byte taken shows as a read.
    const Bytes file = SimpleFile(1, 2, 8, {0x81, 1, 0x81, 2});
    host_.request.readBufferSize = 1;
    ASSERT_EQ(host_.Load(file), RC_OK);
    // The measure for the rounds below. Row 1 has two coded bytes, and each taken byte costs one
    // read here, so a load that stops after row 0 makes exactly two reads fewer.
    const size_t readsOfBothRows = host_.files.CountCalls(FileCallKind::Read);
    for (int32_t result : {0, -5, 2}) {
        host_.rows.clear();
        host_.files.calls.clear();
        host_.answer = [result](const DeliveredRow&) { return result; };
        EXPECT_EQ(host_.Load(file), result);
        EXPECT_EQ(host_.rows.size(), 1u);
        EXPECT_EQ(host_.files.CountCalls(FileCallKind::Read), readsOfBothRows - 2)
            << "row 1 was decoded";
        EXPECT_EQ(host_.files.calls.back().kind, FileCallKind::Close);
    }
}

// The row buffer is not cleared between rows. Row 0 is {1, 1}, the callback changes its second
// byte to 0x77, and row 1 writes a 9 into the first byte only, so the 0x77 is still there at the
// next delivery.
TEST_F(LoadTest, BytesTheCodesLeaveKeepWhatTheCallbackLeftThere)
{
    host_.keepBytes = 2;
    host_.answer = [](const DeliveredRow& row) {
        row.buffer[1] = 0x77;
        return 1;
    };
    // Row 1 writes only its first byte, then repeats.
    ASSERT_EQ(host_.Load(SimpleFile(2, 2, 8, {0x82, 1, 0x01, 9, 0x00, 0x00})), RC_OK);
    EXPECT_EQ(host_.rows[1].bytes, (Bytes{9, 0x77}));
}

// Success of the first allocation must not be forgotten when the second fails; the checks in
// TearDown would find the read buffer or an open file.
TEST_F(LoadTest, ExhaustedMemoryFailsWithEverythingReleased)
{
    for (int32_t failing : {1, 2}) {  // the read buffer, the row buffer
        KitTestFailAllocation(failing);
        EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 1})), RC_NO_MEMORY) << failing;
        EXPECT_TRUE(host_.rows.empty());
    }
    // A row buffer size that does not fit 32 bits is not allocated at all.
    host_.bitmap.width = INT32_MAX;
    EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 1})), RC_NO_MEMORY);
}

// A coded row is 14 bytes, a count and 13 pixels. The buffer sizes lie below and above that, so
// runs are cut by the end of the buffer at many places, and the rows must come out the same each
// time.
TEST_F(LoadTest, ReadBufferSizes)
{
    Bytes rows;
    std::vector<Bytes> expected;
    for (uint8_t r = 0; r < 20; ++r) {
        Bytes row(13);
        // The values run on from row to row, so a lost or doubled byte shows. The last one, 19 *
        // 13 + 12 = 259, wraps to 3.
        for (uint8_t i = 0; i < 13; ++i) row[i] = static_cast<uint8_t>(r * 13 + i);
        expected.push_back(row);
    }
    Bytes file = SimpleFile(13, 20, 8, LiteralRows(expected));
    host_.keepBytes = 13;
    for (uint32_t size : {1u, 4u, 7u, 64u, 0u}) {
        host_.rows.clear();
        host_.files.calls.clear();
        host_.request.readBufferSize = size;
        ASSERT_EQ(host_.Load(file), RC_OK) << size;
        std::vector<Bytes> got;
        for (const DeliveredRow& row : host_.rows) got.push_back(row.bytes);
        EXPECT_EQ(got, expected) << size;
        // Every block read asks for exactly the buffer size (0: the default).
        const FileCall& last = host_.files.calls[host_.files.calls.size() - 2];
        EXPECT_EQ(last.count, size != 0 ? size : 32768u);
    }
}

// The parts are taken away one after the other, and the results show the order of the checks. The
// file name is still missing when the bitmap is removed, yet the result changes to RC_BAD_DEPTH,
// so the bitmap is looked at before the name.
TEST_F(LoadTest, MissingRequestPartsAreRefusedBeforeOpening)
{
    host_.request.rowCallback = nullptr;
    EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 1})), RC_BAD_DEPTH);
    // Put back from a fresh host, so that the missing name is the one defect in the next load.
    host_.request.rowCallback = LoadHost().request.rowCallback;
    host_.request.fileName = nullptr;
    EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 1})), RC_OPEN_FAILED);
    host_.request.bitmap = nullptr;
    EXPECT_EQ(host_.Load(SimpleFile(1, 1, 8, {0x81, 1})), RC_BAD_DEPTH);
    EXPECT_TRUE(host_.files.calls.empty());
    EXPECT_EQ(ModuleLoad(SharedFilterModule())(nullptr), RC_BAD_DEPTH);
}

#if defined(SHARED_FILES_DIR)
// A record of a file: where its type byte stands, where its data begin and end.
struct RecordSpan {
    uint8_t type;
    // Offsets into the file; end is one past the last data byte, so start to end is the whole
    // record.
    size_t start, data, end;
};

// Walks the records from the end of the 16-byte header. A length below 0xFF is the single byte
// after the type. 0xFF announces a 16-bit length, and if its top bit is set, the other 15 bits are
// the high part of a longer one: FF 01 80 00 20 gives 1 << 16 | 0x2000 = 73728, with the data 6
// bytes after the record's start.
std::vector<RecordSpan> Records(const Bytes& file)
{
    std::vector<RecordSpan> records;
    for (size_t p = 16; p + 2 <= file.size();) {
        RecordSpan r = {file[p], p, p + 2, 0};
        size_t length = file[p + 1];
        if (length == 0xFF && p + 4 <= file.size()) {
            length = ReadLe16(&file[p + 2]);
            r.data = p + 4;
            if ((length & 0x8000) != 0 && p + 6 <= file.size()) {
                length = (length & 0x7FFF) << 16 | ReadLe16(&file[p + 4]);
                r.data = p + 6;
            }
        }
        r.end = r.data + length;
        // A length that runs past the end of the file is kept as it is; the loop then ends because
        // p is beyond the file.
        records.push_back(r);
        p = r.end;
    }
    return records;
}

// A real file of someone else's, read from the shared folder and never
// copied into the tree: a 1-bit mask and an 8-bit picture, each with a row
// repeat at the start of a row. Read as n rows in all, each bitmap's coded
// rows end on its record's last byte (the module loads the first bitmap:
// the mask as the file has it, the picture once the mask's record is left
// out).
TEST_F(LoadTest, RealRowRepeatsEndOnTheBitmapRecordsLastByte)
{
    std::ifstream in(std::string(SHARED_FILES_DIR) + "/realwpg/GMTEST__input1_8_1.wpg", std::ios::binary);
    if (!in) {
        GTEST_SKIP() << "the shared real files are not there";
    }
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (bool withoutMask : {false, true}) {
        SCOPED_TRACE(withoutMask ? "the 8-bit picture" : "the 1-bit mask");
        Bytes input = file;
        if (withoutMask) {
            for (const RecordSpan& r : Records(file)) {
                if (r.type == 0x14 || r.type == 0x0B) {
                    // The offsets come from the unchanged file and fit the copy up to this first
                    // removal. After it they would be off, so the loop stops here.
                    input.erase(input.begin() + static_cast<long>(r.start), input.begin() + static_cast<long>(r.end));
                    break;
                }
            }
        }
        const RecordSpan* bitmap = nullptr;
        // Kept in a variable because bitmap points into it after the loop.
        const std::vector<RecordSpan> records = Records(input);
        for (const RecordSpan& r : records) {
            if (r.type == 0x14 || r.type == 0x0B) {
                bitmap = &r;
                break;
            }
        }
        ASSERT_NE(bitmap, nullptr);
        // Width, height and depth stand at offsets 0, 2 and 4 from here; a record of type 0x14 has
        // 10 bytes of its own before them.
        const size_t fields = bitmap->data + (bitmap->type == 0x14 ? 10 : 0);
        const int32_t depth = ReadLe16(&input[fields + 4]);
        ASSERT_EQ(depth, withoutMask ? 8 : 1);
        host_.rows.clear();
        host_.bitmap.width = ReadLe16(&input[fields]);
        host_.bitmap.bitsPerPixel = depth;
        // One-byte reads: the decoder fills again right after each byte it
        // takes, so the last fill starts where the coded rows end.
        host_.request.readBufferSize = 1;
        ASSERT_EQ(host_.Load(input), RC_OK);
        EXPECT_EQ(host_.rows.size(), ReadLe16(&input[fields + 2]));
        const FileCall* lastRead = nullptr;
        for (const FileCall& call : host_.files.calls) {
            if (call.kind == FileCallKind::Read) lastRead = &call;
        }
        ASSERT_NE(lastRead, nullptr);
        // The position of the last read is where the decoder stood after its last coded byte.
        // Reading a row repeat's count as one row more or less would move it or change the number
        // of rows.
        EXPECT_EQ(lastRead->position, static_cast<int64_t>(bitmap->end));
    }
}
#endif

// Cuts the file at every length and loads it with three buffer sizes, so the end of the input
// falls into the header, the records, and the middle of each kind of code. Seven pixels at 4 bits
// make rows of 4 bytes; the row repeat 0x00, 0x02 delivers row 1 twice more.
TEST_F(LoadTest, TruncationAtEveryByteFailsCleanly)
{
    // A 4-bit image with a colour map, literal runs, repeat runs and a row repeat.
    Bytes rows = {0x03, 0x12, 0x34, 0x56, 0x81, 0x77,  // row 0
                  0x84, 0x77,                          // row 1
                  0x00, 0x02,                          // rows 2 and 3
                  0x02, 0xAB, 0xCD, 0x82, 0xEF};       // row 4
    Bytes file = SimpleFile(7, 5, 4, rows, {{1, 2, 3}, {4, 5, 6}});
    // The end record is two bytes and is not needed: once the last row is decoded, the load has
    // succeeded.
    size_t rowsEnd = file.size() - 2;  // the end record follows the rows
    host_.keepBytes = 4;
    ASSERT_EQ(host_.Load(file), RC_OK);
    // A copy of the full load's rows, as the measure for the cut ones.
    std::vector<DeliveredRow> complete = host_.rows;
    for (uint32_t size : {1u, 3u, 4096u}) {
        host_.request.readBufferSize = size;
        for (size_t length = 0; length < file.size(); ++length) {
            host_.rows.clear();
            int32_t result = host_.Load(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
            if (length >= rowsEnd) {
                EXPECT_EQ(result, RC_OK) << length;
            } else {
                EXPECT_EQ(result, RC_BAD_FORMAT) << "cut at " << length << ", buffer " << size;
            }
            // Stops the test here if there are too many rows, since the loop below indexes the
            // complete ones by the same number.
            ASSERT_LE(host_.rows.size(), complete.size());
            for (size_t i = 0; i < host_.rows.size(); ++i) {
                // Rows from before the cut may have been delivered, but they must be whole: a row
                // whose code was cut off must not arrive with what an earlier row left in the
                // buffer.
                EXPECT_EQ(host_.rows[i].bytes, complete[i].bytes) << "stale row " << i;
            }
            // Checked after each load and not just in TearDown, so a leak stops the test at the
            // length that caused it.
            ASSERT_EQ(host_.files.OpenHandles(), 0);
            ASSERT_EQ(LiveBlocks(), baseline_);
        }
    }
}

}  // namespace
