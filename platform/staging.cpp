/*
 * Builds a short-lived directory for one piece of work, hands out files inside it and takes it
 * down again. MakePrivateFolder finds a parent through Base, and CreatePrivateFile gets its path
 * from StagingFile, so a name is checked before anything is opened. No state is kept between
 * calls: the caller holds the returned path and passes it to RemovePrivateFolder at the end.
 */
#include "platform/staging.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Staging {

namespace {

// A folder of this user that others cannot write into.
bool OwnFolder(const std::string& path)
{
    struct stat st;
    // lstat makes a symbolic link fail the S_ISDIR test, even when it points to a folder. The mask
    // 022 is the write bit of group and others: mode 0755 passes, 0775 does not.
    return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// A runtime folder that does not pass OwnFolder is skipped without an error and the cache folder
// is tried. A relative path in a variable counts as unset.
std::string Base(int& error)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && OwnFolder(runtime))
        return runtime;
    std::string cache;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/')
        cache = c;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    if (cache.empty()) {
        error = ENOENT;
        return {};
    }
    // mkdir makes only the last level, so a missing parent ends here with ENOENT. EEXIST goes on,
    // because the check below decides whether what is there will do.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return {};
    }
    struct stat st;
    if (::lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = ENOTDIR;
        return {};
    }
    return cache;
}

} // namespace

std::string MakePrivateFolder(const std::string& purpose, int& error)
{
    error = 0;
    const std::string base = Base(error);
    if (base.empty())
        return {};
    std::string pattern = base;
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "SkerrowFTP-" + purpose + "-XXXXXX";
    // mkdtemp writes the final name over the six X in place, so it needs a writable array with its
    // own closing NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes a new folder of mode 0700 with a name no one else holds.
    if (!::mkdtemp(buffer.data())) {
        error = errno;
        return {};
    }
    return std::string(buffer.data());
}

int RemovePrivateFolder(const std::string& folder)
{
    if (folder.empty())
        return EINVAL;
    // Opened without following a link: what is emptied is the folder itself.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Kept before close, which may change errno.
        const int e = errno;
        ::close(fd);
        return e;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat item;
        // Lookup and removal go through fd, so both stay in the opened folder even if its path
        // changes meanwhile. "." and ".." are directories and drop out here too.
        if (::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(item.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
    return ::rmdir(folder.c_str()) == 0 ? 0 : errno;
}

std::string CreatePrivateFile(const std::string& folder, const std::string& name)
{
    const std::string path = StagingFile(folder, name);
    if (path.empty())
        return {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

bool ReadPrivateFile(const std::string& path, std::string& bytes, size_t limit)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Tested before appending, so bytes never grows past limit. With a limit of 100000, reads
        // of 65536 and 34464 bytes are accepted, and one byte more fails. After a failure bytes
        // keeps what was read so far.
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

long long StagedSize(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size)
                                                                   : -1;
}

std::string StagingFile(const std::string& folder, const std::string& name)
{
    // A std::string can hold a NUL, but the system calls stop at it: "a", NUL, "b" would open "a".
    if (folder.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace Staging
