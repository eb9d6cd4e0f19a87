// MS-DOS style lines of Windows servers, OS/2, and the small systems whose lines start with
// a number or a bare name: an older SSH server, VxWorks, OS-9 and the wfFtp of routers.
#include "inet/core/listfamilies.h"

#include "common/asciicase.h"

namespace listfields {

namespace {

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
    } else if (i + 1 < t.size &&
               (EqualsNoCase(t[i + 1].text, "am") || EqualsNoCase(t[i + 1].text, "pm"))) {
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

// The date that starts an MS-DOS line: "09-05-99", "09-05-1999", "2002-09-02",
// "09/05/1999" or "05.09.1999" (the server's locale: "." puts the day first).
bool DosDate(string_view date, Clock& c)
{
    if (ParseYearFirst(date, '-', c) || ParseMonthDayYear(date, '-', c) ||
        ParseMonthDayYear(date, '/', c))
        return true;
    std::array<string_view, 3> p;
    if (!SplitDate(date, '.', p))
        return false;
    ParseSmall(p[0], c.day);
    ParseSmall(p[1], c.month);
    ParseSmall(p[2], c.year);
    c.year = FullYear(c.year, p[2].size());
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

} // namespace

bool DosDateLike(string_view s)
{
    Clock c;
    return DosDate(s, c);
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
    Clock c;
    if (!DosDate(t[0].text, c))
        return false;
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
        // A second size or "<DIR>" where the name begins is a column too many, not a name:
        // a grouped number, or any number after the gap a right-aligned size never leaves.
        if (next + 1 < t.size) {
            const string_view after = t[next + 1].text;
            const bool gap = t[next + 1].begin - field.end > 1;
            uint64_t n = 0;
            if (EqualsNoCase(after, "<DIR>") ||
                ((gap || after.find_first_of(",.") != string_view::npos) &&
                 ParseGroupedSize(after, n)))
                return false;
        }
        entry.isDir = false;
        nameBegin = field.end + 1;
    }
    if (nameBegin >= line.size())
        return false;
    entry.name.assign(line.substr(nameBegin));
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

// OS/2: size, attributes or "DIR", date, time, then the name two blanks further on. Some
// servers write the year as the years since 1900 ("04-23-103").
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
        if (ParseMonthDayYear(f, '-', c, true))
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
    if (i + 1 >= t.size || !ParseMonthDayYear(t[i].text, '-', c, true) ||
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
    // OS-9 names hold no blanks: another field would be a column too many.
    if (t.size != 7)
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

// The wfFtp of routers: name, size, "MM/DD/YY", the weekday with its dot, "HH:MM:SS".
//   "config.cfg     2344   06/19/03   Thur.   14:24:58"
// The names have no blanks; the listing is flat.
bool ParseWfFtp(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size != 5)
        return false;
    static constexpr string_view days[] = {"sun.", "mon.",  "tue.",   "tues.", "wed.",
                                           "thu.", "thur.", "thurs.", "fri.",  "sat."};
    bool weekday = false;
    for (string_view d : days)
        weekday = weekday || EqualsNoCase(t[3].text, d);
    Clock c;
    if (!weekday || !ParseUnsigned(t[1].text, entry.size) ||
        !ParseMonthDayYear(t[2].text, '/', c) ||
        !ParseClockTime(t[4].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    entry.name.assign(t[0].text);
    entry.lastWrite = FileTimeFromClock(c);
    return true;
}

} // namespace listfields
