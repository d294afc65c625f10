/*
 * Checks FileSizeExt::asFileSize. Counts below 1024 are written as whole bytes, larger ones in KB,
 * MB, GB or TB with two decimals, and zero or negative counts as "0 B".
 */
#include <gtest/gtest.h>

#include "utils/extensions/number_extensions.hpp"

using lumora::FileSizeExt;

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

class AsFileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AsFileSize, WritesUnitAndDecimals)
{
    EXPECT_EQ(FileSizeExt::asFileSize(GetParam().bytes), GetParam().text);
}

// 1048575 is one byte short of 1 MB, so it stays in KB and rounds to 1024.00. 1125899906842624 is
// 1024 TB, since TB is the largest unit.
INSTANTIATE_TEST_SUITE_P(Sizes, AsFileSize,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{-5, "0 B"}, SizeCase{1, "1 B"},
                                           SizeCase{1023, "1023 B"}, SizeCase{1024, "1.00 KB"},
                                           SizeCase{1536, "1.50 KB"}, SizeCase{1048575, "1024.00 KB"},
                                           SizeCase{1048576, "1.00 MB"}, SizeCase{5368709120, "5.00 GB"},
                                           SizeCase{1099511627776, "1.00 TB"},
                                           SizeCase{1125899906842624, "1024.00 TB"}));
