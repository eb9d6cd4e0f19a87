// Active or passive first, the quick fallback when the server's data connection does not
// come, and what is remembered of it in the settings file.
#include "common/ini.h"
#include "inet/core/api.h"
#include "inet/core/datamode.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/fakeftp.h"
#include "tests/support/ftpserver.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <chrono>

namespace skwinet {
namespace {

using Verbs = std::vector<std::string>;

Address address(const std::string& text)
{
    Address a;
    EXPECT_TRUE(AddressFromText(text, a)) << text;
    return a;
}

TEST(AddressRule, PassiveFirstOnlyFromBehindTranslationToAnotherNetwork)
{
    struct Case
    {
        const char* local;
        const char* peer;
        int prefix; // of our interface, -1 unknown
        bool passive;
    };
    const Case cases[] = {
        {"192.168.1.20", "203.0.113.7", 24, true},   // home router to the Internet
        {"10.1.2.3", "198.51.100.1", 8, true},       // RFC 1918 10/8
        {"172.20.0.5", "192.0.2.10", 16, true},      // RFC 1918 172.16/12
        {"100.64.7.1", "192.0.2.10", 10, true},      // carrier-grade NAT, RFC 6598
        {"169.254.3.4", "192.0.2.10", 16, true},     // link-local, RFC 3927
        {"192.168.1.20", "192.168.1.30", 24, false}, // a server on our own network
        {"192.168.1.20", "192.168.7.30", 24, true},  // the same block, another network
        {"192.168.1.20", "192.168.7.30", -1, false}, // netmask unknown: the block is ours
        {"192.168.1.20", "10.0.0.1", -1, true},      // another private block
        {"172.31.255.1", "172.32.0.1", -1, true},    // just outside 172.16/12
        {"127.0.0.1", "127.0.0.1", 8, false},        // loopback
        {"::1", "::1", 128, false},
        {"203.0.113.5", "198.51.100.1", 24, false},          // a public address of our own
        {"fd12:3456::5", "2001:db8::1", 64, true},           // IPv6 unique local to a global one
        {"fd12:3456::5", "fd12:3456::9", 64, false},         // unique local on our network
        {"fe80::1", "fe80::2", 64, false},                   // link-local on the link
        {"2001:db8::5", "2001:db8:1::1", 64, false},         // global IPv6: no translation
        {"::ffff:192.168.1.20", "::ffff:8.8.8.8", -1, true}, // IPv4 in an IPv6 socket
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " -> " + c.peer);
        EXPECT_EQ(PassiveFirst(address(c.local), address(c.peer), c.prefix), c.passive);
    }
}

TEST(PassiveMemory, HoldsForFourWeeksAndEndsWhenForgotten)
{
    TempTree tree;
    const std::string ini = tree.write("SkerrowFTP.Ini", "[SkerrowFTP]\nkeep=1\n");
    SetSettingsFile(ini);
    const std::time_t day = 24 * 60 * 60, now = 1800000000;
    const std::string key = ServerKey("FTP.Example.COM", 21);
    EXPECT_EQ(key, "ftp.example.com,21");
    EXPECT_FALSE(RememberedPassive(key, now));
    RememberPassive(key, now);
    EXPECT_TRUE(RememberedPassive(key, now + 27 * day));
    EXPECT_FALSE(RememberedPassive(key, now + PassiveMemoryDays * day + day));
    EXPECT_FALSE(RememberedPassive(key, now - 2 * day)); // a clock set back
    EXPECT_FALSE(RememberedPassive(ServerKey("ftp.example.com", 2121), now));
    // The library's own section beside the program's, which stays as it was.
    EXPECT_EQ(IniRead(ini, "SkerrowFTP", "keep", ""), "1");
    EXPECT_EQ(IniRead(ini, "Internet Library", key, "").substr(0, 8), "Passive ");
    ForgetPassive(key);
    EXPECT_FALSE(RememberedPassive(key, now));
    SetSettingsFile("");
    RememberPassive(key, now);
    EXPECT_FALSE(RememberedPassive(key, now));
}

std::vector<FakeFtpStep> with(std::vector<FakeFtpStep> steps)
{
    auto script = FakeFtpServer::login();
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

FakeFtpStep epsv()
{
    return {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true};
}

FakeFtpStep retrSends(const std::string& payload)
{
    return {.command = "RETR",
            .reply = "150 Here it comes.\r\n",
            .data = FakeData::Send,
            .payload = payload,
            .finalReply = "226 Done.\r\n"};
}

Verbs logInVerbs()
{
    return {"USER", "PASS", "SYST", "FEAT", "TYPE"};
}

Verbs operator+(Verbs a, const Verbs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Fallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reply time-out is long, so a wait that ended by it would show; the active
        // bound is short.
        SetTimeouts({.connectMs = 2000, .replyMs = 20000, .activeDataMs = 300});
        SetSettingsFile(ini);
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        SetTimeouts(Timeouts{});
        SetSettingsFile("");
    }
    HINTERNET connect(FakeFtpServer& fake)
    {
        InternetCloseHandle(connection);
        connection = InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                      INTERNET_SERVICE_FTP, 0, 0);
        return connection;
    }
    std::string remembered(const FakeFtpServer& fake) const
    {
        return IniRead(ini, "Internet Library", ServerKey("127.0.0.1", fake.port()), "");
    }
    TempTree tree;
    const std::string ini = tree.write("SkerrowFTP.Ini", "[SkerrowFTP]\n");
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

// Servers that never connect back and hold their reply meanwhile, each as a real one does:
// the command is repeated in passive mode long before the reply time-out, on the same
// control connection where ABOR is answered, on a new one (logged in again, back in its
// folder) where it is not.
TEST_F(Fallback, ANeverComingDataConnectionIsRepeatedPassiveWithinTheBound)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<FakeFtpStep>> sessions;
        Verbs verbs;
        int connections;
    };
    const Case cases[] = {
        {"the reply to RETR is held and ABOR is not read (a server busy in its connect)",
         {with({{.command = "CWD", .reply = "250 Ok.\r\n"},
                {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
                {.command = "RETR", .data = FakeData::Never, .silence = true}}),
          with({{.command = "CWD", .reply = "250 Ok.\r\n"}, epsv(), retrSends("content")})},
         logInVerbs() + Verbs{"CWD", "EPRT", "RETR", "ABOR", "NOOP"} + logInVerbs() +
             Verbs{"CWD", "EPSV", "RETR"},
         2},
        {"150, then no connection and no answer to ABOR",
         {with({{.command = "CWD", .reply = "250 Ok.\r\n"},
                {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
                {.command = "RETR",
                 .reply = "150 Opening.\r\n",
                 .data = FakeData::Never,
                 .silence = true}}),
          with({{.command = "CWD", .reply = "250 Ok.\r\n"}, epsv(), retrSends("content")})},
         logInVerbs() + Verbs{"CWD", "EPRT", "RETR", "ABOR", "NOOP"} + logInVerbs() +
             Verbs{"CWD", "EPSV", "RETR"},
         2},
        {"the reply to EPRT is held (the server connects first), ABOR is answered",
         {with({{.command = "CWD", .reply = "250 Ok.\r\n"},
                {.command = "EPRT"},
                {.command = "ABOR", .reply = "225 ABOR command successful.\r\n"},
                {.command = "NOOP", .reply = "200 NOOP ok.\r\n"},
                epsv(),
                retrSends("content"),
                {.command = "PWD", .reply = "257 \"/pub\" is current.\r\n"}})},
         logInVerbs() + Verbs{"CWD", "EPRT", "ABOR", "NOOP", "EPSV", "RETR", "PWD"},
         1},
        {"the held EPRT's late 200 comes before ABOR's reply",
         {with({{.command = "CWD", .reply = "250 Ok.\r\n"},
                {.command = "EPRT"},
                {.command = "ABOR",
                 .reply = "200 Active data connection established.\r\n225 ABOR ok.\r\n"},
                {.command = "NOOP", .reply = "200 NOOP ok.\r\n"},
                epsv(),
                retrSends("content"),
                {.command = "PWD", .reply = "257 \"/pub\" is current.\r\n"}})},
         logInVerbs() + Verbs{"CWD", "EPRT", "ABOR", "NOOP", "EPSV", "RETR", "PWD"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer fake{FakeFtpSessions(c.sessions)};
        ASSERT_NE(connect(fake), nullptr) << GetLastError();
        ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "/pub"));
        const auto start = std::chrono::steady_clock::now();
        HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_NE(file, nullptr) << GetLastError() << lastResponse();
        EXPECT_LT(took, std::chrono::seconds(10)); // not ended by the 20 s reply time-out
        // The server log's one line says what happened.
        const std::string reply = lastResponse();
        EXPECT_NE(reply.find("Active mode failed: "), std::string::npos) << reply;
        EXPECT_EQ(reply.find("230 "), std::string::npos) << "the new log-in is not the reply";
        char block[16];
        DWORD n = 0;
        ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
        EXPECT_EQ(std::string(block, n), "content");
        EXPECT_TRUE(InternetCloseHandle(file));
        if (c.connections == 1) {
            char buf[MAX_PATH];
            DWORD len = sizeof buf;
            EXPECT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len)); // still in step
        }
        InternetCloseHandle(connection);
        connection = nullptr;
        EXPECT_TRUE(fake.waitForEnd());
        EXPECT_EQ(fake.sessions(), c.connections);
        EXPECT_EQ(fake.verbs(), c.verbs + Verbs{"QUIT"});
        EXPECT_EQ(remembered(fake).substr(0, 8), "Passive ");
    }
}

// A real server whose connection back to us is dropped: it holds its reply to EPRT while
// it tries, and answers ABOR; the download goes on in passive mode on the same
// connection, and the next connection is passive from the start.
TEST_F(Fallback, ARealServerWhoseConnectionsBackAreDroppedServesPassive)
{
    TempTree root, local;
    root.write("f.txt", "real content");
    FtpTestServer server(root.path(), {.neverConnects = true});
    ASSERT_TRUE(server.start()) << server.error();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        connection = InternetConnectA(session, server.hostPort().c_str(), 21, "user", "secret",
                                      INTERNET_SERVICE_FTP, 0, 0);
        ASSERT_NE(connection, nullptr) << GetLastError();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(FtpGetFileA(connection, "/f.txt", local.file("f.txt").c_str(), FALSE, 0, 0,
                                0))
            << GetLastError() << lastResponse();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(local.read("f.txt"), "real content");
        EXPECT_EQ(lastResponse().find("Active mode failed: the server did not answer EPRT") !=
                      std::string::npos,
                  run == 0)
            << lastResponse();
        char buf[MAX_PATH];
        DWORD len = sizeof buf;
        EXPECT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len)); // in step
        InternetCloseHandle(connection);
        connection = nullptr;
        EXPECT_EQ(IniRead(ini, "Internet Library", ServerKey("127.0.0.1", server.port()), "")
                      .substr(0, 8),
                  "Passive ");
    }
}

// Connections opened before one of them learnt that active mode fails (a job's parallel
// connections) go passive from their next transfer on, without paying the bound again.
TEST_F(Fallback, ConnectionsOpenedBeforeTheFallbackLearnItToo)
{
    TempTree root, local;
    root.write("f.txt", "shared");
    FtpTestServer server(root.path(), {.neverConnects = true});
    ASSERT_TRUE(server.start()) << server.error();
    HINTERNET other = InternetConnectA(session, server.hostPort().c_str(), 21, "user", "secret",
                                       INTERNET_SERVICE_FTP, 0, 0);
    ASSERT_NE(other, nullptr);
    connection = InternetConnectA(session, server.hostPort().c_str(), 21, "user", "secret",
                                  INTERNET_SERVICE_FTP, 0, 0);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(FtpGetFileA(connection, "/f.txt", local.file("a").c_str(), FALSE, 0, 0, 0));
    EXPECT_NE(lastResponse().find("Active mode failed: "), std::string::npos);
    ASSERT_TRUE(FtpGetFileA(other, "/f.txt", local.file("b").c_str(), FALSE, 0, 0, 0))
        << GetLastError() << lastResponse();
    EXPECT_EQ(lastResponse().find("Active mode failed: "), std::string::npos) << lastResponse();
    EXPECT_EQ(local.read("b"), "shared");
    InternetCloseHandle(other);
}

// Once active mode failed for a server, its next connection is passive from the start; a
// remembered failure that passive mode cannot live up to ends where active mode works.
TEST_F(Fallback, TheRememberedModeStartsPassiveUntilPassiveFailsAndActiveWorks)
{
    FakeFtpServer fake{FakeFtpSessions({
        with({{.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              {.command = "RETR", .reply = "425 Can't open data connection.\r\n"},
              epsv(),
              retrSends("one")}),
        with({epsv(), retrSends("two")}),
        with({{.command = "EPSV", .reply = "500 EPSV not understood.\r\n"},
              {.command = "PASV", .reply = "502 PASV disabled.\r\n"},
              {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              retrSends("three")}),
        with({{.command = "EPRT", .reply = "200 EPRT ok.\r\n"}, retrSends("four")}),
    })};
    TempTree local;
    const struct
    {
        const char* content;
        bool rememberedAfter;
    } runs[] = {{"one", true}, {"two", true}, {"three", false}, {"four", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.content);
        ASSERT_NE(connect(fake), nullptr) << GetLastError();
        ASSERT_TRUE(FtpGetFileA(connection, "f", local.file("f").c_str(), FALSE, 0, 0, 0))
            << GetLastError() << lastResponse();
        EXPECT_EQ(local.read("f"), run.content);
        EXPECT_EQ(!remembered(fake).empty(), run.rememberedAfter);
    }
    InternetCloseHandle(connection);
    connection = nullptr;
    EXPECT_TRUE(fake.waitForEnd());
    const Verbs quit = {"QUIT"};
    const Verbs expected = logInVerbs() + Verbs{"EPRT", "RETR", "EPSV", "RETR"} + quit +
                           logInVerbs() + Verbs{"EPSV", "RETR"} + quit + logInVerbs() +
                           Verbs{"EPSV", "PASV", "EPRT", "RETR"} + quit + logInVerbs() +
                           Verbs{"EPRT", "RETR"} + quit;
    EXPECT_EQ(fake.verbs(), expected);
}

// Neither way works: the failure names the cause, after both were tried, and the
// connection stays in step.
TEST_F(Fallback, NoDataConnectionEitherWayIsReportedAsSuch)
{
    FakeFtpServer fake(with({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "RETR", .reply = "425 Can't open data connection.\r\n"},
        {.command = "EPSV", .reply = "500 EPSV not understood.\r\n"},
        {.command = "PASV", .reply = "500 PASV not understood.\r\n"},
        {.command = "PWD", .reply = "257 \"/\" is current.\r\n"},
    }));
    ASSERT_NE(connect(fake), nullptr);
    EXPECT_EQ(FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_NO_DATA_CONNECTION);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    EXPECT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len));
    EXPECT_EQ(remembered(fake), "");
}


// Over a long link (every reply a while coming) listings go passive, and from the second
// on the data connection is made while the command travels; where passive mode then
// fails, active mode takes over and stays. On a short link (the tests above) active mode
// is the default as before.
TEST_F(Fallback, ALongLinkListsPassiveAndFallsBackToActiveWherePassiveFails)
{
    auto slow = [] {
        auto steps = FakeFtpServer::login();
        for (auto& s : steps)
            s.delayMs = 30;
        return steps;
    };
    const FakeFtpStep list{.command = "LIST",
                           .reply = "150 Here it comes.\r\n",
                           .data = FakeData::Send,
                           .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n",
                           .finalReply = "226 Done.\r\n"};
    struct Case
    {
        const char* name;
        std::vector<FakeFtpStep> after;
        Verbs verbs;
    };
    const Case cases[] = {
        {"passive twice",
         {epsv(), list, epsv(), list},
         Verbs{"EPSV", "LIST", "EPSV", "LIST"}},
        {"passive refused: active from then on",
         {{.command = "EPSV", .reply = "500 No.\r\n"},
          {.command = "PASV", .reply = "500 No.\r\n"},
          {.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "LIST", .reply = "150 Here it comes.\r\n", .data = FakeData::Send,
           .payload = list.payload, .finalReply = "226 Done.\r\n"},
          {.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "LIST", .reply = "150 Here it comes.\r\n", .data = FakeData::Send,
           .payload = list.payload, .finalReply = "226 Done.\r\n"}},
         Verbs{"EPSV", "PASV", "EPRT", "LIST", "EPRT", "LIST"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = slow();
        script.insert(script.end(), c.after.begin(), c.after.end());
        FakeFtpServer fake(script);
        ASSERT_NE(connect(fake), nullptr) << GetLastError();
        for (int i = 0; i < 2; ++i) {
            WIN32_FIND_DATAA record{};
            HINTERNET find = FtpFindFirstFileA(connection, "/d/*.*", &record, 0, 0);
            ASSERT_NE(find, nullptr) << GetLastError() << " " << LastResponseText();
            EXPECT_STREQ(record.cFileName, "a.txt");
            InternetCloseHandle(find);
        }
        InternetCloseHandle(connection);
        connection = nullptr;
        ASSERT_TRUE(fake.waitForEnd());
        EXPECT_EQ(fake.verbs(), logInVerbs() + c.verbs + Verbs{"QUIT"});
    }
}

} // namespace
} // namespace skwinet
