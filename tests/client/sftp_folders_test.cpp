// Upload Folder and Download Folder on an SFTP site: a whole tree up and back again
// through real engine processes and OpenSSH's sshd, arriving identical.
#include "client/transfer/transfersubs.h"
#include "client/shell/serverquestions.h"
#include "client/shell/session.h"
#include "client/shell/serverlog.h"
#include "common/truststore.h"
#include "inet/loader.h"
#include "tests/client/transfer_fixture.h"
#include "tests/support/sshserver.h"

#include <QApplication>
#include <QInputDialog>
#include <QListWidget>

#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <iterator>
#include <optional>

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
    // The site stores the server's password unless another is given.
    Main& connectSftp(std::optional<std::string> password = std::nullopt)
    {
        Main& m = startPanes();
        const QString pub = Q(site.path() + "/pub");
        addSite(m, QStringLiteral("Shell"), Q("sftp://" + sshd->hostPort()), Q(sshd->user()),
                Q(password.value_or(sshd->password())), pub);
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(m.lblServerPath->text(), pub);
        m.zConfirmUD->setChecked(false);
        m.zConfirmOW->setChecked(false);
        m.zToLCase->setChecked(false);
        return m;
    }

    // After a transfer through the engine: neither the client nor the engine showed a box,
    // and no file of the run (the job's keys file least of all) is left holding the secret.
    void expectNoBoxAndNoSecretLeft(const std::string& secret)
    {
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        for (const std::string& line : engineRecord())
            EXPECT_NE(line.rfind("box\t", 0), 0u) << "the engine showed a box: " << line;
        const std::string runtime = fs::path(JobKeysPath("Transfer", "job")).parent_path();
        for (const auto& entry : fs::directory_iterator(runtime)) {
            EXPECT_EQ(entry.path().filename().string().rfind("job-keys-", 0), std::string::npos)
                << entry.path();
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
            EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
        }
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
    const auto poll = AnswerEach<QInputDialog>([&](QInputDialog* d) {
        ++asked;
        d->setTextValue(QStringLiteral("open: sesame 7"));
        d->accept();
    });
    Main& m = connectSftp("not the password");
    EXPECT_EQ(asked, 1);
    m.panes().SetPath_Local(Q(local));
    select(m.ListView2, {QStringLiteral("keyed.bin")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });
    EXPECT_EQ(tree.read("local/keyed.bin"), Pattern(300001, 5));
    expectNoBoxAndNoSecretLeft("sesame");
    EXPECT_EQ(asked, 1) << "the engine never asks";
    m.session().cmdDisconnect_Click();
    SetKeyPassphrase(keyFile.c_str(), "");
    setenv("HOME", saved.c_str(), 1);
}

// A site without a stored password on a server that asks through keyboard-interactive: the
// user's answers (Cancel first, then the password) open the session, reach the engine for
// its own log-in, and are in no file of the run.
TEST_F(SftpFolders, TheServersQuestionsAreAskedOnceAndTheirAnswersServeTheEngine)
{
    startSshd({.passwordLogIn = false, .publicKeyLogIn = false, .keyboardInteractive = true});
    site.write("pub/asked.bin", Pattern(70001, 9));
    const char* answerButton = "cmdCancel";
    int asked = 0;
    QString heading, prompt;
    bool hidden = false, prefilled = true;
    const auto poll = AnswerEach<ServerQuestions>([&](ServerQuestions* d) {
        if (d->txtAnswers.size() != 1)
            return;
        ++asked;
        heading = d->lblHeading->text();
        prompt = d->lblPrompts[0]->text();
        hidden = d->txtAnswers[0]->echoMode() == QLineEdit::Password;
        prefilled = !d->txtAnswers[0]->text().isEmpty();
        d->txtAnswers[0]->setText(Q(sshd->password()));
        d->findChild<QPushButton*>(QLatin1String(answerButton))->click();
    });

    Main& m = startPanes();
    addSite(m, QStringLiteral("Shell"), Q("sftp://" + sshd->hostPort()), Q(sshd->user()),
            QString(), Q(site.path() + "/pub"));
    m.cmdConnect->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(m.panes().connected());
    EXPECT_TRUE(m.serverLog().text().contains(SessionTexts::QuestionsDeclined.trimmed()))
        << m.serverLog().text().toStdString();
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    answerButton = "cmdOK";
    m.cmdConnect->click();
    ASSERT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(heading.contains(Q(sshd->user()))) << heading.toStdString();
    EXPECT_TRUE(heading.contains(QStringLiteral("127.0.0.1:%1").arg(sshd->port())))
        << heading.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("assword"))) << prompt.toStdString();
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(prefilled) << "the site stores no password";

    m.zConfirmUD->setChecked(false);
    m.zConfirmOW->setChecked(false);
    m.panes().SetPath_Local(Q(local));
    select(m.ListView2, {QStringLiteral("asked.bin")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });
    EXPECT_EQ(tree.read("local/asked.bin"), Pattern(70001, 9));
    expectNoBoxAndNoSecretLeft(sshd->password());
    EXPECT_EQ(asked, 2) << "the engine never asks";
    m.session().cmdDisconnect_Click();
    // A second connect of the run is not asked again.
    m.cmdConnect->click();
    EXPECT_TRUE(m.panes().connected());
    EXPECT_EQ(asked, 2);
    m.session().cmdDisconnect_Click();
}

} // namespace
