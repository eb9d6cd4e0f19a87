// Upload Folder and Download Folder on an SFTP site: a whole tree up and back again
// through real engine processes and OpenSSH's sshd, arriving identical.
#include "client/transfer/transfersubs.h"
#include "common/truststore.h"
#include "tests/client/transfer_fixture.h"
#include "tests/support/sshserver.h"

#include <QApplication>
#include <QListWidget>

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
        sshd = std::make_unique<SshTestServer>(site.path(), work.path());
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
    Main& connectSftp()
    {
        Main& m = startPanes();
        const QString pub = Q(site.path() + "/pub");
        addSite(m, QStringLiteral("Shell"), Q("sftp://" + sshd->hostPort()), Q(sshd->user()),
                Q(sshd->password()), pub);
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

} // namespace
