#include "common/localio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

int WriteFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A zero count sets no errno and could repeat forever, so it becomes an error.
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

long ReadSome(int fd, char* data, size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void LocalBufferFree::operator()(char* p) const
{
    std::free(p);
}

LocalBuffer NewLocalBuffer()
{
    // The size must be a multiple of the alignment: 256 KiB is 64 times 4096.
    LocalBuffer buffer(static_cast<char*>(std::aligned_alloc(4096, LocalBufferSize)));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

BufferedWriter::BufferedWriter() : m_buffer(NewLocalBuffer()) {}

int BufferedWriter::append(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // With 200 KiB waiting, a 100 KiB block is split into 56 and 44.
        const size_t part = std::min(size, LocalBufferSize - m_fill);
        std::memcpy(m_buffer.get() + m_fill, data, part);
        m_fill += part;
        data += part;
        size -= part;
        if (m_fill == LocalBufferSize) {
            if (const int err = flush(fd))
                return err;
        }
    }
    return 0;
}

int BufferedWriter::flush(int fd)
{
    const int err = WriteFully(fd, m_buffer.get(), m_fill);
    if (err == 0)
        m_fill = 0;
    return err;
}

bool ReplaceFileContent(const std::string& target, const std::string& temp,
                        const std::string& content, int mode, int folderFd)
{
    struct stat st
    {
    };
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (mode < 0 && existed)
        mode = static_cast<int>(st.st_mode & 07777);
    // A private file is created private: never readable by others, not even briefly.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    mode >= 0 ? static_cast<mode_t>(mode) & 0600 : 0666);
    if (fd < 0)
        return false;
    bool ok = WriteFully(fd, content.data(), content.size()) == 0;
    // Set explicitly because the umask and the narrower creation mode may have removed bits.
    if (ok && mode >= 0)
        ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // The data must reach the disk before the rename makes it visible under the target's name.
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (folderFd >= 0)
        ::fsync(folderFd);
    return true;
}

bool MakeFolders(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}
