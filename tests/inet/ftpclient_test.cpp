// The operations against a real FTP server (pyftpdlib) on the loopback interface.
#include "inet/core/api.h"
#include "inet/core/kernelcopy.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/ftpserver.h"
#include "tests/support/temptree.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// Inside the library's namespace its operations hide the loader's of the same name.
namespace skwinet {
namespace {

namespace fs = std::filesystem;

// Drives the client calls against a live server whose root folder and the client's local folder
// are both temporary trees, so effects can be checked on disk as well as through return values,
// GetLastError and the last reply. The fixture opens a session before each of its tests; a test
// usually fills root, calls connect to start the server and log in, then works through the shared
// connection handle. Many tests finish a transfer with pwd, because a right answer shows that
// commands and replies still pair up. The last test needs no server and checks handles and the
// reply buffer alone.
std::string randomBytes(size_t n)
{
    // The fixed seed gives the same bytes on every run, so a failed comparison can be repeated.
    // The bytes take all values, zero and line breaks included, so a text conversion or a stop at
    // a zero byte would show up in the comparison.
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// root is the folder the server shows and local is the client's side. Members are destroyed in
// reverse order, so the server goes before the tree it serves, and TearDown has closed the handles
// before either.
class FtpClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTimeouts({.connectMs = 5000, .replyMs = 10000, .activeDataMs = 2000});
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        // A fatal failure here makes the test framework skip the test body, so tests can take the
        // session for granted. TearDown still runs.
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // The connection goes before the session that owns it. Either handle may be null when a
        // test did not connect or has cleared it; closing a null handle succeeds, as the last test
        // checks.
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
    }
    // Starts a server on root and connects to it.
    void connect(FtpTestServerOptions options = {}, DWORD flags = 0)
    {
        // A second call replaces the server but keeps root's files. A test that connects again
        // closes the old connection first, since this assignment destroys the server that
        // connection talks to.
        server = std::make_unique<FtpTestServer>(root.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
        // The host string already carries the server's real port, which wins over the 21 passed
        // beside it; HostForms checks that rule. An anonymous log-in is asked for with an empty
        // user name.
        connection = InternetConnectA(session, server->hostPort().c_str(), 21,
                                      options.anonymous ? "" : "user", "secret",
                                      INTERNET_SERVICE_FTP, flags, 0);
        ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
    }
    // Every name of a listing, with its find record.
    std::map<std::string, WIN32_FIND_DATAA> list(const char* pattern)
    {
        // Keyed by name, so the server's order does not matter and a name listed twice counts
        // once. A search that gives no handle returns an empty map, so a test that must tell
        // failure from emptiness calls FtpFindFirstFileA itself.
        std::map<std::string, WIN32_FIND_DATAA> out;
        WIN32_FIND_DATAA d;
        HINTERNET find = FtpFindFirstFileA(connection, pattern, &d,
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
        if (!find)
            return out;
        // The first record arrives with the find handle, so it is stored before the next one is
        // asked for.
        do
            out[d.cFileName] = d;
        while (InternetFindNextFileA(find, &d));
        // The loop stops on any failure; this tells the normal end of a listing from a search that
        // broke off.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        InternetCloseHandle(find);
        return out;
    }
    std::string pwd()
    {
        char buf[MAX_PATH];
        // Goes in as the buffer's size and comes back as the length without the terminator, which
        // is why it can build the string directly. The "?" for a failed call equals no folder a
        // test expects.
        DWORD len = sizeof buf;
        return FtpGetCurrentDirectoryA(connection, buf, &len) ? std::string(buf, len) : "?";
    }

    TempTree root;
    TempTree local;
    std::unique_ptr<FtpTestServer> server;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

TEST_F(FtpClient, LogsInAndReportsTheLoginFolderWithTheBufferRules)
{
    connect();
    EXPECT_NE(lastResponse().find("230"), std::string::npos);
    // The password must not turn up in the reply text, which callers may show or log.
    EXPECT_EQ(lastResponse().find("secret"), std::string::npos);

    char small[1];
    DWORD len = sizeof small;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(connection, small, &len));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // On failure the length is the size needed with the terminator: "/" takes 2. On success,
    // below, it is the length without it: 1.
    EXPECT_EQ(len, 2u);
    char buf[MAX_PATH];
    len = sizeof buf;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(connection, buf, &len));
    EXPECT_STREQ(buf, "/");
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(lastResponse().substr(0, 4), "257 ");
}

TEST_F(FtpClient, RefusedLogInKeepsTheReply)
{
    // The server is started by hand because connect treats a refused log-in as a test failure.
    server = std::make_unique<FtpTestServer>(root.path());
    ASSERT_TRUE(server->start());
    HINTERNET c = InternetConnectA(session, server->hostPort().c_str(), 21, "user", "wrong",
                                   INTERNET_SERVICE_FTP, 0, 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
    EXPECT_NE(lastResponse().find("530"), std::string::npos);
    EXPECT_EQ(lastResponse().find("wrong"), std::string::npos);
}

TEST_F(FtpClient, HostForms)
{
    server = std::make_unique<FtpTestServer>(root.path(), FtpTestServerOptions{.anonymous = true});
    ASSERT_TRUE(server->start());
    const std::string port = std::to_string(server->port());
    struct Case
    {
        std::string host;
        INTERNET_PORT port;
        DWORD error; // 0: connects
    };
    // A port in the host string beats the port argument: the first rows pass 21 and still reach
    // the server, while the third has no port in the string and relies on the argument. 99999 is
    // above 65535 and is reported as a bad name, not as a failed connection. The .invalid domain
    // is reserved and never resolves.
    const Case cases[] = {
        {"127.0.0.1:" + port, 21, 0},
        {"localhost:" + port, 21, 0},
        {"127.0.0.1", server->port(), 0},
        {"[127.0.0.1]:" + port, 21, 0},
        {"[::1]:" + port, 21, ERROR_INTERNET_CANNOT_CONNECT}, // the server has IPv4 only
        {"no-such-host.invalid", 21, ERROR_INTERNET_NAME_NOT_RESOLVED},
        {"127.0.0.1:99999", 21, ERROR_INTERNET_NAME_NOT_RESOLVED},
    };
    for (const auto& c : cases) {
        HINTERNET h = InternetConnectA(session, c.host.c_str(), c.port, nullptr, nullptr,
                                       INTERNET_SERVICE_FTP, 0, 0);
        if (c.error == 0) {
            EXPECT_NE(h, nullptr) << c.host << " " << GetLastError();
        } else {
            EXPECT_EQ(h, nullptr) << c.host;
            EXPECT_EQ(GetLastError(), c.error) << c.host;
        }
        InternetCloseHandle(h);
    }
}

TEST_F(FtpClient, FolderAndFileCommands)
{
    root.write("old.txt", "x");
    connect();
    EXPECT_TRUE(FtpCreateDirectoryA(connection, "/new folder"));
    EXPECT_TRUE(fs::is_directory(root.file("new folder")));
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, "/new folder"));
    EXPECT_EQ(pwd(), "/new folder");
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, "/"));
    EXPECT_TRUE(FtpRenameFileA(connection, "/old.txt", "/new folder/moved.txt"));
    EXPECT_TRUE(root.exists("new folder/moved.txt"));
    // The file goes first because the server removes only an empty folder.
    EXPECT_TRUE(FtpDeleteFileA(connection, "/new folder/moved.txt"));
    EXPECT_TRUE(FtpRemoveDirectoryA(connection, "/new folder"));
    EXPECT_FALSE(root.exists("new folder"));

    // Failures keep the server's reply.
    struct Failure
    {
        const char* what;
        BOOL result;
    };
    // The calls run in order while this array is being filled, so by the time the loop looks at
    // the results the last error and reply belong to the final row only. That is why the CWD case
    // is repeated below before its error and reply are checked.
    const Failure failures[] = {
        {"CWD", FtpSetCurrentDirectoryA(connection, "/missing")},
        {"RMD", FtpRemoveDirectoryA(connection, "/missing")},
        {"DELE", FtpDeleteFileA(connection, "/missing.txt")},
        {"RNFR", FtpRenameFileA(connection, "/missing.txt", "/b.txt")},
    };
    for (const auto& f : failures)
        EXPECT_FALSE(f.result) << f.what;
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/missing"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(lastResponse().substr(0, 3), "550");
    EXPECT_EQ(lastResponse().substr(lastResponse().size() - 2), "\r\n");
}

TEST_F(FtpClient, LineBreaksInNamesAreRefusedBeforeAnythingIsSent)
{
    connect();
    // The first name would smuggle a second command onto the control connection; the other two
    // show that a lone line feed or carriage return is enough for refusal.
    const char* bad[] = {"a\r\nDELE victim", "a\nb", "a\rb"};
    for (const char* name : bad) {
        EXPECT_FALSE(FtpCreateDirectoryA(connection, name));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(FtpDeleteFileA(connection, name));
        // Here the bad name is the new one and the old one is fine, so both names have to be
        // looked at, not just the one that would be sent first.
        EXPECT_FALSE(FtpRenameFileA(connection, "a", name));
        EXPECT_EQ(FtpOpenFileA(connection, name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(FtpFindFirstFileA(connection, name, nullptr, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(fs::is_empty(root.path()));
    EXPECT_EQ(pwd(), "/"); // the connection is still in step
}

TEST_F(FtpClient, ListingKeepsNamesAndReportsAttributesSizesAndTimes)
{
    root.mkdir("sub dir");
    root.write(" lead and trail ", "12345");
    root.write("Grüße – ünïcode.txt", "abc");
    root.write("sub dir/inner.bin", "zz");
    {
        // A sparse file beyond 4 GiB.
        int fd = ::open(root.file("huge.iso").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file without writing data, so 5,000,000,000 bytes take almost no disk space
        // yet need both halves of the size field.
        ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);
        ::close(fd);
    }
    {
        struct timespec times[2] = {{1614816000, 0}, {1614816000, 0}}; // 2021-03-04 00:00 UTC
        ASSERT_EQ(utimensat(AT_FDCWD, root.file("huge.iso").c_str(), times, 0), 0);
    }
    for (bool mlst : {true, false}) {
        SCOPED_TRACE(mlst ? "MLSD" : "LIST");
        // Closes the connection of the previous round before connect replaces its server; in the
        // first round it is still null. The two rounds send the same files through the two listing
        // commands, and the same expectations must hold for both.
        InternetCloseHandle(connection);
        connect({.noMlst = !mlst});
        auto entries = list("*.*");
        std::set<std::string> names;
        for (auto& [name, d] : entries)
            names.insert(name);
        // "*.*" also matches "sub dir", which has no dot, as it does on Windows. The spaces around
        // a name survive, and inner.bin is absent because a listing does not descend into folders.
        EXPECT_EQ(names, (std::set<std::string>{" lead and trail ", "Grüße – ünïcode.txt",
                                                "huge.iso", "sub dir"}));
        EXPECT_EQ(entries["sub dir"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
                  FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(entries["huge.iso"].dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
        // 5,000,000,000 is one times 2^32 plus 705,032,704, so the high half is 1 and the low half
        // holds the rest.
        EXPECT_EQ(entries["huge.iso"].nFileSizeHigh, 1u);
        EXPECT_EQ(entries["huge.iso"].nFileSizeLow,
                  static_cast<DWORD>(5000000000ULL - (1ULL << 32)));
        EXPECT_EQ(entries[" lead and trail "].nFileSizeLow, 5u);
        // 2021-03-04 in file-time units; LIST shows only the date for old files.
        const uint64_t day = (18690ULL * 86400 + 11644473600ULL) * 10000000ULL;
        const FILETIME& t = entries["huge.iso"].ftLastWriteTime;
        uint64_t got = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
        // The window runs from one day before to two days after midnight UTC, which leaves room
        // for a server that lists local time and for a listing without the time of day.
        EXPECT_GE(got, day - 86400ULL * 10000000);
        EXPECT_LE(got, day + 2 * 86400ULL * 10000000);
        EXPECT_EQ(entries["huge.iso"].ftCreationTime.dwLowDateTime, t.dwLowDateTime);

        auto inner = list("/sub dir/*.*");
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(inner.begin()->first, "inner.bin");
        EXPECT_EQ(list("*.ISO").size(), 1u); // Windows rules: letter case does not count
        EXPECT_EQ(list("huge.iso").size(), 1u);
    }
}

TEST_F(FtpClient, EmptyAndMissingFolders)
{
    root.mkdir("empty");
    connect();
    WIN32_FIND_DATAA d;
    // An existing folder with nothing in it gives no handle and ends like a finished search, while
    // a missing folder is a server error with a reply to show. Callers tell the two apart by the
    // error code alone.
    EXPECT_EQ(FtpFindFirstFileA(connection, "/empty/*.*", &d, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(FtpFindFirstFileA(connection, "/missing/*.*", &d, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(lastResponse()[0], '5'); // 550, or 501 for MLSD of a missing folder
    EXPECT_EQ(FtpFindFirstFileA(connection, "nothing-like-this*", &d, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
}

TEST_F(FtpClient, FindHandleOutlivesAFolderChange)
{
    for (int i = 0; i < 3; ++i)
        root.write("f" + std::to_string(i), "x");
    root.mkdir("elsewhere");
    connect();
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    // An open find handle does not block other commands, unlike an open file, and the search goes
    // on through the folder it was started in.
    ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "/elsewhere"));
    // Starts at one for the record that came with the handle; three files and the folder
    // "elsewhere" make four.
    int count = 1;
    while (InternetFindNextFileA(find, &d))
        ++count;
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_FALSE(InternetFindNextFileA(find, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FtpClient, WholeFileTransfersInActiveAndPassiveMode)
{
    // 3 MiB and 17 bytes: the odd tail means that a block size which is a power of two above 16
    // ends in a partly filled block.
    const std::string content = randomBytes(3 * 1024 * 1024 + 17);
    struct Mode
    {
        const char* name;
        FtpTestServerOptions options;
        DWORD flags;
    };
    // The last row asks for no passive mode although the server offers nothing else, so the client
    // has to change over by itself for the transfer to succeed.
    const Mode modes[] = {
        {"active", {}, 0},
        {"passive flag", {}, INTERNET_FLAG_PASSIVE},
        {"fallback to passive", {.passiveOnly = true}, 0},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        InternetCloseHandle(connection);
        connect(m.options, m.flags);
        const std::string up = local.write("up.bin", content);
        ASSERT_TRUE(FtpPutFileA(connection, up.c_str(), "/stored.bin", FTP_TRANSFER_TYPE_BINARY, 0))
            << GetLastError() << lastResponse();
        EXPECT_EQ(root.read("stored.bin"), content);
        const std::string down = local.file("down.bin");
        // The first download passes TRUE for failing on an existing file, and the previous mode
        // left one behind. The second download passes FALSE and must overwrite it.
        fs::remove(down);
        ASSERT_TRUE(FtpGetFileA(connection, "/stored.bin", down.c_str(), TRUE, 0,
                                FTP_TRANSFER_TYPE_BINARY, 0));
        EXPECT_EQ(local.read("down.bin"), content);
        // Twice on the same connection: the data path is set up again each time.
        ASSERT_TRUE(FtpGetFileA(connection, "/stored.bin", down.c_str(), FALSE, 0,
                                FTP_TRANSFER_TYPE_BINARY, 0));
        EXPECT_EQ(pwd(), "/");
    }
}

TEST_F(FtpClient, FailedDownloadsLeaveTheLocalFolderAsItWas)
{
    root.write("a.txt", "server");
    connect();
    const std::string target = local.write("a.txt", "mine");
    EXPECT_FALSE(FtpGetFileA(connection, "/a.txt", target.c_str(), TRUE, 0, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Overwriting is allowed here, yet the server has no such file. The old content must survive,
    // so the target may not be emptied before the download has succeeded.
    EXPECT_FALSE(FtpGetFileA(connection, "/missing.txt", target.c_str(), FALSE, 0, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_FALSE(
        FtpGetFileA(connection, "/missing.txt", local.file("new.txt").c_str(), FALSE, 0, 0, 0));
    EXPECT_EQ(local.read("a.txt"), "mine");
    // One entry means that neither new.txt nor any temporary file was left behind. This count has
    // to come before the successful downloads below, which add files.
    EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(FtpPutFileA(connection, local.file("none").c_str(), "/none", 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(root.exists("none"));
    EXPECT_TRUE(FtpGetFileA(connection, "/a.txt", target.c_str(), FALSE, 0, 0, 0));
    EXPECT_EQ(local.read("a.txt"), "server");
    // Other local failures keep their errno for the system's words; a name of the
    // longest length still fits its part.
    const std::string longest = local.file(std::string(255, 'n'));
    EXPECT_TRUE(FtpGetFileA(connection, "/a.txt", longest.c_str(), FALSE, 0, 0, 0));
    EXPECT_EQ(local.read(std::string(255, 'n')), "server");
    const std::string tooLong = local.file(std::string(256, 'n'));
    EXPECT_FALSE(FtpGetFileA(connection, "/a.txt", tooLong.c_str(), FALSE, 0, 0, 0));
    // The errno is combined with ERROR_LOCAL_FILE in one error value, so a caller can separate a
    // local failure from a server one and still name its cause.
    EXPECT_EQ(GetLastError(), ERROR_LOCAL_FILE | ENAMETOOLONG);
}

TEST_F(FtpClient, BlockTransfersAndTheTransferInProgressRule)
{
    const std::string content = randomBytes(2 * 1024 * 1024 + 300);
    root.write("big.bin", content);
    connect();
    HINTERNET file =
        FtpOpenFileA(connection, "/big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    // While a file is open the connection belongs to its transfer. Changing folder, searching and
    // opening a second file are each turned away with the same error.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/"));
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_EQ(FtpFindFirstFileA(connection, "*.*", nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_EQ(FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);

    char small[1024];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, small, sizeof small, &n));
    // Closes after 1 KiB of about 2 MiB, so the first open in the loop below also shows that a
    // cut-off download frees the connection.
    EXPECT_TRUE(InternetCloseHandle(file));

    // Small calls go through the connection's buffer, large ones straight between the
    // socket and the caller's memory, and a mix of both keeps every byte in its place.
    const std::vector<DWORD> plans[] = {{1024}, {256 * 1024}, {256 * 1024 + 1, 9},
                                        {7, 300000, 1024, 2 * 1024 * 1024, 65536}};
    // As large as the biggest call in the plans; a plan with a larger size needs a larger block.
    std::vector<char> block(2 * 1024 * 1024);
    for (const auto& plan : plans) {
        SCOPED_TRACE(testing::Message() << "first call " << plan.front());
        file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(file, nullptr);
        std::string got;
        // Every read but the last is full: a short read is the end of the file.
        for (size_t i = 0;; ++i) {
            const DWORD want = plan[i % plan.size()];
            ASSERT_TRUE(InternetReadFile(file, block.data(), want, &n)) << GetLastError();
            got.append(block.data(), n);
            // With the plan of 262145 and 9 bytes, eight rounds take 2,097,232 of the 2,097,452
            // bytes. The next call asks for 262145, gets the last 220 and ends the loop. Had the
            // size divided evenly, the end would be a read of zero bytes.
            if (n != want)
                break;
        }
        EXPECT_EQ(got.size(), content.size());
        EXPECT_EQ(got, content);
        EXPECT_TRUE(InternetCloseHandle(file));
        EXPECT_EQ(pwd(), "/");

        HINTERNET out = FtpOpenFileA(connection, "/copy.bin", GENERIC_WRITE, 0, 0);
        ASSERT_NE(out, nullptr);
        for (size_t at = 0, i = 0; at < content.size(); ++i) {
            const DWORD size =
                static_cast<DWORD>(std::min<size_t>(plan[i % plan.size()], content.size() - at));
            DWORD written = 0;
            ASSERT_TRUE(InternetWriteFile(out, content.data() + at, size, &written));
            EXPECT_EQ(written, size);
            at += size;
        }
        // A handle opened for writing refuses reads, and the refusal must not disturb the upload,
        // whose content is compared below.
        EXPECT_FALSE(InternetReadFile(out, small, sizeof small, &n));
        // Closing ends the data connection and completes the upload, so the server's copy is
        // compared only afterwards.
        EXPECT_TRUE(InternetCloseHandle(out));
        EXPECT_EQ(root.read("copy.bin"), content);
        EXPECT_EQ(pwd(), "/");
    }
}

// The engine's block loops hand the library the local file itself. The kernel moves the
// bytes (splice into the file, sendfile from it) where it can; where it refuses (a file
// opened for appending takes no splice; RefuseKernelCopies stands for a file system or
// socket without them) the bytes go by copy, and every way gives the same file.
TEST_F(FtpClient, TransfersToAndFromALocalFileByTheKernelOrByCopy)
{
    const std::string content = randomBytes(3 * 1024 * 1024 + 5);
    root.write("big.bin", content);
    connect();
    struct Way
    {
        const char* name;
        bool refuse;
        int openFlags;
        std::vector<DWORD> plan; // the sizes of the calls, repeated
    };
    // The name of the last row is also compared as a string in the loop, where it turns off the
    // loopback exception for uploads; renaming the row means changing that comparison too.
    const Way ways[] = {
        {"kernel", false, O_TRUNC, {256 * 1024}},
        {"kernel, mixed calls", false, O_TRUNC, {1024, 256 * 1024 + 1, 7, 2 * 1024 * 1024}},
        {"appending file", false, O_APPEND, {256 * 1024, 5}},
        {"refused", true, O_TRUNC, {256 * 1024, 1024}},
        {"server on this machine", false, O_TRUNC, {256 * 1024}},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        RefuseKernelCopies(w.refuse);
        // The server here is on loopback, where uploads go by copy unless told otherwise.
        SendfileToThisHost(std::string(w.name) != "server on this machine");
        const std::string target = local.file("down.bin");
        // The appending row opens without O_TRUNC, so bytes left by an earlier row would stay in
        // front of the new ones.
        fs::remove(target);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | w.openFlags, 0600);
        ASSERT_GE(out, 0);
        HINTERNET file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0);
        ASSERT_NE(file, nullptr);
        // A small read first leaves bytes in the connection's buffer, which go first.
        char head[100];
        DWORD n = 0;
        ASSERT_TRUE(InternetReadFile(file, head, sizeof head, &n));
        // The plain write moves the file's offset by 100 bytes. The library call takes no offset
        // and carries on from there, so the head and the rest join without a gap.
        ASSERT_EQ(::write(out, head, n), static_cast<ssize_t>(n));
        size_t total = n;
        for (size_t i = 0;; ++i) {
            const DWORD want = w.plan[i % w.plan.size()];
            ASSERT_TRUE(InternetReadFileToFile(file, out, want, &n)) << GetLastError();
            total += n;
            // After the 100-byte head 3,145,633 bytes remain. In calls of 256 KiB that is eleven
            // full ones and a twelfth with 262,049 bytes, which marks the end.
            if (n != want)
                break;
        }
        ::close(out);
        EXPECT_TRUE(InternetCloseHandle(file));
        EXPECT_EQ(total, content.size());
        EXPECT_EQ(local.read("down.bin"), content);

        const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        HINTERNET up = FtpOpenFileA(connection, "/copy.bin", GENERIC_WRITE, 0, 0);
        ASSERT_NE(up, nullptr);
        for (size_t at = 0, i = 0; at < content.size(); ++i) {
            const DWORD size =
                static_cast<DWORD>(std::min<size_t>(w.plan[i % w.plan.size()], content.size() - at));
            // Each call continues at the file's own offset, so the file must be freshly opened at
            // its start and must not be moved between calls.
            ASSERT_TRUE(InternetWriteFileFromFile(up, in, size, &n)) << GetLastError();
            ASSERT_EQ(n, size);
            at += size;
        }
        ::close(in);
        EXPECT_TRUE(InternetCloseHandle(up));
        EXPECT_EQ(root.read("copy.bin"), content);
        EXPECT_EQ(pwd(), "/");
    }
    // Both switches outlive the connection, so they are put back for the tests that follow.
    RefuseKernelCopies(false);
    SendfileToThisHost(false);
}

// The local file's own failures are told apart from the server's: a full disk while
// receiving, a file that has fewer bytes than were to be sent.
TEST_F(FtpClient, ALocalFileThatFailsIsReportedAsSuch)
{
    root.write("big.bin", randomBytes(1024 * 1024));
    connect();
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "by copy" : "by the kernel");
        RefuseKernelCopies(refuse);
        SendfileToThisHost(!refuse);
        // A Linux device on which every write fails with ENOSPC, standing in for a full disk. On a
        // system without it only the upload half of the test runs.
        if (fs::exists("/dev/full")) {
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            HINTERNET file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0);
            ASSERT_NE(file, nullptr);
            // Starts at one so that the zero expected below can only come from the call itself.
            DWORD n = 1;
            EXPECT_FALSE(InternetReadFileToFile(file, full, 256 * 1024, &n));
            EXPECT_TRUE(IsLocalFileError(GetLastError())) << GetLastError();
            EXPECT_EQ(LocalFileErrno(GetLastError()), ENOSPC);
            EXPECT_EQ(n, 0u);
            ::close(full);
            InternetCloseHandle(file); // cuts the download off; the connection stays
            EXPECT_EQ(pwd(), "/");
        }
        const std::string shortFile = local.write("short.bin", std::string(10, 's'));
        const int in = ::open(shortFile.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        HINTERNET up = FtpOpenFileA(connection, "/short.bin", GENERIC_WRITE, 0, 0);
        ASSERT_NE(up, nullptr);
        DWORD n = 0;
        // Asks for 1000 bytes from a file that holds 10. The ten are sent and counted, and the
        // early end of the file is reported as EIO, since reaching the end sets no errno of its
        // own.
        EXPECT_FALSE(InternetWriteFileFromFile(up, in, 1000, &n));
        EXPECT_EQ(GetLastError(), ERROR_LOCAL_FILE | EIO);
        EXPECT_EQ(n, 10u);
        ::close(in);
        InternetCloseHandle(up);
        EXPECT_EQ(pwd(), "/");
    }
    RefuseKernelCopies(false);
    SendfileToThisHost(false);
}

TEST_F(FtpClient, ClosingADownloadEarlyKeepsTheConnectionInStep)
{
    // Far more than the 1 KiB read below, so the transfer is unfinished when the handle is closed.
    // The listing at the end then needs a new data connection on the same log-in.
    root.write("big.bin", randomBytes(8 * 1024 * 1024));
    connect();
    HINTERNET file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    char block[1024];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
    EXPECT_TRUE(InternetCloseHandle(file));
    EXPECT_EQ(pwd(), "/");
    EXPECT_NE(list("*.*").size(), 0u);
}

TEST_F(FtpClient, ClosingTheConnectionOrSessionEndsAnOpenTransfer)
{
    root.write("big.bin", randomBytes(4 * 1024 * 1024));
    for (bool closeSession : {false, true}) {
        SCOPED_TRACE(closeSession ? "session" : "connection");
        if (closeSession) {
            session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
            server.reset();
        }
        connect();
        HINTERNET file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0);
        ASSERT_NE(file, nullptr);
        char block[1024];
        DWORD n = 0;
        ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
        // Closing a parent takes its children along: after either close both the file and the
        // connection handle are invalid, and closing the file again fails.
        EXPECT_TRUE(InternetCloseHandle(closeSession ? session : connection));
        EXPECT_FALSE(InternetReadFile(file, block, sizeof block, &n));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/"));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(InternetCloseHandle(file));
        // The handle is already gone; null turns the close in TearDown into one that does nothing.
        connection = nullptr;
        if (closeSession)
            session = nullptr;
    }
}

TEST_F(FtpClient, ServerGoneMidTransferFailsTheReadInsteadOfEndingIt)
{
    root.write("big.bin", randomBytes(16 * 1024 * 1024));
    connect();
    HINTERNET file = FtpOpenFileA(connection, "/big.bin", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    char block[1024];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &n));
    server->stop();
    BOOL ok = TRUE;
    size_t total = n;
    // A short read that succeeds means the end of the file, so the loop leaves on that as well as
    // on a failure. The check below accepts only the failure: otherwise a broken download would
    // pass for a complete one.
    while ((ok = InternetReadFile(file, block, sizeof block, &n)) && n == sizeof block)
        total += n;
    EXPECT_FALSE(ok) << total;
    EXPECT_LT(total, 16u * 1024 * 1024);
    InternetCloseHandle(file);
    // Stopping the server took the control connection too, so later commands must fail rather than
    // appear to work.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/"));
}

TEST(FtpHandles, BadHandlesAndTheLastResponseBuffer)
{
    EXPECT_TRUE(InternetCloseHandle(nullptr));
    // A value the library never handed out has to be turned away as an invalid handle, not
    // followed as a pointer.
    HINTERNET junk = reinterpret_cast<HINTERNET>(0x12345);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(junk, "/"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetCloseHandle(junk));
    HINTERNET s = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // A session handle is no connection handle.
    EXPECT_FALSE(FtpDeleteFileA(s, "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(InternetCloseHandle(s));
    // A second close of the same handle fails, unlike the close of a null one.
    EXPECT_FALSE(InternetCloseHandle(s));

    SetLastResponse("230 ok\r\n");
    DWORD error = 0, length = 0;
    EXPECT_FALSE(InternetGetLastResponseInfoA(&error, nullptr, &length));
    // The eight characters are counted without the terminator, even on failure. A caller has to
    // add one, so 8 is still too small below and 9 is enough. FtpGetCurrentDirectoryA differs: the
    // size it reports on failure includes the terminator.
    EXPECT_EQ(length, 8u);
    char buf[9];
    length = 8;
    EXPECT_FALSE(InternetGetLastResponseInfoA(&error, buf, &length));
    length = 9;
    ASSERT_TRUE(InternetGetLastResponseInfoA(&error, buf, &length));
    EXPECT_STREQ(buf, "230 ok\r\n");
    EXPECT_EQ(length, 8u);
}

} // namespace
} // namespace skwinet
