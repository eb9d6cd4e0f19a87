#include "common/fileinfo.h"

#include "tests/support/temptree.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t NobodyId = 65534;

std::string currentFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class FileInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Fixed zone and locale, so the date text of a known time is known.
        setenv("TZ", "UTC0", 1);
        setenv("LC_TIME", "C", 1);
        unsetenv("LC_ALL");
    }

    // Sets a file's modification time to 2024-01-31 13:45:07 UTC.
    static void setKnownTime(const std::string& path)
    {
        const timespec times[2] = {{1706708707, 0}, {1706708707, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    TempTree m_tree;
};

} // namespace

TEST_F(FileInfoTest, RegularFilesOnly)
{
    const std::string file = m_tree.write("a.txt", "hello");
    setKnownTime(file);
    const std::string folder = m_tree.mkdir("folder");
    ASSERT_EQ(symlink(file.c_str(), m_tree.file("link-to-file").c_str()), 0);
    ASSERT_EQ(symlink(folder.c_str(), m_tree.file("link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink(m_tree.file("missing").c_str(), m_tree.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(m_tree.file("fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = m_tree.file("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case
    {
        std::string path;
        bool result;
    };
    const Case cases[] = {
        {file, true},
        {m_tree.file("link-to-file"), true}, // links are followed
        {folder, false},                     // a folder exists, but it is not a file
        {m_tree.file("link-to-folder"), false},
        {m_tree.file("dangling"), false},
        {m_tree.file("missing.txt"), false},
        {m_tree.file("*.txt"), false}, // no pattern matching
        {m_tree.file("a.txt/inner"), false},
        {m_tree.file("fifo"), false}, // reading these would hang a transfer
        {socketPath, false},
        {"/dev/null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::string size = "untouched";
        std::string date = "untouched";
        EXPECT_EQ(GetFileInfo(c.path, size, date), c.result) << c.path;
        if (c.result) {
            EXPECT_EQ(size, "5 ") << c.path;
            EXPECT_EQ(date, "01/31/24 13:45:07") << c.path;
        } else {
            EXPECT_EQ(size, "untouched") << c.path;
            EXPECT_EQ(date, "untouched") << c.path;
        }
    }
    close(sock);
}

TEST_F(FileInfoTest, SizeBeyondThirtyTwoBits)
{
    // A sparse file takes no room on the disk, yet its size needs all 64 bits.
    const std::string file = m_tree.write("big.iso", "");
    ASSERT_EQ(truncate(file.c_str(), 5368709120LL), 0);
    std::string size;
    std::string date;
    ASSERT_TRUE(GetFileInfo(file, size, date));
    EXPECT_EQ(size, "5.368 GB");

    ASSERT_EQ(truncate(file.c_str(), 4294967296LL + 1000), 0);
    ASSERT_TRUE(GetFileInfo(file, size, date));
    EXPECT_EQ(size, "4.294 GB");
}

TEST_F(FileInfoTest, FolderExistsWithoutChangingTheCurrentFolder)
{
    const std::string folder = m_tree.mkdir("sub/deeper");
    const std::string file = m_tree.write("a.txt", "x");
    ASSERT_EQ(symlink(folder.c_str(), m_tree.file("link").c_str()), 0);
    const std::string before = currentFolder();

    struct Case
    {
        std::string path;
        bool result;
    };
    const Case cases[] = {
        {folder, true},
        {folder + "/", true},
        {m_tree.file("sub/deeper/.."), true},
        {m_tree.file("link"), true},
        {"/", true},
        {m_tree.file("missing"), false},
        {m_tree.file("missing/deeper"), false},
        {file, false},
        {file + "/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderExists(c.path), c.result) << c.path;
        EXPECT_EQ(currentFolder(), before) << c.path;
    }
}

TEST_F(FileInfoTest, FolderWithoutSearchPermission)
{
    const std::string open = m_tree.mkdir("open");
    const std::string closed = m_tree.mkdir("closed");
    ASSERT_EQ(chmod(m_tree.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0644), 0); // readable, but cannot be entered

    if (geteuid() != 0) {
        EXPECT_TRUE(FolderExists(open));
        EXPECT_FALSE(FolderExists(closed));
        return;
    }

    // Root may enter any folder, so the refusal is asked for as the user nobody, in a
    // child process: exit code 0 = as expected, 2 = the control folder is unreachable
    // for nobody (the temporary folder lies below a private one), 3 = wrong result.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)
            _exit(4);
        if (!FolderExists(open))
            _exit(2);
        _exit(FolderExists(closed) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "the temporary folder " << m_tree.path() << " is not reachable for nobody";
    EXPECT_NE(WEXITSTATUS(status), 4) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a folder without search permission was reported";
    // Root itself can enter it.
    EXPECT_TRUE(FolderExists(closed));
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
