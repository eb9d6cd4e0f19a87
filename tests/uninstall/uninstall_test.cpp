// SkwUnins's window driven offscreen against an installation in a home of its own,
// with the real clean-up program started from its private folder.
#include "cleanup/cleanup.h"
#include "common/settings.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "tests/support/qt/desktopfiles.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temphome.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall.h"
#include "uninstall/unintexts.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Each is written with its own name as content. Cleanup is not among them because SetUp() copies
// the real program.
const std::vector<std::string> Shipped = {
    "SkwSetup",     "SkerrowFTP",   "Transfer",    "libskwinet.so", "License.Txt",
    "SkerrowFTP.Bmp", "SkerrowFTP.Wav", "NoDrop.Ico", "DragFldr.Ico", "Drag1Pg.Ico",
    "Drag2Pg.Ico",  "Drag3Pg.Ico",  "SkwUnins"};

// Builds a complete installation with menu group and desktop entries, and answers message boxes
// through a hook. A test adjusts the files or the answer first, then calls Uninstall() or clicks
// the button itself, and compares what is left on disk.
class UninstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_install = home.tree().mkdir("Program Files/Skerrow FTP");
        for (const std::string& name : Shipped)
            home.tree().write("Program Files/Skerrow FTP/" + name, name);
        // What the programs make as they run.
        for (const char* made : {"SkerrowFTP.Ini", "Temp.Ini", "Temp/a.txt", "Temp/b.txt"})
            home.tree().write(std::string("Program Files/Skerrow FTP/") + made, "made");
        // The real executable is needed, with its mode kept, because the uninstaller starts it as
        // a process.
        ASSERT_TRUE(CopyFiles(SKW_PROGRAM_DIR, m_install, {"Cleanup"}));
        SetProgramFolder(m_install);
        // The window takes its install folder from the program folder when it is made.
        m_window = std::make_unique<::Uninstall>();

        // Gives the uninstaller a group and an item to remove; the tests check their files through
        // home.
        ProgManCommand(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
        ProgManCommand(q("[AddItem(" + m_install + "/SkerrowFTP,Skerrow FTP,,,)]"));
        fs::create_directories(home.desktop());
        for (const char* name : {"Skerrow FTP.desktop", "SkerrowFTP.desktop", "Other.desktop"})
            std::ofstream(home.desktop() + "/" + name) << "[Desktop Entry]\n";

        // The clean-up program records its message box here.
        m_seam = home.tree().mkdir("seam");
        // Must be set before the click, since a child process gets its environment when it starts.
        home.setVariable("SKW_TEST_SEAM", m_seam);
        // The hook reads answer at the time of the call, so a test may change it after SetUp(). It
        // holds this, so TearDown() must remove it before the fixture goes.
        MsgBox::setHook([this](const MsgBox::Call& call) {
            boxes.push_back(call);
            return answer;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the hook and the program folder it was made with are still
        // in place.
        m_window.reset();
        MsgBox::setHook({});
        SetProgramFolder("");
    }

    // Clicks Uninstall, lets the window end as the program would, and waits for the
    // clean-up program to finish.
    void Uninstall(bool expectCleanup = true)
    {
        m_window->show();
        m_window->cmdUninstall->click();
        EXPECT_FALSE(m_window->isVisible());
        // Positive once the clean-up program runs; -1 when none was started.
        const pid_t pid = m_window->handOver().pid();
        ASSERT_EQ(pid > 0, expectCleanup);
        if (!expectCleanup)
            return;
        // Noted now so that a test can check later that this folder is gone too. The wait below
        // reads wchan, the kernel function the process sleeps in, to see that it has reached its
        // poll.
        cleanupFolder = fs::path(m_window->handOver().path()).parent_path().string();
        // The clean-up program waits for the uninstaller: its own file is still there.
        EXPECT_EVENTUALLY_WITH_TIMEOUT(ReadText("/proc/" + std::to_string(pid) + "/wchan").contains(QStringLiteral("poll")), 30000);
        EXPECT_TRUE(fs::exists(m_install + "/SkwUnins"));
        // Has to follow the check for SkwUnins, which holds only while the clean-up program is
        // still waiting.
        m_window->handOver().release();
        int status = -1;
        bool ended = false;
        // waitpid reports an ended child only once, but the macro evaluates its condition again
        // after the wait. ended remembers the success, so the second evaluation does not ask for a
        // child already reaped.
        auto end = [&] { return ended = ended || ::waitpid(pid, &status, WNOHANG) == pid; };
        EXPECT_EVENTUALLY_WITH_TIMEOUT(end(), 30000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // One line for each recorded box. Without a record file the list is empty, which the tests
    // read as no box shown.
    std::vector<std::string> CleanupBoxes() const
    {
        std::vector<std::string> texts;
        std::ifstream in(m_seam + "/record");
        for (std::string line; std::getline(in, line);)
            texts.push_back(line);
        return texts;
    }

    // Declared before m_window and so destroyed after it; the variables and the folder outlast the
    // window.
    TempHome home;
    std::string m_install;
    std::string m_seam;
    std::string cleanupFolder;
    std::vector<MsgBox::Call> boxes;
    MsgBox::Answer answer = MsgBox::AnsYes;
    // The leading :: is needed because the method Uninstall() hides the class of that name here.
    std::unique_ptr<::Uninstall> m_window;
};

} // namespace

TEST_F(UninstallTest, NoToTheLastChanceLeavesEverything)
{
    // Taken after SetUp(), so the comparison below covers the whole home: installation, menu and
    // desktop.
    const std::vector<std::string> before = FilesBelow(home.home());
    answer = MsgBox::AnsNo;
    m_window->show();
    m_window->cmdUninstall->click();

    // An assertion that ends the test, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Last Chance"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Deleting the files in ") + q(m_install) +
                                 QStringLiteral("\rDo you wish to continue ?"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_EQ(boxes[0].buttons, MsgBox::YesNo);
    EXPECT_EQ(FilesBelow(home.home()), before);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(m_window->cmdUninstall->isEnabled());
    EXPECT_TRUE(m_window->cmdExit->isEnabled());
    EXPECT_EQ(m_window->handOver().pid(), -1);
}

TEST_F(UninstallTest, AnUntouchedInstallationGoesWholeAndCleanupTakesItselfAway)
{
    Uninstall();
    EXPECT_EQ(boxes.size(), 1u); // the last chance only
    EXPECT_FALSE(fs::exists(m_install));
    // Only the installation's own folder goes, not "Program Files" around it.
    EXPECT_TRUE(fs::exists(fs::path(m_install).parent_path()));
    EXPECT_FALSE(fs::exists(cleanupFolder));
    EXPECT_FALSE(fs::exists(home.menuFile()));
    EXPECT_FALSE(fs::exists(home.directoryFile()));
    EXPECT_FALSE(fs::exists(home.itemFolder()));
    EXPECT_EQ(FilesBelow(home.desktop()), std::vector<std::string>{"Other.desktop"});
    EXPECT_TRUE(CleanupBoxes().empty());
}

// Only the table's files go, by name: what the user put in the folder stays, a link
// goes itself and never its target, and nothing below a folder is touched.
TEST_F(UninstallTest, OnlyTheTablesFilesGoAndCleanupNamesWhatRemains)
{
    const std::string outside = home.tree().write("outside/keep.wav", "keep");
    const std::string outsideToo = home.tree().write("outside/keep.txt", "keep");
    // A file of the table becomes a link to a file outside; the link must go and keep.wav must
    // stay.
    fs::remove(m_install + "/SkerrowFTP.Wav");
    fs::create_symlink(outside, m_install + "/SkerrowFTP.Wav");
    fs::create_symlink(outsideToo, m_install + "/Temp/link.txt");
    home.tree().write("Program Files/Skerrow FTP/Temp/deep/c.txt", "deep");
    home.tree().write("Program Files/Skerrow FTP/notes.txt", "mine");
    home.tree().write("Program Files/Skerrow FTP/mine/file", "mine");
    // The settings file in another spelling is still the settings file.
    fs::rename(m_install + "/SkerrowFTP.Ini", m_install + "/SKERROWFTP.INI");

    Uninstall();
    // a.txt and b.txt are gone from Temp, while link.txt and the folder deep stay and so keep Temp
    // itself.
    EXPECT_EQ(FilesBelow(m_install),
              (std::vector<std::string>{"Temp/", "Temp/deep/", "Temp/deep/c.txt", "Temp/link.txt",
                                        "mine/", "mine/file", "notes.txt"}));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(outsideToo));
    EXPECT_FALSE(fs::exists(cleanupFolder));

    CleanupOutcome outcome;
    // Only the top level is named, folders with "/": three names for the seven entries listed
    // above.
    outcome.remaining = {"Temp/", "mine/", "notes.txt"};
    std::string expected = CleanupMessage(m_install, outcome);
    // The record keeps a box on one line by writing a carriage return as a backslash and an r. The
    // replacement contains no carriage return, so searching again from the same place finds the
    // next one and the loop ends.
    for (size_t at = 0; (at = expected.find('\r', at)) != std::string::npos;)
        expected.replace(at, 1, "\\r");
    EXPECT_EQ(CleanupBoxes(), std::vector<std::string>{"box\ticon=Exclamation\ttext=" + expected +
                                                       "\ttitle=Skerrow FTP"});
}

TEST_F(UninstallTest, WithoutTheCleanupProgramTheUninstallerSaysWhatRemains)
{
    fs::remove(m_install + "/Cleanup");
    // Returns after checking that no clean-up process was started; there is nothing to release or
    // wait for.
    Uninstall(false);
    ASSERT_EQ(boxes.size(), 2u);
    // boxes[0] is the last chance question, answered with yes.
    EXPECT_EQ(boxes[1].text, UninsTexts::NoCleanup(q("Cleanup is missing from " + m_install), q(m_install)));
    // The uninstaller's own file is what the clean-up program would have removed.
    EXPECT_EQ(FilesBelow(m_install), std::vector<std::string>{"SkwUnins"});
}

TEST(Cleanup, ACommandLineOfAnotherFormRemovesNothing)
{
    TempTree tree;
    const std::string install = tree.mkdir("install");
    tree.write("install/SkwUnins", "x");
    ASSERT_TRUE(CopyFiles(SKW_PROGRAM_DIR, tree.mkdir("SkerrowFTP-Cleanup-abcdef"), {"Cleanup"}));
    const QString program = q(tree.file("SkerrowFTP-Cleanup-abcdef/Cleanup"));
    // In turn: no argument, a folder without a comma, a program path that is not the running one,
    // a relative install folder, and the two parts split into separate arguments.
    const QStringList lines[] = {
        {},
        {q(install)},
        {q(install + ",/elsewhere/Cleanup")},
        {QStringLiteral("install,") + program},
        {q(install + ","), program},
    };
    for (const QStringList& arguments : lines) {
        QProcess cleanup;
        cleanup.start(program, arguments);
        // Also false when the program could not be started, so the exit code below comes from a
        // real run.
        ASSERT_TRUE(cleanup.waitForFinished(20000));
        // Exit code 2 marks the refusal; the joined arguments tell which of the five lines failed.
        EXPECT_EQ(cleanup.exitCode(), 2) << arguments.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(fs::exists(tree.file("install/SkwUnins")));
        EXPECT_TRUE(fs::exists(program.toStdString()));
    }
}
