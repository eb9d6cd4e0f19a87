#include "platform/staging.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Staging {

int PrepareStagingFolder(const std::string& folder)
{
    if (folder.empty())
        return EINVAL;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    // Opened without following a link: whatever is checked and emptied below is the
    // folder itself, even should the name be swapped meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return EPERM;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat item;
        if (::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(item.st_mode))
            ::unlinkat(fd, entry->d_name, 0); // a file that does not go is replaced later
    }
    ::closedir(dir);
    return 0;
}

std::string StagingFile(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace Staging
