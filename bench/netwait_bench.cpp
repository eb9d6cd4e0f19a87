// How the windows fare while the network waits: against a server of its own that
// accepts the log-in and then never answers, a library call is made from the windows'
// thread as the programs make it (platform/netwait.h), and
//   - a 10 ms timer measures the longest pause of the event loop during the wait
//     (the window's painting and keys run in that loop);
//   - InternetCloseHandle from that thread (a Cancel, an Esc) after 300 ms measures how
//     long the blocked call takes to end.
// Rounds are repeated; medians with their ranges are printed. Run by hand:
//   build/bench/skwnetwait-bench [rounds]     (offscreen unless a display is given)
#include "inet/loader.h"
#include "inet/wininet.h"
#include "platform/netwait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves log-ins on 127.0.0.1 and answers every command but PWD, which it never answers.
class StallingServer
{
public:
    // The socket listens before the thread starts, so a client that connects at once waits in the
    // queue. No port is set, so the kernel picks a free one, and only getsockname tells which;
    // hostPort depends on it.
    StallingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The shutdown wakes the poll in run, which then sees m_stop. The listener is closed only
    // after the join, because the thread uses it until then.
    ~StallingServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    // One thread serves every connection. `clients` is local to it, so m_stop is the only member
    // that changes while both threads run.
    void run()
    {
        std::vector<int> clients;
        while (!m_stop) {
            std::vector<pollfd> p{{m_listener, POLLIN, 0}};
            for (int c : clients)
                p.push_back({c, POLLIN, 0});
            if (::poll(p.data(), p.size(), 200) <= 0)
                continue;
            if (p[0].revents) {
                int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    send(c, "220 Ready.\r\n");
                    clients.push_back(c);
                }
            }
            // Walks `p`, not `clients`, so erasing a closed connection does not disturb the loop.
            for (size_t i = 1; i < p.size(); ++i) {
                if (!p[i].revents)
                    continue;
                char buf[4096];
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(p[i].fd);
                    std::erase(clients, p[i].fd);
                    continue;
                }
                std::string line(buf, static_cast<size_t>(n));
                if (line.rfind("USER", 0) == 0)
                    send(p[i].fd, "331 Password.\r\n");
                else if (line.rfind("PASS", 0) == 0)
                    send(p[i].fd, "230 In.\r\n");
                else if (line.rfind("PWD", 0) == 0)
                    ; // never answered
                else if (line.rfind("QUIT", 0) == 0)
                    send(p[i].fd, "221 Bye.\r\n");
                else if (line.rfind("TYPE", 0) == 0)
                    send(p[i].fd, "200 Ok.\r\n");
                else if (line.rfind("SYST", 0) == 0)
                    send(p[i].fd, "215 UNIX Type: L8\r\n");
                else
                    send(p[i].fd, "500 No.\r\n");
            }
        }
        for (int c : clients)
            ::close(c);
    }
    // MSG_NOSIGNAL matters here: the client may have closed its end already, and SIGPIPE would end
    // the whole program.
    static void send(int fd, const char* text) { ::send(fd, text, std::strlen(text), MSG_NOSIGNAL); }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Figures
{
    double median, low, high;
};

// Sorts its own copy. `v` must not be empty, which main ensures with at least one round; of 15
// values the median is index 7.
Figures Summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which chooses its platform plugin as it is made.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string error;
    if (!LoadInternetLibrary(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so", error)) {
        std::fprintf(stderr, "netwait-bench: %s\n", error.c_str());
        return 1;
    }
    // Both timers below can fire only if the waiting call lets this thread's event loop run, so
    // this comes before the first library call.
    NetWait::install();
    StallingServer server;
    std::vector<double> ends, gaps;
    for (int r = 0; r < rounds; ++r) {
        // The close ends the connection, so each round logs in anew. The clock starts after that
        // and leaves the log-in out.
        HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectA(session, server.hostPort().c_str(), 21, "u", "p",
                                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
        if (!connection) {
            std::fprintf(stderr, "netwait-bench: cannot log in (error %u)\n", GetLastError());
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        // A lastTick of 0 means no tick yet, so the start is not taken for a pause; closedAt stays
        // -1 until the close begins. With a 10 ms timer an undisturbed wait gives a `longest` of
        // about 10 ms, not 0.
        qint64 lastTick = 0, longest = 0, closedAt = -1;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastTick)
                longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        tick.start(10);
        // Runs on this thread, inside the call below that it is to end. The time is read before
        // the close, so the close's own work counts in the result.
        QTimer::singleShot(300, [&] {
            closedAt = clock.nsecsElapsed();
            InternetCloseHandle(connection);
        });
        char buffer[MAX_PATH];
        DWORD length = sizeof buffer;
        // The server leaves this unanswered, so it is expected to come back only through the
        // close, and to fail.
        const BOOL ok = FtpGetCurrentDirectoryA(connection, buffer, &length);
        const qint64 ended = clock.nsecsElapsed();
        tick.stop();
        // Success, or an end before the 300 ms timer fired, means the close was not what ended the
        // call, and the round measures nothing.
        if (ok || closedAt < 0) {
            std::fprintf(stderr, "netwait-bench: the call did not wait for the close\n");
            return 1;
        }
        // Nanoseconds to milliseconds: a close at 300,100,000 and an end at 304,200,000 give 4.1.
        ends.push_back((ended - closedAt) / 1e6);
        gaps.push_back(longest / 1e6);
        InternetCloseHandle(session);
    }
    const Figures e = Summary(ends), g = Summary(gaps);
    std::printf("rounds %d\n", rounds);
    std::printf("close -> blocked call ended: median %.2f ms (range %.2f-%.2f)\n", e.median, e.low,
                e.high);
    std::printf("longest event-loop pause during the wait (10 ms timer): median %.2f ms "
                "(range %.2f-%.2f)\n",
                g.median, g.low, g.high);
    return 0;
}
