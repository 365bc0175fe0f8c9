// PNM samples wider than a byte, brought to 8 bits: 16-bit ones keep their
// high byte, as PNG's do; other maximum values are scaled, rounded.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_input.h"
#include "formats/pnm_reader.h"

TEST(PnmSamples, WideSamplesToEightBits)
{
    struct Case { const char* header; std::vector<uint8_t> sample; uint8_t grey; };
    const Case cases[] = {
        {"P5 1 1 65535\n", {0x01, 0xFF}, 1},    // rounding would give 2
        {"P5 1 1 65535\n", {0xFF, 0x00}, 255},  // and this 254
        {"P5 1 1 1000\n", {0x01, 0xF4}, 128},   // 500 of 1000
    };
    for (const Case& c : cases) {
        std::string text(c.header);
        std::vector<uint8_t> file(text.begin(), text.end());
        file.insert(file.end(), c.sample.begin(), c.sample.end());
        ByteInput input;
        MemoryByteInput(&input, file.data(), file.size());
        PnmReader reader;
        ASSERT_TRUE(OpenPnm(&reader, &input)) << reader.error;
        uint8_t pixel = 0;
        ASSERT_TRUE(ReadPnmRow(&reader, 0, &pixel)) << reader.error;
        EXPECT_EQ(pixel, c.grey) << c.header;
    }
}
