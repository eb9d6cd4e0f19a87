// Unix "ls -l" lines and the servers that print their like: NetWare, Plan 9, embedded
// servers with short modes, Connect:Enterprise mailboxes, "ls -i"/"ls -s", and a numeric
// mode with a Unix time.
#include "inet/core/listfamilies.h"

#include "common/datetext.h"

namespace listfields {

namespace {

// The type and the owner's write right of a mode field, in every form servers print it:
//   "drwxr-xr-x", "-rw-r--r--+" (an ACL mark), "drwxr-xr-x1732" (a link count run into it)
//   "--rw-rw-r--", "a-rw-r--r--" (Plan 9: d, a or l, then t, then nine rights)
//   "rw-r--r--" (nine rights, no type: a file), "drwxrwx" (type and six rights)
//   "-C--E-----FTP" (Connect:Enterprise: ten flags and the protocol)
struct Mode
{
    char kind = '-'; // '-', 'd', 'l', 'b', 'c', ...
    bool ownerWrite = false;
};

bool Rights(string_view s)
{
    for (char c : s) {
        if (!OneOf("-rwxsStTlL", c))
            return false;
    }
    return true;
}

bool ReadMode(string_view p, Mode& m)
{
    if (p.size() >= 10 && OneOf("-dlbcpsDn", p[0]) && Rights(p.substr(1, 9))) {
        string_view rest = p.substr(10);
        if (!rest.empty() && OneOf("+@.", rest[0]))
            rest.remove_prefix(1);
        bool digits = true;
        for (char c : rest)
            digits = digits && IsDigit(c);
        if (digits) {
            m.kind = p[0];
            m.ownerWrite = p[2] == 'w';
            return true;
        }
    }
    if (p.size() == 11 && OneOf("-dal", p[0]) && OneOf("-t", p[1]) && Rights(p.substr(2))) {
        m.kind = p[0] == 'd' ? 'd' : '-';
        m.ownerWrite = p[3] == 'w';
        return true;
    }
    if (p.size() == 9 && Rights(p)) {
        m.kind = '-';
        m.ownerWrite = p[1] == 'w';
        return true;
    }
    if (p.size() == 7 && OneOf("-dl", p[0]) && Rights(p.substr(1))) {
        m.kind = p[0];
        m.ownerWrite = p[2] == 'w';
        return true;
    }
    if (p.size() == 13 && p.substr(0, 10).find('-') != string_view::npos) {
        for (size_t i = 0; i < 13; ++i) {
            const char c = p[i];
            if (!((c >= 'A' && c <= 'Z') || (i < 10 && c == '-')))
                return false;
        }
        m.kind = '-';
        m.ownerWrite = true;
        return true;
    }
    return false;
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
    if (!(IsAsciiLetter(before) || before == '_'))
        return false;
    return ParseUnsigned(s.substr(s.size() - digits), size);
}

// The size field before a Unix date: a number, "1, 3" of a device, "33.5k", digits run
// into the group, or a negative number some servers print for a size they cannot tell
// (read as unknown).
bool UnixSize(string_view s, bool device, uint64_t& size)
{
    size = 0;
    if (device)
        return DeviceNumbers(s);
    if (ParseUnsigned(s, size) || ParseUnitSize(s, size) || ParseGluedSize(s, size))
        return true;
    uint64_t negative = 0;
    if (s.size() > 1 && s[0] == '-' && ParseUnsigned(s.substr(1), negative)) {
        size = 0;
        return true;
    }
    return false;
}

// The field after a month and a day: "17:07" (the nearest such moment not in the future) or
// a year ("2004", "2004\xe5\xb9\xb4"), which means midnight.
bool ParseTimeOrYear(string_view s, int64_t nowUnix, Clock& c)
{
    const string_view year = WithoutCjkMark(s, CjkMark::Year);
    if (year.size() == 4 && ParseSmall(year, c.year))
        return true;
    if (!ParseClockTime(s, c.hour, c.minute, c.second, true))
        return false;
    c.year = YearForDate(c.month, c.day, c.hour, c.minute, nowUnix);
    return true;
}

bool Digits(string_view s, size_t most)
{
    if (s.empty() || s.size() > most)
        return false;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

// A date in one field: "2005-06-07", "1999/10/12", "2004.07.15" (the year first),
// "24-04-2003", "04/24/2003", "15.07.2004" (the day first with a dot, or where the first
// number cannot be a month), "01-jun-99" (a month's name), or "09-26" (month and day; the
// time or the year follows, so needsMore).
bool OneFieldDate(string_view a, Clock& c, bool& needsMore)
{
    needsMore = false;
    // Sizes, owners and groups are asked too: most fields hold no separator at all.
    if (a.size() < 5 || !IsDigit(a[0]))
        return false;
    bool separated = false;
    for (char ch : a)
        separated = separated || ch == '-' || ch == '/' || ch == '.';
    if (!separated)
        return false;
    if (a.size() == 10 && OneOf("-/.", a[4]))
        return ParseYearFirst(a, a[4], c);
    if (a.size() == 5 && a[2] == '-') {
        needsMore = true;
        return ParseSmall(a.substr(0, 2), c.month) && ParseSmall(a.substr(3), c.day);
    }
    for (char sep : {'-', '/', '.'}) {
        std::array<string_view, 3> p;
        if (!SplitDate(a, sep, p))
            continue;
        int x = 0, y = 0;
        ParseSmall(p[0], x);
        ParseSmall(p[1], y);
        ParseSmall(p[2], c.year);
        c.year = FullYear(c.year, p[2].size());
        const bool dayFirst = sep == '.' || x > 12;
        c.day = dayFirst ? x : y;
        c.month = dayFirst ? y : x;
        return true;
    }
    return ParseDayMonthYear(a, c);
}

// The date of a Unix line at token i, in every form ls prints in one locale or another:
//   "Sep  5 17:07", "Sep  5  1999"       month, day, time or year
//   "26. Juli, 20:10", "01 oct 2004"      the day before the month
//   "3 29 03:26"                          month and day as numbers (not before field 4)
//   " 6\xe6\x9c\x88 15 12:00", "2\xe6\x9c\x88  8\xe6\x97\xa5 2005"      Chinese, Japanese, Korean
//   "2005\xeb\x85\x84  1\xec\x9b\x94  6\xec\x9d\xbc"                   Korean, the year first
//   "2005-06-07 21:22", "2005-06-07 21:22:33.123456789 +0200", "06-07 21:22", "09-26 2000"
//   "1999/10/12 17:12", "24-04-2003 17:12", "2004.07.15", "01-jun-99"
// last is the index of the date's last token.
bool UnixDate(const Tokens& t, size_t i, int64_t nowUnix, Clock& c, size_t& last)
{
    if (i + 1 >= t.size)
        return false;
    const string_view a = t[i].text;
    const string_view b = t[i + 1].text;
    c = Clock{};
    bool needsMore = false;
    if (OneFieldDate(a, c, needsMore)) {
        last = i;
        if (needsMore) {
            if (i + 2 >= t.size)
                return false;
            if (b.size() == 4 && ParseSmall(b, c.year)) {
                last = i + 1;
                return true;
            }
            if (!ParseClockTime(b, c.hour, c.minute, c.second) || c.month < 1 || c.month > 12 ||
                c.day < 1 || c.day > 31)
                return false;
            c.year = YearForDate(c.month, c.day, c.hour, c.minute, nowUnix);
            last = i + 1;
            return true;
        }
        // The time may follow (a line that ends there names nothing). A field after the
        // date that starts with a digit or holds a colon is that time or a broken one, never
        // the start of a name: this form leaves it open which it is.
        if (IsDigit(b[0]) || b.find(':') != string_view::npos) {
            if (!ParseClockTimeFraction(b, c))
                return false;
            last = i + 1;
            const string_view zone = i + 2 < t.size ? t[i + 2].text : string_view();
            int offset = 0;
            // The zone of "--full-time" is shown, not applied: the clock is the server's.
            // It always follows nine digits of a second's fraction, the form of that option.
            const bool fullTime = b.size() == 18 && b[8] == '.';
            if (fullTime ||
                (zone.size() >= 2 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]))) {
                if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') ||
                    !ParseSmall(zone.substr(1), offset))
                    return false;
                last = i + 2;
            }
        }
        return true;
    }
    if (i + 2 >= t.size)
        return false;
    const string_view third = t[i + 2].text;
    if (Digits(a, 2) && Digits(b, 2)) {
        // Numbers only: a month first, or the day where the first cannot be a month. A
        // group and a size ("5 7 2004") look the same, so not where the owner would stand.
        int x = 0, y = 0;
        ParseSmall(a, x);
        ParseSmall(b, y);
        if (i < 4)
            return false;
        c.month = x <= 12 ? x : y;
        c.day = x <= 12 ? y : x;
        if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31)
            return false;
    } else if (a.size() > 4 && IsDigit(a[0]) && WithoutCjkMark(a, CjkMark::Year).size() == 4 &&
               Digits(WithoutCjkMark(a, CjkMark::Year), 4)) {
        ParseSmall(WithoutCjkMark(a, CjkMark::Year), c.year);
        if (!IsDigit(b[0]) || (c.month = AnyMonth(b)) == 0 || !ParseDay(third, c.day) ||
            WithoutCjkMark(third, CjkMark::Day).size() == third.size())
            return false;
        last = i + 2;
        if (i + 3 < t.size && IsDigit(t[i + 3].text[0])) {
            if (!ParseClockTime(t[i + 3].text, c.hour, c.minute, c.second))
                return false;
            last = i + 3;
        }
        return true;
    } else if ((c.month = AnyMonth(a)) != 0) {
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

// Where a line gives no date, the name follows the size. A date this parser cannot read
// would stand there instead ("3 29 03:26 README", "Jam 12 10:30 x", "01-ju-99 x"), and no
// rule tells every such text from a name; so the first words of a name without a date may
// hold no digit and no month, and a name like "2004 notes" is read only where a date stands
// before it.
bool DateFreeName(const Tokens& t, size_t i)
{
    for (size_t k = i; k < t.size && k < i + 4; ++k) {
        const string_view s = t[k].text;
        for (char ch : s) {
            if (IsDigit(ch))
                return false;
        }
        if (k == i && AnyMonth(s) != 0)
            return false;
    }
    return true;
}

} // namespace

bool UnixModeLike(string_view s)
{
    Mode m;
    return ReadMode(s, m);
}

// Unix "ls -l" and NetWare: mode, then links, owner and group (any of them may be absent),
// size, date, name. The date is found by its form rather than by its field number, so
// servers that leave out links, group or owner, or that put blanks in a group's name,
// parse alike.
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
    const string_view modeText = t[0].text;
    const bool netware = modeText.size() == 1 && OneOf("d-", modeText[0]) &&
                         t[1].text.size() >= 2 && t[1].text.front() == '[' &&
                         t[1].text.back() == ']';
    Mode mode;
    if (netware) {
        mode.kind = modeText[0];
        // NetWare rights: [RWCEAFMS]; no W means no writing.
        mode.ownerWrite = t[1].text.find('W') != string_view::npos;
    } else if (!ReadMode(modeText, mode)) {
        return false;
    }
    const char kind = mode.kind;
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
        // "12:5 7 pub": a minute of one digit before a name that starts with one may be
        // a minute cut in two.
        const string_view end = t[last].text;
        if (end.size() >= 2 && end[end.size() - 2] == ':' && last + 1 < t.size &&
            IsDigit(t[last + 1].text[0]))
            continue;
        nameBegin = t[last].end + 1;
        dated = true;
    }
    if (!dated) {
        // Some servers give no date at all: mode, links, owner, [group,] size, name. A date
        // that did not hold ("Feb 30", a month no table knows) is a broken line, not the
        // start of a name.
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
        if (!DateFreeName(t, at + 1))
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
    // "ls -p" and some servers mark a folder with a "/" after its name; no name holds one.
    bool slashed = false;
    if (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
        slashed = true;
    }
    if (name.empty())
        return false;

    entry.name.assign(name);
    entry.isDir = kind == 'd' || (slashed && !entry.isLink);
    entry.size = size;
    entry.lastWrite = dated ? FileTimeFromClock(c) : 0;
    entry.readOnly = !mode.ownerWrite;
    return true;
}

bool ParseNumberedUnix(string_view line, const Tokens& t, int64_t nowUnix, ListEntry& entry)
{
    uint64_t number = 0;
    for (size_t k = 1; k <= 2 && k < t.size; ++k) {
        const string_view before = t[k - 1].text;
        if (!ParseUnsigned(before, number) && !ParseUnitSize(before, number))
            return false;
        Mode m;
        if (t[k].text.size() >= 10 && ReadMode(t[k].text, m)) {
            const string_view rest = line.substr(t[k].begin);
            Tokens u;
            Tokenize(rest, MaxTokens, u);
            return ParseUnix(rest, u, nowUnix, entry);
        }
    }
    return false;
}

// The st_mode in octal, owner and group numbers, size and the Unix time of the last write,
// then the name:
//   "0100644 500 101 12345 123456789 name"
bool ParseNumericMode(string_view line, const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 6)
        return false;
    const string_view octal = t[0].text;
    if (octal.size() < 5 || octal.size() > 7)
        return false;
    unsigned mode = 0;
    for (char ch : octal) {
        if (ch < '0' || ch > '7')
            return false;
        mode = mode * 8 + static_cast<unsigned>(ch - '0');
    }
    const unsigned type = mode & 0170000;
    if (type != 0040000 && type != 0100000 && type != 0120000 && type != 0020000 &&
        type != 0060000 && type != 0010000 && type != 0140000)
        return false;
    uint64_t owner = 0, group = 0, seconds = 0;
    if (!ParseUnsigned(t[1].text, owner) || !ParseUnsigned(t[2].text, group) ||
        !ParseUnsigned(t[3].text, entry.size) || !ParseUnsigned(t[4].text, seconds) ||
        seconds >= 253402300800ULL)
        return false;
    const size_t nameBegin = t[4].end + 1;
    if (nameBegin >= line.size())
        return false;
    string_view name = line.substr(nameBegin);
    if (type == 0120000) {
        entry.isLink = true;
        const size_t arrow = name.find(" -> ");
        if (arrow != string_view::npos) {
            entry.linkTarget.assign(name.substr(arrow + 4));
            name = name.substr(0, arrow);
        }
    }
    if (name.empty())
        return false;
    entry.name.assign(name);
    entry.isDir = type == 0040000;
    entry.lastWrite = FileTimeFromUnix(static_cast<int64_t>(seconds));
    entry.readOnly = (mode & 0200) == 0;
    return true;
}

} // namespace listfields
