#include "common/sizetext.h"

namespace {

struct Scale
{
    uint64_t limit;
    uint64_t divisor;
    unsigned fractionDigits; // decimal digits of the divisor
    const char* unit;
};

// Decimal thresholds: a size is shown in the largest unit it reaches.
constexpr Scale Scales[] = {
    {1000ULL, 1ULL, 0, ""},
    {1000000ULL, 1000ULL, 3, "KB"},
    {1000000000ULL, 1000000ULL, 6, "MB"},
    {1000000000000ULL, 1000000000ULL, 9, "GB"},
    {1000000000000000ULL, 1000000000000ULL, 12, "TB"},
};

// n / divisor in plain decimal, without trailing zeros. Every n below 10^15 has at
// most 15 digits, so this exact quotient is what a 15-digit floating-point form
// gives; integer arithmetic keeps it exact (1999 / 1000 must read 1.999, which a
// double holds as 1.99899...) and leaves the locale's decimal point out of it.
std::string quotientText(uint64_t n, const Scale& s)
{
    std::string text = std::to_string(n / s.divisor);
    if (s.fractionDigits == 0)
        return text;
    std::string fraction = std::to_string(n % s.divisor);
    fraction.insert(0, s.fractionDigits - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += '.' + fraction;
    return text;
}

} // namespace

std::string SizeText(uint64_t n)
{
    for (const Scale& s : Scales) {
        if (n < s.limit) {
            // Cut, never rounded: 999999 stays "999.9", it does not become "1000".
            return quotientText(n, s).substr(0, 5) + " " + s.unit;
        }
    }
    return " ";
}
