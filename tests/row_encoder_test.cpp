// The row encoder: the exact code bytes, the complement, the output buffer's
// writes, and that every coded row decodes back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/result_codes.h"
#include "tests/support/memory_files.h"
#include "tests/support/wpg_bytes.h"
#include "codec/row_decoder.h"
#include "codec/row_encoder.h"

namespace {

using wpgtest::Bytes;
using wpgtest::operator+;

// Feeds rows to EncodeRow and checks the code bytes, the moments at which the output buffer is
// written, the handling of failed writes, and that RowDecoder restores the rows. The fixture
// connects one encoder to the buffer output_ and the memory file "out". Coded bytes stay in the
// buffer until it fills or FlushOutput runs, so Coded joins the file with the held part. Some
// tests set encoder_.position by hand to start a row near the buffer's end.
class RowEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The buffer gets its full size before its address is taken below; resizing output_ later
        // could leave encoder_.output pointing at freed memory.
        output_.assign(OUTPUT_BUFFER_SIZE, 0);
        encoder_ = RowEncoder{};
        encoder_.output = output_.data();
        encoder_.stream = files_.Stream(files_.Open("out"));
    }

    // The bytes coded so far: those written plus those still held.
    Bytes Coded() const
    {
        Bytes coded = files_.files.at("out");
        coded.insert(coded.end(), output_.begin(), output_.begin() + encoder_.position);
        return coded;
    }

    MemoryFiles files_;
    Bytes output_;
    RowEncoder encoder_;
};

Bytes Repeat(size_t count, uint8_t value)
{
    // Round brackets matter here: braces would build a list of two bytes, not count copies.
    return Bytes(count, value);
}

// count bytes of which no two neighbours are equal, starting at first.
Bytes Distinct(size_t count, uint8_t first = 0)
{
    Bytes bytes(count);
    // Values wrap after 255, so neighbours still differ in longer rows: with first 0, byte 255 is
    // 255 and byte 256 is 0.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count)
{
    // The range from + count must lie within bytes, as nothing checks it.
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// In coded, a code up to 0x7D is the number of literal bytes that follow, and 0x80 plus a count
// repeats the one byte after it: 0x82 0x11 stands for two bytes 0x11.
struct EncodeCase {
    const char* name;
    Bytes row;
    bool invert;
    Bytes coded;
};

TEST_F(RowEncoderTest, CodesRowsExactly)
{
    // These lengths sit around the limit of 125 bytes for a literal run. Since d126 starts at 0,
    // its last byte has the value 125 and goes into a run of its own, 01 7D. Equal bytes have a
    // limit of 126, so 253 of them split into 126, 126 and a single literal.
    const Bytes d125 = Distinct(125), d126 = Distinct(126), d250 = Distinct(250);
    const EncodeCase cases[] = {
        {"one byte", {0x5A}, false, {0x01, 0x5A}},
        {"two equal", {0x11, 0x11}, false, {0x82, 0x11}},
        {"two different", {0x11, 0x22}, false, {0x02, 0x11, 0x22}},
        {"pair inside", {0x41, 0x42, 0x42, 0x43}, false, {0x01, 0x41, 0x82, 0x42, 0x01, 0x43}},
        {"pair closes a literal run", {1, 2, 3, 3}, false, {0x02, 1, 2, 0x82, 3}},
        {"126 equal", Repeat(126, 7), false, {0xFE, 7}},
        {"127 equal", Repeat(127, 7), false, {0xFE, 7, 0x01, 7}},
        {"128 equal", Repeat(128, 7), false, {0xFE, 7, 0x82, 7}},
        {"253 equal", Repeat(253, 7), false, {0xFE, 7, 0xFE, 7, 0x01, 7}},
        {"125 distinct", d125, false, Bytes{0x7D} + d125},
        {"126 distinct", d126, false, Bytes{0x7D} + Slice(d126, 0, 125) + Bytes{0x01, 125}},
        {"250 distinct", d250, false,
         Bytes{0x7D} + Slice(d250, 0, 125) + Bytes{0x7D} + Slice(d250, 125, 125)},
        {"125 distinct then a run", d125 + Repeat(3, 200), false, Bytes{0x7D} + d125 + Bytes{0x83, 200}},
        {"run then single", Bytes{9, 9, 9, 8}, false, {0x83, 9, 0x01, 8}},
        {"inverted", {0x00, 0x00, 0xF0}, true, {0x82, 0xFF, 0x01, 0x0F}},
        {"inverted literal", {0x0F, 0xF0}, true, {0x02, 0xF0, 0x0F}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again at 0 drops the codes of the case before. The rows are far too short to
        // fill the buffer, so "out" stays empty and Coded returns this case alone.
        encoder_.position = 0;
        encoder_.invert = c.invert;
        ASSERT_EQ(EncodeRow(&encoder_, c.row.data(), static_cast<int32_t>(c.row.size())), RC_OK);
        EXPECT_EQ(Coded(), c.coded);
    }
}

TEST_F(RowEncoderTest, RowsAreCodedEachOnTheirOwn)
{
    const uint8_t row = 0x33;
    ASSERT_EQ(EncodeRow(&encoder_, &row, 1), RC_OK);
    ASSERT_EQ(EncodeRow(&encoder_, &row, 1), RC_OK);
    // Equal bytes on both sides of a row's end are not joined into 82 33, so each row's codes
    // stand alone.
    EXPECT_EQ(Coded(), (Bytes{0x01, 0x33, 0x01, 0x33}));
    // A length of zero or less succeeds and adds no code, which leaves the position at the 4 bytes
    // of the two rows.
    for (int32_t length : {0, -1}) {
        ASSERT_EQ(EncodeRow(&encoder_, &row, length), RC_OK);
    }
    EXPECT_EQ(encoder_.position, 4u);
}

TEST_F(RowEncoderTest, WritesTheBufferTheMomentItFills)
{
    // The code byte is the 32768th: the buffer goes before the pixel bytes,
    // which start the next load.
    encoder_.position = OUTPUT_BUFFER_SIZE - 1;
    const Bytes row = {0x11, 0x22};
    ASSERT_EQ(EncodeRow(&encoder_, row.data(), 2), RC_OK);
    ASSERT_EQ(files_.CountCalls(FileCallKind::Write), 1u);
    EXPECT_EQ(files_.calls.back().count, OUTPUT_BUFFER_SIZE);
    EXPECT_EQ(files_.File("out").back(), 0x02);
    // After the write the position restarts at 0, and the two pixel bytes bring it to 2.
    EXPECT_EQ(encoder_.position, 2u);
    EXPECT_EQ(Slice(output_, 0, 2), row);

    // Coded data ending exactly at the end of the buffer: written at once,
    // and the flush then writes nothing and succeeds.
    encoder_.position = OUTPUT_BUFFER_SIZE - 2;
    const uint8_t single = 0x5A;
    ASSERT_EQ(EncodeRow(&encoder_, &single, 1), RC_OK);
    EXPECT_EQ(files_.CountCalls(FileCallKind::Write), 2u);
    EXPECT_EQ(encoder_.position, 0u);
    EXPECT_EQ(FlushOutput(&encoder_), RC_OK);
    // The last call before the flush carried a full buffer, so a count of 0 shows that the flush
    // made a call of its own with nothing to write.
    EXPECT_EQ(files_.calls.back().count, 0u);
    EXPECT_EQ(files_.File("out").size(), 2 * size_t{OUTPUT_BUFFER_SIZE});
}

TEST_F(RowEncoderTest, ShortWritesFail)
{
    // A full buffer taken only in part stops the row in its middle.
    files_.writeBudget = 100;
    encoder_.position = OUTPUT_BUFFER_SIZE - 10;
    const Bytes row = Distinct(1000);
    // The code 0x7D and nine pixel bytes fill the last ten places, and the file then takes only
    // 100 bytes of the full buffer.
    EXPECT_EQ(EncodeRow(&encoder_, row.data(), 1000), RC_WRITE_FAILED);
    EXPECT_EQ(files_.CountCalls(FileCallKind::Write), 1u);

    // A flush taken in part, or reporting an error value.
    files_.writeBudget = 3;
    // Five bytes held against a budget of three make the flush come up short.
    encoder_.position = 5;
    EXPECT_EQ(FlushOutput(&encoder_), RC_WRITE_FAILED);
    files_.writeBudget = -1;
    // The number of writes made so far is also the zero-based index of the next one, so the coming
    // flush is the write that fails.
    files_.writeFailAt = static_cast<int32_t>(files_.CountCalls(FileCallKind::Write));
    EXPECT_EQ(FlushOutput(&encoder_), RC_WRITE_FAILED);
}

TEST_F(RowEncoderTest, EveryCodedRowDecodesBack)
{
    // Rows of random runs and noise, of many lengths, both ways of invert.
    std::mt19937 random(12345);
    std::vector<Bytes> rows;
    for (int n = 0; n < 300; ++n) {
        Bytes row;
        size_t length = random() % 700;
        while (row.size() < length) {
            uint8_t value = static_cast<uint8_t>(random() % 4);
            // One run in three is 1 to 300 bytes long and can pass the 126 limit; the rest are
            // single bytes, which form literal runs where neighbours differ.
            size_t run = random() % 3 == 0 ? 1 + random() % 300 : 1;
            // The last run is cut to what is left, so the row ends at exactly length bytes.
            row.insert(row.end(), std::min(run, length - row.size()), value);
        }
        rows.push_back(row);
    }
    for (bool invert : {false, true}) {
        files_.files["out"].clear();
        encoder_ = RowEncoder{output_.data(), 0, files_.Stream(files_.Open("out")), invert};
        for (const Bytes& row : rows) {
            ASSERT_EQ(EncodeRow(&encoder_, row.data(), static_cast<int32_t>(row.size())), RC_OK);
        }
        // Without the flush, the codes still held in the buffer would be missing from the file
        // that is decoded next.
        ASSERT_EQ(FlushOutput(&encoder_), RC_OK);
        files_.files["coded"] = files_.File("out");
        Bytes readBuffer(512);
        RowDecoder decoder;
        const ByteStream coded = files_.Stream(files_.Open("coded"));
        StartRowDecoder(&decoder, &coded, readBuffer.data(), 512);
        for (const Bytes& row : rows) {
            // The 300 spare bytes give a run that goes too far room to land, and the returned end
            // column would then exceed the row's size.
            Bytes decoded(row.size() + 300, 0);
            ASSERT_EQ(DecodeRow(&decoder, decoded.data(), static_cast<uint32_t>(decoded.size()),
                                static_cast<int32_t>(row.size())),
                      static_cast<int32_t>(row.size()));
            // The decoder does not undo the complement, so an inverted row is expected back with
            // its bits flipped.
            Bytes expected = row;
            if (invert) {
                for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
            }
            decoded.resize(row.size());
            ASSERT_EQ(decoded, expected);
        }
    }
}

TEST_F(RowEncoderTest, WritesOnlyTheTwoCodesItOwns)
{
    // Walk the coded stream of a mixed row code by code.
    Bytes row = Distinct(300) + Repeat(400, 1) + Distinct(3) + Repeat(2, 9);
    ASSERT_EQ(EncodeRow(&encoder_, row.data(), static_cast<int32_t>(row.size())), RC_OK);
    Bytes coded = Coded();
    for (size_t i = 0; i < coded.size();) {
        uint8_t code = coded[i];
        // Codes such as 0x00 and 0x80, which the decoder takes as row repeat and FF fill, must not
        // appear, nor 0x81: a single byte is coded as a literal, 0x01.
        ASSERT_TRUE((code >= 0x01 && code <= 0x7D) || (code >= 0x82 && code <= 0xFE))
            << "code byte " << int(code) << " at " << i;
        // A literal code is skipped with its bytes, so 0x7D moves on by 126; a repeat code has one
        // value byte and moves on by 2.
        i += code < 0x80 ? 1 + code : 2;
    }
}

}  // namespace
