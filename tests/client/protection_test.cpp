// What protects a session's password and files: the engine's log-in at least as protected
// as the client's session, a server that stops offering TLS refused, the question before
// a log-in in clear text, and the protection shown beside "On Line". Against pyftpdlib
// with TLS that can stop offering it after its first connections (as where a machine in
// the middle strips it), which logs every command and whether it came over TLS.
#include "client/shell/cleartext.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "client/shell/sitedialog.h"
#include "common/truststore.h"
#include "inet/sitesecurity.h"
#include "tests/client/transfer_fixture.h"
#include "tests/support/tlsftpserver.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <unistd.h>

namespace {

class Protection : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        ::unlink(TrustStorePath().c_str());
        ::unlink(TlsMemoryPath().c_str());
        site.write("pub/down.bin", std::string(5000, 'd'));
        commandLog = tree.file("commands");
    }
    void TearDown() override
    {
        unsetenv("SKW_TEST_LOOPBACK_IS_REMOTE");
        ::unlink(TrustStorePath().c_str());
        ::unlink(TlsMemoryPath().c_str());
        TransferTest::TearDown();
    }

    // pyftpdlib on the site folder, offering TLS on its first tlsSessions connections
    // (0: none at all), its certificate trusted.
    void startLoggingServer(int tlsSessions)
    {
        FtpTestServerOptions options{.commandLog = commandLog};
        if (tlsSessions > 0) {
            certificates = std::make_unique<TlsFtpTestServer>(site.path(), tree.mkdir("tls"));
            ASSERT_TRUE(certificates->start()) << certificates->error(); // makes the certificate
            certificates->stop();
            options.tlsCertificate = certificates->certificateFile();
            options.tlsKey = certificates->keyFile();
            options.tlsSessions = tlsSessions;
        }
        server = std::make_unique<FtpTestServer>(site.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
        if (certificates) {
            ASSERT_TRUE(TrustInFile(TrustStorePath(), {"127.0.0.1", server->port(),
                                                       certificates->fingerprint()}));
        }
    }
    // The commands the server received: "<connection> <tls|clear> <line>".
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        std::ifstream in(commandLog);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::vector<std::string> commandsOf(int connection) const
    {
        std::vector<std::string> out;
        const std::string lead = std::to_string(connection) + " ";
        for (const std::string& line : commands())
            if (line.rfind(lead, 0) == 0)
                out.push_back(line.substr(lead.size()));
        return out;
    }
    // The number of the latest control connection (the look-ahead of the server tree opens
    // connections of its own beside the session's).
    int lastConnection() const
    {
        int last = 0;
        for (const std::string& line : commands())
            last = std::max(last, std::atoi(line.c_str()));
        return last;
    }
    static bool holds(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Adds the site through the Add dialog, which keeps it in memory only.
    void addThroughDialog(Main& m, int security)
    {
        Add d(m);
        d.txtSiteName->setText(QStringLiteral("Test"));
        d.txtURL->setText(Q(server->hostPort()));
        d.opt[0]->click();
        d.txtUserID->setText(QStringLiteral("user"));
        d.txtPassword->setText(QStringLiteral("secret"));
        d.txtDirectory->setText(QStringLiteral("/pub"));
        d.cmbSecurity->setCurrentIndex(security);
        ASSERT_TRUE(d.accept_Click());
        m.cmdConnect->setEnabled(true); // as Main::AddNewItem does after the dialog
    }
    void readyForTransfers(Main& m)
    {
        m.zConfirmUD->setChecked(false);
        m.zConfirmOW->setChecked(false);
        m.panes().SetPath_Local(Q(local));
    }
    void download(Main& m)
    {
        select(m.ListView2, {QStringLiteral("down.bin")});
        bounded([&] { ASSERT_TRUE(choose(m.commands().menus().zRemoteFiles_Download)); });
    }

    // Connects while the clear-text question, if it comes, is answered with button.
    bool connectAnswering(Main& m, const char* button)
    {
        bool asked = false;
        const auto poll = AnswerEach<ClearTextQuestion>([&](ClearTextQuestion* q) {
            asked = true;
            EXPECT_EQ(q->lblQuestion->text(), ClearTextTexts::Question);
            q->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        m.cmdConnect->click();
        return asked;
    }

    std::string commandLog;
    std::unique_ptr<TlsFtpTestServer> certificates;
};

// The site was added with "Require TLS" and never saved; the server refuses TLS from its
// second connection on, the engine's. Even with no memory of the server's TLS (a file
// that could not be written), the engine learns from the client that the session is
// encrypted: no password in clear text, a box that says why.
TEST_F(Protection, TheEnginesLogInIsAsProtectedAsTheSessionOfAnUnsavedSite)
{
    startLoggingServer(1);
    Main& m = startPanes();
    addThroughDialog(m, 1);
    EXPECT_EQ(m.sites.security(0), SecurityRequired);
    EXPECT_NE(read("Item 0", "URL"), server->hostPort()); // not in the settings file
    m.cmdConnect->click();
    ASSERT_TRUE(m.session().onLine()) << boxTexts().join(QStringLiteral(" | ")).toStdString()
                                      << m.serverLog().text().toStdString();
    EXPECT_TRUE(m.lblProtection->text().startsWith(QStringLiteral("Encrypted (TLS 1.")))
        << m.lblProtection->text().toStdString();
    EXPECT_TRUE(m.lblProtection->toolTip().startsWith(QStringLiteral("Cipher: TLS_")))
        << m.lblProtection->toolTip().toStdString();
    readyForTransfers(m);
    ::unlink(TlsMemoryPath().c_str());
    download(m);

    EXPECT_FALSE(tree.exists("local/down.bin"));
    const auto record = engineRecord();
    ASSERT_TRUE(holds(record, "title=Can't Connect To Server")) << ::testing::PrintToString(record);
    EXPECT_TRUE(holds(record, "the transfer logs in only over TLS too"))
        << ::testing::PrintToString(record);
    EXPECT_EQ(commandsOf(lastConnection()), (std::vector<std::string>{"clear AUTH TLS"}));
    // Every password the server got came over TLS: the client's.
    for (const std::string& line : commands()) {
        if (line.find("PASS") != std::string::npos) {
            EXPECT_EQ(line, "1 tls PASS ******");
        }
    }
    EXPECT_TRUE(holds(commands(), "1 tls PASS"));
}

// A server that negotiated TLS once and refuses it the next time ends the log-in before
// USER, under the default "TLS if offered", with words that name the interception and
// the way back to plain FTP.
TEST_F(Protection, AServerThatUsedTlsAndRefusesItNowGetsNoUserName)
{
    startLoggingServer(1);
    Main& m = startPanes();
    addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
            QStringLiteral("secret"), QStringLiteral("/pub"));
    m.cmdConnect->click();
    ASSERT_TRUE(m.session().onLine()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(LookAheadDone(m));
    m.cmdDisconnect->click();
    boxes.clear();
    m.cmdConnect->click();
    EXPECT_FALSE(m.session().onLine());
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].text;
    for (const char* words : {"used TLS before and now refuses AUTH TLS", "intercepting",
                              "Edit the site's Security to \"No TLS\""})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << text.toStdString();
    EXPECT_EQ(commandsOf(lastConnection()), (std::vector<std::string>{"clear AUTH TLS"}));
}

// The question before a log-in in clear text, its three answers; the engine follows the
// answer and never asks. The test's loopback server stands for a distant one through the
// library's seam; on the loopback itself nothing is asked.
TEST_F(Protection, AServerWithoutTlsIsAskedAboutOnceAndTheEngineFollows)
{
    startLoggingServer(0);
    Main& m = startPanes();
    addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
            QStringLiteral("secret"), QStringLiteral("/pub"));
    EXPECT_FALSE(connectAnswering(m, "cmdCancel"));
    ASSERT_TRUE(m.session().onLine());
    EXPECT_EQ(m.lblProtection->text(), QStringLiteral("Not encrypted"));
    // The tree's look-ahead has logged in and listed: its commands come before the count.
    ASSERT_TRUE(LookAheadDone(m));
    m.cmdDisconnect->click();
    EXPECT_TRUE(m.lblProtection->text().isEmpty());

    setenv("SKW_TEST_LOOPBACK_IS_REMOTE", "1", 1);
    const int earlier = lastConnection();
    EXPECT_TRUE(connectAnswering(m, "cmdCancel"));
    EXPECT_FALSE(m.session().onLine());
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m.serverLog().text().contains(ClearTextTexts::Declined.trimmed()));
    // The refused connect opened one connection and sent AUTH TLS alone on it. The log is
    // read per connection: a command of the earlier session's look-ahead connection can
    // reach the log after this point, and belongs to that session.
    ASSERT_GT(lastConnection(), earlier);
    EXPECT_EQ(commandsOf(lastConnection()), (std::vector<std::string>{"clear AUTH TLS"}));

    // Once: this session, and the engine's job of it, in clear; the site unchanged.
    EXPECT_TRUE(connectAnswering(m, "cmdClearOnce"));
    ASSERT_TRUE(m.session().onLine());
    EXPECT_EQ(m.lblProtection->text(), QStringLiteral("Not encrypted"));
    EXPECT_EQ(SecurityValue(m.sites.security(0)), SecurityIfOffered);
    readyForTransfers(m);
    download(m);
    EXPECT_EQ(tree.read("local/down.bin"), std::string(5000, 'd'));
    EXPECT_TRUE(engineRecord().empty() || !holds(engineRecord(), "box\t"))
        << ::testing::PrintToString(engineRecord());
    m.cmdDisconnect->click();

    // Always: kept with the site as "No TLS", and never asked again.
    EXPECT_TRUE(connectAnswering(m, "cmdClearAlways"));
    ASSERT_TRUE(m.session().onLine());
    EXPECT_EQ(m.sites.security(0), SecurityNone);
    EXPECT_EQ(read("Item 0", "Security"), SecurityNone);
    m.cmdDisconnect->click();
    EXPECT_FALSE(connectAnswering(m, "cmdCancel"));
    EXPECT_TRUE(m.session().onLine());
}

} // namespace
