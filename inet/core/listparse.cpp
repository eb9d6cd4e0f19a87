// Directory listing parsers. LIST output has no standard form (RFC 959 section 4.1.3
// leaves it to the server), so each known layout is recognised by its fields, and the
// server's SYST reply decides where a line fits more than one; MLSD follows RFC 3659
// section 7.
#include "inet/core/listparse.h"

#include "common/asciicase.h"
#include "common/datetext.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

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

// Days since 1970-01-01 of a proleptic Gregorian date (the inverse of the civil-from-days
// algorithm), so the conversion never consults the local zone.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t UnixFromClock(const Clock& c)
{
    return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

int YearOfUnix(int64_t t)
{
    // civil-from-days, year only
    int64_t z = (t >= 0 ? t : t - 86399) / 86400 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// File times start in 1601; a year past 9999 is no date any server means.
bool ValidClock(const Clock& c)
{
    return c.year >= 1601 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
           c.minute <= 59 && c.second >= 0 && c.second <= 60;
}

uint64_t FileTimeFromClock(const Clock& c)
{
    return FileTimeFromUnix(UnixFromClock(c), c.nanoseconds);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// An entry made empty for the next parse; its strings keep their room, so a listing's
// lines cost no allocation each.
void ResetEntry(ListEntry& e)
{
    e.name.clear();
    e.linkTarget.clear();
    e.isDir = e.isLink = e.readOnly = false;
    e.size = 0;
    e.lastWrite = 0;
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

bool StartsWithNoCase(string_view s, string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Decimal digits only, without overflow; an empty text is no number.
bool ParseUnsigned(string_view s, uint64_t& value)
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

bool ParseSmall(string_view s, int& value)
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

void Tokenize(string_view line, size_t maxTokens, Tokens& tokens)
{
    tokens.size = 0;
    size_t i = 0;
    while (i < line.size() && tokens.size < maxTokens) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const size_t begin = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        tokens.at[tokens.size++] = {begin, i, line.substr(begin, i - begin)};
    }
}

// Lines come from a data connection split at LF; a CR before it is part of the line end.
string_view TrimLineEnd(string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

int MonthFromName(string_view s)
{
    static constexpr char names[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (s.size() != 3)
        return 0;
    const char a = LowerAscii(s[0]), b = LowerAscii(s[1]), c = LowerAscii(s[2]);
    for (int m = 0; m < 12; ++m) {
        if (names[3 * m] == a && names[3 * m + 1] == b && names[3 * m + 2] == c)
            return m + 1;
    }
    return 0;
}

// "17:07" or "17:07:33".
bool ParseClockTime(string_view s, int& hour, int& minute, int& second)
{
    const size_t colon = s.find(':');
    if (colon == string_view::npos || colon == 0 || colon > 2)
        return false;
    string_view rest = s.substr(colon + 1);
    string_view secText;
    const size_t colon2 = rest.find(':');
    if (colon2 != string_view::npos) {
        secText = rest.substr(colon2 + 1);
        rest = rest.substr(0, colon2);
        if (secText.size() != 2)
            return false;
    }
    if (rest.size() != 2)
        return false;
    second = 0;
    return ParseSmall(s.substr(0, colon), hour) && ParseSmall(rest, minute) &&
           (secText.empty() || ParseSmall(secText, second)) && hour <= 23 && minute <= 59 &&
           second <= 59;
}

// A server's clock may run ahead of ours by its zone offset (at most 14 hours), so a date
// without a year counts as "in the future" only when it lies more than a day ahead.
constexpr int64_t ZoneSlack = 86400;

// "Sep  5 17:07": the nearest year in which that moment is not in the future. Feb 29 goes
// back to the last leap year.
int YearForDate(int month, int day, int hour, int minute, int64_t nowUnix)
{
    int year = YearOfUnix(nowUnix);
    for (int tries = 0; tries < 9; ++tries, --year) {
        if (day > DaysInMonth(year, month))
            continue;
        const Clock c{year, month, day, hour, minute, 0};
        if (UnixFromClock(c) <= nowUnix + ZoneSlack)
            return year;
    }
    return 0;
}

// EPLF: "+" then facts separated by ",", a TAB, then the name.
//   "+i8388621.48594,m825718503,r,s280,up644,\tdjb.html"
bool ParseEplf(string_view line, ListEntry& entry)
{
    const size_t tab = line.find('\t');
    if (line.size() < 2 || line[0] != '+' || tab == string_view::npos || tab + 1 >= line.size())
        return false;
    bool dir = false;
    bool hasMode = false;
    bool ownerWrite = true;
    uint64_t size = 0;
    uint64_t lastWrite = 0;
    string_view facts = line.substr(1, tab - 1);
    while (!facts.empty()) {
        const size_t comma = facts.find(',');
        const string_view fact = facts.substr(0, comma);
        facts = comma == string_view::npos ? string_view() : facts.substr(comma + 1);
        if (fact.empty())
            continue;
        const string_view value = fact.substr(1);
        switch (fact[0]) {
        case '/':
            dir = true;
            break;
        case 's':
            if (!ParseUnsigned(value, size))
                size = 0;
            break;
        case 'm': {
            uint64_t seconds = 0;
            // seconds since 1970, UTC; beyond year 9999 is garbage
            if (ParseUnsigned(value, seconds) && seconds < 253402300800ULL)
                lastWrite = FileTimeFromUnix(static_cast<int64_t>(seconds));
            break;
        }
        case 'u':
            if (value.size() >= 2 && value[0] == 'p') {
                uint64_t mode = 0;
                const string_view octal = value.substr(1);
                bool ok = octal.size() <= 6;
                for (char ch : octal) {
                    if (ch < '0' || ch > '7') {
                        ok = false;
                        break;
                    }
                    mode = mode * 8 + static_cast<uint64_t>(ch - '0');
                }
                if (ok) {
                    hasMode = true;
                    ownerWrite = (mode & 0200) != 0;
                }
            }
            break;
        default:
            break; // "r", "i..." and facts of later versions
        }
    }
    entry.name.assign(line.substr(tab + 1));
    entry.isDir = dir;
    entry.isLink = false;
    entry.size = dir ? 0 : size;
    entry.lastWrite = lastWrite;
    entry.readOnly = hasMode && !ownerWrite;
    return true;
}

// RFC 3659 section 2.3: YYYYMMDDHHMMSS[.sss], always UTC.
bool ParseMlsdTime(string_view s, uint64_t& fileTime)
{
    if (s.size() < 14)
        return false;
    Clock c;
    if (!ParseSmall(s.substr(0, 4), c.year) || !ParseSmall(s.substr(4, 2), c.month) ||
        !ParseSmall(s.substr(6, 2), c.day) || !ParseSmall(s.substr(8, 2), c.hour) ||
        !ParseSmall(s.substr(10, 2), c.minute) || !ParseSmall(s.substr(12, 2), c.second))
        return false;
    int64_t nanoseconds = 0;
    if (s.size() > 14) {
        const string_view fraction = s.substr(15);
        if (s[14] != '.' || fraction.empty() || fraction.size() > 9)
            return false;
        int digits = 0;
        if (!ParseSmall(fraction, digits))
            return false;
        nanoseconds = digits;
        for (size_t i = fraction.size(); i < 9; ++i)
            nanoseconds *= 10;
    }
    if (c.second == 60)
        c.second = 59; // a leap second: no file time has one
    if (!ValidClock(c))
        return false;
    c.nanoseconds = nanoseconds;
    fileTime = FileTimeFromClock(c);
    return true;
}

// "17:07:33.64" or "21:22:33.123456789": a time with a fraction of its seconds.
bool ParseClockTimeFraction(string_view s, Clock& c)
{
    const size_t dot = s.find('.');
    c.nanoseconds = 0;
    if (dot != string_view::npos) {
        const string_view fraction = s.substr(dot + 1);
        int digits = 0;
        if (fraction.empty() || fraction.size() > 9 || !ParseSmall(fraction, digits))
            return false;
        int64_t ns = digits;
        for (size_t i = fraction.size(); i < 9; ++i)
            ns *= 10;
        c.nanoseconds = ns;
        s = s.substr(0, dot);
        if (s.size() < 7)
            return false; // a fraction needs the seconds before it
    }
    return ParseClockTime(s, c.hour, c.minute, c.second);
}

// Two-digit years below 70 are 20xx, the others 19xx (the range 1970..2069).
int FullYear(int year, size_t digits)
{
    if (digits == 2)
        return year + (year < 70 ? 2000 : 1900);
    return year;
}

string_view TrimEnd(string_view s, const char* chars)
{
    while (!s.empty() && OneOf(chars, s.back()))
        s.remove_suffix(1);
    return s;
}

bool EndsWith(string_view s, string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The marks Chinese, Japanese and Korean dates put after the year, the month and the day.
constexpr string_view CjkYear[] = {"\xe5\xb9\xb4", "\xeb\x85\x84"};  // 年 년
constexpr string_view CjkMonth[] = {"\xe6\x9c\x88", "\xec\x9b\x94"}; // 月 월
constexpr string_view CjkDay[] = {"\xe6\x97\xa5", "\xec\x9d\xbc"};   // 日 일

template <size_t N> string_view WithoutMark(string_view s, const string_view (&marks)[N])
{
    // Every mark ends in a byte of a multi-byte UTF-8 sequence; most fields end in ASCII.
    if (s.empty() || static_cast<unsigned char>(s.back()) < 0x80)
        return s;
    for (string_view mark : marks) {
        if (EndsWith(s, mark))
            return s.substr(0, s.size() - mark.size());
    }
    return s;
}

struct MonthName
{
    string_view name;
    int month;
};

// Month names and abbreviations of the locales servers pass their ls output through, in
// lower case and without the abbreviation's dot. The English abbreviations are tried first,
// by MonthFromName.
constexpr MonthName MonthNames[] = {
    // English
    {"january", 1}, {"february", 2}, {"march", 3}, {"april", 4}, {"june", 6}, {"july", 7},
    {"august", 8}, {"sept", 9}, {"september", 9}, {"october", 10}, {"november", 11},
    {"december", 12},
    // German
    {"januar", 1}, {"j\xc3\xa4n", 1}, {"j\xc3\xa4nner", 1}, {"februar", 2}, {"m\xc3\xa4r", 3},
    {"mrz", 3}, {"m\xc3\xa4rz", 3}, {"mai", 5}, {"juni", 6}, {"juli", 7}, {"okt", 10},
    {"oktober", 10}, {"dez", 12}, {"dezember", 12},
    // French
    {"janv", 1}, {"janvier", 1}, {"f\xc3\xa9vr", 2}, {"f\xc3\xa9v", 2}, {"fevr", 2},
    {"f\xc3\xa9vrier", 2}, {"mars", 3}, {"avr", 4}, {"avril", 4}, {"juin", 6}, {"juil", 7},
    {"juillet", 7}, {"ao\xc3\xbbt", 8}, {"aout", 8}, {"septembre", 9}, {"octobre", 10},
    {"novembre", 11}, {"d\xc3\xa9""c", 12}, {"d\xc3\xa9""cembre", 12},
    // Spanish
    {"ene", 1}, {"enero", 1}, {"febrero", 2}, {"marzo", 3}, {"abr", 4}, {"abril", 4},
    {"mayo", 5}, {"junio", 6}, {"julio", 7}, {"ago", 8}, {"agosto", 8}, {"septiembre", 9},
    {"setiembre", 9}, {"octubre", 10}, {"noviembre", 11}, {"dic", 12}, {"diciembre", 12},
    // Italian
    {"gen", 1}, {"gennaio", 1}, {"febbraio", 2}, {"aprile", 4}, {"mag", 5}, {"maggio", 5},
    {"giu", 6}, {"giugno", 6}, {"lug", 7}, {"luglio", 7}, {"set", 9}, {"settembre", 9},
    {"ott", 10}, {"ottobre", 10}, {"dicembre", 12},
    // Portuguese, Dutch, the Scandinavian languages
    {"fev", 2}, {"out", 10}, {"mrt", 3}, {"mei", 5}, {"maj", 5}, {"des", 12},
    // Russian
    {"\xd1\x8f\xd0\xbd\xd0\xb2", 1}, {"\xd1\x84\xd0\xb5\xd0\xb2", 2},
    {"\xd0\xbc\xd0\xb0\xd1\x80", 3}, {"\xd0\xb0\xd0\xbf\xd1\x80", 4},
    {"\xd0\xbc\xd0\xb0\xd1\x8f", 5}, {"\xd0\xbc\xd0\xb0\xd0\xb9", 5},
    {"\xd0\xb8\xd1\x8e\xd0\xbd", 6}, {"\xd0\xb8\xd1\x8e\xd0\xbb", 7},
    {"\xd0\xb0\xd0\xb2\xd0\xb3", 8}, {"\xd1\x81\xd0\xb5\xd0\xbd", 9},
    {"\xd0\xbe\xd0\xba\xd1\x82", 10}, {"\xd0\xbd\xd0\xbe\xd1\x8f", 11},
    {"\xd0\xb4\xd0\xb5\xd0\xba", 12},
};

// A month of any of the tables, its abbreviation's dot or a following comma ignored
// ("Juli,", "d\xc3\xa9""c.", "6\xe6\x9c\x88"); 0 when it is none.
int AnyMonth(string_view s)
{
    s = TrimEnd(s, ".,");
    if (s.empty())
        return 0;
    if (IsDigit(s[0])) {
        const string_view digits = WithoutMark(s, CjkMonth);
        int month = 0;
        if (digits.size() == s.size() || digits.size() > 2 || !ParseSmall(digits, month) ||
            month < 1 || month > 12)
            return 0;
        return month;
    }
    if (int m = MonthFromName(s))
        return m;
    if (s.size() > 10)
        return 0;
    char lower[10];
    for (size_t i = 0; i < s.size(); ++i)
        lower[i] = LowerAscii(s[i]);
    const string_view key(lower, s.size());
    for (const MonthName& m : MonthNames) {
        if (m.name[0] == key[0] && m.name == key)
            return m.month;
    }
    return 0;
}

// "5", "05", "26." (German), "04," or "15\xe6\x97\xa5".
bool ParseDay(string_view s, int& day)
{
    s = WithoutMark(TrimEnd(s, ".,"), CjkDay);
    return s.size() <= 2 && ParseSmall(s, day) && day >= 1 && day <= 31;
}

// The field after month and day: "17:07" (the nearest such moment not in the future) or a
// year ("2004", "2004\xe5\xb9\xb4"), which means midnight.
bool ParseTimeOrYear(string_view s, int64_t nowUnix, Clock& c)
{
    const string_view year = WithoutMark(s, CjkYear);
    if (year.size() == 4 && ParseSmall(year, c.year))
        return true;
    if (!ParseClockTime(s, c.hour, c.minute, c.second))
        return false;
    c.year = YearForDate(c.month, c.day, c.hour, c.minute, nowUnix);
    return true;
}

// "2005-06-07", or with sep '/' "2003/08/16": a year of four digits first.
bool ParseYearFirst(string_view s, char sep, Clock& c)
{
    return s.size() == 10 && s[4] == sep && s[7] == sep && ParseSmall(s.substr(0, 4), c.year) &&
           ParseSmall(s.substr(5, 2), c.month) && ParseSmall(s.substr(8, 2), c.day);
}

// Three numbers split by sep ("07-14-99", "23.02.2000"): the text's parts, or false.
bool SplitDate(string_view s, char sep, std::array<string_view, 3>& parts)
{
    const size_t a = s.find(sep);
    if (a == string_view::npos)
        return false;
    const size_t b = s.find(sep, a + 1);
    if (b == string_view::npos || s.find(sep, b + 1) != string_view::npos)
        return false;
    parts = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
    for (string_view p : parts) {
        int v = 0;
        if (p.empty() || p.size() > 4 || !ParseSmall(p, v))
            return false;
    }
    return parts[0].size() <= 2 && parts[1].size() <= 2 &&
           (parts[2].size() == 2 || parts[2].size() == 4);
}

// Month, day and year ("09-05-99", "09/05/1999").
bool ParseMonthDayYear(string_view s, char sep, Clock& c)
{
    std::array<string_view, 3> p;
    if (!SplitDate(s, sep, p))
        return false;
    ParseSmall(p[0], c.month);
    ParseSmall(p[1], c.day);
    ParseSmall(p[2], c.year);
    c.year = FullYear(c.year, p[2].size());
    return true;
}

// "1,234,567" or "1234567" (the comma groups are only shown, never checked), "9.730" (a
// dot groups only by threes, or "1.5" would become 15).
bool ParseGroupedSize(string_view s, uint64_t& size)
{
    if (s.empty() || !IsDigit(s.front()) || !IsDigit(s.back()))
        return false;
    char digits[32];
    size_t n = 0;
    size_t run = 0;
    bool dots = false;
    for (char ch : s) {
        if (ch == ',' || ch == '.') {
            if (ch == '.') {
                if (dots && run != 3)
                    return false;
                dots = true;
            } else if (dots) {
                return false;
            }
            run = 0;
            continue;
        }
        if (n == sizeof digits)
            return false;
        digits[n++] = ch;
        ++run;
    }
    if (dots && run != 3)
        return false;
    return ParseUnsigned(string_view(digits, n), size);
}

bool ValidUnixPermissions(string_view p)
{
    if (p.size() < 10 || p.size() > 11)
        return false;
    if (!OneOf("-dlbcpsDn", p[0]))
        return false;
    for (size_t i = 1; i < 10; ++i) {
        if (!OneOf("-rwxsStTlL", p[i]))
            return false;
    }
    // An ACL or extended-attribute mark may follow the mode.
    return p.size() == 10 || OneOf("+@.", p[10]);
}

bool DeviceNumbers(string_view s)
{
    // "1," "3" as two fields, or "1,3" as one.
    bool comma = false;
    for (char c : s) {
        if (c == ',') {
            if (comma)
                return false;
            comma = true;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    return !s.empty();
}

// "33.5k", "4.0K", "12M": the sizes of "ls -h", in powers of 1024, rounded to the byte.
bool ParseUnitSize(string_view s, uint64_t& size)
{
    if (s.size() < 2)
        return false;
    static constexpr char units[] = "KMGTP";
    const char* unit = std::strchr(units, LowerAscii(s.back()) - 'a' + 'A');
    if (!unit || *unit == '\0')
        return false;
    const string_view number = s.substr(0, s.size() - 1);
    const size_t dot = number.find('.');
    const string_view wholeText = number.substr(0, dot);
    uint64_t whole = 0, fraction = 0, scale = 1;
    if (wholeText.size() > 4 || !ParseUnsigned(wholeText, whole))
        return false;
    if (dot != string_view::npos) {
        const string_view fractionText = number.substr(dot + 1);
        if (fractionText.size() > 3 || !ParseUnsigned(fractionText, fraction))
            return false;
        for (size_t i = 0; i < fractionText.size(); ++i)
            scale *= 10;
    }
    uint64_t factor = 1;
    for (const char* u = units; u <= unit; ++u)
        factor *= 1024;
    // At most 9999.999P: below 2^64.
    size = whole * factor + (fraction * factor + scale / 2) / scale;
    return true;
}

// A size run into the group name before it when the group fills its column
// ("staff12345"): the digits at the token's end.
bool ParseGluedSize(string_view s, uint64_t& size)
{
    size_t digits = 0;
    while (digits < s.size() && IsDigit(s[s.size() - 1 - digits]))
        ++digits;
    if (digits == 0 || digits == s.size())
        return false;
    const char before = s[s.size() - 1 - digits];
    if (!((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || before == '_'))
        return false;
    return ParseUnsigned(s.substr(s.size() - digits), size);
}

// The date of a Unix line at token i, in every form ls prints in one locale or another:
//   "Sep  5 17:07", "Sep  5  1999"       month, day, time or year
//   "26. Juli, 20:10", "01 oct 2004"      the day before the month
//   " 6\xe6\x9c\x88 15 12:00", "2\xe6\x9c\x88  8\xe6\x97\xa5 2005"      Chinese, Japanese, Korean
//   "2005-06-07 21:22", "2005-06-07 21:22:33.123456789 +0200", "06-07 21:22"   ISO
// last is the index of the date's last token.
bool UnixDate(const Tokens& t, size_t i, int64_t nowUnix, Clock& c, size_t& last)
{
    const string_view a = t[i].text;
    if (i + 1 >= t.size)
        return false;
    const string_view b = t[i + 1].text;
    c = Clock{};
    if (a.size() == 10 && a[4] == '-') {
        if (!ParseYearFirst(a, '-', c))
            return false;
        last = i;
        if (ParseClockTimeFraction(b, c)) {
            last = i + 1;
            const string_view zone = i + 2 < t.size ? t[i + 2].text : string_view();
            int offset = 0;
            // The zone of "--full-time" is shown, not applied: the clock is the server's.
            if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
                ParseSmall(zone.substr(1), offset))
                last = i + 2;
        }
        return true;
    }
    if (a.size() == 5 && a[2] == '-') {
        if (!ParseSmall(a.substr(0, 2), c.month) || !ParseSmall(a.substr(3), c.day) ||
            c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 ||
            !ParseClockTime(b, c.hour, c.minute, c.second))
            return false;
        c.year = YearForDate(c.month, c.day, c.hour, c.minute, nowUnix);
        last = i + 1;
        return true;
    }
    if (i + 2 >= t.size)
        return false;
    const string_view third = t[i + 2].text;
    if ((c.month = AnyMonth(a)) != 0) {
        if (!ParseDay(b, c.day))
            return false;
    } else if ((c.month = AnyMonth(b)) != 0 && !IsDigit(b[0])) {
        if (!ParseDay(a, c.day))
            return false;
    } else {
        return false;
    }
    if (!ParseTimeOrYear(third, nowUnix, c))
        return false;
    last = i + 2;
    return true;
}

// The size field before a Unix date: a number, "1, 3" of a device, "33.5k", or digits run
// into the group.
bool UnixSize(string_view s, bool device, uint64_t& size)
{
    size = 0;
    if (device)
        return DeviceNumbers(s);
    return ParseUnsigned(s, size) || ParseUnitSize(s, size) || ParseGluedSize(s, size);
}

// Unix "ls -l" and NetWare: mode, then links, owner and group (any of them may be absent),
// size, date, name. The date is found by its form rather than by its field number, so
// servers that leave out links, group or owner parse alike.
//
// The name starts after exactly one blank following the time or year. ls pads the year
// column on its left ("Sep  5  1999" against "Sep  5 17:07"), so that one blank is always the
// separator and any further blanks belong to the name. NetWare pads on the right of the date
// instead, so there the blanks before the name are all padding.
bool ParseUnix(string_view line, const Tokens& t, int64_t nowUnix, ListEntry& entry)
{
    ResetEntry(entry); // a family tried before may have left fields behind
    if (t.size < 3)
        return false;
    const string_view mode = t[0].text;
    const bool netware = mode.size() == 1 && OneOf("d-", mode[0]) && t[1].text.size() >= 2 &&
                         t[1].text.front() == '[' && t[1].text.back() == ']';
    if (!netware && !ValidUnixPermissions(mode))
        return false;
    const char kind = mode[0];
    const bool device = kind == 'b' || kind == 'c';

    uint64_t size = 0;
    Clock c;
    size_t nameBegin = 0;
    bool dated = false;
    for (size_t i = netware ? 3 : 2; i + 1 < t.size && !dated; ++i) {
        size_t last = 0;
        if (!UnixDate(t, i, nowUnix, c, last) || !ValidClock(c) ||
            !UnixSize(t[i - 1].text, device, size))
            continue;
        nameBegin = t[last].end + 1;
        dated = true;
    }
    if (!dated) {
        // Some servers give no date at all: mode, links, owner, [group,] size, name.
        uint64_t links = 0;
        if (netware || t.size < 5 || !ParseUnsigned(t[1].text, links))
            return false;
        size_t at = 0;
        if (t.size >= 6 && UnixSize(t[4].text, device, size))
            at = 4;
        else if (UnixSize(t[3].text, device, size))
            at = 3;
        else
            return false;
        // A date that did not hold ("Feb 30") is a broken line, not the start of a name.
        const string_view next = t[at + 1].text;
        const bool isoLike = (next.size() == 10 && next[4] == '-') ||
                             (next.size() == 5 && next[2] == '-' && IsDigit(next[0]));
        if (AnyMonth(next) != 0 || isoLike || WithoutMark(next, CjkMonth).size() != next.size() ||
            (at + 2 < t.size && AnyMonth(t[at + 2].text) != 0))
            return false;
        nameBegin = t[at].end + 1;
    }
    if (nameBegin >= line.size())
        return false;
    if (netware) {
        while (nameBegin < line.size() && IsBlank(line[nameBegin]))
            ++nameBegin;
    }
    string_view name = line.substr(nameBegin);
    if (kind == 'l') {
        const size_t arrow = name.find(" -> ");
        if (arrow != string_view::npos) {
            entry.linkTarget.assign(name.substr(arrow + 4));
            name = name.substr(0, arrow);
        }
        entry.isLink = true;
    }
    if (name.empty())
        return false;

    entry.name.assign(name);
    entry.isDir = kind == 'd';
    entry.size = size;
    entry.lastWrite = dated ? FileTimeFromClock(c) : 0;
    if (netware) {
        // NetWare rights: [RWCEAFMS]; no W means no writing.
        entry.readOnly = t[1].text.find('W') == string_view::npos;
    } else {
        entry.readOnly = mode[2] != 'w';
    }
    return true;
}

// "ls -i" and "ls -s" put the inode or the block count (or both) before the mode.
bool ParseNumberedUnix(string_view line, const Tokens& t, int64_t nowUnix, ListEntry& entry)
{
    uint64_t number = 0;
    for (size_t k = 1; k <= 2 && k < t.size; ++k) {
        const string_view before = t[k - 1].text;
        if (!ParseUnsigned(before, number) && !ParseUnitSize(before, number))
            return false;
        if (ValidUnixPermissions(t[k].text)) {
            const string_view rest = line.substr(t[k].begin);
            Tokens u;
            Tokenize(rest, MaxTokens, u);
            return ParseUnix(rest, u, nowUnix, entry);
        }
    }
    return false;
}

// "05:07PM", "17:07", or "05:07 PM" in two fields, from token i on; next is the token after.
bool ParseDosTime(const Tokens& t, size_t i, Clock& c, size_t& next)
{
    if (i >= t.size)
        return false;
    next = i + 1;
    string_view time = t[i].text;
    string_view half;
    if (time.size() > 2 && (EqualsNoCase(time.substr(time.size() - 2), "am") ||
                            EqualsNoCase(time.substr(time.size() - 2), "pm"))) {
        half = time.substr(time.size() - 2);
        time.remove_suffix(2);
    } else if (i + 1 < t.size && (EqualsNoCase(t[i + 1].text, "am") ||
                                  EqualsNoCase(t[i + 1].text, "pm"))) {
        half = t[i + 1].text;
        next = i + 2;
    }
    if (!ParseClockTime(time, c.hour, c.minute, c.second))
        return false;
    if (!half.empty()) {
        if (c.hour < 1 || c.hour > 12)
            return false;
        c.hour %= 12;
        if (LowerAscii(half[0]) == 'p')
            c.hour += 12;
    }
    return true;
}

// MS-DOS style of IIS and other Windows servers:
//   "09-05-99  05:07PM       <DIR>          www"
//   "09-05-1999  17:07            1,234,567 setup.exe"
//   "2002-09-02  19:06                9,730 name"   (a four-digit year first)
//   "09/05/1999 ...", "05.09.1999 ..."             (the server's locale: "." puts the day first)
bool ParseDos(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 4)
        return false;
    const string_view date = t[0].text;
    Clock c;
    if (!ParseYearFirst(date, '-', c) && !ParseMonthDayYear(date, '-', c) &&
        !ParseMonthDayYear(date, '/', c)) {
        std::array<string_view, 3> p;
        if (!SplitDate(date, '.', p))
            return false;
        ParseSmall(p[0], c.day);
        ParseSmall(p[1], c.month);
        ParseSmall(p[2], c.year);
        c.year = FullYear(c.year, p[2].size());
    }
    size_t next = 0;
    if (!ParseDosTime(t, 1, c, next) || !ValidClock(c) || next >= t.size)
        return false;

    const Token& field = t[next];
    size_t nameBegin;
    if (EqualsNoCase(field.text, "<DIR>")) {
        entry.isDir = true;
        entry.size = 0;
        // "<DIR>" stands left-aligned in the size column, followed by ten blanks up to the
        // name column; more blanks are the name's own. A narrower layout cannot tell padding
        // from a name's leading blanks, so there all blanks are padding.
        size_t blanks = 0;
        while (field.end + blanks < line.size() && line[field.end + blanks] == ' ')
            ++blanks;
        nameBegin = field.end + (blanks >= 10 ? 10 : blanks);
    } else {
        if (!ParseGroupedSize(field.text, entry.size))
            return false;
        entry.isDir = false;
        nameBegin = field.end + 1;
    }
    if (nameBegin >= line.size())
        return false;
    entry.name.assign(line.substr(nameBegin));
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// The name after a fixed gap of up to gap blanks following position from; what lies beyond
// the gap is the name's own.
bool NameAfterGap(string_view line, size_t from, size_t gap, ListEntry& entry)
{
    size_t begin = from;
    while (begin < line.size() && begin - from < gap && line[begin] == ' ')
        ++begin;
    if (begin >= line.size() || begin == from)
        return false;
    entry.name.assign(line.substr(begin));
    return true;
}

// OS/2: size, attributes or "DIR", date, time, then the name two blanks further on.
//   " 1123      A    07-14-99   12:37  name"
//   "     0           DIR   06-29-96   22:28  folder"
bool ParseOs2(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 4 || !ParseUnsigned(t[0].text, entry.size))
        return false;
    Clock c;
    size_t i = 1;
    bool dir = false;
    for (; i < t.size && i <= 3; ++i) {
        const string_view f = t[i].text;
        if (ParseMonthDayYear(f, '-', c))
            break;
        if (f == "DIR") {
            dir = true;
            continue;
        }
        for (char ch : f) {
            if (!OneOf("ARHS", ch))
                return false;
        }
    }
    if (i + 1 >= t.size || !ParseMonthDayYear(t[i].text, '-', c) ||
        !ParseClockTime(t[i + 1].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    if (!NameAfterGap(line, t[i + 1].end, 2, entry))
        return false;
    entry.isDir = dir;
    if (dir)
        entry.size = 0;
    entry.lastWrite = FileTimeFromClock(c);
    entry.readOnly = t[1].text.find('R') != string_view::npos && !dir;
    return true;
}

// An older SSH server's listing: size, "Apr 04, 2000", time, name.
//   "206876  Apr 04, 2000 21:06 name"
bool ParseSizeMonthDayYear(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 6 || t[2].text.size() < 2 || t[2].text.back() != ',')
        return false;
    Clock c;
    if (!ParseUnsigned(t[0].text, entry.size) || (c.month = MonthFromName(t[1].text)) == 0 ||
        !ParseDay(t[2].text, c.day) || t[3].text.size() != 4 || !ParseSmall(t[3].text, c.year) ||
        !ParseClockTime(t[4].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    if (!NameAfterGap(line, t[4].end, 1, entry))
        return false;
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// VxWorks: size, "MM/DD/YYYY", "HH:MM:SS", name padded to its column, and "<DIR>" after
// the name of a folder.
//   "     512        12/27/2004  11:30:24   stuff           <DIR>"
bool ParseVxWorks(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    Clock c;
    if (t.size < 4 || !ParseUnsigned(t[0].text, entry.size) || t[1].text.size() != 10 ||
        !ParseMonthDayYear(t[1].text, '/', c) || t[2].text.size() != 8 ||
        !ParseClockTime(t[2].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    size_t begin = t[2].end;
    while (begin < line.size() && IsBlank(line[begin]))
        ++begin;
    string_view name = line.substr(begin);
    entry.isDir = false;
    if (name.size() > 5 && EndsWith(name, "<DIR>") && IsBlank(name[name.size() - 6])) {
        entry.isDir = true;
        entry.size = 0;
        name = TrimEnd(name.substr(0, name.size() - 5), " \t");
    }
    if (name.empty())
        return false;
    entry.name.assign(name);
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// OS-9 ("dir -e"): owner "group.user", "YY/MM/DD", "HHMM", attributes, sector (hex), size,
// name. The attributes are d s pe pw pr e w r: a folder, and the owner's write right.
//   "  0.0     05/06/20 1310  d-ewrewr     4A8       160 CMDS"
bool ParseOs9(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 7)
        return false;
    const string_view owner = t[0].text;
    const size_t dot = owner.find('.');
    uint64_t n = 0;
    if (dot == string_view::npos || !ParseUnsigned(owner.substr(0, dot), n) ||
        !ParseUnsigned(owner.substr(dot + 1), n))
        return false;
    std::array<string_view, 3> p;
    Clock c;
    if (!SplitDate(t[1].text, '/', p) || p[0].size() == 3 || p[2].size() != 2)
        return false;
    ParseSmall(p[0], c.year);
    ParseSmall(p[1], c.month);
    ParseSmall(p[2], c.day);
    c.year = FullYear(c.year, p[0].size());
    const string_view hhmm = t[2].text;
    const string_view attrs = t[3].text;
    if (hhmm.size() != 4 || !ParseSmall(hhmm.substr(0, 2), c.hour) ||
        !ParseSmall(hhmm.substr(2), c.minute) || !ValidClock(c) || attrs.size() != 8)
        return false;
    static constexpr char rights[] = "dsewrewr";
    for (size_t i = 0; i < attrs.size(); ++i) {
        if (attrs[i] != '-' && attrs[i] != rights[i])
            return false;
    }
    for (char ch : t[4].text) {
        if (!IsDigit(ch) && !OneOf("abcdefABCDEF", ch))
            return false;
    }
    if (!ParseUnsigned(t[5].text, entry.size) || !NameAfterGap(line, t[5].end, 1, entry))
        return false;
    entry.isDir = attrs[0] == 'd';
    if (entry.isDir)
        entry.size = 0;
    entry.readOnly = !entry.isDir && attrs[6] != 'w';
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// "2-JUL-2003" of VMS and "18-Feb-99" of HP NonStop: day, English month, year.
bool ParseDayMonthYear(string_view s, Clock& c)
{
    std::array<string_view, 3> p;
    const size_t a = s.find('-');
    const size_t b = a == string_view::npos ? a : s.find('-', a + 1);
    if (b == string_view::npos)
        return false;
    p = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
    return p[0].size() <= 2 && ParseDay(p[0], c.day) && (c.month = MonthFromName(p[1])) != 0 &&
           (p[2].size() == 2 || p[2].size() == 4) && ParseSmall(p[2], c.year) &&
           ((c.year = FullYear(c.year, p[2].size())), true);
}

// A VMS file name with its version: "NAME.EXT;12".
bool VmsName(string_view s)
{
    const size_t semi = s.rfind(';');
    uint64_t version = 0;
    return semi != string_view::npos && semi > 0 && semi + 1 < s.size() && semi + 6 >= s.size() &&
           ParseUnsigned(s.substr(semi + 1), version);
}

// VMS (the DIRECTORY/FULL-like listing of its FTP servers): name;version, size in blocks
// (used, or used/allocated), date, time, then owner and protection where given.
//   "00README.TXT;1        2   2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)"
// A folder is NAME.DIR;1 and is named NAME, the way CWD takes it; a file keeps its version,
// which tells it from the file's other versions.
bool ParseVms(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 4 || !VmsName(t[0].text))
        return false;
    string_view blocks = t[1].text;
    blocks = blocks.substr(0, blocks.find('/'));
    uint64_t used = 0;
    Clock c;
    if (!ParseUnsigned(blocks, used) || used > (UINT64_MAX >> 9) ||
        !ParseDayMonthYear(t[2].text, c) || c.year < 1000 ||
        !ParseClockTimeFraction(t[3].text, c) || !ValidClock(c))
        return false;
    string_view name = t[0].text;
    const size_t semi = name.rfind(';');
    const string_view base = name.substr(0, semi);
    entry.isDir = base.size() > 4 && EqualsNoCase(base.substr(base.size() - 4), ".DIR");
    if (entry.isDir)
        name = base.substr(0, base.size() - 4);
    entry.name.assign(name);
    entry.size = entry.isDir ? 0 : used * 512;
    entry.lastWrite = FileTimeFromClock(c);
    // Protection (system, owner, group, world): the owner's rights are the second group.
    for (size_t i = 4; i < t.size; ++i) {
        const string_view f = t[i].text;
        if (f.size() >= 2 && f.front() == '(' && f.back() == ')') {
            const size_t comma = f.find(',');
            const size_t next = comma == string_view::npos ? comma : f.find(',', comma + 1);
            if (next != string_view::npos) {
                const string_view owner = f.substr(comma + 1, next - comma - 1);
                entry.readOnly = !entry.isDir && owner.find('W') == string_view::npos;
            }
        }
    }
    return true;
}

// AS/400: owner, size, date, time, object type, name; members have no size and no date.
//   "QSYS            77824 02/23/00 15:09:55 *DIR       /QOpenSys/"
//   "QSYS                                    *MEM       QGPL.LIB/QCLSRC.FILE/ABC.MBR"
// The date follows the system's date format: a "." puts the day first, a first number
// above 12 can only be a day, and four digits first are a year.
bool ParseAs400(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 3)
        return false;
    size_t type = 1;
    Clock c;
    bool dated = false;
    if (t[1].text[0] != '*') {
        if (t.size < 6 || !ParseUnsigned(t[1].text, entry.size))
            return false;
        const string_view date = t[2].text;
        std::array<string_view, 3> p;
        char sep = 0;
        for (char s : {'/', '.', '-'}) {
            if (SplitDate(date, s, p)) {
                sep = s;
                break;
            }
        }
        if (!sep && !(date.size() == 10 && ParseYearFirst(date, date[4], c)))
            return false;
        if (sep) {
            int a = 0, b = 0, y = 0;
            ParseSmall(p[0], a);
            ParseSmall(p[1], b);
            ParseSmall(p[2], y);
            const bool dayFirst = sep == '.' || a > 12;
            c.day = dayFirst ? a : b;
            c.month = dayFirst ? b : a;
            c.year = FullYear(y, p[2].size());
        }
        if (!ParseClockTime(t[3].text, c.hour, c.minute, c.second) || !ValidClock(c))
            return false;
        dated = true;
        type = 4;
    }
    const string_view kind = t[type].text;
    if (kind.size() < 2 || kind[0] != '*' || type + 1 >= t.size)
        return false;
    for (char ch : kind.substr(1)) {
        if (!((ch >= 'A' && ch <= 'Z') || IsDigit(ch)))
            return false;
    }
    string_view name = line.substr(t[type + 1].begin);
    // A folder's name ends in "/"; a name that comes as a path ("LIB/FILE/MBR.MBR") is
    // named by its last part, the part that lies in the folder listed.
    const bool slash = name.size() > 1 && name.back() == '/';
    if (slash)
        name.remove_suffix(1);
    if (const size_t last = name.rfind('/'); last != string_view::npos)
        name = name.substr(last + 1);
    if (name.empty())
        return false;
    entry.isDir = slash || kind == "*DIR" || kind == "*LIB" || kind == "*FLR" || kind == "*DDIR";
    if (entry.isDir)
        entry.size = 0;
    entry.name.assign(name);
    entry.lastWrite = dated ? FileTimeFromClock(c) : 0;
    return true;
}

// HP NonStop (Guardian): file name, file code, end-of-file in bytes, date, time, owner
// and security.
//   "ALTLOG         101         28672 18-Feb-99 08:58:22 255,255 \"NUNU\""
bool ParseNonStop(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    uint64_t code = 0;
    Clock c;
    if (t.size < 5 || !ParseUnsigned(t[1].text, code) || !ParseUnsigned(t[2].text, entry.size) ||
        !ParseDayMonthYear(t[3].text, c) || t[4].text.size() != 8 ||
        !ParseClockTime(t[4].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    const string_view name = t[0].text;
    if (name.size() > 8 || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    entry.name.assign(name);
    entry.isDir = false;
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// z/VM (CMS): file name, file type, record format, record length, records, blocks, date,
// time, and the file mode or the owner. A fixed-length file is records x length bytes;
// a variable one does not give its size. A folder (SFS) has "DIR" for its format.
//   "PROFILE  EXEC     V         65         11          1 2005-12-01 10:12:01 A1"
bool ParseZvm(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 8)
        return false;
    const string_view format = t[2].text;
    const bool dir = format == "DIR" || t[1].text == "DIR";
    if (!dir && format != "F" && format != "V")
        return false;
    uint64_t length = 0, records = 0, blocks = 0;
    if (!dir && (!ParseUnsigned(t[3].text, length) || !ParseUnsigned(t[4].text, records) ||
                 !ParseUnsigned(t[5].text, blocks)))
        return false;
    Clock c;
    if (!ParseYearFirst(t[6].text, '-', c) && !ParseYearFirst(t[6].text, '/', c) &&
        !ParseMonthDayYear(t[6].text, '/', c))
        return false;
    if (!ParseClockTime(t[7].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    entry.isDir = dir;
    entry.size = 0;
    if (format == "F" && (records == 0 || length <= UINT64_MAX / records))
        entry.size = records * length;
    const string_view type = t[1].text;
    entry.name.assign(t[0].text);
    if (!(dir && (type == "DIR" || type == "-"))) {
        entry.name += '.';
        entry.name.append(type);
    }
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

bool MvsName(string_view s)
{
    if (s.empty() || s.size() > 44)
        return false;
    for (char ch : s) {
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || IsDigit(ch) ||
              OneOf("@#$.-_{}", ch)))
            return false;
    }
    return true;
}

// An MVS data set: volume, unit, last referred, extents, tracks used, record format,
// record length, block size, organisation, name. A partitioned data set (PO) is a folder
// of members. Migrated data sets and pseudo folders show only their name.
//   "WYOSPT 3420   2003/08/16  1  200  FB      80  8053  PS  SYS1.DATA"
//   "Migrated                                                 HLQ.OLD.DATA"
bool ParseMvsDataSet(const Tokens& t, bool expected, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 2 || !MvsName(t[t.size - 1].text))
        return false;
    const string_view name = t[t.size - 1].text;
    entry.size = 0;
    entry.lastWrite = 0;
    if (t.size == 2 && t[0].text == "Migrated") {
        entry.isDir = false;
    } else if (t.size == 3 && t[0].text == "Pseudo" && t[1].text == "Directory") {
        entry.isDir = true;
    } else {
        if (t.size < 4)
            return false;
        const string_view org = t[t.size - 2].text;
        const bool known = org == "PS" || org == "PO" || org == "PO-E" || org == "DA" ||
                           org == "VS" || org == "IS" || org == "VSAM";
        Clock c;
        const bool dated = ParseYearFirst(t[2].text, '/', c) && ValidClock(c);
        if (!known || (!dated && !expected && t[2].text != "**NONE**"))
            return false;
        entry.isDir = org == "PO" || org == "PO-E";
        if (dated)
            entry.lastWrite = FileTimeFromClock(c);
    }
    entry.name.assign(name);
    return true;
}

// A member of a partitioned data set with its ISPF statistics: name, version.modification,
// created, changed date and time, lines, initial lines, modified lines, user. Lines are no
// byte count, so the size stays unknown.
//   "MEMBER1   01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID"
// A member without statistics is its name alone; that form counts only where the listing
// is known to be one of members.
bool ParsePdsMember(const Tokens& t, bool expected, ListEntry& entry)
{
    ResetEntry(entry);
    const string_view name = t[0].text;
    if (name.size() > 8 || !MvsName(name) || name.find('.') != string_view::npos)
        return false;
    entry.isDir = false;
    entry.size = 0;
    entry.lastWrite = 0;
    if (t.size == 1) {
        if (!expected)
            return false;
    } else {
        const string_view vvmm = t[1].text;
        Clock c;
        if (t.size < 5 || vvmm.size() != 5 || vvmm[2] != '.' || !IsDigit(vvmm[0]) ||
            !IsDigit(vvmm[4]))
            return false;
        const string_view changed = t[3].text;
        if (!ParseYearFirst(changed, '/', c)) {
            std::array<string_view, 3> p;
            if (!SplitDate(changed, '/', p) || p[2].size() != 2)
                return false;
            ParseSmall(p[0], c.year);
            ParseSmall(p[1], c.month);
            ParseSmall(p[2], c.day);
            c.year = FullYear(c.year, 2);
        }
        if (!ParseClockTime(t[4].text, c.hour, c.minute, c.second) || !ValidClock(c))
            return false;
        entry.lastWrite = FileTimeFromClock(c);
    }
    entry.name.assign(name);
    return true;
}

// A member of a load library: name, size in bytes (hex), TTR, alias, attributes.
//   "IEFBR14   000018   00000F          00 FO             RN RU            31    ANY"
bool ParseLoadModule(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    const string_view name = t[0].text;
    if (name.size() > 8 || !MvsName(name))
        return false;
    uint64_t size = 0;
    if (t.size >= 3) {
        const string_view hex = t[1].text;
        if (hex.size() < 6 || hex.size() > 8)
            return false;
        for (char ch : hex) {
            const char lower = LowerAscii(ch);
            if (!IsDigit(ch) && !(lower >= 'a' && lower <= 'f'))
                return false;
            size = size * 16 + static_cast<uint64_t>(IsDigit(ch) ? ch - '0' : lower - 'a' + 10);
        }
    } else if (t.size != 1) {
        return false;
    }
    entry.name.assign(name);
    entry.isDir = false;
    entry.size = size;
    entry.lastWrite = 0;
    return true;
}

enum class LineKind { Entry, NoEntry, Pending, Unreadable };
using Layout = ListingReader::Layout;

// Lines that are no entry: totals, headers and rulers of the families above. A header
// may announce how the lines after it read.
bool NoEntry(const Tokens& t, Layout& layout)
{
    if (t.size == 0)
        return true;
    const string_view a = t[0].text;
    const string_view b = t.size > 1 ? t[1].text : string_view();
    uint64_t n = 0;
    // "total 12" of ls in its locales
    static constexpr string_view totals[] = {
        "total", "insgesamt", "totale", "totaal", "totalt", "razem",
        "\xd0\xb8\xd1\x82\xd0\xbe\xd0\xb3\xd0\xbe",                     // итого
        "\xe5\x90\x88\xe8\xa8\x88",                                     // 合計
        "\xe6\x80\xbb\xe7\x94\xa8\xe9\x87\x8f",                         // 总用量
        "\xe7\xb8\xbd\xe7\x94\xa8\xe9\x87\x8f",                         // 總用量
        "\xec\xb4\x9d",                                                 // 총
    };
    if (t.size == 2 && (ParseUnsigned(b, n) || ParseUnitSize(b, n))) {
        for (string_view word : totals) {
            if (EqualsNoCase(a, word))
                return true;
        }
    }
    if (a == "Volume" && b == "Unit") {
        layout = Layout::MvsDataSets;
        return true;
    }
    if (a == "Name" && b == "VV.MM") {
        layout = Layout::MvsMembers;
        return true;
    }
    if (a == "Name" && b == "Size" && t.size > 2 && t[2].text == "TTR") {
        layout = Layout::MvsLoadModules;
        return true;
    }
    // VMS: "Directory DISK$USER:[ANONYMOUS]", "Total of 3 files, 15 blocks.", "Grand total of..."
    if (a == "Directory" && t.size == 2 && b.find_first_of(":[") != string_view::npos)
        return true;
    if ((a == "Total" || (a == "Grand" && b == "total")) &&
        (b == "of" || (t.size > 2 && t[2].text == "of")))
        return true;
    // Column titles of HP NonStop, VxWorks, OS-9 and z/VM, and the rulers under them.
    if ((a == "File" && b == "Code") || (a == "size" && b == "date") ||
        (a == "Owner" && b == "Last") || (EqualsNoCase(a, "Filename") && EqualsNoCase(b, "Filetype")))
        return true;
    for (size_t i = 0; i < t.size; ++i) {
        if (t[i].text.find_first_not_of('-') != string_view::npos)
            return false;
    }
    return true;
}

// One LIST line of any family, each family recognised by its fields. The system named by
// SYST admits the forms that are too bare to tell their family: on MVS a member's name alone
// and a data set line without a date.
LineKind ParseLine(string_view line, ServerSystem system, int64_t nowUnix, Layout& layout,
                   ListEntry& entry)
{
    if (line.empty())
        return LineKind::NoEntry;
    if (line[0] == '+')
        return ParseEplf(line, entry) ? LineKind::Entry : LineKind::Unreadable;
    Tokens t;
    Tokenize(line, MaxTokens, t);
    if (t.size == 0)
        return LineKind::NoEntry;
    if (ParseUnix(line, t, nowUnix, entry))
        return LineKind::Entry;

    const bool mvs = system == ServerSystem::Mvs;
    switch (layout) {
    case Layout::MvsDataSets:
        if (ParseMvsDataSet(t, true, entry))
            return LineKind::Entry;
        break;
    case Layout::MvsMembers:
        if (ParsePdsMember(t, true, entry))
            return LineKind::Entry;
        break;
    case Layout::MvsLoadModules:
        if (ParseLoadModule(t, entry))
            return LineKind::Entry;
        break;
    case Layout::Plain:
        break;
    }
    if (NoEntry(t, layout))
        return LineKind::NoEntry;

    const char first = t[0].text[0];
    if (IsDigit(first)) {
        if (ParseDos(line, t, entry) || ParseOs2(line, t, entry) ||
            ParseSizeMonthDayYear(line, t, entry) || ParseVxWorks(line, t, entry) ||
            ParseOs9(line, t, entry) || ParseNumberedUnix(line, t, nowUnix, entry))
            return LineKind::Entry;
    }
    if (ParseVms(t, entry))
        return LineKind::Entry;
    if (t.size == 1 && VmsName(t[0].text))
        return LineKind::Pending; // a long VMS name: its details follow on the next line
    if (ParseAs400(line, t, entry) || ParseNonStop(t, entry) || ParseZvm(t, entry) ||
        ParseMvsDataSet(t, mvs, entry) || ParsePdsMember(t, mvs, entry))
        return LineKind::Entry;
    return LineKind::Unreadable;
}

} // namespace

ServerSystem SystemOfSyst(string_view reply)
{
    // RFC 959 section 4.1.3 and the assigned system names of RFC 943: "215 NAME ...".
    if (reply.size() < 4 || reply[0] != '2')
        return ServerSystem::Unknown;
    string_view text = reply.substr(4);
    text = text.substr(0, text.find_first_of("\r\n"));
    Tokens t;
    Tokenize(text, 1, t);
    if (t.size == 0)
        return ServerSystem::Unknown;
    const string_view name = t[0].text;
    struct Known
    {
        string_view name;
        ServerSystem system;
    };
    static constexpr Known known[] = {
        {"UNIX", ServerSystem::Unix},       {"NETWARE", ServerSystem::Unix},
        {"MACOS", ServerSystem::Unix},      {"Windows_NT", ServerSystem::Windows},
        {"WINDOWS", ServerSystem::Windows}, {"VMS", ServerSystem::Vms},
        {"OPENVMS", ServerSystem::Vms},     {"MVS", ServerSystem::Mvs},
        {"OS/390", ServerSystem::Mvs},      {"z/OS", ServerSystem::Mvs},
        {"VM", ServerSystem::Vm},           {"z/VM", ServerSystem::Vm},
        {"VM/ESA", ServerSystem::Vm},       {"OS/400", ServerSystem::Os400},
        {"NONSTOP", ServerSystem::NonStop}, {"TANDEM", ServerSystem::NonStop},
        {"GUARDIAN", ServerSystem::NonStop}, {"OS/2", ServerSystem::Os2},
        {"OS-9", ServerSystem::Os9},        {"OS9", ServerSystem::Os9},
    };
    for (const Known& k : known) {
        if (EqualsNoCase(TrimEnd(name, ".,;:"), k.name))
            return k.system;
    }
    return ServerSystem::Unknown;
}

bool ParseListLine(const std::string& rawLine, int64_t nowUnix, ListEntry& entry)
{
    ListEntry parsed;
    Layout layout = Layout::Plain;
    if (ParseLine(TrimLineEnd(rawLine), ServerSystem::Unknown, nowUnix, layout, parsed) !=
        LineKind::Entry)
        return false;
    entry = std::move(parsed);
    return true;
}

// RFC 3659 section 7.2: entry = [facts] SP pathname, facts = 1*(factname "=" value ";").
// Fact names and the type values are case-independent (sections 7.1, 7.5.1).
bool ParseMlsdLine(std::string_view rawLine, ListEntry& entry)
{
    const string_view line = TrimLineEnd(rawLine);
    // A value never holds ";", so the first ";" before a blank ends the facts and the
    // pathname, which may hold anything, follows byte for byte. The blank is a SP, or a TAB
    // from some servers. A line without facts starts with the blank.
    string_view facts;
    string_view name;
    if (!line.empty() && IsBlank(line[0])) {
        name = line.substr(1);
    } else {
        size_t end = string_view::npos;
        for (size_t semi = line.find(';'); semi != string_view::npos;
             semi = line.find(';', semi + 1)) {
            if (semi + 1 < line.size() && IsBlank(line[semi + 1])) {
                end = semi;
                break;
            }
        }
        if (end != string_view::npos) {
            facts = line.substr(0, end + 1);
            name = line.substr(end + 2);
        } else {
            // Some servers leave out the last ";".
            end = line.find_first_of(" \t");
            if (end == string_view::npos)
                return false;
            facts = line.substr(0, end);
            name = line.substr(end + 1);
        }
    }
    if (name.empty())
        return false;

    // From here on the line is an entry: it is made in place.
    ListEntry& parsed = entry;
    ResetEntry(parsed);
    bool hasPerm = false;
    bool permWrite = false;
    while (!facts.empty()) {
        const size_t semi = facts.find(';');
        const string_view fact = facts.substr(0, semi);
        facts = semi == string_view::npos ? string_view() : facts.substr(semi + 1);
        const size_t eq = fact.find('=');
        if (eq == string_view::npos)
            continue;
        const string_view key = fact.substr(0, eq);
        const string_view value = fact.substr(eq + 1);
        if (EqualsNoCase(key, "type")) {
            if (EqualsNoCase(value, "dir")) {
                parsed.isDir = true;
            } else if (EqualsNoCase(value, "cdir")) {
                parsed.isDir = true;
                name = ".";
            } else if (EqualsNoCase(value, "pdir")) {
                parsed.isDir = true;
                name = "..";
            } else if (StartsWithNoCase(value, "OS.unix=slink") ||
                       StartsWithNoCase(value, "OS.unix=symlink")) {
                // "OS.unix=slink:/usr/bin": the target follows the colon, when given.
                parsed.isLink = true;
                const size_t colon = value.find(':');
                if (colon != string_view::npos)
                    parsed.linkTarget.assign(value.substr(colon + 1));
            }
            // "file" and the OS-specific types of other objects are files
        } else if (EqualsNoCase(key, "size")) {
            uint64_t size = 0;
            if (ParseUnsigned(value, size))
                parsed.size = size;
        } else if (EqualsNoCase(key, "modify")) {
            uint64_t fileTime = 0;
            if (ParseMlsdTime(value, fileTime))
                parsed.lastWrite = fileTime;
        } else if (EqualsNoCase(key, "perm")) {
            hasPerm = true;
            permWrite = value.find_first_of("wW") != string_view::npos;
        }
    }
    if (parsed.isDir)
        parsed.size = 0;
    parsed.readOnly = !parsed.isDir && hasPerm && !permWrite;
    parsed.name.assign(name);
    return true;
}

ListingReader::ListingReader(ServerSystem system, int64_t nowUnix, bool mlsd)
    : m_system(system), m_now(nowUnix), m_mlsd(mlsd)
{
}

bool ListingReader::Line(string_view rawLine, ListEntry& entry)
{
    const string_view line = TrimLineEnd(rawLine);
    if (m_mlsd) {
        if (line.empty())
            return false;
        if (!ParseMlsdLine(line, entry)) {
            unreadable(line);
            return false;
        }
        return true;
    }
    // Parsed into an entry kept from line to line, whose room the next line reuses.
    ListEntry& parsed = m_parsed;
    if (!m_pending.empty()) {
        // The details of a VMS entry whose name filled the line before: they are indented.
        std::string joined = std::move(m_pending);
        m_pending.clear();
        if (!line.empty() && IsBlank(line[0])) {
            const size_t nameEnd = joined.size();
            joined += line;
            Tokens t;
            Tokenize(joined, MaxTokens, t);
            if (ParseVms(t, parsed) && t[0].end == nameEnd) {
                std::swap(entry, parsed);
                return true;
            }
            joined.resize(nameEnd);
        }
        unreadable(joined);
    }
    switch (ParseLine(line, m_system, m_now, m_layout, parsed)) {
    case LineKind::Entry:
        std::swap(entry, parsed);
        return true;
    case LineKind::Pending:
        m_pending.assign(TrimEnd(line, " \t"));
        return false;
    case LineKind::Unreadable:
        unreadable(line);
        return false;
    case LineKind::NoEntry:
        return false;
    }
    return false;
}

void ListingReader::Finish()
{
    if (!m_pending.empty()) {
        unreadable(m_pending);
        m_pending.clear();
    }
}

void ListingReader::unreadable(string_view line)
{
    if (m_unreadable++ >= ShownUnreadable)
        return;
    // The server log is text: control bytes would break its lines.
    m_shown += "Could not read a listing line: ";
    const string_view shown = line.substr(0, ShownBytes);
    for (char ch : shown)
        m_shown += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ? '?' : ch;
    if (shown.size() < line.size())
        m_shown += "...";
    m_shown += "\r\n";
}

std::string ListingReader::Report() const
{
    std::string report = m_shown;
    if (m_unreadable > ShownUnreadable) {
        report += "Could not read " + std::to_string(m_unreadable - ShownUnreadable) +
                  " more listing lines.\r\n";
    }
    return report;
}

namespace {

// "*" any run (also empty), "?" exactly one character, ASCII letters without regard to case.
// Iterative with one back-track point, so a pattern of many stars stays linear per star.
bool MatchGlob(string_view p, string_view s)
{
    size_t pi = 0, si = 0;
    size_t starP = string_view::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || LowerAscii(p[pi]) == LowerAscii(s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (starP != string_view::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

} // namespace

// Windows rules: "*.*" matches every name, also one without a dot, and in general a
// pattern ending in ".*" also matches the names its stem matches ("readme.*" finds
// "readme"). A pattern may come with its folder ("/pub/*.*"); only the last part is matched.
// A pattern without "*" or "?" names one entry: FTP servers tell letter cases apart, so
// it matches only that exact name, or a transfer could take "README" for "readme".
bool WildcardMatch(const std::string& fullPattern, const std::string& name)
{
    string_view pattern = fullPattern;
    const size_t slash = pattern.rfind('/');
    if (slash != string_view::npos)
        pattern = pattern.substr(slash + 1);
    if (pattern.empty())
        return true; // no pattern lists everything
    if (pattern.find_first_of("*?") == string_view::npos)
        return pattern == name;
    if (MatchGlob(pattern, name))
        return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string::npos)
        return MatchGlob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}
