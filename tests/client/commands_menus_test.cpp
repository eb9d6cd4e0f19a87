// The four popup menus: their entries, captions, separators and keys; every entry's
// availability and caption in a table of situations (selection, connection,
// clipboard rows, path labels); the popups from the mouse; the shortcut keys acting
// on fresh availability.
#include "tests/client/commands_fixture.h"

#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The enabled entries of a menu by the names after their menu's prefix, in order.
QString Enabled(const QMenu* menu)
{
    // The names come out in menu order joined by single blanks, so one string compares the whole
    // menu. Separators are skipped explicitly because a separator is an action too and may count
    // as enabled. A menu that offers nothing gives an empty string.
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isEnabled())
            continue;
        const QString name = a->objectName();
        // "zLocalSubs_Upload" has its underscore at index 10, so mid(11) leaves "Upload". A name
        // without an underscore gives index -1 and is kept whole.
        out << name.mid(name.indexOf(QLatin1Char('_')) + 1);
    }
    return out.join(QLatin1Char(' '));
}

// A menu's entries as "name caption" lines, "-" for a separator.
QStringList Layout(const QMenu* menu)
{
    // The text is taken raw, so the ampersands of the mnemonics are part of the comparison. An
    // entry without a key ends after its caption, as in "zLocalSubs_New &New Folder...".
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString line = a->objectName() + QLatin1Char(' ') + a->text();
        if (!a->shortcut().isEmpty())
            line += QLatin1Char(' ') + a->shortcut().toString();
        out << line;
    }
    return out;
}

// The clipboard is a list widget whose rows are, in order, "Cut" or "Copy", the name of the source
// view, an empty row and a path. Old rows are cleared first, so an empty list stands for an empty
// clipboard.
void SetClipboard(Main& m, const QStringList& rows)
{
    m.lstClipBoard->clear();
    m.lstClipBoard->addItems(rows);
}

} // namespace

// Puts the panes into a chosen state by hand, then asks the menus to recompute themselves. The
// helpers set selection, connection and clipboard separately, so a table row can combine them
// freely. Three temporary folders stand in for a fixed, a network and a removable drive; each test
// starts the window itself with startPanes().
class MenusTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        fixed = tree.mkdir("fixed");
        // Exactly three files: the local files test asserts three rows and selects up to three of
        // them.
        tree.write("fixed/work/a.txt", "a");
        tree.write("fixed/work/b.txt", "b");
        tree.write("fixed/work/c.txt", "c");
        network = tree.mkdir("share");
        stick = tree.mkdir("stick");
        addVolume(fixed, platform::VolumeKind::Fixed);
        addVolume(network, platform::VolumeKind::Network);
        addVolume(stick, platform::VolumeKind::Removable);
    }

    // A server side without a server: what the menus read is the tree, the list,
    // the path label and the two buttons.
    void fakeOnLine(Main& m, bool onLine)
    {
        // The two buttons are always set opposite to each other. Tree, list and path label are
        // emptied on each call, so a loop that calls this once per case starts from the same
        // content with nothing selected.
        m.cmdConnect->setEnabled(!onLine);
        m.cmdDisconnect->setEnabled(onLine);
        m.zEditRemote->setEnabled(onLine);
        m.TView2->clear();
        m.ListView2->clear();
        m.lblServerPath->clear();
        // Off line the server side stays empty and its menu disabled; only the on line state gets
        // a root, a folder and files.
        if (!onLine)
            return;
        // One folder, "/pub", below the root "/" is enough to tell a root from an ordinary folder.
        // The path label stays empty here, so a test that needs a current server folder has to set
        // it after this call.
        QTreeWidgetItem* root =
            m.panes().AddRoot_Remote(QStringLiteral("/"), QStringLiteral("host"));
        AddNode(m.TView2, root, QStringLiteral("/pub"), QStringLiteral("pub"), SlotFolder);
        for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
            auto* row = new PaneItem(QStringList{QString::fromLatin1(name), "1 ", "date"});
            row->setData(0, TagRole, QStringLiteral(" 1"));
            m.ListView2->addTopLevelItem(row);
        }
    }

    void selectLocalRows(Main& m, int n)
    {
        // Selects the first n rows and drops any earlier selection; with n = 0 nothing remains
        // selected. n must not exceed the number of rows, since topLevelItem() returns null past
        // the end.
        m.ListView1->clearSelection();
        for (int i = 0; i < n; ++i)
            m.ListView1->topLevelItem(i)->setSelected(true);
    }
    void selectRemoteRows(Main& m, int n)
    {
        m.ListView2->clearSelection();
        for (int i = 0; i < n; ++i)
            m.ListView2->topLevelItem(i)->setSelected(true);
    }
    static void selectNode(QTreeWidget* tree, QTreeWidgetItem* node)
    {
        // Clearing the selection does not clear the current item, so both are set. A null node
        // leaves the tree with no selected and no current item.
        tree->clearSelection();
        tree->setCurrentItem(node);
        if (!node)
            tree->setCurrentItem(nullptr);
    }

    // Paths of the three drive folders, filled in SetUp(). The tests also use them as the keys
    // under which the drives are found in the local tree.
    std::string fixed, network, stick;
};

TEST_F(MenusTest, EntriesCaptionsSeparatorsAndKeys)
{
    Main& m = startPanes();
    EXPECT_EQ(m.zEditLocal->actions().size(), 2);
    EXPECT_EQ(m.zEditLocal->actions()[0]->menu(), menus().zLocalSubs);
    EXPECT_EQ(m.zEditLocal->actions()[1]->menu(), menus().zLocalFiles);
    EXPECT_EQ(m.zEditRemote->actions()[0]->menu(), menus().zRemoteSubs);
    EXPECT_EQ(m.zEditRemote->actions()[1]->menu(), menus().zRemoteFiles);
    EXPECT_EQ(menus().zLocalSubs->title(), QStringLiteral("Local Folders"));
    EXPECT_EQ(menus().zLocalFiles->title(), QStringLiteral("Local Files"));
    EXPECT_EQ(menus().zRemoteSubs->title(), QStringLiteral("Remote Folders"));
    EXPECT_EQ(menus().zRemoteFiles->title(), QStringLiteral("Remote Files"));
    // findChild() searches by object name, so this holds only if the menu carries that name and
    // belongs to the main window's object tree.
    EXPECT_EQ(m.findChild<QMenu*>(QStringLiteral("zLocalSubs")), menus().zLocalSubs);
    // Never in the menu bar.
    for (QAction* a : m.menuBar()->actions())
        EXPECT_TRUE(a->menu() != m.zEditLocal && a->menu() != m.zEditRemote);

    // Each view's keys stand beside the entries they run.
    EXPECT_EQ(Layout(menus().zLocalSubs),
              (QStringList{"zLocalSubs_Upload &Upload Folder... Ctrl+U", "-",
                           "zLocalSubs_Refresh Refresh F5", "-", "zLocalSubs_Cut Cu&t Ctrl+X",
                           "zLocalSubs_Copy &Copy Ctrl+C", "zLocalSubs_Paste &Paste... Ctrl+V", "-",
                           "zLocalSubs_Delete &Delete... Del", "zLocalSubs_Rename &Rename... F2",
                           "-", "zLocalSubs_New &New Folder...", "-",
                           "zLocalSubs_Properties Properties"}));
    // Whole layouts are compared, so adding, moving or renaming an entry, or changing its key,
    // means changing the list here as well.
    EXPECT_EQ(Layout(menus().zLocalFiles),
              (QStringList{"zLocalFiles_Open Open", "-", "zLocalFiles_Upload &Upload File... Enter", "-",
                           "zLocalFiles_Refresh &Refresh F5", "-", "zLocalFiles_Cut Cu&t Ctrl+X",
                           "zLocalFiles_Copy &Copy Ctrl+C", "zLocalFiles_Paste &Paste... Ctrl+V",
                           "-", "zLocalFiles_Delete &Delete... Del",
                           "zLocalFiles_Rename &Rename... F2", "-",
                           "zLocalFiles_SelectAll Select &All",
                           "zLocalFiles_Properties &Properties"}));
    EXPECT_EQ(Layout(menus().zRemoteSubs),
              (QStringList{"zRemoteSubs_Download Download Folder...", "-",
                           "zRemoteSubs_Refresh Refresh F5", "-", "zRemoteSubs_Cut Cut Ctrl+X",
                           "zRemoteSubs_Copy Copy Ctrl+C", "zRemoteSubs_Paste Paste Ctrl+V", "-",
                           "zRemoteSubs_Delete Delete Folder... Del",
                           "zRemoteSubs_Rename Rename Folder... F2", "-",
                           "zRemoteSubs_New &New Folder..."}));
    EXPECT_EQ(Layout(menus().zRemoteFiles),
              (QStringList{"zRemoteFiles_Download &Download File... Ctrl+D", "-",
                           "zRemoteFiles_Refresh Refresh F5", "-", "zRemoteFiles_Cut Cut Ctrl+X",
                           "zRemoteFiles_Copy Copy Ctrl+C", "zRemoteFiles_Paste Paste Ctrl+V", "-",
                           "zRemoteFiles_Delete &Delete File... Del",
                           "zRemoteFiles_Rename Ren&ame File... F2", "-",
                           "zRemoteFiles_SelectAll Select &All"}));
}

// Enter stands beside Upload File only to show the list's key: in the open popup it
// still picks the highlighted entry, never Upload File.
TEST_F(MenusTest, EnterInAnOpenPopupPicksTheHighlightedEntry)
{
    startPanes();
    QMenu* menu = menus().zLocalFiles;
    // Every entry except the separators is enabled, Upload File included. Were it disabled it
    // could not trigger anyway, and its zero count at the end would prove nothing.
    for (QAction* a : menu->actions())
        a->setEnabled(!a->isSeparator());
    QSignalSpy upload(menus().zLocalFiles_Upload, &QAction::triggered);
    QSignalSpy refresh(menus().zLocalFiles_Refresh, &QAction::triggered);
    // Qt has separate codes for the keypad's Enter and the main Return key, so each gets its own
    // round.
    for (const Qt::Key key : {Qt::Key_Enter, Qt::Key_Return}) {
        menu->popup(QPoint(10, 10));
        // popup() returns at once, so the test waits until the menu is on screen before it
        // highlights an entry and sends the key.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        menu->setActiveAction(menus().zLocalFiles_Refresh);
        QTest::keyClick(menu, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 5000));
    }
    // One Refresh for each of the two keys.
    EXPECT_EQ(refresh.count(), 2);
    EXPECT_EQ(upload.count(), 0);
}

TEST_F(MenusTest, LocalFoldersByTheSelectedNode)
{
    Main& m = startPanes();
    QTreeWidgetItem* root = m.TView1->topLevelItem(0);
    struct Case
    {
        const char* what;
        QTreeWidgetItem* node;
        bool onLine;
        bool clip;
        const char* enabled;
        const char* refresh;
    };
    // The subfolder is looked up only after its drive has been expanded, and the assertion ends
    // the test if there is still no node for it.
    FindNode(m.TView1, Q(fixed))->setExpanded(true);
    QTreeWidgetItem* folder = FindNode(m.TView1, Q(fixed + "/work"));
    ASSERT_NE(folder, nullptr);
    // The rows change one condition against another. Upload needs both an ordinary folder and a
    // connection: the fixed drive on line lacks it, and so does the folder off line. A drive never
    // offers Cut, Copy, Delete or Rename. The root and the network drive offer Refresh alone, even
    // with a filled clipboard, and with the longer caption.
    const Case cases[] = {
        {"nothing", nullptr, true, true, "Refresh", "Refresh All Folders"},
        {"the root", root, true, true, "Refresh", "Refresh All Folders"},
        {"a network drive", FindNode(m.TView1, Q(network)), true, true, "Refresh",
         "Refresh All Folders"},
        {"a fixed drive", FindNode(m.TView1, Q(fixed)), true, true, "Refresh Paste New Properties",
         "Refresh"},
        {"a removable drive", FindNode(m.TView1, Q(stick)), false, false, "Refresh New Properties",
         "Refresh"},
        {"a folder, off line", folder, false, false,
         "Refresh Cut Copy Delete Rename New Properties", "Refresh"},
        {"a folder, on line, clipboard", folder, true, true,
         "Upload Refresh Cut Copy Paste Delete Rename New Properties", "Refresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the local menus the connection is represented by the Disconnect button alone; the
        // server side need not be filled.
        m.cmdDisconnect->setEnabled(c.onLine);
        SetClipboard(m, c.clip ? QStringList{"Copy", "ListView1", "", "/x"} : QStringList{});
        selectNode(m.TView1, c.node);
        menus().MenuSubsConfig_Local();
        EXPECT_EQ(Enabled(menus().zLocalSubs), QLatin1String(c.enabled));
        EXPECT_EQ(menus().zLocalSubs_Refresh->text(), QLatin1String(c.refresh));
    }
    // A long operation disables the window, not the session.
    m.cmdDisconnect->setEnabled(true);
    selectNode(m.TView1, folder);
    // Disabling the window makes isEnabled() false for its child widgets too, cmdDisconnect
    // included, although nobody disabled the button itself. Upload must still be offered after the
    // recomputation, so the connection cannot be judged by the button's plain isEnabled().
    m.setEnabled(false);
    menus().MenuSubsConfig_Local();
    EXPECT_TRUE(menus().zLocalSubs_Upload->isEnabled());
    m.setEnabled(true);
}

TEST_F(MenusTest, LocalFilesBySelectionLabelAndClipboard)
{
    Main& m = startPanes();
    // Lists the folder with its three files. The count is asserted because selectLocalRows() is
    // called with up to 3 below and would run into null items in a shorter list.
    m.panes().SetPath_Local(Q(fixed + "/work"));
    ASSERT_EQ(m.ListView1->topLevelItemCount(), 3);
    struct Case
    {
        const char* what;
        int n;
        bool listed;
        bool onLine;
        QStringList clip;
        const char* enabled;
        const char* upload;
    };
    // The path lies in the very folder being listed. The local list offers Paste even then, unlike
    // the server list, which refuses files from its own folder.
    const QStringList fromList1{"Cut", "ListView1", "", Q(fixed + "/work/a.txt")};
    // The order of the cases matters, because the Upload caption carries over: one file sets the
    // singular, three set the plural, and none leaves it alone. So "none after three" expects
    // "&Upload Files..." only because of the case before it. Several files also lose Open, Rename
    // and Properties, and only clipboard rows from a file list, not from a folder tree, give
    // Paste.
    const Case cases[] = {
        {"nothing listed", 0, false, true, fromList1, "", "&Upload File..."},
        {"one file",
         1,
         true,
         false,
         {},
         "Open Refresh Cut Copy Delete Rename SelectAll Properties",
         "&Upload File..."},
        {"three files on line", 3, true, true, fromList1,
         "Upload Refresh Cut Copy Delete SelectAll", "&Upload Files..."},
        // The caption stays as it was with nothing selected.
        {"none after three", 0, true, true, {}, "Refresh SelectAll", "&Upload Files..."},
        {"from this very list", 0, true, true, fromList1, "Refresh Paste SelectAll",
         "&Upload Files..."},
        {"from the server list",
         0,
         true,
         true,
         {"Copy", "ListView2", "", "/a.txt"},
         "Refresh Paste SelectAll",
         "&Upload Files..."},
        {"a local folder",
         0,
         true,
         true,
         {"Copy", "TView1", "", Q(fixed)},
         "Refresh SelectAll",
         "&Upload Files..."},
        {"a server folder",
         0,
         true,
         true,
         {"Copy", "TView2", "", "/pub"},
         "Refresh SelectAll",
         "&Upload Files..."},
        {"one file again",
         1,
         true,
         true,
         {},
         "Open Upload Refresh Cut Copy Delete Rename "
         "SelectAll Properties",
         "&Upload File..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty path label means nothing is listed. The three rows are still in the list then,
        // yet no entry may be enabled, whatever the connection and the clipboard say.
        m.lblLocalPath->setText(c.listed ? Q(fixed + "/work") : QString());
        m.cmdDisconnect->setEnabled(c.onLine);
        SetClipboard(m, c.clip);
        selectLocalRows(m, c.n);
        menus().MenuFilesConfig_Local();
        EXPECT_EQ(Enabled(menus().zLocalFiles), QLatin1String(c.enabled));
        EXPECT_EQ(menus().zLocalFiles_Upload->text(), QLatin1String(c.upload));
    }
}

TEST_F(MenusTest, RemoteFoldersBySelectionConnectionAndClipboard)
{
    Main& m = startPanes();
    struct Case
    {
        const char* what;
        bool onLine;
        const char* selected; // key, or null
        QStringList clip;
        const char* enabled;
        const char* refresh;
    };
    // Paste depends on where the clipboard path lies. For the target "/", "/x.txt" is already
    // there and gives no Paste, while "/pub/x.txt" does. For "/pub", the folder "/pub/x" is
    // refused and "/other/x" accepted. Local files and local folders can both be pasted here, even
    // at the root.
    const Case cases[] = {
        {"off line", false, nullptr, {"Copy", "ListView1", "", "/a"}, "", "Refresh"},
        {"nothing selected",
         true,
         nullptr,
         {"Copy", "ListView1", "", "/a"},
         "Refresh",
         "Refresh All Folders"},
        {"the root, local files",
         true,
         "/",
         {"Copy", "ListView1", "", "/home/a.txt"},
         "Refresh Paste New",
         "Refresh All Folders"},
        {"the root, a local folder",
         true,
         "/",
         {"Cut", "TView1", "", "/home"},
         "Refresh Paste New",
         "Refresh All Folders"},
        {"the root, its own files",
         true,
         "/",
         {"Copy", "ListView2", "", "/x.txt"},
         "Refresh New",
         "Refresh All Folders"},
        {"the root, files of /pub",
         true,
         "/",
         {"Copy", "ListView2", "", "/pub/x.txt"},
         "Refresh Paste New",
         "Refresh All Folders"},
        {"the root, empty clipboard", true, "/", {}, "Refresh New", "Refresh All Folders"},
        {"a folder", true, "/pub", {}, "Download Refresh Cut Copy Delete Rename New", "Refresh"},
        {"a folder, its own folder cut",
         true,
         "/pub",
         {"Cut", "TView2", "", "/pub/x"},
         "Download Refresh Cut Copy Delete Rename New",
         "Refresh"},
        {"a folder, a folder from elsewhere",
         true,
         "/pub",
         {"Cut", "TView2", "", "/other/x"},
         "Download Refresh Cut Copy Paste Delete Rename New",
         "Refresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This rebuilds the server tree and deletes its old items, so the node has to be looked up
        // afresh in each case and must not be kept from the previous one.
        fakeOnLine(m, c.onLine);
        QTreeWidgetItem* node =
            c.selected ? FindNode(m.TView2, QLatin1String(c.selected)) : nullptr;
        selectNode(m.TView2, node);
        // The label gets the key of the selected node, so that selection and current server folder
        // agree; with no node it is empty.
        m.lblServerPath->setText(node ? NodeKey(node) : QString());
        SetClipboard(m, c.clip);
        menus().MenuSubsConfig_Remote();
        EXPECT_EQ(Enabled(menus().zRemoteSubs), QLatin1String(c.enabled));
        EXPECT_EQ(menus().zRemoteSubs_Refresh->text(), QLatin1String(c.refresh));
    }
}

TEST_F(MenusTest, RemoteFilesBySelectionConnectionAndClipboard)
{
    Main& m = startPanes();
    struct Case
    {
        const char* what;
        int n;
        int rows; // rows left in the list
        QStringList clip;
        const char* enabled;
        const char* download;
    };
    // Here Cut and Copy stay enabled with no file selected, unlike in the local list, while
    // Download needs a selection. With "/pub" as the current folder, "/pub/x.txt" gives no Paste
    // and "/x.txt" does; folders from either tree never do. An empty list loses Cut, Copy and
    // SelectAll but can still be pasted into. The Download caption carries over from case to case.
    const Case cases[] = {
        {"nothing selected", 0, 3, {}, "Refresh Cut Copy SelectAll", "&Download File..."},
        {"one file",
         1,
         3,
         {},
         "Download Refresh Cut Copy Delete Rename SelectAll",
         "&Download File..."},
        {"three files",
         3,
         3,
         {"Copy", "ListView1", "", "/a"},
         "Download Refresh Cut Copy Delete SelectAll",
         "&Download Files..."},
        {"none after three", 0, 3, {}, "Refresh Cut Copy SelectAll", "&Download Files..."},
        {"local files",
         0,
         3,
         {"Copy", "ListView1", "", "/home/a"},
         "Refresh Cut Copy Paste SelectAll",
         "&Download Files..."},
        {"files of this folder",
         0,
         3,
         {"Cut", "ListView2", "", "/pub/x.txt"},
         "Refresh Cut Copy SelectAll",
         "&Download Files..."},
        {"files of another folder",
         0,
         3,
         {"Cut", "ListView2", "", "/x.txt"},
         "Refresh Cut Copy Paste SelectAll",
         "&Download Files..."},
        {"a local folder",
         0,
         3,
         {"Copy", "TView1", "", "/home"},
         "Refresh Cut Copy SelectAll",
         "&Download Files..."},
        {"a server folder",
         0,
         3,
         {"Copy", "TView2", "", "/other"},
         "Refresh Cut Copy SelectAll",
         "&Download Files..."},
        {"an empty list",
         0,
         0,
         {"Copy", "ListView1", "", "/home/a"},
         "Refresh Cut Copy Paste",
         "&Download Files..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings back all three rows after a case that removed some. It also clears the path
        // label, so "/pub" has to be set afterwards.
        fakeOnLine(m, true);
        m.lblServerPath->setText(QStringLiteral("/pub"));
        // Deleting an item takes it out of its tree widget, so the count falls with each pass and
        // the loop ends.
        while (m.ListView2->topLevelItemCount() > c.rows)
            delete m.ListView2->topLevelItem(0);
        selectRemoteRows(m, c.n);
        SetClipboard(m, c.clip);
        menus().MenuFilesConfig_Remote();
        EXPECT_EQ(Enabled(menus().zRemoteFiles), QLatin1String(c.enabled));
        EXPECT_EQ(menus().zRemoteFiles_Download->text(), QLatin1String(c.download));
    }
    // Off line nothing is offered.
    fakeOnLine(m, false);
    menus().MenuFilesConfig_Remote();
    // A null QString compares equal to the empty string that Enabled() returns.
    EXPECT_EQ(Enabled(menus().zRemoteFiles), QString());
}

TEST_F(MenusTest, TheMouseOpensThePopupsWithFreshAvailability)
{
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    // The right button on empty space of the tree, nothing listed: only "Refresh All
    // Folders", about 100 ms later.
    m.lblLocalPath->clear();
    // Three pixels above the lower edge of the tree, at a window size meant to leave space below
    // the last node. The assertion makes sure that no item lies there.
    const QPoint empty(5, m.TView1->viewport()->height() - 3);
    ASSERT_EQ(m.TView1->itemAt(empty), nullptr);
    QTest::mouseClick(m.TView1->viewport(), Qt::RightButton, {}, empty);
    // The click only starts the timer; the popup follows once the event loop has run, which is why
    // its visibility is waited for.
    EXPECT_TRUE(m.tmrLocalSubsPopup->isActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return menus().zLocalSubs->isVisible(); }));
    EXPECT_EQ(Enabled(menus().zLocalSubs), QStringLiteral("Refresh"));
    EXPECT_EQ(menus().zLocalSubs_Refresh->text(), QStringLiteral("Refresh All Folders"));
    // An open popup takes the mouse, so it is closed before the next click goes to the list.
    menus().zLocalSubs->hide();

    // The right button on a file of the list: the Local Files menu at once.
    m.panes().SetPath_Local(Q(fixed + "/work"));
    QTreeWidgetItem* row = m.ListView1->topLevelItem(1);
    row->setSelected(true);
    QTest::mouseClick(m.ListView1->viewport(), Qt::RightButton, {},
                      m.ListView1->visualItemRect(row).center());
    // Checked without waiting, because this menu has to be open by the time the click returns,
    // with no timer in between.
    EXPECT_TRUE(menus().zLocalFiles->isVisible());
    EXPECT_TRUE(menus().zLocalFiles_Open->isEnabled());
    EXPECT_TRUE(menus().zLocalFiles_Rename->isEnabled());
    menus().zLocalFiles->hide();
}

TEST_F(MenusTest, ShortcutKeysActOnFreshAvailabilityOnly)
{
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    // Qt delivers a window's shortcuts only while that window is active, so being visible is not
    // enough for the key presses below.
    m.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&m] { return QApplication::activeWindow() == &m; }));
    QSignalSpy uploads(menus().zLocalSubs_Upload, &QAction::triggered);
    QSignalSpy downloads(menus().zRemoteFiles_Download, &QAction::triggered);

    // A folder selected and on line: Ctrl+U acts, though the menu was last computed
    // with nothing to offer.
    FindNode(m.TView1, Q(fixed))->setExpanded(true);
    selectNode(m.TView1, FindNode(m.TView1, Q(fixed + "/work")));
    m.cmdDisconnect->setEnabled(true);
    // Sets a stale state on purpose. The key press can trigger the entry only if the availability
    // is recomputed before the shortcut is acted on.
    menus().zLocalSubs_Upload->setEnabled(false);
    QTest::keyClick(&m, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(uploads.count(), 1);
    // A drive selected: nothing.
    selectNode(m.TView1, FindNode(m.TView1, Q(fixed)));
    QTest::keyClick(&m, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(uploads.count(), 1);
    // The key press before had left the entry enabled, so finding it disabled shows that this
    // press recomputed it too.
    EXPECT_FALSE(menus().zLocalSubs_Upload->isEnabled());

    // Ctrl+D: files selected on line act; off line the remote menu is disabled as a
    // whole, whatever its entries said last.
    fakeOnLine(m, true);
    // Two rows selected give one trigger for the whole selection, not one per file, and the plural
    // caption.
    selectRemoteRows(m, 2);
    QTest::keyClick(&m, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(downloads.count(), 1);
    EXPECT_EQ(menus().zRemoteFiles_Download->text(), QStringLiteral("&Download Files..."));
    // The two files are still selected and the entry was just enabled, so only the disabled menu
    // holds the key back.
    m.zEditRemote->setEnabled(false);
    QTest::keyClick(&m, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(downloads.count(), 1);
    m.zEditRemote->setEnabled(true);
    // Now the menu is enabled again and the empty selection alone has to stop the key. All three
    // presses of Ctrl+D together leave the count at 1.
    selectRemoteRows(m, 0);
    QTest::keyClick(&m, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(downloads.count(), 1);
}
