// SFTP sites against OpenSSH's sshd: host keys (unknown, trusted in each file, changed,
// revoked), the log-ins (password, keys, the agent, a wrong password), browsing and every
// server command, transfers byte for byte (0 bytes, one request plus one, past 4 GiB),
// resume, and a server that stops answering.
#include "common/kbdround.h"
#include "common/truststore.h"
#include "inet/core/api.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/sshserver.h"
#include "tests/support/temphome.h"
#include "tests/support/temptree.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace skwinet {
namespace {

std::string bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Sftp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = SshTestServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        SetTimeouts({.connectMs = 10000, .replyMs = 20000, .activeDataMs = 0});
        home.setVariable("XDG_RUNTIME_DIR", home.tree().mkdir("run"));
        home.setVariable("SSH_AUTH_SOCK", "");
        ::chmod(home.tree().mkdir("run").c_str(), 0700);
        server = std::make_unique<SshTestServer>(root.path(), work.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        SetTimeouts(Timeouts{});
    }
    std::string site() const { return "sftp://" + server->hostPort(); }
    HINTERNET connect(const std::string& password)
    {
        InternetCloseHandle(connection);
        connection = InternetConnectA(session, site().c_str(), INTERNET_DEFAULT_FTP_PORT,
                                      server->user().c_str(), password.c_str(),
                                      INTERNET_SERVICE_FTP, 0, 0);
        return connection;
    }
    HostKeyReport serverReport() const
    {
        HostKeyReport r;
        r.host = "127.0.0.1";
        r.port = server->port();
        r.type = server->hostKey().substr(0, server->hostKey().find(' '));
        r.key = server->hostKey().substr(server->hostKey().find(' ') + 1);
        return r;
    }
    void trust() { ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), serverReport())); }
    void connectTrusted()
    {
        trust();
        ASSERT_TRUE(connect(server->password())) << GetLastError() << " " << lastResponse();
    }
    std::string download(const std::string& name)
    {
        HINTERNET f = FtpOpenFileA(connection, name.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!f)
            return "(failed " + std::to_string(GetLastError()) + ": " + lastResponse() + ")";
        std::string out;
        std::vector<char> buf(100000);
        DWORD got = 0;
        while (InternetReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &got) && got > 0)
            out.append(buf.data(), got);
        EXPECT_TRUE(InternetCloseHandle(f));
        return out;
    }
    bool upload(const std::string& name, const std::string& data, size_t piece = 70000)
    {
        HINTERNET f = FtpOpenFileA(connection, name.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!f)
            return false;
        bool ok = true;
        for (size_t at = 0; at < data.size() && ok; at += piece) {
            DWORD wrote = 0;
            const DWORD n = static_cast<DWORD>(std::min(piece, data.size() - at));
            ok = InternetWriteFile(f, data.data() + at, n, &wrote) && wrote == n;
        }
        return InternetCloseHandle(f) && ok;
    }
    std::vector<WIN32_FIND_DATAA> list(const std::string& pattern)
    {
        std::vector<WIN32_FIND_DATAA> out;
        auto data = std::make_unique<WIN32_FIND_DATAA>();
        HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), data.get(), 0, 0);
        if (!find)
            return out;
        do
            out.push_back(*data);
        while (InternetFindNextFileA(find, data.get()));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        InternetCloseHandle(find);
        return out;
    }
    const WIN32_FIND_DATAA* named(const std::vector<WIN32_FIND_DATAA>& entries, const std::string& name)
    {
        for (const auto& e : entries)
            if (name == e.cFileName)
                return &e;
        return nullptr;
    }

    TempHome home;
    TempTree root;
    TempTree work;
    SshTestServerOptions options;
    std::unique_ptr<SshTestServer> server;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

TEST_F(Sftp, UnknownKeyIsReportedAsOpenSshPrintsIt)
{
    EXPECT_FALSE(connect(server->password()));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_SERVER_KEY_UNKNOWN);
    HostKeyReport report;
    ASSERT_TRUE(HostKeyReportFromText(lastResponse(), report)) << lastResponse();
    EXPECT_EQ(report.host, "127.0.0.1");
    EXPECT_EQ(report.port, server->port());
    EXPECT_EQ(report.type, "ssh-ed25519");
    EXPECT_EQ(report.fingerprint, server->fingerprint());
    EXPECT_EQ(report.type + " " + report.key, server->hostKey());
    // Nothing was tried with the password: the server saw no log-in.
    EXPECT_EQ(readAll(work.file("sshd.log")).find("password"), std::string::npos);
}

TEST_F(Sftp, KeyTrustedInAnyOfTheThreeFilesLogsIn)
{
    const HostKeyReport r = serverReport();
    const std::string line = KnownHostName(r.host, r.port) + " " + r.type + " " + r.key + "\n";
    struct Case
    {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"always", [&] { ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), r)); }},
        {"this time", [&] { ASSERT_TRUE(TrustHostKeyInFile(SessionKnownHostsPath(), r)); }},
        {"~/.ssh/known_hosts", [&] { home.tree().write(".ssh/known_hosts", "# mine\n" + line); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(KnownHostsPath().c_str());
        ::unlink(SessionKnownHostsPath().c_str());
        ::unlink(UserKnownHostsPath().c_str());
        c.place();
        EXPECT_TRUE(connect(server->password())) << GetLastError() << " " << lastResponse();
        EXPECT_NE(lastResponse().find("The session is encrypted: SSH"), std::string::npos);
    }
#if defined(__x86_64__) || defined(__i386__)
    // Where the processor has AES instructions the session is AES-GCM, the cheaper cipher.
    if (__builtin_cpu_supports("aes")) {
        EXPECT_NE(lastResponse().find("cipher aes128-gcm@openssh.com."), std::string::npos)
            << lastResponse();
    }
#endif
    // The user's own file is read, never written.
    EXPECT_EQ(home.tree().read(".ssh/known_hosts"), "# mine\n" + line);
}

TEST_F(Sftp, ChangedOrRevokedKeyIsRefusedBeforeThePassword)
{
    const std::string other = MakeKeyPair(work.file("other"));
    HostKeyReport fake = serverReport();
    fake.key = other.substr(other.find(' ') + 1, other.rfind(' ') - other.find(' ') - 1);
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), fake));
    EXPECT_FALSE(connect(server->password()));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_SERVER_KEY_CHANGED);
    EXPECT_NE(lastResponse().find("has changed"), std::string::npos) << lastResponse();
    EXPECT_NE(lastResponse().find(server->fingerprint()), std::string::npos);

    // A key trusted again (the user's answer replaces the old line) logs in; one marked
    // revoked in ~/.ssh/known_hosts is refused although trusted.
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), serverReport()));
    EXPECT_TRUE(connect(server->password())) << lastResponse();
    home.tree().write(".ssh/known_hosts", "@revoked " + KnownHostName("127.0.0.1", server->port()) +
                                              " " + server->hostKey() + "\n");
    EXPECT_FALSE(connect(server->password()));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_SERVER_KEY_CHANGED);
    EXPECT_NE(lastResponse().find("revoked"), std::string::npos);
    const std::string log = readAll(work.file("sshd.log"));
    EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
}

TEST_F(Sftp, LogInsByKeyAgentAndPassword)
{
    trust();
    // A wrong password: the message says what the server offered and what was tried.
    EXPECT_FALSE(connect("wrong"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE) << lastResponse();
    EXPECT_NE(lastResponse().find("It offered: public key, password"), std::string::npos)
        << lastResponse();
    EXPECT_NE(lastResponse().find("the password"), std::string::npos);

    // A key in ~/.ssh that the server takes: no password needed.
    const std::string key = MakeKeyPair(home.tree().mkdir(".ssh") + "/id_ed25519");
    ASSERT_TRUE(server->authorize(key));
    EXPECT_TRUE(connect("")) << lastResponse();
    ::unlink(home.tree().file(".ssh/id_ed25519").c_str());
    ::unlink(home.tree().file(".ssh/id_ed25519.pub").c_str());

    // A key only the agent holds.
    const std::string agentKey = MakeKeyPair(work.file("agent_key"));
    ASSERT_TRUE(server->authorize(agentKey));
    const std::string socket = work.file("agent.sock");
    const std::string pidText =
        RunCommand("ssh-agent -a " + ShellQuote(socket) + " | sed -n 's/SSH_AGENT_PID=\\([0-9]*\\).*/\\1/p'");
    const pid_t agent = static_cast<pid_t>(std::atoi(pidText.c_str()));
    ASSERT_GT(agent, 0) << pidText;
    int status = 0;
    RunCommand("SSH_AUTH_SOCK=" + ShellQuote(socket) + " ssh-add " + ShellQuote(work.file("agent_key")) +
                   " 2>/dev/null",
               &status);
    EXPECT_EQ(status, 0);
    home.setVariable("SSH_AUTH_SOCK", socket);
    EXPECT_TRUE(connect("")) << lastResponse();
    ::kill(agent, SIGTERM);
}

// A server that asks for the password only by keyboard-interactive through PAM: the
// stored password answers its one hidden prompt; a wrong one is refused with what the
// server offered and what was tried.
class SftpKeyboardInteractive : public Sftp
{
protected:
    void SetUp() override
    {
        options.passwordLogIn = false;
        options.keyboardInteractive = true;
        Sftp::SetUp();
    }
    // The same server, with the user's password expired.
    void SetUpExpired()
    {
        InternetCloseHandle(session);
        server.reset();
        options.passwordExpired = true;
        Sftp::SetUp();
    }
};

TEST_F(SftpKeyboardInteractive, TheStoredPasswordAnswersThePasswordPrompt)
{
    trust();
    EXPECT_FALSE(connect("wrong"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE) << lastResponse();
    EXPECT_NE(lastResponse().find("It offered: public key, keyboard-interactive."),
              std::string::npos)
        << lastResponse();
    EXPECT_NE(lastResponse().find("Tried: keyboard-interactive with the password"),
              std::string::npos)
        << lastResponse();
    ASSERT_TRUE(connect(server->password())) << GetLastError() << " " << lastResponse();
    root.write("pam.txt", "through PAM\n");
    EXPECT_EQ(download("pam.txt"), "through PAM\n");
}

// Without a stored password the server's questions are described for the caller, and the
// answers it gives go only to the same questions of the same server and user; answers that
// do not log in are forgotten.
TEST_F(SftpKeyboardInteractive, QuestionsNoStoredAnswerCanTakeAreDescribedAndAnsweredByTheCaller)
{
    trust();
    EXPECT_FALSE(connect(""));
    ASSERT_EQ(GetLastError(), ERROR_INTERNET_KEYBOARD_QUESTIONS) << lastResponse();
    const std::string described = lastResponse();
    KeyboardRound round;
    ASSERT_TRUE(KeyboardRoundFromText(described, round)) << described;
    EXPECT_EQ(round.server, "[127.0.0.1]:" + std::to_string(server->port()));
    EXPECT_EQ(round.user, server->user());
    ASSERT_EQ(round.prompts.size(), 1u);
    EXPECT_FALSE(round.prompts[0].echo);
    EXPECT_NE(round.prompts[0].text.find("assword"), std::string::npos) << round.prompts[0].text;

    struct Case
    {
        const char* what;
        std::string round; // the description the answers are given for
        std::vector<std::string> answers;
        DWORD error;
    };
    KeyboardRound otherUser = round;
    otherUser.user = "someone-else";
    KeyboardRound otherServer = round;
    otherServer.server = "[127.0.0.1]:1";
    KeyboardRound otherQuestion = round;
    otherQuestion.prompts[0].text = "Verification code: ";
    const Case cases[] = {
        {"another user's round", KeyboardRoundText(otherUser), {server->password()},
         ERROR_INTERNET_KEYBOARD_QUESTIONS},
        {"another server's round", KeyboardRoundText(otherServer), {server->password()},
         ERROR_INTERNET_KEYBOARD_QUESTIONS},
        {"another question", KeyboardRoundText(otherQuestion), {server->password()},
         ERROR_INTERNET_KEYBOARD_QUESTIONS},
        {"two answers to one question", described, {server->password(), "x"},
         ERROR_INTERNET_KEYBOARD_QUESTIONS},
        {"a wrong answer", described, {"wrong"}, ERROR_INTERNET_LOGIN_FAILURE},
        {"the wrong answer again: forgotten", "", {}, ERROR_INTERNET_KEYBOARD_QUESTIONS},
        {"the right answer", described, {server->password()}, ERROR_SUCCESS},
        {"the right answer serves the next connect", "", {}, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.round.empty())
            SetKeyboardAnswers(c.round, c.answers);
        const bool connected = connect("") != nullptr;
        EXPECT_EQ(GetLastError(), c.error) << lastResponse();
        EXPECT_EQ(connected, c.error == ERROR_SUCCESS);
    }
    root.write("asked.txt", "answered\n");
    EXPECT_EQ(download("asked.txt"), "answered\n");
    EXPECT_EQ(lastResponse().find(server->password()), std::string::npos);
    SetKeyboardAnswers(described, {}); // forgets them
    EXPECT_FALSE(connect(""));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_KEYBOARD_QUESTIONS);
}

// An expired password: the stored password answers the first round, and each round after it
// is described in turn, the answers to the earlier ones going with every connect again.
TEST_F(SftpKeyboardInteractive, RoundAfterRoundIsDescribedAndAnsweredInTurn)
{
    SetUpExpired();
    trust();
    const std::string fresh = "N3w-" + server->password();
    std::vector<std::string> asked;
    for (int connect = 0; connect < 6; ++connect) {
        if (this->connect(server->password()))
            break;
        if (GetLastError() != ERROR_INTERNET_KEYBOARD_QUESTIONS)
            break;
        KeyboardRound round;
        ASSERT_TRUE(KeyboardRoundFromText(lastResponse(), round)) << lastResponse();
        ASSERT_EQ(round.prompts.size(), 1u);
        EXPECT_FALSE(round.prompts[0].echo);
        asked.push_back(round.prompts[0].text);
        const bool current = round.prompts[0].text.find("Current") != std::string::npos;
        SetKeyboardAnswers(KeyboardRoundText(round), {current ? server->password() : fresh});
    }
    // PAM's change of an expired password: the current one, the new one, the new one again.
    ASSERT_EQ(asked.size(), 3u) << ::testing::PrintToString(asked);
    EXPECT_NE(asked[0].find("Current password"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("change your password"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("New password"), std::string::npos) << asked[1];
    EXPECT_NE(asked[2].find("new password"), std::string::npos) << asked[2];
    // The test server's shadow file is a file mounted over the system's in its namespace,
    // which PAM cannot replace with the new password, so it refuses: one failure, in words.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE) << lastResponse();
    EXPECT_NE(lastResponse().find("Tried: keyboard-interactive with the password"),
              std::string::npos)
        << lastResponse();
}

TEST_F(Sftp, AnEncryptedKeyLogsInWithThePassphraseTheCallerGives)
{
    trust();
    const std::string path = home.tree().mkdir(".ssh") + "/id_ed25519";
    const std::string key = MakeKeyPair(path, "the phrase");
    ASSERT_TRUE(server->authorize(key));
    struct Case
    {
        const char* passphrase; // given before the connect; nullptr: none
        DWORD error;
        const char* words;
    } cases[] = {
        {nullptr, ERROR_INTERNET_KEY_PASSPHRASE_NEEDED, "(it needs its passphrase)"},
        {"wrong", ERROR_INTERNET_KEY_PASSPHRASE_NEEDED, "(the passphrase did not open it)"},
        {"the phrase", ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passphrase ? c.passphrase : "none");
        if (c.passphrase)
            SetKeyPassphrase(path, c.passphrase);
        const bool connected = connect("") != nullptr;
        EXPECT_EQ(GetLastError(), c.error) << lastResponse();
        EXPECT_EQ(connected, c.error == ERROR_SUCCESS);
        if (!connected) {
            EXPECT_NE(lastResponse().find(c.words), std::string::npos) << lastResponse();
            EXPECT_NE(lastResponse().find("SSH key needing its passphrase: " + path),
                      std::string::npos);
        }
    }
    SetKeyPassphrase(path, "");
}

TEST_F(Sftp, BrowseAndEveryServerCommand)
{
    const std::string odd = std::string("caf\xe9 \xff name ");
    root.write("folder/a.txt", "12345");
    root.write("folder/" + odd, "xy");
    root.mkdir("folder/sub");
    ASSERT_EQ(::symlink("a.txt", root.file("folder/link").c_str()), 0);
    ASSERT_EQ(::symlink("sub", root.file("folder/dirlink").c_str()), 0);
    connectTrusted();

    char dir[MAX_PATH];
    DWORD length = sizeof dir;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(connection, dir, &length));
    EXPECT_EQ(std::string(dir), root.path());
    ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "folder"));
    length = sizeof dir;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(connection, dir, &length));
    EXPECT_EQ(std::string(dir), root.path() + "/folder");
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "a.txt"));
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "missing"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(lastResponse().substr(0, 4), "550 ");

    const auto entries = list("*.*");
    ASSERT_EQ(entries.size(), 5u);
    const auto* a = named(entries, "a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nFileSizeLow, 5u);
    EXPECT_EQ(a->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    struct stat st;
    ASSERT_EQ(::stat(root.file("folder/a.txt").c_str(), &st), 0);
    const uint64_t fileTime = (uint64_t(a->ftLastWriteTime.dwHighDateTime) << 32) | a->ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(fileTime, uint64_t(st.st_mtime) * 10000000ull + 116444736000000000ull);
    ASSERT_TRUE(named(entries, odd)) << "names keep their bytes";
    const auto* sub = named(entries, "sub");
    ASSERT_TRUE(sub);
    EXPECT_NE(sub->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const auto* link = named(entries, "link");
    ASSERT_TRUE(link);
    EXPECT_NE(link->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(std::string(link->cLinkTarget), "a.txt");
    EXPECT_EQ(link->nFileSizeLow, 5u);
    const auto* dirLink = named(entries, "dirlink");
    ASSERT_TRUE(dirLink);
    EXPECT_NE(dirLink->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(list(root.path() + "/folder/*.txt").size(), 1u);
    EXPECT_EQ(list("a.txt").size(), 1u);
    EXPECT_TRUE(list("nothing").empty());
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

    // Folders, delete, and rename over an existing name (posix-rename).
    EXPECT_TRUE(FtpCreateDirectoryA(connection, "new"));
    EXPECT_FALSE(FtpCreateDirectoryA(connection, "new"));
    EXPECT_TRUE(FtpRemoveDirectoryA(connection, "new"));
    EXPECT_FALSE(root.exists("folder/new"));
    root.write("folder/b.txt", "old");
    EXPECT_TRUE(FtpRenameFileA(connection, odd.c_str(), "b.txt")) << lastResponse();
    EXPECT_EQ(root.read("folder/b.txt"), "xy");
    EXPECT_TRUE(FtpDeleteFileA(connection, "b.txt"));
    EXPECT_FALSE(root.exists("folder/b.txt"));
    EXPECT_FALSE(FtpDeleteFileA(connection, "b.txt"));

    // The FTP commands callers send are answered in FTP's form.
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE a.txt", 0, nullptr));
    EXPECT_EQ(lastResponse(), "213 5\r\n");
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "MDTM a.txt", 0, nullptr));
    char mdtm[32];
    std::tm tm{};
    gmtime_r(&st.st_mtime, &tm);
    std::strftime(mdtm, sizeof mdtm, "213 %Y%m%d%H%M%S\r\n", &tm);
    EXPECT_EQ(lastResponse(), mdtm);
    // A file that changes between two questions of one kind is asked about anew.
    root.write("folder/a.txt", "1234567");
    ::utime(root.file("folder/a.txt").c_str(), nullptr);
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE a.txt", 0, nullptr));
    EXPECT_EQ(lastResponse(), "213 7\r\n");
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "NOOP", 0, nullptr));
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "SIZE sub", 0, nullptr));
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "STAT", 0, nullptr));
    EXPECT_EQ(lastResponse().substr(0, 4), "500 ");
    // MFMT sets the date and keeps the access time: where an upload's SIZE and rename
    // came just before it (their attributes serve), and where the rename was of another
    // file than the SIZE's (the renamed file's own are asked for).
    const auto setTimes = [&](const std::string& name, time_t atime, time_t mtime) {
        const utimbuf times{atime, mtime};
        ASSERT_EQ(::utime(root.file(name).c_str(), &times), 0);
    };
    root.write("folder/up.part", "123");
    root.write("folder/other", "4");
    setTimes("folder/up.part", 1000000000, 1100000000);
    setTimes("folder/other", 1200000000, 1100000000);
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE up.part", 0, nullptr));
    EXPECT_TRUE(FtpRenameFileA(connection, "up.part", "up"));
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "MFMT 20200102030405 up", 0, nullptr)) << lastResponse();
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE up", 0, nullptr));
    EXPECT_TRUE(FtpRenameFileA(connection, "other", "other2"));
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "MFMT 20200102030405 other2", 0, nullptr)) << lastResponse();
    for (const auto& [name, atime] : {std::pair{"folder/up", 1000000000}, {"folder/other2", 1200000000}}) {
        ASSERT_EQ(::stat(root.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mtime, 1577934245) << name;
        EXPECT_EQ(st.st_atime, atime) << name;
    }
    // A copy on the server (copy-data) replaces the target whole.
    root.write("folder/copy.txt", "old content");
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SITE CPFR a.txt", 0, nullptr)) << lastResponse();
    EXPECT_EQ(lastResponse().substr(0, 4), "350 ");
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SITE CPTO copy.txt", 0, nullptr)) << lastResponse();
    EXPECT_EQ(root.read("folder/copy.txt"), "1234567");
    EXPECT_EQ(list("copy.txt*").size(), 1u) << "no part file is left";
}

// The links of a listing are looked up together, more of them than are asked at once.
TEST_F(Sftp, EveryLinkOfALargeFolderNamesItsTargetAndSize)
{
    constexpr int Links = 300;
    for (int i = 0; i < Links; ++i) {
        root.write("many/f" + std::to_string(i), std::string(size_t(i), 'x'));
        ASSERT_EQ(::symlink(("f" + std::to_string(i)).c_str(),
                            root.file("many/l" + std::to_string(i)).c_str()), 0);
    }
    ASSERT_EQ(::symlink("nowhere", root.file("many/dangling").c_str()), 0);
    connectTrusted();
    const auto entries = list(root.path() + "/many/*");
    ASSERT_EQ(entries.size(), size_t(2 * Links + 1));
    for (int i = 0; i < Links; ++i) {
        const auto* l = named(entries, "l" + std::to_string(i));
        ASSERT_TRUE(l) << i;
        EXPECT_EQ(std::string(l->cLinkTarget), "f" + std::to_string(i));
        EXPECT_EQ(l->nFileSizeLow, DWORD(i));
    }
    const auto* dangling = named(entries, "dangling");
    ASSERT_TRUE(dangling);
    EXPECT_EQ(std::string(dangling->cLinkTarget), "nowhere");
    EXPECT_EQ(dangling->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "NOOP", 0, nullptr)) << "the session goes on";
}

TEST_F(Sftp, TransfersAreByteExact)
{
    connectTrusted();
    // 0 bytes, one request, one request plus one, and many requests in flight.
    for (size_t size : {size_t(0), size_t(1), size_t(32768), size_t(32769), size_t(261121),
                        size_t(5u << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::string data = bytes(size, static_cast<unsigned>(size));
        ASSERT_TRUE(upload("up.bin", data)) << lastResponse();
        EXPECT_EQ(root.read("up.bin"), data);
        EXPECT_EQ(download("up.bin"), data);
        const std::string local = work.file("local.bin");
        ASSERT_TRUE(FtpGetFileA(connection, "up.bin", local.c_str(), FALSE, 0, 0, 0)) << lastResponse();
        EXPECT_EQ(readAll(local), data);
        std::ofstream(work.file("put.bin"), std::ios::binary) << bytes(size, 7);
        ASSERT_TRUE(FtpPutFileA(connection, work.file("put.bin").c_str(), "put.bin", 0, 0));
        EXPECT_EQ(root.read("put.bin"), bytes(size, 7));
    }
    // A download closed early is cut off; the connection goes on with the next command.
    HINTERNET f = FtpOpenFileA(connection, "up.bin", GENERIC_READ, 0, 0);
    ASSERT_TRUE(f);
    char some[100];
    DWORD got = 0;
    EXPECT_TRUE(InternetReadFile(f, some, sizeof some, &got));
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "NOOP", 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_TRUE(InternetCloseHandle(f));
    EXPECT_EQ(list("up.bin").size(), 1u);
    // An upload the server refuses fails with its words.
    EXPECT_FALSE(upload("missing/up.bin", "x"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_NE(lastResponse().find("550 " + root.path() + "/missing/up.bin"), std::string::npos)
        << lastResponse();
    // A download that fails keeps the old local file and leaves no part behind.
    std::ofstream(work.file("keep.bin")) << "keep";
    EXPECT_FALSE(FtpGetFileA(connection, "missing.bin", work.file("keep.bin").c_str(), FALSE, 0, 0, 0));
    EXPECT_EQ(readAll(work.file("keep.bin")), "keep");
    for (const std::string& name : FilesBelow(work.path()))
        EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    EXPECT_FALSE(FtpGetFileA(connection, "put.bin", work.file("keep.bin").c_str(), TRUE, 0, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST_F(Sftp, FilesPastFourGibibytesToAndFromFiles)
{
    connectTrusted();
    const uint64_t size = (uint64_t(5) << 30) + 17;
    const uint64_t marks[] = {0, (uint64_t(4) << 30) + 1, size - 1};
    // Sparse files with a few marks: at most one file's 5 GiB is ever on the disk.
    const auto makeSparse = [&](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        for (uint64_t at : marks)
            ASSERT_EQ(::pwrite(fd, "M", 1, static_cast<off_t>(at)), 1);
        ::close(fd);
    };
    makeSparse(root.file("big.bin"));
    // Down, into a local file through the descriptor operation the engine uses.
    HINTERNET f = FtpOpenFileA(connection, "big.bin", GENERIC_READ, 0, 0);
    ASSERT_TRUE(f) << lastResponse();
    DWORD high = 0;
    const DWORD low = FtpGetFileSize(f, &high);
    EXPECT_EQ((uint64_t(high) << 32) | low, size);
    const std::string local = work.file("big.bin");
    const int out = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    uint64_t total = 0;
    DWORD got = 0;
    while (InternetReadFileToFile(f, out, 4u << 20, &got) && got > 0)
        total += got;
    ::close(out);
    EXPECT_EQ(total, size);
    EXPECT_TRUE(InternetCloseHandle(f));
    const auto marked = [&](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::string seen;
        for (uint64_t at : marks) {
            char c = 0;
            ::pread(fd, &c, 1, static_cast<off_t>(at));
            seen += c;
        }
        char c = 'x';
        ::pread(fd, &c, 1, static_cast<off_t>(marks[1] - 1));
        seen += c == '\0' ? "0" : "?";
        ::close(fd);
        return seen;
    };
    EXPECT_EQ(marked(local), "MMM0");
    ::unlink(root.file("big.bin").c_str());
    makeSparse(local);

    // And up again from a local file.
    HINTERNET w = FtpOpenFileA(connection, "back.bin", GENERIC_WRITE, 0, 0);
    ASSERT_TRUE(w);
    const int in = ::open(local.c_str(), O_RDONLY);
    uint64_t sent = 0;
    DWORD wrote = 0;
    while (sent < size && InternetWriteFileFromFile(w, in, static_cast<DWORD>(std::min<uint64_t>(size - sent, 4u << 20)), &wrote))
        sent += wrote;
    ::close(in);
    EXPECT_TRUE(InternetCloseHandle(w)) << lastResponse();
    ::unlink(local.c_str());
    struct stat st;
    ASSERT_EQ(::stat(root.file("back.bin").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_EQ(marked(root.file("back.bin")), "MMM0");
    ::unlink(root.file("back.bin").c_str());
}

TEST_F(Sftp, ResumeAfterACut)
{
    const std::string data = bytes(3u << 20, 5);
    root.write("file.bin", data);
    connectTrusted();
    // A download cut off halfway by closing its connection.
    HINTERNET f = FtpOpenFileA(connection, "file.bin", GENERIC_READ, 0, 0);
    ASSERT_TRUE(f);
    std::string part(1000000, '\0');
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(f, part.data(), 1000000, &got));
    part.resize(got);
    InternetCloseHandle(connection);
    connection = nullptr;
    EXPECT_FALSE(InternetReadFile(f, part.data(), 10, &got));

    // The new connection goes on from the part's end.
    ASSERT_TRUE(connect(server->password()));
    ASSERT_TRUE(FtpCommandA(connection, FALSE, 0, ("REST " + std::to_string(part.size())).c_str(), 0, nullptr));
    EXPECT_EQ(part + download("file.bin"), data);
    // An upload resumed at the server file's end keeps what is there.
    root.write("up.bin", data.substr(0, 12345));
    ASSERT_TRUE(FtpCommandA(connection, FALSE, 0, "REST 12345", 0, nullptr));
    ASSERT_TRUE(upload("up.bin", data.substr(12345)));
    EXPECT_EQ(root.read("up.bin"), data);
    // The SIZE that checks an upload says what the server holds (the attributes that came
    // with the close serve): an upload into the middle of a longer file left it that
    // long. Asked once more, the server is asked anew.
    root.write("long.bin", data);
    ASSERT_TRUE(FtpCommandA(connection, FALSE, 0, "REST 100", 0, nullptr));
    ASSERT_TRUE(upload("long.bin", "abc"));
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE long.bin", 0, nullptr));
    EXPECT_EQ(lastResponse(), "213 " + std::to_string(data.size()) + "\r\n");
    root.write("long.bin", "short");
    EXPECT_TRUE(FtpCommandA(connection, FALSE, 0, "SIZE long.bin", 0, nullptr));
    EXPECT_EQ(lastResponse(), "213 5\r\n");
    // A restart past the end is refused.
    ASSERT_TRUE(FtpCommandA(connection, FALSE, 0, "REST 99999999", 0, nullptr));
    EXPECT_EQ(download("file.bin").substr(0, 8), "(failed ");
}

// Closing the session while a log-in is under way ends the log-in at once, at whatever
// step it is: here while it waits for the SSH agent, so that its next request to the
// server meets a connection already shut down (libssh would then wait out the whole
// reply timeout for an answer that cannot come).
TEST_F(Sftp, ClosingTheSessionEndsALogInBetweenItsRequests)
{
    trust();
    SetTimeouts({.connectMs = 20000, .replyMs = 60000, .activeDataMs = 0});
    // An agent that answers "no keys" only when told to (draft-miller-ssh-agent: request
    // 11, answer 12 with a count of 0).
    const std::string path = work.file("slow-agent.sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    home.setVariable("SSH_AUTH_SOCK", path);
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, answer = false;
    std::thread agent([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1)
            return;
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char request[5];
        if (peer < 0 || ::recv(peer, request, sizeof request, MSG_WAITALL) != 5 || request[4] != 11) {
            if (peer >= 0)
                ::close(peer);
            return;
        }
        std::unique_lock lock(mutex);
        asked = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return answer; });
        const char none[] = {0, 0, 0, 5, 12, 0, 0, 0, 0};
        ::send(peer, none, sizeof none, MSG_NOSIGNAL);
        lock.unlock();
        pollfd q{peer, POLLIN, 0};
        ::poll(&q, 1, 60000); // until the client lets go
        ::close(peer);
    });
    HINTERNET result = reinterpret_cast<HINTERNET>(1);
    std::chrono::steady_clock::time_point ended;
    std::thread connecting([&] {
        result = InternetConnectA(session, site().c_str(), 0, server->user().c_str(),
                                  server->password().c_str(), INTERNET_SERVICE_FTP, 0, 0);
        ended = std::chrono::steady_clock::now();
    });
    bool wasAsked = false;
    {
        std::unique_lock lock(mutex);
        wasAsked = changed.wait_for(lock, std::chrono::seconds(60), [&] { return asked; });
    }
    const auto closed = std::chrono::steady_clock::now();
    InternetCloseHandle(session);
    session = nullptr;
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    changed.notify_all();
    connecting.join();
    agent.join();
    ::close(listener);
    EXPECT_TRUE(wasAsked) << "the log-in never asked the agent";
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(ended - closed, std::chrono::seconds(20));
}

// A connect to a server that never completes the TCP handshake (its queue of connections
// is full, so the kernel drops the connect's SYN) ends as soon as the session is closed from
// another thread, not when the connect timeout has run out.
TEST(SftpConnect, ClosingTheSessionEndsATcpConnectUnderWay)
{
    TempHome home;
    SetTimeouts({.connectMs = 60000, .replyMs = 60000, .activeDataMs = 0});
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const uint16_t port = ntohs(address.sin_port);
    // Connects to the port under way or made (/proc/net/tcp: state 02 SYN-SENT, 01
    // established), the filler's included.
    const auto connects = [port] {
        std::ifstream table("/proc/net/tcp");
        char wanted[8];
        std::snprintf(wanted, sizeof wanted, ":%04X", port);
        int n = 0;
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            n += (state == "01" || state == "02") && remote.size() > 5 &&
                 remote.substr(remote.size() - 5) == wanted;
        }
        return n;
    };
    HINTERNET session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET result = reinterpret_cast<HINTERNET>(1);
    std::thread connecting([&] {
        const std::string site = "sftp://127.0.0.1:" + std::to_string(port);
        result = InternetConnectA(session, site.c_str(), 0, "user", "password",
                                  INTERNET_SERVICE_FTP, 0, 0);
    });
    const auto waitFrom = std::chrono::steady_clock::now();
    while (connects() < 2 && std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(connects(), 2) << "the connect never began";
    const auto closed = std::chrono::steady_clock::now();
    InternetCloseHandle(session);
    connecting.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(15));
    ::close(filler);
    ::close(listener);
    SetTimeouts(Timeouts{});
}

TEST_F(Sftp, ServerThatStopsAnsweringFailsInBoundedTime)
{
    root.write("file.bin", bytes(8u << 20, 9));
    connectTrusted();
    SetTimeouts({.connectMs = 2000, .replyMs = 2000, .activeDataMs = 0});
    ASSERT_TRUE(connect(server->password()));
    HINTERNET f = FtpOpenFileA(connection, "file.bin", GENERIC_READ, 0, 0);
    ASSERT_TRUE(f);
    server->freeze();
    std::string buf(16u << 20, '\0');
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    while (ok && got < buf.size())
        ok = InternetReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &got) && got > 0;
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT) << lastResponse();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(FtpCommandA(connection, FALSE, 0, "NOOP", 0, nullptr));
    InternetCloseHandle(f);
    // A connect to the stopped server ends as well, and closing the session from
    // another thread ends it at once.
    EXPECT_FALSE(connect(server->password())) << server->describe();
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    SetTimeouts({.connectMs = 20000, .replyMs = 20000, .activeDataMs = 0});
    HINTERNET result = reinterpret_cast<HINTERNET>(1);
    const int before = server->establishedConnections();
    std::thread connecting([&] {
        result = InternetConnectA(session, site().c_str(), 0, server->user().c_str(),
                                  server->password().c_str(), INTERNET_SERVICE_FTP, 0, 0);
    });
    // Closed once the connect is under way: its TCP connection is there, and it waits
    // for the server's greeting.
    const auto waitFrom = std::chrono::steady_clock::now();
    while (server->establishedConnections() <= before &&
           std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(server->establishedConnections(), before) << "the connect never reached the server";
    const auto began = std::chrono::steady_clock::now();
    InternetCloseHandle(session);
    session = nullptr;
    connecting.join();
    EXPECT_EQ(result, nullptr) << server->describe();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    server->thaw();
}

} // namespace
} // namespace skwinet
