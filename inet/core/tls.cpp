#include "inet/core/tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace skwinet {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// At most this many unused tickets are kept; servers send one or two per handshake.
constexpr size_t MaxFreshSessions = 8;

int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string nameText(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size > 0 ? size : 0));
    BIO_free(bio);
    return text;
}

std::string timeText(const ASN1_TIME* t)
{
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string queuedErrors()
{
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text;
}

// The socket's own BIO: OpenSSL's writes the socket with write(2), which raises SIGPIPE
// on a connection the peer has closed, and a library must not kill its program for that
// nor change the program's signal handling. send(2) with MSG_NOSIGNAL fails instead.
int bioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size),
                             MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

const BIO_METHOD* socketMethod()
{
    static BIO_METHOD* method = [] {
        const BIO_METHOD* base = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "skwinet socket");
        if (!m)
            return m;
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_puts(m, BIO_meth_get_puts(base));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
        BIO_meth_set_create(m, BIO_meth_get_create(base));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        return m;
    }();
    return method;
}

bool isAddress(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

TlsContext::TlsContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return;
    // The system's trusted certificates (Debian's ca-certificates in /etc/ssl/certs).
    bool ok = SSL_CTX_set_default_verify_paths(ctx) == 1 &&
              SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              // P-256 first: several FTP servers take no other group under TLS 1.3, and
              // a first key share they refuse costs a HelloRetryRequest per connection.
              SSL_CTX_set1_groups_list(ctx, "P-256:X25519:P-384:P-521") == 1;
    if (!ok) {
        SSL_CTX_free(ctx);
        return;
    }
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The verdict is taken after the handshake (TlsStream::trusted), so that an
    // untrusted certificate can be shown and judged, never used unseen.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsContext::newSession);
    SSL_CTX_set_ex_data(ctx, contextIndex(), this);
    m_ctx = ctx;
}

TlsContext::~TlsContext()
{
    forgetSessions();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

int TlsContext::newSession(SSL* ssl, SSL_SESSION* session)
{
    auto* self =
        static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    if (!self)
        return 0;
    self->keep(session);
    return 1; // the reference is ours now
}

void TlsContext::keep(SSL_SESSION* session)
{
    std::lock_guard lock(m_mutex);
    m_fresh.push_back(session);
    while (m_fresh.size() > MaxFreshSessions) {
        SSL_SESSION_free(m_fresh.front());
        m_fresh.pop_front();
    }
}

SSL_SESSION* TlsContext::takeSession()
{
    std::lock_guard lock(m_mutex);
    if (!m_fresh.empty()) {
        if (m_last)
            SSL_SESSION_free(m_last);
        m_last = m_fresh.back();
        m_fresh.pop_back();
    }
    // Without a fresh ticket the one used last is offered again: TLS 1.2 sessions and
    // many TLS 1.3 tickets can be resumed more than once.
    if (m_last)
        SSL_SESSION_up_ref(m_last);
    return m_last;
}

void TlsContext::forgetSessions()
{
    std::lock_guard lock(m_mutex);
    for (SSL_SESSION* s : m_fresh)
        SSL_SESSION_free(s);
    m_fresh.clear();
    if (m_last)
        SSL_SESSION_free(m_last);
    m_last = nullptr;
}

void TlsContext::release(SSL_SESSION* session)
{
    if (session)
        SSL_SESSION_free(session);
}

size_t TlsContext::freshSessions()
{
    std::lock_guard lock(m_mutex);
    return m_fresh.size();
}

TlsStream::TlsStream(TlsContext& context, int fd) : m_fd(fd)
{
    if (context.ready())
        m_ssl = SSL_new(context.native());
    BIO* bio = m_ssl && socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (bio) {
        BIO_set_fd(bio, fd, BIO_NOCLOSE);
        SSL_set_bio(m_ssl, bio, bio);
    } else if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (!m_ssl)
        m_error = "TLS is not available: " + queuedErrors();
}

TlsStream::~TlsStream()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

NetResult TlsStream::settle(int rc, int timeoutMs, int wakeFd)
{
    const int e = SSL_get_error(m_ssl, rc);
    switch (e) {
    case SSL_ERROR_WANT_READ:
        return WaitFor(m_fd, false, timeoutMs, wakeFd);
    case SSL_ERROR_WANT_WRITE:
        return WaitFor(m_fd, true, timeoutMs, wakeFd);
    case SSL_ERROR_ZERO_RETURN:
        m_closed = true;
        return NetResult::Closed;
    case SSL_ERROR_SYSCALL:
        if (errno == EINTR)
            return NetResult::Ok;
        m_error = queuedErrors();
        if (m_error.empty())
            m_error = errno ? std::string("connection error: ") + std::strerror(errno)
                            : std::string("the peer ended the connection without close_notify");
        return NetResult::Failed;
    default:
        m_error = queuedErrors();
        if (m_error.empty())
            m_error = "TLS error " + std::to_string(e);
        return NetResult::Failed;
    }
}

NetResult TlsStream::handshake(const std::string& host, SSL_SESSION* resume, int timeoutMs,
                               int wakeFd)
{
    if (!m_ssl)
        return NetResult::Failed;
    ERR_clear_error();
    // RFC 6066 section 3: server names are host names, never addresses.
    if (!host.empty() && !isAddress(host))
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    if (isAddress(host))
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (resume)
        SSL_set_session(m_ssl, resume);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int rc = SSL_connect(m_ssl);
        if (rc == 1)
            return NetResult::Ok;
        NetResult r = settle(rc, msLeft(deadline), wakeFd);
        if (r == NetResult::Closed) {
            m_error = "the server ended the connection during the TLS handshake";
            return NetResult::Failed;
        }
        if (r != NetResult::Ok)
            return r;
    }
}

NetResult TlsStream::send(const char* data, size_t size, int timeoutMs, int wakeFd)
{
    if (!m_ssl)
        return NetResult::Failed;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ERR_clear_error();
    // A large block goes out as many records of at most 16 KiB (RFC 8446 section 5.1),
    // each written by itself; corked, the kernel sends them in full segments instead of
    // one small segment per record, which costs the receiving server a wake-up each.
    struct Cork
    {
        int fd;
        bool on;
        Cork(int f, bool want) : fd(f), on(want && set(1)) {}
        ~Cork()
        {
            if (on)
                set(0);
        }
        bool set(int v) const { return ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v) == 0; }
    } cork(m_fd, size > (size_t(16) << 10));
    while (size > 0) {
        size_t done = 0;
        const int rc = SSL_write_ex(m_ssl, data, size, &done);
        if (rc == 1) {
            data += done;
            size -= done;
            // Each step of progress has the whole time again, as plain sends do.
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        NetResult r = settle(rc, msLeft(deadline), wakeFd);
        if (r != NetResult::Ok)
            return r == NetResult::Closed ? NetResult::Failed : r;
    }
    return NetResult::Ok;
}

NetResult TlsStream::recv(char* data, size_t size, int timeoutMs, size_t& got, int wakeFd)
{
    got = 0;
    if (!m_ssl)
        return NetResult::Failed;
    if (m_closed)
        return NetResult::Closed;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ERR_clear_error();
    while (got < size) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, data + got, size - got, &n);
        if (rc == 1) {
            got += n;
            continue;
        }
        const int e = SSL_get_error(m_ssl, rc);
        // Bytes in hand end the call as soon as reading on would wait.
        if (got > 0 && (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_ZERO_RETURN)) {
            if (e == SSL_ERROR_ZERO_RETURN)
                m_closed = true;
            return NetResult::Ok;
        }
        NetResult r = settle(rc, msLeft(deadline), wakeFd);
        if (r != NetResult::Ok)
            return got > 0 && r == NetResult::Failed ? NetResult::Ok : r;
    }
    return NetResult::Ok;
}

void TlsStream::takePending()
{
    if (!m_ssl || m_closed)
        return;
    // A read of nothing handles the records already queued (session tickets) and
    // returns at once on a non-blocking socket.
    char none = 0;
    size_t n = 0;
    ERR_clear_error();
    if (SSL_peek_ex(m_ssl, &none, 1, &n) != 1)
        ERR_clear_error();
}

size_t TlsStream::pending() const
{
    return m_ssl ? static_cast<size_t>(SSL_pending(m_ssl)) : 0;
}

NetResult TlsStream::close(int timeoutMs, int wakeFd, bool awaitPeer)
{
    if (!m_ssl)
        return NetResult::Failed;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ERR_clear_error();
    for (;;) {
        const int rc = SSL_shutdown(m_ssl);
        if (rc >= 0)
            break;
        NetResult r = settle(rc, msLeft(deadline), wakeFd);
        if (r == NetResult::Closed)
            return NetResult::Ok;
        if (r != NetResult::Ok)
            return r;
    }
    if (!awaitPeer || m_closed)
        return NetResult::Ok;
    // What the peer sent before its own close_notify (or its end) is read, tickets
    // among it: a session ticket that a server sends after the handshake may not have
    // come yet when a short upload has been written.
    char scratch[4096];
    for (;;) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, scratch, sizeof scratch, &n);
        if (rc == 1)
            continue;
        NetResult r = settle(rc, msLeft(deadline), wakeFd);
        if (r == NetResult::Closed)
            return NetResult::Ok;
        if (r != NetResult::Ok) {
            ERR_clear_error();
            return r == NetResult::Failed ? NetResult::Ok : r;
        }
    }
}

bool TlsStream::trusted() const
{
    return m_ssl && SSL_get_verify_result(m_ssl) == X509_V_OK && peer().present;
}

std::string TlsStream::whyUntrusted() const
{
    if (!m_ssl)
        return "no TLS session";
    const long v = SSL_get_verify_result(m_ssl);
    if (v == X509_V_OK)
        return peer().present ? std::string() : std::string("the server sent no certificate");
    return X509_verify_cert_error_string(v);
}

bool TlsStream::resumed() const
{
    return m_ssl && SSL_session_reused(m_ssl) == 1;
}

std::string TlsStream::version() const
{
    return m_ssl ? SSL_get_version(m_ssl) : "";
}

std::string TlsStream::cipher() const
{
    return m_ssl ? SSL_get_cipher_name(m_ssl) : "";
}

PeerCertificate TlsStream::peer() const
{
    PeerCertificate p;
    X509* cert = m_ssl ? SSL_get0_peer_certificate(m_ssl) : nullptr;
    if (!cert)
        return p;
    p.present = true;
    p.subject = nameText(X509_get_subject_name(cert));
    p.issuer = nameText(X509_get_issuer_name(cert));
    p.validFrom = timeText(X509_get0_notBefore(cert));
    p.validUntil = timeText(X509_get0_notAfter(cert));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) == 1) {
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < len; ++i) {
            if (i)
                p.fingerprint += ':';
            p.fingerprint += hex[md[i] >> 4];
            p.fingerprint += hex[md[i] & 15];
        }
    }
    return p;
}

} // namespace skwinet
