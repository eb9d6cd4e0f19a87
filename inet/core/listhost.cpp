// Lines of the host systems: VMS, AS/400, HP NonStop, z/VM and MVS (data sets, members of
// partitioned data sets, load libraries).
#include "inet/core/listfamilies.h"

#include "common/asciicase.h"

namespace listfields {

namespace {

// The size column of VMS: blocks of 512 bytes, used or used/allocated ("2", "2/3"), or a
// size with its unit ("2KB", "1.5MB", "512B"); "******" where the server cannot tell
// (unknown, 0).
bool VmsSize(string_view s, uint64_t& size)
{
    size = 0;
    if (!s.empty() && s.find_first_not_of('*') == string_view::npos)
        return true;
    const string_view blocks = s.substr(0, s.find('/'));
    uint64_t used = 0;
    if (ParseUnsigned(blocks, used)) {
        if (used > (UINT64_MAX >> 9))
            return false;
        size = used * 512;
        return true;
    }
    if (s.size() < 2 || LowerAscii(s.back()) != 'b')
        return false;
    const string_view number = s.substr(0, s.size() - 1);
    if (ParseUnsigned(number, size))
        return true; // bytes
    return ParseUnitSize(number, size);
}

} // namespace

// A VMS file name with its version: "NAME.EXT;12".
bool VmsName(string_view s)
{
    const size_t semi = s.rfind(';');
    uint64_t version = 0;
    return semi != string_view::npos && semi > 0 && semi + 1 < s.size() && semi + 6 >= s.size() &&
           ParseUnsigned(s.substr(semi + 1), version);
}

// VMS (the DIRECTORY/FULL-like listing of its FTP servers): name;version, size, date, time,
// then owner and protection where given. Some servers leave out the time, and some give the
// month in the system's language ("2-JUI-2003").
//   "00README.TXT;1        2   2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)"
// A folder is NAME.DIR;1 and is named NAME, the way CWD takes it; a file keeps its version,
// which tells it from the file's other versions.
bool ParseVms(const Tokens& t, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 3 || !VmsName(t[0].text))
        return false;
    uint64_t size = 0;
    Clock c;
    if (!VmsSize(t[1].text, size) || !ParseDayMonthYear(t[2].text, c) || c.year < 1000)
        return false;
    size_t details = 3;
    if (t.size > 3 && t[3].text.find(':') != string_view::npos) {
        if (!ParseClockTimeFraction(t[3].text, c))
            return false;
        details = 4;
    }
    if (!ValidClock(c))
        return false;
    string_view name = t[0].text;
    const size_t semi = name.rfind(';');
    const string_view base = name.substr(0, semi);
    entry.isDir = base.size() > 4 && EqualsNoCase(base.substr(base.size() - 4), ".DIR");
    if (entry.isDir)
        name = base.substr(0, base.size() - 4);
    entry.name.assign(name);
    entry.size = size;
    entry.lastWrite = FileTimeFromClock(c);
    // Owner "[GROUP,USER]" and protection (system, owner, group, world): the owner's rights
    // are the protection's second group. Anything else there is no VMS line.
    for (size_t i = details; i < t.size; ++i) {
        const string_view f = t[i].text;
        if (f.size() >= 2 && f.front() == '(' && f.back() == ')') {
            const size_t comma = f.find(',');
            const size_t next = comma == string_view::npos ? comma : f.find(',', comma + 1);
            if (next != string_view::npos) {
                const string_view owner = f.substr(comma + 1, next - comma - 1);
                entry.readOnly = !entry.isDir && owner.find('W') == string_view::npos;
            }
        } else if (f.front() != '[' && f.back() != ']' && f.back() != ',') {
            return false;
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
    // A folder keeps the size the line gives it, as Unix folders do.
    entry.isDir = slash || kind == "*DIR" || kind == "*LIB" || kind == "*FLR" || kind == "*DDIR";
    entry.name.assign(name);
    entry.lastWrite = dated ? FileTimeFromClock(c) : 0;
    return true;
}

// HP NonStop (Guardian): file name, file code, end-of-file in bytes, date, time, owner
// and security.
//   "ALTLOG         101         28672 18-Feb-99 08:58:22 255,255 \"NUNU\""
// Where SYST named the system, a name may be longer than Guardian's eight letters (files
// of its Unix side) and the time may lack its seconds.
bool ParseNonStop(const Tokens& t, bool expected, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 5)
        return false;
    const string_view code = TrimEnd(t[1].text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    uint64_t n = 0;
    Clock c;
    if (code.size() + 1 < t[1].text.size() || !ParseUnsigned(code, n) ||
        !ParseGroupedSize(t[2].text, entry.size) || !ParseDayMonthYear(t[3].text, c) ||
        (t[4].text.size() != 8 && !(expected && t[4].text.size() == 5)) ||
        !ParseClockTime(t[4].text, c.hour, c.minute, c.second) || !ValidClock(c))
        return false;
    const string_view name = t[0].text;
    if ((name.size() > 8 && !expected) || !IsAsciiLetter(name[0]))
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

namespace {

bool MvsName(string_view s)
{
    if (s.empty() || s.size() > 44)
        return false;
    for (char ch : s) {
        if (!(IsAsciiLetter(ch) || IsDigit(ch) || OneOf("@#$.-_{}", ch)))
            return false;
    }
    return true;
}

} // namespace

// An MVS data set: volume, unit, last referred, extents, tracks used, record format,
// record length, block size, organisation, name. A partitioned data set (PO) is a folder
// of members. Migrated data sets and pseudo folders show only their name, data sets on
// tape their volume and "Tape". Tracks are no bytes: the size stays unknown.
//   "WYOSPT 3420   2003/08/16  1  200  FB      80  8053  PS  SYS1.DATA"
//   "Migrated                                                 HLQ.OLD.DATA"
//   "V43525 Tape                                              HLQ.TAPE.DATA"
bool ParseMvsDataSet(const Tokens& t, bool expected, ListEntry& entry)
{
    ResetEntry(entry);
    if (t.size < 2 || !MvsName(t[t.size - 1].text))
        return false;
    const string_view name = t[t.size - 1].text;
    if (t.size == 2 && t[0].text == "Migrated") {
        entry.isDir = false;
    } else if (t.size == 3 && t[0].text == "Pseudo" && t[1].text == "Directory") {
        entry.isDir = true;
    } else if (t.size >= 3 && t[1].text == "Tape") {
        entry.isDir = false;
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
    entry.size = size;
    return true;
}

} // namespace listfields
