// SFTP sites in the client: the "Protocol" row of the site dialogs and its key, and the
// question about a host key no known_hosts file holds, against OpenSSH's sshd.
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/shell/serverlog.h"
#include "client/shell/serverkey.h"
#include "client/shell/session.h"
#include "client/shell/sitedialog.h"
#include "common/truststore.h"
#include "inet/siteprotocol.h"
#include "inet/sitesecurity.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/sshserver.h"
#include "tests/support/temptree.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <unistd.h>

namespace {

// The row and its key; files written before it existed read as FTP.
TEST(SiteProtocol, ServerNamesOfBothKinds)
{
    // The url is what the site's address field holds, protocol the value stored beside it, and
    // name the server name the two must give together.
    struct Case
    {
        const char* url;
        const char* protocol;
        const char* name;
    } cases[] = {
        {"ftp.example", "", "ftp.example"},
        {"ftp.example", "FTP", "ftp.example"},
        {"files.example:2222", "SFTP", "sftp://files.example:2222"},
        {"SFTP://files.example", "FTP", "sftp://files.example"},
        {"sftp://files.example", "SFTP", "sftp://files.example"},
        {"files.example", "sftp", "files.example"}, // only the exact value
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiteServerName(c.url, c.protocol), c.name) << c.url << " " << c.protocol;
}

// Runs the client against a real sshd that serves serverRoot, with one SFTP site at index 0. Each
// test begins with the server's key unknown; a test that wants no question about it has to record
// the key before it connects.
class SftpClient : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // A skip here leaves out the test's body but not TearDown, which then finds main and
        // server still empty.
        if (const std::string why = SshTestServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        // The run's trust and the lasting known_hosts both have to go, since a key held in either
        // would keep the question from being shown.
        ForgetSessionTrust();
        ::unlink(KnownHostsPath().c_str());
        serverRoot.write("readme.txt", "hello\n");
        serverRoot.mkdir("folder");
        // The server comes before the client because the site is filled from its address, user and
        // password.
        server = std::make_unique<SshTestServer>(serverRoot.path(), work.path());
        ASSERT_TRUE(server->start()) << server->error();
        Main& m = start();
        addSite(m, QStringLiteral("Shell"), QString::fromStdString(server->hostPort()),
                QString::fromStdString(server->user()),
                QString::fromStdString(server->password()), SiteDialogTexts::None);
        // The address stored above is a bare host and port, so the protocol has to come from the
        // site; without this line it would be taken for an FTP server.
        m.sites.protocol(0) = ProtocolSftp;
    }
    // A test may end while still on line, so the client goes first, while its server is still
    // there to talk to.
    void TearDown() override
    {
        ForgetSessionTrust();
        main.reset();
        server.reset();
        ClientTest::TearDown();
    }

    // What the question showed, copied while it was open. If Connect raised no question, shown
    // stays false and the texts stay empty.
    struct Asked
    {
        bool shown = false;
        QString heading, host, port, type, fingerprint;
    };
    // Connects and answers the server key question, if it comes, by clicking the button with this
    // object name. The answer has to be given from within Connect, so the poll is set up before
    // the call and held in a local until it returns.
    Asked connectAnswering(const char* button)
    {
        Asked asked;
        const auto poll = AnswerEach<ServerKey>([&](ServerKey* d) {
            asked.shown = true;
            asked.heading = d->lblHeading->text();
            asked.host = d->lblHost->text();
            asked.port = d->lblPort->text();
            asked.type = d->lblKeyType->text();
            asked.fingerprint = d->lblFingerprint->text();
            d->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        main->session().Connect();
        return asked;
    }

    // Both folders are declared before the server, so they are destroyed after it and it never
    // outlives its files.
    TempTree serverRoot;
    TempTree work;
    std::unique_ptr<SshTestServer> server;
};

// The order of the cases matters. The entry made by cmdTrustAlways outlasts ForgetSessionTrust, so
// a case placed after it would see no question.
TEST_F(SftpClient, TheServerKeyQuestionsThreeAnswers)
{
    Main& m = *main;
    struct Case
    {
        const char* button;
        bool onLine;
        bool kept;       // in the lasting known_hosts
        bool keptForRun; // in the run's
    };
    const Case cases[] = {
        {"cmdCancel", false, false, false},
        {"cmdTrustThisTime", true, false, true},
        {"cmdTrustAlways", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        boxes.clear();
        ForgetSessionTrust(); // a later run
        const Asked asked = connectAnswering(c.button);
        EXPECT_TRUE(asked.shown);
        EXPECT_EQ(asked.host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(asked.port, QString::number(server->port()));
        EXPECT_EQ(asked.type, QStringLiteral("ssh-ed25519"));
        EXPECT_EQ(asked.fingerprint, QString::fromStdString(server->fingerprint()));
        EXPECT_EQ(m.session().onLine(), c.onLine);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        // Only the presence of the files is checked: Cancel creates neither, trusting this time
        // creates the run's file alone, and trusting always the lasting one alone.
        EXPECT_EQ(::access(KnownHostsPath().c_str(), F_OK) == 0, c.kept);
        EXPECT_EQ(::access(SessionKnownHostsPath().c_str(), F_OK) == 0, c.keptForRun);
        if (c.onLine) {
            // The case before left its own text in the log, so startsWith holds only if the log
            // begins anew with the connect.
            EXPECT_TRUE(m.serverLog().text().startsWith(QStringLiteral("The session is encrypted: SSH")))
                << m.serverLog().text().toStdString();
            // The server's files are in the list.
            bool listed = false;
            // The server also offers a folder, so every row is searched instead of relying on the
            // place of one.
            for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i)
                listed = listed || m.ListView2->topLevelItem(i)->text(0) == QStringLiteral("readme.txt");
            EXPECT_TRUE(listed);
            m.session().cmdDisconnect_Click();
        } else {
            EXPECT_TRUE(m.serverLog().text().contains(SessionTexts::ServerKeyDeclined.trimmed()));
        }
    }
    // Only the lasting entry is left now. The answer is Cancel on purpose: had the question come,
    // the client would have ended off line.
    ForgetSessionTrust();
    const Asked again = connectAnswering("cmdCancel");
    EXPECT_FALSE(again.shown);
    EXPECT_TRUE(m.session().onLine());
}

// The lasting file is given another key for the same host and port. The connect must then fail
// with one message box, even though the helper stands ready to click cmdTrustAlways.
TEST_F(SftpClient, AChangedKeyIsRefusedWithAPlainMessage)
{
    Main& m = *main;
    const std::string other = MakeKeyPair(work.file("other"));
    // A public key line holds the type, the key and a comment, parted by blanks, and only the key
    // belongs in the report. For "ssh-ed25519 AAAA me" the blanks are at 11 and 16, so the part
    // starts at 12 and is 16 - 11 - 1 = 4 long: "AAAA".
    HostKeyReport fake{"127.0.0.1", server->port(), "ssh-ed25519", "",
                       other.substr(other.find(' ') + 1, other.rfind(' ') - other.find(' ') - 1)};
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), fake));
    const Asked asked = connectAnswering("cmdTrustAlways");
    EXPECT_FALSE(asked.shown) << "a changed key is never offered for trust";
    EXPECT_FALSE(m.session().onLine());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("has changed"))) << boxes[0].text.toStdString();
}

// An encrypted key the server takes: the passphrase is asked once in the run, and the
// connects after it use the key without asking.
TEST_F(SftpClient, AnEncryptedKeysPassphraseIsAskedOncePerRun)
{
    Main& m = *main;
    TempTree home;
    const char* before = std::getenv("HOME");
    // The value is copied because the pointer from getenv need not survive the setenv below.
    const std::string saved = before ? before : "";
    setenv("HOME", home.path().c_str(), 1);
    const std::string keyFile = home.mkdir(".ssh") + "/id_ed25519";
    ASSERT_TRUE(server->authorize(MakeKeyPair(keyFile, "open sesame")));
    // The host key is trusted beforehand, which leaves the passphrase as the only question of this
    // test.
    const HostKeyReport r{"127.0.0.1", server->port(), "ssh-ed25519", "",
                          server->hostKey().substr(server->hostKey().find(' ') + 1)};
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), r));
    // With a wrong password stored, only the key can open the session, so being on line proves
    // that the passphrase was used.
    m.sites.at(Password, 0) = QStringLiteral("not the password");

    int asked = 0;
    QString prompt;
    // The poll stays active for both connects, so an unwanted second question would be counted
    // instead of leaving the test waiting for an answer.
    const auto poll = AnswerEach<QInputDialog>([&](QInputDialog* d) {
        ++asked;
        prompt = d->labelText();
        d->setTextValue(QStringLiteral("open sesame"));
        d->accept();
    });
    m.session().Connect();
    EXPECT_TRUE(m.session().onLine()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(prompt.contains(QString::fromStdString(keyFile))) << prompt.toStdString();
    m.session().cmdDisconnect_Click();
    m.session().Connect();
    EXPECT_TRUE(m.session().onLine());
    EXPECT_EQ(asked, 1) << "asked once per run";
    m.session().cmdDisconnect_Click();
    SetKeyPassphrase(keyFile.c_str(), "");
    setenv("HOME", saved.c_str(), 1);
}

// A server that stops answering: the window goes on serving events while the list waits for
// it (the library's own bound on the wait is tested with the library), and the listing comes
// when the server answers again.
TEST_F(SftpClient, TheWindowServesEventsWhileTheServerStopsAnswering)
{
    Main& m = *main;
    const HostKeyReport r{"127.0.0.1", server->port(), "ssh-ed25519", "",
                          server->hostKey().substr(server->hostKey().find(' ') + 1)};
    // No poll runs in this test, so the key must be known before the connect or its question would
    // stay unanswered.
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), r));
    m.session().Connect();
    ASSERT_TRUE(m.session().onLine()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    // The connect has already filled the list, so only the refresh below can bring this file into
    // it.
    serverRoot.write("later.txt", "written while on line\n");

    // The -1 stays if the single shot never runs, and then fails the check on the ticks.
    int ticks = 0, ticksWhileStopped = -1;
    bool waited = false;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    server->freeze();
    // This has to be set before the refresh, which returns only after its wait. The shot fires
    // from the events served during that wait, and it is what lets the server go on.
    QTimer::singleShot(1500, &m, [&] {
        // The main window is disabled while it waits, so this shows the refresh still under way.
        // Both values are taken before the thaw, so later ticks do not count.
        waited = !m.isEnabled();
        ticksWhileStopped = ticks;
        server->thaw();
    });
    m.panes().remoteList().zRemoteFiles_Refresh_Click();
    EXPECT_TRUE(waited) << "the refresh did not wait for the server";
    // About 30 at 50 ms; a busy machine serves fewer, a frozen window none.
    EXPECT_GE(ticksWhileStopped, 5) << "the window stopped serving events during the wait";
    bool listed = false;
    for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i)
        listed = listed || m.ListView2->topLevelItem(i)->text(0) == QStringLiteral("later.txt");
    EXPECT_TRUE(listed);
    EXPECT_TRUE(m.session().onLine());
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    m.session().cmdDisconnect_Click();
}

// These tests need no server, so they stay out of SftpClient, whose SetUp would skip them where
// sshd cannot be used.
class SiteDialogProtocol : public ClientTest
{
};

TEST_F(SiteDialogProtocol, IsARowOfTheSiteDialogsKeptPerSite)
{
    writeIni("[Site List]\r\nNames= 1\r\nindex= 0\r\n[Item 0]\r\nName=Old\r\nURL=old.host\r\n"
             "UserID=Anonymous\r\nPassword=Anonymous\r\nRemotePath=none\r\n");
    Main& m = start();
    EXPECT_EQ(m.sites.protocol(0), ProtocolFtp);
    {
        Edit d(m);
        EXPECT_EQ(d.cmbProtocol->currentText(), QStringLiteral("FTP"));
        EXPECT_TRUE(d.cmbSecurity->isEnabled());
        // The new row must start below the security row and still end inside the dialog.
        EXPECT_GE(d.lblProtocol->y(), d.cmbSecurity->geometry().bottom());
        EXPECT_LE(d.cmbProtocol->geometry().bottom(), d.height());
        d.cmbProtocol->setCurrentText(QStringLiteral("SFTP"));
        EXPECT_FALSE(d.cmbSecurity->isEnabled()) << "SSH always encrypts";
        EXPECT_TRUE(d.accept_Click());
    }
    // The edited site is in the file as soon as the dialog is accepted; the added one is looked at
    // after SaveSettings.
    EXPECT_EQ(read("Item 0", "Protocol"), "SFTP");
    {
        Add d(m);
        EXPECT_EQ(d.cmbProtocol->currentText(), QStringLiteral("FTP"));
        d.txtSiteName->setText(QStringLiteral("New"));
        d.txtURL->setText(QStringLiteral("sftp://new.host"));
        // The address alone moves the row to SFTP, without a choice in the box.
        EXPECT_EQ(d.cmbProtocol->currentText(), QStringLiteral("SFTP"));
        d.opt[1]->click();
        EXPECT_TRUE(d.accept_Click());
    }
    m.SaveSettings();
    EXPECT_EQ(read("Item 1", "Protocol"), "SFTP");
    EXPECT_EQ(read("Item 1", "URL"), "sftp://new.host");
    // A new start reads the settings file again, so this checks the stored value and not the one
    // in memory.
    EXPECT_EQ(start().sites.protocol(0), ProtocolSftp);
}

} // namespace
