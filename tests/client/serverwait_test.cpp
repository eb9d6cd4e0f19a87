// After a wait on a server that stalls, the server side agrees with itself: the path
// header names the folder the list shows, and the status bar says what the list holds.
#include "tests/client/commands_fixture.h"
#include "client/panes/panetexts.h"
#include "tests/support/ftpserver.h"

#include <QTimer>

#include <csignal>
#include <memory>

class ServerWaitTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        site.write("pub/one.txt", "1");
        site.write("pub/dir/inner.txt", "22");
        site.write("pub/dir/other.txt", "333");
        server = std::make_unique<FtpTestServer>(site.path());
        ASSERT_TRUE(server->start()) << server->error();
    }
    void TearDown() override
    {
        if (server && server->running())
            ::kill(server->pid(), SIGCONT);
        CommandsTest::TearDown();
        server.reset();
    }
    TempTree site;
    std::unique_ptr<FtpTestServer> server;
};

TEST_F(ServerWaitTest, AFolderClickAnsweredLateLeavesHeaderListAndStatusAgreeing)
{
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
            QStringLiteral("secret"), QStringLiteral("/pub"));
    m.cmdConnect->click();
    ASSERT_TRUE(m.panes().connected()) << boxTexts().join(" | ").toStdString();
    QTreeWidgetItem* dir = FindNode(m.TView2, QStringLiteral("/pub/dir"));
    ASSERT_NE(dir, nullptr);
    m.TView2->scrollToItem(dir);
    ASSERT_FALSE(m.TView2->visualItemRect(dir).isEmpty());

    // The server stalls for a while as the folder is clicked, then answers. The timer
    // goes with the window, so it cannot outlive the test.
    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    QTimer::singleShot(3000, &m, [this] { ::kill(server->pid(), SIGCONT); });
    const QPoint at = m.TView2->visualItemRect(dir).center();
    QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(100);
    // The click served events: a session that ended meanwhile took the tree's items
    // with it, so the node is looked up again rather than used as it was.
    dir = FindNode(m.TView2, QStringLiteral("/pub/dir"));

    const QString shown = m.lblServerPath->text();
    QStringList rows;
    for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i)
        rows << m.ListView2->topLevelItem(i)->text(0);
    rows.sort();
    const QString status = m.StatusPanels[1]->text();
    EXPECT_EQ(shown, QStringLiteral("/pub/dir")) << status.toStdString();
    EXPECT_EQ(rows, (QStringList{"inner.txt", "other.txt"}));
    EXPECT_EQ(status, PaneTexts::RemoteListed(2, QStringLiteral("/pub/dir")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();

    ASSERT_NE(dir, nullptr) << boxTexts().join(" | ").toStdString();

    // A click beside the nodes lists nothing: the header and the list are emptied, and
    // the status bar no longer tells of the folder they showed.
    const QRect last = m.TView2->visualItemRect(dir);
    QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), m.TView2->viewport()->height() - 2));
    EXPECT_EQ(m.lblServerPath->text(), QString());
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 0);
    EXPECT_EQ(m.StatusPanels[1]->text(), QString());
}
