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
};

enum class NetResult { Ok, Timeout, Failed, Closed };

// Connects with a timeout; the socket is left in non-blocking mode.
NetResult ConnectTo(const Address& to, int timeoutMs, Socket& out);
// Waits until fd is readable (or writable); Timeout or Failed otherwise.
NetResult WaitFor(int fd, bool forWrite, int timeoutMs);
// Sends everything, waiting at most timeoutMs for each step of progress.
NetResult SendAll(int fd, const char* data, size_t size, int timeoutMs);
// One recv of at most size bytes after waiting for data; Closed at the peer's end.
NetResult RecvSome(int fd, char* data, size_t size, int timeoutMs, size_t& got);
// A listening socket on the host of local with a free port.
bool ListenOn(const Address& local, Socket& out, Address& bound);
bool LocalAddress(int fd, Address& out);
bool PeerAddress(int fd, Address& out);

} // namespace skwinet
