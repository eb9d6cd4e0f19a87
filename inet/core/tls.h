#pragma once
// TLS for the control and data connections of FTP over TLS (RFC 4217), over the
// library's own sockets (net.h): every wait bounded, every wait ended by the wake
// descriptor. TLS 1.2 and 1.3; the system's trusted certificates; the host name checked
// after the handshake, so that the caller decides what an untrusted certificate means.
#include "inet/core/net.h"

#include <deque>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace skwinet {

struct PeerCertificate
{
    bool present = false;
    std::string subject;
    std::string issuer;
    std::string validFrom; // "2026-12-21 06:04:00 UTC"
    std::string validUntil;
    std::string fingerprint; // SHA-256, "AB:CD:..."
};

// The client configuration of one FTP connection and the TLS sessions its connections
// can resume. Data connections must resume the control connection's session (RFC 4217
// lets servers insist on it, and many do). Under TLS 1.3 sessions come
// as tickets after a handshake and may be good for one resumption only, so every ticket
// that arrives, on the control or on a data connection, is kept, and each new data
// connection takes the newest one not used yet.
class TlsContext
{
public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    bool ready() const { return m_ctx != nullptr; }
    SSL_CTX* native() const { return m_ctx; }
    // A session to resume (the caller owns the reference), null when none has come.
    SSL_SESSION* takeSession();
    // Drops every session kept (a new control connection begins).
    void forgetSessions();
    // Drops a reference takeSession gave (null: nothing).
    static void release(SSL_SESSION* session);
    // Tickets that came and were not used yet.
    size_t freshSessions();

private:
    static int newSession(SSL* ssl, SSL_SESSION* session);
    void keep(SSL_SESSION* session);

    SSL_CTX* m_ctx = nullptr;
    std::mutex m_mutex;
    std::deque<SSL_SESSION*> m_fresh;
    SSL_SESSION* m_last = nullptr;
};

// TLS on one connected, non-blocking socket that stays owned by the caller.
class TlsStream
{
public:
    TlsStream(TlsContext& context, int fd);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // The client handshake; host is checked against the certificate afterwards
    // (trusted()), resume (may be null) offered for resumption.
    NetResult handshake(const std::string& host, SSL_SESSION* resume, int timeoutMs,
                        int wakeFd);
    NetResult send(const char* data, size_t size, int timeoutMs, int wakeFd);
    // Waits for the first bytes, then takes whatever more is there without waiting,
    // up to size. Closed at the peer's close_notify or end.
    NetResult recv(char* data, size_t size, int timeoutMs, size_t& got, int wakeFd);
    // Sends close_notify (RFC 8446 section 6.1), so the peer can tell the end of the
    // data from a cut; with awaitPeer, then reads until the peer's close_notify or end.
    NetResult close(int timeoutMs, int wakeFd, bool awaitPeer = false);
    // Handles what the peer sent that is not data (tickets) without waiting.
    void takePending();
    // Decrypted bytes waiting to be read.
    size_t pending() const;

    // Whether the system's trusted certificates vouch for the peer and the name fits.
    bool trusted() const;
    std::string whyUntrusted() const;
    bool resumed() const;
    std::string version() const;
    std::string cipher() const;
    PeerCertificate peer() const;
    // The library's words for the last failure.
    const std::string& error() const { return m_error; }

private:
    NetResult settle(int rc, int timeoutMs, int wakeFd);

    SSL* m_ssl = nullptr;
    int m_fd = -1;
    std::string m_error;
    bool m_closed = false;
};

} // namespace skwinet
