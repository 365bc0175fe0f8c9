#include <gtest/gtest.h>

#include "render/coverage_fill.h"

TEST(CoverageFill, Square) {
    std::vector<uint8_t> cov;
    CoverageOf(4, 4, Contours{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, FillRule::NonZero, &cov);
    EXPECT_EQ(cov[5], 255);
    EXPECT_EQ(cov[0], 0);
}
