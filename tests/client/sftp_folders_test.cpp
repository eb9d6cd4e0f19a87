// Upload Folder and Download Folder on an SFTP site: a whole tree up and back again
// through real engine processes and OpenSSH's sshd, arriving identical.
#include "client/transfer/transfersubs.h"
#include "client/shell/session.h"
#include "common/truststore.h"
#include "inet/loader.h"
#include "tests/client/transfer_fixture.h"
#include "tests/support/sshserver.h"

#include <QApplication>
#include <QInputDialog>
#include <QListWidget>

#include <cstdlib>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 41 + seed * 13 + (i >> 9)) & 0xff);
    return s;
}

class SftpFolders : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (const std::string why = SshTestServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        startSshd({});
    }
    void startSshd(SshTestServerOptions options)
    {
        sshd.reset();
        sshd = std::make_unique<SshTestServer>(site.path(), work.path(), options);
        ASSERT_TRUE(sshd->start()) << sshd->error();
        const std::string& k = sshd->hostKey();
        ASSERT_TRUE(TrustHostKeyInFile(
            KnownHostsPath(),
            {"127.0.0.1", sshd->port(), k.substr(0, k.find(' ')), "", k.substr(k.find(' ') + 1)}));
    }
    void TearDown() override
    {
        TransferTest::TearDown();
        sshd.reset();
    }
    Main& connectSftp(const std::string& password = {})
    {
        Main& m = startPanes();
        const QString pub = Q(site.path() + "/pub");
        addSite(m, QStringLiteral("Shell"), Q("sftp://" + sshd->hostPort()), Q(sshd->user()),
                Q(password.empty() ? sshd->password() : password), pub);
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(m.lblServerPath->text(), pub);
        m.zConfirmUD->setChecked(false);
        m.zConfirmOW->setChecked(false);
        m.zToLCase->setChecked(false);
        return m;
    }

    TempTree work;
    std::unique_ptr<SshTestServer> sshd;
};

TEST_F(SftpFolders, ATreeGoesUpAndComesBackIdentical)
{
    const std::map<std::string, std::string> files = {
        {"Pics/a.txt", Pattern(5000, 1)},
        {"Pics/b b.bin", Pattern(300001, 2)},
        {"Pics/2001/c.txt", Pattern(1, 3)},
        {"Pics/2001/caf\xe9.txt", "latin-1 name"},
        {"Pics/2001/deep/d.bin", Pattern(70000, 4)},
    };
    for (const auto& [name, content] : files)
        tree.write("local/" + name, content);
    tree.mkdir("local/Pics/empty");
    site.mkdir("pub");
    Main& m = connectSftp();
    m.panes().SetPath_Local(Q(local + "/Pics"));
    Menus& menus = m.commands().menus();
    menus.MenuSubsConfig_Local();
    ASSERT_TRUE(menus.zLocalSubs_Upload->isEnabled());
    bounded([&] { menus.zLocalSubs_Upload->trigger(); });
    for (const auto& [name, content] : files)
        EXPECT_EQ(site.read("pub/" + name), content) << name;
    EXPECT_TRUE(fs::is_directory(site.file("pub/Pics/empty")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    // And down again into another folder, as a paste of the copied server folder.
    const std::string into = tree.mkdir("into");
    m.panes().SetPath_Local(Q(into));
    for (const QString& row : {QStringLiteral("Copy"), QStringLiteral("TView2"), Q(into),
                               Q(site.path() + "/pub/Pics")})
        m.lstClipBoard->addItem(row);
    bounded([&] { m.transfers().zRemoteSubs_Download_Click(); });
    for (const auto& [name, content] : files)
        EXPECT_EQ(tree.read("into/" + name), content) << name;
    EXPECT_TRUE(fs::is_directory(tree.file("into/Pics/empty")));
    EXPECT_TRUE(fs::exists(site.file("pub/Pics/a.txt"))) << "a copy leaves the source";
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m.isEnabled());
}

// A site that takes only an encrypted key: the passphrase the user gave the client reaches
// the engine for its own log-in, and no file of it is left once the run is over.
TEST_F(SftpFolders, TheEngineLogsInWithTheKeyPassphraseGivenToTheClient)
{
    startSshd({.passwordLogIn = false});
    TempTree home;
    const char* before = std::getenv("HOME");
    const std::string saved = before ? before : "";
    setenv("HOME", home.path().c_str(), 1); // the engine inherits it, and finds the key
    const std::string keyFile = home.mkdir(".ssh") + "/id_ed25519";
    ASSERT_TRUE(sshd->authorize(MakeKeyPair(keyFile, "open: sesame 7")));
    site.write("pub/keyed.bin", Pattern(300001, 5));

    int asked = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QInputDialog*>(w);
            if (!d || !d->isVisible())
                continue;
            ++asked;
            d->setTextValue(QStringLiteral("open: sesame 7"));
            d->accept();
        }
    });
    poll.start();
    Main& m = connectSftp("not the password");
    EXPECT_EQ(asked, 1);
    m.panes().SetPath_Local(Q(local));
    select(m.ListView2, {QStringLiteral("keyed.bin")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });
    EXPECT_EQ(tree.read("local/keyed.bin"), Pattern(300001, 5));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    for (const std::string& line : engineRecord())
        EXPECT_NE(line.rfind("box\t", 0), 0u) << "the engine showed a box: " << line;
    EXPECT_EQ(asked, 1) << "the engine never asks";

    // Neither the keys' file nor any other file of the run holds the passphrase.
    const std::string runtime = fs::path(JobKeysPath("Transfer", "job")).parent_path();
    for (const auto& entry : fs::directory_iterator(runtime)) {
        EXPECT_EQ(entry.path().filename().string().rfind("job-keys-", 0), std::string::npos)
            << entry.path();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        EXPECT_EQ(content.find("sesame"), std::string::npos) << entry.path();
    }
    m.session().cmdDisconnect_Click();
    SetKeyPassphrase(keyFile.c_str(), "");
    setenv("HOME", saved.c_str(), 1);
}

} // namespace
