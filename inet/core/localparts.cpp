/*
 * Bridges the caller's strings and buffers, the local file system and the library's error codes. A
 * download is written to the file MakePartFile creates beside its target, and ReplaceWithPart then
 * renames it, so the target's name never shows a half-written file. MakePartFile leaves its
 * failure in errno and ReplaceWithPart in its error argument; the functions that check arguments,
 * open upload sources or fill caller buffers set the last error themselves.
 */
#include "inet/core/localparts.h"

#include "inet/core/api.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace skwinet {

bool CleanArgument(const char* text, std::string& out, bool allowEmpty)
{
    if (!text || (!allowEmpty && !*text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // out is filled before the line-end check, so after a refusal for CR or LF it still holds the
    // refused text.
    out = text;
    if (out.find_first_of("\r\n") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

DWORD ErrnoToError(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    // ENOSPC, 28 on Linux, becomes ERROR_LOCAL_FILE | 28; the mask keeps errno out of the upper 16
    // bits.
    default:
        // The rest keep their errno, so the caller can say it in the system's words
        // ("No space left on device") rather than one catch-all.
        return ERROR_LOCAL_FILE | static_cast<DWORD>(e & 0xffff);
    }
}

std::string PartSuffix()
{
    std::random_device rd;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".part-%08x", rd());
    return suffix;
}

int MakePartFile(const std::string& local, std::string& part)
{
    // A target whose name is near the longest a name may be (NAME_MAX) gets a part of
    // its name's first bytes, so that a name of 255 bytes still downloads.
    constexpr size_t NameMax = 255;
    const size_t slash = local.rfind('/');
    const size_t nameLength = slash == std::string::npos ? local.size() : local.size() - slash - 1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = PartSuffix();
        // The suffix has 14 bytes, so a 255-byte name gives 269, over is 14 and 241 bytes of the
        // name stay. A name already above 255 is not cut, and open then refuses it as it would the
        // target.
        const size_t over = nameLength + suffix.size() > NameMax && nameLength <= NameMax
                                ? nameLength + suffix.size() - NameMax
                                : 0;
        part = local.substr(0, local.size() - over) + suffix;
        // O_EXCL makes an existing name fail with EEXIST, the one error worth another random
        // suffix. After 16 such tries errno is still EEXIST for the caller.
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool ReplaceWithPart(const std::string& part, const std::string& local, bool failIfExists,
                     DWORD& error)
{
    // RENAME_NOREPLACE checks and renames in one kernel step, so a file created meanwhile by
    // another process is not overwritten.
    const int rc = failIfExists ? ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, local.c_str(),
                                              RENAME_NOREPLACE)
                                : ::rename(part.c_str(), local.c_str());
    if (rc == 0)
        return true;
    // errno is read before unlink, which may change it.
    error = ErrnoToError(errno);
    ::unlink(part.c_str());
    return false;
}

int OpenUploadSource(const std::string& local, struct stat& st)
{
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    // errno means something here only if open failed. A directory opens fine with O_RDONLY, so
    // S_ISREG turns it away, as not found.
    const DWORD e = fd < 0 ? ErrnoToError(errno) : ERROR_FILE_NOT_FOUND;
    if (fd >= 0)
        ::close(fd);
    SetLastError(e);
    return -1;
}

DWORD SplitSize(int64_t size, DWORD* sizeHigh)
{
    if (size < 0) {
        if (sizeHigh)
            *sizeHigh = 0xffffffffu;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return 0xffffffffu;
    }
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    // A size of 4294967295 also has 0xffffffff as its low half; the cleared last error tells it
    // from a failure. 5368709120 bytes split into high 1 and low 1073741824.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<uint64_t>(size) & 0xffffffffu);
}

BOOL CopyPathOut(const std::string& path, char* directory, DWORD* length)
{
    // On entry length is the buffer's capacity. For "/pub" a short buffer gets 5 back, counting
    // the terminator, while success reports 4, without it.
    if (path.size() + 1 > *length) {
        *length = static_cast<DWORD>(path.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(directory, path.c_str(), path.size() + 1);
    *length = static_cast<DWORD>(path.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace skwinet
