// What a real server will not do on request, from the scripted fake server; every
// case asserts the commands the server received.
#include "inet/core/api.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/fakeftp.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace skwinet {
namespace {

using Verbs = std::vector<std::string>;

// A case lists only the steps after the log-in, because login() puts its own in front. The log-in
// shows up as USER, PASS, SYST, FEAT and TYPE, so a case's own first command is entry 5 in verbs()
// and transcript().
std::vector<FakeFtpStep> with(std::vector<FakeFtpStep> steps)
{
    auto script = FakeFtpServer::login();
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

// The handles live in the fixture so that TearDown can close them even when an ASSERT leaves a
// test halfway. A test that closes the connection itself and then ends or loops has to set it to
// null, or the same handle would be closed twice.
class Faults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bounds are short so that the time-out cases end quickly, and their order matters. A
        // data connection that does not come is given up after 300 ms, before the 700 ms reply
        // time-out, so the fallback to passive mode is reached rather than a plain time-out.
        SetTimeouts({.connectMs = 2000, .replyMs = 700, .activeDataMs = 300});
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        // The connection was opened from the session, so it is closed first.
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        // SetTimeouts takes no handle: its values outlast the session and would carry over into
        // the next test if the defaults were not put back.
        SetTimeouts(Timeouts{});
    }
    // The fake's own port travels in the host text, beside the 21 given as the port argument. With
    // INTERNET_FLAG_PASSIVE a transfer starts with EPSV, without it with EPRT, so the flag has to
    // match the script. An earlier handle is overwritten and not closed here: a test that connects
    // twice closes the first one itself.
    HINTERNET connect(FakeFtpServer& fake, DWORD flags = 0)
    {
        connection = InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                      INTERNET_SERVICE_FTP, flags, 0);
        return connection;
    }
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

TEST_F(Faults, AReplyThatNeverComesTimesOut)
{
    // The fake takes the PWD and stays silent, so the call can end only by the 700 ms reply
    // time-out.
    FakeFtpServer fake(with({{.command = "PWD", .silence = true}}));
    ASSERT_NE(connect(fake), nullptr);
    char buf[MAX_PATH];
    // The length goes in as the buffer's size and comes back as the length of the folder name, so
    // it is set anew before each call.
    DWORD len = sizeof buf;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(connection, buf, &len));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    // The connection is given up: nothing more is sent on it.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/"));
    InternetCloseHandle(connection);
    connection = nullptr;
    EXPECT_TRUE(fake.waitForEnd());
    // The list ends at PWD: neither the CWD tried after the time-out nor a QUIT at the close may
    // reach the server. A late reply to PWD could otherwise be taken for the answer to one of
    // them.
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "PWD"}));
}

TEST_F(Faults, AGreetingThatNeverComesTimesOut)
{
    FakeFtpServer fake({}, "");
    EXPECT_EQ(connect(fake), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    EXPECT_TRUE(fake.waitForEnd());
    // The client waits for the greeting before it sends USER, so a time-out at that point leaves
    // the server without a single command.
    EXPECT_EQ(fake.verbs(), Verbs{});
}

TEST_F(Faults, AControlConnectionDroppedInARetrFailsTheShortDownload)
{
    // The fake announces the transfer with a 150 but drops out after 4000 of the 100000 bytes, and
    // no final reply follows. The end of the data alone therefore looks like the end of a short
    // file, and only the missing reply tells the two apart.
    FakeFtpServer fake(with({
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "RETR",
         .reply = "150 Opening data connection.\r\n",
         .data = FakeData::Send,
         .payload = std::string(100000, 'd'),
         .dropAfterBytes = 4000},
    }));
    ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
    HINTERNET file = FtpOpenFileA(connection, "/f.bin", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr) << GetLastError();
    char block[1024];
    DWORD n = 0;
    size_t total = 0;
    BOOL ok;
    // The loop goes on only while blocks come back full. Of the 4000 bytes three blocks of 1024
    // are filled and 928 bytes are left over, so the fourth read meets the end of the data. It has
    // to fail there, as a short block returned with success would pass for the end of the file.
    while ((ok = InternetReadFile(file, block, sizeof block, &n)) && n == sizeof block)
        total += n;
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(total, 3072u); // the whole blocks before the end; the rest is refused
    InternetCloseHandle(file);
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPSV", "RETR"}));
    EXPECT_EQ(fake.transcript().back(), "RETR /f.bin");
}

TEST_F(Faults, AnAbortedTransferReplyFailsTheDownload)
{
    // The data connection ends normally after the 7 bytes, and only the 426 on the control
    // connection says that they are not the whole file.
    FakeFtpServer fake(with({
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "RETR",
         .reply = "150 Opening data connection.\r\n",
         .data = FakeData::Send,
         .payload = "partial",
         .finalReply = "426 Connection closed; transfer aborted.\r\n"},
        {.command = "PWD", .reply = "257 \"/\"\r\n"},
    }));
    ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
    HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    char block[1024];
    DWORD n = 0;
    // The block is larger than the payload, so this one call reads up to the end of the data and
    // then the final reply. The 426 makes it fail instead of handing out the 7 bytes.
    EXPECT_FALSE(InternetReadFile(file, block, sizeof block, &n));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_NE(lastResponse().find("426 Connection closed"), std::string::npos);
    InternetCloseHandle(file);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    // The 426 was read as the end of the RETR. Had it been left waiting, it would be taken for the
    // reply to this PWD and the folder would not be found.
    EXPECT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len)); // still in step
}

// A 226 after fewer bytes than the server announced (in its 150 reply or by SIZE) is a
// file cut short, for the block reads and for FtpGetFileA; the size is also handed out,
// and a REST asked for goes right before the RETR.
TEST_F(Faults, FewerBytesThanAnnouncedFailAlsoAfterA226)
{
    // Two things vary: where the announced size comes from (the count in the 150 reply, or SIZE
    // where FEAT offers it) and which call does the reading. The case with the whole payload shows
    // that the check lets a complete file through.
    struct Case
    {
        const char* what;
        std::string features;
        std::string opening;
        bool whole; // the payload is the announced size
        bool getFile;
    };
    const std::string features = "211-Features:\r\n SIZE\r\n REST STREAM\r\n211 End\r\n";
    const Case cases[] = {
        {"150 count, reads", "", "150 Opening f (100 bytes).\r\n", false, false},
        {"SIZE, reads", features, "150 Opening.\r\n", false, false},
        {"150 count, FtpGetFileA", "", "150 Opening f (100 bytes).\r\n", false, true},
        {"SIZE, whole, reads", features, "150 Opening.\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = FakeFtpServer::login(c.features);
        script.push_back({.command = "EPSV",
                          .reply = "229 Extended passive (|||{port}|)\r\n",
                          .passive = true});
        // A short case sends 44 of the announced 100 bytes and still ends with a 226, so the
        // server's own word for success must not be enough.
        script.push_back({.command = "RETR",
                          .reply = c.opening,
                          .data = FakeData::Send,
                          .payload = std::string(c.whole ? 100 : 44, 'p'),
                          .finalReply = "226 Transfer complete.\r\n"});
        // Where the opening reply counts no bytes, SIZE is asked once the data have ended.
        if (!c.features.empty())
            script.push_back({.command = "SIZE", .reply = "213 100\r\n"});
        FakeFtpServer fake(script);
        ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
        if (c.getFile) {
            char folder[] = "/tmp/skwshortXXXXXX";
            // mkdtemp writes the name it chose over the X's, which is why folder is a writable
            // array and not a string literal.
            ASSERT_NE(mkdtemp(folder), nullptr);
            const std::string target = std::string(folder) + "/f";
            EXPECT_FALSE(FtpGetFileA(connection, "f", target.c_str(), FALSE, 0, 0, 0));
            EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
            // rmdir removes only an empty folder, so its success also proves that FtpGetFileA
            // deleted the 44 bytes it had already received.
            EXPECT_NE(::rmdir(folder), -1) << "the partial file was left behind";
        } else {
            HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
            ASSERT_NE(file, nullptr);
            // Starting from 7 shows that the call really writes the upper half of the size: a
            // value left untouched would not compare equal to 0.
            DWORD high = 7;
            // Before the first read the size is known only from the count in the 150 reply. In the
            // SIZE cases it is asked for after the data, so there it can be checked only further
            // down.
            if (c.features.empty()) {
                EXPECT_EQ(FtpGetFileSize(file, &high), 100u);
                EXPECT_EQ(high, 0u);
            }
            char block[1024];
            DWORD n = 0;
            // One block of 1024 holds either payload, so this single call reaches the end of the
            // data and compares the count with the announced size.
            EXPECT_EQ(InternetReadFile(file, block, sizeof block, &n), c.whole ? TRUE : FALSE);
            if (!c.whole) {
                EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
                EXPECT_NE(lastResponse().find("226 Transfer complete"), std::string::npos);
            }
            high = 7;
            EXPECT_EQ(FtpGetFileSize(file, &high), 100u);
            EXPECT_EQ(high, 0u);
            // A failed read reports 0 bytes although 44 had arrived, so a caller that looks only
            // at the count takes nothing from the cut file either.
            EXPECT_EQ(n, c.whole ? 100u : 0u);
            InternetCloseHandle(file);
        }
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

TEST_F(Faults, ARestartIsSentRightBeforeItsRetrAndOnlyWhereOffered)
{
    // This server offers no REST STREAM and is used only in the second half of the test; the one
    // called rest offers it and comes first.
    FakeFtpServer fake(FakeFtpServer::login());
    auto script = FakeFtpServer::login("211-Features:\r\n REST STREAM\r\n211 End\r\n");
    script.push_back(
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true});
    script.push_back({.command = "REST", .reply = "350 Restarting at 60.\r\n"});
    script.push_back({.command = "RETR",
                      .reply = "150 Opening.\r\n",
                      .data = FakeData::Send,
                      .payload = std::string(40, 'r'),
                      .finalReply = "226 Transfer complete.\r\n"});
    FakeFtpServer rest(script);
    ASSERT_NE(connect(rest, INTERNET_FLAG_PASSIVE), nullptr);
    // A malformed offset is refused before anything is sent: the transcript checked below holds no
    // trace of "REST 6x".
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "REST 6x", 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // This succeeds without a command going out. The offset is kept until the next transfer, as
    // the order EPSV, REST, RETR shows. Sent at once, REST would come before EPSV and no longer
    // stand right in front of its RETR.
    ASSERT_TRUE(FtpCommandA(connection, FALSE, 0, "REST 60", 0, nullptr));
    HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    char block[1024];
    DWORD n = 0;
    EXPECT_TRUE(InternetReadFile(file, block, sizeof block, &n));
    EXPECT_EQ(n, 40u);
    InternetCloseHandle(file);
    EXPECT_EQ(rest.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPSV", "REST", "RETR"}));
    // Entries 0 to 4 are the log-in and 5 is EPSV, so 6 is the REST with its offset unchanged.
    EXPECT_EQ(rest.transcript().at(6), "REST 60");
    InternetCloseHandle(connection);

    // A server whose FEAT names no REST STREAM is not asked at all.
    ASSERT_NE(connect(fake), nullptr);
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "REST 60", 0, nullptr));
    // The error is the one also used for a server's refusal, but here the client refuses on its
    // own: the server's list below ends with the log-in.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE"}));
}

// A listed name longer than the 259 bytes of the classic find data is carried whole, and
// one too long to carry at all is left out with a line in the reply text, never cut.
TEST_F(Faults, LongListedNamesAreCarriedWholeOrLeftOut)
{
    // 296 letters and the extension make 300 bytes, more than the classic 259 and well below
    // FIND_NAME_SIZE.
    const std::string longName = std::string(296, 'n') + ".txt";
    // The message checked below counts 4106 bytes, which is FIND_NAME_SIZE of 4096 plus 10.
    // Whoever changes the constant has to change that text too.
    const std::string tooLong(FIND_NAME_SIZE + 10, 'x');
    const auto line = [](const std::string& name) {
        return "-rw-r--r--   1 ftp ftp  5 Jan 01  2020 " + name + "\r\n";
    };
    FakeFtpServer fake(with({
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = line(longName) + line(tooLong) + line("short.txt"),
         .finalReply = "226 Done.\r\n"},
        {.command = "DELE", .reply = "250 Deleted.\r\n"},
    }));
    ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
    WIN32_FIND_DATAA d{};
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    // The find call itself delivers the first record, and InternetFindNextFileA the ones after it,
    // so the list starts with d as it stands.
    std::vector<std::string> names{d.cFileName};
    while (InternetFindNextFileA(find, &d))
        names.emplace_back(d.cFileName);
    InternetCloseHandle(find);
    // The name that is too long stands between the other two, so finding "short.txt" shows that
    // leaving an entry out does not end the listing.
    EXPECT_EQ(names, (std::vector<std::string>{longName, "short.txt"}));
    EXPECT_NE(lastResponse().find("Skipped a listed name of 4106 bytes"), std::string::npos)
        << lastResponse();
    // The name from the record goes straight back to the server: a name cut anywhere on the way
    // would delete another file or none.
    ASSERT_TRUE(FtpDeleteFileA(connection, names[0].c_str()));
    EXPECT_EQ(fake.transcript().back(), "DELE " + longName);
}

TEST_F(Faults, AnOverLongReplyLineEndsTheConnection)
{
    // The line starts with a valid 331, so a client that looked only at the code would go on to
    // PASS. The list below, with USER alone, shows that it gives up instead.
    FakeFtpServer fake({{.command = "USER", .reply = "331 " + std::string(100000, 'x') + "\r\n"}});
    EXPECT_EQ(connect(fake), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_REPLY);
    // The over-long line is not kept for display either: of its 100,000 bytes fewer than 1000 may
    // be left in the reply text.
    EXPECT_LT(lastResponse().size(), 1000u);
    EXPECT_TRUE(fake.waitForEnd());
    EXPECT_EQ(fake.verbs(), Verbs{"USER"});
}

TEST_F(Faults, ALongReplyIsReadToItsEndAndKeptInPart)
{
    // A welcome of 10,000 lines (about 330 KB) logs in; what is kept of it is its first
    // part, a line saying how much was left out, and its last line.
    std::string welcome = "230-Welcome to the archive\r\n";
    // The 9998 lines of the loop, the first line and the closing "230 " line make up the 10,000.
    for (int i = 0; i < 9998; ++i)
        welcome += "230-line " + std::to_string(i) + " of the long welcome text\r\n";
    welcome += "230 Logged in at last.\r\n";
    auto script = FakeFtpServer::login();
    // The log-in's second step is PASS, whose 230 reply completes the log-in, so the long welcome
    // takes its place there.
    script[1].reply = welcome;
    {
        FakeFtpServer fake(script);
        ASSERT_NE(connect(fake), nullptr) << GetLastError();
        const std::string kept = lastResponse();
        EXPECT_NE(kept.find("230-Welcome to the archive\r\n"), std::string::npos);
        EXPECT_NE(kept.find("lines ("), std::string::npos);
        // The pattern runs across the line break on purpose: the note about the omitted part has
        // to stand directly before the reply's last line, which carries the final code.
        EXPECT_NE(kept.find("bytes) of this reply left out ...\r\n230 Logged in at last.\r\n"),
                  std::string::npos)
            << kept.substr(kept.size() - 300);
        EXPECT_LT(kept.size(), 64u * 1024);
        InternetCloseHandle(connection);
        connection = nullptr;
        EXPECT_TRUE(fake.waitForEnd());
        // Five normal commands and a QUIT follow the long welcome, so it was read to its end and
        // no rest of it was taken for a later reply.
        EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "QUIT"}));
    }
    // A reply without end is bounded by its size and by the reply time-out.
    std::string flood = "220-Welcome\r\n";
    const std::string more = "220-more and more text, again and again and again\r\n";
    // The text grows to just over 16 MiB, and each of its lines begins with "220-", so the final
    // "220 " never comes. It arrives without pauses, hence the size has to end it, with an error
    // other than the time-out below.
    while (flood.size() <= (size_t(16) << 20))
        flood += more;
    {
        FakeFtpServer fake({}, flood);
        EXPECT_EQ(connect(fake), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_REPLY);
    }
    {
        // A line every 20 ms keeps each single wait far below the 700 ms, so a time-out that
        // started again with each line would never strike. It has to run over the whole reply,
        // which leaves room for about 35 of these lines.
        FakeFtpServer fake({{.command = "USER",
                             .reply = "331-Password, please\r\n",
                             .trickle = "331-still thinking\r\n",
                             .trickleMs = 20}});
        EXPECT_EQ(connect(fake), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    }
}

// A connection the server ends while it is idle (its time-out's 421, or a close) is made
// again before the next command where the caller asks for it, back in its folder; without
// the flag the next command fails as before.
TEST_F(Faults, AConnectionClosedWhileIdleIsMadeAgainWhereAsked)
{
    struct Case
    {
        const char* name;
        std::string cwdReply;
        DWORD flags;
        bool revived;
    };
    const Case cases[] = {
        {"421 and close", "250 Ok.\r\n421 Timeout.\r\n", INTERNET_FLAG_RECONNECT_IDLE, true},
        {"close", "250 Ok.\r\n", INTERNET_FLAG_RECONNECT_IDLE, true},
        {"not asked", "250 Ok.\r\n421 Timeout.\r\n", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = FakeFtpServer::login();
        // The CWD gets its 250 and the server then ends the session. In the cases with a 421, that
        // line arrives behind the 250 and stays unread until the next command, which is where the
        // client has to notice it.
        first.push_back({.command = "CWD", .reply = c.cwdReply, .drop = true});
        auto second = FakeFtpServer::login();
        second.push_back({.command = "CWD", .reply = "250 Ok.\r\n"});
        second.push_back({.command = "PWD", .reply = "257 \"/pub\" is current.\r\n"});
        // Each connection gets its own script. The second one is used only if the client connects
        // again, and it expects the CWD that restores the folder before the PWD.
        FakeFtpServer fake(FakeFtpSessions({first, second}));
        ASSERT_NE(connect(fake, c.flags), nullptr) << GetLastError();
        ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "/pub"));
        // Six commands are the five of the log-in and the CWD.
        ASSERT_TRUE(fake.waitForCommands(6));
        // Until the fake has closed the first connection.
        for (int i = 0; i < 200 && fake.sessions() < 2 && c.revived; ++i)
            usleep(5000);
        char buf[MAX_PATH];
        DWORD len = sizeof buf;
        const BOOL ok = FtpGetCurrentDirectoryA(connection, buf, &len);
        EXPECT_EQ(ok != FALSE, c.revived);
        if (c.revived) {
            EXPECT_STREQ(buf, "/pub");
            EXPECT_NE(lastResponse().find("it was made again"), std::string::npos)
                << lastResponse();
            const Verbs verbs = fake.verbs();
            // The first six commands belong to the first connection. What follows is the second
            // one: a full log-in, then the CWD back to /pub, and only then the caller's PWD, which
            // would otherwise name the log-in folder.
            EXPECT_EQ(Verbs(verbs.begin() + 6, verbs.end()),
                      (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "CWD", "PWD"}));
        } else {
            // The 421 is the reply to PWD.
            EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
            // Without the flag no second connection is made, although the fake has a script ready
            // for one.
            EXPECT_EQ(fake.sessions(), 1);
        }
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

TEST_F(Faults, APasvReplyNamingAnotherHostIsReadFromTheServer)
{
    FakeFtpServer fake(with({
        {.command = "EPSV", .reply = "500 EPSV not understood.\r\n"},
        {.command = "PASV",
         .reply = "227 Entering Passive Mode (10,9,8,7,{p1},{p2}).\r\n",
         .passive = true},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n",
         .finalReply = "226 Done.\r\n"},
        {.command = "PASV",
         .reply = "227 Entering Passive Mode (10,9,8,7,{p1},{p2}).\r\n",
         .passive = true},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "",
         .finalReply = "226 Done.\r\n"},
    }));
    ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr) << GetLastError();
    EXPECT_STREQ(d.cFileName, "a.txt");
    InternetCloseHandle(find);
    // EPSV is not asked again once refused; an empty listing is error 18.
    EXPECT_EQ(FtpFindFirstFileA(connection, "/x/*.*", &d, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(fake.verbs(),
              (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPSV", "PASV", "LIST", "PASV", "LIST"}));
    EXPECT_EQ(fake.transcript()[7], "LIST");
    EXPECT_EQ(fake.transcript()[9], "LIST /x");
}

TEST_F(Faults, MultiLineRepliesWithInnerCodeLikeLines)
{
    // Only the last line has both the opening code and a space after it. The others each fail on
    // one point: a hyphen, another code, or a blank in front. Stopping at the "200" line would
    // leave the rest to be read as the reply to PWD.
    const std::string cwd = "250-Directory changed.\r\n"
                            "250-\r\n"
                            "200 this inner line looks like the end\r\n"
                            " 250 and this one is indented\r\n"
                            "250-still going\r\n"
                            "250 Done.\r\n";
    FakeFtpServer fake(with({
        {.command = "CWD", .reply = cwd},
        {.command = "PWD", .reply = "257 \"/a \"\"quoted\"\" dir\" is current.\r\n"},
    }));
    ASSERT_NE(connect(fake), nullptr);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, "/a \"quoted\" dir"));
    EXPECT_EQ(lastResponse(), cwd);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len));
    // The 257 reply doubles each quote inside the folder name, and they come back single, so the
    // name equals the one given to CWD.
    EXPECT_STREQ(buf, "/a \"quoted\" dir");
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "CWD", "PWD"}));
}

TEST_F(Faults, LogInRepliesAndFeatures)
{
    struct Case
    {
        const char* name;
        // SYST stands in none of these scripts though the expected commands name it: the fake
        // takes it without a step of its own. The same holds for the QUIT at the close.
        std::vector<FakeFtpStep> script;
        bool connects;
        Verbs verbs;
    };
    // UTF8 in the feature list makes the client send OPTS. The script answers that with a 501,
    // which must not make the log-in fail.
    const std::string feat = "211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n211 End\r\n";
    const Case cases[] = {
        {"230 at once",
         {{.command = "USER", .reply = "230 No password needed.\r\n"},
          {.command = "FEAT", .reply = "500 No.\r\n"},
          {.command = "TYPE", .reply = "200 I.\r\n"}},
         true,
         {"USER", "SYST", "FEAT", "TYPE"}},
        {"332 needs an account",
         {{.command = "USER", .reply = "332 Need account for login.\r\n"}},
         false,
         {"USER"}},
        {"530 after PASS",
         {{.command = "USER", .reply = "331 Password.\r\n"},
          {.command = "PASS", .reply = "530 Login incorrect.\r\n"}},
         false,
         {"USER", "PASS"}},
        {"332 after PASS",
         {{.command = "USER", .reply = "331 Password.\r\n"},
          {.command = "PASS", .reply = "332 Need account.\r\n"}},
         false,
         {"USER", "PASS"}},
        {"UTF8 offered",
         {{.command = "USER", .reply = "331 Password.\r\n"},
          {.command = "PASS", .reply = "230 In.\r\n"},
          {.command = "FEAT", .reply = feat},
          {.command = "OPTS", .reply = "501 Always on.\r\n"},
          {.command = "TYPE", .reply = "200 I.\r\n"}},
         true,
         {"USER", "PASS", "SYST", "FEAT", "OPTS", "TYPE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer fake(c.script);
        HINTERNET h = connect(fake);
        EXPECT_EQ(h != nullptr, c.connects);
        if (!c.connects) {
            EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
            // In the refused cases the script's last step is the refusal itself, so its text has
            // to be what the caller can show.
            EXPECT_NE(lastResponse().find(c.script.back().reply), std::string::npos);
        }
        // The password that connect() sends must not turn up in the reply text, whether the log-in
        // succeeds or not.
        EXPECT_EQ(lastResponse().find("secret"), std::string::npos);
        InternetCloseHandle(h);
        connection = nullptr;
        EXPECT_TRUE(fake.waitForEnd());
        Verbs expected = c.verbs;
        // A refused log-in is closed without a QUIT.
        if (c.connects)
            expected.push_back("QUIT");
        EXPECT_EQ(fake.verbs(), expected);
        // The length is checked first because the other lists are too short to have an entry 4.
        if (c.verbs.size() > 4 && c.verbs[4] == "OPTS") {
            EXPECT_EQ(fake.transcript()[4], "OPTS UTF8 ON");
        }
    }
}

TEST_F(Faults, ActiveModeFallsBackFromEprtToPort)
{
    FakeFtpServer fake(with({
        {.command = "EPRT", .reply = "500 EPRT not understood.\r\n"},
        {.command = "PORT", .reply = "200 PORT ok.\r\n"},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n",
         .finalReply = "226 Done.\r\n"},
    }));
    ASSERT_NE(connect(fake), nullptr);
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr) << GetLastError();
    EXPECT_STREQ(d.cFileName, "a.txt");
    InternetCloseHandle(find);
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPRT", "PORT", "LIST"}));
    // Only the start is compared, since the port at the end differs from run to run. The 1 stands
    // for IPv4 and is followed by the address in dots; PORT writes the same address with commas.
    EXPECT_EQ(fake.transcript()[5].substr(0, 17), "EPRT |1|127.0.0.1");
    EXPECT_EQ(fake.transcript()[6].substr(0, 15), "PORT 127,0,0,1,");
}

TEST_F(Faults, ADataConnectionFromAnotherHostIsRefusedAndPassiveTakesOver)
{
    FakeFtpServer fake(with({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 injected.txt\r\n",
         .finalReply = "426 Data connection lost.\r\n",
         .activeFrom = "127.0.0.2"},
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "LIST",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 real.txt\r\n",
         .finalReply = "226 Done.\r\n"},
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "RETR",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "hello",
         .finalReply = "226 Done.\r\n"},
    }));
    ASSERT_NE(connect(fake), nullptr);
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr) << GetLastError();
    EXPECT_STREQ(d.cFileName, "real.txt");
    // Nothing may follow real.txt: an entry from the refused connection must not be mixed into the
    // repeated listing either.
    EXPECT_FALSE(InternetFindNextFileA(find, &d));
    InternetCloseHandle(find);
    // Passive stays on for the connection.
    HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    char block[16];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
    EXPECT_EQ(std::string(block, n), "hello");
    EXPECT_TRUE(InternetCloseHandle(file));
    // The refused connection ended the LIST on the server's side (its 426 was read while
    // waiting for another connection), so no ABOR was needed.
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPRT", "LIST", "EPSV", "LIST",
                                   "EPSV", "RETR"}));
}

TEST_F(Faults, AnActiveDataConnectionThatNeverComesFallsBackToPassive)
{
    // The 150 comes but no data connection does, so the 300 ms bound ends the wait. ABOR draws two
    // replies here, while other servers send one; the NOOP behind it has a 200 that marks where
    // they end. The last EPRT step must stay unused: passive mode has worked by then.
    FakeFtpServer fake(with({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "RETR", .reply = "150 Opening.\r\n", .data = FakeData::Never},
        {.command = "ABOR", .reply = "426 Transfer aborted.\r\n226 ABOR done.\r\n"},
        {.command = "NOOP", .reply = "200 NOOP ok.\r\n"},
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "RETR",
         .reply = "150 Here it comes.\r\n",
         .data = FakeData::Send,
         .payload = "content",
         .finalReply = "226 Done.\r\n"},
        {.command = "EPRT", .reply = "500 Should not come.\r\n"},
    }));
    ASSERT_NE(connect(fake), nullptr);
    HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr) << GetLastError();
    char block[16];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
    EXPECT_EQ(std::string(block, n), "content");
    EXPECT_TRUE(InternetCloseHandle(file));
    EXPECT_EQ(fake.verbs(), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPRT", "RETR", "ABOR", "NOOP",
                                   "EPSV", "RETR"}));
}

TEST_F(Faults, ARefusedStorIsReportedAtClose)
{
    FakeFtpServer fake(with({
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true},
        {.command = "STOR",
         .reply = "150 Send it.\r\n",
         .data = FakeData::Receive,
         .finalReply = "552 Quota exceeded.\r\n"},
    }));
    ASSERT_NE(connect(fake, INTERNET_FLAG_PASSIVE), nullptr);
    HINTERNET file = FtpOpenFileA(connection, "up.bin", GENERIC_WRITE, 0, 0);
    ASSERT_NE(file, nullptr);
    DWORD written = 0;
    // The write succeeds because the server judges the file only once the data have ended; its 552
    // is not there yet.
    ASSERT_TRUE(InternetWriteFile(file, "abc", 3, &written));
    // Closing ends the data connection, and only then is the final reply read. A caller that
    // ignores this result would take an upload the server refused for a finished one.
    EXPECT_FALSE(InternetCloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_NE(lastResponse().find("552"), std::string::npos);
    EXPECT_EQ(fake.received(), "abc");
}

// Odd and hostile replies, each against a fresh connection. Every case ends with the
// operation's result, the commands the server received, and whether the connection is
// still in step (a PWD answered) or given up (nothing more sent on it).
enum class Op { Connect, Cwd, Pwd, List, Get, Put };

// One row of the table below: a server's behaviour, the operation that meets it and the expected
// outcome. inStep is separate from succeeds because an operation can fail on a connection that
// stays usable, as with the 257 that names no folder.
struct Hostile
{
    const char* name;
    std::string features; // the FEAT reply ("" for a server without FEAT)
    std::vector<FakeFtpStep> steps;
    Op op;
    bool succeeds;
    DWORD error; // when it fails
    bool inStep; // the connection goes on in step; otherwise it is given up
    Verbs verbs; // after the log-in
};

// The fake puts its listening port in place of {port}, and passive makes it expect the data
// connection of the next step there.
FakeFtpStep epsv()
{
    return {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true};
}

// The listing of the connection that should count. Op::List looks for exactly this name, while the
// data from the other host say injected.txt.
const std::string Listing = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 real.txt\r\n";

TEST_F(Faults, HostileRepliesLeaveTheConnectionInStepOrGiveItUp)
{
    // The 8000-letter line stands before MLST and the closing 211, so the client has to get past
    // it to find the end of the reply and finish the log-in.
    const std::string longFeature = "211-Features:\r\n " + std::string(8000, 'A') + "\r\n MLST\r\n211 End\r\n";
    const Hostile cases[] = {
        {"a feature line of blanks", "211-x\r\n   \r\n \r\n211 End\r\n", {}, Op::Connect, true, 0,
         true, {}},
        {"an over-long feature line", longFeature, {}, Op::Connect, true, 0, true, {}},
        {"a reply without text", "", {{.command = "CWD", .reply = "250\r\n"}}, Op::Cwd, true, 0,
         true, {"CWD"}},
        {"a 257 without a quoted folder", "", {{.command = "PWD", .reply = "257\r\n"}}, Op::Pwd,
         false, ERROR_INTERNET_EXTENDED_ERROR, true, {"PWD"}},
        {"code 000", "", {{.command = "CWD", .reply = "000 Zero.\r\n"}}, Op::Cwd, false,
         ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        {"code 999", "", {{.command = "CWD", .reply = "999 Nine.\r\n"}}, Op::Cwd, false,
         ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        {"code 600", "", {{.command = "CWD", .reply = "600 Six.\r\n"}}, Op::Cwd, false,
         ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        {"no code", "", {{.command = "CWD", .reply = "Okay then.\r\n"}}, Op::Cwd, false,
         ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        {"an empty line", "", {{.command = "CWD", .reply = "\r\n"}}, Op::Cwd, false,
         ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        {"a preliminary reply before the final one", "",
         {{.command = "CWD", .reply = "150 Wait.\r\n250 Done.\r\n"}}, Op::Cwd, true, 0, true,
         {"CWD"}},
        {"preliminary replies without end", "",
         {{.command = "CWD", .reply = [] {
               std::string flood;
               // The 40 replies arrive in one go, so no time-out can end them: their number has
               // to, and the error is a bad reply. The trickling case further down is the
               // counterpart that ends by time.
               for (int i = 0; i < 40; ++i)
                   flood += "120 Wait.\r\n";
               return flood;
           }()}},
         Op::Cwd, false, ERROR_INTERNET_BAD_REPLY, false, {"CWD"}},
        // One "120" every 150 ms: each is within the reply time-out, the whole is not.
        {"preliminary replies trickling in", "",
         {{.command = "CWD", .reply = "120 Wait.\r\n", .trickle = "120 Wait.\r\n",
           .trickleMs = 150}},
         Op::Cwd, false, ERROR_INTERNET_TIMEOUT, false, {"CWD"}},
        {"421 to a command", "", {{.command = "CWD", .reply = "421 Going down.\r\n"}}, Op::Cwd,
         false, ERROR_INTERNET_EXTENDED_ERROR, false, {"CWD"}},
        {"active LIST: the data come from another host, then a late 226", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "LIST", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 injected.txt\r\n",
           .finalReply = "226 Transfer complete.\r\n", .activeFrom = "127.0.0.2"},
          epsv(),
          {.command = "LIST", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = Listing, .finalReply = "226 Done.\r\n"}},
         Op::List, true, 0, true, {"EPRT", "LIST", "EPSV", "LIST"}},
        {"active RETR from another host", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "RETR", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = "injected", .finalReply = "226 Transfer complete.\r\n",
           .activeFrom = "127.0.0.2"},
          epsv(),
          {.command = "RETR", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = "content", .finalReply = "226 Done.\r\n"}},
         Op::Get, true, 0, true, {"EPRT", "RETR", "EPSV", "RETR"}},
        {"active STOR from another host", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "STOR", .reply = "150 Send.\r\n", .data = FakeData::Receive,
           .finalReply = "226 Transfer complete.\r\n", .activeFrom = "127.0.0.2"},
          epsv(),
          {.command = "STOR", .reply = "150 Send.\r\n", .data = FakeData::Receive,
           .finalReply = "226 Done.\r\n"}},
         Op::Put, true, 0, true, {"EPRT", "STOR", "EPSV", "STOR"}},
        {"ABOR answered by the late 226 and then by 225", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "RETR", .reply = "150 Here.\r\n", .data = FakeData::Never},
          {.command = "ABOR", .reply = "226 Transfer complete.\r\n225 ABOR ok.\r\n"},
          {.command = "NOOP", .reply = "200 Ok.\r\n"},
          epsv(),
          {.command = "RETR", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = "content", .finalReply = "226 Done.\r\n"}},
         Op::Get, true, 0, true, {"EPRT", "RETR", "ABOR", "NOOP", "EPSV", "RETR"}},
        {"ABOR answered once", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "LIST", .reply = "150 Here.\r\n", .data = FakeData::Never},
          {.command = "ABOR", .reply = "226 ABOR ok.\r\n"},
          {.command = "NOOP", .reply = "200 Ok.\r\n"},
          epsv(),
          {.command = "LIST", .reply = "150 Here.\r\n", .data = FakeData::Send,
           .payload = Listing, .finalReply = "226 Done.\r\n"}},
         Op::List, true, 0, true, {"EPRT", "LIST", "ABOR", "NOOP", "EPSV", "LIST"}},
        {"ABOR never answered", "",
         {{.command = "EPRT", .reply = "200 Ok.\r\n"},
          {.command = "LIST", .reply = "150 Here.\r\n", .data = FakeData::Never,
           .silence = true}},
         // The new connection that follows finds the server gone.
         Op::List, false, ERROR_INTERNET_CONNECTION_ABORTED, false,
         {"EPRT", "LIST", "ABOR", "NOOP"}},
    };
    TempTree tree;
    const std::string upload = tree.write("up.bin", "uploaded bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = FakeFtpServer::login(c.features);
        script.insert(script.end(), c.steps.begin(), c.steps.end());
        // The additional PWD tests the connection after the operation. It is scripted only where
        // the connection should live on; otherwise the client must not send it at all.
        if (c.inStep)
            script.push_back({.command = "PWD", .reply = "257 \"/\" is current.\r\n"});
        FakeFtpServer fake(script);
        ASSERT_NE(connect(fake), nullptr) << GetLastError();
        BOOL ok = FALSE;
        char buf[MAX_PATH];
        DWORD len = sizeof buf;
        WIN32_FIND_DATAA d{};
        switch (c.op) {
        case Op::Connect:
            // Connecting was already asserted above, so there is nothing left to do here; the PWD
            // after the switch shows whether the odd FEAT reply was read to its end.
            ok = TRUE;
            break;
        case Op::Cwd:
            ok = FtpSetCurrentDirectoryA(connection, "/d");
            break;
        case Op::Pwd:
            ok = FtpGetCurrentDirectoryA(connection, buf, &len);
            break;
        case Op::List:
            if (HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0)) {
                // The listing counts as good only if real.txt is its sole entry. If the find call
                // returns null, ok stays FALSE.
                ok = std::string(d.cFileName) == "real.txt" && !InternetFindNextFileA(find, &d);
                InternetCloseHandle(find);
            }
            break;
        case Op::Get:
            // FALSE allows an existing target to be overwritten, which the second download case
            // needs: got.bin is still there from the first.
            ok = FtpGetFileA(connection, "f", tree.file("got.bin").c_str(), FALSE, 0, 0, 0);
            if (ok) {
                EXPECT_EQ(tree.read("got.bin"), "content");
            }
            break;
        case Op::Put:
            ok = FtpPutFileA(connection, upload.c_str(), "up.bin", 0, 0);
            if (ok) {
                // The refused first STOR must not have used up the local file: the repeat has to
                // send it from its start.
                EXPECT_EQ(fake.received(), "uploaded bytes");
            }
            break;
        }
        // The error is saved before the checks below make further calls, which could replace it.
        const DWORD error = GetLastError();
        EXPECT_EQ(ok != FALSE, c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_LE(lastResponse().size(), 64u * 1024);
        // The PWD operation may have changed the length, so it is set back to the full buffer
        // size.
        len = sizeof buf;
        const BOOL next = FtpGetCurrentDirectoryA(connection, buf, &len);
        EXPECT_EQ(next != FALSE, c.inStep);
        if (!c.inStep) {
            // On a connection that was given up the call fails inside the client, whatever error
            // the operation itself had. The comparison of commands at the end confirms that no PWD
            // went out.
            EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
        }
        InternetCloseHandle(connection);
        connection = nullptr;
        EXPECT_TRUE(fake.waitForEnd());
        Verbs expected = {"USER", "PASS", "SYST", "FEAT"};
        if (!c.features.empty() && c.features.find("UTF8") != std::string::npos)
            expected.push_back("OPTS");
        expected.push_back("TYPE");
        expected.insert(expected.end(), c.verbs.begin(), c.verbs.end());
        // Only a connection still in step sees the PWD and the QUIT. One that was given up is
        // closed without a word, so its list ends with the operation's own commands.
        if (c.inStep) {
            expected.push_back("PWD");
            expected.push_back("QUIT");
        }
        EXPECT_EQ(fake.verbs(), expected);
    }
}

} // namespace
} // namespace skwinet
