// Sums of sizes a server claims stop at the largest value instead of wrapping round to
// a small total; a job's signed total stops at the largest int64_t.
#include "common/saturate.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Saturate, SumsStopAtTheLargestValue)
{
    constexpr uint64_t u = std::numeric_limits<uint64_t>::max();
    constexpr int64_t s = std::numeric_limits<int64_t>::max();
    struct Unsigned
    {
        uint64_t a, b, sum;
    };
    for (const Unsigned& c : {Unsigned{1, 2, 3}, Unsigned{u - 1, 1, u}, Unsigned{u, 1, u},
                              Unsigned{u / 2 + 1, u / 2 + 1, u}, Unsigned{u, u, u}}) {
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
    struct Signed
    {
        int64_t total;
        uint64_t bytes;
        int64_t sum;
    };
    for (const Signed& c :
         {Signed{5, 7, 12}, Signed{s - 1, 1, s}, Signed{s, 1, s}, Signed{0, u, s},
          Signed{s / 2 + 1, uint64_t(s / 2) + 1, s}, Signed{-40, 2, 2}}) {
        EXPECT_EQ(SaturatingAdd(c.total, c.bytes), c.sum) << c.total << " + " << c.bytes;
    }
    // A job of many files of claimed sizes near the top never wraps below its largest.
    int64_t total = 0;
    for (int i = 0; i < 5; ++i)
        total = SaturatingAdd(total, uint64_t(s / 3));
    EXPECT_EQ(total, s);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
