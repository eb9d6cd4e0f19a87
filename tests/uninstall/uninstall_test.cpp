// SkwUnins's window driven offscreen against an installation in a home of its own,
// with the real clean-up program started from its private folder.
#include "cleanup/cleanup.h"
#include "common/settings.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "setup/icons.h"
#include "tests/support/qt/desktopfiles.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temphome.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall.h"
#include "uninstall/unintexts.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

class UninstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_install = home.tree().mkdir("Program Files/Skerrow FTP");
        for (const std::string& name : Shipped)
            home.tree().write("Program Files/Skerrow FTP/" + name, name);
        for (const int size : Icons::Sizes())
            home.tree().write("Program Files/Skerrow FTP/" + Icons::ShippedName(size), "icon " + std::to_string(size));
        // What the programs make as they run; older clients staged server copies in a
        // "Temp" of mode 0700.
        for (const char* made : {"SkerrowFTP.Ini", "Temp.Ini", "Temp/a.txt", "Temp/b.txt"})
            home.tree().write(std::string("Program Files/Skerrow FTP/") + made, "made");
        fs::permissions(m_install + "/Temp", fs::perms::owner_all);
        ASSERT_TRUE(CopyFiles(SKW_PROGRAM_DIR, m_install, {"Cleanup"}));
        SetProgramFolder(m_install);
        // The window takes its install folder from the program folder when it is made.
        m_window = std::make_unique<::Uninstall>();

        ProgManCommand(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
        ProgManCommand(q("[AddItem(" + m_install + "/SkerrowFTP,Skerrow FTP,,,)]"));
        fs::create_directories(home.desktop());
        // The shortcut of the setup and of older setups; a launcher of the user's own.
        for (const char* name : {"Skerrow FTP.desktop", "SkerrowFTP.desktop"})
            ProgMan::WriteEntry(q(home.desktop() + "/" + name), QStringLiteral("Skerrow FTP"),
                                q(m_install + "/SkerrowFTP"), true);
        std::ofstream(home.desktop() + "/Other.desktop") << "[Desktop Entry]\n";

        // The clean-up program records its message box here.
        m_seam = home.tree().mkdir("seam");
        home.setVariable("SKW_TEST_SEAM", m_seam);
        MsgBox::setHook([this](const MsgBox::Call& call) {
            boxes.push_back(call);
            return answer;
        });
    }
    void TearDown() override
    {
        m_window.reset();
        MsgBox::setHook({});
        SetProgramFolder("");
    }

    // The icons in the theme and the folders made for them and for the menu, recorded
    // as the setup records them.
    void InstallIcons()
    {
        QStringList made;
        for (const int size : Icons::Sizes())
            made << Icons::MissingFolders(QFileInfo(Icons::ThemeFile(size)).path());
        for (const QString& folder : ProgMan::GroupFolders(QStringLiteral("Skerrow FTP")))
            made << folder; // made by the fixture's CreateGroup
        made << q(home.config() + "/menus");
        ASSERT_TRUE(Icons::Install(m_install, nullptr));
        ASSERT_TRUE(Icons::AddToFoldersRecord(m_install, made));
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
    // The icons as the setup put them in the theme, beside an icon of another program's
    // in a folder that was there before; the user changed one of ours.
    const std::string other = home.tree().write(".local/share/icons/hicolor/48x48/apps/other.png", "theirs");
    InstallIcons();
    std::ofstream(Icons::ThemeFile(32).toStdString()) << "the user's own drawing";

    Uninstall();
    EXPECT_EQ(FilesBelow(home.data() + "/icons"),
              (std::vector<std::string>{"hicolor/", "hicolor/32x32/", "hicolor/32x32/apps/",
                                        "hicolor/32x32/apps/skerrow-ftp.png", "hicolor/48x48/",
                                        "hicolor/48x48/apps/", "hicolor/48x48/apps/other.png"}));
    EXPECT_EQ(ReadText(other), QStringLiteral("theirs"));
    // The menu's folders the setup made went with the group's files.
    EXPECT_FALSE(fs::exists(home.config() + "/menus"));
    EXPECT_FALSE(fs::exists(home.data() + "/desktop-directories"));
    EXPECT_FALSE(fs::exists(home.data() + "/applications"));
    EXPECT_EQ(boxes.size(), 1u); // the last chance only
    EXPECT_FALSE(fs::exists(m_install));
    EXPECT_TRUE(fs::exists(fs::path(m_install).parent_path()));
    EXPECT_FALSE(fs::exists(cleanupFolder));
    EXPECT_FALSE(fs::exists(home.menuFile()));
    EXPECT_FALSE(fs::exists(home.directoryFile()));
    EXPECT_FALSE(fs::exists(home.itemFolder()));
    EXPECT_EQ(FilesBelow(home.desktop()), std::vector<std::string>{"Other.desktop"});
    EXPECT_TRUE(CleanupBoxes().empty());
}

// Only the table's files go, by their exact names: what the user put in the folder stays
// whatever its letter case, a link goes itself and never its target, and nothing below
// a folder of the user's is touched.
TEST_F(UninstallTest, OnlyTheTablesExactNamesGoAndCleanupNamesWhatRemains)
{
    const std::string outside = home.tree().write("outside/keep.wav", "keep");
    fs::remove(m_install + "/SkerrowFTP.Wav");
    fs::create_symlink(outside, m_install + "/SkerrowFTP.Wav");
    const std::vector<std::string> mine = {"LICENSE.TXT", "SKERROWFTP.INI", "TEMP/second.txt",
                                           "license.txt", "skerrow.bmp",   "temp/notes.odt",
                                           "transfer"};
    for (const std::string& name : mine)
        home.tree().write("Program Files/Skerrow FTP/" + name, "mine");

    Uninstall();
    EXPECT_EQ(FilesBelow(m_install),
              (std::vector<std::string>{"LICENSE.TXT", "SKERROWFTP.INI", "TEMP/", "TEMP/second.txt",
                                        "license.txt", "skerrow.bmp", "temp/", "temp/notes.odt",
                                        "transfer"}));
    for (const std::string& name : mine)
        EXPECT_EQ(home.tree().read("Program Files/Skerrow FTP/" + name), "mine") << name;
    EXPECT_EQ(home.tree().read("outside/keep.wav"), "keep");
    EXPECT_FALSE(fs::exists(cleanupFolder));

    CleanupOutcome outcome;
    outcome.remaining = {"LICENSE.TXT", "SKERROWFTP.INI", "TEMP/", "license.txt",
                         "skerrow.bmp", "temp/",          "transfer"};
    std::string expected = CleanupMessage(m_install, outcome);
    for (size_t at = 0; (at = expected.find('\r', at)) != std::string::npos;)
        expected.replace(at, 1, "\\r");
    EXPECT_EQ(CleanupBoxes(), std::vector<std::string>{"box\ticon=Exclamation\ttext=" + expected +
                                                       "\ttitle=Skerrow FTP"});
}

// A "Temp" that is not plainly the staging folder of an older client stays whole, and
// the clean-up program's message says why.
TEST_F(UninstallTest, AStagingFolderThatIsNotPlainlyTheProgramsStaysAndIsNamed)
{
    const std::string temp = m_install + "/Temp";
    struct Case
    {
        const char* what;
        std::function<void()> make;
        std::string reason;
        bool needsRoot;
    };
    const std::string elsewhere = home.tree().mkdir("elsewhere");
    const Case cases[] = {
        {"open to others", [&] { fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec); },
         "its permissions are not those the program gives it (only you may use it)", false},
        {"with a folder in it", [&] { home.tree().write("Program Files/Skerrow FTP/Temp/deep/c.txt", "deep"); },
         "it holds deep, which is no file the program made there", false},
        {"with a link in it", [&] { fs::create_symlink(elsewhere, temp + "/link"); },
         "it holds link, which is no file the program made there", false},
        {"a link itself", [&] {
             fs::remove_all(temp);
             home.tree().write("elsewhere/a.txt", "theirs");
             fs::create_directory_symlink(elsewhere, temp);
         },
         "it is no folder but a link or a file", false},
        {"of another user", [&] { EXPECT_EQ(::chown(temp.c_str(), 65534, 65534), 0); },
         "it belongs to another user", true},
        {"holding another user's file", [&] { EXPECT_EQ(::chown((temp + "/b.txt").c_str(), 65534, 65534), 0); },
         "it holds b.txt, which belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.what << "\": only root can give a folder to another user\n";
            continue;
        }
        fs::remove_all(temp);
        home.tree().write("Program Files/Skerrow FTP/Temp/a.txt", "made");
        home.tree().write("Program Files/Skerrow FTP/Temp/b.txt", "made");
        fs::permissions(temp, fs::perms::owner_all);
        c.make();
        const std::vector<std::string> before = FilesBelow(temp);
        const std::vector<std::string> elsewhereBefore = FilesBelow(elsewhere);
        EXPECT_EQ(DeleteInstalledFiles(m_install),
                  std::vector<std::string>{"The folder Temp was left as it is: " + c.reason + "."});
        EXPECT_EQ(FilesBelow(temp), before);
        EXPECT_EQ(FilesBelow(elsewhere), elsewhereBefore);
        if (fs::is_symlink(temp))
            fs::remove(temp);
    }
}

// The note reaches the clean-up program's closing message.
TEST_F(UninstallTest, TheClosingMessageSaysWhyTempStayed)
{
    fs::permissions(m_install + "/Temp", fs::perms::owner_all | fs::perms::others_read |
                                             fs::perms::others_exec);
    Uninstall();
    EXPECT_EQ(FilesBelow(m_install), (std::vector<std::string>{"Temp/", "Temp/a.txt", "Temp/b.txt"}));
    const std::vector<std::string> shown = CleanupBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("still holds:\\r    Temp/\\r\\rThe folder Temp was left as it is: its "
                            "permissions are not those"),
              std::string::npos)
        << shown[0];
}

// A "Temp" that is a mount of its own (a bind mount, on the same file system or not)
// is never emptied, in a mount namespace of the test's own.
TEST_F(UninstallTest, ABindMountedTempStays)
{
    const std::string source = home.tree().mkdir("mounted");
    home.tree().write("mounted/theirs.txt", "theirs");
    fs::permissions(source, fs::perms::owner_all);
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no mount namespace of its own here (" << std::strerror(errno)
                     << "): a bind mount cannot be made";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), (m_install + "/Temp").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount cannot be made here: " << std::strerror(errno);
    EXPECT_EQ(DeleteInstalledFiles(m_install),
              std::vector<std::string>{"The folder Temp was left as it is: it is a file system "
                                       "mounted there."});
    EXPECT_EQ(home.tree().read("Program Files/Skerrow FTP/Temp/theirs.txt"), "theirs");
    EXPECT_EQ(::umount2((m_install + "/Temp").c_str(), MNT_DETACH), 0);
    EXPECT_EQ(home.tree().read("mounted/theirs.txt"), "theirs");
    // Below the mount the folder itself was the program's: it is still there.
    EXPECT_EQ(FilesBelow(m_install + "/Temp"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Two installations share the menu group and the desktop shortcut's name: uninstalling
// one keeps what starts the other.
TEST_F(UninstallTest, ASecondInstallationKeepsItsMenuEntriesAndShortcut)
{
    const std::string second = home.tree().mkdir("Other Place/Skerrow FTP");
    WriteRecorder(second + "/SkerrowFTP", home.tree().file("second ran"));
    SetProgramFolder(second);
    ProgManCommand(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
    ProgManCommand(q("[AddItem(" + second + "/SkerrowFTP,Skerrow FTP,,,)]"));
    SetProgramFolder(m_install);
    InstallIcons();
    // The second setup replaced the first one's shortcut with its own.
    ProgMan::WriteEntry(q(home.desktop() + "/Skerrow FTP.desktop"), QStringLiteral("Skerrow FTP"),
                        q(second + "/SkerrowFTP"), true);

    Uninstall();
    EXPECT_FALSE(fs::exists(m_install));
    EXPECT_EQ(ResolvedMenu(home),
              (QStringList{QStringLiteral("menu Skerrow FTP | Skerrow FTP"),
                           QStringLiteral("entry skerrow-ftp-skerrow-ftp-2.desktop | Skerrow FTP")}));
    EXPECT_EQ(ProgMan::EntryTarget(q(home.itemFolder() + "/skerrow-ftp-2.desktop")), q(second + "/SkerrowFTP"));
    EXPECT_EQ(FilesBelow(home.desktop()), (std::vector<std::string>{"Other.desktop", "Skerrow FTP.desktop"}));
    EXPECT_EQ(ProgMan::EntryTarget(q(home.desktop() + "/Skerrow FTP.desktop")), q(second + "/SkerrowFTP"));
    // The other installation's entries still show the icons.
    for (const int size : Icons::Sizes())
        EXPECT_TRUE(fs::exists(Icons::ThemeFile(size).toStdString())) << size;

    // The second one's uninstallation takes the group with it.
    SetProgramFolder(second);
    ProgManCommand(QStringLiteral("[DeleteGroup(Skerrow FTP)]"));
    EXPECT_FALSE(fs::exists(home.menuFile()));
    EXPECT_FALSE(fs::exists(home.itemFolder()));
}

TEST_F(UninstallTest, WithoutTheCleanupProgramTheUninstallerSaysWhatRemains)
{
    fs::remove(m_install + "/Cleanup");
    Uninstall(false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, UninsTexts::NoCleanup(q("Cleanup is missing from " + m_install), q(m_install)));
    EXPECT_EQ(FilesBelow(m_install), std::vector<std::string>{"SkwUnins"});
    EXPECT_FALSE(fs::exists(home.desktop() + "/Skerrow FTP.desktop"));
}

namespace {

// Starts program with argument (none when empty) and, when fd3 >= 0, that descriptor as
// its descriptor 3 named by SKW_UNINSTALLER_FD, through sh when viaShell; its exit
// status, or -1 when it did not end in time.
int StartCleanup(const std::string& program, const std::string& argument, int fd3, bool viaShell,
                 const std::string& seam)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("SKW_TEST_SEAM=" + seam);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (fd3 >= 0)
        env.push_back("SKW_UNINSTALLER_FD=3");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words;
    if (viaShell)
        words = {"/bin/sh", "-c", "\"$0\" \"$1\"; exit $?", program, argument};
    else
        words = {program, argument};
    if (argument.empty() && !viaShell)
        words.pop_back();
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = -1;
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QThread::msleep(50);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

} // namespace

// Started in any other way than by the uninstaller, the clean-up program removes
// nothing and says so: with a command line of another form, or with the right one but
// without the uninstaller's socket (none, a pipe as a shell makes it, a socket pair of
// a process that is not its parent, a greeting that names another folder).
TEST(Cleanup, AnyStartButTheUninstallersRemovesNothing)
{
    TempTree tree;
    const std::string install = tree.mkdir("install");
    tree.write("install/SkwUnins", "x");
    const std::string seam = tree.mkdir("seam");
    ASSERT_TRUE(CopyFiles(SKW_PROGRAM_DIR, tree.mkdir("SkerrowFTP-Cleanup-abcdef"), {"Cleanup"}));
    const std::string program = tree.file("SkerrowFTP-Cleanup-abcdef/Cleanup");
    const std::string right = install + "," + program;

    auto greeting = [](const std::string& folder) {
        return std::string(CleanupGreeting) + '\0' + folder + '\0' + '\0';
    };
    struct Case
    {
        const char* what;
        std::string argument;
        enum { None, Pipe, Socket } channel;
        std::string hello;
        bool viaShell;
    };
    const Case cases[] = {
        {"no command line", "", Case::None, "", false},
        {"the folder alone", install, Case::None, "", false},
        {"another program's path", install + ",/elsewhere/Cleanup", Case::None, "", false},
        {"a relative folder", "install," + program, Case::None, "", false},
        {"by hand", right, Case::None, "", false},
        {"with a pipe", right, Case::Pipe, greeting(install), false},
        {"with a socket of another process", right, Case::Socket, greeting(install), true},
        {"with a greeting for another folder", right, Case::Socket, greeting(tree.path()), false},
        {"with a greeting of another kind", right, Case::Socket, std::string("hello\0\0", 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(seam + "/record");
        int ends[2] = {-1, -1};
        if (c.channel == Case::Pipe) {
            ASSERT_EQ(::pipe(ends), 0);
        } else if (c.channel == Case::Socket) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        }
        if (ends[1] >= 0) {
            ASSERT_EQ(::write(ends[1], c.hello.data(), c.hello.size()),
                      static_cast<ssize_t>(c.hello.size()));
        }
        // The socket's other end stays open meanwhile, as the uninstaller holds it.
        const int fd = c.channel == Case::None ? -1 : ends[0];
        EXPECT_EQ(StartCleanup(program, c.argument, fd, c.viaShell, seam), 2);
        for (const int end : ends)
            if (end >= 0)
                ::close(end);
        EXPECT_TRUE(fs::exists(tree.file("install/SkwUnins")));
        EXPECT_TRUE(fs::exists(program));
        EXPECT_TRUE(ReadText(seam + "/record").contains(QStringLiteral("Nothing was removed")))
            << ReadText(seam + "/record").toStdString();
    }
}
