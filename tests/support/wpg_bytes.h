// Hand-built WPG files for tests: a few bytes per piece, joined with +.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wpgtest {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

enum class LengthForm { Short, Word, Long };

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Word(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The 16-byte file header: identifier FF 57 50 43, data offset 16, product 1,
// file type 0x16, major version 1.
inline Bytes FileHeader(uint8_t majorVersion = 1)
{
    return {0xFF, 0x57, 0x50, 0x43, 0x10, 0x00, 0x00, 0x00, 0x01, 0x16, majorVersion, 0, 0, 0, 0, 0};
}

inline Bytes LengthField(uint32_t length, LengthForm form)
{
    switch (form) {
    case LengthForm::Short: return {static_cast<uint8_t>(length)};
    case LengthForm::Word: return Bytes{0xFF} + Word(length);
    case LengthForm::Long: return Bytes{0xFF} + Word((length >> 16) | 0x8000) + Word(length & 0xFFFF);
    }
    return {};
}

inline Bytes Record(uint8_t type, const Bytes& data, LengthForm form = LengthForm::Short)
{
    return Bytes{type} + LengthField(static_cast<uint32_t>(data.size()), form) + data;
}

inline Bytes StartRecord(uint32_t width = 1, uint32_t height = 1)
{
    return Record(0x0F, Bytes{1, 0} + Word(width) + Word(height));
}

inline Bytes ColorMap(uint32_t start, const std::vector<Rgb>& entries,
                      LengthForm form = LengthForm::Short)
{
    Bytes data = Word(start) + Word(static_cast<uint32_t>(entries.size()));
    for (const Rgb& entry : entries) data.insert(data.end(), entry.begin(), entry.end());
    return Record(0x0E, data, form);
}

// A colour map record that claims count entries and holds the given bytes.
inline Bytes ColorMapClaiming(uint32_t start, uint32_t count, const Bytes& entryBytes)
{
    return Record(0x0E, Word(start) + Word(count) + entryBytes);
}

inline Bytes BitmapFields(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                          uint32_t xResolution = 75, uint32_t yResolution = 75)
{
    return Word(width) + Word(height) + Word(bitsPerPixel) + Word(xResolution) + Word(yResolution);
}

// A type 1 bitmap record with its coded rows, long length form as saved files have.
inline Bytes Bitmap1(uint32_t width, uint32_t height, uint32_t bitsPerPixel, const Bytes& rows,
                     uint32_t xResolution = 75, uint32_t yResolution = 75)
{
    return Record(0x0B, BitmapFields(width, height, bitsPerPixel, xResolution, yResolution) + rows,
                  LengthForm::Long);
}

// A type 2 bitmap record: ten bytes before the five words.
inline Bytes Bitmap2(uint32_t width, uint32_t height, uint32_t bitsPerPixel, const Bytes& rows)
{
    return Record(0x14, Bytes(10, 0xEE) + BitmapFields(width, height, bitsPerPixel) + rows,
                  LengthForm::Long);
}

inline Bytes EndRecord()
{
    return {0x10, 0x00};
}

// A whole file: header, start record, colour map (when given), one bitmap.
inline Bytes SimpleFile(uint32_t width, uint32_t height, uint32_t bitsPerPixel, const Bytes& rows,
                        const std::vector<Rgb>& palette = {})
{
    Bytes file = FileHeader() + StartRecord(width, height);
    if (!palette.empty()) file = file + ColorMap(0, palette);
    return file + Bitmap1(width, height, bitsPerPixel, rows) + EndRecord();
}

}  // namespace wpgtest
