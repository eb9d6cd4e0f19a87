#pragma once
// The fields that listings of every family are made of: blank-separated tokens, numbers,
// sizes, dates and times in the forms servers print them. Shared by the family parsers
// (listunix.cpp, listpc.cpp, listhost.cpp, listfacts.cpp); no I/O, no allocation per line.
#include "inet/core/listparse.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace listfields {

using std::string_view;

// A server's date and time fields with no zone: the clock is taken as UTC.
struct Clock
{
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int64_t nanoseconds = 0;
};

// File times start in 1601; a year past 9999 is no date any server means.
bool ValidClock(const Clock& c);
uint64_t FileTimeFromClock(const Clock& c);
int DaysInMonth(int y, int m);
// "Sep  5 17:07": the nearest year in which that moment is not in the future, where up to
// a day ahead still counts (the server's zone may be ahead of ours). Feb 29 goes back to the
// last leap year. 0 when there is none.
int YearForDate(int month, int day, int hour, int minute, int64_t nowUnix);

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether c is one of the characters of set (a NUL never is: a line of a listing may
// hold one). Inlined over the short literal sets, it costs a few compares where strchr
// cost a call: a listing of a million lines asks some twenty million times.
inline bool OneOf(const char* set, char c)
{
    if (c == '\0')
        return false;
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

bool StartsWithNoCase(string_view s, string_view prefix);
bool EndsWith(string_view s, string_view suffix);
string_view TrimEnd(string_view s, const char* chars);

// An entry made empty for the next parse; its strings keep their room, so a listing's
// lines cost no allocation each.
void ResetEntry(ListEntry& e);

// Decimal digits only, without overflow; an empty text is no number. Inline: every field
// of every line is asked.
inline bool ParseUnsigned(string_view s, uint64_t& value)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// At most nine digits.
inline bool ParseSmall(string_view s, int& value)
{
    uint64_t v = 0;
    if (s.size() > 9 || !ParseUnsigned(s, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

// A blank-separated field of a line, with its place, so that the name can be cut from the
// original bytes.
struct Token
{
    size_t begin;
    size_t end;
    string_view text;
};

// At most MaxTokens fields: enough to reach the name of every layout, and no allocation
// per line (a listing may have hundreds of thousands of them).
constexpr size_t MaxTokens = 14;
struct Tokens
{
    std::array<Token, MaxTokens> at;
    size_t size = 0;
    const Token& operator[](size_t i) const { return at[i]; }
};

void Tokenize(string_view line, size_t maxTokens, Tokens& tokens);

// Numbers and sizes.
// "1,234,567" or "1234567" (comma groups only shown), "9.730" (a dot groups only by threes).
bool ParseGroupedSize(string_view s, uint64_t& size);
// "33.5k", "4.0K", "12M": the sizes of "ls -h", in powers of 1024, rounded to the byte.
bool ParseUnitSize(string_view s, uint64_t& size);

// Times.
// "17:07" or "17:07:33"; with shortMinute also a minute of one digit ("0:5"), which some
// servers' ls print.
bool ParseClockTime(string_view s, int& hour, int& minute, int& second);
bool ParseClockTime(string_view s, int& hour, int& minute, int& second, bool shortMinute);
// "17:07:33.64" or "21:22:33.123456789": a time with a fraction of its seconds.
bool ParseClockTimeFraction(string_view s, Clock& c);
// RFC 3659 section 2.3: YYYYMMDDHHMMSS[.sss], always UTC.
bool ParseMlsdTime(string_view s, uint64_t& fileTime);

// Dates.
// Two-digit years below 70 are 20xx, the others 19xx (the range 1970..2069); three digits
// count the years since 1900 ("103" is 2003), as a C library's tm_year does.
int FullYear(int year, size_t digits);
// The English three-letter month ("Sep", any case); 0 when it is none.
int MonthFromName(string_view s);
// A month of any of the locales' tables, its abbreviation's dot or a following comma
// ignored ("Juli,", "d\xc3\xa9""c.", "6\xe6\x9c\x88"); 0 when it is none.
int AnyMonth(string_view s);
// "5", "05", "26." (German), "04," or "15\xe6\x97\xa5".
bool ParseDay(string_view s, int& day);
// "2005-06-07", or with sep '/' "2003/08/16": a year of four digits first.
bool ParseYearFirst(string_view s, char sep, Clock& c);
// Three numbers split by sep ("07-14-99", "23.02.2000"): the text's parts, or false. The
// first two have one or two digits, the last two or four (or three with years3).
bool SplitDate(string_view s, char sep, std::array<string_view, 3>& parts, bool years3 = false);
// Month, day and year ("09-05-99", "09/05/1999").
bool ParseMonthDayYear(string_view s, char sep, Clock& c, bool years3 = false);
// "2-JUL-2003" of VMS and "18-Feb-99" of HP NonStop: day, month name, year.
bool ParseDayMonthYear(string_view s, Clock& c);

// The marks Chinese, Japanese and Korean dates put after the year, the month and the day,
// in UTF-8 and in the older encodings servers still send (Shift-JIS, EUC-JP, EUC-KR,
// GB 2312, Big5). The digits without the mark, or s itself when it has none.
enum class CjkMark { Year, Month, Day };
string_view WithoutCjkMark(string_view s, CjkMark mark);

} // namespace listfields
