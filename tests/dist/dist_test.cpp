// The tarball as a user gets it: packed by scripts/dist, unpacked in a folder with
// blanks in its path, set up by its own SkwSetup, the client started through the
// desktop entry, then uninstalled, leaving nothing behind.
#include "common/settings.h"
#include "platform/msgbox.h"
#include "tests/support/qt/desktopfiles.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temphome.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Runs a command to its end; its exit code, or -1 when it did not end in time.
int RunCommand(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               QString* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(180000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The process whose program file is path, or -1.
pid_t ProcessOf(const std::string& path)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (fs::read_symlink(entry.path() / "exe", ec) == path && !ec)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

bool Maps(pid_t pid, const std::string& file)
{
    return pid > 0 && ReadText("/proc/" + std::to_string(pid) + "/maps").contains(q(file));
}

// Gone, or a zombie that its new parent has not reaped yet.
bool Ended(pid_t pid)
{
    const QString stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    return stat.isEmpty() || stat.section(QLatin1Char(')'), 1).trimmed().startsWith(QLatin1Char('Z'));
}

} // namespace

TEST(Distribution, UnpackedInAFolderWithBlanksItSetsUpStartsAndUninstallsLeavingNothing)
{
    TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SKW_BUILD_DIR"), QStringLiteral(SKW_BINARY_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Packed.
    const std::string out = home.tree().mkdir("out");
    QString said;
    ASSERT_EQ(RunCommand(QStringLiteral("bash"),
                         {QStringLiteral(SKW_SOURCE_DIR "/scripts/dist"), QStringLiteral("--no-build"),
                          QStringLiteral("--out"), q(out)},
                         env, &said),
              0)
        << said.toStdString();
    const QStringList tarballs = QDir(q(out)).entryList({QStringLiteral("*.tar.gz")});
    ASSERT_EQ(tarballs.size(), 1);
    const QString version = tarballs[0].section(QLatin1Char('-'), 1).chopped(7);
    EXPECT_EQ(tarballs[0], QStringLiteral("SkerrowFTP-") + version + QStringLiteral(".tar.gz"));

    // Unpacked where a user might put it: one folder named for product and version,
    // holding the programs, the library and the data files, nothing else.
    const std::string where = home.tree().mkdir("My Programs/FTP client");
    ASSERT_EQ(RunCommand(QStringLiteral("tar"), {QStringLiteral("-xzf"), q(out) + QLatin1Char('/') + tarballs[0],
                                                 QStringLiteral("-C"), q(where)}),
              0);
    const std::string top = "SkerrowFTP-" + version.toStdString();
    const std::string install = where + "/" + top;
    std::vector<std::string> shipped;
    for (const std::string& name : FilesBelow(where))
        if (name != top + "/")
            shipped.push_back(name.substr(top.size() + 1));
    std::set<std::string> expected = {"Cleanup", "License.Txt",    "SkerrowFTP", "SkerrowFTP.Bmp",
                                      "SkerrowFTP.Wav", "SkwSetup", "SkwUnins", "Transfer",
                                      "libskwinet.so"};
    for (const auto& entry : fs::directory_iterator(SKW_SOURCE_DIR "/data"))
        if (entry.path().extension() == ".Ico" || entry.path().extension() == ".png" ||
            entry.path().extension() == ".svg")
            expected.insert(entry.path().filename().string());
    EXPECT_EQ(std::set<std::string>(shipped.begin(), shipped.end()), expected);
    EXPECT_EQ(FilesBelow(where).front(), top + "/");
    // The uninstaller knows every file it ships, but itself and the clean-up program.
    for (const std::string& name : shipped) {
        const bool known = name == UninstallerName || name == CleanupName ||
                           std::any_of(InstalledFiles().begin(), InstalledFiles().end(),
                                       [&](const InstalledFile& f) { return name == f.name; });
        EXPECT_TRUE(known) << name;
    }

    // Set up by its own SkwSetup, started from another folder, answering Yes.
    const std::vector<std::string> homeBefore = FilesBelow(home.home());
    const std::string seam = home.tree().mkdir("seam");
    std::ofstream(seam + "/answers") << "Box:Yes\n";
    QProcessEnvironment setupEnv = env;
    setupEnv.insert(QStringLiteral("SKW_TEST_SEAM"), q(seam));
    ASSERT_EQ(RunCommand(q(install + "/SkwSetup"), {}, setupEnv), 0);
    const QString record = ReadText(seam + "/record");
    EXPECT_TRUE(record.contains(QStringLiteral("Do you want a shortcut icon on your desktop?")));
    EXPECT_TRUE(record.contains(QStringLiteral("The installation is complete!\\rSkerrow FTP - is on")))
        << record.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("Warning"))) << record.toStdString();

    // The desktop entry starts the client of that folder, which loads its library there.
    const std::string shortcut = home.desktop() + "/Skerrow FTP.desktop";
    ASSERT_TRUE(fs::exists(shortcut));
    EXPECT_EQ(ReadText(home.itemFolder() + "/skerrow-ftp.desktop"), ReadText(shortcut));
    EXPECT_EQ(LaunchEntry(q(shortcut), env), QString());
    pid_t client = -1;
    bool loaded = false;
    auto started = [&] {
        if (client <= 0)
            client = ProcessOf(install + "/SkerrowFTP");
        return loaded = loaded || Maps(client, install + "/libskwinet.so");
    };
    EXPECT_EVENTUALLY_WITH_TIMEOUT(started(), 60000);
    ASSERT_GT(client, 0);
    EXPECT_FALSE(Ended(client)) << ReadText(seam + "/record").toStdString();
    ::kill(client, SIGTERM);
    EXPECT_EVENTUALLY_WITH_TIMEOUT(Ended(client), 30000);

    // Uninstalled through its own uninstaller's window.
    SetProgramFolder(install);
    MsgBox::setHook([](const MsgBox::Call&) { return MsgBox::AnsYes; });
    {
        ::Uninstall window;
        window.show();
        window.cmdUninstall->click();
        const pid_t cleanup = window.handOver().pid();
        ASSERT_GT(cleanup, 0);
        window.handOver().release();
        bool ended = false;
        auto end = [&] { return ended = ended || ::waitpid(cleanup, nullptr, WNOHANG) == cleanup; };
        EXPECT_EVENTUALLY_WITH_TIMEOUT(end(), 60000);
        EXPECT_FALSE(fs::exists(fs::path(window.handOver().path()).parent_path()));
    }
    MsgBox::setHook({});
    SetProgramFolder("");

    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(FilesBelow(where), std::vector<std::string>());
    EXPECT_EQ(FilesBelow(home.desktop()), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(home.menuFile()));
    EXPECT_FALSE(fs::exists(home.directoryFile()));
    EXPECT_FALSE(fs::exists(home.itemFolder()));
    // The icons and every folder the setup made for them and the menu went too: the
    // home holds what it held before, and the desktop folder the setup made.
    std::vector<std::string> homeAfter = FilesBelow(home.home());
    std::vector<std::string> expectedHome = homeBefore;
    expectedHome.push_back("Work Desk/");
    std::sort(expectedHome.begin(), expectedHome.end());
    std::erase_if(homeAfter, [&](const std::string& name) { return name.rfind("seam/", 0) == 0; });
    std::erase_if(expectedHome, [&](const std::string& name) {
        return name.rfind("seam/", 0) == 0 || name.rfind("My Programs/FTP client/" + top, 0) == 0;
    });
    EXPECT_EQ(homeAfter, expectedHome);
}
