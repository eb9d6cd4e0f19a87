#include "inet/core/ftpconnection.h"

#include "inet/core/api.h"
#include "inet/core/datamode.h"
#include "common/truststore.h"

#include "common/localio.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skwinet {

namespace {

bool traceOn()
{
    static const bool on = [] {
        const char* v = std::getenv("SKW_INET_TRACE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

template <typename... Args> void trace(const char* format, Args... args)
{
    if (!traceOn())
        return;
    std::fprintf(stderr, "skwinet: ");
    std::fprintf(stderr, format, args...);
    std::fprintf(stderr, "\n");
}

// Servers on this machine's loopback (127.0.0.0/8, ::1) are reached without a network
// that anyone could listen on: a log-in in clear text there needs no question. A test
// that stands for a distant server sets SKW_TEST_LOOPBACK_IS_REMOTE, which can only make
// the library stricter.
bool loopbackExempt(const Address& peer)
{
    const char* remote = std::getenv("SKW_TEST_LOOPBACK_IS_REMOTE");
    if (remote && *remote && std::strcmp(remote, "0") != 0)
        return false;
    return peer.loopback();
}

const char* stateName(FtpState s)
{
    switch (s) {
    case FtpState::Unconnected:
        return "unconnected";
    case FtpState::LoggingIn:
        return "logging-in";
    case FtpState::Ready:
        return "ready";
    case FtpState::Transfer:
        return "transfer";
    case FtpState::Broken:
        return "broken";
    case FtpState::Closed:
        return "closed";
    }
    return "?";
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int codeOf(const std::string& line)
{
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

bool SplitHostPort(const std::string& text, INTERNET_PORT defaultPort, std::string& host,
                   INTERNET_PORT& port)
{
    port = defaultPort;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return false;
            portText = text.substr(close + 2);
        } else {
            return !host.empty();
        }
    } else {
        size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        } else {
            host = text; // a name, an IPv4 address or a bare IPv6 address
            return !host.empty();
        }
    }
    if (host.empty() || portText.empty() || portText.size() > 5)
        return false;
    unsigned long value = 0;
    for (char c : portText) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<INTERNET_PORT>(value);
    return true;
}

FtpConnection::~FtpConnection()
{
    std::fill(m_password.begin(), m_password.end(), '\0');
}

void FtpConnection::setState(FtpState next)
{
    if (next == m_state)
        return;
    trace("state %s -> %s", stateName(m_state), stateName(next));
    m_state = next;
    if (next == FtpState::Broken || next == FtpState::Closed) {
        m_controlTls.reset();
        m_control.reset();
    }
}

bool FtpConnection::fail(DWORD error)
{
    SetLastError(error);
    return false;
}

bool FtpConnection::transportFailure(NetResult r)
{
    setState(FtpState::Broken);
    return netFailure(r);
}

bool FtpConnection::netFailure(NetResult r)
{
    switch (r) {
    case NetResult::Timeout:
        return fail(ERROR_INTERNET_TIMEOUT);
    case NetResult::Interrupted:
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    default:
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
}

// The server broke the protocol: the connection cannot be trusted to be in step.
static bool badReply(FtpConnection& c, const char* what)
{
    trace("%s; connection dropped", what);
    c.breakOff();
    SetLastError(ERROR_INTERNET_BAD_REPLY);
    return false;
}

bool FtpConnection::usable()
{
    if (m_interrupted)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (m_state == FtpState::Ready && m_reviveIdle && closedWhileIdle())
        return reviveIdle();
    if (m_state == FtpState::Ready)
        return true;
    if (m_state == FtpState::Transfer)
        return fail(ERROR_FTP_TRANSFER_IN_PROGRESS);
    if (m_state == FtpState::Closed)
        return fail(ERROR_INVALID_HANDLE);
    // The server's word on closing it, for every later call: the reply that said why may
    // have come in a call whose caller had no use for it.
    if (m_state == FtpState::Broken && !m_closingReply.empty())
        AppendLastResponse(m_closingReply);
    return fail(ERROR_INTERNET_CONNECTION_ABORTED);
}

void FtpConnection::interrupt()
{
    // Only the flag and the connection's own wake descriptor are touched: the sockets
    // belong to the thread inside the call, which sees the wake in its poll and fails.
    m_interrupted = true;
    m_waker.wake();
}

bool FtpConnection::sendLine(const std::string& line)
{
    if (m_interrupted)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!m_control.valid())
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    // Never put the password into a trace.
    if (line.compare(0, 5, "PASS ") == 0)
        trace("> PASS ****");
    else
        trace("> %s", line.c_str());
    NetResult r = controlSend(line + "\r\n");
    if (r != NetResult::Ok)
        return transportFailure(r);
    return true;
}

bool FtpConnection::readLine(std::string& line, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t scanned = 0;
    for (;;) {
        // A reply already in the buffer is used at once, without another wait.
        size_t nl = m_in.find('\n', scanned);
        if (nl != std::string::npos) {
            if (nl > MaxReplyLine)
                break;
            line.assign(m_in, 0, nl + 1);
            m_in.erase(0, nl + 1);
            return true;
        }
        scanned = m_in.size();
        if (m_in.size() > MaxReplyLine)
            break;
        if (!m_control.valid())
            return fail(ERROR_INTERNET_CONNECTION_ABORTED);
        char chunk[4096];
        size_t got = 0;
        NetResult r = controlRecv(chunk, sizeof chunk, msLeft(deadline), got);
        if (r != NetResult::Ok)
            return transportFailure(r);
        m_in.append(chunk, got);
    }
    m_in.clear();
    return badReply(*this, "reply line over its cap");
}

NetResult FtpConnection::controlSend(const std::string& wire)
{
    if (m_controlTls)
        return m_controlTls->send(wire.data(), wire.size(), CurrentTimeouts().replyMs,
                                  m_waker.fd());
    return SendAll(m_control.fd(), wire.data(), wire.size(), CurrentTimeouts().replyMs,
                   m_waker.fd());
}

NetResult FtpConnection::controlRecv(char* data, size_t size, int timeoutMs, size_t& got)
{
    if (m_controlTls)
        return m_controlTls->recv(data, size, timeoutMs, got, m_waker.fd());
    return RecvSome(m_control.fd(), data, size, timeoutMs, got, m_waker.fd());
}

bool FtpConnection::readReply(Reply& reply, bool keep, int timeoutMs)
{
    // RFC 959 section 4.2: "ddd-" opens a multi-line reply that ends with the first
    // line starting "ddd " with the same code; inner lines may look like codes.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    reply = Reply{};
    std::string line;
    if (!readLine(line, msLeft(deadline)))
        return false;
    int code = codeOf(line);
    if (code < 100 || code > 599) {
        trace("not a reply: %s", line.c_str());
        return badReply(*this, "a line without a reply code");
    }
    reply.code = code;
    reply.text = line;
    bool multi = line.size() > 3 && line[3] == '-';
    size_t total = line.size();
    size_t leftLines = 0;
    size_t leftBytes = 0;
    while (multi) {
        if (!readLine(line, msLeft(deadline)))
            return false;
        total += line.size();
        if (total > MaxReply)
            return badReply(*this, "reply over its cap");
        if (codeOf(line) == code &&
            (line.size() == 3 || line[3] == ' ' || line[3] == '\r' || line[3] == '\n'))
            multi = false;
        if (multi && (leftLines > 0 || reply.text.size() + line.size() > MaxKeptReply)) {
            ++leftLines;
            leftBytes += line.size();
            continue;
        }
        if (!multi && leftLines > 0)
            reply.text += "... " + std::to_string(leftLines) + " lines (" +
                          std::to_string(leftBytes) + " bytes) of this reply left out ...\r\n";
        reply.text += line;
    }
    if (traceOn()) {
        std::string shown = reply.text;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        trace("< %s", shown.c_str());
    }
    if (reply.text.back() != '\n')
        reply.text += "\r\n";
    // A 421 is kept whatever the command: it is why the next call fails.
    if (keep || code == 421)
        AppendLastResponse(reply.text);
    if (code == 421) {
        // RFC 959 section 4.2: the server is closing the control connection.
        m_closingReply = reply.text;
        setState(FtpState::Broken);
    }
    return true;
}

// RFC 959 section 4.2: a command may be answered by preliminary replies (1yz) before
// its final one. One deadline covers them all, and their number is bounded, so a server
// that keeps sending "120" cannot hold the call for ever.
bool FtpConnection::readFinal(Reply& reply, bool keep, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int preliminary = 0;; ++preliminary) {
        if (!readReply(reply, keep, msLeft(deadline)))
            return false;
        if (reply.kind() != 1)
            return true;
        if (preliminary >= MaxPreliminary)
            return badReply(*this, "preliminary replies without end");
    }
}

bool FtpConnection::command(const std::string& line, Reply& reply, bool keep)
{
    const auto sent = Clock::now();
    if (!sendLine(line) || !readFinal(reply, keep, CurrentTimeouts().replyMs))
        return false;
    // The quickest answer is the best measure of the round trip (a slow command adds
    // the server's own time to it); the active-mode bound is made from it.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    if (m_roundTripMs < 0 || ms < m_roundTripMs)
        m_roundTripMs = ms;
    return true;
}

// A command that opens a transfer: its first reply that is not a restart marker (110) or
// a "ready in nnn minutes" (120) is kept, a 125 or 150 being the start of the transfer.
bool FtpConnection::startCommand(const std::string& line, Reply& reply)
{
    return sendLine(line) && readStart(reply, 0);
}

// The reading half of startCommand, for a command already sent; `preliminary` counts
// the 110 and 120 replies read for it so far.
bool FtpConnection::readStart(Reply& reply, int preliminary)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(CurrentTimeouts().replyMs);
    for (;; ++preliminary) {
        if (!readReply(reply, true, msLeft(deadline)))
            return false;
        if (reply.code != 110 && reply.code != 120)
            return true;
        if (preliminary >= MaxPreliminary)
            return badReply(*this, "preliminary replies without end");
    }
}

// The reply that should begin a transfer: a 1xx starts it, with the size it announces;
// anything else refuses the command.
bool FtpConnection::beginTransfer(Transfer& t, const Reply& r)
{
    if (r.kind() != 1) {
        t.data.reset();
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    t.announced = AnnouncedSize(r.text);
    setState(FtpState::Transfer);
    return true;
}

bool FtpConnection::expect(const std::string& line, Reply& reply, bool intermediate)
{
    if (!command(line, reply))
        return false;
    if (reply.kind() == 2 || (intermediate && reply.kind() == 3))
        return true;
    return fail(ERROR_INTERNET_EXTENDED_ERROR);
}

bool FtpConnection::open(const std::string& serverName, INTERNET_PORT defaultPort,
                         const std::string& user, const std::string& password, bool passive,
                         TlsMode tls)
{
    m_tlsMode = tls;
    std::string host;
    INTERNET_PORT port = 0;
    if (!SplitHostPort(serverName, defaultPort ? defaultPort : INTERNET_DEFAULT_FTP_PORT, host,
                       port))
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    m_user = user;
    m_password = password;
    m_key = ServerKey(host, port);
    m_host = host;
    m_port = port;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // AI_ADDRCONFIG hides loopback-only families on hosts without a network.
        hints.ai_flags = 0;
        rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    }
    if (rc != 0 || !list) {
        trace("cannot resolve %s: %s", host.c_str(), gai_strerror(rc));
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    }
    bool timedOut = false;
    for (addrinfo* ai = list; ai && !m_control.valid() && !m_interrupted; ai = ai->ai_next) {
        Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        NetResult r = ConnectTo(a, CurrentTimeouts().connectMs, m_control, m_waker.fd());
        timedOut = timedOut || r == NetResult::Timeout;
    }
    freeaddrinfo(list);
    if (m_interrupted) {
        m_control.reset();
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    if (!m_control.valid())
        return fail(timedOut ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT);
    PeerAddress(m_control.fd(), m_peer);
    LocalAddress(m_control.fd(), m_local);
    chooseMode(passive);
    return logInSequence();
}

void FtpConnection::chooseMode(bool asked)
{
    m_passive = asked;
    m_choice = Choice::Asked;
    if (asked)
        return;
    if (RememberedPassive(m_key, std::time(nullptr))) {
        trace("active mode failed with %s before: passive", m_key.c_str());
        m_passive = true;
        m_choice = Choice::Remembered;
    } else if (PassiveFirst(m_local, m_peer, InterfacePrefix(m_local))) {
        // Behind address translation the server's connection to us would be dropped.
        trace("our address %s is private and the server's %s is not on our network: passive",
              m_local.ip().c_str(), m_peer.ip().c_str());
        m_passive = true;
        m_choice = Choice::AddressRule;
    }
}

// From the greeting to TYPE I, on a control connection just made.
bool FtpConnection::logInSequence()
{
    setState(FtpState::LoggingIn);
    // The greeting; 120 announces a delay before the 220 (RFC 959 section 5.4).
    Reply greeting;
    if (!readFinal(greeting, true, CurrentTimeouts().replyMs))
        return false;
    if (greeting.kind() != 2) {
        setState(FtpState::Broken);
        return fail(ERROR_INTERNET_CANNOT_CONNECT);
    }
    if (m_tlsMode != TlsMode::Off && !startTls())
        return false;
    // The data connections are protected before the log-in where the server allows it,
    // so that a refusal ends the connect before the user name is sent.
    bool protectAfterLogIn = false;
    if (m_controlTls && !protectData(true, protectAfterLogIn))
        return false;
    if (!logIn(m_user, m_password))
        return false;
    if (protectAfterLogIn && !protectData(false, protectAfterLogIn))
        return false;
    // From now on a refusal of TLS by this server is a downgrade (startTls).
    if (m_controlTls && !RememberTlsServer(m_host, m_port))
        trace("could not remember that %s:%u uses TLS", m_host.c_str(), unsigned(m_port));
    if (!askSystem())
        return false;
    readFeatures();
    if (m_state != FtpState::LoggingIn)
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    // Binary transfers only, so TYPE I is sent once per connection.
    Reply type;
    if (!command("TYPE I", type, false))
        return false;
    if (type.kind() != 2) {
        AppendLastResponse(type.text);
        setState(FtpState::Broken);
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    setState(FtpState::Ready);
    return true;
}

// A new control connection to the same server address in place of one that is out of
// step: logged in again, back in the folder and the transfer type of the old one. The
// replies of the new log-in stay out of the call's reply text unless it fails.
bool FtpConnection::reconnect()
{
    const std::string kept = LastResponseText();
    // A session that was encrypted stays so: a new connection that is refused TLS must
    // not carry the password in clear text (a fallback that a third party can provoke by
    // dropping connections would otherwise undo the encryption).
    if (m_controlTls && m_tlsMode == TlsMode::IfOffered)
        m_tlsMode = TlsMode::Required;
    m_controlTls.reset(); // a new control connection has a TLS session of its own
    m_control.reset();
    m_in.clear();
    m_closingReply.clear();
    setState(FtpState::Unconnected);
    trace("connecting again to %s", m_peer.ip().c_str());
    NetResult c = ConnectTo(m_peer, CurrentTimeouts().connectMs, m_control, m_waker.fd());
    if (c != NetResult::Ok) {
        setState(FtpState::Broken);
        if (c == NetResult::Interrupted)
            return fail(ERROR_INTERNET_OPERATION_CANCELLED);
        return fail(c == NetResult::Timeout ? ERROR_INTERNET_TIMEOUT
                                            : ERROR_INTERNET_CANNOT_CONNECT);
    }
    LocalAddress(m_control.fd(), m_local);
    if (!logInSequence())
        return false;
    for (const std::string& folder : m_folders) {
        Reply r;
        if (!command("CWD " + folder, r))
            return false;
        if (r.kind() != 2) {
            setState(FtpState::Broken);
            return fail(ERROR_INTERNET_EXTENDED_ERROR);
        }
    }
    SetLastResponse(kept);
    return true;
}

// Between two commands nothing is owed by the server: what waits on the control
// connection now is its word that it is closing it (RFC 959 section 4.2, "421", sent by
// servers whose idle time-out ran out), the end of the connection, or a reset.
bool FtpConnection::closedWhileIdle()
{
    if (!m_control.valid())
        return false;
    if (m_in.empty()) {
        char chunk[4096];
        size_t got = 0;
        const NetResult r = controlRecv(chunk, sizeof chunk, 0, got);
        if (r == NetResult::Timeout || r == NetResult::Interrupted)
            return false;
        if (r != NetResult::Ok) {
            trace("the server closed the idle connection");
            setState(FtpState::Broken);
            return true;
        }
        m_in.append(chunk, got);
    }
    if (m_in.compare(0, 3, "421") != 0)
        return false; // not ours to judge here: the next reply's reader sees it
    const size_t nl = m_in.find('\n');
    m_closingReply = m_in.substr(0, nl == std::string::npos ? std::string::npos : nl + 1);
    trace("the server closed the idle connection: %s", m_closingReply.c_str());
    setState(FtpState::Broken);
    return true;
}

// Nothing of the next command went out, so nothing is done twice: a new control
// connection takes the old one's place, and the call goes on over it. Its reply text
// says so, for the server log.
bool FtpConnection::reviveIdle()
{
    const std::string closing = m_closingReply;
    if (!reconnect()) {
        // The server closed it: that stays the cause, unless the new log-in was refused
        // or not trusted, which the caller must hear of as such.
        const DWORD why = GetLastError();
        AppendLastResponse(closing + "The server had closed the idle connection; it could not "
                                     "be made again.\r\n");
        if (why != ERROR_INTERNET_LOGIN_FAILURE && why != ERROR_INTERNET_INVALID_CA &&
            why != ERROR_INTERNET_SECURITY_CHANNEL_ERROR &&
            why != ERROR_INTERNET_OPERATION_CANCELLED)
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    AppendLastResponse((closing.empty() ? std::string() : closing) +
                       "The server had closed the idle connection; it was made again.\r\n");
    return true;
}

void FtpConnection::folderChanged(const std::string& path)
{
    // An absolute path stands for all that came before it; relative ones build on it.
    if (!path.empty() && path[0] == '/')
        m_folders.clear();
    m_folders.push_back(path);
}

bool FtpConnection::logIn(const std::string& user, const std::string& password)
{
    Reply r;
    if (!command("USER " + user, r))
        return false;
    if (r.kind() == 3 && r.code != 332) {
        if (!command("PASS " + password, r))
            return false;
    }
    // 332 asks for an account (ACCT), which this library has no way to supply.
    if (r.kind() != 2 || r.code == 332) {
        setState(FtpState::Broken);
        return fail(ERROR_INTERNET_LOGIN_FAILURE);
    }
    return true;
}

// RFC 4217: AUTH TLS right after the greeting, before anything of the log-in.
bool FtpConnection::startTls()
{
    Reply r;
    if (!command("AUTH TLS", r))
        return false;
    if (r.code != 234) {
        if (TlsServerKnown(m_host, m_port))
            return refusedDowngrade("AUTH TLS");
        if (m_tlsMode == TlsMode::Required) {
            // Nothing of the log-in goes out in clear text for a site that requires TLS.
            AppendLastResponse("The server does not offer TLS, which this site requires: the "
                               "password was not sent.\r\n");
            setState(FtpState::Broken);
            return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
        }
        if (!loopbackExempt(m_peer)) {
            // The user decides whether the password crosses the network in clear: the
            // caller asks, and connects again without TLS if the user allows it.
            AppendLastResponse("The server does not offer encryption: the log-in was not sent "
                               "in clear text.\r\n");
            setState(FtpState::Broken);
            return fail(ERROR_FTP_CLEAR_TEXT_LOGIN);
        }
        AppendLastResponse("The session is not encrypted: the server does not offer TLS.\r\n");
        return true;
    }
    // Bytes that came in clear text behind the 234 would pass for replies of the
    // encrypted session: an injection that RFC 4217's security considerations warn of.
    if (!m_in.empty())
        return badReply(*this, "clear text after the reply to AUTH TLS");
    // Data connections of a new log-in resume its session, never one before it.
    if (m_tlsContext)
        m_tlsContext->forgetSessions();
    else
        m_tlsContext = std::make_unique<TlsContext>();
    m_controlTls = std::make_unique<TlsStream>(*m_tlsContext, m_control.fd());
    NetResult h = m_controlTls->handshake(m_host, nullptr, CurrentTimeouts().replyMs,
                                          m_waker.fd());
    if (h != NetResult::Ok) {
        const std::string why = m_controlTls->error();
        trace("TLS handshake failed: %s", why.c_str());
        AppendLastResponse("The TLS handshake with the server failed: " +
                           (why.empty() ? std::string("no answer") : why) + ".\r\n");
        setState(FtpState::Broken);
        if (h == NetResult::Interrupted)
            return fail(ERROR_INTERNET_OPERATION_CANCELLED);
        return fail(h == NetResult::Timeout ? ERROR_INTERNET_TIMEOUT
                                            : ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    }
    if (!checkCertificate())
        return false;
    AppendLastResponse("The session is encrypted: " + m_controlTls->version() + ", cipher " +
                       m_controlTls->cipher() + ".\r\n");
    return true;
}

// The system's trusted certificates with the host name, else the user's own choice for
// this host and port (common/truststore.h). Anything else ends the connect before the
// log-in, with the certificate described in the last reply so the user can judge it.
bool FtpConnection::checkCertificate()
{
    const PeerCertificate peer = m_controlTls->peer();
    m_fingerprint = peer.fingerprint;
    if (m_controlTls->trusted())
        return true;
    std::string previous;
    const TrustLookup verdict = LookUpTrust(m_host, m_port, peer.fingerprint, previous);
    if (peer.present && verdict == TrustLookup::Trusted)
        return true;
    CertificateReport report;
    report.host = m_host;
    report.port = m_port;
    report.reason = m_controlTls->whyUntrusted();
    report.subject = peer.subject;
    report.issuer = peer.issuer;
    report.validFrom = peer.validFrom;
    report.validUntil = peer.validUntil;
    report.fingerprint = peer.fingerprint;
    report.previous = previous;
    const std::string site = m_host + ":" + std::to_string(m_port);
    AppendLastResponse(ReportText(report) +
                       (verdict == TrustLookup::Changed
                            ? "The certificate of " + site +
                                  " has changed since it was trusted; the connection was "
                                  "closed.\r\n"
                            : "The certificate of " + site + " is not trusted (" +
                                  report.reason + "); the connection was closed.\r\n"));
    trace("untrusted certificate: %s", report.reason.c_str());
    setState(FtpState::Broken);
    return fail(ERROR_INTERNET_INVALID_CA);
}

// A server that negotiated TLS before refuses it now: a machine in the middle may be
// stripping the encryption (answering AUTH TLS itself), so nothing of the log-in is sent.
bool FtpConnection::refusedDowngrade(const char* command)
{
    const std::string site = m_host + ":" + std::to_string(m_port);
    AppendLastResponse("The server " + site + " used TLS before and now refuses " + command +
                       ": someone on the network may be intercepting the connection to remove "
                       "its encryption. The user name and password were not sent. If the "
                       "server itself no longer offers TLS, allow plain FTP with it again: "
                       "Edit the site's Security to \"No TLS\".\r\n");
    trace("%s refused by %s, which used TLS before", command, site.c_str());
    setState(FtpState::Broken);
    return fail(ERROR_FTP_TLS_DOWNGRADE);
}

// PBSZ 0, then PROT P (RFC 2228 section 3, RFC 4217 section 9), so that every data
// connection is TLS. Before the log-in, a server that takes them only from a logged-in
// user (530, or 503 for the order) has them sent again after it: later is set.
bool FtpConnection::protectData(bool beforeLogIn, bool& later)
{
    later = false;
    Reply r;
    if (!command("PBSZ 0", r))
        return false;
    const char* refused = "PBSZ";
    if (r.kind() == 2) {
        refused = "PROT P";
        if (!command("PROT P", r))
            return false;
    }
    if (r.kind() == 2)
        return true;
    if (beforeLogIn && (r.code == 530 || r.code == 503)) {
        later = true;
        return true;
    }
    if (TlsServerKnown(m_host, m_port))
        return refusedDowngrade(refused);
    // Files in clear text over an encrypted log-in are not what the user chose.
    AppendLastResponse("The server refused to protect the data connections.\r\n");
    setState(FtpState::Broken);
    return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
}

// The data connection's handshake, resuming the control connection's session (servers
// refuse data connections of another session). The data must come from the server the
// user trusted: its certificate is the control connection's.
bool FtpConnection::secureData(Transfer& t)
{
    if (!m_controlTls)
        return true;
    SSL_SESSION* session = m_tlsContext->takeSession();
    t.tls = std::make_unique<TlsStream>(*m_tlsContext, t.data.fd());
    t.plain = false;
    NetResult h = t.tls->handshake(m_host, session, CurrentTimeouts().replyMs, m_waker.fd());
    TlsContext::release(session);
    const bool sameServer = h == NetResult::Ok && t.tls->peer().fingerprint == m_fingerprint;
    if (sameServer) {
        if (t.tls->resumed())
            ++m_dataResumed;
        else
            ++m_dataFull;
        trace("data connection: %s, %s (%zu tickets left)", t.tls->version().c_str(),
              t.tls->resumed() ? "resumed" : "full handshake", m_tlsContext->freshSessions());
        return true;
    }
    trace("data connection TLS failed: %s", h == NetResult::Ok ? "another certificate"
                                                               : t.tls->error().c_str());
    t.tls.reset();
    t.data.reset();
    if (h == NetResult::Interrupted)
        return transportFailure(h);
    // The server's final reply to the command keeps the connection in step.
    Reply r;
    if (!readFinal(r, true, CurrentTimeouts().replyMs))
        return false;
    if (m_state == FtpState::Transfer)
        setState(FtpState::Ready);
    return fail(r.kind() == 2 || !sameServer ? ERROR_INTERNET_SECURITY_CHANNEL_ERROR
                                             : ERROR_INTERNET_EXTENDED_ERROR);
}

bool FtpConnection::askSystem()
{
    // RFC 959 section 4.1.3: the system's name tells how its LIST lines read where their
    // form alone does not. A refusal only leaves it unknown; the reply is kept for the
    // log like the log-in's.
    Reply r;
    if (!command("SYST", r))
        return false;
    if (r.kind() == 2)
        m_system = r.text;
    return true;
}

void FtpConnection::readFeatures()
{
    // RFC 2389 section 3: 211 with one feature per inner line; anything else means the
    // server has no FEAT and none of the extensions.
    Reply r;
    if (!command("FEAT", r, false) || r.code != 211)
        return;
    size_t start = 0;
    bool first = true;
    while (start < r.text.size()) {
        size_t end = r.text.find('\n', start);
        if (end == std::string::npos)
            end = r.text.size();
        std::string line = r.text.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            continue;
        }
        if (line.empty() || line[0] != ' ')
            continue;
        // A line of blanks names no feature.
        size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos || line[b] == '\r')
            continue;
        size_t e = line.find_first_of(" \r", b);
        std::string name = upper(line.substr(b, e == std::string::npos ? e : e - b));
        if (name == "MLST")
            m_mlst = true;
        else if (name == "SIZE")
            m_size = true;
        else if (name == "REST")
            m_restStream = upper(line).find("STREAM") != std::string::npos; // RFC 3659 5.5
        else if (name == "UTF8")
            m_utf8 = true;
    }
    if (m_utf8) {
        // RFC 2640 section 3.2; servers that have UTF-8 always on may refuse it.
        Reply opts;
        command("OPTS UTF8 ON", opts, false);
    }
}

bool FtpConnection::openTransfer(const std::string& command, bool upload, Transfer& t)
{
    return openData(command, upload, t) && secureData(t);
}

bool FtpConnection::openData(const std::string& command, bool upload, Transfer& t)
{
    if (!usable())
        return false;
    t = Transfer{};
    t.upload = upload;
    // A restart belongs to this one transfer, whatever becomes of it.
    struct Once
    {
        int64_t& r;
        ~Once() { r = -1; }
    } once{m_restart};
    bool activeFailed = false;
    if (!m_passive && m_choice == Choice::Asked && !m_longLinkFailed &&
        m_roundTripMs >= LongLinkMs) {
        // Active mode waits for the server's connection to us after the command; passive
        // mode makes ours while the command travels, a round trip less on a long link.
        trace("a round trip takes %d ms: passive", m_roundTripMs);
        m_passive = true;
        m_choice = Choice::LongLink;
    }
    if (!m_passive && m_choice == Choice::Asked && LearntPassive(m_key)) {
        // Another connection to this server (a job's parallel ones) has just learnt it.
        trace("active mode failed with %s on another connection: passive", m_key.c_str());
        m_passive = true;
        m_choice = Choice::Remembered;
    }
    if (!m_passive) {
        m_why.clear();
        const Attempt a = openActive(command, t);
        if (a == Attempt::Ok)
            return true;
        if (a == Attempt::Failed)
            return false;
        // The server cannot reach us: passive from now on (design decision, see RFC 1579
        // on firewall-friendly FTP), and for the next connections too once it works.
        trace("active mode failed (%s); passive from now on", m_why.c_str());
        activeFailed = true;
        m_passive = true;
        if (a == Attempt::Reconnect && !reconnect())
            return false;
    }
    const std::string before = activeFailed ? LastResponseText() : std::string();
    const Attempt p = openPassive(command, t);
    if (p == Attempt::Ok) {
        if (activeFailed) {
            m_choice = Choice::Learnt;
            RememberPassive(m_key, std::time(nullptr));
            noteFallback(before);
        }
        return true;
    }
    if (p == Attempt::Failed)
        return false;
    if (activeFailed)
        return fail(ERROR_FTP_NO_DATA_CONNECTION);
    if (m_choice == Choice::Asked)
        return false; // the caller's passive mode, with openPassive's error
    // Passive mode was our own choice and cannot be had: active mode once more, and a
    // remembered failure of active mode ends where it works.
    trace("passive mode failed; active mode once more");
    m_passive = false;
    if (m_choice == Choice::LongLink)
        m_longLinkFailed = true;
    const Attempt a = openActive(command, t);
    if (a == Attempt::Ok) {
        if (m_choice == Choice::Remembered)
            ForgetPassive(m_key);
        m_choice = Choice::Asked;
        return true;
    }
    if (a == Attempt::Failed)
        return false;
    m_passive = true;
    if (a == Attempt::Reconnect && !reconnect())
        return false;
    return fail(ERROR_FTP_NO_DATA_CONNECTION);
}

int FtpConnection::activeBound() const
{
    return ActiveDataBound(m_roundTripMs, CurrentTimeouts().activeDataMs);
}

NetResult FtpConnection::replyWithin(int timeoutMs)
{
    if (m_in.find('\n') != std::string::npos)
        return NetResult::Ok;
    if (!m_control.valid())
        return NetResult::Failed;
    return WaitFor(m_control.fd(), false, timeoutMs, m_waker.fd());
}

static std::string seconds(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// One line in the caller's reply text, which the client puts into its server log: where
// the passive replies begin, after the replies that came before (before).
void FtpConnection::noteFallback(const std::string& before)
{
    const std::string line = "Active mode failed: " + m_why +
                             ". The command was repeated in passive mode, which this server "
                             "gets from now on.\r\n";
    const std::string now = LastResponseText();
    if (now.compare(0, before.size(), before) == 0)
        SetLastResponse(before + line + now.substr(before.size()));
    else
        AppendLastResponse(line);
}

FtpConnection::Attempt FtpConnection::openActive(const std::string& command, Transfer& t)
{
    Socket listener;
    Address bound;
    if (!ListenOn(m_local, listener, bound)) {
        m_why = "no port to listen on here";
        return Attempt::Fallback;
    }
    const int boundMs = activeBound();
    std::vector<std::string> lines;
    if (!m_noEprt) {
        // RFC 2428 section 2: EPRT |af|address|port|
        lines.push_back("EPRT |" + std::string(bound.family() == AF_INET6 ? "2" : "1") + "|" +
                        bound.ip() + "|" + std::to_string(bound.port()) + "|");
    }
    if (bound.family() == AF_INET) {
        std::string ip = bound.ip();
        for (char& c : ip)
            if (c == '.')
                c = ',';
        lines.push_back("PORT " + ip + "," + std::to_string(bound.port() / 256) + "," +
                        std::to_string(bound.port() % 256));
    }
    Reply r;
    bool accepted = false;
    for (const std::string& line : lines) {
        // Some servers make the data connection before they answer EPRT or PORT: that
        // answer is held to the same bound as the connection itself.
        if (!sendLine(line))
            return Attempt::Failed;
        const NetResult w = replyWithin(boundMs);
        if (w == NetResult::Timeout) {
            m_why = "the server did not answer " + line.substr(0, 4) + " within " +
                    seconds(boundMs);
            return abortAndResync(true);
        }
        if (w != NetResult::Ok) {
            transportFailure(w);
            return Attempt::Failed;
        }
        if (!readFinal(r, false, CurrentTimeouts().replyMs))
            return Attempt::Failed;
        accepted = r.kind() == 2;
        if (accepted)
            break;
        if (line[0] == 'E')
            m_noEprt = true;
    }
    if (!accepted) {
        m_why = "the server refused EPRT and PORT";
        return Attempt::Fallback;
    }
    if (!sendRestart(t) || !sendLine(command))
        return Attempt::Failed;
    return acceptActive(listener, boundMs, t);
}

// After the transfer command: the server's data connection, or its reply that it could not
// make one, within boundMs; the 1xx that begins the transfer may come before or after the
// connection (RFC 959 leaves the order to the server).
FtpConnection::Attempt FtpConnection::acceptActive(Socket& listener, int boundMs, Transfer& t)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    bool begun = false;
    Reply r;
    for (int preliminary = 0;;) {
        int ready = 1;
        NetResult w = NetResult::Ok;
        if (m_in.find('\n') == std::string::npos)
            w = WaitForEither(listener.fd(), m_control.fd(), msLeft(deadline), m_waker.fd(),
                              ready);
        if (w == NetResult::Interrupted || w == NetResult::Failed) {
            transportFailure(w);
            return Attempt::Failed;
        }
        if (w != NetResult::Ok)
            break;
        if (ready == 1) {
            if (!readReply(r, true, CurrentTimeouts().replyMs))
                return Attempt::Failed;
            if (m_state == FtpState::Broken) {
                m_why = "the server closed the connection (" + std::to_string(r.code) + ")";
                return Attempt::Reconnect; // a 421
            }
            if (r.code == 110 || r.code == 120) {
                if (++preliminary > MaxPreliminary) {
                    badReply(*this, "preliminary replies without end");
                    return Attempt::Failed;
                }
                continue;
            }
            if (r.kind() == 1) {
                begun = beginTransfer(t, r);
                continue;
            }
            // The command's final reply before any data connection we took. Before a 1xx
            // only a 425 says that it could not reach us; any other is a refusal of the
            // command itself. After a 1xx the server could not reach us, or reached us
            // from an address we refused. The command is over on both sides: no ABOR.
            if (!begun && r.code != 425) {
                fail(ERROR_INTERNET_EXTENDED_ERROR);
                return Attempt::Failed;
            }
            trace("the transfer ended without a data connection: %d", r.code);
            m_why = "the server could not connect to this computer (" + std::to_string(r.code) +
                    ")";
            setState(FtpState::Ready);
            return Attempt::Fallback;
        }
        Address from;
        from.length = sizeof from.storage;
        Socket s(::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&from.storage), &from.length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!s.valid())
            continue;
        // Only the server may deliver the data (a third host could inject a file).
        if (!from.sameHost(m_peer)) {
            trace("refused a data connection from %s", from.ip().c_str());
            continue;
        }
        t.data = std::move(s);
        if (!begun) {
            // Connected first: the 1xx follows, under the ordinary reply time-out.
            if (!readStart(r, preliminary)) {
                t.data.reset();
                return Attempt::Failed;
            }
            if (!beginTransfer(t, r))
                return Attempt::Failed;
        }
        return Attempt::Ok;
    }
    trace("no active data connection within %d ms", boundMs);
    m_why = "the server's data connection did not arrive within " + seconds(boundMs);
    return abortAndResync(false);
}

// The server's data connection did not come within the bound: ABOR ends the command (RFC
// 959 section 4.1.3). What follows differs between servers: 426 then 226, a late 226 of the
// command then ABOR's 225 or 226, or ABOR's reply alone. A NOOP sent behind ABOR puts a
// mark in the stream: its 200 is no answer of a transfer or of ABOR, so every reply
// before it belongs to the aborted command or to ABOR and is consumed, whichever of
// these orders the server chose. Where EPRT or PORT itself was not answered (portPending),
// its late 200 may still come: then only a 200 after another reply is NOOP's.
// A server that does not answer within the bound, as one that is still busy with its
// own connect, costs the control connection: the caller makes a new one.
FtpConnection::Attempt FtpConnection::abortAndResync(bool portPending)
{
    if (!sendLine("ABOR") || !sendLine("NOOP"))
        return m_interrupted ? Attempt::Failed : Attempt::Reconnect;
    const int boundMs = AbortBound(m_roundTripMs, CurrentTimeouts().activeDataMs);
    auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    bool answered = !portPending;
    Reply r;
    for (int replies = 0; replies < MaxPreliminary; ++replies) {
        const NetResult w = replyWithin(msLeft(deadline));
        if (w == NetResult::Interrupted) {
            transportFailure(w);
            return Attempt::Failed;
        }
        if (w == NetResult::Timeout) {
            trace("no answer to ABOR within %d ms", boundMs);
            m_why += ", and ABOR was not answered in time, so the connection was made again";
            return Attempt::Reconnect;
        }
        if (!readReply(r, false, CurrentTimeouts().replyMs))
            return m_interrupted ? Attempt::Failed : Attempt::Reconnect;
        if (m_state == FtpState::Broken) {
            m_why += ", and the server closed the connection, so it was made again";
            return Attempt::Reconnect; // a 421
        }
        // 200 answers NOOP; 500 and 502 are a server that does not know it.
        if (answered && (r.code == 200 || r.code == 500 || r.code == 502)) {
            setState(FtpState::Ready);
            m_why += "; ABOR ended it";
            return Attempt::Fallback;
        }
        if (r.code != 200)
            answered = true;
    }
    badReply(*this, "no end to the replies after ABOR");
    return Attempt::Reconnect;
}

FtpConnection::Attempt FtpConnection::openPassive(const std::string& command, Transfer& t)
{
    Reply r;
    uint16_t port = 0;
    if (!m_noEpsv) {
        // RFC 2428 section 3: 229 Entering Extended Passive Mode (|||port|)
        if (!this->command("EPSV", r, false))
            return Attempt::Failed;
        if (r.code == 229) {
            size_t open = r.text.find('(');
            if (open != std::string::npos && open + 4 < r.text.size()) {
                char d = r.text[open + 1];
                unsigned long value = 0;
                size_t i = open + 4;
                if (r.text[open + 2] == d && r.text[open + 3] == d) {
                    while (i < r.text.size() && isDigit(r.text[i]) && value <= 65535)
                        value = value * 10 + static_cast<unsigned long>(r.text[i++] - '0');
                    if (i < r.text.size() && r.text[i] == d && value > 0 && value <= 65535)
                        port = static_cast<uint16_t>(value);
                }
            }
        } else {
            m_noEpsv = true;
        }
    }
    if (port == 0 && m_peer.family() == AF_INET) {
        if (!this->command("PASV", r, false))
            return Attempt::Failed;
        if (r.code == 227) {
            // RFC 959 section 4.1.2: h1,h2,h3,h4,p1,p2 somewhere in the text. The
            // address is ignored: the data come from the host we are talking to.
            unsigned v[6];
            for (size_t i = 4; i < r.text.size(); ++i) {
                if (isDigit(r.text[i]) &&
                    std::sscanf(r.text.c_str() + i, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3],
                                &v[4], &v[5]) == 6) {
                    if (v[4] < 256 && v[5] < 256 && v[4] * 256 + v[5] > 0)
                        port = static_cast<uint16_t>(v[4] * 256 + v[5]);
                    break;
                }
            }
        }
    }
    // Passive mode not to be had (refused, or its connection fails): nothing of the command
    // was sent yet, so the connection is in step for active mode.
    if (port == 0) {
        fail(ERROR_INTERNET_EXTENDED_ERROR);
        return Attempt::Fallback;
    }
    Address to = m_peer;
    to.setPort(port);
    if (m_passiveWorked && m_restart < 0) {
        // The server waits for the data connection once it has the command (RFC 959
        // section 3.2: the passive side listens): both travel at once.
        NetResult c = ConnectStart(to, t.data);
        if (c != NetResult::Ok) {
            fail(ERROR_INTERNET_CANNOT_CONNECT);
            return Attempt::Fallback;
        }
        if (!sendLine(command)) {
            t.data.reset();
            return Attempt::Failed;
        }
        c = ConnectFinish(t.data, CurrentTimeouts().connectMs, m_waker.fd());
        if (c != NetResult::Ok) {
            // The command is out and waits for a connection that did not come: the
            // connection is out of step.
            if (c == NetResult::Interrupted) {
                transportFailure(c);
                return Attempt::Failed;
            }
            breakOff();
            fail(c == NetResult::Timeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT);
            return Attempt::Failed;
        }
        if (!readStart(r, 0) || !beginTransfer(t, r))
            return Attempt::Failed;
        return Attempt::Ok;
    }
    NetResult c = ConnectTo(to, CurrentTimeouts().connectMs, t.data, m_waker.fd());
    if (c == NetResult::Interrupted) {
        transportFailure(c);
        return Attempt::Failed;
    }
    if (c != NetResult::Ok) {
        fail(c == NetResult::Timeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT);
        return Attempt::Fallback;
    }
    if (!sendRestart(t)) {
        t.data.reset();
        return Attempt::Failed;
    }
    if (!startCommand(command, r) || !beginTransfer(t, r))
        return Attempt::Failed;
    m_passiveWorked = true;
    return Attempt::Ok;
}

bool FtpConnection::sendRestart(Transfer& t)
{
    if (m_restart < 0)
        return true;
    Reply r;
    if (!command("REST " + std::to_string(m_restart), r))
        return false;
    // RFC 959 section 4.1.3 / RFC 3659 section 5.3: the server accepts with 350.
    if (r.code != 350)
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    t.offset = static_cast<uint64_t>(m_restart);
    return true;
}

int64_t AnnouncedSize(const std::string& text)
{
    // "150 Opening BINARY mode data connection for f (1234 bytes)." as many servers
    // word it; only a count in that exact form is taken.
    const size_t close = text.find(" bytes)");
    if (close == std::string::npos)
        return -1;
    const size_t open = text.rfind('(', close);
    if (open == std::string::npos || open + 1 == close || close - open > 20)
        return -1;
    int64_t value = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

NetResult FtpConnection::recvData(Transfer& t, char* to, size_t size, size_t& got)
{
    if (t.tls)
        return t.tls->recv(to, size, CurrentTimeouts().replyMs, got, m_waker.fd());
    return RecvSome(t.data.fd(), to, size, CurrentTimeouts().replyMs, got, m_waker.fd());
}

NetResult FtpConnection::sendData(Transfer& t, const char* from, size_t size)
{
    if (t.tls)
        return t.tls->send(from, size, CurrentTimeouts().replyMs, m_waker.fd());
    return SendAll(t.data.fd(), from, size, CurrentTimeouts().replyMs, m_waker.fd());
}

size_t FtpConnection::sendDataNow(Transfer& t, const char* from, size_t size, NetResult& r)
{
    // A TLS record half written must be written again with the same bytes, which a
    // caller that keeps the rest in its buffer cannot promise: over TLS nothing is sent
    // "now", and the buffer's bytes go whole through sendData.
    r = NetResult::Ok;
    if (t.tls)
        return 0;
    size_t sent = 0;
    r = SendNow(t.data.fd(), from, size, sent);
    return sent;
}

// A data connection that failed is given up, and so is the connection: the transfer's
// end on the server is unknown.
bool FtpConnection::dataFailure(Transfer& t, NetResult r)
{
    t.data.reset();
    return transportFailure(r);
}

bool FtpConnection::fillBuffer(Transfer& t)
{
    if (t.buffer.size() < DataBufferSize)
        t.buffer.resize(DataBufferSize);
    t.pos = 0;
    t.len = 0;
    // Large reads: the socket is drained in chunks up to the whole buffer.
    size_t got = 0;
    NetResult r = recvData(t, t.buffer.data(), t.buffer.size(), got);
    if (r == NetResult::Ok) {
        t.len = got;
        return true;
    }
    if (r == NetResult::Closed) {
        t.eof = true;
        return true;
    }
    return dataFailure(t, r);
}

bool FtpConnection::readTransfer(Transfer& t, char* out, size_t want, size_t& got)
{
    got = 0;
    if (t.upload || t.finished)
        return t.finished && !t.upload ? true : fail(ERROR_INVALID_HANDLE);
    while (got < want) {
        if (t.pos == t.len) {
            if (t.eof)
                break;
            if (want - got >= DirectMin) {
                // A large read lands where the caller wants it, without the buffer's copy.
                size_t n = 0;
                NetResult r = recvData(t, out + got, want - got, n);
                if (r == NetResult::Closed)
                    t.eof = true;
                else if (r != NetResult::Ok)
                    return dataFailure(t, r);
                got += n;
                continue;
            }
            if (!fillBuffer(t))
                return false;
            continue;
        }
        size_t n = std::min(want - got, t.len - t.pos);
        std::memcpy(out + got, t.buffer.data() + t.pos, n);
        t.pos += n;
        got += n;
    }
    t.received += got;
    if (!endOfData(t)) {
        // The last block is refused with the failure: a caller that reads on while
        // whole blocks come must not take a short last block for the end.
        got = 0;
        return false;
    }
    return true;
}

// At the end of the data only the final reply tells a complete file from one cut short,
// so it is read before the caller sees the last (short) block. False when the file is
// not whole.
bool FtpConnection::endOfData(Transfer& t)
{
    if (!t.eof || t.pos != t.len)
        return true;
    bool ok = finishTransfer(t);
    // A 226 after fewer bytes than the server itself announced is still a file cut
    // short (the data connection ended early, RFC 959 section 3.3).
    if (ok && t.expected >= 0 && t.offset + t.received < static_cast<uint64_t>(t.expected)) {
        trace("the data ended after %llu of %lld bytes",
              static_cast<unsigned long long>(t.offset + t.received),
              static_cast<long long>(t.expected));
        ok = fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return ok;
}

bool FtpConnection::localFailure(int& localError, int error)
{
    localError = error ? error : EIO;
    return fail(ERROR_LOCAL_FILE | static_cast<DWORD>(localError & 0xffff));
}

bool FtpConnection::readTransferToFile(Transfer& t, int fd, size_t want, size_t& done,
                                       int& localError)
{
    done = 0;
    localError = 0;
    if (t.upload || t.finished)
        return t.finished && !t.upload ? true : fail(ERROR_INVALID_HANDLE);
    while (done < want) {
        if (t.pos < t.len) {
            // Bytes a smaller read left in the buffer go first.
            const size_t n = std::min(want - done, t.len - t.pos);
            if (const int e = WriteFully(fd, t.buffer.data() + t.pos, n))
                return localFailure(localError, e);
            t.pos += n;
            done += n;
            t.received += n;
            continue;
        }
        if (t.eof)
            break;
        if (t.plain && !t.noSplice) {
            size_t n = 0;
            int fileError = 0;
            const CopyResult r = SpliceToFile(t.data.fd(), t.pipe, fd, want - done,
                                              CurrentTimeouts().replyMs, m_waker.fd(), n,
                                              fileError);
            done += n;
            t.received += n;
            switch (r) {
            case CopyResult::Ok:
                continue;
            case CopyResult::Closed:
                t.eof = true;
                continue;
            case CopyResult::Refused:
                trace("no splice into this file; the data go by copy");
                t.noSplice = true;
                t.pipe.reset();
                continue;
            case CopyResult::FileFailed:
                return localFailure(localError, fileError);
            case CopyResult::Timeout:
                return dataFailure(t, NetResult::Timeout);
            case CopyResult::Interrupted:
                return dataFailure(t, NetResult::Interrupted);
            default:
                return dataFailure(t, NetResult::Failed);
            }
        }
        if (!fillBuffer(t))
            return false;
    }
    // What reached the file stays counted in done, whole file or not: the caller's
    // partial file holds it.
    return endOfData(t);
}

bool FtpConnection::flushBuffer(Transfer& t)
{
    if (t.len == t.pos)
        return true;
    NetResult r = sendData(t, t.buffer.data() + t.pos, t.len - t.pos);
    t.pos = t.len = 0;
    return r == NetResult::Ok || sendFailure(t, r);
}

bool FtpConnection::sendFailure(Transfer& t, NetResult r)
{
    t.pos = t.len = 0;
    t.data.reset();
    // The server's reason (552 disk full and the like) if it has already sent one.
    Reply reply;
    if (r != NetResult::Interrupted && m_control.valid() &&
        WaitFor(m_control.fd(), false, 0) == NetResult::Ok)
        readReply(reply, true, std::min(CurrentTimeouts().replyMs, 5000));
    return transportFailure(r);
}

// Sends what waits in the buffer as far as the socket takes it without waiting.
bool FtpConnection::drainNow(Transfer& t)
{
    if (t.pos == t.len)
        return true;
    NetResult r = NetResult::Ok;
    t.pos += sendDataNow(t, t.buffer.data() + t.pos, t.len - t.pos, r);
    if (t.pos == t.len)
        t.pos = t.len = 0;
    return r == NetResult::Ok || sendFailure(t, r);
}

// The buffer made, and what waits in it moved to its start when size more would not fit
// behind it.
void FtpConnection::makeRoom(Transfer& t, size_t size)
{
    if (t.buffer.size() < DataBufferSize)
        t.buffer.resize(DataBufferSize);
    if (t.pos > 0 && t.len + size > t.buffer.size()) {
        std::memmove(t.buffer.data(), t.buffer.data() + t.pos, t.len - t.pos);
        t.len -= t.pos;
        t.pos = 0;
    }
}

bool FtpConnection::writeTransfer(Transfer& t, const char* in, size_t size)
{
    if (!t.upload || t.finished || !t.data.valid())
        return fail(t.upload ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INVALID_HANDLE);
    // What the socket takes at once goes from where it stands; only the rest is copied
    // into the buffer, and only a buffer that cannot hold it makes the call wait. A call
    // that fits the buffer's free room therefore never waits (ReadyAtOnce relies on it).
    NetResult r = NetResult::Ok;
    if (!drainNow(t))
        return false;
    if (t.pos == t.len && size >= DirectMin) {
        const size_t n = sendDataNow(t, in, size, r);
        in += n;
        size -= n;
    }
    if (r != NetResult::Ok)
        return sendFailure(t, r);
    if (size == 0)
        return true;
    makeRoom(t, size);
    if (t.len + size <= t.buffer.size()) {
        std::memcpy(t.buffer.data() + t.len, in, size);
        t.len += size;
        return true;
    }
    // No room: what waits goes first, then the rest, each sent whole.
    if (!flushBuffer(t))
        return false;
    if (size >= DirectMin) {
        const NetResult w = sendData(t, in, size);
        return w == NetResult::Ok || sendFailure(t, w);
    }
    std::memcpy(t.buffer.data(), in, size);
    t.len = size;
    return true;
}

bool FtpConnection::writeTransferFromFile(Transfer& t, int fd, size_t size, size_t& done,
                                          int& localError)
{
    done = 0;
    localError = 0;
    if (!t.upload || t.finished || !t.data.valid())
        return fail(t.upload ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INVALID_HANDLE);
    // As writeTransfer: what the socket takes at once goes, by sendfile where the kernel
    // does it; the rest is read into the buffer when its room holds it, so such a call
    // never waits; otherwise the call waits and the kernel sends the rest.
    if (!drainNow(t))
        return false;
    if (t.plain && !t.noSendfile && !t.sendfileChecked) {
        t.sendfileChecked = true;
        if (!SendfileFits(t.data.fd())) {
            t.noSendfile = true;
            trace("the server is on this machine: uploads from a file go by copy");
        }
    }
    bool wait = false;
    while (done < size) {
        if (t.pos == t.len && t.plain && !t.noSendfile) {
            size_t n = 0;
            int fileError = 0;
            const CopyResult c = SendFileNow(t.data.fd(), fd, size - done, n, fileError);
            done += n;
            if (c == CopyResult::Ok)
                continue;
            if (c == CopyResult::FileEnded)
                return localFailure(localError, EIO); // the file shrank while it was sent
            if (c == CopyResult::FileFailed)
                return localFailure(localError, fileError);
            if (c == CopyResult::Failed)
                return sendFailure(t, NetResult::Failed);
            if (c == CopyResult::Refused) {
                trace("no sendfile from this file; the data go by copy");
                t.noSendfile = true;
                continue;
            }
            // NotNow: the socket is full.
            if (wait) {
                const NetResult w =
                    WaitFor(t.data.fd(), true, CurrentTimeouts().replyMs, m_waker.fd());
                if (w != NetResult::Ok)
                    return sendFailure(t, w);
                continue;
            }
        }
        const size_t rest = size - done;
        if (!wait && t.len - t.pos + rest > DataBufferSize) {
            // More than the buffer holds: this call waits. What waits goes first.
            wait = true;
            if (!flushBuffer(t))
                return false;
            continue;
        }
        makeRoom(t, rest);
        const size_t n = std::min(rest, t.buffer.size() - t.len);
        const long got = ReadSome(fd, t.buffer.data() + t.len, n);
        if (got <= 0)
            return localFailure(localError, got < 0 ? errno : EIO);
        t.len += static_cast<size_t>(got);
        done += static_cast<size_t>(got);
        if (wait && t.len == t.buffer.size() && !flushBuffer(t))
            return false;
    }
    return true;
}

bool FtpConnection::finishTransfer(Transfer& t)
{
    if (t.finished)
        return true;
    t.finished = true;
    bool ok = true;
    if (t.upload && t.data.valid())
        ok = flushBuffer(t);
    if (!ok) {
        t.data.reset();
        return false;
    }
    bool cut = !t.upload && !t.eof;
    if (t.tls) {
        // close_notify before the final reply (RFC 4217 asks for an orderly TLS closure
        // of data connections): without it a server takes an upload for cut off. Tickets the
        // server sent meanwhile are taken, for the next data connection; after an
        // upload the server's own closure is awaited, since its ticket may still come.
        t.tls->takePending();
        t.tls->close(std::min(CurrentTimeouts().replyMs, 5000), m_waker.fd(), t.upload);
        t.tls.reset();
    }
    // Closing the data connection is how a STOR ends (RFC 959 section 3.3), and how a
    // download is cut off: the server then answers 426 (or 226 if it was done).
    t.data.reset();
    t.buffer.clear();
    t.buffer.shrink_to_fit();
    t.pipe.reset();
    if (m_state != FtpState::Transfer)
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    Reply r;
    if (!readFinal(r, true, CurrentTimeouts().replyMs))
        return false;
    if (m_state == FtpState::Transfer)
        setState(FtpState::Ready);
    if (cut)
        return true;
    if (r.kind() != 2)
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    return true;
}

void FtpConnection::quit()
{
    if (m_control.valid() && m_state == FtpState::Ready) {
        Reply r;
        // A short wait: a server that does not answer QUIT must not hold up the close.
        if (sendLine("QUIT") && readFinal(r, true, std::min(CurrentTimeouts().replyMs, 5000)) &&
            m_controlTls)
            m_controlTls->close(1000, m_waker.fd());
    }
    setState(FtpState::Closed);
}

bool FtpConnection::longLink() const
{
    return m_roundTripMs >= LongLinkMs;
}

bool FtpConnection::statListing(const std::string& path,
                                const std::function<bool(std::string_view)>& onLine,
                                size_t capBytes, Reply& reply)
{
    reply = Reply{};
    if (!usable() || !sendLine("STAT " + path))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(CurrentTimeouts().replyMs);
    std::string line;
    if (!readLine(line, msLeft(deadline)))
        return false;
    const int code = codeOf(line);
    if (code < 100 || code > 599)
        return badReply(*this, "a line without a reply code");
    reply.code = code;
    reply.text = line;
    if (line.size() <= 3 || line[3] != '-') {
        // A refusal, or one line that holds no listing.
        AppendLastResponse(reply.text);
        return false;
    }
    size_t total = 0;
    bool going = true;
    for (;;) {
        if (!readLine(line, msLeft(deadline)))
            return false;
        // RFC 959 section 4.2: the first line "ddd " with the reply's code ends it.
        if (codeOf(line) == code &&
            (line.size() == 3 || line[3] == ' ' || line[3] == '\r' || line[3] == '\n')) {
            reply.text += line;
            break;
        }
        total += line.size();
        if (total > capBytes) {
            breakOff();
            return fail(ERROR_FTP_LISTING_TOO_LARGE);
        }
        if (going) {
            std::string_view text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.remove_suffix(1);
            going = onLine(text);
        }
    }
    AppendLastResponse(reply.text);
    return code >= 211 && code <= 213;
}

} // namespace skwinet
