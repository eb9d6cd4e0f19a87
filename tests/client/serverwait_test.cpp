// After a wait on a server that stalls, the server side agrees with itself: the path
// header, the tree's selection, the list and the status bar all tell of one folder, the
// one the list shows, with the files it really holds.
#include "tests/client/commands_fixture.h"
#include "client/panes/panetexts.h"
#include "tests/support/ftpserver.h"

#include <QTimer>

#include <csignal>
#include <memory>
#include <ostream>

namespace {

// What the server side shows: the header, the selected node, the list's rows (sorted)
// and the status bar.
struct ServerSide
{
    QString header;
    QString selected;
    QStringList rows;
    QString status;
    bool operator==(const ServerSide&) const = default;
};

void PrintTo(const ServerSide& s, std::ostream* os)
{
    *os << "header \"" << s.header.toStdString() << "\", selected \""
        << s.selected.toStdString() << "\", rows [" << s.rows.join(", ").toStdString()
        << "], status \"" << s.status.toStdString() << '"';
}

ServerSide Shown(Main& m)
{
    ServerSide s;
    s.header = m.lblServerPath->text();
    const QList<QTreeWidgetItem*> selected = m.TView2->selectedItems();
    s.selected = selected.isEmpty() ? QString() : NodeKey(selected.first());
    for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i)
        s.rows << m.ListView2->topLevelItem(i)->text(0);
    s.rows.sort();
    s.status = m.StatusPanels[1]->text();
    return s;
}

ServerSide Listed(const QString& folder, const QStringList& rows)
{
    return {folder, folder, rows, PaneTexts::RemoteListed(static_cast<int>(rows.size()), folder)};
}

} // namespace

class ServerWaitTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        site.write("pub/one.txt", "1");
        site.write("pub/dir/inner.txt", "22");
        site.write("pub/dir/other.txt", "333");
        site.write("pub/two/a.txt", "4444");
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

    // Connected at /pub, the look-ahead done, and no listing of the folders below kept:
    // a click on one of them asks the server.
    Main& connect()
    {
        Main& m = startPanes();
        m.resize(900, 700);
        m.show();
        addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), QStringLiteral("/pub"));
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(" | ").toStdString();
        // The log-in folder is "/": /pub, the site's starting folder, is listed and
        // selected, not opened. Opened, its subfolders are listed behind it, and their
        // listings are then dropped before the stall.
        RemoteTree& tree = m.panes().remoteTree();
        // Opened as the user opens it, by a click on its arrow (the click ends the
        // expansion as the tree's rules have it).
        QTreeWidgetItem* pub = FindNode(m.TView2, QStringLiteral("/pub"));
        EXPECT_NE(pub, nullptr);
        if (pub) {
            const QRect at = m.TView2->visualItemRect(pub);
            QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {},
                              QPoint(at.left() - m.TView2->indentation() / 2, at.center().y()));
            EXPECT_TRUE(pub->isExpanded());
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&tree] {
                return tree.listings().find("/pub/dir") && tree.listings().find("/pub/two") &&
                       tree.lookAhead().idle();
            },
            20000));
        tree.DropListing(QStringLiteral("/pub/dir"));
        tree.DropListing(QStringLiteral("/pub/two"));
        return m;
    }

    // Where a click on the node of that folder lands; an empty key: beside the nodes,
    // below the last one; "list": beside the rows of the server list. Looked up at each
    // use: a session that ended meanwhile took the tree's items with it.
    static QWidget* place(Main& m, const QString& key)
    {
        return key == QLatin1String("list") ? m.ListView2->viewport() : m.TView2->viewport();
    }
    static QPoint spot(Main& m, const QString& key)
    {
        if (key == QLatin1String("list")) {
            const QWidget* rows = m.ListView2->viewport();
            return {rows->width() / 2, rows->height() - 2};
        }
        QTreeWidgetItem* node = FindNode(m.TView2, key.isEmpty() ? QStringLiteral("/pub") : key);
        if (!node)
            return {};
        m.TView2->scrollToItem(node);
        const QRect at = m.TView2->visualItemRect(node);
        return key.isEmpty() ? QPoint(at.center().x(), m.TView2->viewport()->height() - 2)
                             : at.center();
    }

    TempTree site;
    std::unique_ptr<FtpTestServer> server;
};

// A second click while the server keeps a folder click (or a Refresh of the list) waiting:
// the window is busy and takes no click, a half click (pressed during the wait, released
// after it) included. A click after the answer lists its own folder.
struct SecondClick
{
    const char* name;
    const char* target; // a node's key, "" beside the nodes, "list" beside the list's rows
    enum When { DuringWait, PressedDuringWait, AfterAnswer } when;
    const char* folder; // what the panes then show
    QStringList rows;
    bool refresh = false; // the wait is Remote Files > Refresh of /pub, not a click on /pub/dir
};

void PrintTo(const SecondClick& c, std::ostream* os)
{
    *os << c.name;
}

class ServerWaitSecondClick : public ServerWaitTest,
                              public ::testing::WithParamInterface<SecondClick>
{
};

TEST_P(ServerWaitSecondClick, LeavesOneFolderShownWithItsFiles)
{
    const SecondClick& c = GetParam();
    Main& m = connect();
    ASSERT_TRUE(m.panes().connected());
    const QPoint first = spot(m, QStringLiteral("/pub/dir"));
    ASSERT_FALSE(first.isNull());
    const QString target = QString::fromUtf8(c.target);
    const QPoint second = spot(m, target);
    ASSERT_FALSE(second.isNull());

    // The server stalls as /pub/dir is clicked (or /pub listed again), and answers a
    // while later. The timers
    // go with the window, so they cannot outlive the test; the second click notes
    // whether the window was still waiting when it came.
    RemoteTree& tree = m.panes().remoteTree();
    ASSERT_TRUE(tree.lookAhead().idle());
    ASSERT_FALSE(tree.listings().find("/pub/dir")) << "kept: no wait to come";
    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    bool clickedWaiting = false;
    if (c.when != SecondClick::AfterAnswer) {
        QTimer::singleShot(300, &m, [&] {
            clickedWaiting = !m.isEnabled();
            if (c.when == SecondClick::DuringWait)
                QTest::mouseClick(place(m, target), Qt::LeftButton, {}, second);
            else
                QTest::mousePress(place(m, target), Qt::LeftButton, {}, second);
        });
    }
    bool resumedWaiting = false;
    QTimer::singleShot(1500, &m, [&] {
        resumedWaiting = !m.isEnabled();
        ::kill(server->pid(), SIGCONT);
    });
    const ServerSide waited = c.refresh ? Listed(QStringLiteral("/pub"), {"one.txt"})
                                        : Listed(QStringLiteral("/pub/dir"),
                                                 {"inner.txt", "other.txt"});
    if (c.refresh)
        m.panes().remoteList().zRemoteFiles_Refresh_Click();
    else
        QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {}, first);
    ASSERT_TRUE(m.panes().connected()) << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(resumedWaiting) << "the click did not wait for the server";
    if (c.when != SecondClick::AfterAnswer)
        EXPECT_TRUE(clickedWaiting) << "the second click came after the wait";
    else
        EXPECT_EQ(Shown(m), waited);
    // The release of a press made during the wait comes after it; a click after the
    // answer comes whole.
    if (c.when == SecondClick::PressedDuringWait)
        QTest::mouseRelease(place(m, target), Qt::LeftButton, {}, second);
    else if (c.when == SecondClick::AfterAnswer) {
        ASSERT_FALSE(spot(m, target).isNull());
        QTest::mouseClick(place(m, target), Qt::LeftButton, {}, spot(m, target));
    }
    QTest::qWait(50); // anything the clicks left queued
    const QString folder = QString::fromUtf8(c.folder);
    EXPECT_EQ(Shown(m), folder.isEmpty() ? ServerSide{} : Listed(folder, c.rows));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerWaitSecondClick,
    ::testing::Values(
        SecondClick{"SameFolderDuringWait", "/pub/dir", SecondClick::DuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"OtherFolderDuringWait", "/pub/two", SecondClick::DuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"StartFolderDuringWait", "/pub", SecondClick::DuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"BesideNodesDuringWait", "", SecondClick::DuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"OtherFolderPressedDuringWait", "/pub/two", SecondClick::PressedDuringWait,
                    "/pub/dir", {"inner.txt", "other.txt"}},
        SecondClick{"StartFolderPressedDuringWait", "/pub", SecondClick::PressedDuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"BesideNodesPressedDuringWait", "", SecondClick::PressedDuringWait,
                    "/pub/dir", {"inner.txt", "other.txt"}},
        // The server list: its selection summary would take the status bar.
        SecondClick{"ListDuringWait", "list", SecondClick::DuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        SecondClick{"ListPressedDuringWait", "list", SecondClick::PressedDuringWait, "/pub/dir",
                    {"inner.txt", "other.txt"}},
        // Waits that are no click of the tree's own: the tree takes no click either.
        SecondClick{"RefreshThenBesideNodesDuringWait", "", SecondClick::DuringWait, "/pub",
                    {"one.txt"}, true},
        SecondClick{"RefreshThenOtherFolderDuringWait", "/pub/two", SecondClick::DuringWait,
                    "/pub", {"one.txt"}, true},
        SecondClick{"RefreshThenOtherFolderPressedDuringWait", "/pub/two",
                    SecondClick::PressedDuringWait, "/pub", {"one.txt"}, true},
        SecondClick{"SameFolderPressedDuringWait", "/pub/dir", SecondClick::PressedDuringWait,
                    "/pub/dir", {"inner.txt", "other.txt"}},
        SecondClick{"OtherFolderAfterAnswer", "/pub/two", SecondClick::AfterAnswer, "/pub/two",
                    {"a.txt"}},
        SecondClick{"StartFolderAfterAnswer", "/pub", SecondClick::AfterAnswer, "/pub", {"one.txt"}},
        // A click beside the nodes lists nothing: the header and the list are emptied, and
        // the status bar no longer tells of the folder they showed.
        SecondClick{"BesideNodesAfterAnswer", "", SecondClick::AfterAnswer, "", {}}),
    [](const ::testing::TestParamInfo<SecondClick>& info) { return std::string(info.param.name); });
