/*
 * Seals passwords and reads them back with a key file that the code under test creates below the
 * configuration folder. ProtectPassword gives a marker followed by hexadecimal digits, and
 * PasswordFromStored tells such text from a plain password and from one it must refuse. The
 * fixture points XDG_CONFIG_HOME at a temporary tree, since that variable decides which key is
 * used; changing it in a test amounts to changing the user. Tests that need another user id or
 * several processes fork, let the child report by its exit status and collect it with Reap.
 */
#include "common/protect.h"

#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test is a user of its own: a fresh configuration folder, so a fresh key.
class ProtectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the saved text because a variable set to nothing and one not set at all
        // must be restored differently.
        m_hadXdg = xdg != nullptr;
        if (xdg)
            m_savedXdg = xdg;
        useConfig(tree.mkdir("config"));
    }
    void TearDown() override
    {
        if (m_hadXdg)
            setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void useConfig(const std::string& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    // Names the key in the "config" folder only; it does not follow a later useConfig to another
    // folder.
    std::string keyPath() const { return tree.file("config/SkerrowFTP/key"); }

    TempTree tree;

private:
    bool m_hadXdg = false;
    std::string m_savedXdg;
};

// Waits for a child at most a minute; true when it exited with status 0.
bool Reap(pid_t pid)
{
    // The steady clock is not moved by changes to the system time, so the limit holds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, which leads to the pause and
        // another round.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) {
            // A child that hangs is killed and then waited for, so it neither blocks the test run
            // nor stays behind as a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(10000);
    }
}

TEST(Hex, BothDirections)
{
    EXPECT_EQ(ToHex(""), "");
    // The length is given because the first byte is zero and would otherwise end the text at once.
    EXPECT_EQ(ToHex(std::string("\x00\x01\x7F\x80\xAB\xFF", 6)), "00017F80ABFF");
    std::string bytes;
    ASSERT_TRUE(FromHex("00017f80AbFF", bytes));
    EXPECT_EQ(bytes, std::string("\x00\x01\x7F\x80\xAB\xFF", 6));
    ASSERT_TRUE(FromHex("", bytes));
    EXPECT_EQ(bytes, "");
    // Odd lengths, blanks and a "0x" prefix are all refused; "0x12" has an even length but x is
    // not a digit.
    for (const char* bad : {"0", "ABC", "0G", "  ", "0x12", "1 2 "}) {
        bytes = "stale";
        EXPECT_FALSE(FromHex(bad, bytes)) << bad;
        EXPECT_EQ(bytes, "") << bad;
    }
}

TEST_F(ProtectTest, KeyIsCreatedPrivateOnceAndKept)
{
    std::string first = ProtectPassword("pw");
    ASSERT_NE(first, "");
    struct stat st
    {
    };
    ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
    // The mask keeps the permission bits with the set-id and sticky bits and drops the file type,
    // so the comparison is exact.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(tree.file("config/SkerrowFTP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string key = tree.read("config/SkerrowFTP/key");
    std::string password;
    EXPECT_EQ(PasswordFromStored(ProtectPassword("pw2"), password), StoredPassword::Unprotected);
    EXPECT_EQ(tree.read("config/SkerrowFTP/key"), key);
    // The first text still opens after a second password was protected, which it could not if the
    // key had been made anew.
    EXPECT_EQ(PasswordFromStored(first, password), StoredPassword::Unprotected);
    EXPECT_EQ(password, "pw");
}

TEST_F(ProtectTest, PasswordsRoundTrip)
{
    std::string longText;
    // 500 bytes run through 0 to 255 and then 0 to 243, so every byte value occurs, zero included.
    for (int i = 0; i < 500; ++i)
        longText += static_cast<char>(i % 256);
    for (const std::string& plain :
         {std::string(), std::string("secret"), std::string("p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC"),
          longText}) {
        std::string stored = ProtectPassword(plain);
        // Searching backwards from position 0 can only match at the start, so this is a test for
        // the prefix.
        ASSERT_EQ(stored.rfind(ProtectedMarker, 0), 0u);
        std::string hex = stored.substr(std::string(ProtectedMarker).size());
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string password = "stale";
        EXPECT_EQ(PasswordFromStored(stored, password), StoredPassword::Unprotected);
        EXPECT_EQ(password, plain);
    }
    // A random nonce each time: the same password never gives the same stored text.
    EXPECT_NE(ProtectPassword("same"), ProtectPassword("same"));

    std::string sealed, plain;
    ASSERT_TRUE(ProtectData(longText, sealed));
    ASSERT_TRUE(UnprotectData(sealed, plain));
    EXPECT_EQ(plain, longText);
}

TEST_F(ProtectTest, ForeignOrDamagedValuesAreRefused)
{
    const std::string stored = ProtectPassword("secret");
    ASSERT_NE(stored, "");
    const size_t markerSize = std::string(ProtectedMarker).size();

    std::string flipped = stored;
    // The nonce takes the first 48 digits after the marker, so digit 60 lies beyond it, in byte 30
    // of the block. The new digit is still hexadecimal, so the refusal must come from the check of
    // the content and not from decoding.
    char& digit = flipped[markerSize + 60];
    digit = digit == '0' ? '1' : '0';
    std::string lowerCase = stored; // hex in either case still decodes
    for (size_t i = markerSize; i < lowerCase.size(); ++i)
        lowerCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerCase[i])));

    struct Case
    {
        const char* what;
        std::string value;
    };
    // Two digits make one byte: cutting two leaves well-formed text that is too short, while one
    // extra digit cannot be decoded at all.
    const Case refused[] = {
        {"flipped byte", flipped},
        {"truncated by a byte", stored.substr(0, stored.size() - 2)},
        {"truncated to the nonce", stored.substr(0, markerSize + 48)},
        {"marker alone", ProtectedMarker},
        {"odd hex", stored + "A"},
        {"not hex", stored.substr(0, stored.size() - 2) + "ZZ"},
    };
    for (const Case& c : refused) {
        std::string password = "stale";
        EXPECT_EQ(PasswordFromStored(c.value, password), StoredPassword::Refused) << c.what;
        EXPECT_EQ(password, "") << c.what;
    }
    std::string password;
    EXPECT_EQ(PasswordFromStored(lowerCase, password), StoredPassword::Unprotected);
    EXPECT_EQ(password, "secret");

    // Another user: another configuration folder, so another key.
    useConfig(tree.mkdir("other-user"));
    password = "stale";
    EXPECT_EQ(PasswordFromStored(stored, password), StoredPassword::Refused);
    EXPECT_EQ(password, "");
}

TEST_F(ProtectTest, PlainPasswordsAreTakenAsTheyAre)
{
    // The marker counts only when exact and complete, so its lower-case spelling and its beginning
    // alone are plain passwords and come back whole.
    for (const char* plain : {"secret", "", " blanks ", "skwp1:lower-case marker", "SKWP1"}) {
        std::string password = "stale";
        EXPECT_EQ(PasswordFromStored(plain, password), StoredPassword::Plain) << plain;
        EXPECT_EQ(password, plain);
    }
}

TEST_F(ProtectTest, UnusableKeyFileFailsCleanlyAndIsKept)
{
    // A key has exactly 32 bytes; 31 and 33 are both refused. The file must not be replaced,
    // because passwords sealed with a lost key can no longer be opened.
    tree.write("config/SkerrowFTP/key", std::string(31, 'k'));
    EXPECT_EQ(ProtectPassword("pw"), "");
    std::string sealed = "stale";
    EXPECT_FALSE(ProtectData("pw", sealed));
    EXPECT_EQ(sealed, "");
    EXPECT_EQ(tree.read("config/SkerrowFTP/key"), std::string(31, 'k'));

    tree.write("config/SkerrowFTP/key", std::string(33, 'k'));
    EXPECT_EQ(ProtectPassword("pw"), "");
    EXPECT_EQ(tree.read("config/SkerrowFTP/key"), std::string(33, 'k'));

    useConfig(tree.mkdir("dir-key"));
    // A folder stands where the key file should be, so there is nothing to read and no file can be
    // created.
    tree.mkdir("dir-key/SkerrowFTP/key");
    EXPECT_EQ(ProtectPassword("pw"), "");

    // The configuration path is itself a file, so no folder can be made below it.
    useConfig(tree.write("config-is-a-file", ""));
    EXPECT_EQ(ProtectPassword("pw"), "");
}

TEST_F(ProtectTest, UnreadableKeyFileFailsCleanlyAndIsKept)
{
    ASSERT_NE(ProtectPassword("pw"), "");
    const std::string key = tree.read("config/SkerrowFTP/key");
    // The key stays 0600 and owned by this user; another user is refused reading it.
    chmod(tree.path().c_str(), 0755);
    // The child may run as another user and has to get through the folders, or it would fail on
    // them before it reached the key.
    chmod(tree.file("config").c_str(), 0755);
    chmod(tree.file("config/SkerrowFTP").c_str(), 0755);
    // Without root the child stays the same user, so the file loses its permissions instead. Root
    // would read it regardless, which is why the child changes its user id in that case.
    if (getuid() != 0)
        chmod(keyPath().c_str(), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // Status 2 means the switch failed, 1 that a password was protected without a readable
        // key.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit runs no destructors or exit handlers, so the child's copies of the fixture and the
        // test framework do nothing on the way out.
        _exit(ProtectPassword("pw").empty() ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Reap(pid));
    chmod(keyPath().c_str(), 0600);
    EXPECT_EQ(tree.read("config/SkerrowFTP/key"), key);
}

// A key of the user that others may read or write is made private again and used; a key
// of another user is refused with the reason, and the stored passwords stay readable once
// the key is the user's again.
TEST_F(ProtectTest, KeyFileModesAreRepairedOrTheKeyIsRefused)
{
    const std::string stored = ProtectPassword("pw");
    ASSERT_NE(stored, "");
    struct stat st
    {
    };
    // Each mode opens the key to the group or to others in a different way. One use of the key
    // must bring it back to 0600.
    for (const mode_t loose : {0644, 0620, 0606, 0660}) {
        ASSERT_EQ(chmod(keyPath().c_str(), loose), 0);
        std::string password;
        EXPECT_EQ(PasswordFromStored(stored, password), StoredPassword::Unprotected) << loose;
        EXPECT_EQ(password, "pw");
        EXPECT_EQ(KeyFileProblem(), "");
        ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << loose;
    }

    // Only root can give the file away; as another user the test would need two accounts.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the key file to another user needs root";
    const std::string key = tree.read("config/SkerrowFTP/key");
    ASSERT_EQ(chown(keyPath().c_str(), 65534, 65534), 0);
    std::string password = "stale";
    EXPECT_EQ(PasswordFromStored(stored, password), StoredPassword::Refused);
    EXPECT_EQ(password, "");
    EXPECT_NE(KeyFileProblem().find(keyPath() + " belongs to another user (user id 65534)"),
              std::string::npos)
        << KeyFileProblem();
    // Protecting a new password fails too and does not put a fresh key in place of the foreign
    // one.
    EXPECT_EQ(ProtectPassword("new"), "");
    EXPECT_NE(KeyFileProblem(), "");
    EXPECT_EQ(tree.read("config/SkerrowFTP/key"), key);

    ASSERT_EQ(chown(keyPath().c_str(), geteuid(), getegid()), 0);
    EXPECT_EQ(PasswordFromStored(stored, password), StoredPassword::Unprotected);
    EXPECT_EQ(password, "pw");
    // The reason is gone once the key has been used with success.
    EXPECT_EQ(KeyFileProblem(), "");
}

TEST_F(ProtectTest, RelativeConfigHomeFallsBackToHome)
{
    const char* home = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    const std::string savedHome = home ? home : "";
    setenv("HOME", tree.mkdir("home").c_str(), 1);
    // A relative path is ignored, and the key goes to .config below HOME.
    useConfig("relative/config");
    std::string stored = ProtectPassword("pw");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_NE(stored, "");
    EXPECT_TRUE(tree.exists("home/.config/SkerrowFTP/key"));
}

TEST_F(ProtectTest, ProcessesCreatingTheKeyAtOnceAgreeOnIt)
{
    constexpr int Children = 4;
    pid_t pids[Children];
    for (int i = 0; i < Children; ++i) {
        std::string out = tree.file("stored" + std::to_string(i));
        pids[i] = fork();
        if (pids[i] == 0) {
            // The children race to create the one key. A child that sealed with a key of its own
            // that then lost the race would leave a text the parent cannot open.
            std::string stored = ProtectPassword("pw" + std::to_string(i));
            _exit(!stored.empty() && tree.write("stored" + std::to_string(i), stored) == out ? 0
                                                                                             : 1);
        }
        ASSERT_GT(pids[i], 0);
    }
    // All children must have ended before the parent reads what they wrote.
    for (pid_t pid : pids)
        EXPECT_TRUE(Reap(pid));
    for (int i = 0; i < Children; ++i) {
        std::string password;
        EXPECT_EQ(PasswordFromStored(tree.read("stored" + std::to_string(i)), password),
                  StoredPassword::Unprotected);
        EXPECT_EQ(password, "pw" + std::to_string(i));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
