// FTP over TLS in the client: the site's "Security" and its row in the site dialogs,
// and the question about a certificate that the system does not trust, against vsftpd.
#include "client/shell/certificate.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "client/shell/sitedialog.h"
#include "common/truststore.h"
#include "inet/sitesecurity.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"
#include "tests/support/temptree.h"
#include "tests/support/tlsftpserver.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <unistd.h>

namespace {

// Runs the client against an FTP server with a self-signed certificate, with one site at index 0
// that requires TLS. Each test begins with no certificate trusted, neither for the run nor
// lastingly.
class TlsClient : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // Trust left in either file would let the connect pass without the question these tests
        // wait for.
        ForgetSessionTrust();
        ::unlink(TrustStorePath().c_str());
        serverRoot.write("readme.txt", "hello\n");
        server = std::make_unique<TlsFtpTestServer>(serverRoot.path(), work.path());
        ASSERT_TRUE(server->start()) << server->error();
        Main& m = start();
        addSite(m, QStringLiteral("Secure"), site(), QStringLiteral("anonymous"),
                QStringLiteral("guest"), SiteDialogTexts::None);
        // With TLS required, a session that fell back to plain FTP cannot pass for a good connect.
        m.sites.security(0) = SecurityRequired;
    }
    // The client may still be on line when a test ends, so it is closed before its server goes.
    void TearDown() override
    {
        ForgetSessionTrust();
        main.reset();
        server.reset();
        ClientTest::TearDown();
    }
    // Asks the server each time. A test that restarts the server has to store the address in the
    // site again, since the site keeps only the text it was given.
    QString site() const { return QString::fromStdString(server->hostPort()); }

    // Connects while the certificate question, if it comes, is answered with button
    // (an object name); what the question showed is kept.
    struct Asked
    {
        bool shown = false;
        QString heading, host, fingerprint, trustedBefore;
    };
    Asked connectAnswering(const char* button)
    {
        Asked asked;
        // The texts are copied before the click, because the click ends the question. Connect
        // returns only after that, so the poll has to exist before the call.
        const auto poll = AnswerEach<ServerCertificate>([&](ServerCertificate* d) {
            asked.shown = true;
            asked.heading = d->lblHeading->text();
            asked.host = d->findChild<QLabel*>(QStringLiteral("lblHost"))->text();
            asked.fingerprint = d->lblFingerprint->text();
            // This label need not be there, so it is looked up by name and read only if found;
            // otherwise trustedBefore stays empty.
            if (auto* before = d->findChild<QLabel*>(QStringLiteral("lblTrustedBefore")))
                asked.trustedBefore = before->text();
            d->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        main->session().Connect();
        return asked;
    }
    // The dialog breaks a fingerprint over several lines where the server gives it as one. Turning
    // each line break into a colon makes them comparable: "AB:CD" and "EF:01" on two lines become
    // "AB:CD:EF:01".
    static QString plain(QString fingerprintText) { return fingerprintText.replace('\n', ':'); }

    // The folders are declared before the server so that they are destroyed after it.
    TempTree serverRoot;
    TempTree work;
    std::unique_ptr<TlsFtpTestServer> server;
};

// Trusting always has to be the last case, since its entry survives ForgetSessionTrust and would
// silence the question for any case that followed.
TEST_F(TlsClient, TheCertificateQuestionsThreeAnswers)
{
    Main& m = *main;
    struct Case
    {
        const char* button;
        bool onLine;
        bool kept;       // in the lasting store
        bool keptForRun; // in the run's file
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
        EXPECT_EQ(asked.host, site());
        EXPECT_EQ(plain(asked.fingerprint), QString::fromStdString(server->fingerprint()));
        EXPECT_TRUE(asked.heading.contains(QStringLiteral("self-signed"))) << asked.heading.toStdString();
        EXPECT_TRUE(asked.trustedBefore.isEmpty());
        EXPECT_EQ(m.session().onLine(), c.onLine);
        // The user's own answer needs no message box.
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        // Entries are what count here, not files: Cancel leaves both stores empty, and each way of
        // trusting fills one store and leaves the other empty.
        EXPECT_EQ(!ReadTrustFile(TrustStorePath()).empty(), c.kept);
        EXPECT_EQ(!ReadTrustFile(SessionTrustPath()).empty(), c.keptForRun);
        if (c.onLine) {
            // The text stops after "TLSv1." so that TLS 1.2 and 1.3 both pass. It must also open
            // the log, so nothing from the case before may remain in front of it.
            EXPECT_TRUE(m.serverLog().text().startsWith(QStringLiteral("The session is encrypted: TLSv1.")))
                << m.serverLog().text().toStdString();
            // Each case needs a connect of its own, so the session is closed before the next one.
            m.session().cmdDisconnect_Click();
        } else {
            EXPECT_TRUE(m.serverLog().text().contains(SessionTexts::CertificateDeclined.trimmed()));
        }
    }
    // Trusted always: the next connect asks nothing, also in a later run.
    ForgetSessionTrust();
    // Cancel is the answer that would show: if the question came, the client would end off line.
    const Asked again = connectAnswering("cmdCancel");
    EXPECT_FALSE(again.shown);
    EXPECT_TRUE(m.session().onLine());
}

TEST_F(TlsClient, AChangedCertificateSaysSoPlainly)
{
    Main& m = *main;
    server->stop();
    // The old fingerprint is saved before the renewal, because afterwards the server reports the
    // new one.
    const std::string before = server->fingerprint();
    ASSERT_TRUE(server->renewCertificate());
    ASSERT_TRUE(server->start()) << server->error();
    // The address and the trust entry are both set after the restart, so that they carry the port
    // the server now listens on. The entry pairs that port with the old fingerprint, which makes
    // the certificate a changed one and not an unknown one.
    m.sites.at(URL, 0) = site();
    ASSERT_TRUE(TrustInFile(TrustStorePath(), {"127.0.0.1", server->port(), before}));
    const Asked asked = connectAnswering("cmdCancel");
    ASSERT_TRUE(asked.shown);
    // The message is built with carriage returns while the label holds line feeds, so one is
    // turned into the other before comparing.
    EXPECT_EQ(asked.heading, CertificateTexts::Changed(site()).replace('\r', '\n'));
    EXPECT_EQ(plain(asked.trustedBefore), QString::fromStdString(before));
    EXPECT_EQ(plain(asked.fingerprint), QString::fromStdString(server->fingerprint()));
    EXPECT_FALSE(m.session().onLine());
    // Declining leaves the old entry as it was.
    ASSERT_EQ(ReadTrustFile(TrustStorePath()).size(), 1u);
    EXPECT_EQ(ReadTrustFile(TrustStorePath())[0].fingerprint, before);
}

// The security is one row below the designed controls, kept per site; files written
// before it existed read as "TLS if offered".
TEST_F(TlsClient, SecurityIsARowOfTheSiteDialogsKeptPerSite)
{
    // SetUp has already started a client with its own site. This file, which has no Security key,
    // takes the place of those settings, and the start below reads it.
    writeIni("[Site List]\r\nNames= 1\r\nindex= 0\r\n[Item 0]\r\nName=Old\r\nURL=old.host\r\n"
             "UserID=Anonymous\r\nPassword=Anonymous\r\nRemotePath=none\r\n");
    Main& m = start();
    EXPECT_EQ(m.sites.security(0), SecurityIfOffered);
    {
        Edit d(m);
        EXPECT_EQ(d.cmbSecurity->currentText(), QString::fromLatin1(SecurityIfOffered));
        // The row must begin below the Cancel button and still end inside the dialog.
        EXPECT_GE(d.lblSecurity->y(), d.cmdCancel->geometry().bottom());
        EXPECT_LE(d.cmbSecurity->geometry().bottom(), d.height());
        // The order of the values matters, since the test picks them by index: 1 is "Require TLS"
        // and 2 is "No TLS".
        const QStringList values = {d.cmbSecurity->itemText(0), d.cmbSecurity->itemText(1),
                                    d.cmbSecurity->itemText(2)};
        EXPECT_EQ(values, (QStringList{"TLS if offered", "Require TLS", "No TLS"}));
        d.cmbSecurity->setCurrentIndex(1);
        EXPECT_TRUE(d.accept_Click());
    }
    EXPECT_EQ(read("Item 0", "Security"), "Require TLS");
    {
        Add d(m);
        EXPECT_EQ(d.cmbSecurity->currentText(), QString::fromLatin1(SecurityIfOffered));
        d.txtSiteName->setText(QStringLiteral("New"));
        d.txtURL->setText(QStringLiteral("new.host"));
        d.opt[1]->click();
        // The second site gets another value than the first, so a value kept under the wrong site
        // would show.
        d.cmbSecurity->setCurrentIndex(2);
        EXPECT_TRUE(d.accept_Click());
    }
    m.SaveSettings();
    EXPECT_EQ(read("Item 1", "Security"), "No TLS");
    // The client is started once more, so the value checked here has been through the settings
    // file.
    EXPECT_EQ(start().sites.security(0), SecurityRequired);
}

} // namespace
