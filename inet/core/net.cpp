/*
 * Runs TCP connections over non-blocking sockets, with waits going through one poll loop,
 * pollSome, that can also watch a wake descriptor. SendAll and RecvSome try the system call first
 * and wait only on EAGAIN, so their time limits hold only for descriptors in non-blocking mode, as
 * ConnectStart and ListenOn create them. Another thread ends a wait by writing to the eventfd
 * inside Waker. A new socket stays in a local Socket until its step succeeds, so early returns
 * close it and leave out untouched.
 */
#include "inet/core/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace skwinet {

// Closes the descriptor held so far before taking the other's. Without the self check, a move onto
// itself would close the descriptor it should keep.
Socket& Socket::operator=(Socket&& o) noexcept
{
    if (this != &o) {
        reset();
        m_fd = o.release();
    }
    return *this;
}

// Gives up ownership without closing; the caller must close the number returned.
int Socket::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Socket::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Back to -1, so that a second reset or the destructor cannot close a number the system has
    // since given to another file.
    m_fd = -1;
}

std::string Address::ip() const
{
    // Zeroed, so a family other than IPv4 or IPv6 yields an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text,
                  sizeof text);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text,
                  sizeof text);
    return text;
}

uint16_t Address::port() const
{
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

void Address::setPort(uint16_t port)
{
    if (family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    else if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
}

// Ports are ignored. An IPv4 address and its v4-mapped IPv6 form count as different, since their
// families differ.
bool Address::sameHost(const Address& other) const
{
    if (family() != other.family())
        return false;
    if (family() == AF_INET)
        return std::memcmp(&reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr,
                           &reinterpret_cast<const sockaddr_in*>(&other.storage)->sin_addr,
                           sizeof(in_addr)) == 0;
    if (family() == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&other.storage)->sin6_addr,
                           sizeof(in6_addr)) == 0;
    return false;
}

bool Address::loopback() const
{
    if (family() == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr) >>
                24) == 127;
    if (family() == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

bool PeerOnThisHost(int fd)
{
    Address local, peer;
    if (!LocalAddress(fd, local) || !PeerAddress(fd, peer))
        return false;
    return local.sameHost(peer) || peer.loopback();
}

static void tune(int fd)
{
    int one = 1;
    // Turns off Nagle's algorithm, so a short command is not held back until earlier data is
    // acknowledged. The result is ignored because the connection works without it.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// If eventfd fails, m_fd is -1: wake then does nothing, woken stays false and waits given this fd
// run without a wake source.
Waker::Waker() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Waker::wake()
{
    if (m_fd >= 0) {
        const uint64_t one = 1;
        // Adds one to the eventfd's counter. Nothing in the class reads it back, which keeps the
        // descriptor readable for later waits.
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
}

bool Waker::woken() const
{
    pollfd p{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&p, 1, 0) == 1;
}

namespace {

// Polls fds[0..count) for events plus the wake descriptor; ready is the first fd ready.
NetResult pollSome(const int* fds, int count, short events, int timeoutMs, int wakeFd, int& ready)
{
    // The deadline is fixed once, so signals that restart poll do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Room for two sockets and the wake descriptor, so count must not exceed 2.
    pollfd p[3];
    for (int i = 0; i < count; ++i)
        p[i] = {fds[i], events, 0};
    p[count] = {wakeFd, POLLIN, 0};
    const nfds_t n = static_cast<nfds_t>(count + (wakeFd >= 0 ? 1 : 0));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // A negative timeout would make poll wait forever, so a passed deadline becomes 0, one
        // last look without waiting.
        int r = poll(p, n, left < 0 ? 0 : static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return NetResult::Failed;
        if (r == 0)
            return NetResult::Timeout;
        // Checked before the sockets, so a wake wins even when data is ready too.
        if (wakeFd >= 0 && p[count].revents)
            return NetResult::Interrupted;
        // POLLHUP/POLLERR still let a read see the end or the error.
        for (int i = 0; i < count; ++i)
            if (p[i].revents) {
                ready = i;
                return NetResult::Ok;
            }
    }
}

} // namespace

NetResult WaitFor(int fd, bool forWrite, int timeoutMs, int wakeFd)
{
    int ready = 0;
    return pollSome(&fd, 1, static_cast<short>(forWrite ? POLLOUT : POLLIN), timeoutMs, wakeFd,
                    ready);
}

NetResult WaitForEither(int first, int second, int timeoutMs, int wakeFd, int& ready)
{
    const int fds[2] = {first, second};
    return pollSome(fds, 2, POLLIN, timeoutMs, wakeFd, ready);
}

NetResult ConnectStart(const Address& to, Socket& out)
{
    Socket s(::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid())
        return NetResult::Failed;
    tune(s.fd());
    // A non-blocking connect normally reports EINPROGRESS; whether it worked is learned only in
    // ConnectFinish.
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0 &&
        errno != EINPROGRESS)
        return NetResult::Failed;
    out = std::move(s);
    return NetResult::Ok;
}

NetResult ConnectFinish(Socket& s, int timeoutMs, int wakeFd)
{
    NetResult w = WaitFor(s.fd(), true, timeoutMs, wakeFd);
    if (w != NetResult::Ok) {
        s.reset();
        return w;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // Writable means only that the attempt has ended. SO_ERROR says how, for instance with
    // ECONNREFUSED.
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        s.reset();
        return NetResult::Failed;
    }
    return NetResult::Ok;
}

NetResult ConnectTo(const Address& to, int timeoutMs, Socket& out, int wakeFd)
{
    Socket s;
    NetResult r = ConnectStart(to, s);
    if (r == NetResult::Ok)
        r = ConnectFinish(s, timeoutMs, wakeFd);
    if (r == NetResult::Ok)
        out = std::move(s);
    return r;
}

NetResult SendAll(int fd, const char* data, size_t size, int timeoutMs, int wakeFd)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets the full timeoutMs, so a slow but moving transfer may take far longer
            // in total. After a result other than Ok, part of the data may already be sent, and
            // the caller is not told how much.
            NetResult w = WaitFor(fd, true, timeoutMs, wakeFd);
            if (w != NetResult::Ok)
                return w;
            continue;
        }
        return NetResult::Failed;
    }
    return NetResult::Ok;
}

NetResult SendNow(int fd, const char* data, size_t size, size_t& sent)
{
    sent = 0;
    while (sent < size) {
        // MSG_DONTWAIT keeps this call from blocking even on a descriptor in blocking mode.
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full send buffer is not an error: with sent below size, the caller still has to send
        // the rest, from data + sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return NetResult::Ok;
        return NetResult::Failed;
    }
    return NetResult::Ok;
}

NetResult RecvSome(int fd, char* data, size_t size, int timeoutMs, size_t& got, int wakeFd)
{
    got = 0;
    for (;;) {
        // Data already queued is returned without a poll, even if a wake is pending. size must be
        // above 0, since a recv of 0 bytes returns 0 and would pass for Closed.
        ssize_t n = ::recv(fd, data, size, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return NetResult::Ok;
        }
        if (n == 0)
            return NetResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return NetResult::Failed;
        NetResult w = WaitFor(fd, false, timeoutMs, wakeFd);
        if (w != NetResult::Ok)
            return w;
    }
}

size_t QueuedBytes(int fd)
{
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<size_t>(n);
}

bool ListenOn(const Address& local, Socket& out, Address& bound)
{
    Socket s(::socket(local.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid())
        return false;
    Address a = local;
    // Port 0 lets the kernel pick a free port; LocalAddress then reads the chosen one into bound.
    a.setPort(0);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0 ||
        ::listen(s.fd(), 4) != 0 || !LocalAddress(s.fd(), bound))
        return false;
    out = std::move(s);
    return true;
}

bool LocalAddress(int fd, Address& out)
{
    // length goes in as the room available and comes back as the address's real size, which
    // connect and bind later need.
    out.length = sizeof out.storage;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&out.storage), &out.length) == 0;
}

bool PeerAddress(int fd, Address& out)
{
    out.length = sizeof out.storage;
    // Fails on a socket without a peer, such as a listening one, and out then holds no usable
    // address.
    return getpeername(fd, reinterpret_cast<sockaddr*>(&out.storage), &out.length) == 0;
}

} // namespace skwinet
