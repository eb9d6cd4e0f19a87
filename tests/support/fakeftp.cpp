/*
 * Plays the server side of FTP on the loopback address from prepared scripts, so a client can be
 * tested against exact replies, delays and broken connections. A thread started by the constructor
 * takes one control connection per script, one after another, matches each command line to the
 * next step and carries that step out, with a data connection where it asks for one. Test threads
 * look on through the transcript, the counters and the received bytes, which share one mutex and
 * one condition variable. A pipe ends the thread's waits when the server is stopped, and the
 * thread is joined before its descriptors are closed.
 */
#include "fakeftp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds every wait of the fake, so a test whose client misbehaves still ends.
constexpr int WaitMs = 30000;

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The first word in capitals, so "retr a b" gives "RETR". Without a blank, find returns npos and
// the whole line is the verb.
std::string verbOf(const std::string& line)
{
    return upper(line.substr(0, line.find(' ')));
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop.
void replaceAll(std::string& s, const std::string& what, const std::string& with)
{
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

// Returns a listening socket that the caller must close, or -1. The port stays 0 in the address,
// so the system picks a free one, and getsockname reads it back; servers running side by side
// therefore do not collide.
int listenLoopback(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
// into an error return; without it SIGPIPE would end the whole test program.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "h1,h2,h3,h4,p1,p2" of PORT or "|1|addr|port|" of EPRT (RFC 2428 section 2).
bool parseActive(const std::string& verb, const std::string& arg, std::string& host, uint16_t& port)
{
    if (verb == "PORT") {
        unsigned v[6];
        if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5]) != 6)
            return false;
        host = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
               "." + std::to_string(v[3]);
        // The port comes as high and low byte: 19,137 is 19 * 256 + 137 = 5001.
        port = static_cast<uint16_t>(v[4] * 256 + v[5]);
        return true;
    }
    if (arg.size() < 2)
        return false;
    char d = arg[0];
    std::vector<std::string> parts;
    size_t start = 1;
    for (size_t at = arg.find(d, start); at != std::string::npos; at = arg.find(d, start)) {
        parts.push_back(arg.substr(start, at - start));
        start = at + 1;
    }
    if (parts.size() != 3)
        return false;
    host = parts[1];
    port = static_cast<uint16_t>(std::stoul(parts[2]));
    return true;
}

} // namespace

FakeFtpServer::FakeFtpServer(std::vector<FakeFtpStep> script, std::string greeting)
    : FakeFtpServer(FakeFtpSessions({std::move(script)}), std::move(greeting))
{
}

// The pipe and the listener must exist before the thread starts, as it uses both. The port is thus
// known once the constructor returns, and a client that connects at once waits in the listen
// queue.
FakeFtpServer::FakeFtpServer(FakeFtpSessions sessions, std::string greeting)
    : m_sessions(std::move(sessions.scripts)), m_greeting(std::move(greeting))
{
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_listener = listenLoopback(m_port);
    m_thread = std::thread([this] { run(); });
}

// The thread has to be joined first, because it still polls these descriptors until then.
FakeFtpServer::~FakeFtpServer()
{
    stop();
    if (m_listener >= 0)
        close(m_listener);
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

// The byte is never read, so the pipe stays readable and every later wait fails at once too, not
// just the current one. A second call, as from the destructor after a test's own, finds nothing
// left to join.
void FakeFtpServer::stop()
{
    if (m_wake[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeFtpServer::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> FakeFtpServer::transcript() const
{
    std::lock_guard lock(m_mutex);
    return m_transcript;
}

// Works on the copy that transcript() returns and takes no lock itself; the mutex is not
// recursive.
std::vector<std::string> FakeFtpServer::verbs() const
{
    std::vector<std::string> out;
    for (const auto& line : transcript())
        out.push_back(verbOf(line));
    return out;
}

// Also wakes when the scripts have ended, since no more commands can come then. The count is
// checked again afterwards, so an end with too few commands gives false.
bool FakeFtpServer::waitForCommands(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_transcript.size() >= count || m_ended;
    }) && m_transcript.size() >= count;
}

// True once the scripts are done or given up; the thread itself may still be turning late clients
// away.
bool FakeFtpServer::waitForEnd(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ended; });
}

int FakeFtpServer::sessions() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::string FakeFtpServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

// The opening steps of a usual session, for a test to append its own to. A features text is sent
// as it is, so it must be a complete reply with its line ends; an empty one makes the server
// refuse FEAT.
std::vector<FakeFtpStep> FakeFtpServer::login(const std::string& features)
{
    std::vector<FakeFtpStep> steps = {
        {.command = "USER", .reply = "331 Password required.\r\n"},
        {.command = "PASS", .reply = "230 Logged in.\r\n"},
        {.command = "SYST", .reply = "215 UNIX Type: L8\r\n"},
    };
    if (features.empty())
        steps.push_back({.command = "FEAT", .reply = "500 FEAT not understood.\r\n"});
    else
        steps.push_back({.command = "FEAT", .reply = features});
    steps.push_back({.command = "TYPE", .reply = "200 Type set to I.\r\n"});
    return steps;
}

// Called before the command is answered, so a client that has its reply can rely on the command
// being in the transcript.
void FakeFtpServer::record(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_transcript.push_back(line);
    m_changed.notify_all();
}

// Waits for fd to be ready; false on timeout or when stop() was called.
static bool waitReady(int fd, short events, int wakeFd, int timeoutMs = WaitMs)
{
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int r = poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        // The wake pipe wins even when fd is ready as well, so a busy client cannot hold up
        // stop(). A hang-up or error on fd counts as ready; the read that follows reports it.
        if (r <= 0 || (p[1].revents & POLLIN))
            return false;
        return true;
    }
}

// The buffer belongs to the session and keeps what arrived behind the line: of "NOOP\r\nQUIT\r\n"
// the first call gives "NOOP" and leaves "QUIT\r\n" for the next. A line cut off by the end of the
// connection is dropped.
bool FakeFtpServer::readLine(int fd, std::string& buffer, std::string& line)
{
    for (;;) {
        size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            line = buffer.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            buffer.erase(0, nl + 1);
            return true;
        }
        if (!waitReady(fd, POLLIN, m_wake[0]))
            return false;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Returns whether the session goes on; false makes the caller close the control connection. The
// listener and the active address outlive the call, as one step sets them up and a later one uses
// them.
bool FakeFtpServer::serveStep(int control, const FakeFtpStep& step, int& passiveListener,
                              std::string& activeHost, uint16_t& activePort)
{
    std::string reply = step.reply;
    if (step.passive) {
        if (passiveListener >= 0)
            close(passiveListener);
        uint16_t port = 0;
        passiveListener = listenLoopback(port);
        // The reverse of the sum in parseActive: port 50000 becomes 195 and 80, as 195 * 256 + 80
        // = 50000.
        replaceAll(reply, "{p1}", std::to_string(port / 256));
        replaceAll(reply, "{p2}", std::to_string(port % 256));
        replaceAll(reply, "{port}", std::to_string(port));
    }
    if (step.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
    if (!reply.empty() && !sendAll(control, reply.data(), reply.size()))
        return false;
    for (int i = 0; !step.trickle.empty() && i < 200; ++i) {
        // Until the client says something (or goes away).
        pollfd p[2] = {{control, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A timeout, result 0, means the client is still quiet and gets the next piece. Anything
        // else ends the trickle; the client's bytes are not read here and remain for readLine.
        if (poll(p, 2, step.trickleMs) != 0)
            break;
        if (!sendAll(control, step.trickle.data(), step.trickle.size()))
            return false;
    }
    // Leaves an open passive listener alone, so that a PASV step without data of its own can be
    // followed by the transfer step that accepts on it.
    if (step.data == FakeData::None || step.data == FakeData::Never)
        return !step.drop;

    int data = -1;
    if (passiveListener >= 0) {
        if (waitReady(passiveListener, POLLIN, m_wake[0]))
            data = accept4(passiveListener, nullptr, nullptr, SOCK_CLOEXEC);
        close(passiveListener);
        passiveListener = -1;
    } else if (!activeHost.empty()) {
        data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // Binding before connecting chooses the address the client sees the connection come from;
        // the port is left to the system.
        inet_pton(AF_INET, step.activeFrom.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(activePort);
        inet_pton(AF_INET, activeHost.c_str(), &to.sin_addr);
        if (bind(data, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(data, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(data);
            data = -1;
        }
    }
    // The final reply is not sent in this case; the 425 takes its place and the session goes on.
    if (data < 0) {
        const char* fail = "425 Can't open data connection.\r\n";
        return sendAll(control, fail, std::strlen(fail));
    }

    if (step.data == FakeData::Stall) {
        char c;
        // Sends nothing and discards what comes, until the client closes, the wait times out or
        // the server is stopped.
        while (waitReady(data, POLLIN, m_wake[0]) && recv(data, &c, 1, 0) > 0) {
        }
        close(data);
        return !step.drop;
    }
    if (step.data == FakeData::Send) {
        // SIZE_MAX means no drop. With a payload of 1000 bytes and a limit of 300, 300 bytes go
        // out and both connections close.
        size_t count = std::min(step.payload.size(), step.dropAfterBytes);
        bool ok = sendAll(data, step.payload.data(), count);
        if (step.dropAfterBytes != SIZE_MAX) {
            close(data);
            return false; // the control connection goes down with it
        }
        // A client that refused the connection makes the send fail; the script goes on.
        (void)ok;
        close(data);
    } else {
        std::string got;
        char chunk[65536];
        while (waitReady(data, POLLIN, m_wake[0])) {
            ssize_t n = recv(data, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got.append(chunk, static_cast<size_t>(n));
        }
        close(data);
        // Stored before the final reply goes out, so a client that has seen it finds its upload in
        // received(). The lock ends with this block and is not held while sending.
        std::lock_guard lock(m_mutex);
        m_received += got;
    }
    if (!step.finalReply.empty() &&
        !sendAll(control, step.finalReply.data(), step.finalReply.size()))
        return false;
    return !step.drop;
}

void FakeFtpServer::run()
{
    for (const auto& script : m_sessions) {
        int control = -1;
        if (m_listener >= 0 && waitReady(m_listener, POLLIN, m_wake[0]))
            control = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // No client in time, or stop() was called: the remaining scripts are given up, and the end
        // is still announced below so that no waiting test hangs.
        if (control < 0)
            break;
        {
            std::lock_guard lock(m_mutex);
            ++m_accepted;
            m_changed.notify_all();
        }
        serveSession(control, script);
    }
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    // Once every script is served, a client that connects again is closed at once, as
    // by a server that has gone away, rather than left waiting for a greeting.
    while (m_listener >= 0 && waitReady(m_listener, POLLIN, m_wake[0])) {
        const int late = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (late >= 0)
            close(late);
    }
}

void FakeFtpServer::serveSession(int control, const std::vector<FakeFtpStep>& script)
{
    int passiveListener = -1;
    std::string activeHost;
    uint16_t activePort = 0;
    // A silent session still reads and records commands but answers none; an empty greeting makes
    // it so from the start.
    bool silent = m_greeting.empty();
    if (!silent && !sendAll(control, m_greeting.data(), m_greeting.size()))
        silent = true;
    std::string buffer, line;
    size_t next = 0;
    while (readLine(control, buffer, line)) {
        record(line);
        if (silent)
            continue;
        const std::string verb = verbOf(line);
        // Passes over optional steps the client left out: with an optional SYST before TYPE, a
        // client that sends TYPE goes straight to that step. A skipped step does not come back.
        while (next < script.size() && script[next].optional &&
               verb != upper(script[next].command))
            ++next;
        if (next >= script.size()) {
            const char* r = verb == "QUIT" ? "221 Goodbye.\r\n" : "500 Not in the script.\r\n";
            sendAll(control, r, std::strlen(r));
            if (verb == "QUIT")
                break;
            continue;
        }
        const FakeFtpStep& step = script[next];
        // A wrong command does not use up the step, which still waits for its own.
        if (verb != upper(step.command)) {
            const char* r = "500 Unexpected command.\r\n";
            sendAll(control, r, std::strlen(r));
            continue;
        }
        ++next;
        if (verb == "PORT" || verb == "EPRT") {
            size_t sp = line.find(' ');
            if (!parseActive(verb, sp == std::string::npos ? "" : line.substr(sp + 1), activeHost,
                             activePort))
                activeHost.clear();
            // serveStep prefers a passive listener to the active address, so an older one must go
            // for the new address to be used.
            if (passiveListener >= 0) {
                close(passiveListener);
                passiveListener = -1;
            }
        }
        if (!serveStep(control, step, passiveListener, activeHost, activePort))
            break;
        // Set after the step was served, so its own reply still went out.
        if (step.silence)
            silent = true;
    }
    if (passiveListener >= 0)
        close(passiveListener);
    close(control);
}
