#include "common/paths.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string joinWith(const std::string& folder, const std::string& name, char separator)
{
    std::string path = folder;
    if (path.empty() || path.back() != separator)
        path += separator;
    path += name;
    return path;
}

// Splits at the last separator. Returns false, leaving parent and name alone, when
// the path has none.
bool splitAtLast(const std::string& path, char separator, std::string& parent, std::string& name)
{
    const std::string::size_type p = path.rfind(separator);
    if (p == std::string::npos)
        return false;
    parent = path.substr(0, p);
    name = path.substr(p + 1);
    return true;
}

} // namespace

std::string JoinPath_Local(const std::string& folder, const std::string& name)
{
    return joinWith(folder, name, '/');
}

std::string JoinPath_Remote(const std::string& folder, const std::string& name)
{
    return joinWith(folder, name, '/');
}

void SplitPath_Local(const std::string& path, std::string& parent, std::string& name)
{
    // The root of a volume keeps its separator, so the parent of "/a.txt" is "/",
    // never the empty text, which would name the current folder instead.
    if (splitAtLast(path, '/', parent, name) && parent.empty())
        parent = "/";
}

void SplitPath_Remote(const std::string& path, std::string& parent, std::string& name)
{
    splitAtLast(path, '/', parent, name);
    if (parent.empty())
        parent = "/";
}

std::string RemoveFirstBlank(std::string& text)
{
    const std::string::size_type p = text.find(' ');
    if (p != std::string::npos)
        text.erase(p, 1);
    return text;
}

std::string LocalPathProblem(const std::string& folder, const std::string& name)
{
    if (name.size() > LocalNameMax)
        return "its name is " + std::to_string(name.size()) + " bytes long, more than the " +
               std::to_string(LocalNameMax) + " a local name may have";
    const std::string path = JoinPath_Local(folder, name);
    if (path.size() > LocalPathMax)
        return "its local path would be " + std::to_string(path.size()) +
               " bytes long, more than the " + std::to_string(LocalPathMax) +
               " a local path may have";
    return {};
}

std::string DownloadPartName(const std::string& name)
{
    constexpr const char* Suffix = ".part";
    if (name.size() + 5 <= LocalNameMax)
        return name + Suffix;
    // FNV-1a, 64 bits, of every byte of the name.
    uint64_t hash = 1469598103934665603ULL;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    size_t keep = LocalNameMax - (1 + 16 + 5);
    // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80)
        --keep;
    return name.substr(0, keep) + "~" + digits + Suffix;
}
