// The keys of the four views and the rename box: a key runs the entry its menu shows
// beside it, and the rename box opens only on a deliberate second click.
#include "tests/client/commands_fixture.h"
#include "tests/support/ftpserver.h"

#include <QListWidget>
#include <QStyleHints>

#include <memory>

namespace {

// Drives the local and server panes with simulated mouse clicks and key presses and checks the
// outcome in the views, the clipboard list and the files on disk. A fixture builds a small folder
// tree, shows the window on one folder and offers helpers that find, select and click items. The
// key tests are tables of cases: each sets up its state, sends its key to the focused view and
// runs its check. Cases in a table share one window and one folder tree, so a later case may build
// on what an earlier one left. The server tests add an FTP server on a second temporary tree and
// run the same kind of table against it.
QLineEdit* OpenEditor(QTreeWidget* view)
{
    // Qt makes the in-place editor a child of the viewport, not of the view. A closed one can
    // linger there hidden until its deferred deletion, so only a visible one counts as open.
    for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// The rows of the clipboard list from top to bottom. The checks below rely on the layout: the
// verb, the name of the source view, an empty row, then the path copied.
QStringList ClipRows(const Main& m)
{
    QStringList out;
    for (int i = 0; i < m.lstClipBoard->count(); ++i)
        out << m.lstClipBoard->item(i)->text();
    return out;
}

} // namespace

class PaneKeysTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // The returned path is the prefix of the folder paths and node keys in the tests, as in
        // work + "/one"; the calls on tree take paths relative to its root instead.
        work = tree.mkdir("vol/work");
        tree.write("vol/work/one/a.txt", "alpha");
        tree.write("vol/work/one/b.txt", "bravo");
        tree.mkdir("vol/work/one/sub");
        tree.write("vol/work/two/c.txt", "charlie");
        // The volume has to be registered before open() runs startPanes(), which loads the drives.
        addVolume(tree.path() + "/vol", platform::VolumeKind::Fixed);
        // The interval belongs to the whole application, so a test that changes it would affect
        // the tests after it. It is kept here for TearDown.
        m_interval = QApplication::doubleClickInterval();
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT ended the test early, so a changed interval does not
        // leak.
        QApplication::setDoubleClickInterval(m_interval);
        CommandsTest::TearDown();
    }

    // Starts the panes, shows the window and lists the given folder. The window is shown and made
    // active before any test sets focus or clicks, since hidden items have no usable position and
    // focus needs an active window.
    Main& open(const std::string& folder)
    {
        Main& m = startPanes();
        m.resize(900, 700);
        m.show();
        QApplication::setActiveWindow(&m);
        m.panes().SetPath_Local(Q(folder));
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_EQ(m.lblLocalPath->text(), Q(folder));
        // With the confirmation off, the Delete cases run straight through and the tests can
        // demand that no message box appeared.
        m.zConfirmDelete->setChecked(false);
        return m;
    }
    // Null when the tree has no such node; the folder deletion case relies on that.
    QTreeWidgetItem* Node(Main& m, const std::string& key) { return FindNode(m.TView1, Q(key)); }
    // Compares the whole text of the first column, case included, and gives null when no row
    // matches.
    static QTreeWidgetItem* Row(QTreeWidget* list, const char* name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == QLatin1String(name))
                return list->topLevelItem(i);
        return nullptr;
    }
    // Exactly this row selected, and current.
    static void select(QTreeWidget* list, const char* name)
    {
        // Cleared first so rows left selected by an earlier case do not join the command. A failed
        // ASSERT below leaves this helper only; the calling test goes on.
        list->clearSelection();
        QTreeWidgetItem* row = Row(list, name);
        ASSERT_NE(row, nullptr) << name;
        list->setCurrentItem(row);
        row->setSelected(true);
    }
    // The point is in viewport coordinates, which is why the clicks are sent to the viewport and
    // not to the view.
    static QPoint At(QTreeWidget* view, QTreeWidgetItem* item)
    {
        return view->visualItemRect(item).center();
    }
    static void click(QTreeWidget* view, QTreeWidgetItem* item)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(view, item));
    }

    std::string work;
    int m_interval = 400;
};

// The second click comes after the double-click interval and nothing follows it: the
// rename box opens, once the interval has passed again. The click that selected the
// item, a quick second click, a double-click and a key after the click open nothing.
TEST_F(PaneKeysTest, OnlyASlowSecondClickWithNothingAfterItOpensTheRenameBox)
{
    Main& m = open(work + "/one");
    for (QTreeWidget* view : {m.TView1, m.ListView1}) {
        SCOPED_TRACE(view->objectName().toStdString());
        // Both rounds start from the same folder, whatever the round before did to the view.
        m.panes().SetPath_Local(Q(work + "/one"));
        QTreeWidgetItem* item = view == m.TView1 ? Node(m, work + "/one") : Row(m.ListView1, "a.txt");
        ASSERT_NE(item, nullptr);
        view->setFocus();

        // Already selected (the listed folder, a row the program selected): the first
        // click on it is the selecting click.
        QApplication::setDoubleClickInterval(150);
        view->setCurrentItem(item);
        click(view, item);
        // Three times the 150 ms interval, so a box started by the first click would be open by
        // now.
        QTest::qWait(450);
        EXPECT_EQ(OpenEditor(view), nullptr);

        // A slow second click.
        click(view, item);
        // More than 450 ms have passed since the first click, beyond the 150 ms interval, so this
        // one is slow. The box opens after a delay, hence the polling.
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenEditor(view) != nullptr; }, 5000));
        // Escape gives up the edit; the label is then checked to be the old one.
        if (QLineEdit* e = OpenEditor(view))
            QTest::keyClick(e, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenEditor(view) == nullptr; }, 5000));
        EXPECT_EQ(item->text(0), view == m.TView1 ? QStringLiteral("one") : QStringLiteral("a.txt"));

        // A long interval: whatever follows the second click comes within it.
        QApplication::setDoubleClickInterval(700);
        click(view, item);
        // 800 ms outlasts the 700 ms interval, so the next click is a slow one and would open the
        // box if nothing followed it.
        QTest::qWait(800);
        // A key follows: the keys are not typed into a box.
        click(view, item);
        QTest::keyClick(view, Qt::Key_Home);
        // Waits past the 700 ms in which the box would have opened, so a null editor means the key
        // called it off.
        QTest::qWait(900);
        EXPECT_EQ(OpenEditor(view), nullptr);
        // A double-click follows.
        QTest::qWait(800);
        click(view, item);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, At(view, item));
        QTest::qWait(900);
        EXPECT_EQ(OpenEditor(view), nullptr);
        // A second click within the interval is no second click (an interval long
        // enough that no busy machine lets it pass between two clicks in a row).
        QApplication::setDoubleClickInterval(2500);
        click(view, item);
        click(view, item);
        // Again longer than the interval, 2600 against 2500 ms, so a box started by either click
        // would have shown.
        QTest::qWait(2600);
        EXPECT_EQ(OpenEditor(view), nullptr);
        // A slow click on the selected node's expand arrow opens or closes the node
        // and nothing else.
        if (view == m.TView1) {
            // Together with the 2600 ms above, 3400 ms have passed since the last click, more than
            // the 2500 ms still in force, so the click on the arrow is a slow one.
            QTest::qWait(800);
            const QRect label = view->visualItemRect(item);
            // The item's rectangle begins after the indentation, and the arrow sits in the strip
            // just left of it. With a left edge of 40 and an indentation of 20, the click lands at
            // x = 30.
            const QPoint arrow(label.left() - view->indentation() / 2, label.center().y());
            // Makes sure the computed point still falls on this item's row; otherwise the checks
            // below would prove nothing.
            ASSERT_EQ(view->itemAt(arrow), item);
            // The clicks before may have left the node open or closed, so the test looks for a
            // change and not for a fixed state.
            const bool expanded = item->isExpanded();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, arrow);
            QTest::qWait(900);
            EXPECT_EQ(OpenEditor(view), nullptr);
            EXPECT_NE(item->isExpanded(), expanded);
        }
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(tree.exists("vol/work/one/a.txt"));
}

// Ctrl+U while a folder's rename box is open: the box goes without renaming and the
// line editor never takes the key as "delete the line".
TEST_F(PaneKeysTest, ACommandKeyClosesAnOpenRenameBoxWithoutApplyingIt)
{
    Main& m = open(work + "/one");
    struct Case
    {
        QTreeWidget* view;
        QAction* rename;
        QKeySequence key;
    };
    const Case cases[] = {
        {m.TView1, menus().zLocalSubs_Rename, QKeySequence(Qt::CTRL | Qt::Key_U)},
        {m.TView1, menus().zLocalSubs_Rename, QKeySequence(Qt::Key_F5)},
        {m.ListView1, menus().zLocalFiles_Rename, QKeySequence(Qt::Key_F5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        // Each case starts from the same listed folder, as the key of the case before ran a
        // command.
        m.panes().SetPath_Local(Q(work + "/one"));
        // The list's rename entry works on a selected row, while the tree's works on the listed
        // folder.
        if (c.view == m.ListView1)
            Row(m.ListView1, "a.txt")->setSelected(true);
        ASSERT_TRUE(choose(c.rename));
        QLineEdit* editor = OpenEditor(c.view);
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        // This text would become the new name if closing the box applied it: vol/work/datalocal
        // for the tree, vol/work/one/datalocal for the list. Both are checked below.
        editor->setText(QStringLiteral("datalocal"));
        // A key sequence can hold several combinations; these have one, which is split into key
        // and modifiers for keyClick.
        const QKeyCombination k = c.key[0];
        // Sent to the editor, where the keyboard focus is while the box is open, so the command
        // has to get past the line editor.
        QTest::keyClick(editor, k.key(), k.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenEditor(c.view) == nullptr; }, 5000));
        // Lets events still queued after the box closed run before the disk is checked.
        QTest::qWait(50);
        EXPECT_TRUE(tree.exists("vol/work/one/a.txt"));
        EXPECT_TRUE(tree.exists("vol/work/one"));
        EXPECT_FALSE(tree.exists("vol/work/datalocal"));
        EXPECT_FALSE(tree.exists("vol/work/one/datalocal"));
    }
}

// Every key of the local side, in the view it belongs to, does what its entry does.
TEST_F(PaneKeysTest, EachLocalKeyRunsItsEntry)
{
    Main& m = open(work + "/one");
    struct Case
    {
        const char* name;
        QTreeWidget* view;
        QKeySequence key;
        std::function<void()> before;
        std::function<void()> check;
    };
    auto listed = [&m] { return m.lblLocalPath->text(); };
    // The order matters. The paste case needs the b.txt copied just before it, the list's Delete
    // removes the late.txt that its F5 case brought in, and the tree's Delete comes last because
    // it removes the folder "two" used by the cases above it.
    const Case cases[] = {
        {"tree F5 lists again", m.TView1, QKeySequence(Qt::Key_F5),
         [&] { tree.write("vol/work/one/new.txt", "n"); },
         [&] { EXPECT_NE(Row(m.ListView1, "new.txt"), nullptr); }},
        {"tree Ctrl+C copies the folder", m.TView1, QKeySequence(Qt::CTRL | Qt::Key_C), {},
         [&] {
             // Only the verb and the source view are compared; the rows after them are left out.
             EXPECT_EQ(ClipRows(m).mid(0, 2), (QStringList{"Copy", "TView1"}));
         }},
        {"tree Ctrl+X cuts the folder", m.TView1, QKeySequence(Qt::CTRL | Qt::Key_X), {},
         [&] { EXPECT_EQ(ClipRows(m).mid(0, 2), (QStringList{"Cut", "TView1"})); }},
        {"tree F2 opens the rename box", m.TView1, QKeySequence(Qt::Key_F2), {},
         [&] {
             QLineEdit* e = OpenEditor(m.TView1);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->text(), QStringLiteral("one"));
             // Closes the box again, or the next case would start with an editor open.
             QTest::keyClick(e, Qt::Key_Escape);
         }},
        {"tree Backspace goes to the parent", m.TView1, QKeySequence(Qt::Key_Backspace), {},
         [&] { EXPECT_EQ(listed(), Q(work)); }},
        {"tree Enter opens the folder", m.TView1, QKeySequence(Qt::Key_Return),
         [&] { m.TView1->setCurrentItem(Node(m, work + "/one/sub")); },
         [&] {
             EXPECT_EQ(listed(), Q(work + "/one/sub"));
             EXPECT_TRUE(Node(m, work + "/one/sub")->isExpanded());
         }},
        {"list Ctrl+C copies the rows", m.ListView1, QKeySequence(Qt::CTRL | Qt::Key_C),
         [&] {
             // The Enter case left one/sub listed, so the folder holding b.txt is listed again
             // first.
             m.panes().SetPath_Local(Q(work + "/one"));
             select(m.ListView1, "b.txt");
         },
         [&] {
             EXPECT_EQ(ClipRows(m),
                       (QStringList{"Copy", "ListView1", "", Q(work + "/one/b.txt")}));
         }},
        {"list Ctrl+V pastes them", m.ListView1, QKeySequence(Qt::CTRL | Qt::Key_V),
         [&] {
             // The listed folder is where the paste goes: the copy is expected in "two", with the
             // original still in "one".
             m.panes().SetPath_Local(Q(work + "/two"));
             m.ListView1->clearSelection();
         },
         [&] {
             EXPECT_EQ(tree.read("vol/work/two/b.txt"), "bravo");
             EXPECT_TRUE(tree.exists("vol/work/one/b.txt"));
         }},
        {"list F5 lists again", m.ListView1, QKeySequence(Qt::Key_F5),
         [&] { tree.write("vol/work/two/late.txt", "l"); },
         [&] { EXPECT_NE(Row(m.ListView1, "late.txt"), nullptr); }},
        {"list F2 opens the rename box", m.ListView1, QKeySequence(Qt::Key_F2),
         [&] { select(m.ListView1, "c.txt"); },
         [&] {
             QLineEdit* e = OpenEditor(m.ListView1);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->text(), QStringLiteral("c.txt"));
             QTest::keyClick(e, Qt::Key_Escape);
         }},
        {"list Delete deletes the rows", m.ListView1, QKeySequence(Qt::Key_Delete),
         [&] { select(m.ListView1, "late.txt"); },
         [&] { EXPECT_FALSE(tree.exists("vol/work/two/late.txt")); }},
        {"list Backspace goes to the parent", m.ListView1, QKeySequence(Qt::Key_Backspace), {},
         [&] { EXPECT_EQ(listed(), Q(work)); }},
        {"tree Delete deletes the folder", m.TView1, QKeySequence(Qt::Key_Delete),
         [&] { m.panes().SetPath_Local(Q(work + "/two")); },
         [&] {
             // Both the disk and the tree are checked, so a node left behind for a deleted folder
             // fails too.
             EXPECT_FALSE(tree.exists("vol/work/two"));
             EXPECT_EQ(Node(m, work + "/two"), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases written with {} have an empty function here, and calling it would throw.
        if (c.before)
            c.before();
        c.view->setFocus();
        const QKeyCombination k = c.key[0];
        QTest::keyClick(c.view, k.key(), k.keyboardModifiers());
        c.check();
        // Handles pending events, such as the deferred deletion of a closed editor, before the
        // next case.
        QTest::qWait(0);
    }
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}

// Adds an FTP server on a temporary tree of its own. Files written to that tree directly change
// the server's folder without the client knowing, which is how the F5 cases get something new to
// find.
class RemotePaneKeysTest : public PaneKeysTest
{
protected:
    void SetUp() override
    {
        PaneKeysTest::SetUp();
        site.write("pub/one.txt", "1");
        site.write("pub/two.txt", "22");
        site.mkdir("pub/dir");
        server = std::make_unique<FtpTestServer>(site.path());
        // A fatal failure in SetUp keeps the test body from running, so the test does not try to
        // connect to a server that is not there.
        ASSERT_TRUE(server->start()) << server->error();
    }
    void TearDown() override
    {
        // The client side is taken down while the server still runs; the server stops after it.
        PaneKeysTest::TearDown();
        server.reset();
    }
    TempTree site;
    std::unique_ptr<FtpTestServer> server;
};

// The server side's keys, on line.
TEST_F(RemotePaneKeysTest, EachServerKeyRunsItsEntry)
{
    Main& m = open(work + "/one");
    addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
            QStringLiteral("secret"), QStringLiteral("/pub"));
    m.cmdConnect->click();
    // Checked right after the click without waiting, so connecting has to be finished when the
    // click returns.
    ASSERT_TRUE(m.panes().connected()) << boxTexts().join(" | ").toStdString();
    auto listed = [&m] { return m.lblServerPath->text(); };
    struct Case
    {
        const char* name;
        QTreeWidget* view;
        QKeySequence key;
        std::function<void()> before;
        std::function<void()> check;
    };
    // Order matters here as well: Ctrl+X has no setup and cuts the one.txt row still selected from
    // the copy case, and the last three cases walk from /pub/dir to /pub to "/".
    const Case cases[] = {
        {"tree F5 lists again", m.TView2, QKeySequence(Qt::Key_F5),
         [&] { site.write("pub/new.txt", "n"); },
         [&] { EXPECT_NE(Row(m.ListView2, "new.txt"), nullptr); }},
        {"list Ctrl+C copies the rows", m.ListView2, QKeySequence(Qt::CTRL | Qt::Key_C),
         [&] { select(m.ListView2, "one.txt"); },
         [&] { EXPECT_EQ(ClipRows(m).mid(0, 2), (QStringList{"Copy", "ListView2"})); }},
        {"list Ctrl+X cuts them", m.ListView2, QKeySequence(Qt::CTRL | Qt::Key_X), {},
         [&] { EXPECT_EQ(ClipRows(m).mid(0, 2), (QStringList{"Cut", "ListView2"})); }},
        {"tree Ctrl+C copies the folder", m.TView2, QKeySequence(Qt::CTRL | Qt::Key_C),
         [&] { m.TView2->setCurrentItem(FindNode(m.TView2, QStringLiteral("/pub"))); },
         [&] { EXPECT_EQ(ClipRows(m).mid(0, 2), (QStringList{"Copy", "TView2"})); }},
        {"list F2 opens the rename box", m.ListView2, QKeySequence(Qt::Key_F2),
         [&] { select(m.ListView2, "two.txt"); },
         [&] {
             QLineEdit* e = OpenEditor(m.ListView2);
             ASSERT_NE(e, nullptr);
             QTest::keyClick(e, Qt::Key_Escape);
         }},
        {"list F5 lists again", m.ListView2, QKeySequence(Qt::Key_F5),
         [&] { site.write("pub/late.txt", "l"); },
         [&] { EXPECT_NE(Row(m.ListView2, "late.txt"), nullptr); }},
        {"list Delete deletes the rows", m.ListView2, QKeySequence(Qt::Key_Delete),
         [&] { select(m.ListView2, "late.txt"); },
         [&] {
             // The file must be gone from the folder the server serves, and its row from the list
             // without a refresh by the test.
             EXPECT_FALSE(site.exists("pub/late.txt"));
             EXPECT_EQ(Row(m.ListView2, "late.txt"), nullptr);
         }},
        {"tree Enter opens the folder", m.TView2, QKeySequence(Qt::Key_Return),
         [&] { m.TView2->setCurrentItem(FindNode(m.TView2, QStringLiteral("/pub/dir"))); },
         [&] { EXPECT_EQ(listed(), QStringLiteral("/pub/dir")); }},
        {"list Backspace goes to the parent", m.ListView2, QKeySequence(Qt::Key_Backspace), {},
         [&] { EXPECT_EQ(listed(), QStringLiteral("/pub")); }},
        {"tree Backspace goes to the parent", m.TView2, QKeySequence(Qt::Key_Backspace), {},
         [&] { EXPECT_EQ(listed(), QStringLiteral("/")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        c.view->setFocus();
        const QKeyCombination k = c.key[0];
        QTest::keyClick(c.view, k.key(), k.keyboardModifiers());
        c.check();
    }
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}
