// The group and item commands on the applications menu, checked through the tools a
// desktop reads the files with.
#include "common/settings.h"
#include "platform/progman.h"
#include "tests/support/qt/desktopfiles.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temphome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

bool Command(const QString& command)
{
    QString error;
    const bool ok = ProgManCommand(command, &error);
    EXPECT_TRUE(ok) << command.toStdString() << ": " << error.toStdString();
    return ok;
}

} // namespace

TEST(ProgMan, CommandStringsMakeTheSubmenuAndDeleteGroupTakesItAway)
{
    TempHome home;
    // A command line with commas, as a folder name may hold them.
    const std::string folder = home.tree().mkdir("apps/a,b (c)");
    const std::string program = folder + "/Prog";
    WriteRecorder(program, home.tree().file("ran"));
    const std::string text = home.tree().write("apps/a,b (c)/Read Me.Txt", "text");

    Command(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
    Command(QStringLiteral("[AddItem(") + q(program) + QStringLiteral(",Zeta Program,,,)]"));
    Command(QStringLiteral("[ShowGroup(Skerrow FTP, 1)]"));
    Command(QStringLiteral("[AddItem(") + q(text) + QStringLiteral(",Alpha Text,,,)]"));
    // Created again, as a second setup does: the items stay, in the order they came.
    Command(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
    Command(QStringLiteral("[AddItem(") + q(program) + QStringLiteral(",Zeta Program,,,)]"));

    EXPECT_EQ(ResolvedMenu(home),
              (QStringList{QStringLiteral("menu Skerrow FTP | Skerrow FTP"),
                           QStringLiteral("entry skerrow-ftp-zeta-program.desktop | Zeta Program"),
                           QStringLiteral("entry skerrow-ftp-alpha-text.desktop | Alpha Text")}));
    for (const char* file : {"zeta-program.desktop", "alpha-text.desktop"})
        EXPECT_EQ(ValidationErrors(q(home.itemFolder() + "/" + file)), QString()) << file;
    EXPECT_EQ(ValidationErrors(q(home.directoryFile())), QString());

    // The program entry starts the program; the text entry opens the file with the
    // desktop's viewer.
    const std::string bin = home.tree().mkdir("bin");
    WriteRecorder(bin + "/xdg-open", home.tree().file("opened"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), q(bin) + QStringLiteral(":") + env.value(QStringLiteral("PATH")));
    EXPECT_EQ(LaunchEntry(q(home.itemFolder() + "/zeta-program.desktop"), env), QString());
    EXPECT_EQ(LaunchEntry(q(home.itemFolder() + "/alpha-text.desktop"), env), QString());
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("ran")), q(program + "\n"), 30000);
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("opened")), q(bin + "/xdg-open\n" + text + "\n"), 30000);

    // A file of the user's own in the group's folder stays, and so does the folder; a
    // link there is not followed and stays too.
    std::ofstream(home.itemFolder() + "/notes.txt") << "mine";
    const std::string outside = home.tree().write("outside.desktop", "[Desktop Entry]\n");
    fs::create_symlink(outside, home.itemFolder() + "/link.desktop");

    // DeleteGroup takes the entries of the running program's installation.
    SetProgramFolder(folder);
    Command(QStringLiteral("[DeleteGroup(Skerrow FTP)]"));
    SetProgramFolder("");
    EXPECT_FALSE(fs::exists(home.menuFile()));
    EXPECT_FALSE(fs::exists(home.directoryFile()));
    EXPECT_EQ(FilesBelow(home.itemFolder()), (std::vector<std::string>{"link.desktop", "notes.txt"}));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(ResolvedMenu(home), QStringList());
}

// Installations in several folders share the group: each item has one entry per
// installation, an entry whose program is gone makes room, and DeleteGroup takes only
// the entries of its own installation.
TEST(ProgMan, EachInstallationKeepsItsOwnEntries)
{
    TempHome home;
    std::string programs[3];
    for (int i = 0; i < 3; ++i) {
        programs[i] = home.tree().mkdir("install " + std::to_string(i)) + "/Prog";
        WriteRecorder(programs[i], home.tree().file("ran"));
    }
    auto add = [](const std::string& program) {
        Command(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
        Command(q("[AddItem(" + program + ",Skerrow FTP,skerrow-ftp,,)]"));
    };
    auto target = [&](const char* file) {
        return ProgMan::EntryTarget(q(home.itemFolder() + "/" + file)).toStdString();
    };
    add(programs[0]);
    add(programs[1]);
    add(programs[0]); // a second setup of the first replaces its own entry
    EXPECT_EQ(FilesBelow(home.itemFolder()),
              (std::vector<std::string>{"skerrow-ftp-2.desktop", "skerrow-ftp.desktop"}));
    EXPECT_EQ(target("skerrow-ftp.desktop"), programs[0]);
    EXPECT_EQ(target("skerrow-ftp-2.desktop"), programs[1]);
    EXPECT_EQ(ValidationErrors(q(home.itemFolder() + "/skerrow-ftp.desktop")), QString());
    EXPECT_TRUE(ReadText(home.directoryFile()).contains(QStringLiteral("\nIcon=skerrow-ftp\n")));

    // The second installation was deleted by hand: the third takes its place.
    fs::remove(programs[1]);
    add(programs[2]);
    EXPECT_EQ(target("skerrow-ftp-2.desktop"), programs[2]);

    SetProgramFolder(fs::path(programs[0]).parent_path().string());
    Command(QStringLiteral("[DeleteGroup(Skerrow FTP)]"));
    SetProgramFolder("");
    EXPECT_EQ(ResolvedMenu(home),
              (QStringList{QStringLiteral("menu Skerrow FTP | Skerrow FTP"),
                           QStringLiteral("entry skerrow-ftp-skerrow-ftp-2.desktop | Skerrow FTP")}));
}

TEST(ProgMan, DeleteGroupNeverFollowsALinkedGroupFolder)
{
    TempHome home;
    const std::string elsewhere = home.tree().mkdir("elsewhere");
    const std::string kept = home.tree().write("elsewhere/keep.desktop", "[Desktop Entry]\n");
    fs::create_directories(fs::path(home.itemFolder()).parent_path());
    fs::create_directory_symlink(elsewhere, home.itemFolder());

    ProgManCommand(QStringLiteral("[DeleteGroup(Skerrow FTP)]"));
    EXPECT_TRUE(fs::exists(kept));
}

TEST(ProgMan, CommandsThatCannotBeCarriedOutSayWhy)
{
    TempHome home;
    const std::string program = home.tree().file("Prog");
    WriteRecorder(program, home.tree().file("ran"));
    // A fresh conversation: no group was created or shown in this process yet for
    // "Other", and the first command of the table ends any earlier one.
    ProgManCommand(QStringLiteral("[DeleteGroup(Skerrow FTP)]"));
    struct Case
    {
        QString command;
        QString why; // a part of the error
    };
    const Case cases[] = {
        {QStringLiteral("[AddItem(") + q(program) + QStringLiteral(",Prog,,,)]"),
         QStringLiteral("No group")},
        {QStringLiteral("[ShowGroup(Other, 1)]"), QStringLiteral("no group \"Other\"")},
        {QStringLiteral("CreateGroup(Other,Other.Grp)"), QStringLiteral("Not a command")},
        {QStringLiteral("[Reload(Other)]"), QStringLiteral("Not a command")},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ProgManCommand(c.command, &error)) << c.command.toStdString();
        EXPECT_TRUE(error.contains(c.why)) << error.toStdString();
    }

    Command(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"));
    QString error;
    EXPECT_FALSE(ProgManCommand(q("[AddItem(" + home.tree().file("gone") + ",Gone,,,)]"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such file"))) << error.toStdString();

    // A data folder that is a file: the entry cannot be written, and the command says so.
    home.setVariable("XDG_DATA_HOME", home.tree().write("not a folder", ""));
    EXPECT_FALSE(ProgManCommand(QStringLiteral("[CreateGroup(Skerrow FTP,SkerrowFTP.Grp)]"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Folder names with every character that the Exec key's quoting and the string escapes
// must carry; GLib's launcher must start exactly that program.
TEST(ProgMan, ExecLinesStartTheProgramWhateverItsFolderIsCalled)
{
    const char* const names[] = {"plain",      "with blank", "double \"quote\"", "it's",
                                 "$HOME",      "back\\slash", "semi;colon&amp",   "tab\there",
                                 "`tick`",     "~tilde*?#",  "new\nline",        " leading blank"};
    for (const char* name : names) {
        TempHome home;
        const std::string folder = home.tree().mkdir(name);
        const std::string program = folder + "/Skerrow FTP";
        WriteRecorder(program, home.tree().file("ran"));
        const std::string entry = home.tree().file("entry.desktop");
        QString error;
        ASSERT_TRUE(ProgMan::WriteEntry(q(entry), QStringLiteral("Skerrow FTP"), q(program), true,
                                        &error))
            << error.toStdString();
        EXPECT_EQ(ValidationErrors(q(entry)), QString()) << name;
        EXPECT_EQ(LaunchEntry(q(entry), QProcessEnvironment::systemEnvironment()), QString()) << name;
        EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(ReadText(home.tree().file("ran")), q(program + "\n"), 30000);
        EXPECT_EQ(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        // Read back as the desktop reads it, the entry names that very program.
        EXPECT_EQ(ProgMan::EntryTarget(q(entry)), q(program)) << name;
    }
    // A "%" is doubled, as desktop entries ask; GLib's launcher refuses such an entry
    // (it looks for the program before it reads the "%%"), so it is checked as text.
    EXPECT_EQ(ProgMan::ExecValue({QStringLiteral("/opt/100% sure/Skerrow FTP")}),
              QStringLiteral("\"/opt/100%% sure/Skerrow FTP\""));
}
