// The fields of listing lines: numbers, sizes, dates and times as servers of every family
// print them.
#include "inet/core/listfields.h"

#include "common/asciicase.h"
#include "common/datetext.h"

#include <cstring>
#include <iterator>

namespace listfields {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the inverse of the civil-from-days
// algorithm), so the conversion never consults the local zone.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // The -399 makes the division round down for negative years too, which keeps yoe within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day 0 from 0000-03-01 to 1970-01-01. For that date era is 4 and doe is
    // 135080, so 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Takes the clock's fields as UTC and leaves out its nanoseconds, which FileTimeFromClock passes
// on separately. A second of 60 simply runs into the next minute.
int64_t UnixFromClock(const Clock& c)
{
    return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

// The year in UTC. Both divisions below round down, so that moments before 1970 fall on the right
// day: t = -1 is still the last day of 1969.
int YearOfUnix(int64_t t)
{
    // civil-from-days, year only
    int64_t z = (t >= 0 ? t : t - 86399) / 86400 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of the day count before dividing by 365; without that, the last days
    // of a long era would count as a year too many.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so the calendar year is one higher for
    // them.
    return static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A server's clock may run ahead of ours by its zone offset (at most 14 hours), so a date
// without a year counts as "in the future" only when it lies more than a day ahead.
constexpr int64_t ZoneSlack = 86400;

struct MonthName
{
    string_view name;
    int month;
};

// Month names and abbreviations of the locales servers pass their ls output through, in
// lower case and without the abbreviation's dot. The English abbreviations are tried first,
// by MonthFromName.
// clang-format off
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
    // Hungarian
    {"febr", 2}, {"m\xc3\xa1rc", 3}, {"marc", 3}, {"\xc3\xa1pr", 4}, {"m\xc3\xa1j", 5},
    {"j\xc3\xban", 6}, {"j\xc3\xbal", 7}, {"szept", 9}, {"szep", 9},
    // Polish
    {"sty", 1}, {"lut", 2}, {"kwi", 4}, {"cze", 6}, {"lip", 7}, {"sie", 8}, {"wrz", 9},
    {"pa\xc5\xba", 10}, {"lis", 11}, {"gru", 12},
    // Czech
    {"led", 1}, {"\xc3\xbano", 2}, {"b\xc5\x99""e", 3}, {"dub", 4}, {"kv\xc4\x9b", 5},
    {"\xc4\x8dvn", 6}, {"\xc4\x8dvc", 7}, {"srp", 8}, {"z\xc3\xa1\xc5\x99", 9},
    {"\xc5\x99\xc3\xadj", 10}, {"pro", 12},
    // Turkish
    {"oca", 1}, {"\xc5\x9fub", 2}, {"nis", 4}, {"haz", 6}, {"tem", 7}, {"a\xc4\x9fu", 8},
    {"eyl", 9}, {"eki", 10}, {"kas", 11}, {"ara", 12},
    // Finnish
    {"tammi", 1}, {"helmi", 2}, {"maalis", 3}, {"huhti", 4}, {"touko", 5}, {"kes\xc3\xa4", 6},
    {"hein\xc3\xa4", 7}, {"elo", 8}, {"syys", 9}, {"loka", 10}, {"marras", 11}, {"joulu", 12},
    // Icelandic, Romanian, Malay, Indonesian
    {"ma\xc3\xad", 5}, {"\xc3\xa1g\xc3\xba", 8}, {"n\xc3\xb3v", 11}, {"ian", 1}, {"iun", 6},
    {"iul", 7}, {"noi", 11}, {"mac", 3}, {"ogos", 8}, {"dis", 12}, {"agu", 8}, {"agt", 8},
    // Russian
    {"\xd1\x8f\xd0\xbd\xd0\xb2", 1}, {"\xd1\x84\xd0\xb5\xd0\xb2", 2},
    {"\xd0\xbc\xd0\xb0\xd1\x80", 3}, {"\xd0\xb0\xd0\xbf\xd1\x80", 4},
    {"\xd0\xbc\xd0\xb0\xd1\x8f", 5}, {"\xd0\xbc\xd0\xb0\xd0\xb9", 5},
    {"\xd0\xb8\xd1\x8e\xd0\xbd", 6}, {"\xd0\xb8\xd1\x8e\xd0\xbb", 7},
    {"\xd0\xb0\xd0\xb2\xd0\xb3", 8}, {"\xd1\x81\xd0\xb5\xd0\xbd", 9},
    {"\xd0\xbe\xd0\xba\xd1\x82", 10}, {"\xd0\xbd\xd0\xbe\xd1\x8f", 11},
    {"\xd0\xb4\xd0\xb5\xd0\xba", 12},
};
// clang-format on

// The CJK marks, each in UTF-8 first, then Shift-JIS, EUC-JP, GB 2312, Big5; the Korean
// ones in UTF-8 and EUC-KR.
constexpr string_view YearMarks[] = {"\xe5\xb9\xb4", "\x94N",        "\xc7\xaf", "\xc4\xea",
                                     "\xa6~",        "\xeb\x85\x84", "\xb3\xe2"};
constexpr string_view MonthMarks[] = {"\xe6\x9c\x88", "\x8c\x8e",     "\xb7\xee", "\xd4\xc2",
                                      "\xa4\xeb",     "\xec\x9b\x94", "\xbf\xf9"};
constexpr string_view DayMarks[] = {"\xe6\x97\xa5", "\x93\xfa",     "\xc6\xfc", "\xc8\xd5",
                                    "\xa4\xe9",     "\xec\x9d\xbc", "\xc0\xcf"};

} // namespace

// The month must be 1 to 12, since it indexes the table unchecked. ValidClock and YearForDate test
// it before they call.
int DaysInMonth(int y, int m)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// The month is tested ahead of the day because DaysInMonth relies on it. Years start at 1601,
// where Windows file times begin, and second 60 passes as a leap second.
bool ValidClock(const Clock& c)
{
    return c.year >= 1601 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
           c.minute <= 59 && c.second >= 0 && c.second <= 60;
}

// Does no range check of its own: a clock read from a listing has to pass ValidClock first, as in
// ParseMlsdTime.
uint64_t FileTimeFromClock(const Clock& c)
{
    return FileTimeFromUnix(UnixFromClock(c), c.nanoseconds);
}

// Finds the year for a date printed without one: the latest, from the current UTC year backwards,
// in which the day exists and the moment is at most ZoneSlack ahead. With now in January 2024, 5
// March gives 2023. The result is 0 when no year fits, as for 30 February.
int YearForDate(int month, int day, int hour, int minute, int64_t nowUnix)
{
    if (month < 1 || month > 12)
        return 0;
    int year = YearOfUnix(nowUnix);
    // Nine years are enough for 29 February even across a century without a leap day: early in
    // January 2104 the search has to go back to 2096, its ninth try.
    for (int tries = 0; tries < 9; ++tries, --year) {
        if (day > DaysInMonth(year, month))
            continue;
        const Clock c{year, month, day, hour, minute, 0};
        // With now at 10 March 20:00, a file stamped 11 March 06:00 is ten hours ahead and keeps
        // this year instead of dropping to the last one.
        if (UnixFromClock(c) <= nowUnix + ZoneSlack)
            return year;
    }
    return 0;
}

bool StartsWithNoCase(string_view s, string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWith(string_view s, string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

string_view TrimEnd(string_view s, const char* chars)
{
    while (!s.empty() && OneOf(chars, s.back()))
        s.remove_suffix(1);
    return s;
}

// Brings the fields back to their defaults, so that a parser which sets only what its line gave
// leaves no value of an earlier line behind.
void ResetEntry(ListEntry& e)
{
    e.name.clear();
    e.linkTarget.clear();
    e.isDir = e.isLink = e.readOnly = false;
    e.size = 0;
    e.lastWrite = 0;
}

// Stores at most maxTokens fields and ignores the rest of the line, so maxTokens must not exceed
// the room in tokens.at. Each field keeps its offsets in the line besides its text, and the text
// is a view: the line must outlive the tokens.
void Tokenize(string_view line, size_t maxTokens, Tokens& tokens)
{
    tokens.size = 0;
    size_t i = 0;
    while (i < line.size() && tokens.size < maxTokens) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        // Trailing blanks end the scan here instead of adding an empty field.
        if (i == line.size())
            break;
        const size_t begin = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        tokens.at[tokens.size++] = {begin, i, line.substr(begin, i - begin)};
    }
}

// Reads a size with grouping marks: "1.234.567" and "1,234,567" both give 1234567. Dots are held
// to groups of three digits, so "12.5" is refused and not read as 125; commas may stand at other
// distances.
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
                // A comma after a dot would make the dot a grouping mark and the comma a decimal
                // one, or the reverse, so the field is refused.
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
    // The loop checks a group only on meeting the next dot, which leaves the last group to be
    // checked here.
    if (dots && run != 3)
        return false;
    return ParseUnsigned(string_view(digits, n), size);
}

// Reads a size with a unit letter in either case, in powers of 1024, rounded to the nearest byte.
// "1.5K" has whole 1, fraction 5 and scale 10: 1024 + (5 * 1024 + 5) / 10 = 1536.
bool ParseUnitSize(string_view s, uint64_t& size)
{
    if (s.size() < 2)
        return false;
    static constexpr char units[] = "KMGTP";
    const char* unit = std::strchr(units, LowerAscii(s.back()) - 'a' + 'A');
    // strchr also finds the terminating null when asked for 0, which is what a trailing space
    // turns into above; the second test refuses that.
    if (!unit || *unit == '\0')
        return false;
    const string_view number = s.substr(0, s.size() - 1);
    const size_t dot = number.find('.');
    const string_view wholeText = number.substr(0, dot);
    uint64_t whole = 0, fraction = 0, scale = 1;
    // Four digits are the most that keep the product with the largest factor, 2^50, within 64
    // bits.
    if (wholeText.size() > 4 || !ParseUnsigned(wholeText, whole))
        return false;
    if (dot != string_view::npos) {
        const string_view fractionText = number.substr(dot + 1);
        if (fractionText.size() > 3 || !ParseUnsigned(fractionText, fraction))
            return false;
        // The scale follows the number of digits and not the value, so "1.05K" adds 5/100 of a
        // unit and not 5/10.
        for (size_t i = 0; i < fractionText.size(); ++i)
            scale *= 10;
    }
    uint64_t factor = 1;
    // Multiplies once for each unit up to and including the one found: once for K, twice for M.
    for (const char* u = units; u <= unit; ++u)
        factor *= 1024;
    // At most 9999.999P: below 2^64.
    size = whole * factor + (fraction * factor + scale / 2) / scale;
    return true;
}

// The strict form, in which the minute needs two digits: "9:05" is read, "9:5" is not.
bool ParseClockTime(string_view s, int& hour, int& minute, int& second)
{
    return ParseClockTime(s, hour, minute, second, false);
}

// Reads H:MM or HH:MM, with :SS optional. shortMinute also admits a one-digit minute, but only
// without seconds. The outputs may have been changed even when the result is false, and a second
// of 60 is refused.
bool ParseClockTime(string_view s, int& hour, int& minute, int& second, bool shortMinute)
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
        if (secText.size() != 2 || rest.size() != 2)
            return false;
    }
    if (rest.size() != 2 && !(shortMinute && rest.size() == 1 && secText.empty()))
        return false;
    // Set here because a time without seconds never reaches the parse of secText.
    second = 0;
    return ParseSmall(s.substr(0, colon), hour) && ParseSmall(rest, minute) &&
           (secText.empty() || ParseSmall(secText, second)) && hour <= 23 && minute <= 59 &&
           second <= 59;
}

// Like ParseClockTime, with an optional fraction of up to nine digits, which becomes nanoseconds.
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
        // Pads the fraction to nine digits: ".25" gives 25, multiplied by ten seven times, which
        // is 250000000.
        for (size_t i = fraction.size(); i < 9; ++i)
            ns *= 10;
        c.nanoseconds = ns;
        s = s.substr(0, dot);
        // Seven characters are the shortest time with seconds, as in "1:02:03"; "12:34.5" is
        // refused here.
        if (s.size() < 7)
            return false; // a fraction needs the seconds before it
    }
    return ParseClockTime(s, c.hour, c.minute, c.second);
}

// Reads YYYYMMDDHHMMSS with an optional fraction, taken as UTC. fileTime is written only on
// success, so a caller's earlier value survives a refusal.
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
        // The length is at least 15 here, so substr stays in range; a lone dot at the end yields
        // an empty fraction and is refused below.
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

// Needs the number of digits printed, because the value alone can't tell "05" from "5". Two digits
// split at 70: 69 is 2069 and 70 is 1970. Three digits count from 1900, so 124 is 2024.
int FullYear(int year, size_t digits)
{
    if (digits == 2)
        return year + (year < 70 ? 2000 : 1900);
    if (digits == 3)
        return year + 1900;
    return year;
}

// Matches exactly three letters in any case against a packed string, three letters to a month:
// "Mar" is found at offset 6, which is m = 2 and month 3. Anything else gives 0.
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

// Strips a mark of the asked kind in whichever listed encoding it appears. Without such a mark the
// text comes back unchanged, and AnyMonth compares the lengths to tell whether there was one.
string_view WithoutCjkMark(string_view s, CjkMark mark)
{
    // Every mark ends in a byte of a multi-byte sequence, or in the ASCII byte that ends
    // Shift-JIS's and Big5's year; most fields end in a digit.
    const unsigned char back = static_cast<unsigned char>(s.back());
    // The shortest marked field is one digit and a two-byte mark, hence three bytes.
    if (s.size() < 3 || (back < 0x80 && back != 'N' && back != '~'))
        return s;
    const auto strip = [&](const auto& marks) {
        for (string_view m : marks) {
            if (EndsWith(s, m))
                return s.substr(0, s.size() - m.size());
        }
        return s;
    };
    switch (mark) {
    case CjkMark::Year:
        return strip(YearMarks);
    case CjkMark::Month:
        return strip(MonthMarks);
    case CjkMark::Day:
        return strip(DayMarks);
    }
    return s;
}

// Month number of a field in any of the known languages, or 0. A trailing dot or comma is dropped,
// then a number with a CJK month mark, the English abbreviations and the table of names are tried
// in that order.
int AnyMonth(string_view s)
{
    s = TrimEnd(s, ".,");
    if (s.empty())
        return 0;
    if (IsDigit(s[0])) {
        const string_view digits = WithoutCjkMark(s, CjkMark::Month);
        int month = 0;
        // Equal lengths mean that no mark was removed: a bare "12" may be a day or a size and
        // never counts as a month.
        if (digits.size() == s.size() || digits.size() > 2 || !ParseSmall(digits, month) ||
            month < 1 || month > 12)
            return 0;
        return month;
    }
    if (int m = MonthFromName(s))
        return m;
    // The longest name in the table, "septiembre", has 10 bytes, the size of the buffer below. A
    // longer name added to the table needs both numbers raised.
    if (s.size() > 10)
        return 0;
    char lower[10];
    for (size_t i = 0; i < s.size(); ++i)
        lower[i] = LowerAscii(s[i]);
    const string_view key(lower, s.size());
    // The names by their first byte: owner and group fields are asked at every place a
    // date could start, so most calls find no name at all and should find that at once.
    struct Index
    {
        // Names starting with byte b lie in names from from[b] up to, not including, from[b + 1];
        // the 257th element closes the range of byte 255.
        std::array<uint16_t, 257> from{};
        std::array<MonthName, std::size(MonthNames)> names{};
        Index()
        {
            size_t n = 0;
            for (int b = 0; b < 256; ++b) {
                from[static_cast<size_t>(b)] = static_cast<uint16_t>(n);
                for (const MonthName& m : MonthNames) {
                    if (static_cast<unsigned char>(m.name[0]) == b)
                        names[n++] = m;
                }
            }
            from[256] = static_cast<uint16_t>(n);
        }
    };
    // Built once, on the first call that gets this far; C++ makes that initialization safe between
    // threads.
    static const Index index;
    // Unsigned, because the first byte of a UTF-8 name is above 127 and would be a negative index
    // where char is signed.
    const auto first = static_cast<unsigned char>(key[0]);
    for (size_t i = index.from[first]; i < index.from[first + 1u]; ++i) {
        if (index.names[i].name == key)
            return index.names[i].month;
    }
    return 0;
}

// Accepts one or two digits with an optional dot, comma or CJK day mark after them. The range is 1
// to 31 whatever the month, so 31 February is left for ValidClock or YearForDate to refuse.
bool ParseDay(string_view s, int& day)
{
    s = WithoutCjkMark(TrimEnd(s, ".,"), CjkMark::Day);
    return s.size() <= 2 && ParseSmall(s, day) && day >= 1 && day <= 31;
}

// Reads exactly YYYY-MM-DD with sep in place of the dash. Month and day are not checked for range
// here.
bool ParseYearFirst(string_view s, char sep, Clock& c)
{
    return s.size() == 10 && s[4] == sep && s[7] == sep && ParseSmall(s.substr(0, 4), c.year) &&
           ParseSmall(s.substr(5, 2), c.month) && ParseSmall(s.substr(8, 2), c.day);
}

// Splits at exactly two separators into numeric parts, the first two of at most two digits and the
// last a year of two or four, or three when years3 is set. The parts are views into s and count
// only when the result is true.
bool SplitDate(string_view s, char sep, std::array<string_view, 3>& parts, bool years3)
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
           (parts[2].size() == 2 || parts[2].size() == 4 || (years3 && parts[2].size() == 3));
}

// For "03/05/124" with years3 set, month 3, day 5 and year 2024 come out. The ranges are left for
// the caller to check.
bool ParseMonthDayYear(string_view s, char sep, Clock& c, bool years3)
{
    std::array<string_view, 3> p;
    if (!SplitDate(s, sep, p, years3))
        return false;
    // The results need no test: SplitDate has already parsed each part with the same function.
    ParseSmall(p[0], c.month);
    ParseSmall(p[1], c.day);
    ParseSmall(p[2], c.year);
    c.year = FullYear(c.year, p[2].size());
    return true;
}

// Reads dates such as "05-Mar-24", with the month as a name in any language AnyMonth knows.
bool ParseDayMonthYear(string_view s, Clock& c)
{
    const size_t a = s.find('-');
    // Without a first dash b becomes npos as well, so the one test below covers both.
    const size_t b = a == string_view::npos ? a : s.find('-', a + 1);
    if (b == string_view::npos || a == 0 || a > 2)
        return false;
    const string_view day = s.substr(0, a), month = s.substr(a + 1, b - a - 1),
                      year = s.substr(b + 1);
    if (!ParseDay(day, c.day))
        return false;
    c.month = AnyMonth(month);
    // French servers give July as "JUI" (June is "JUN"), a form no table of ls has.
    if (c.month == 0 && EqualsNoCase(month, "jui"))
        c.month = 7;
    // AnyMonth also takes a number with a CJK mark, which has no place in this form. An empty
    // month has already given 0, so month[0] is read only when it exists.
    if (c.month == 0 || IsDigit(month[0]))
        return false;
    if ((year.size() != 2 && year.size() != 4) || !ParseSmall(year, c.year))
        return false;
    c.year = FullYear(c.year, year.size());
    return true;
}

} // namespace listfields
