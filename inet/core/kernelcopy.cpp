#include "inet/core/kernelcopy.h"

#include "common/localio.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace skwinet {

namespace {

std::atomic<bool> g_refuse{false};
std::atomic<bool> g_sendfileHere{false};

// The largest pipe an unprivileged process may ask for by default: one call then moves
// as much as the engine's largest block.
constexpr int WantedPipeSize = 1 << 20;

bool refusal(int e)
{
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// What failed in a sendfile: the socket side, or else the file.
bool socketError(int e)
{
    return e == EPIPE || e == ECONNRESET || e == ENOTCONN || e == ETIMEDOUT || e == ENOTSOCK ||
           e == EHOSTUNREACH || e == ENETUNREACH || e == ECONNABORTED;
}

// sendfile has no MSG_NOSIGNAL: a peer that has gone would raise SIGPIPE and end the
// program. Unless the program ignores the signal, it is held back on this thread for the
// call and a pending one taken.
class NoSigPipe
{
public:
    NoSigPipe()
    {
        struct sigaction now
        {
        };
        m_needed = ::sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_IGN;
        if (!m_needed)
            return;
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~NoSigPipe()
    {
        if (!m_needed)
            return;
        if (!m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigPipe(const NoSigPipe&) = delete;
    NoSigPipe& operator=(const NoSigPipe&) = delete;

private:
    bool m_needed = false;
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

CopyResult fromWait(NetResult w)
{
    switch (w) {
    case NetResult::Timeout:
        return CopyResult::Timeout;
    case NetResult::Interrupted:
        return CopyResult::Interrupted;
    default:
        return CopyResult::Failed;
    }
}

// The bytes in the pipe that the file would not take by splice, written by copy.
int copyOut(int pipeFd, int fileFd, size_t size, size_t& moved)
{
    char chunk[64 * 1024];
    while (size > 0) {
        const long n = ReadSome(pipeFd, chunk, std::min(size, sizeof chunk));
        if (n <= 0)
            return n < 0 ? errno : EIO;
        if (const int e = WriteFully(fileFd, chunk, static_cast<size_t>(n)))
            return e;
        moved += static_cast<size_t>(n);
        size -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

SplicePipe::SplicePipe(SplicePipe&& o) noexcept
    : m_fd{o.m_fd[0], o.m_fd[1]}, m_capacity(o.m_capacity), m_fileRefuses(o.m_fileRefuses),
      m_checkedFd(o.m_checkedFd)
{
    o.m_fd[0] = o.m_fd[1] = -1;
    o.m_capacity = 0;
}

SplicePipe& SplicePipe::operator=(SplicePipe&& o) noexcept
{
    if (this != &o) {
        reset();
        m_fd[0] = o.m_fd[0];
        m_fd[1] = o.m_fd[1];
        m_capacity = o.m_capacity;
        m_fileRefuses = o.m_fileRefuses;
        m_checkedFd = o.m_checkedFd;
        o.m_fd[0] = o.m_fd[1] = -1;
        o.m_capacity = 0;
    }
    return *this;
}

bool SplicePipe::open()
{
    if (m_fd[0] >= 0)
        return true;
    if (::pipe2(m_fd, O_CLOEXEC) != 0) {
        m_fd[0] = m_fd[1] = -1;
        return false;
    }
    // A smaller pipe only means more calls; the size is what the kernel granted.
    ::fcntl(m_fd[1], F_SETPIPE_SZ, WantedPipeSize);
    const int size = ::fcntl(m_fd[1], F_GETPIPE_SZ);
    m_capacity = size > 0 ? static_cast<size_t>(size) : 65536;
    return true;
}

void SplicePipe::reset()
{
    for (int& fd : m_fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    m_capacity = 0;
    m_checkedFd = -1;
}

CopyResult SpliceToFile(int socketFd, SplicePipe& pipe, int fileFd, size_t size, int timeoutMs,
                        int wakeFd, size_t& moved, int& fileError)
{
    moved = 0;
    fileError = 0;
    if (g_refuse || pipe.fileRefuses() || size == 0 || !pipe.open())
        return CopyResult::Refused;
    if (!pipe.checked(fileFd)) {
        // splice(2): a file opened for appending cannot be spliced into.
        const int flags = ::fcntl(fileFd, F_GETFL);
        if (flags < 0 || (flags & O_APPEND)) {
            pipe.refuseFile();
            return CopyResult::Refused;
        }
        pipe.check(fileFd);
    }
    const size_t want = std::min(size, pipe.capacity());
    ssize_t n;
    for (;;) {
        n = ::splice(socketFd, nullptr, pipe.writeEnd(), nullptr, want,
                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0)
            break;
        if (n == 0)
            return CopyResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const NetResult w = WaitFor(socketFd, false, timeoutMs, wakeFd);
            if (w != NetResult::Ok)
                return fromWait(w);
            continue;
        }
        return refusal(errno) ? CopyResult::Refused : CopyResult::Failed;
    }
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        const ssize_t m = ::splice(pipe.readEnd(), nullptr, fileFd, nullptr, left, SPLICE_F_MOVE);
        if (m > 0) {
            left -= static_cast<size_t>(m);
            moved += static_cast<size_t>(m);
            continue;
        }
        if (m < 0 && errno == EINTR)
            continue;
        if (m < 0 && refusal(errno)) {
            // The file system takes no splice: this and every later piece by copy.
            pipe.refuseFile();
            const size_t before = moved;
            fileError = copyOut(pipe.readEnd(), fileFd, left, moved);
            left -= moved - before;
            if (fileError == 0)
                continue;
        } else {
            fileError = m < 0 ? errno : EIO;
        }
        pipe.reset(); // whatever is left in it belongs to no file now
        return CopyResult::FileFailed;
    }
    return CopyResult::Ok;
}

CopyResult SendFileNow(int socketFd, int fileFd, size_t size, size_t& moved, int& fileError)
{
    moved = 0;
    fileError = 0;
    if (g_refuse || size == 0)
        return CopyResult::Refused;
    NoSigPipe guard;
    while (moved < size) {
        const ssize_t n = ::sendfile(socketFd, fileFd, nullptr, size - moved);
        if (n > 0) {
            moved += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return moved ? CopyResult::Ok : CopyResult::FileEnded;
        if (errno == EINTR)
            continue;
        if (moved)
            return CopyResult::Ok; // the next call meets the cause again
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return CopyResult::NotNow;
        if (refusal(errno))
            return CopyResult::Refused;
        if (socketError(errno))
            return CopyResult::Failed;
        fileError = errno;
        return CopyResult::FileFailed;
    }
    return CopyResult::Ok;
}

bool SendfileFits(int socketFd)
{
    return g_sendfileHere || !PeerOnThisHost(socketFd);
}

void SendfileToThisHost(bool allow)
{
    g_sendfileHere = allow;
}

void RefuseKernelCopies(bool refuse)
{
    g_refuse = refuse;
}

} // namespace skwinet
