#include "common/fileinfo.h"

#include "common/datetext.h"
#include "common/sizetext.h"

#include <sys/stat.h>
#include <unistd.h>

bool GetFileInfo(const std::string& path, std::string& sizeText, std::string& dateText)
{
    // An exact look-up: a name with "*" or "?" names that file only, never the first
    // entry a pattern would match.
    struct stat st = {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    // Only regular files count: sockets, FIFOs and devices would hang whoever reads them.
    if (!S_ISREG(st.st_mode))
        return false;
    sizeText = SizeText(static_cast<uint64_t>(st.st_size));
    dateText = FileDateText(FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    return true;
}

bool FolderExists(const std::string& path)
{
    // Entering a folder needs search permission on it (and on every folder above,
    // which stat already needs); asked with the effective ids, as chdir would be,
    // so the process's current folder is never touched.
    struct stat st = {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return eaccess(path.c_str(), X_OK) == 0;
}
