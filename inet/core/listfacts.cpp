// Lines made of facts: EPLF (a "+" and facts before a TAB) and MLSD (RFC 3659 section 7),
// the latter also where a server sends them as its LIST lines.
#include "inet/core/listfamilies.h"

#include "common/asciicase.h"
#include "common/datetext.h"

namespace listfields {

// EPLF: "+" then facts separated by ",", a TAB, then the name.
//   "+i8388621.48594,m825718503,r,s280,up644,\tdjb.html"
// A fact of a known kind whose value cannot be read makes the line unreadable, as would a
// broken field of any other family. The name "." is the folder itself, no entry.
LineKind ParseEplf(string_view line, ListEntry& entry)
{
    const size_t tab = line.find('\t');
    if (line.size() < 2 || line[0] != '+' || tab == string_view::npos || tab + 1 >= line.size())
        return LineKind::Unreadable;
    const string_view name = line.substr(tab + 1);
    if (name == ".")
        return LineKind::NoEntry;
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
                return LineKind::Broken;
            break;
        case 'm': {
            uint64_t seconds = 0;
            // seconds since 1970, UTC; beyond year 9999 is garbage
            if (!ParseUnsigned(value, seconds) || seconds >= 253402300800ULL)
                return LineKind::Broken;
            lastWrite = FileTimeFromUnix(static_cast<int64_t>(seconds));
            break;
        }
        case 'u':
            if (!value.empty() && value[0] == 'p') {
                uint64_t mode = 0;
                const string_view octal = value.substr(1);
                if (octal.empty() || octal.size() > 6)
                    return LineKind::Broken;
                for (char ch : octal) {
                    if (ch < '0' || ch > '7')
                        return LineKind::Broken;
                    mode = mode * 8 + static_cast<uint64_t>(ch - '0');
                }
                hasMode = true;
                ownerWrite = (mode & 0200) != 0;
            }
            break;
        default:
            break; // "r", "i..." and facts of later versions
        }
    }
    ResetEntry(entry);
    entry.name.assign(name);
    entry.isDir = dir;
    entry.size = dir ? 0 : size;
    entry.lastWrite = lastWrite;
    entry.readOnly = hasMode && !ownerWrite;
    return LineKind::Entry;
}

bool MlsdLike(string_view line)
{
    // A fact name first (RFC 3659 section 7.2: letters, digits, ".", "-" and the like),
    // then "=" before any ";" or blank, and a ";" somewhere after it.
    if (line.empty() || !IsAsciiLetter(line[0]))
        return false;
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '=')
            return line.find(';', i) != string_view::npos;
        if (!(IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_'))
            return false;
    }
    return false;
}

// RFC 3659 section 7.2: entry = [facts] SP pathname, facts = 1*(factname "=" value ";").
// Fact names and the type values are case-independent (sections 7.1, 7.5.1). A fact
// without "=", or a size or a modify time that cannot be read, makes the line unreadable;
// the folder's own and its parent's facts (cdir, pdir) name no entry of it.
LineKind ParseMlsdFacts(string_view line, ListEntry& entry)
{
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
                return line.find('=') != string_view::npos ? LineKind::Broken
                                                           : LineKind::Unreadable;
            facts = line.substr(0, end);
            name = line.substr(end + 1);
        }
    }
    if (name.empty())
        return LineKind::Broken;

    bool dir = false, link = false, hasPerm = false, permWrite = false;
    uint64_t size = 0, lastWrite = 0;
    string_view target;
    while (!facts.empty()) {
        const size_t semi = facts.find(';');
        const string_view fact = facts.substr(0, semi);
        facts = semi == string_view::npos ? string_view() : facts.substr(semi + 1);
        if (fact.empty())
            continue;
        const size_t eq = fact.find('=');
        if (eq == string_view::npos || eq == 0)
            return LineKind::Broken;
        const string_view key = fact.substr(0, eq);
        const string_view value = fact.substr(eq + 1);
        if (EqualsNoCase(key, "type")) {
            if (EqualsNoCase(value, "dir")) {
                dir = true;
            } else if (EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir")) {
                return LineKind::NoEntry;
            } else if (StartsWithNoCase(value, "OS.unix=slink") ||
                       StartsWithNoCase(value, "OS.unix=symlink")) {
                // "OS.unix=slink:/usr/bin": the target follows the colon, when given.
                link = true;
                const size_t colon = value.find(':');
                if (colon != string_view::npos)
                    target = value.substr(colon + 1);
            }
            // "file" and the OS-specific types of other objects are files
        } else if (EqualsNoCase(key, "size")) {
            if (!ParseUnsigned(value, size))
                return LineKind::Broken;
        } else if (EqualsNoCase(key, "modify")) {
            if (!ParseMlsdTime(value, lastWrite))
                return LineKind::Broken;
        } else if (EqualsNoCase(key, "perm")) {
            hasPerm = true;
            permWrite = value.find_first_of("wW") != string_view::npos;
        }
    }
    ResetEntry(entry);
    entry.isDir = dir;
    entry.isLink = link;
    entry.linkTarget.assign(target);
    entry.size = dir ? 0 : size;
    entry.lastWrite = lastWrite;
    entry.readOnly = !dir && hasPerm && !permWrite;
    entry.name.assign(name);
    return LineKind::Entry;
}

} // namespace listfields
