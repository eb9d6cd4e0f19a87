/*
 * Checks that ini entries can be read back and that writing one entry leaves the rest of the file
 * as it was. Each test works in its own temporary folder, calls IniWrite or prepares a file by
 * hand, then looks at the result through IniRead or as raw text. The raw comparisons matter
 * because IniRead hides spacing, letter case and line ends. The last tests use Spawn and Reap to
 * write from child processes and show that no process loses another's keys.
 */
#include "common/ini.h"

#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Written by hand: odd spacing, quotes, comments, CR LF, a duplicate key, keys and sections
// in other letter cases, lines that are neither, and a key before any section.
const char* const HandEdited = "Orphan=before any section\r\n"
                               "; a comment line\r\n"
                               "[SkerrowFTP]\r\n"
                               "  Left   =   1200   \r\n"
                               "Top=\"  quoted  \"\r\n"
                               "Width=\"unbalanced\r\n"
                               "Height=\"\"\r\n"
                               "Empty=\r\n"
                               "Equals=a=b=c\r\n"
                               "left=second Left\r\n"
                               "this line is neither\r\n"
                               ";Commented=1\r\n"
                               "\tTabbed\t=\tvalue\t\r\n"
                               "[  site list  ]\r\n"
                               "NAMES=3\r\n"
                               "[ServerLog]\r\n"
                               "Visible=-1";

TEST(IniRead, HandEditedFile)
{
    TempTree tree;
    std::string ini = tree.write("SkerrowFTP.Ini", HandEdited);
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    // "(default)" tells an absent key from an empty one: Height and Empty exist and give "", while
    // a comment or a line without "=" gives the default. A matching pair of quotes is removed and
    // keeps the spaces inside it, but the single quote of Width stays part of the value.
    const Case cases[] = {
        {"SkerrowFTP", "Left", "1200"},
        {"skerrowftp", "LEFT", "1200"}, // first occurrence of a duplicate wins
        {"SkerrowFTP", "Top", "  quoted  "},
        {"SkerrowFTP", "Width", "\"unbalanced"},
        {"SkerrowFTP", "Height", ""},
        {"SkerrowFTP", "Empty", ""},
        {"SkerrowFTP", "Equals", "a=b=c"},
        {"SkerrowFTP", "Tabbed", "value"},
        {"SkerrowFTP", "this line is neither", "(default)"},
        {"SkerrowFTP", ";Commented", "(default)"},
        {"SkerrowFTP", "Commented", "(default)"},
        {"SkerrowFTP", "Orphan", "(default)"},
        {"Site List", "Names", "3"},
        {"ServerLog", "visible", "-1"}, // last line without a line end
        {"ServerLog", "Left", "(default)"},
        {"Missing", "Left", "(default)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniRead(ini, c.section, c.key, "(default)"), c.expected)
            << c.section << " / " << c.key;
    // A missing file reads like a missing key.
    EXPECT_EQ(IniRead(tree.file("none.ini"), "SkerrowFTP", "Left", "dflt"), "dflt");
}

TEST(IniRead, LongValuesAreCutToTheBuffer)
{
    TempTree tree;
    std::string value(1200, 'x');
    std::string ini = tree.write("a.ini", "[S]\nLong=" + value + "\n");
    // The default limit acts like a buffer of 1000 bytes with one kept for the terminator, which
    // leaves 999; a limit of 11 leaves 10. The caller's default is cut in the same way.
    EXPECT_EQ(IniRead(ini, "S", "Long", ""), std::string(999, 'x'));
    EXPECT_EQ(IniRead(ini, "S", "Long", "", 11), std::string(10, 'x'));
    EXPECT_EQ(IniRead(ini, "S", "Absent", std::string(1200, 'd')), std::string(999, 'd'));

    // A cut never leaves half of a UTF-8 character behind.
    std::string accented = std::string(998, 'a') + "\xC3\xA9";
    tree.write("b.ini", "[S]\nK=" + accented + "\n");
    // The value is 998 + 2 = 1000 bytes, so a plain cut at 999 would keep the first byte of the
    // accented letter alone. The whole letter goes instead, leaving 998.
    EXPECT_EQ(IniRead(tree.file("b.ini"), "S", "K", ""), std::string(998, 'a'));
}

TEST(IniWrite, NewFileKeepsTheOrderOfFirstWrites)
{
    TempTree tree;
    std::string ini = tree.file("SkerrowFTP.Ini");
    ASSERT_TRUE(IniWrite(ini, "Site List", "Names", " 0"));
    ASSERT_TRUE(IniWrite(ini, "SkerrowFTP", "LocalPath", "/home/u"));
    ASSERT_TRUE(IniWrite(ini, "Site List", "index", "-1"));
    ASSERT_TRUE(IniWrite(ini, "SkerrowFTP", "Left", " 120"));
    // Section and key match without regard to case, so this replaces " 0" in place and the file
    // keeps its first spelling, "Names".
    ASSERT_TRUE(IniWrite(ini, "site list", "NAMES", " 2"));
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"), "[Site List]\n"
                                           "Names= 2\n"
                                           "index=-1\n"
                                           "[SkerrowFTP]\n"
                                           "LocalPath=/home/u\n"
                                           "Left= 120\n");
    EXPECT_FALSE(tree.exists("Temp.Ini"));
    // The file holds "Names= 2", but reading trims the space around an unquoted value.
    EXPECT_EQ(IniRead(ini, "Site List", "Names", ""), "2");
}

TEST(IniWrite, RewritesInPlaceAndKeepsEverythingElse)
{
    TempTree tree;
    std::string ini = tree.write("SkerrowFTP.Ini", HandEdited);
    // Only the part after "=" changes: the indent and the spaces before the sign stay, giving "
    // Left   = 99", and the CR LF is kept.
    ASSERT_TRUE(IniWrite(ini, "SKERROWFTP", "left", " 99"));  // the first "Left" only
    ASSERT_TRUE(IniWrite(ini, "SkerrowFTP", "New Key", "n")); // after the section's last key
    ASSERT_TRUE(IniWrite(ini, "Site List", "Names", " 4"));
    // "Visible=-1" must first be given a line end, or the new key would run into its value.
    ASSERT_TRUE(IniWrite(ini, "ServerLog", "Top", " 5")); // file had no final line end
    // A section not yet in the file is added at the end, with the CR LF line ends used by the
    // rest.
    ASSERT_TRUE(IniWrite(ini, "Transfer", "Choice", "Yes"));
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"), "Orphan=before any section\r\n"
                                           "; a comment line\r\n"
                                           "[SkerrowFTP]\r\n"
                                           "  Left   = 99\r\n"
                                           "Top=\"  quoted  \"\r\n"
                                           "Width=\"unbalanced\r\n"
                                           "Height=\"\"\r\n"
                                           "Empty=\r\n"
                                           "Equals=a=b=c\r\n"
                                           "left=second Left\r\n"
                                           "this line is neither\r\n"
                                           ";Commented=1\r\n"
                                           "\tTabbed\t=\tvalue\t\r\n"
                                           "New Key=n\r\n"
                                           "[  site list  ]\r\n"
                                           "NAMES= 4\r\n"
                                           "[ServerLog]\r\n"
                                           "Visible=-1\r\n"
                                           "Top= 5\r\n"
                                           "[Transfer]\r\n"
                                           "Choice=Yes\r\n");
}

TEST(IniWrite, DuplicateSectionsUseTheFirst)
{
    TempTree tree;
    std::string ini = tree.write("a.ini", "[S]\nA=1\n; trailer\n[T]\nX=1\n[s]\nA=2\nB=2\n");
    EXPECT_EQ(IniRead(ini, "S", "A", ""), "1");
    EXPECT_EQ(IniRead(ini, "S", "B", ""), "2"); // a key only in the later copy is still found
    // B exists only in the later [s], so it is changed there, where reading finds it. C exists in
    // neither copy and goes into the first, after its last key and before the comment.
    ASSERT_TRUE(IniWrite(ini, "S", "B", "3"));
    ASSERT_TRUE(IniWrite(ini, "S", "C", "4"));
    EXPECT_EQ(tree.read("a.ini"), "[S]\nA=1\nC=4\n; trailer\n[T]\nX=1\n[s]\nA=2\nB=3\n");
}

TEST(IniWrite, RefusesEntriesThatWouldNotReadBack)
{
    TempTree tree;
    const std::string original = "[S]\nA=1\n";
    std::string ini = tree.write("a.ini", original);
    struct Case
    {
        const char* section;
        const char* key;
        std::string value;
    };
    // Each entry would change meaning once written. A line break could start a new key or section,
    // "A=B" with value "1" would read as key A with value "B=1", a leading space would be trimmed,
    // and ";" would turn the line into a comment.
    const Case cases[] = {
        {"S", "A", "1\nInjected=yes"},
        {"S", "A", "1\r[Other]"},
        {"S", "A", std::string("a\0b", 3)},
        {"S", "A=B", "1"},
        {"S", "", "1"},
        {"S", " A", "1"},
        {"S", ";A", "1"},
        {"S]x", "A", "1"},
        {"S\n[T", "A", "1"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(IniWrite(ini, c.section, c.key, c.value)) << c.section << " / " << c.key;
    // One comparison after all the cases is enough, since a write that got through would still
    // show here.
    EXPECT_EQ(tree.read("a.ini"), original);
}

TEST(IniWrite, ReplacesTheFileAtomically)
{
    TempTree tree;
    std::string ini = tree.write("a.ini", "[S]\nA=1\n");
    // 0640 differs from the usual mode of a new file, so the check below shows that the mode is
    // carried over to the replacement.
    chmod(ini.c_str(), 0640);
    struct stat before
    {
    };
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    // A Temp.Ini left by an earlier crash is simply overwritten.
    tree.write("Temp.Ini", "garbage");
    ASSERT_TRUE(IniWrite(ini, "S", "A", "2"));
    struct stat after
    {
    };
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    // A new inode means another file took over the name, so a reader that has the old one open
    // keeps its complete contents.
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_FALSE(tree.exists("Temp.Ini"));
    EXPECT_EQ(tree.read("a.ini"), "[S]\nA=2\n");
}

TEST(IniWrite, FailsWithoutDamage)
{
    TempTree tree;
    // Something that exists but cannot be read as a file is never replaced.
    tree.mkdir("dir.ini");
    EXPECT_FALSE(IniWrite(tree.file("dir.ini"), "S", "A", "1"));
    EXPECT_FALSE(IniWrite(tree.file("no/such/folder/a.ini"), "S", "A", "1"));
    // A failed write must not leave its work file behind either.
    EXPECT_FALSE(tree.exists("Temp.Ini"));
}

// Runs body in a child process; true when it exited with status 0.
template <typename Body> pid_t Spawn(Body body)
{
    pid_t pid = fork();
    // The child must leave here, or it would return into the test and run the remaining ones a
    // second time. _exit also skips exit handlers and the flushing of output buffers copied from
    // the parent.
    if (pid == 0)
        _exit(body() ? 0 : 1);
    // Only the parent gets here, without waiting; the child's result is collected by Reap. The
    // value is -1 when fork failed.
    return pid;
}

// Waits for a child at most the given time, killing it if it hangs.
bool Reap(pid_t pid, std::chrono::seconds limit)
{
    // The steady clock is not moved by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child still runs, so the loop can watch the deadline.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks, which is fine after SIGKILL, and collects the child so that no
            // zombie remains.
            waitpid(pid, &status, 0);
            return false;
        }
        // Sleeps 10 ms between polls to keep the processor free for the children.
        usleep(10000);
    }
}

TEST(IniWrite, ProcessesWritingOneAfterTheOtherKeepBothKeys)
{
    TempTree tree;
    std::string ini = tree.file("SkerrowFTP.Ini");
    ASSERT_TRUE(IniWrite(ini, "SkerrowFTP", "Left", " 1"));
    pid_t child = Spawn([&] { return IniWrite(ini, "Transfer", "Choice", "No"); });
    // Must come before Reap: with -1, waitpid would take any child and kill would signal every
    // process this user may signal.
    ASSERT_GT(child, 0);
    ASSERT_TRUE(Reap(child, std::chrono::seconds(30)));
    // The child has changed the file since this process last wrote it. Writing from remembered
    // contents would drop the Transfer section, so the file has to be read again.
    ASSERT_TRUE(IniWrite(ini, "SkerrowFTP", "Top", " 2"));
    EXPECT_EQ(IniRead(ini, "SkerrowFTP", "Left", ""), "1");
    EXPECT_EQ(IniRead(ini, "Transfer", "Choice", ""), "No");
    EXPECT_EQ(IniRead(ini, "SkerrowFTP", "Top", ""), "2");
}

TEST(IniWrite, ConcurrentProcessesLoseNoKey)
{
    TempTree tree;
    std::string ini = tree.file("SkerrowFTP.Ini");
    constexpr int PerChild = 150;
    auto writer = [&](const std::string& prefix) {
        // The returned closure outlives the call, so it copies prefix; ini belongs to the test and
        // can be held by reference.
        return [&ini, prefix] {
            bool ok = true;
            for (int i = 0; i < PerChild; ++i) {
                std::string n = std::to_string(i);
                // The call stands before "&& ok" so that later writes still run after one has
                // failed.
                ok = IniWrite(ini, prefix + " Section", prefix + n, n) && ok;
                // Both children add to this section under different keys, A0 and B0 for example,
                // so a missing key means a lost update and not an overwrite.
                ok = IniWrite(ini, "Shared", prefix + n, n) && ok;
            }
            return ok;
        };
    };
    // Both children are started before either is waited for, so that their writes overlap.
    pid_t a = Spawn(writer("A"));
    pid_t b = Spawn(writer("B"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_TRUE(Reap(a, std::chrono::seconds(120)));
    EXPECT_TRUE(Reap(b, std::chrono::seconds(120)));
    int missing = 0;
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < PerChild; ++i) {
            std::string n = std::to_string(i);
            std::string p = prefix;
            // Counts up to 600 lost entries, 2 prefixes x 150 numbers x 2 sections, and reports
            // them as one number.
            missing += IniRead(ini, p + " Section", p + n, "") != n;
            missing += IniRead(ini, "Shared", p + n, "") != n;
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(tree.exists("Temp.Ini"));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, which is nonzero when a test failed.
    return RUN_ALL_TESTS();
}
