// The test servers themselves, driven over a raw socket, so that a fault in a library
// test can be told apart from a fault of its server.
#include "tests/support/fakeftp.h"
#include "tests/support/ftpserver.h"
#include "tests/support/temptree.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    void send(const std::string& line)
    {
        std::string s = line + "\r\n";
        ASSERT_EQ(::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // The last line of the next reply (single-line or RFC 959 multi-line); empty on
    // timeout or a closed connection.
    std::string reply()
    {
        for (;;) {
            size_t nl;
            while ((nl = m_buffer.find("\r\n")) != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 2);
                if (line.size() >= 4 && isdigit(line[0]) && line[3] == ' ')
                    return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                return {};
            char chunk[4096];
            ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

TEST(FtpTestServer, LogsInTheConfiguredUserAndRefusesOthers)
{
    TempTree root;
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_EQ(server.hostPort(), "127.0.0.1:" + std::to_string(server.port()));

    RawClient good(server.port());
    ASSERT_TRUE(good.connected());
    EXPECT_EQ(good.reply().substr(0, 3), "220");
    good.send("USER user");
    EXPECT_EQ(good.reply().substr(0, 3), "331");
    good.send("PASS secret");
    EXPECT_EQ(good.reply().substr(0, 3), "230");

    RawClient bad(server.port());
    EXPECT_EQ(bad.reply().substr(0, 3), "220");
    bad.send("USER user");
    bad.reply();
    bad.send("PASS wrong");
    EXPECT_EQ(bad.reply().substr(0, 3), "530");
}

TEST(FtpTestServer, PassiveOnlyRefusesActiveModeAndStopEndsConnectedClients)
{
    TempTree root;
    FtpTestServer server(root.path(), {.passiveOnly = true, .anonymous = true});
    ASSERT_TRUE(server.start()) << server.error();
    RawClient c(server.port());
    c.reply();
    c.send("USER anonymous");
    c.reply();
    c.send("PASS guest@");
    EXPECT_EQ(c.reply().substr(0, 3), "230");
    c.send("PORT 127,0,0,1,200,10");
    EXPECT_EQ(c.reply().substr(0, 3), "502");
    c.send("EPRT |1|127.0.0.1|51210|");
    EXPECT_EQ(c.reply().substr(0, 3), "502");
    c.send("EPSV");
    EXPECT_EQ(c.reply().substr(0, 3), "229");

    server.stop();
    EXPECT_FALSE(server.running());
    c.send("NOOP");
    EXPECT_EQ(c.reply(), "");
}

// Logs c in and lists the root over an active (EPRT) data connection, to its end.
void ActiveListing(RawClient& c, bool logIn)
{
    if (logIn) {
        ASSERT_EQ(c.reply().substr(0, 3), "220");
        c.send("USER user");
        c.reply();
        c.send("PASS secret");
        ASSERT_EQ(c.reply().substr(0, 3), "230");
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    c.send("EPRT |1|127.0.0.1|" + std::to_string(ntohs(a.sin_port)) + "|");
    EXPECT_EQ(c.reply().substr(0, 3), "200");
    c.send("MLSD");
    EXPECT_EQ(c.reply().substr(0, 1), "1");
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    int data = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(data, 0);
    char chunk[4096];
    for (p = {data, POLLIN, 0}; poll(&p, 1, 10000) == 1 && recv(data, chunk, sizeof chunk, 0) > 0;)
        ;
    close(data);
    EXPECT_EQ(c.reply().substr(0, 3), "226");
}

// One session's active transfers must not stop the server reading another session:
// the server once dropped, at a session's next EPRT or at its log-out, the descriptor
// number its last data connection had had, which by then was another session's
// control connection (a transfer engine's next command then waited unanswered).
TEST(FtpTestServer, ActiveTransfersOfOneSessionLeaveTheOthersAnswered)
{
    TempTree root;
    root.write("a.txt", "a");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start()) << server.error();

    RawClient lister(server.port());
    ActiveListing(lister, true);
    // Connected now, it likely takes the number of the data connection just closed.
    RawClient engine(server.port());
    ActiveListing(engine, true);
    ActiveListing(lister, false); // its EPRT
    engine.send("NOOP");
    EXPECT_EQ(engine.reply().substr(0, 3), "200");

    RawClient second(server.port());
    ActiveListing(second, true);
    ActiveListing(lister, false);
    RawClient third(server.port());
    third.reply();
    lister.send("QUIT"); // its log-out
    EXPECT_EQ(lister.reply().substr(0, 3), "221");
    for (RawClient* c : {&engine, &second}) {
        c->send("NOOP");
        EXPECT_EQ(c->reply().substr(0, 3), "200");
    }
    third.send("USER user");
    EXPECT_EQ(third.reply().substr(0, 3), "331");
}

TEST(FakeFtpServer, FollowsItsScriptAndRecordsTheTranscript)
{
    auto script = FakeFtpServer::login();
    script.push_back(
        {.command = "PWD", .reply = "257-first\r\n200 inner line\r\n257 \"/x\" is current.\r\n"});
    script.push_back({.command = "NOOP", .reply = "200 ok\r\n", .silence = true});
    FakeFtpServer fake(script);
    RawClient c(fake.port());
    EXPECT_EQ(c.reply(), "220 Fake server ready.");
    c.send("USER u");
    EXPECT_EQ(c.reply().substr(0, 3), "331");
    c.send("STAT");
    EXPECT_EQ(c.reply(), "500 Unexpected command.");
    c.send("PASS p");
    c.reply();
    c.send("SYST");
    EXPECT_EQ(c.reply(), "215 UNIX Type: L8");
    c.send("FEAT");
    c.reply();
    c.send("TYPE I");
    c.reply();
    c.send("PWD");
    EXPECT_EQ(c.reply(), "200 inner line"); // the raw reader is naive on purpose
    EXPECT_EQ(c.reply(), "257 \"/x\" is current.");
    c.send("NOOP");
    c.reply();
    c.send("QUIT");
    ASSERT_TRUE(fake.waitForCommands(9));
    EXPECT_EQ(fake.verbs(), (std::vector<std::string>{"USER", "STAT", "PASS", "SYST", "FEAT", "TYPE",
                                                      "PWD", "NOOP", "QUIT"}));
    EXPECT_EQ(fake.transcript()[0], "USER u");
}

} // namespace
