// The FTP session against a real server (pyftpdlib on loopback): log-in, the failure
// message, Disconnect storing the last folder, the keep-alive probe, the log window.
#include "client/panes/panes.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "client/panes/panetexts.h"
#include "tests/client/clientfixture.h"
#include "tests/support/fakeftp.h"
#include "tests/support/ftpserver.h"
#include "tests/support/qt/qttestmain.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

class SessionTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        serverRoot.mkdir("pub/docs");
        serverRoot.write("pub/readme.txt", "hello\n");
        server = std::make_unique<FtpTestServer>(serverRoot.path());
        ASSERT_TRUE(server->start()) << server->error();
        Main& m = start();
        addSite(m, QStringLiteral("Test"), QString::fromStdString(server->hostPort()),
                QStringLiteral("user"), QStringLiteral("secret"), SiteDialogTexts::None);
    }
    void TearDown() override
    {
        main.reset();
        server.reset();
        ClientTest::TearDown();
    }

    TempTree serverRoot;
    std::unique_ptr<FtpTestServer> server;
};

TEST_F(SessionTest, GoodLogInGoesOnLineInTheServersCurrentFolder)
{
    Main& m = *main;
    m.session().Connect();
    ASSERT_TRUE(m.session().onLine()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(m.session().ConnectionHandle, nullptr);
    EXPECT_EQ(m.StatusPanels[2]->text(), MainTexts::OnLine);
    EXPECT_FALSE(m.cmdConnect->isEnabled());
    EXPECT_TRUE(m.cmdDisconnect->isEnabled());
    EXPECT_FALSE(m.cmb->isEnabled());
    EXPECT_FALSE(m.lblEditList->isEnabled());
    EXPECT_TRUE(m.zEditRemote->isEnabled());
    EXPECT_TRUE(m.tmrStayConnected->isActive());
    EXPECT_EQ(m.tmrStayConnected->interval(), 60000);
    EXPECT_TRUE(m.isEnabled());

    // The server tree's root is the log-in folder, shown under the site's URL.
    ASSERT_EQ(m.TView2->topLevelItemCount(), 1);
    QTreeWidgetItem* root = m.TView2->topLevelItem(0);
    EXPECT_EQ(root->data(0, KeyRole).toString(), QStringLiteral("/"));
    EXPECT_EQ(root->text(0), QString::fromStdString(server->hostPort()));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/"));

    // The log was emptied on going on line: what the session's security is, then the
    // reply to PWD, no greeting. The server offers no TLS, so the session goes on plain.
    const QString log = m.serverLog().text();
    EXPECT_TRUE(log.startsWith(QStringLiteral(
        "The session is not encrypted: the server does not offer TLS.\n257 ")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("220"))) << log.toStdString();
}

TEST_F(SessionTest, BadPasswordKeepsTheReplyAndNamesTheURLFirst)
{
    Main& m = *main;
    m.sites.at(Password, 0) = QStringLiteral("wrong");
    m.session().Connect();
    EXPECT_FALSE(m.session().onLine());
    EXPECT_EQ(m.session().SessionHandle, nullptr);
    EXPECT_EQ(m.session().ConnectionHandle, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    const MsgBox::Call& box = boxes.front();
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, MsgBox::NoIcon);
    EXPECT_EQ(box.buttons, MsgBox::OK);
    // The Part's text, then the cause in words and the server's refusal.
    const QString failed = SessionTexts::ServerFailed(QString::fromStdString(server->hostPort()));
    EXPECT_EQ(box.text.left(failed.size()), failed);
    EXPECT_EQ(box.text.mid(failed.size()).toStdString(),
              "\r\rThe server refused the user name or password.\r\r"
              "The server's last reply:\r530 Authentication failed.");
    EXPECT_EQ(box.text.section(QLatin1Char('\r'), 0, 0),
              QString::fromStdString(server->hostPort()));
    // The server's refusal stays in the log.
    EXPECT_TRUE(m.serverLog().text().contains(QStringLiteral("530")))
        << m.serverLog().text().toStdString();
    EXPECT_EQ(m.StatusPanels[2]->text(), MainTexts::OffLine);
    EXPECT_TRUE(m.cmdConnect->isEnabled());
    EXPECT_FALSE(m.cmdDisconnect->isEnabled());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(SessionTest, DisconnectStoresTheLastFolderAsTheStartingDirectory)
{
    Main& m = *main;
    m.session().Connect();
    ASSERT_TRUE(m.session().onLine());
    // The folder the user last looked at.
    m.lblServerPath->setText(QStringLiteral("/pub/docs"));
    new QTreeWidgetItem(m.ListView2, QStringList{QStringLiteral("x")});
    m.setStatusMessage(PaneTexts::RemoteListed(1, QStringLiteral("/pub/docs")));
    m.cmdDisconnect->click();
    EXPECT_FALSE(m.session().onLine());
    // The status bar no longer tells of the folder the emptied views showed.
    EXPECT_EQ(m.StatusPanels[1]->text(), QString());
    EXPECT_EQ(m.session().ConnectionHandle, nullptr);
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/pub/docs"));
    EXPECT_EQ(m.lblServerPath->text(), SessionTexts::NotConnected);
    EXPECT_EQ(m.TView2->topLevelItemCount(), 0);
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 0);
    EXPECT_EQ(m.StatusPanels[2]->text(), MainTexts::OffLine);
    EXPECT_FALSE(m.tmrStayConnected->isActive());
    EXPECT_TRUE(m.cmb->isEnabled());

    // A second Disconnect while off line changes nothing more.
    m.session().cmdDisconnect_Click();
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/pub/docs"));

    // And it reaches the file at exit.
    m.close();
    EXPECT_EQ(read("Item 0", "RemotePath"), "/pub/docs");
}

TEST_F(SessionTest, ClosingWithoutConnectingKeepsTheStartingDirectory)
{
    Main& m = *main;
    m.sites.at(RemotePath, 0) = QStringLiteral("/pub");
    m.close();
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/pub"));
    EXPECT_EQ(read("Item 0", "RemotePath"), "/pub");
    EXPECT_EQ(read("Site List", "Names"), "1");
}

TEST_F(SessionTest, ProbeKeepsASessionOnAnEmptyFolderAndDropsItWhenTheServerIsGone)
{
    Main& m = *main;
    serverRoot.mkdir("empty");
    m.session().Connect();
    ASSERT_TRUE(m.session().onLine());
    m.lblServerPath->setText(QStringLiteral("/empty"));
    m.tmrStayConnected->setInterval(10);
    // The probe runs from its timer between other events.
    QSignalSpy probes(m.tmrStayConnected, &QTimer::timeout);
    EXPECT_EVENTUALLY(probes.count() >= 2);
    EXPECT_TRUE(m.session().onLine());
    m.lblServerPath->setText(QStringLiteral("/pub"));
    m.session().StayConnected();
    EXPECT_TRUE(m.session().onLine());
    EXPECT_TRUE(boxes.empty());
    m.tmrStayConnected->stop();

    server->stop();
    m.session().StayConnected();
    EXPECT_FALSE(m.session().onLine());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.front().text.startsWith(SessionTexts::LostConnection +
                                              QStringLiteral("\r\rThe server closed")))
        << boxes.front().text.toStdString();
    EXPECT_EQ(boxes.front().title, QStringLiteral("Skerrow FTP"));
    EXPECT_EQ(boxes.front().icon, MsgBox::Exclamation);
    EXPECT_EQ(m.StatusPanels[2]->text(), MainTexts::OffLine);
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/pub"));
}

TEST(SessionProbe, AcceptedErrorCodes)
{
    struct Case
    {
        bool handle;
        DWORD error;
        bool alive;
    };
    const Case cases[] = {{true, 0, true},     {true, 18, true},      {true, 12110, true},
                          {true, 65535, true}, {true, 12030, false},  {false, 18, true},
                          {false, 0, false},   {false, 12030, false}, {false, 12110, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Session::ProbeAlive(c.handle, c.error), c.alive) << c.handle << " " << c.error;
}

TEST_F(SessionTest, UnreachableServerShowsTheMessageAndStaysOffLine)
{
    Main& m = *main;
    const std::string gone = server->hostPort();
    server->stop();
    m.session().Connect();
    EXPECT_FALSE(m.session().onLine());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, SessionTexts::ServerFailed(QString::fromStdString(gone)) +
                                      QStringLiteral("\r\rThe server could not be reached"));
}

TEST_F(SessionTest, ConnectWithoutASelectionAsksForOne)
{
    Main& m = *main;
    m.cmb->setCurrentIndex(-1);
    m.session().Connect();
    EXPECT_FALSE(m.session().onLine());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, SiteListTexts::SelectToConnect);
}

TEST_F(SessionTest, LogInsertsAtTheCaretAndIsLostOnlyWhenClosed)
{
    Main& m = *main;
    ServerLog& log = m.serverLog();
    log.insertReply(QStringLiteral("one\r\n"));
    log.insertReply(QStringLiteral("three\r\n"));
    // The user clicked between the two lines: the next reply goes in there.
    QTextCursor c = log.txt->textCursor();
    c.setPosition(4);
    log.txt->setTextCursor(c);
    log.insertReply(QStringLiteral("two\r\n"));
    EXPECT_EQ(log.text(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(log.txt->textCursor().position(), 8);

    // Hiding with the menu item keeps the text.
    ASSERT_TRUE(log.isVisible());
    m.zServerLog->trigger();
    EXPECT_FALSE(log.isVisible());
    EXPECT_FALSE(m.zServerLog->isChecked());
    m.zServerLog->trigger();
    EXPECT_TRUE(m.serverLog().isVisible());
    EXPECT_TRUE(m.zServerLog->isChecked());
    EXPECT_EQ(m.serverLog().text(), QStringLiteral("one\ntwo\nthree\n"));

    // The close box discards it; it comes back hidden, empty, at its design place.
    m.serverLog().close();
    EXPECT_FALSE(m.zServerLog->isChecked());
    EXPECT_FALSE(m.serverLogExists());
    ServerLog& again = m.serverLog();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(again.text().isEmpty());
    EXPECT_NEAR(again.left(), 7875, 15);
    EXPECT_NEAR(again.width(), 3885, 15);
    // Text box fills the window.
    again.show();
    again.resize(300, 200);
    EXPECT_EVENTUALLY_EQ(again.txt->geometry(), QRect(0, 0, 300, 200));
}

// A server whose reply to the current-folder request breaks the connection: the session
// takes its lost-connection path with the cause, never stays "On Line" on a dead
// connection. A 257 without its closing quote leaves the folder unknown: the root "/"
// is used, the log says so, and the broken text is never sent as a path.
TEST_F(SessionTest, BrokenRepliesToPwdEndTheSessionOrFallBackToTheRoot)
{
    struct Case
    {
        const char* name;
        FakeFtpStep pwd;
        const char* cause; // empty: the session stays on line in "/"
    };
    const Case cases[] = {
        {"dropped", {.command = "PWD", .drop = true}, "The server closed the connection"},
        {"421", {.command = "PWD", .reply = "421 Timeout.\r\n"}, "The server refused the request"},
        {"over-long", {.command = "PWD", .reply = std::string(20000, '2') + "\r\n"},
         "The server's reply could not be understood"},
        {"unterminated", {.command = "PWD", .reply = "257 \"/unterminated\r\n"}, ""},
    };
    Main& m = *main;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        auto script = FakeFtpServer::login();
        script.push_back(c.pwd);
        FakeFtpServer fake(script);
        m.sites.at(URL, 0) = QString::fromStdString(fake.hostPort());
        m.session().Connect();
        if (*c.cause) {
            EXPECT_EVENTUALLY(!boxes.empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.startsWith(SessionTexts::LostConnection +
                                                 QStringLiteral("\r\r") +
                                                 QString::fromLatin1(c.cause)))
                << boxes[0].text.toStdString();
            EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
            EXPECT_FALSE(m.session().onLine());
            EXPECT_EQ(m.StatusPanels[2]->text(), MainTexts::OffLine);
            EXPECT_EQ(m.session().ConnectionHandle, nullptr);
        } else {
            ASSERT_TRUE(m.session().onLine());
            EXPECT_EQ(NodeKey(m.TView2->topLevelItem(0)), QStringLiteral("/"));
            EXPECT_TRUE(m.serverLog().text().contains(SessionTexts::RootFallback.trimmed()));
            m.session().cmdDisconnect_Click();
            for (const auto& line : fake.transcript())
                EXPECT_EQ(line.find("unterminated"), std::string::npos) << line;
        }
        EXPECT_TRUE(m.isEnabled());
    }
}
