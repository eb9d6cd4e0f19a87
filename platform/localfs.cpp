/*
 * Lists mounted volumes and folder entries through system calls and turns failures into run-time
 * error numbers, errno values or a plain false. The volume list is made by ParseMountInfo, which
 * works on text alone; LocalFileSystem::volumes only feeds it the kernel's mount table. listFolder
 * and listLeftOut sort the same folder into two complementary sets, so a change to what one
 * accepts needs the same change in the other. Callers reach the object through LocalFs(), which
 * SetLocalFs can redirect; RemoveEmptyFolder is a free function and goes straight to the disk.
 */
#include "platform/localfs.h"

#include "common/datetext.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes of a path as octal escapes.
std::string Unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash, the first at most 3, so the value fits a
        // byte (\377 is 255). Anything else is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool IsPseudo(const std::string& type)
{
    static const char* const pseudo[] = {
        "proc",       "sysfs",   "devtmpfs",  "devpts",          "cgroup",      "cgroup2",
        "securityfs", "debugfs", "tracefs",   "configfs",        "fusectl",     "mqueue",
        "hugetlbfs",  "pstore",  "bpf",       "autofs",          "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",    "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return std::find(std::begin(pseudo), std::end(pseudo), type) != std::end(pseudo);
}

// Types not named here count as removable, ext4 and vfat among them. That holds only because
// ParseMountInfo has already dropped "/", pseudo file systems and mounts outside the volume
// folders.
VolumeKind KindOf(const std::string& type)
{
    if (type == "iso9660" || type == "udf")
        return VolumeKind::Optical;
    if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs" ||
        type == "fuse.sshfs" || type == "sshfs")
        return VolumeKind::Network;
    if (type == "tmpfs" || type == "ramfs")
        return VolumeKind::Unknown;
    return VolumeKind::Removable;
}

bool BelowVolumeFolders(const std::string& path)
{
    for (const char* base : {"/media/", "/run/media/", "/mnt/"}) {
        const std::string b(base);
        // The base ends in "/" and the path must be longer, so "/mnt/usb" passes while "/mnt"
        // itself does not.
        if (path.size() > b.size() && path.compare(0, b.size(), b) == 0)
            return true;
    }
    return false;
}

LocalFileSystem g_real;
// Null means g_real is in use.
LocalFileSystem* g_current = nullptr;

uint64_t FileTimeOf(const struct timespec& t)
{
    return FileTimeFromUnix(static_cast<int64_t>(t.tv_sec), static_cast<int64_t>(t.tv_nsec));
}

} // namespace

std::vector<Volume> ParseMountInfo(const std::string& text)
{
    std::vector<Volume> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // id parent major:minor root mount-point options [optional...] - type source ...
        const auto dash = std::find(f.begin(), f.end(), "-");
        // The six leading fields are fixed, so the separator is at index 6 or later. In "36 25 8:1
        // / /mnt/usb rw - ext4 /dev/sdb1 rw" it is at 6, the mount point at 4 and the type at 7.
        if (f.size() < 5 || dash == f.end() || dash + 1 == f.end() || dash - f.begin() < 6)
            continue;
        Volume v;
        // Decoded after the split at blanks; decoding first would break a path with a blank into
        // two fields.
        v.mountPath = Unescape(f[4]);
        v.fsType = *(dash + 1);
        if (v.mountPath.size() > 1 && v.mountPath.back() == '/')
            v.mountPath.pop_back();
        if (v.mountPath == "/" || IsPseudo(v.fsType) || !BelowVolumeFolders(v.mountPath))
            continue;
        v.kind = KindOf(v.fsType);
        // A later mount on the same path hides the earlier one.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Volume& o) { return o.mountPath == v.mountPath; }),
                    found.end());
        found.push_back(v);
    }
    std::sort(found.begin(), found.end(),
              [](const Volume& a, const Volume& b) { return a.mountPath < b.mountPath; });
    // The root entry is made here and not read from the text, so even an empty text yields it; its
    // fsType stays empty. It goes in after the sort to keep the first place.
    Volume root;
    root.mountPath = "/";
    root.kind = VolumeKind::Fixed;
    found.insert(found.begin(), root);
    return found;
}

// Several errno values share one number, and an errno without a case of its own gives 68. Zero
// stays zero, so the result can be tested as success or failure.
int DriveErrorNumber(int e)
{
    switch (e) {
    case 0:
        return 0;
    case EACCES:
    case EPERM:
        return 70;
    case EIO:
        return 57;
    case ENOSPC:
        return 61;
    case EMFILE:
    case ENFILE:
        return 67;
    case ENOENT:
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return 71;
    case ENOTDIR:
    case ESTALE:
        return 76;
    default:
        return 68;
    }
}

std::vector<Volume> LocalFileSystem::volumes()
{
    // If the file cannot be opened the text stays empty and the list holds "/" alone.
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

int LocalFileSystem::volumeError(const std::string& mountPath)
{
    // Opening the folder is the whole test; no entry is read. A path that is not a folder fails
    // with ENOTDIR and so gives 76.
    const int fd = ::open(mountPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return DriveErrorNumber(errno);
    ::close(fd);
    return 0;
}

bool LocalFileSystem::listFolder(const std::string& path, std::vector<LocalEntry>& entries)
{
    entries.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    // The descriptor belongs to dir and closedir closes it. Entries are looked up relative to it,
    // so the folder's path is not resolved again for each one.
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st
        {
        };
        // Links are followed: a link to a file lists as that file; a dangling one,
        // or one to a device, is left out like the device itself.
        if (::fstatat(fd, d->d_name, &st, 0) != 0)
            continue;
        LocalEntry e;
        e.name = name;
        if (S_ISDIR(st.st_mode)) {
            e.attributes = AttrDirectory;
        } else if (S_ISREG(st.st_mode)) {
            e.attributes = AttrArchive;
            // Only regular files get a size; for folders it stays 0.
            e.size = static_cast<uint64_t>(st.st_size);
            if (::faccessat(fd, d->d_name, W_OK, AT_EACCESS) != 0)
                e.attributes |= AttrReadOnly;
        } else {
            continue;
        }
        if (name[0] == '.')
            e.attributes |= AttrHidden;
        struct stat own
        {
        };
        // st describes what a link leads to, so the link itself must be recognised separately.
        // d_type usually tells; where the file system reports DT_UNKNOWN, a second stat that does
        // not follow links decides.
        if (d->d_type == DT_LNK ||
            (d->d_type == DT_UNKNOWN && ::fstatat(fd, d->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(own.st_mode)))
            e.attributes |= AttrReparsePoint;
        e.lastWrite = FileTimeOf(st.st_mtim);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    return true;
}

bool LocalFileSystem::listLeftOut(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    const int fd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // Folders and regular files known from d_type are never left out, so they need no stat.
        // Links and entries of unknown type go on to the test below.
        if (name == "." || name == ".." || d->d_type == DT_DIR || d->d_type == DT_REG)
            continue;
        // As listFolder judges it: what the entry leads to, links followed.
        struct stat st
        {
        };
        if (::fstatat(fd, d->d_name, &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorted because readdir gives no useful order; listFolder leaves its entries in readdir's
    // order.
    std::sort(names.begin(), names.end());
    return true;
}

LocalFileSystem& LocalFs()
{
    return g_current ? *g_current : g_real;
}

void SetLocalFs(LocalFileSystem* fs)
{
    // Only the pointer is kept: the caller still owns the object and must reset this before
    // destroying it.
    g_current = fs;
}

} // namespace platform

namespace platform {
int RemoveEmptyFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}
} // namespace platform
