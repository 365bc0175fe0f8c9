// The header reader: file header checks, the record walk, colour maps.
#include <gtest/gtest.h>

#include <cstring>

#include "common/result_codes.h"
#include "tests/support/memory_files.h"
#include "tests/support/wpg_bytes.h"
#include "codec/picture_header.h"

namespace {

using namespace wpgtest;

class PictureHeaderTest : public ::testing::Test {
protected:
    void SetUp() override { std::memset(&header_, 0xCC, sizeof header_); }

    int32_t Read(const Bytes& file, int32_t wantPalette = 1)
    {
        files_.files["f"] = file;
        stream_ = files_.Stream(files_.Open("f"));
        if (seek_ != nullptr) {
            stream_.seek = seek_;
        }
        return ReadPictureHeader(&stream_, &header_, wantPalette);
    }

    bool HeaderUntouched() const
    {
        PictureHeader pattern;
        std::memset(&pattern, 0xCC, sizeof pattern);
        return std::memcmp(&pattern, &header_, sizeof pattern) == 0;
    }

    MemoryFiles files_;
    StreamSeekFunction seek_ = nullptr;  // a seek function of the test's own
    ByteStream stream_ = {};
    PictureHeader header_;
};

const Bytes FIELDS_5x3 = BitmapFields(5, 3, 8, 300, 200);

struct FileCase {
    const char* name;
    Bytes file;
    int32_t result;
    bool headerUntouched;  // failures of the file header leave the header as it was
};

Bytes WithoutLast(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

TEST_F(PictureHeaderTest, RejectedFiles)
{
    Bytes wrongIdentifier = FileHeader();
    wrongIdentifier[0] = 0xFE;
    Bytes bitmap = Record(0x0B, FIELDS_5x3);
    const FileCase cases[] = {
        {"15 bytes of header", WithoutLast(FileHeader()), RC_SHORT_HEADER, true},
        {"empty file", {}, RC_SHORT_HEADER, true},
        {"first byte not FF", wrongIdentifier + bitmap, RC_BAD_FORMAT, true},
        {"major version 2", FileHeader(2) + bitmap, RC_BAD_FORMAT, true},
        {"nothing after the header", FileHeader(), RC_BAD_FORMAT, false},
        {"records run out", FileHeader() + StartRecord(), RC_BAD_FORMAT, false},
        {"end record first", FileHeader() + EndRecord() + bitmap, RC_BAD_FORMAT, false},
        {"end record before the bitmap", FileHeader() + StartRecord() + EndRecord() + bitmap,
         RC_BAD_FORMAT, false},
        {"length field cut", FileHeader() + Bytes{0x0F, 0xFF, 0x06}, RC_BAD_FORMAT, false},
        {"long length cut", FileHeader() + Bytes{0x0F, 0xFF, 0x00, 0x80, 0x06}, RC_BAD_FORMAT, false},
        {"bitmap fields cut", FileHeader() + Bytes{0x0B, 0x0A} + WithoutLast(FIELDS_5x3),
         RC_BAD_FORMAT, false},
        {"type 2 prefix cut", FileHeader() + Bytes{0x14, 0x14} + Bytes(9, 0), RC_BAD_FORMAT, false},
        {"colour map entries cut", FileHeader() + ColorMapClaiming(0, 2, {1, 2, 3, 4}), RC_BAD_FORMAT,
         false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&header_, 0xCC, sizeof header_);
        EXPECT_EQ(Read(c.file), c.result);
        if (c.headerUntouched) {
            EXPECT_TRUE(HeaderUntouched());
        }
    }
}

TEST_F(PictureHeaderTest, IgnoredHeaderBytesChangeNothing)
{
    // Data offset 0x99, product 9, file type 3, minor version 7, key 0x1234:
    // records are still read from offset 16.
    Bytes file = Bytes{0xFF, 0x57, 0x50, 0x43, 0x99, 0, 0, 0, 9, 3, 1, 7, 0x34, 0x12, 0xAB, 0xCD} +
                 Record(0x0B, FIELDS_5x3);
    ASSERT_EQ(Read(file), RC_OK);
    EXPECT_EQ(header_.width, 5);
}

TEST_F(PictureHeaderTest, SkipsRecordsInAllThreeLengthForms)
{
    // 16 data bytes each: 10, FF 10 00, FF 00 80 10 00.
    for (LengthForm form : {LengthForm::Short, LengthForm::Word, LengthForm::Long}) {
        Bytes skipped = Record(0x33, Bytes(16, 0x0B), form);
        Bytes colorMap = ColorMap(0, {{9, 9, 9}}, form);
        Bytes start = Record(0x0F, Bytes{1, 0, 7, 0, 7, 0}, form);
        ASSERT_EQ(Read(FileHeader() + start + skipped + colorMap + Record(0x0B, FIELDS_5x3), 0), RC_OK);
        EXPECT_EQ(header_.width, 5);
        EXPECT_EQ(header_.paletteCount, 0);
    }
    EXPECT_EQ(LengthField(16, LengthForm::Word), (Bytes{0xFF, 0x10, 0x00}));
    EXPECT_EQ(LengthField(16, LengthForm::Long), (Bytes{0xFF, 0x00, 0x80, 0x10, 0x00}));
}

TEST_F(PictureHeaderTest, ReadsTheFieldsOfBothBitmapTypes)
{
    for (uint8_t type : {0x0B, 0x14}) {
        SCOPED_TRACE(static_cast<int>(type));
        Bytes data = type == 0x14 ? Bytes(10, 0x77) + BitmapFields(70, 2, 24, 0xFFFF, 0)
                                  : BitmapFields(70, 2, 24, 0xFFFF, 0);
        ASSERT_EQ(Read(FileHeader() + StartRecord() + Record(type, data + Bytes{0x42}, LengthForm::Long)),
                  RC_OK);
        EXPECT_EQ(header_.width, 70);
        EXPECT_EQ(header_.height, 2);
        EXPECT_EQ(header_.bitsPerPixel, 24);
        EXPECT_EQ(header_.xResolution, 65535);
        EXPECT_EQ(header_.yResolution, 0);
        // The file stands at the first code byte of the first row.
        uint8_t next = 0;
        EXPECT_EQ(StreamRead(&stream_, &next, 1), 1u);
        EXPECT_EQ(next, 0x42);
    }
}

struct PaletteCase {
    const char* name;
    Bytes colorMaps;
    int32_t paletteCount;
    std::vector<std::pair<int, Rgb>> entries;  // entries expected, all others zero
};

TEST_F(PictureHeaderTest, ColorMapsFillThePaletteUpTo256Entries)
{
    std::vector<Rgb> ten(10), sixteen(16);
    for (int i = 0; i < 10; ++i) ten[i] = {uint8_t(i + 1), 2, 3};
    for (int i = 0; i < 16; ++i) sixteen[i] = {uint8_t(100 + i), 0, uint8_t(i)};
    std::vector<std::pair<int, Rgb>> tail, later;
    for (int i = 0; i < 6; ++i) tail.push_back({250 + i, ten[i]});
    for (int i = 0; i < 16; ++i) later.push_back({i, sixteen[i]});
    const PaletteCase cases[] = {
        {"start 250 count 10", ColorMap(250, ten), 256, tail},
        {"start 10 count 0", ColorMap(10, {}), 10, {}},
        {"start 300 count 1", ColorMap(300, {{7, 7, 7}}), 256, {}},
        {"two maps: the later wins", ColorMap(0, {{1, 1, 1}, {2, 2, 2}}) + ColorMap(0, sixteen), 16, later},
        {"no colour map", {}, 0, {}},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(FileHeader() + c.colorMaps + Record(0x0B, FIELDS_5x3)), RC_OK);
        EXPECT_EQ(header_.paletteCount, c.paletteCount);
        uint8_t expected[256][3] = {};
        for (const auto& [index, rgb] : c.entries) std::memcpy(expected[index], rgb.data(), 3);
        EXPECT_EQ(std::memcmp(header_.palette, expected, sizeof expected), 0);
    }
}

TEST_F(PictureHeaderTest, WithoutWantPaletteTheColorMapsAreSkipped)
{
    ASSERT_EQ(Read(FileHeader() + ColorMap(0, {{1, 2, 3}, {4, 5, 6}}) + Record(0x0B, FIELDS_5x3), 0),
              RC_OK);
    EXPECT_EQ(header_.paletteCount, 0);
    uint8_t zero[256][3] = {};
    EXPECT_EQ(std::memcmp(header_.palette, zero, sizeof zero), 0);
    // Nothing of the colour map was read: the reads were the header, the two
    // types and the length bytes, and the bitmap's five words.
    EXPECT_EQ(files_.CountCalls(FileCallKind::Read), 1u + 2 + 2 + 5);
}

TEST_F(PictureHeaderTest, ReadsFieldByFieldAndSeeksAbsolutelyFromRecordToRecord)
{
    Bytes file = FileHeader() + StartRecord() + Record(0x33, Bytes(300, 0), LengthForm::Word) +
                 Bitmap2(5, 3, 8, {});
    ASSERT_EQ(Read(file), RC_OK);
    const std::vector<FileCall>& calls = files_.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, FileCallKind::Read);
    EXPECT_EQ(calls[0].count, 16u);
    std::vector<int32_t> absoluteTargets;
    for (size_t i = 1; i < calls.size(); ++i) {
        const FileCall& call = calls[i];
        if (call.kind == FileCallKind::Read) {
            EXPECT_TRUE(call.count == 1 || call.count == 2) << "read of " << call.count;
        } else if (call.kind == FileCallKind::Seek && call.mode == 0) {
            absoluteTargets.push_back(call.flags);
        } else if (call.kind == FileCallKind::Seek) {
            EXPECT_TRUE(call.flags == 0 || call.flags == 10) << "relative seek by " << call.flags;
        }
    }
    // After the start record (16 + 8) and the skipped record (24 + 1 + 3 + 300).
    EXPECT_EQ(absoluteTargets, (std::vector<int32_t>{24, 328}));
}

// A file that is a few bytes on its own, behind a seek function that reports
// the current position as given (a host whose positions do not move on).
int32_t stuckPosition = 0;
int32_t StuckSeek(void* files, int32_t handle, int32_t offset, int32_t origin)
{
    ByteStream plain = static_cast<MemoryFiles*>(files)->Stream(handle);
    int32_t position = StreamSeek(&plain, offset, origin);
    return origin == 1 && offset == 0 ? stuckPosition : position;
}

TEST_F(PictureHeaderTest, WalkEndsWhenRecordsWouldWrapOrGoBack)
{
    // A record of 2^31 - 1 bytes at offset 16 ends past the largest offset a
    // seek takes: in 32-bit arithmetic it would wrap to a negative offset.
    Bytes huge = FileHeader() + Bytes{0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + Record(0x0B, FIELDS_5x3);
    EXPECT_EQ(Read(huge), RC_BAD_FORMAT);
    for (const FileCall& call : files_.calls) {
        if (call.kind == FileCallKind::Seek) {
            EXPECT_GE(call.flags, 0) << "sought to a wrapped offset";
        }
    }

    // A seek function that always reports offset 17: every record would end
    // at 18, and the walk would read the same record for ever.
    seek_ = StuckSeek;
    stuckPosition = 17;
    EXPECT_EQ(Read(FileHeader() + Bytes{0x33, 0x00, 0x33, 0x00, 0x33, 0x00} + Record(0x0B, FIELDS_5x3)),
              RC_BAD_FORMAT);
}

}  // namespace
