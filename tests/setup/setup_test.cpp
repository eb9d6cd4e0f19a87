// SkwSetup's window driven offscreen in an install folder with blanks in its path and
// a home of its own; the menu and the shortcut are read back with the desktop's tools.
#include "common/settings.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "setup/icons.h"
#include "setup/setup.h"
#include "setup/setuptexts.h"
#include "tests/support/qt/desktopfiles.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temphome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives each test a fresh home and install folder, and answers the message boxes in place of a
// user. A test fills answers, calls RunSetup and then looks at boxes and at the files in the home.
class SetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_install = home.tree().mkdir("Program Files/Skerrow's FTP");
        // Stand-ins for the programs record how a desktop entry started them.
        WriteRecorder(m_install + "/SkerrowFTP", home.tree().file("client ran"));
        // Each program writes to a record of its own, so a test can tell which of the two an entry
        // started.
        WriteRecorder(m_install + "/SkwUnins", home.tree().file("uninstaller ran"));
        std::vector<std::string> shipped = {"libskwinet.so", "License.Txt", "SkerrowFTP.Bmp"};
        for (const int size : Icons::Sizes())
            shipped.push_back(Icons::ShippedName(size));
        // A fatal failure here makes the test framework skip the test's body, so no test runs
        // against a half-filled install folder.
        ASSERT_TRUE(CopyFiles(SKW_PROGRAM_DIR, m_install, shipped));
        SetProgramFolder(m_install);
        // No real box opens while the hook is set. Every call is recorded first; a box without Yes
        // and No gets OK, and a question takes the next prepared answer, or No when none is left.
        MsgBox::setHook([this](const MsgBox::Call& call) {
            boxes.push_back(call);
            if (call.buttons != MsgBox::YesNo)
                return MsgBox::AnsOK;
            // Asks whether each marker would show if the window did, so the result does not depend
            // on the window being on screen at that moment.
            if (m_window)
                for (QLabel* marker : m_window->lblMarker)
                    markersAtQuestion.push_back(marker->isVisibleTo(m_window));
            const MsgBox::Answer answer = answers.empty() ? MsgBox::AnsNo : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
    }
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed; the program folder is global and would otherwise carry over into the next test.
    void TearDown() override
    {
        MsgBox::setHook({});
        SetProgramFolder("");
    }

    // Runs one whole setup and leaves its boxes for the test to read. The records of an earlier
    // run are cleared, but answers is not, as the caller fills it beforehand. The class is written
    // with a leading :: because the test framework's base class has a member named Setup, which
    // would be found first.
    void RunSetup(const std::string& kind = "NT", QStringList libraries = ::Setup::RuntimeLibraries())
    {
        boxes.clear();
        markersAtQuestion.clear();
        ::Setup window;
        // Lets the hook reach the labels during Run. It is reset afterwards, since the window is a
        // local that ends with this function.
        m_window = &window;
        window.setWindowsKind(kind);
        window.setRuntimeLibraries(libraries);
        for (QLabel* marker : window.lblMarker)
            EXPECT_FALSE(marker->isVisibleTo(&window));
        window.Run();
        EXPECT_FALSE(window.isVisible());
        m_window = nullptr;
    }

    // One string per box, title and text together, so that comparing the list checks the number of
    // boxes, their order and their wording at once. Icons and buttons are not in it and are
    // checked through boxes.
    QStringList Texts() const
    {
        QStringList texts;
        for (const MsgBox::Call& call : boxes)
            texts << call.title + QStringLiteral(": ") + call.text;
        return texts;
    }

    std::string shortcut() const { return home.desktop() + "/Skerrow FTP.desktop"; }

    TempHome home;
    std::string m_install;
    std::vector<MsgBox::Call> boxes;
    // Used up from the front, one for each question that is asked.
    std::vector<MsgBox::Answer> answers;
    // One value per marker for each question, taken before the answer is given.
    std::vector<bool> markersAtQuestion;
    ::Setup* m_window = nullptr;
};

// The whole final message of a run that filled the menu and has no complaint about the shortcut;
// tests of a refused shortcut append their reason to it.
const QString Done = SetupTexts::Complete + SetupTexts::OnMenu;

} // namespace

TEST_F(SetupTest, PutsTheThreeItemsOnTheMenuAndTheShortcutOnTheDesktop)
{
    // A listing from before the run, so that the folders the setup makes can be found by
    // difference.
    const std::vector<std::string> folders = FilesBelow(home.home());
    const std::set<std::string> before(folders.begin(), folders.end());
    answers = {MsgBox::AnsYes};
    RunSetup();
    std::set<std::string> madeNow;
    // Folders are the names that end in a slash. The desktop folder is left out, as it is not to
    // be recorded for removal. The listing is taken before anything is launched, so it holds the
    // setup's own work only.
    for (const std::string& name : FilesBelow(home.home()))
        if (name.back() == '/' && !before.count(name) && name != "Work Desk/")
            madeNow.insert(name);

    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("Skerrow FTP: ") + SetupTexts::ShortcutQuestion,
                                    QStringLiteral("Skerrow FTP: ") + Done}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].icon, MsgBox::Question);
    EXPECT_EQ(boxes[1].icon, MsgBox::Information);
    // Every step had begun when the last one asked.
    EXPECT_EQ(markersAtQuestion, std::vector<bool>(5, true));

    EXPECT_EQ(ResolvedMenu(home),
              (QStringList{QStringLiteral("menu Skerrow FTP | Skerrow FTP"),
                           QStringLiteral("entry skerrow-ftp-skerrow-ftp.desktop | Skerrow FTP"),
                           QStringLiteral("entry skerrow-ftp-uninstall.desktop | Uninstall"),
                           QStringLiteral("entry skerrow-ftp-license-agreement.desktop | License Agreement")}));

    // Each entry starts its own file of this folder, the licence through the viewer.
    const std::string bin = home.tree().mkdir("bin");
    // The recorder's folder is put in front of PATH below, so a launched entry finds it before any
    // real viewer of the system.
    WriteRecorder(bin + "/xdg-open", home.tree().file("viewer ran"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), q(bin) + QStringLiteral(":") + env.value(QStringLiteral("PATH")));
    for (const char* file : {"skerrow-ftp.desktop", "uninstall.desktop", "license-agreement.desktop"}) {
        EXPECT_EQ(ValidationErrors(q(home.itemFolder() + "/" + file)), QString()) << file;
        EXPECT_EQ(LaunchEntry(q(home.itemFolder() + "/" + file), env), QString()) << file;
    }
    // The started programs run on their own after LaunchEntry has returned, so their records are
    // waited for, up to 30 seconds, rather than read once.
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("client ran")), q(m_install + "/SkerrowFTP\n"), 30000);
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("uninstaller ran")), q(m_install + "/SkwUnins\n"), 30000);
    // Two lines are expected: the viewer's own path, then the file it was given as its argument.
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("viewer ran")),
                         q(bin + "/xdg-open\n" + m_install + "/License.Txt\n"), 30000);

    // Each entry and the submenu show an icon that the desktop finds in the user's icon
    // theme: the program's own in every size (the licence, a text's), the same files
    // as the shipped ones.
    for (const char* file : {"skerrow-ftp.desktop", "uninstall.desktop"})
        EXPECT_TRUE(ReadText(home.itemFolder() + "/" + file).contains(QStringLiteral("\nIcon=skerrow-ftp\n")));
    EXPECT_TRUE(ReadText(home.itemFolder() + "/license-agreement.desktop").contains(QStringLiteral("\nIcon=text-x-generic\n")));
    EXPECT_TRUE(ReadText(home.directoryFile()).contains(QStringLiteral("\nIcon=skerrow-ftp\n")));
    // Size 0 stands for the scalable icon: it is looked up as svg, at 512 because a lookup needs
    // some real size. Any other size is looked up as a png of exactly that size.
    for (const int size : Icons::Sizes()) {
        EXPECT_EQ(ResolvedIcon(home, QStringLiteral("skerrow-ftp"), size == 0 ? 512 : size,
                               size == 0 ? QStringLiteral("svg") : QStringLiteral("png")),
                  Icons::ThemeFile(size))
            << size;
        // The path alone would not show that the right picture was installed under it, so the
        // contents are compared too.
        EXPECT_EQ(ReadText(Icons::ThemeFile(size).toStdString()),
                  ReadText(m_install + "/" + Icons::ShippedName(size)));
    }
    // The folders made for them are kept for the uninstaller, and only those (not the
    // desktop folder).
    std::set<std::string> made;
    // Brings the recorded absolute paths into the form of the listing: with a home of "/h",
    // "/h/.config/menus" loses its first three characters and gains a slash, giving
    // ".config/menus/".
    for (const QString& folder : Icons::ReadFoldersRecord(m_install))
        made.insert(folder.toStdString().substr(home.home().size() + 1) + "/");
    EXPECT_EQ(made, madeNow);
    EXPECT_TRUE(made.count(".local/share/icons/hicolor/16x16/apps/"));
    EXPECT_TRUE(made.count(".config/menus/"));

    // The shortcut, in the desktop folder the user's settings name, starts the client.
    EXPECT_EQ(ValidationErrors(q(shortcut())), QString());
    EXPECT_EQ(fs::status(shortcut()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The menu entry already left this record with the same text, so it has to go for the next
    // wait to prove anything about the shortcut.
    fs::remove(home.tree().file("client ran"));
    EXPECT_EQ(LaunchEntry(q(shortcut()), env), QString());
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("client ran")), q(m_install + "/SkerrowFTP\n"), 30000);
}

// The older shortcut goes before the question, whatever the answer; a second run
// repeats every step and leaves one group of three items.
TEST_F(SetupTest, TheShortcutIsAskedForAndAnOlderOneReplacedOrDeleted)
{
    struct Case
    {
        MsgBox::Answer answer;
        bool shortcutAfter;
    };
    // Both rounds share one home, so the second run meets the menu and the shortcut that the first
    // one left.
    for (const Case c : {Case{MsgBox::AnsYes, true}, Case{MsgBox::AnsNo, false}}) {
        fs::create_directories(home.desktop());
        // The entry names the client in another folder, which still counts as a shortcut of ours;
        // with the answer No it is therefore gone afterwards and not merely left unreplaced.
        std::ofstream(shortcut()) << "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/SkerrowFTP\n";
        answers = {c.answer};
        RunSetup();
        EXPECT_EQ(fs::exists(shortcut()), c.shortcutAfter);
        if (c.shortcutAfter) {
            // The full text is compared, so nothing of the old entry, such as its name, can have
            // survived.
            EXPECT_EQ(ReadText(shortcut()),
                      ProgMan::EntryText(QStringLiteral("Skerrow FTP"), q(m_install + "/SkerrowFTP"),
                                         QStringLiteral("skerrow-ftp")));
        }
        EXPECT_EQ(boxes.back().text, Done);
    }
    // Three files after two runs: a repeated run replaces its entries and adds no numbered second
    // ones.
    EXPECT_EQ(FilesBelow(home.itemFolder()),
              (std::vector<std::string>{"license-agreement.desktop", "skerrow-ftp.desktop",
                                        "uninstall.desktop"}));
}

// A file of the shortcut's name that is no shortcut of ours is never replaced or
// deleted: the question is not asked and the final message says why.
TEST_F(SetupTest, AFileOfTheShortcutsNameThatIsNotOursStays)
{
    const std::string elsewhere = home.tree().write("elsewhere/notes.txt", "mine");
    // Each case comes close in a different way: an entry for another program, one where the
    // client's path is only an argument, one of another type despite a fitting Exec line, plain
    // text, and a link.
    const std::string files[] = {
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/other-program\n",
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=xdg-open /opt/x/SkerrowFTP\n",
        "[Desktop Entry]\nType=Link\nName=Mine\nURL=file:///opt/x/SkerrowFTP\nExec=/opt/x/SkerrowFTP\n",
        "just my notes",
        "", // a link to the notes
    };
    for (const std::string& content : files) {
        SCOPED_TRACE(content);
        fs::create_directories(home.desktop());
        // Clears what the previous case left, since a link cannot be created over an existing
        // file.
        fs::remove(shortcut());
        if (content.empty())
            fs::create_symlink(elsewhere, shortcut());
        else
            std::ofstream(shortcut()) << content;
        // Yes is prepared although no question is expected: were it asked after all, the setup
        // would have leave to replace the file, and the checks below would show it.
        answers = {MsgBox::AnsYes};
        RunSetup();
        EXPECT_EQ(Texts(), QStringList{QStringLiteral("Skerrow FTP: ") + Done +
                                       SetupTexts::NoShortcut(SetupTexts::ForeignShortcut(q(shortcut())))});
        if (content.empty())
            EXPECT_TRUE(fs::is_symlink(shortcut()));
        else
            EXPECT_EQ(ReadText(shortcut()), q(content));
        // Checked in every case, though it matters most for the link, where writing to the
        // shortcut would have changed this file instead.
        EXPECT_EQ(ReadText(elsewhere), QStringLiteral("mine"));
    }
}

// With an empty kind the step is left out as a whole: no question, no word about it in the final
// message, and a file already there is untouched.
TEST_F(SetupTest, OnAnotherKindOfSystemTheShortcutIsNeverAsked)
{
    fs::create_directories(home.desktop());
    std::ofstream(shortcut()) << "[Desktop Entry]\n";
    RunSetup("");
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Skerrow FTP: ") + Done});
    EXPECT_TRUE(fs::exists(shortcut()));
}

// The client's libraries: a warning each, and the setup goes on to the end.
TEST_F(SetupTest, MissingLibrariesAreWarnedAboutAndTheSetupGoesOn)
{
    const QString support = ::Setup::SupportAddress();
    const QString folder = q(m_install);
    fs::remove(m_install + "/libskwinet.so");
    // The first library is one this test needs itself and so is present; only the second may
    // appear in the warning. No answer is prepared, so the shortcut question gets No and the final
    // message is the plain one.
    RunSetup("NT", {QStringLiteral("libQt6Widgets.so.6"), QStringLiteral("libSkwNoSuchPart.so.6")});
    EXPECT_EQ(Texts(),
              (QStringList{QStringLiteral("Warning: ") +
                               SetupTexts::RuntimeMissing({QStringLiteral("libSkwNoSuchPart.so.6")}, support),
                           QStringLiteral("Skerrow FTP - Setup: ") +
                               SetupTexts::LibraryMissing(folder, QString(), support),
                           QStringLiteral("Skerrow FTP: ") + SetupTexts::ShortcutQuestion,
                           QStringLiteral("Skerrow FTP: ") + Done}));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("libskwinet.so not found.\r\n")));

    // A file of that name that is no library is named as such.
    std::ofstream(m_install + "/libskwinet.so") << "not a library";
    RunSetup();
    // The library warning, the question and the final message. The run uses the default list of
    // runtime libraries, and a fourth box would mean that one of those was reported missing.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, SetupTexts::LibraryTitle);
    // Only the beginning is compared, as the reason after the colon is not fixed by this test.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("libskwinet.so cannot be loaded: ")))
        << boxes[0].text.toStdString();
}

TEST_F(SetupTest, AMenuThatCannotBeWrittenIsNamedInTheFinalMessage)
{
    // No folder can be made below a regular file, so writing the entries fails whatever the
    // permissions are, even for a user who may write everywhere.
    home.setVariable("XDG_DATA_HOME", home.tree().write("data is a file", ""));
    RunSetup();
    ASSERT_FALSE(boxes.empty());
    // The failure is reported inside the closing message, and the run still reaches its end.
    EXPECT_TRUE(boxes.back().text.startsWith(
        SetupTexts::Complete + QStringLiteral("    (except that Skerrow FTP could not be put on your menu: ")))
        << boxes.back().text.toStdString();
    EXPECT_FALSE(boxes.back().text.contains(SetupTexts::OnMenu));
}
