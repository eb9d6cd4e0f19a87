/*
 * Checks SizeText against exact strings from zero to the largest 64-bit value: units step by 1000,
 * and digits that do not fit are dropped.
 */
#include "common/sizetext.h"

#include <gtest/gtest.h>

TEST(SizeText, CutsNeverRounds)
{
    struct Case
    {
        uint64_t n;
        const char* text;
    };
    // At most four digits are kept, so 19999 gives 19.99 KB. An exact value has no trailing zeros
    // (1500000 is 1.5 MB), but 1000001 gives 1.000 MB, because something was cut off.
    const Case cases[] = {
        {0, "0 "},
        {1, "1 "},
        {999, "999 "},
        {1000, "1 KB"},
        {1001, "1.001 KB"},
        {1010, "1.01 KB"},
        {1536, "1.536 KB"},
        {1999, "1.999 KB"},
        {19999, "19.99 KB"},
        {123456, "123.4 KB"},
        {999999, "999.9 KB"},
        {1000000, "1 MB"},
        {1234567, "1.234 MB"},
        {1500000, "1.5 MB"},
        {1000001, "1.000 MB"},
        {999999999, "999.9 MB"},
        {1000000000, "1 GB"},
        {5368709120ULL, "5.368 GB"},
        {4294967296ULL, "4.294 GB"},
        {999999999999ULL, "999.9 GB"},
        {1000000000000ULL, "1 TB"},
        {1999000000000ULL, "1.999 TB"},
        {2000000000001ULL, "2.000 TB"},
        {999999999999999ULL, "999.9 TB"},
        // From 10^15 on there is no number and no unit.
        {1000000000000000ULL, " "},
        {UINT64_MAX, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeText(c.n), c.text) << c.n;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
