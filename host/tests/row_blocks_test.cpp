#include "host/row_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "host/host_result.h"

using namespace wpghost;

namespace {

// An indexed source whose row y holds bytes (y * 7 + x) & 255, failing at
// failAt (when not -1) with code -77; rows must be asked for in order.
struct Rows {
    int32_t width;
    int32_t failAt = -1;
    int32_t next = 0;
    bool outOfOrder = false;
};

int32_t ReadRow(void* user, int32_t row, uint8_t* pixels)
{
    Rows* rows = static_cast<Rows*>(user);
    if (row != rows->next && row != 0) rows->outOfOrder = true;
    rows->next = row + 1;
    if (row == rows->failAt) return -77;
    for (int32_t x = 0; x < rows->width; ++x) pixels[x] = static_cast<uint8_t>(row * 7 + x);
    return RC_OK;
}

RowSource SourceOf(Rows* rows, int32_t height)
{
    RowSource source{};
    source.width = rows->width;
    source.height = height;
    source.format = RowFormat::Indexed;
    source.readRow = ReadRow;
    source.user = rows;
    return source;
}

// Each out byte is its source byte plus one.
void AddOne(int32_t, int32_t, int32_t count, const uint8_t* source, uint8_t* out, size_t width)
{
    for (size_t i = 0; i < static_cast<size_t>(count) * width; ++i) out[i] = static_cast<uint8_t>(source[i] + 1);
}

}  // namespace

// Rows come back in order with their own results, whether a block holds
// many rows (narrow) or one (wide), on one worker or several.
TEST(RowBlocks, TakesEveryRowInOrder)
{
    struct Case { int32_t width; int32_t height; int32_t workers; };
    for (Case c : {Case{5, 1000, 4}, Case{300000, 9, 3}, Case{17, 1, 1}, Case{64, 513, 1}}) {
        Rows rows{c.width};
        RowBlocks blocks;
        size_t width = static_cast<size_t>(c.width);
        ASSERT_TRUE(blocks.Start(SourceOf(&rows, c.height), c.workers, width, true,
                                 [width](int32_t w, int32_t f, int32_t n, const uint8_t* s, uint8_t* o) {
                                     AddOne(w, f, n, s, o, width);
                                 }));
        for (int32_t y = 0; y < c.height; ++y) {
            const uint8_t* out = nullptr;
            ASSERT_EQ(blocks.TakeRow(y, &out), RC_OK);
            for (int32_t x = 0; x < c.width; x += 97) {
                ASSERT_EQ(out[x], static_cast<uint8_t>(y * 7 + x + 1)) << c.width << " row " << y;
            }
        }
        EXPECT_FALSE(rows.outOfOrder);
    }
}

// A pass without a taker visits every row once.
TEST(RowBlocks, FinishVisitsEveryRow)
{
    Rows rows{3};
    std::atomic<int64_t> sum{0};
    RowBlocks blocks;
    ASSERT_TRUE(blocks.Start(SourceOf(&rows, 10000), 4, 0, false,
                             [&](int32_t, int32_t first, int32_t count, const uint8_t*, uint8_t*) {
                                 for (int32_t k = 0; k < count; ++k) sum += first + k;
                             }));
    EXPECT_EQ(blocks.Finish(), RC_OK);
    EXPECT_EQ(sum.load(), int64_t{10000} * 9999 / 2);
}

// The source's failure code reaches the taker at the failing row's block,
// after the rows before that block; a throwing work fails the pass too.
TEST(RowBlocks, FailuresArePassedOn)
{
    Rows rows{100000, 20};  // one row a block
    RowBlocks blocks;
    ASSERT_TRUE(blocks.Start(SourceOf(&rows, 50), 2, 100000, true,
                             [](int32_t w, int32_t f, int32_t n, const uint8_t* s, uint8_t* o) {
                                 AddOne(w, f, n, s, o, 100000);
                             }));
    const uint8_t* out = nullptr;
    int32_t y = 0;
    for (; y < 50 && blocks.TakeRow(y, &out) == RC_OK; ++y) {
        ASSERT_EQ(out[5], static_cast<uint8_t>(y * 7 + 6));
    }
    EXPECT_EQ(y, 20);
    EXPECT_EQ(blocks.TakeRow(20, &out), -77);

    Rows more{4};
    RowBlocks throwing;
    ASSERT_TRUE(throwing.Start(SourceOf(&more, 1000), 3, 0, false,
                               [](int32_t, int32_t first, int32_t count, const uint8_t*, uint8_t*) {
                                   if (first + count > 500) throw std::bad_alloc();
                               }));
    EXPECT_EQ(throwing.Finish(), RC_NO_MEMORY);
}

// Abandoning a pass partway ends its threads.
TEST(RowBlocks, AbandonedPassEnds)
{
    Rows rows{1000};
    RowBlocks blocks;
    ASSERT_TRUE(blocks.Start(SourceOf(&rows, 100000), 4, 1000, true,
                             [](int32_t w, int32_t f, int32_t n, const uint8_t* s, uint8_t* o) {
                                 AddOne(w, f, n, s, o, 1000);
                             }));
    const uint8_t* out = nullptr;
    ASSERT_EQ(blocks.TakeRow(0, &out), RC_OK);
}
