// Directory listing parsers. LIST output has no standard form (RFC 959 section 4.1.3
// leaves it to the server), so each known layout is recognised by its fields; MLSD
// follows RFC 3659 section 7.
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

uint64_t FileTimeFromClock(const Clock& c, int64_t nanoseconds = 0)
{
    return FileTimeFromUnix(UnixFromClock(c), nanoseconds);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// strchr also finds the terminating NUL, which a line of a listing may hold.
bool OneOf(const char* set, char c)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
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

// At most MaxTokens fields: enough to reach the date of every layout, and no allocation
// per line (a listing may have hundreds of thousands of them).
constexpr size_t MaxTokens = 12;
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

// Unix "ls -l" and NetWare: mode, then links, owner and group (any of them may be absent),
// size, "Mon dd hh:mm" or "Mon dd  yyyy", name. The date is found by its form rather than by
// its field number, so servers that leave out links, group or owner parse alike.
//
// The name starts after exactly one blank following the time or year. ls pads the year
// column on its left ("Sep  5  1999" against "Sep  5 17:07"), so that one blank is always the
// separator and any further blanks belong to the name. NetWare pads on the right of the date
// instead, so there the blanks before the name are all padding.
bool ParseUnix(string_view line, int64_t nowUnix, ListEntry& entry)
{
    Tokens t;
    Tokenize(line, MaxTokens, t);
    if (t.size < 5)
        return false;
    const string_view mode = t[0].text;
    const bool netware = mode.size() == 1 && OneOf("d-", mode[0]) && t[1].text.size() >= 2 &&
                         t[1].text.front() == '[' && t[1].text.back() == ']';
    if (!netware && !ValidUnixPermissions(mode))
        return false;
    const char kind = mode[0];
    const bool device = kind == 'b' || kind == 'c';

    for (size_t i = netware ? 3 : 2; i + 2 < t.size; ++i) {
        const int month = MonthFromName(t[i].text);
        if (month == 0)
            continue;
        uint64_t size = 0;
        if (device) {
            if (!DeviceNumbers(t[i - 1].text))
                continue;
        } else if (!ParseUnsigned(t[i - 1].text, size)) {
            continue;
        }
        int day = 0;
        if (!ParseSmall(t[i + 1].text, day) || day < 1 || day > 31)
            continue;
        const Token& last = t[i + 2];
        Clock c;
        c.month = month;
        c.day = day;
        if (last.text.size() == 4 && ParseSmall(last.text, c.year)) {
            // a year: midnight of that day
        } else if (ParseClockTime(last.text, c.hour, c.minute, c.second)) {
            c.year = YearForDate(month, day, c.hour, c.minute, nowUnix);
        } else {
            continue;
        }
        if (!ValidClock(c))
            continue;

        // The name: the rest of the line, cut from the original bytes.
        size_t nameBegin = last.end + 1;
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
        entry.lastWrite = FileTimeFromClock(c);
        if (netware) {
            // NetWare rights: [RWCEAFMS]; no W means no writing.
            entry.readOnly = t[1].text.find('W') == string_view::npos;
        } else {
            entry.readOnly = mode[2] != 'w';
        }
        return true;
    }
    return false;
}

// MS-DOS style of IIS and other Windows servers:
//   "09-05-99  05:07PM       <DIR>          www"
//   "09-05-1999  17:07            1,234,567 setup.exe"
// Two-digit years below 70 are 20xx, the others 19xx (the range 1970..2069).
bool ParseDos(string_view line, ListEntry& entry)
{
    Tokens t;
    Tokenize(line, 5, t);
    if (t.size < 4)
        return false;
    // date MM-DD-YY or MM-DD-YYYY
    const string_view date = t[0].text;
    if (date.size() != 8 && date.size() != 10)
        return false;
    if (date[2] != '-' || date[5] != '-')
        return false;
    Clock c;
    if (!ParseSmall(date.substr(0, 2), c.month) || !ParseSmall(date.substr(3, 2), c.day) ||
        !ParseSmall(date.substr(6), c.year))
        return false;
    if (date.size() == 8)
        c.year += c.year < 70 ? 2000 : 1900;

    // time "05:07PM", "17:07", or "05:07 PM" in two fields
    size_t next = 1;
    string_view time = t[1].text;
    string_view half;
    if (time.size() > 2 && (EqualsNoCase(time.substr(time.size() - 2), "am") ||
                            EqualsNoCase(time.substr(time.size() - 2), "pm"))) {
        half = time.substr(time.size() - 2);
        time.remove_suffix(2);
    } else if (EqualsNoCase(t[2].text, "am") || EqualsNoCase(t[2].text, "pm")) {
        half = t[2].text;
        next = 2;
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
    if (!ValidClock(c))
        return false;
    ++next;
    if (next >= t.size)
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
        // "1,234,567" or "1234567"; the digit groups are only shown, never checked.
        std::string digits;
        for (char ch : field.text) {
            if (ch != ',')
                digits.push_back(ch);
        }
        if (field.text.front() == ',' || !ParseUnsigned(digits, entry.size))
            return false;
        entry.isDir = false;
        nameBegin = field.end + 1;
    }
    if (nameBegin >= line.size())
        return false;
    entry.name.assign(line.substr(nameBegin));
    entry.isLink = false;
    entry.lastWrite = FileTimeFromClock(c);
    entry.readOnly = false;
    return true;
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
    fileTime = FileTimeFromClock(c, nanoseconds);
    return true;
}

} // namespace

bool ParseListLine(const std::string& rawLine, int64_t nowUnix, ListEntry& entry)
{
    const string_view line = TrimLineEnd(rawLine);
    if (line.empty())
        return false;
    ListEntry parsed;
    bool ok = false;
    if (line[0] == '+')
        ok = ParseEplf(line, parsed);
    else if (IsDigit(line[0]))
        ok = ParseDos(line, parsed);
    else
        ok = ParseUnix(line, nowUnix, parsed);
    if (ok)
        entry = std::move(parsed);
    return ok;
}

// RFC 3659 section 7.2: entry = [facts] SP pathname, facts = 1*(factname "=" value ";").
// Fact names and the type values are case-independent (sections 7.1, 7.5.1).
bool ParseMlsdLine(const std::string& rawLine, ListEntry& entry)
{
    const string_view line = TrimLineEnd(rawLine);
    // A value never holds ";", so the first "; " ends the facts and the pathname, which may
    // hold anything, follows byte for byte. A line without facts starts with the blank.
    string_view facts;
    string_view name;
    if (!line.empty() && line[0] == ' ') {
        name = line.substr(1);
    } else {
        size_t end = line.find("; ");
        if (end != string_view::npos) {
            facts = line.substr(0, end + 1);
            name = line.substr(end + 2);
        } else {
            // Some servers leave out the last ";".
            end = line.find(' ');
            if (end == string_view::npos)
                return false;
            facts = line.substr(0, end);
            name = line.substr(end + 1);
        }
    }
    if (name.empty())
        return false;

    ListEntry parsed;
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
    entry = std::move(parsed);
    return true;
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
