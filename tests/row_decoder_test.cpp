// The row decoder: the four codes, row repeats across rows, overruns, the
// block fills, and coded data that runs out.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_files.h"
#include "tests/support/wpg_bytes.h"
#include "codec/row_decoder.h"
#include "codec/row_kernels.h"

namespace {

using wpgtest::Bytes;
using wpgtest::operator+;

constexpr uint8_t GUARD = 0x5A;  // fills the memory behind the row buffer

class RowDecoderTest : public ::testing::Test {
protected:
    void Start(const Bytes& coded, uint32_t readBufferSize = 64)
    {
        files_.files["rows"] = coded;
        readBuffer_.assign(readBufferSize, 0);
        const ByteStream stream = files_.Stream(files_.Open("rows"));
        StartRowDecoder(&decoder_, &stream, readBuffer_.data(), readBufferSize);
    }

    size_t Reads() const { return files_.CountCalls(FileCallKind::Read); }

    MemoryFiles files_;
    std::vector<uint8_t> readBuffer_;
    RowDecoder decoder_;
};

struct RowCase {
    const char* name;
    int32_t rowBytes;
    uint32_t rowBufferSize;
    Bytes before;   // the row buffer before the row (rowBufferSize bytes)
    Bytes coded;
    Bytes after;    // the row buffer after it
    int32_t endColumn;
};

TEST_F(RowDecoderTest, DecodesOneRow)
{
    Bytes literal127 = {0x7F};
    for (int i = 0; i < 127; ++i) literal127.push_back(static_cast<uint8_t>(i));
    const RowCase cases[] = {
        {"repeat run", 3, 3, {0, 0, 0}, {0x83, 0x41}, {0x41, 0x41, 0x41}, 3},
        {"literal then repeat of one", 3, 3, {0, 0, 0}, {0x02, 0x10, 0x20, 0x81, 0x30},
         {0x10, 0x20, 0x30}, 3},
        {"FF fill, count 0 then 2", 2, 2, {0, 0}, {0x80, 0x00, 0x80, 0x02}, {0xFF, 0xFF}, 2},
        {"repeat code 0xFF: 127 copies", 127, 127, Bytes(127, 0), {0xFF, 0x07}, Bytes(127, 7), 127},
        {"row repeat cuts the row short", 4, 4, {0xA1, 0xA2, 0xA3, 0xA4},
         {0x02, 0x11, 0x22, 0x00, 0x01}, {0x11, 0x22, 0xA3, 0xA4}, 4},
        {"overrun written behind the row", 4, 6, Bytes(6, 0), {0x86, 0x55},
         {0x55, 0x55, 0x55, 0x55, 0x55, 0x55}, 6},
        {"overrun clipped at the buffer's end", 4, 5, Bytes(5, 0), {0x86, 0x55},
         {0x55, 0x55, 0x55, 0x55, 0x55}, 6},
        {"FF fill of 255 at the last column", 2, 2, {0, 0}, {0x01, 0xAA, 0x80, 0xFF}, {0xAA, 0xFF},
         256},
        {"literal of 127 past the buffer", 2, 3, {0, 0, 0}, literal127, {0, 1, 2}, 127},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.coded);
        Bytes buffer = c.before;
        buffer.resize(c.rowBufferSize + 300, GUARD);
        EXPECT_EQ(DecodeRow(&decoder_, buffer.data(), c.rowBufferSize, c.rowBytes), c.endColumn);
        EXPECT_FALSE(decoder_.failed);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.rowBufferSize), c.after);
        for (size_t i = c.rowBufferSize; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], GUARD) << "written past the row buffer at " << i;
        }
    }
}

TEST_F(RowDecoderTest, LiteralBytesBeyondTheBufferAreStillTaken)
{
    Bytes coded = {0x03, 0x01, 0x02, 0x03, 0x01, 0x99};
    Start(coded);
    Bytes row(1);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 1, 1), 3);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 1, 1), 1);
    EXPECT_EQ(row[0], 0x99);
}

TEST_F(RowDecoderTest, RowRepeatCarriesAcrossRows)
{
    // Row 4 is coded, row 5 begins with 00 03: rows 5, 6 and 7 (three in
    // all) equal row 4, and row 8 starts with the byte after the count.
    Start({0x83, 0x44, 0x00, 0x03, 0x83, 0x88});
    Bytes row(3);
    std::vector<Bytes> rows;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(DecodeRow(&decoder_, row.data(), 3, 3), 3);
        rows.push_back(row);
    }
    Bytes fours(3, 0x44);
    EXPECT_EQ(rows, (std::vector<Bytes>{fours, fours, fours, fours, Bytes(3, 0x88)}));
    // The rows owed took no input: 6 bytes in all, still in the first block.
    EXPECT_EQ(decoder_.position, 6u);
}

TEST_F(RowDecoderTest, EmptyRowTakesNothing)
{
    Start({0x00, 0x03});
    Bytes row(4);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 4, 4), 4);  // owes two rows more
    uint32_t position = decoder_.position;
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 4, 0), 0);
    EXPECT_EQ(decoder_.pendingRepeats, 2u);
    EXPECT_EQ(decoder_.position, position);
}

// Selects a kernel build for one scope, and the default again after it.
class KernelScope {
public:
    explicit KernelScope(RowKernels kernels) : saved_(ActiveRowKernels()), active_(SelectRowKernels(kernels)) {}
    ~KernelScope() { SelectRowKernels(saved_); }
    RowKernels Active() const { return active_; }

private:
    RowKernels saved_;
    RowKernels active_;
};

struct RepeatCase {
    const char* name;
    int32_t rowBytes;
    Bytes coded;
    std::vector<Bytes> rows;  // every row decoded, in order
};

// n copies of a row.
std::vector<Bytes> Times(size_t n, const Bytes& row)
{
    return std::vector<Bytes>(n, row);
}

std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 00 n makes n rows in all out of the row buffer, the row it ends the first;
// 00 00 makes that one row too. Through both kernels, with the read buffer's
// end at every offset of the coded bytes.
TEST_F(RowDecoderTest, RowRepeatMakesNRowsInAll)
{
    const Bytes a = {1, 2, 3, 4}, b = {9, 8, 7, 6}, z(4, 0);
    auto literal = [](const Bytes& row) { return Bytes{static_cast<uint8_t>(row.size())} + row; };
    // Rows of 40 bytes made of short codes, so that the SSE2 kernel's
    // stretch loop meets the row repeat among them.
    Bytes wide;
    Bytes wideCoded;
    for (uint8_t k = 0; k < 10; ++k) {
        wide.insert(wide.end(), 4, static_cast<uint8_t>(k + 1));
        wideCoded.insert(wideCoded.end(), {0x84, static_cast<uint8_t>(k + 1)});
    }
    Bytes wideCut = wide;  // 7 bytes of a literal, then 00 02
    for (uint8_t k = 0; k < 7; ++k) wideCut[k] = static_cast<uint8_t>(0xC0 + k);
    Bytes cutCodes = {0x07, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0x00, 0x02};
    Bytes wideEnd(40, 0x55);

    const RepeatCase cases[] = {
        {"first code of a row, 00 03", 4, literal(a) + Bytes{0, 3} + literal(b),
         Times(4, a) + Times(1, b)},
        {"inside a row, 00 02", 4, literal(a) + Bytes{2, 9, 8, 0, 2} + literal(b),
         Times(1, a) + Times(2, {9, 8, 3, 4}) + Times(1, b)},
        {"00 01: the row once", 4, literal(a) + Bytes{0, 1} + literal(b), Times(2, a) + Times(1, b)},
        {"00 00: the row once", 4, literal(a) + Bytes{0, 0} + literal(b), Times(2, a) + Times(1, b)},
        {"in row 0: zero bytes", 4, Bytes{0, 2} + literal(b), Times(2, z) + Times(1, b)},
        {"00 FF: 255 rows, then the next code", 4, literal(a) + Bytes{0, 0xFF} + literal(b),
         Times(256, a) + Times(1, b)},
        {"00 FF at the file's last rows: the rest dropped", 4, literal(b) + literal(a) + Bytes{0, 0xFF},
         Times(1, b) + Times(5, a)},
        {"00 01 as the last code", 4, literal(a) + Bytes{2, 5, 5, 0, 1}, Times(1, a) + Times(1, {5, 5, 3, 4})},
        {"among short codes of a wide row", 40, wideCoded + cutCodes + Bytes{0xA8, 0x55},
         Times(1, wide) + Times(2, wideCut) + Times(1, wideEnd)},
        {"wide row repeated after short codes", 40, wideCoded + wideCoded + Bytes{0, 3} + Bytes{0xA8, 0x55},
         Times(5, wide) + Times(1, wideEnd)},
    };
    for (const RepeatCase& c : cases) {
        for (RowKernels kernels : {ROW_KERNELS_PLAIN, ROW_KERNELS_SSE2}) {
            KernelScope scope(kernels);
            std::vector<uint32_t> sizes = {64, 4096};
            for (uint32_t size = 1; size <= c.coded.size() + 1; ++size) sizes.push_back(size);
            for (uint32_t size : sizes) {
                SCOPED_TRACE(testing::Message() << c.name << ", kernels " << scope.Active()
                                                << ", reads of " << size);
                Start(c.coded, size);
                Bytes row(static_cast<size_t>(c.rowBytes), 0);
                std::vector<Bytes> rows;
                for (size_t i = 0; i < c.rows.size(); ++i) {
                    EXPECT_EQ(DecodeRow(&decoder_, row.data(), static_cast<uint32_t>(row.size()),
                                        c.rowBytes),
                              c.rowBytes);
                    rows.push_back(row);
                }
                EXPECT_FALSE(decoder_.failed);
                ASSERT_EQ(rows, c.rows);
            }
        }
    }
}

TEST_F(RowDecoderTest, FillsTheBufferTheMomentItsLastByteIsTaken)
{
    // Buffer of 4: 01 AA 02 BB | CC. Taking BB refills at once; CC comes from
    // index 0 of the new block.
    Start({0x01, 0xAA, 0x02, 0xBB, 0xCC}, 4);
    Bytes row(2);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 2, 1), 1);
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 2, 2), 2);
    EXPECT_EQ(row, (Bytes{0xBB, 0xCC}));
    EXPECT_EQ(Reads(), 2u);
    EXPECT_EQ(files_.calls.back().count, 4u);
    EXPECT_EQ(files_.calls.back().position, 4);

    // Rows that end on the buffer's last byte still make the next fill.
    Start({0x01, 0xAA, 0x01, 0xBB}, 4);
    size_t before = Reads();  // the first fill made by StartRowDecoder is counted
    DecodeRow(&decoder_, row.data(), 2, 1);
    DecodeRow(&decoder_, row.data(), 2, 1);
    EXPECT_EQ(Reads() - before, 1u);

    // A buffer of one byte: one fill after every byte taken.
    Start({0x83, 0x41, 0x01, 0x42}, 1);
    before = Reads();
    DecodeRow(&decoder_, row.data(), 2, 1);
    EXPECT_EQ(Reads() - before, 2u);
    DecodeRow(&decoder_, row.data(), 2, 1);
    EXPECT_EQ(Reads() - before, 4u);
    EXPECT_EQ(row[0], 0x42);
}

TEST_F(RowDecoderTest, ShortLastFillOfAValidFileMakesNoExtraRead)
{
    Start({0x83, 0x41, 0x02, 0x01, 0x02}, 64);
    Bytes row(3);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 3, 3), 3);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 3, 2), 2);
    EXPECT_FALSE(decoder_.failed);
    EXPECT_EQ(Reads(), 1u);
}

TEST_F(RowDecoderTest, ReadsThatDeliverLessAreToppedUp)
{
    // A host whose reads bring at most 2 bytes at a time, file not ended.
    files_.maxReadBytes = 2;
    Start({0x05, 1, 2, 3, 4, 5, 0x82, 9}, 4);
    Bytes row(7);
    EXPECT_EQ(DecodeRow(&decoder_, row.data(), 7, 7), 7);
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4, 5, 9, 9}));
    EXPECT_FALSE(decoder_.failed);
}

struct CutCase {
    const char* name;
    Bytes coded;
    int32_t rowBytes;
};

TEST_F(RowDecoderTest, CodedDataThatRunsOutFailsInsteadOfRepeatingStaleBytes)
{
    const CutCase cases[] = {
        {"literal cut", {0x03, 0x11, 0x22}, 3},
        {"repeat value missing", {0x83}, 3},
        {"no code at all", {}, 1},
        {"FF fills of 0 for ever", {0x80, 0x00}, 1},
        {"row repeat count missing", {0x01, 0x01, 0x00}, 4},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t bufferSize : {1u, 2u, 64u}) {
            Start(c.coded, bufferSize);
            Bytes row(static_cast<size_t>(c.rowBytes));
            DecodeRow(&decoder_, row.data(), static_cast<uint32_t>(c.rowBytes), c.rowBytes);
            EXPECT_TRUE(decoder_.failed) << "buffer of " << bufferSize;
            // Once failed, nothing more is read.
            size_t reads = Reads();
            DecodeRow(&decoder_, row.data(), static_cast<uint32_t>(c.rowBytes), c.rowBytes);
            EXPECT_EQ(Reads(), reads);
        }
    }

    // A read that reports an error value delivers nothing.
    files_.readResultOverride = 0xFFFFFFFFu;
    Start({0x83, 0x41}, 8);
    Bytes row(3);
    DecodeRow(&decoder_, row.data(), 3, 3);
    EXPECT_TRUE(decoder_.failed);
    EXPECT_EQ(row, Bytes(3, 0));
}

}  // namespace
