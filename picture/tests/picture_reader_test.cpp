#include <gtest/gtest.h>
#include "picture/picture_reader.h"
TEST(PictureReader, Builds) { EXPECT_FALSE(LooksLikeWpg(nullptr, 0)); }
