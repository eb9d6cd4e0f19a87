// Directory listings. LIST output has no standard form (RFC 959 section 4.1.3 leaves it to
// the server), so each known layout is recognised by its fields, and the server's SYST reply
// decides where a line fits more than one; MLSD follows RFC 3659 section 7. The families'
// parsers live in listunix.cpp, listpc.cpp, listhost.cpp and listfacts.cpp; this file
// chooses among them and reads a listing line by line.
#include "inet/core/listparse.h"

#include "common/asciicase.h"
#include "inet/core/listfamilies.h"

#include <string_view>
#include <utility>

using namespace listfields;
using std::string_view;

namespace {

using Layout = ListingReader::Layout;

// Lines come from a data connection split at LF; a CR before it is part of the line end.
string_view TrimLineEnd(string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// "total 12" of ls in its locales, also as "total: 12", "Total 4.0K" or "total 12 blocks".
bool TotalLine(const Tokens& t)
{
    static constexpr string_view totals[] = {
        "total", "insgesamt", "totale", "totaal", "totalt", "razem", "celkem", "\xc3\xb6sszesen",
        "\xd0\xb8\xd1\x82\xd0\xbe\xd0\xb3\xd0\xbe",                     // итого
        "\xe5\x90\x88\xe8\xa8\x88",                                     // 合計
        "\xe6\x80\xbb\xe7\x94\xa8\xe9\x87\x8f",                         // 总用量
        "\xe7\xb8\xbd\xe7\x94\xa8\xe9\x87\x8f",                         // 總用量
        "\xec\xb4\x9d",                                                 // 총
    };
    if (t.size < 2 || t.size > 3)
        return false;
    uint64_t n = 0;
    const string_view count = TrimEnd(t[1].text, ",");
    if (!ParseGroupedSize(count, n) && !ParseUnitSize(count, n))
        return false;
    const string_view word = TrimEnd(t[0].text, ":");
    for (string_view total : totals) {
        if (EqualsNoCase(word, total))
            return true;
    }
    return false;
}

// Lines that are no entry: totals, headers and rulers of the families. A header may
// announce how the lines after it read.
bool NoEntry(const Tokens& t, Layout& layout)
{
    if (t.size == 0)
        return true;
    const string_view a = t[0].text;
    const string_view b = t.size > 1 ? t[1].text : string_view();
    if (TotalLine(t))
        return true;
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

// Whether a line no family read has the form of an entry's line: its mode, its date or its
// versioned name stands where that family puts it. Such a line held a file or folder that
// the listing cannot show.
bool EntryForm(const Tokens& t)
{
    const string_view a = t[0].text;
    if (UnixModeLike(a) || (a.size() == 1 && OneOf("d-", a[0]) && t.size > 1 &&
                            t[1].text.size() > 2 && t[1].text.front() == '['))
        return true;
    uint64_t n = 0;
    if (t.size > 1 && ParseUnsigned(a, n) && UnixModeLike(t[1].text) && t[1].text.size() >= 10)
        return true;
    return DosDateLike(a) || (t.size > 1 && VmsName(a));
}

// One LIST line of any family, each family recognised by its fields. The system named by
// SYST admits the forms that are too bare to tell their family: on MVS a member's name alone
// and a data set line without a date, on HP NonStop its longer names.
LineKind ParseLine(string_view line, ServerSystem system, int64_t nowUnix, Layout& layout,
                   ListEntry& entry)
{
    if (line.empty())
        return LineKind::NoEntry;
    if (line[0] == '+')
        return ParseEplf(line, entry);
    if (MlsdLike(line))
        return ParseMlsdFacts(line, entry);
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
            ParseOs9(line, t, entry) || ParseNumberedUnix(line, t, nowUnix, entry) ||
            ParseNumericMode(line, t, entry))
            return LineKind::Entry;
    }
    if (ParseVms(t, entry))
        return LineKind::Entry;
    if (t.size == 1 && VmsName(t[0].text))
        return LineKind::Pending; // a long VMS name: its details follow on the next line
    if (ParseAs400(line, t, entry) || ParseNonStop(t, system == ServerSystem::NonStop, entry) ||
        ParseZvm(t, entry) || ParseWfFtp(t, entry) || ParseMvsDataSet(t, mvs, entry) ||
        ParsePdsMember(t, mvs, entry))
        return LineKind::Entry;
    return EntryForm(t) ? LineKind::Broken : LineKind::Unreadable;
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

bool ParseMlsdLine(std::string_view rawLine, ListEntry& entry)
{
    ListEntry parsed;
    if (ParseMlsdFacts(TrimLineEnd(rawLine), parsed) != LineKind::Entry)
        return false;
    entry = std::move(parsed);
    return true;
}

ListingReader::ListingReader(ServerSystem system, int64_t nowUnix, bool mlsd)
    : m_system(system), m_now(nowUnix), m_mlsd(mlsd)
{
}

bool ListingReader::Line(string_view rawLine, ListEntry& entry)
{
    const string_view line = TrimLineEnd(rawLine);
    // Parsed into an entry kept from line to line, whose room the next line reuses.
    ListEntry& parsed = m_parsed;
    if (m_mlsd) {
        if (line.empty())
            return false;
        switch (ParseMlsdFacts(line, parsed)) {
        case LineKind::Entry:
            std::swap(entry, parsed);
            return true;
        case LineKind::NoEntry:
            return false;
        case LineKind::Broken:
            unreadable(line, true);
            return false;
        default:
            unreadable(line, false);
            return false;
        }
    }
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
        unreadable(joined, true);
    }
    switch (ParseLine(line, m_system, m_now, m_layout, parsed)) {
    case LineKind::Entry:
        std::swap(entry, parsed);
        return true;
    case LineKind::Pending:
        m_pending.assign(TrimEnd(line, " \t"));
        return false;
    case LineKind::Unreadable:
        unreadable(line, false);
        return false;
    case LineKind::Broken:
        unreadable(line, true);
        return false;
    case LineKind::NoEntry:
        return false;
    }
    return false;
}

void ListingReader::Finish()
{
    if (!m_pending.empty()) {
        unreadable(m_pending, true);
        m_pending.clear();
    }
}

void ListingReader::unreadable(string_view line, bool entry)
{
    m_lost += entry;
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
    // Each entry has its one line: where that line is lost, so is the entry, and the user
    // must not take the list for the whole folder.
    if (m_lost == 1)
        report += "1 file or folder is not shown: its listing line could not be read.\r\n";
    else if (m_lost > 1)
        report += std::to_string(m_lost) +
                  " files or folders are not shown: their listing lines could not be read.\r\n";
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
