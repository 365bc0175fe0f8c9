/*
 * Checks packing and unpacking of palette-index rows in both directions against hand-written
 * bytes, and the row sizes these rest on.
 */
#include "host/row_packing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace wpghost;

struct PackingCase {
    int32_t depth;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> packed;
};

// 1-bit rows most significant bit first, 4-bit rows high nibble first, with
// the unused bits of an odd last byte zero.
TEST(RowPacking, PacksAsTheFileStoresRows)
{
    // In the first case nine 1-bit pixels give 10110000, then a lone 1 followed by seven zero
    // bits: 0xB0, 0x80.
    const PackingCase cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 0, 1}, {0xB0, 0x80}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1}, {0xFF}},
        {4, {0x1, 0x2, 0x3}, {0x12, 0x30}},
        {4, {0xF, 0x0, 0xA, 0x5}, {0xF0, 0xA5}},
        {8, {7, 200, 0}, {7, 200, 0}},
    };
    for (const PackingCase& c : cases) {
        int32_t width = static_cast<int32_t>(c.indices.size());
        ASSERT_EQ(PackedRowBytes(width, c.depth), static_cast<int32_t>(c.packed.size()));
        // Starts as 0xEE so that a byte or padding bit PackRow leaves unwritten shows as a
        // mismatch.
        std::vector<uint8_t> packed(c.packed.size(), 0xEE);
        PackRow(c.indices.data(), width, c.depth, packed.data());
        EXPECT_EQ(packed, c.packed) << "depth " << c.depth;
        std::vector<uint8_t> unpacked(c.indices.size());
        UnpackRow(c.packed.data(), width, c.depth, unpacked.data());
        EXPECT_EQ(unpacked, c.indices) << "depth " << c.depth;
    }
}

TEST(RowPacking, RowBytesByDepth)
{
    EXPECT_EQ(PackedRowBytes(9, 1), 2);
    EXPECT_EQ(PackedRowBytes(3, 4), 2);
    EXPECT_EQ(PackedRowBytes(0, 8), 0);
    // A depth that has no packed form yields -1 instead of a size.
    EXPECT_EQ(PackedRowBytes(5, 2), -1);
    EXPECT_EQ(PackedRowBytes(5, 24), -1);
}
