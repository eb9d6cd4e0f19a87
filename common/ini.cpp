#include "ini.h"

#include "common/asciicase.h"
#include "common/localio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* TempFileName = "Temp.Ini";

// One line of the file; end keeps the line's own terminator ("\r\n", "\n" or "" for an
// unterminated last line) so lines we do not touch are written back byte for byte.
struct Line
{
    std::string text;
    std::string end;
};

enum class Kind { Other, Section, Key };

struct Parsed
{
    Kind kind = Kind::Other;
    std::string name;  // section name or key, trimmed
    std::string value; // key value, trimmed and unquoted
    size_t equals = 0; // position of '=' in a key line
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t nl = content.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        size_t textEnd = nl;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back(
            {content.substr(start, textEnd - start), content.substr(textEnd, nl + 1 - textEnd)});
        start = nl + 1;
    }
    return lines;
}

Parsed ParseLine(const std::string& text)
{
    Parsed p;
    std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';')
        return p;
    if (t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string_view::npos) {
            p.kind = Kind::Section;
            p.name = std::string(Trim(t.substr(1, close - 1)));
        }
        return p;
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return p;
    std::string_view key = Trim(std::string_view(text).substr(0, eq));
    if (key.empty())
        return p;
    std::string_view value = Trim(std::string_view(text).substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    p.kind = Kind::Key;
    p.name = std::string(key);
    p.value = std::string(value);
    p.equals = eq;
    return p;
}

// Reads the whole file. absent is set when it does not exist; any other failure is false,
// so a writer never mistakes an unreadable file for an empty one and wipes it.
bool ReadWhole(const std::string& path, std::string& content, bool& absent)
{
    content.clear();
    absent = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        absent = (errno == ENOENT);
        return absent;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string FolderOf(const std::string& file)
{
    size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
std::string CutToBuffer(const std::string& text, int bufferSize)
{
    size_t limit = bufferSize > 0 ? static_cast<size_t>(bufferSize - 1) : 0;
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

bool HasLineBreakOrNul(const std::string& s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The new content of the file with key = value set in section.
std::string ApplyWrite(const std::string& content, const std::string& section,
                       const std::string& key, const std::string& value)
{
    std::vector<Line> lines = SplitLines(content);
    // A file of our own making uses LF; one that came with CR LF keeps CR LF.
    std::string eol = "\n";
    for (const Line& l : lines) {
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    }

    bool inMatch = false;
    bool seenSection = false; // the first matching section has been entered
    bool inFirst = false;
    size_t insertAfter = 0; // last key line (or the header) of the first matching section
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(lines[i].text);
        if (p.kind == Kind::Section) {
            inMatch = EqualsNoCase(p.name, section);
            inFirst = inMatch && !seenSection;
            if (inFirst) {
                seenSection = true;
                insertAfter = i;
            }
            continue;
        }
        if (p.kind != Kind::Key || !inMatch)
            continue;
        if (EqualsNoCase(p.name, key)) {
            // Keep the key as the file spells it; only the value changes.
            lines[i].text = lines[i].text.substr(0, p.equals + 1) + value;
            std::string out;
            for (const Line& l : lines)
                out += l.text + l.end;
            return out;
        }
        if (inFirst)
            insertAfter = i;
    }

    if (!lines.empty() && lines.back().end.empty())
        lines.back().end = eol;
    Line added{key + "=" + value, eol};
    if (seenSection) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1), added);
    } else {
        lines.push_back({"[" + section + "]", eol});
        lines.push_back(added);
    }
    std::string out;
    for (const Line& l : lines)
        out += l.text + l.end;
    return out;
}

// Writes content to Temp.Ini beside target, makes it durable and renames it over target,
// so that a crash leaves either the old file or the new one, never a torn one.
bool ReplaceFile(const std::string& target, const std::string& content, int folderFd)
{
    std::string folder = FolderOf(target);
    return ReplaceFileContent(target, (folder == "/" ? folder : folder + "/") + TempFileName,
                              content, -1, folderFd);
}

} // namespace

IniFolderLock::IniFolderLock(const std::string& folder)
{
    m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    int rc;
    do {
        rc = flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    m_locked = (rc == 0);
}

IniFolderLock::~IniFolderLock()
{
    if (m_fd >= 0)
        close(m_fd); // releases the lock
}

std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue, int bufferSize)
{
    std::string content;
    bool absent = false;
    if (!ReadWhole(file, content, absent))
        return CutToBuffer(defaultValue, bufferSize);
    bool inMatch = false;
    for (const Line& line : SplitLines(content)) {
        Parsed p = ParseLine(line.text);
        if (p.kind == Kind::Section)
            inMatch = EqualsNoCase(p.name, section);
        else if (p.kind == Kind::Key && inMatch && EqualsNoCase(p.name, key))
            return CutToBuffer(p.value, bufferSize);
    }
    return CutToBuffer(defaultValue, bufferSize);
}

bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value)
{
    // A line break in any part would split the entry and could plant other keys; a '=' in
    // the key or a ']' in the section could never be read back as written.
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value))
        return false;
    if (Trim(key).empty() || key != Trim(key) || key.find('=') != std::string::npos ||
        key.front() == ';' || key.front() == '[')
        return false;
    if (section.find(']') != std::string::npos || section != Trim(section))
        return false;

    IniFolderLock lock(FolderOf(file));
    if (!lock.locked())
        return false;

    // Re-read under the lock: another process may have written since we last looked.
    std::string content;
    bool absent = false;
    if (!ReadWhole(file, content, absent))
        return false;
    if (!absent && access(file.c_str(), W_OK) != 0)
        return false; // a read-only settings file stays as the user left it
    std::string updated = ApplyWrite(content, section, key, value);
    if (!absent && updated == content)
        return true;
    return ReplaceFile(file, updated, lock.fd());
}
