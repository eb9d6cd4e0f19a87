#pragma once
// Thin socket layer of the FTP client: every wait is bounded, every descriptor owned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace skwinet {

// An owned socket descriptor.
class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& o) noexcept : m_fd(o.release()) {}
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    std::string ip() const; // numeric form, without brackets
    uint16_t port() const;
    void setPort(uint16_t port);
    bool sameHost(const Address& other) const;
    // In the loopback range: 127.0.0.0/8, ::1, or a v4-mapped 127.x address.
    bool loopback() const;
};

enum class NetResult { Ok, Timeout, Failed, Closed, Interrupted };

// Wakes the waits of one connection from another thread. The descriptor lives as long
// as the connection, so a thread that polls it can never meet a reused number; once
// woken it stays readable, and every later wait on it ends at once.
class Waker
{
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int fd() const { return m_fd; }
    void wake();
    bool woken() const;

private:
    int m_fd = -1;
};

// Every wait below also ends, with Interrupted, when wakeFd (-1: none) becomes readable.
// Connects with a timeout; the socket is left in non-blocking mode.
NetResult ConnectTo(const Address& to, int timeoutMs, Socket& out, int wakeFd = -1);
// The same in two halves, so that other work (a command sent) goes on while the connection
// is made: ConnectStart begins it (Ok: under way or made), ConnectFinish waits for it.
NetResult ConnectStart(const Address& to, Socket& out);
NetResult ConnectFinish(Socket& s, int timeoutMs, int wakeFd = -1);
// Waits until fd is readable (or writable); Timeout or Failed otherwise.
NetResult WaitFor(int fd, bool forWrite, int timeoutMs, int wakeFd = -1);
// Waits until first or second is readable; ready tells which (0 or 1, first wins).
NetResult WaitForEither(int first, int second, int timeoutMs, int wakeFd, int& ready);
// Sends everything, waiting at most timeoutMs for each step of progress.
NetResult SendAll(int fd, const char* data, size_t size, int timeoutMs, int wakeFd = -1);
// What the socket takes at once of size bytes, without waiting (sent may be 0).
NetResult SendNow(int fd, const char* data, size_t size, size_t& sent);
// One recv of at most size bytes after waiting for data; Closed at the peer's end.
NetResult RecvSome(int fd, char* data, size_t size, int timeoutMs, size_t& got,
                   int wakeFd = -1);
// Bytes the kernel already holds for reading on fd (0 when it cannot tell).
size_t QueuedBytes(int fd);
// A listening socket on the host of local with a free port.
bool ListenOn(const Address& local, Socket& out, Address& bound);
bool LocalAddress(int fd, Address& out);
bool PeerAddress(int fd, Address& out);
// The connection's other end is this machine: a loopback address, or our own address.
bool PeerOnThisHost(int fd);

} // namespace skwinet
