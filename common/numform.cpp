#include "common/numform.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// A value of at most 7 significant digits in the general form: fixed for decimal
// exponents from -4 to 6, otherwise mantissa and exponent ("1E+08", "1.5E-05").
// std::to_chars ignores the process's locale, so the point is always ".".
std::string generalText(float value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e')
            c = 'E';
    }
    return text;
}

locale_t classicNumericLocale()
{
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Length of the longest prefix of text that reads as a number: optional sign, digits
// with at most one point (at least one digit in all), then optionally an exponent
// marker with an optional sign and at least one digit.
std::size_t numericPrefixLength(const std::string& text, std::size_t start)
{
    std::size_t i = start;
    auto isDigit = [&](std::size_t k) {
        return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]));
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        if (isDigit(k)) {
            while (isDigit(k))
                ++k;
            i = k;
        }
    }
    return i - start;
}

} // namespace

std::string NumberText(double value)
{
    if (std::isnan(value))
        return " 0";
    // The form holds single-precision values: beyond their range the largest one is
    // written, never "inf", which would read back as 0.
    if (value > FLT_MAX)
        value = FLT_MAX;
    else if (value < -FLT_MAX)
        value = -FLT_MAX;
    const float single = static_cast<float>(value);
    if (single == 0.0f)
        return " 0";

    std::string text = generalText(std::fabs(single));
    if (text.size() > 1 && text[0] == '0' && text[1] == '.')
        text.erase(0, 1); // ".47", never "0.47"
    return (single < 0.0f ? "-" : " ") + text;
}

std::string NumberText(long long value)
{
    return (value < 0 ? "" : " ") + std::to_string(value);
}

double NumberValue(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    const std::size_t length = numericPrefixLength(text, start);
    if (length == 0)
        return 0.0;
    // The prefix was checked above, so strtod sees neither "inf", "nan" nor hexadecimal
    // forms; the "C" numeric locale keeps "." as the point whatever the user's locale.
    const std::string prefix = text.substr(start, length);
    const locale_t locale = classicNumericLocale();
    if (locale == static_cast<locale_t>(0))
        return std::strtod(prefix.c_str(), nullptr);
    return strtod_l(prefix.c_str(), nullptr, locale);
}
