#include "engine/localfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files and times StampActiveFileOnSignal uses: one slot per LocalFile, since the
// connections of a job each write their own file.
constexpr int StampSlots = 32;
struct StampSlot
{
    volatile sig_atomic_t fd = -1;      // the descriptor the file is written through
    volatile sig_atomic_t stampFd = -1; // a second one of the same file, to stamp it by
    volatile time_t time = 0;
};
StampSlot g_stamps[StampSlots];
std::atomic<unsigned> g_nextSlot{0};

// The folder itself, held open so the file is created in it and nowhere else.
class FolderHandle
{
public:
    explicit FolderHandle(const std::string& folder)
        : m_fd(::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool BareName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

LocalFile::LocalFile()
    : m_slot(static_cast<int>(g_nextSlot.fetch_add(1) % StampSlots)), m_buffer(NewLocalBuffer())
{
}

LocalFile::~LocalFile()
{
    CloseActiveFile();
}

int LocalFile::OpenFileToWrite(const std::string& folder, const std::string& name)
{
    CloseActiveFile();
    if (!BareName(name))
        return EINVAL;
    FolderHandle dir(folder);
    if (dir.fd() < 0)
        return errno;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir.fd(), name.c_str(), flags, 0666);
    if (fd < 0 && errno == EACCES) {
        // A read-only file is replaced as the user asked for: give it write
        // permission, as clearing the read-only attribute would, and try once more.
        struct stat st
        {
        };
        if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::fchmodat(dir.fd(), name.c_str(), st.st_mode | S_IWUSR, 0) == 0)
            fd = ::openat(dir.fd(), name.c_str(), flags, 0666);
        else
            errno = EACCES;
    }
    if (fd < 0)
        return errno;
    return adopt(fd);
}

int LocalFile::adopt(int fd)
{
    disarm();
    m_fd = fd;
    m_writing = true;
    m_writer.reset();
    m_stamped = false;
    m_sinceStamp = 0;
    m_reserved = m_reserveTo = 0;
    return 0;
}

int LocalFile::OpenFileToAppend(const std::string& folder, const std::string& name, int64_t size)
{
    CloseActiveFile();
    if (!BareName(name))
        return EINVAL;
    FolderHandle dir(folder);
    if (dir.fd() < 0)
        return errno;
    const int fd = ::openat(dir.fd(), name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) {
        ::close(fd);
        return EAGAIN;
    }
    return adopt(fd);
}

void StampActiveFileOnSignal()
{
    // The library's thread may be writing a block into a file while this runs, and each
    // write it begins sets the file's time to now. So the descriptor it writes through
    // is first turned to /dev/null: no write on the file begins after that. A write begun
    // before has set its time at its start; after a pause that lets any such write get
    // past that point, the stamp comes last.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    bool armed = false;
    for (const StampSlot& slot : g_stamps) {
        const int fd = slot.fd;
        if (fd < 0 || slot.stampFd < 0)
            continue;
        armed = true;
        if (null >= 0)
            ::dup2(null, fd);
    }
    if (!armed)
        return;
    const struct timespec pause = {0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    for (const StampSlot& slot : g_stamps) {
        const int fd = slot.stampFd;
        if (slot.fd < 0 || fd < 0)
            continue;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {slot.time, 0}};
        ::futimens(fd, times);
    }
}

void LocalFile::disarm()
{
    StampSlot& slot = g_stamps[m_slot];
    slot.fd = -1;
    if (const int fd = slot.stampFd; fd >= 0) {
        slot.stampFd = -1;
        ::close(fd);
    }
}

void LocalFile::StampWith(int64_t seconds)
{
    m_stamp = seconds;
    m_stamped = true;
    stamp();
}

void LocalFile::stamp()
{
    if (!m_stamped || m_fd < 0)
        return;
    StampSlot& slot = g_stamps[m_slot];
    slot.time = static_cast<time_t>(m_stamp);
    if (slot.stampFd < 0)
        slot.stampFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    slot.fd = m_fd; // armed last, once the stamp's own descriptor is there
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(m_stamp), 0}};
    ::futimens(slot.stampFd >= 0 ? slot.stampFd : m_fd, times);
    m_sinceStamp = 0;
}

int LocalFile::AddToFile(const char* block, size_t length, int64_t& ptr)
{
    if (m_fd < 0 || !m_writing)
        return EBADF;
    if (const int err = m_writer.append(m_fd, block, length)) {
        drop();
        return err;
    }
    AddedToFile(length, ptr);
    return 0;
}

void LocalFile::AddedToFile(size_t length, int64_t& ptr)
{
    ptr += static_cast<int64_t>(length);
    // Writes have reached the disk since the last stamp: mark the file again now and
    // then (a Cancel's SIGTERM marks it once more, StampActiveFileOnSignal).
    m_sinceStamp += length;
    if (m_stamped && m_sinceStamp >= StampInterval)
        stamp();
    if (m_reserveTo > 0)
        reserveAhead(ptr - 1);
}

int LocalFile::WriteDescriptor(int& error)
{
    error = 0;
    if (m_fd < 0 || !m_writing) {
        error = EBADF;
        return -1;
    }
    if ((error = m_writer.flush(m_fd)) != 0) {
        drop();
        return -1;
    }
    return m_fd;
}

void LocalFile::ReserveSpace(int64_t size)
{
    if (m_fd < 0 || !m_writing || size <= 0)
        return;
    m_reserveTo = size;
    m_reserved = 0;
    reserveAhead(0);
}

void LocalFile::reserveAhead(int64_t written)
{
    if (m_reserved >= m_reserveTo || written + ReserveStep / 2 < m_reserved)
        return;
    const int64_t end = std::min(m_reserveTo, written + ReserveStep);
    // A file system without the call, or without room, leaves the writes to say so.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_reserved),
                    static_cast<off_t>(end - m_reserved)) == 0)
        m_reserved = end;
    else
        m_reserveTo = 0;
}

int LocalFile::ReadDescriptor() const
{
    return m_fd >= 0 && !m_writing && m_next == m_fill ? m_fd : -1;
}

void LocalFile::ReadByOther(size_t length, int64_t fileSize, int64_t& ptr)
{
    ptr += static_cast<int64_t>(length);
    if (ptr > fileSize)
        drop();
}

int LocalFile::giveBackReserve()
{
    const int64_t reserved = m_reserved;
    m_reserved = m_reserveTo = 0;
    struct stat st
    {
    };
    // Cut short: the blocks taken for the rest go back to the disk.
    if (reserved > 0 && m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_size < reserved &&
        ::ftruncate(m_fd, st.st_size) != 0)
        return errno;
    return 0;
}

void LocalFile::drop()
{
    giveBackReserve();
    disarm();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writer.reset();
    m_fill = 0;
    m_next = 0;
}

int LocalFile::OpenFileToRead(const std::string& folder, const std::string& name,
                              int64_t& fileBytes)
{
    CloseActiveFile();
    fileBytes = 0;
    if (!BareName(name))
        return EINVAL;
    FolderHandle dir(folder);
    if (dir.fd() < 0)
        return errno;
    // Non-blocking open, so that a FIFO standing at the name cannot hang the engine;
    // only regular files are sent.
    const int fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return err;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_writing = false;
    m_fill = m_next = 0;
    fileBytes = st.st_size;
    return 0;
}

int LocalFile::SeekRead(int64_t offset)
{
    if (m_fd < 0 || m_writing)
        return EBADF;
    if (::lseek(m_fd, offset, SEEK_SET) < 0)
        return errno;
    m_fill = m_next = 0;
    return 0;
}

int LocalFile::ReadAt(int64_t offset, char* block, size_t length, size_t& got) const
{
    got = 0;
    if (m_fd < 0 || m_writing)
        return EBADF;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, block + got, length - got, offset + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int LocalFile::ReadFromFile(char* block, size_t blockLength, int64_t fileSize, int64_t& ptr,
                            int64_t& bytesLeft, size_t& bytesRead)
{
    bytesRead = 0;
    bytesLeft = fileSize - ptr + 1;
    if (m_fd < 0 || m_writing)
        return EBADF;
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(blockLength), std::max<int64_t>(bytesLeft, 0)));
    while (bytesRead < want) {
        if (m_next == m_fill) {
            const long n = ReadSome(m_fd, m_buffer.get(), BufferSize);
            if (n <= 0) {
                // A file that shrank while it was sent ends early: that is an error
                // too, or the server would keep a short file without a word.
                const int err = n < 0 ? errno : EIO;
                drop();
                return err;
            }
            m_fill = static_cast<size_t>(n);
            m_next = 0;
        }
        const size_t part = std::min(want - bytesRead, m_fill - m_next);
        std::memcpy(block + bytesRead, m_buffer.get() + m_next, part);
        m_next += part;
        bytesRead += part;
    }
    ReadByOther(bytesRead, fileSize, ptr);
    return 0;
}

int LocalFile::CloseActiveFile()
{
    if (m_fd < 0)
        return 0;
    int err = m_writing ? m_writer.flush(m_fd) : 0;
    if (m_writing) {
        if (const int e = giveBackReserve(); e != 0 && err == 0)
            err = e;
        stamp();
    }
    m_stamped = false;
    disarm();
    if (::close(m_fd) != 0 && err == 0)
        err = errno;
    m_fd = -1;
    m_fill = m_next = 0;
    return err;
}

bool LocalFileState(const std::string& folder, const std::string& name, int64_t& size,
                    int64_t& mtime)
{
    size = 0;
    mtime = 0;
    if (!BareName(name))
        return false;
    FolderHandle dir(folder);
    struct stat st
    {
    };
    if (dir.fd() < 0 || ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    size = st.st_size;
    mtime = st.st_mtim.tv_sec;
    return true;
}

int StampInFolder(const std::string& folder, const std::string& name, int64_t seconds)
{
    if (!BareName(name))
        return EINVAL;
    FolderHandle dir(folder);
    if (dir.fd() < 0)
        return errno;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(dir.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int RenameInFolder(const std::string& folder, const std::string& from, const std::string& to)
{
    if (!BareName(from) || !BareName(to))
        return EINVAL;
    FolderHandle dir(folder);
    if (dir.fd() < 0)
        return errno;
    // The part carries the server file's date (its stamp), which the download keeps.
    if (::renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) != 0)
        return errno;
    return 0;
}

int64_t NextBlock(int64_t block, int64_t micros, int64_t first)
{
    // Filled in under 5 ms: the link is fast enough for twice the block, which it then
    // fills in under 10 ms. Over 40 ms: the link has slowed, and the progress must not
    // wait for a large block; it starts again from the first.
    constexpr int64_t FastBlockMicros = 5000;
    constexpr int64_t SlowBlockMicros = 40000;
    if (micros < FastBlockMicros)
        return std::max(std::min(block * 2, LargestBlock), block);
    if (micros > SlowBlockMicros)
        return first;
    return block;
}

int64_t UploadBlockSize(int64_t fileSize)
{
    return fileSize % 64 == 10 ? TransferBlockSize + 1 : TransferBlockSize;
}

int64_t NextUploadBlock(int64_t bytesLeft, int64_t blockSize)
{
    return bytesLeft >= blockSize ? blockSize : bytesLeft;
}
