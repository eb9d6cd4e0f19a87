#include "common/numform.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(NumberText, SinglePrecisionClassicForm)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, " 0"},
        {-0.0, " 0"},
        {1.0, " 1"},
        {-1.0, "-1"},
        {0.47, " .47"},
        {0.43, " .43"},
        {-0.5, "-.5"},
        {9120.0, " 9120"},
        {6840.0, " 6840"},
        {2.5, " 2.5"},
        {-1234.5, "-1234.5"},
        // Rounded to a single first: 7 significant digits at most.
        {1.0 / 3.0, " .3333333"},
        {2.0 / 3.0, " .6666667"},
        {0.1, " .1"},
        {1234567.0, " 1234567"},
        {9999999.0, " 9999999"},
        {123456.78, " 123456.8"},
        // Beyond 7 digits of whole number, mantissa and exponent.
        {12345678.0, " 1.234568E+07"},
        {100000000.0, " 1E+08"},
        {-100000000.0, "-1E+08"},
        // Small values stay fixed down to the fourth decimal, then take an exponent.
        {0.0001, " .0001"},
        {0.00012345, " .00012345"},
        {0.00001, " 1E-05"},
        {-0.000015, "-1.5E-05"},
        {1e30, " 1E+30"},
        // Outside the single range the largest single is written.
        {1e300, " 3.402823E+38"},
        {-1e300, "-3.402823E+38"},
        {std::numeric_limits<double>::infinity(), " 3.402823E+38"},
        {std::numeric_limits<double>::quiet_NaN(), " 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(NumberText, WholeNumbers)
{
    EXPECT_EQ(NumberText(0), " 0");
    EXPECT_EQ(NumberText(1), " 1");
    EXPECT_EQ(NumberText(-1), "-1");
    EXPECT_EQ(NumberText(49), " 49");
    EXPECT_EQ(NumberText(9876543210LL), " 9876543210");
    EXPECT_EQ(NumberText(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

TEST(NumberValue, LongestNumericPrefix)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {" 0", 0.0},
        {"0", 0.0},
        {" 1", 1.0},
        {"-1", -1.0},
        {"0.43", 0.43},
        {".47", 0.47},
        {" .47", 0.47},
        {"-.5", -0.5},
        {"+3", 3.0},
        {"  12abc", 12.0},
        {"12abc", 12.0},
        {"\t7", 7.0},
        {"abc", 0.0},
        {"Error", 0.0},
        {"", 0.0},
        {"   ", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"-.", 0.0},
        {"1.2.3", 1.2},
        {"5.", 5.0},
        {"1E+08", 1e8},
        {" 1.234568E+07", 12345680.0},
        {"1.5e-05", 1.5e-5},
        {"2e", 2.0},
        {"2e+", 2.0},
        {"2E-x", 2.0},
        {"00", 0.0},
        {"0012", 12.0},
        {"1 2", 1.0},
        {"- 1", 0.0},
        // Words a general-purpose parser would take as numbers are not numbers here.
        {"inf", 0.0},
        {"nan", 0.0},
        {"0x1A", 0.0},
        {"9120twips", 9120.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberValue, OutOfRangeExponents)
{
    EXPECT_EQ(NumberValue("1e999"), HUGE_VAL);
    EXPECT_EQ(NumberValue("-1e999"), -HUGE_VAL);
    EXPECT_EQ(NumberValue("1e-999"), 0.0);
}

TEST(NumberForm, WrittenValuesReadBack)
{
    // Values of up to 7 significant digits, which is all the form keeps, come back as
    // the same single-precision value.
    for (double value : {0.0, 1.0, -1.0, 0.43, 0.47, 9120.0, -2.5, 1e8, 1.5e-5, 1234567.0}) {
        const float single = static_cast<float>(value);
        EXPECT_EQ(static_cast<float>(NumberValue(NumberText(value))), single) << value;
    }
    for (long long value : {0LL, 1LL, -1LL, 123456789012LL})
        EXPECT_EQ(NumberValue(NumberText(value)), static_cast<double>(value)) << value;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
