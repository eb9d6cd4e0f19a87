// The local folder tree and file list on real temporary folders: the volumes and
// their states, subfolders one level ahead, the trash folders, the click, collapse
// and refresh rules, the readiness message, the listing, the icon cache and the
// selection summary.
#include "client/panes/panetexts.h"
#include "common/sizetext.h"
#include "tests/client/panes_fixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Takes the key as a std::string because the tests build their paths from TempTree strings. The
// tests check the result for null before using it where a missing node is a likely failure.
QTreeWidgetItem* Node(Main& m, const std::string& key)
{
    return FindNode(m.TView1, QString::fromStdString(key));
}

// Clicks a node the way the mouse does: press, release, the control's own work.
void ClickNode(Main& m, QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton)
{
    // The scroll comes first because visualItemRect answers in viewport coordinates: for a node
    // outside the visible part the centre would lie off the viewport and the click would miss it.
    m.TView1->scrollToItem(node);
    const QRect r = m.TView1->visualItemRect(node);
    QTest::mouseClick(m.TView1->viewport(), button, {}, r.center());
}

} // namespace

using LocalPanes = PanesTest;

// Five volumes are added, one of each kind, yet six nodes are expected: "/" has a node of its own
// besides them. The kind decides the picture slot, and also whether the node is read at start-up
// or waits for a click.
TEST_F(LocalPanes, VolumesGetTheirSlotsTextsAndStates)
{
    const std::string fixed = tree.mkdir("fixed");
    tree.mkdir("fixed/inside");
    const std::string stick = tree.mkdir("stick");
    tree.mkdir("stick/photos");
    const std::string cd = tree.mkdir("cd");
    const std::string share = tree.mkdir("share");
    const std::string ram = tree.mkdir("ram");
    addVolume(fixed, VolumeKind::Fixed);
    addVolume(stick, VolumeKind::Removable);
    addVolume(cd, VolumeKind::Optical);
    addVolume(share, VolumeKind::Network);
    addVolume(ram, VolumeKind::Unknown);
    // The volumes must be added before the client starts, because the tree checked below is the
    // one built during start-up.
    Main& m = startPanes();

    ASSERT_EQ(m.TView1->topLevelItemCount(), 1);
    QTreeWidgetItem* root = m.TView1->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Drives"));
    EXPECT_EQ(NodeKey(root), QStringLiteral("Drives"));
    EXPECT_EQ(NodeSlot(root), 5);
    EXPECT_TRUE(root->isExpanded());

    // One expected node under "Drives": its key is the volume's full path, while the text shows
    // only the last part in brackets, with a state after it for volumes that were not read yet.
    struct Case
    {
        std::string key;
        QString text;
        int slot;
        bool fetched;
    };
    const Case cases[] = {
        {"/", QStringLiteral("(/)"), 7, true},
        {fixed, QStringLiteral("(fixed)"), 7, true},
        {stick, QStringLiteral("(stick) Not Yet Tried"), 6, false},
        {cd, QStringLiteral("(cd) Not Yet Tried"), 8, false},
        {share, QStringLiteral("(share)"), 9, true},
        {ram, QStringLiteral("(ram)"), 1, true},
    };
    ASSERT_EQ(root->childCount(), 6);
    for (const Case& c : cases) {
        QTreeWidgetItem* n = Node(m, c.key);
        ASSERT_NE(n, nullptr) << c.key;
        EXPECT_EQ(n->parent(), root) << c.key;
        EXPECT_EQ(n->text(0), c.text) << c.key;
        EXPECT_EQ(NodeSlot(n), c.slot) << c.key;
        EXPECT_EQ(NodeFetched(n), c.fetched) << c.key;
        // DriveImage must give the same slot that the node already has. The variable starts at 0,
        // a slot no case expects, so a call that leaves it unwritten fails too.
        int slot = 0;
        m.panes().localTree().DriveImage(Q(c.key), slot);
        EXPECT_EQ(slot, c.slot) << c.key;
    }
    // Removable and optical volumes are not touched until they are clicked.
    EXPECT_EQ(Node(m, stick)->childCount(), 0);
    EXPECT_EQ(childTexts(Node(m, fixed)), QStringList{QStringLiteral("inside")});

    // The first click lists the stick and drops "Not Yet Tried"; the Tag becomes 0.
    tree.write("stick/a.txt", "a");
    // a.txt was written after start-up, so its row can only come from a read of the disk made by
    // this click.
    m.panes().localTree().NodeClick(Node(m, stick));
    EXPECT_EQ(Node(m, stick)->text(0), QStringLiteral("(stick)"));
    EXPECT_EQ(Node(m, stick)->data(0, TagRole).toInt(), 0);
    // Listing files and fetching subfolders are separate steps: the click shows a.txt, but the
    // node does not count as fetched although stick/photos exists on the disk.
    EXPECT_FALSE(NodeFetched(Node(m, stick)));
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(m.lblLocalPath->text(), Q(stick));
}

// The folders differ in the case of their names and in depth, so one tree shows both the sort
// order and how far ahead the subfolders are read.
TEST_F(LocalPanes, SubfoldersAreFetchedOneLevelAheadAndSorted)
{
    const std::string vol = tree.mkdir("vol");
    for (const char* d : {"b", "A", "c", "b/x", "b/x/deep", "A/y"})
        tree.mkdir(std::string("vol/") + d);
    tree.write("vol/file.txt", "not a folder");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();

    QTreeWidgetItem* v = Node(m, vol);
    // file.txt lies in the same folder but gets no node, since the tree holds folders only.
    EXPECT_EQ(childTexts(v), (QStringList{"A", "b", "c"}));
    // At this point the volume knows its children, but A/y and b/x have not been looked for. The
    // children's flags must still be false, or start-up would have read one level too many.
    for (int i = 0; i < v->childCount(); ++i)
        EXPECT_FALSE(NodeFetched(v->child(i)));
    // Expanding a node is what fetches the children of each of its children, so that every visible
    // folder can show whether it has subfolders.
    v->setExpanded(true);
    // Each child now knows its own children, the grandchildren do not yet.
    QTreeWidgetItem* b = Node(m, vol + "/b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(NodeFetched(b));
    EXPECT_EQ(childTexts(b), QStringList{QStringLiteral("x")});
    EXPECT_EQ(NodeKey(b->child(0)), Q(vol + "/b/x"));
    EXPECT_FALSE(NodeFetched(b->child(0)));
    EXPECT_EQ(b->child(0)->childCount(), 0);
    // Fetched nodes are not fetched again: a new folder appears only after a rebuild.
    tree.mkdir("vol/b/later");
    // The node b is already marked fetched, so this call returns with the old children and
    // vol/b/later stays unseen, although it is on the disk by now.
    m.panes().localTree().LoadSubs_Local(Q(vol + "/b"));
    EXPECT_EQ(childTexts(b), QStringList{QStringLiteral("x")});
    // A child added later to a fetched node goes in its sorted place.
    AddNode(m.TView1, v, Q(vol + "/B2"), QStringLiteral("B2"), SlotFolder);
    // Shows that the order ignores case: by plain character codes "B2" would come before "b",
    // giving A, B2, b, c. Here it lands between "b" and "c".
    EXPECT_EQ(childTexts(v), (QStringList{"A", "b", "B2", "c"}));
}

// Two kinds of folder are kept out of the tree under some conditions only, so each kind appears
// here both where it is hidden and where it must stay.
TEST_F(LocalPanes, TrashOnlyAtAVolumeRootAndMountPointsOnlyAsVolumes)
{
    const std::string vol = tree.mkdir("vol");
    for (const char* d : {".Trash-1000", ".trash", ".TRASH-0", ".Trash-abc", "keep",
                          "keep/.Trash-1000", "keep/.Trash", "mnt", "mnt/inner", "mnt/other"})
        tree.mkdir(std::string("vol/") + d);
    addVolume(vol, VolumeKind::Fixed);
    // The second volume's root lies inside the first one, which makes vol/mnt/inner both a folder
    // of vol and a volume.
    addVolume(vol + "/mnt/inner", VolumeKind::Fixed);
    Main& m = startPanes();

    // At the volume's root .Trash-1000, .trash and .TRASH-0 are left out whatever their case,
    // while .Trash-abc stays because what follows the dash is not a number.
    EXPECT_EQ(childTexts(Node(m, vol)), (QStringList{".Trash-abc", "keep", "mnt"}));
    // The expansion fetches the children of keep and mnt. Without it both nodes would be empty and
    // the next checks would have nothing to compare.
    Node(m, vol)->setExpanded(true);
    EXPECT_EQ(childTexts(Node(m, vol + "/keep")), (QStringList{".Trash", ".Trash-1000"}));
    // The inner volume is a node of its own under "Drives", not again under its parent.
    EXPECT_EQ(childTexts(Node(m, vol + "/mnt")), QStringList{QStringLiteral("other")});
    QTreeWidgetItem* inner = Node(m, vol + "/mnt/inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent(), m.TView1->topLevelItem(0));
    EXPECT_EQ(inner->text(0), QStringLiteral("(inner)"));
}

// The node's fetched flag counts as a give-up mark here: one failed listing leaves it false so
// that another attempt is possible, the second one sets it and ends the attempts.
TEST_F(LocalPanes, AnUnlistableVolumeRootIsMarkedNotReadyOnceThenGivenUp)
{
    const std::string vol = tree.mkdir("vol");
    tree.mkdir("vol/sub");
    addVolume(vol, VolumeKind::Fixed);
    fs.unlistable.push_back(vol);
    // A fixed volume is read during start-up, so the first of the two failures has already
    // happened when this call returns.
    Main& m = startPanes();
    QTreeWidgetItem* v = Node(m, vol);
    EXPECT_EQ(v->text(0), QStringLiteral("(vol) Not Ready"));
    EXPECT_FALSE(NodeFetched(v));
    // A failure during start-up is told only through the node's text; no message box may stop the
    // client from opening.
    EXPECT_TRUE(boxes.empty());
    // The second failure marks the node fetched with no children.
    m.panes().localTree().LoadSubs_Local(Q(vol));
    EXPECT_TRUE(NodeFetched(v));
    EXPECT_EQ(v->childCount(), 0);
    EXPECT_EQ(v->text(0), QStringLiteral("(vol) Not Ready"));
}

// Covers both answers to the readiness message. Cancel leaves the volume marked and the file list
// untouched, Retry repeats the check until the volume answers.
TEST_F(LocalPanes, AVolumeThatIsNotReadyAsksRetryOrCancel)
{
    const std::string stick = tree.mkdir("stick");
    tree.write("stick/a.txt", "a");
    const std::string other = tree.mkdir("other");
    tree.write("other/b.txt", "b");
    addVolume(stick, VolumeKind::Removable);
    addVolume(other, VolumeKind::Fixed);
    // The error can be set before start-up because a removable volume is not touched until it is
    // clicked, so no box appears too early.
    fs.errors[stick] = 71;
    Main& m = startPanes();
    LocalTree& t = m.panes().localTree();
    // Lists another folder first, which gives the label and the list something to show. Only then
    // can the test tell that the failed click empties the label but keeps the rows.
    t.SetPath_Local(Q(other));
    ASSERT_EQ(m.lblLocalPath->text(), Q(other));

    answer = [](const MsgBox::Call&) { return MsgBox::AnsCancel; };
    t.NodeClick(Node(m, stick));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Disk not ready"));
    EXPECT_EQ(boxes[0].buttons, MsgBox::RetryCancel);
    EXPECT_EQ(boxes[0].icon, MsgBox::Critical);
    // The box carries the volume's path as its title, which tells the user which of several
    // volumes is meant.
    EXPECT_EQ(boxes[0].title, Q(stick));
    EXPECT_EQ(Node(m, stick)->text(0), QStringLiteral("(stick) Not Ready"));
    EXPECT_EQ(m.lblLocalPath->text(), QString());
    // The list keeps what it showed.
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{QStringLiteral("b.txt")});

    // Retry tries again; once the volume answers its text is plain again.
    boxes.clear();
    // The answer removes the error before it returns Retry, so the next attempt succeeds and
    // exactly one box is counted. With the error left in place the question would come back after
    // each Retry.
    answer = [this, stick](const MsgBox::Call&) {
        fs.errors.erase(stick);
        return MsgBox::AnsRetry;
    };
    // A different number from the first part, 57 instead of 71, so the message must be chosen anew
    // from the current error and not kept from the earlier failure.
    fs.errors[stick] = 57;
    EXPECT_TRUE(t.CheckDriveReady(Q(stick)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Device I/O error"));
    EXPECT_EQ(Node(m, stick)->text(0), QStringLiteral("(stick)"));
    // The key of the "Drives" root is no volume, so there is nothing that could be ready and the
    // answer is false.
    EXPECT_FALSE(t.CheckDriveReady(PaneTexts::DrivesRoot));
}

// Needs no fixture, since DriveProblem is a plain look-up from a number to a text.
TEST(DriveProblems, EveryErrorNumberHasItsMessage)
{
    // Several numbers share a text, as 72, 74 and 76 do. The texts are compared whole, so the
    // carriage return that ends the one for 32 and 70 is part of the expected value.
    const std::pair<int, const char*> cases[] = {
        {32, "Permission denied.\r"},
        {70, "Permission denied.\r"},
        {57, "Device I/O error"},
        {61, "Disk full"},
        {67, "Too many files or disk full"},
        {68, "Disk not ready"},
        {71, "Disk not ready"},
        {72, "Bad Disk"},
        {74, "Bad Disk"},
        {76, "Bad Disk"},
        {5, "Unknown Drive problem"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(PaneTexts::DriveProblem(n), QString::fromLatin1(text)) << n;
}

// A folder that is already listed is read again only when the list is empty. Adding files between
// the clicks shows through the row count whether the disk was read.
TEST_F(LocalPanes, NodeClicksListOnceAndTheRootListsNothing)
{
    const std::string vol = tree.mkdir("vol");
    // Writing the file also creates the folder d above it, which is why no mkdir comes before.
    tree.write("vol/d/one.txt", "1");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    // Real mouse clicks follow, and these need a window that is shown and large enough for its
    // items to have rectangles on the screen.
    m.resize(900, 700);
    m.show();
    LocalTree& t = m.panes().localTree();
    Node(m, vol)->setExpanded(true);
    QTreeWidgetItem* d = Node(m, vol + "/d");
    ClickNode(m, d);
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{QStringLiteral("one.txt")});
    EXPECT_EQ(m.lblLocalPath->text(), Q(vol + "/d"));
    EXPECT_EQ(m.StatusPanels[1]->text(),
              QStringLiteral("Local: 1 Files in folder: ") + Q(vol + "/d"));
    EXPECT_FALSE(m.panes().state.ItemClicked); // the click cleared it

    // The same folder again: not listed again while its list is not empty.
    tree.write("vol/d/two.txt", "2");
    // Calls the handler directly. two.txt is on the disk by now, so a count that stays at 1 proves
    // that nothing was read.
    t.NodeClick(d);
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 1);
    // An empty list is listed again.
    m.ListView1->clear();
    // Emptying the view is enough to lift the rule: the same click on the same node now finds both
    // files.
    t.NodeClick(d);
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 2);

    // The root: the path label is emptied, the list keeps what it showed.
    ClickNode(m, m.TView1->topLevelItem(0));
    EXPECT_EQ(m.lblLocalPath->text(), QString());
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 2);
}

// A click that hits no node must not leave the label or the list naming a folder that is no longer
// selected.
TEST_F(LocalPanes, ClickOnEmptySpaceClearsSelectionListAndLabel)
{
    const std::string vol = tree.mkdir("vol");
    tree.write("vol/a.txt", "a");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    m.panes().SetPath_Local(Q(vol));
    ASSERT_EQ(m.ListView1->topLevelItemCount(), 1);
    // Collapsing the whole tree leaves one row at the top, which frees the lower part of the
    // viewport for the click.
    m.TView1->collapseAll();
    // A collapse leaves this flag set, and the next click is expected to clear it. Here the
    // collapse came from code, so the flag is reset by hand and the click below counts as an
    // ordinary one.
    m.panes().state.NodeCollapsed = false; // no click followed the collapse
    const QPoint empty(5, m.TView1->viewport()->height() - 3);
    // Guards the test's own set-up: if a node lay under the point, the click would select it and
    // the checks below would say nothing about empty space.
    ASSERT_EQ(m.TView1->itemAt(empty), nullptr);
    QTest::mouseClick(m.TView1->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(m.TView1->selectedItems().isEmpty());
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(m.lblLocalPath->text(), QString());
}

// The collapsed node is always p/c and only the selection changes. A selection below it, p/c/g, is
// the one case in which nothing is listed.
TEST_F(LocalPanes, CollapseListsTheNodeWhenTheSelectionIsItOrAnAncestorOrNone)
{
    const std::string vol = tree.mkdir("vol");
    tree.write("vol/p/c/g/f.txt", "f");
    tree.write("vol/p/c/own.txt", "o");
    tree.write("vol/p/up.txt", "u");
    addVolume(vol, VolumeKind::Fixed);
    struct Case
    {
        const char* selected; // relative to vol, "" none, "-" the volume itself
        bool listed;
    };
    const Case cases[] = {{"p/c", true}, {"p", true}, {"-", true}, {"", true}, {"p/c/g", false}};
    for (const Case& c : cases) {
        // Starts the client anew for each case, so that no expanded node, selection or flag
        // carries over from the case before.
        Main& m = startPanes();
        m.panes().SetPath_Local(Q(vol + "/p/c/g"));
        // Emptied on purpose: any row found after the collapse must have been put there by the
        // collapse itself.
        m.ListView1->clear();
        // Turns the short form into a key: "p/c" becomes vol/p/c, "-" becomes vol, and "" stays
        // empty. The middle test looks at the first character, which is the closing zero for an
        // empty text.
        const std::string sel = std::string(c.selected) == "-" ? vol
                                : *c.selected                  ? vol + "/" + c.selected
                                                               : "";
        // SetPath_Local left p/c/g selected. Clearing that first gives the "none" case its state
        // and keeps it from mixing with the others.
        m.TView1->clearSelection();
        if (!sel.empty())
            m.TView1->setCurrentItem(Node(m, sel));
        Node(m, vol + "/p/c")->setExpanded(false);
        EXPECT_EQ(m.ListView1->topLevelItemCount() > 0, c.listed) << c.selected;
        if (c.listed) {
            // own.txt lies directly in p/c. f.txt below it or up.txt above it would mean that the
            // wrong folder was listed.
            EXPECT_EQ(rowTexts(m.ListView1), QStringList{QStringLiteral("own.txt")}) << c.selected;
            EXPECT_EQ(m.TView1->currentItem(), Node(m, vol + "/p/c"));
        }
        // The flag is set by every collapse, whether or not it led to a listing.
        EXPECT_TRUE(m.panes().state.NodeCollapsed);
    }
}

// The saved path may name a folder that was deleted since the last run. The tree then opens as far
// as the parent but selects nothing, so the label does not name a folder that is not listed.
TEST_F(LocalPanes, StartUpFolderThatIsGoneOpensDownToItsParent)
{
    const std::string vol = tree.mkdir("vol");
    tree.mkdir("vol/parent/sibling");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    m.panes().SetPath_Local(Q(vol + "/parent/gone"));
    EXPECT_TRUE(Node(m, vol + "/parent")->isExpanded());
    EXPECT_TRUE(m.TView1->selectedItems().isEmpty());
    EXPECT_EQ(m.lblLocalPath->text(), QString());
    // Opening the path expands nodes from code. The flag this may set must be clear afterwards, or
    // the next click would be taken for part of an expansion.
    EXPECT_FALSE(m.panes().state.NodeExpanded);
    // A folder whose parent is gone too: nothing selected, nothing named.
    m.panes().SetPath_Local(Q(vol + "/nothing/here"));
    EXPECT_TRUE(m.TView1->selectedItems().isEmpty());
    EXPECT_EQ(m.lblLocalPath->text(), QString());
    // The folder itself: opened, selected, listed.
    tree.write("vol/parent/sibling/s.txt", "s");
    m.panes().SetPath_Local(Q(vol + "/parent/sibling"));
    EXPECT_EQ(m.TView1->currentItem(), Node(m, vol + "/parent/sibling"));
    EXPECT_EQ(m.lblLocalPath->text(), Q(vol + "/parent/sibling"));
    // Only a folder that was really listed ends up here as the last path; the next click on the
    // same node is compared with it.
    EXPECT_EQ(m.panes().state.LastPath_Local, Q(vol + "/parent/sibling"));
}

// Refresh has two ways of working, chosen by the path label. With a folder named it updates that
// folder's children in place, and with an empty label it builds the whole tree again.
TEST_F(LocalPanes, RefreshReadsTheListedFoldersSubfoldersAgainAndRebuildsWithNoneListed)
{
    const std::string vol = tree.mkdir("vol");
    tree.mkdir("vol/a/deep");
    tree.mkdir("vol/c");
    tree.mkdir("vol/gone");
    tree.write("vol/f1", "1");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    LocalTree& t = m.panes().localTree();
    m.panes().SetPath_Local(Q(vol));
    Node(m, vol)->setExpanded(true);
    Node(m, vol + "/a")->setExpanded(true);
    // Kept for a comparison of pointers after the refresh: an equal text would not show whether
    // the node was replaced by a new one.
    QTreeWidgetItem* a = Node(m, vol + "/a");
    // Made and removed outside the program.
    tree.mkdir("vol/b/inner");
    // rmdir removes only an empty folder, which vol/gone is; the result is checked because the
    // later comparison relies on the folder being gone.
    ASSERT_EQ(::rmdir(tree.file("vol/gone").c_str()), 0);
    tree.write("vol/f2", "2");
    t.zLocalSubs_Refresh_Click();
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"f1", "f2"}));
    // The new folder in its place, fetched one level ahead like its siblings; the gone
    // one gone; the expanded branch the same node, still expanded, with its child.
    EXPECT_EQ(childTexts(Node(m, vol)), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(childTexts(Node(m, vol + "/b")), QStringList{QStringLiteral("inner")});
    EXPECT_EQ(Node(m, vol + "/a"), a);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(childTexts(a), QStringList{QStringLiteral("deep")});
    EXPECT_EQ(m.lblLocalPath->text(), Q(vol));

    // The empty label stands for "no folder listed" and makes the next refresh a full rebuild. The
    // pointer a must not be used after it, so the folder is looked up by key again.
    m.lblLocalPath->clear();
    tree.mkdir("vol/d");
    t.zLocalSubs_Refresh_Click();
    EXPECT_EQ(childTexts(Node(m, vol)), (QStringList{"a", "b", "c", "d"}));
    // A rebuild does not remember which branches were open, in contrast to the refresh in place
    // above.
    EXPECT_FALSE(Node(m, vol + "/a")->isExpanded());
}

// Deleting and renaming are offered for real folders only. The "Drives" root and a volume's own
// node refuse both, and FolderSelected has to agree in each case.
TEST_F(LocalPanes, DeleteKeyActsOnFoldersOnlyAndLabelEditsFollowTheSameRule)
{
    const std::string vol = tree.mkdir("vol");
    tree.mkdir("vol/a");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    int deletes = 0;
    // The hook takes the place of the delete command, so the key's effect is counted and nothing
    // is removed from the disk.
    m.panes().hooks.zLocalSubs_Delete = [&] { ++deletes; };
    m.show();
    m.TView1->setFocus();
    struct Case
    {
        QTreeWidgetItem* node;
        int deletes;
    };
    const Case cases[] = {
        {m.TView1->topLevelItem(0), 0}, {Node(m, vol), 0}, {Node(m, vol + "/a"), 1}};
    for (const Case& c : cases) {
        m.TView1->setCurrentItem(c.node);
        deletes = 0;
        QTest::keyClick(m.TView1, Qt::Key_Delete);
        EXPECT_EQ(deletes, c.deletes) << NodeKey(c.node).toStdString();
        // A key press must leave no mouse button recorded, or later code could take it for a
        // click.
        EXPECT_EQ(m.panes().state.LastMouseButton, 0);
        EXPECT_EQ(m.panes().localTree().FolderSelected(), c.deletes == 1);
        // A label edit starts only where Rename would be offered.
        m.TView1->editItem(c.node);
        // The editor of an item view is a child of its viewport. For a node that may not be edited
        // none is created and the search gives null.
        auto* editor = m.TView1->viewport()->findChild<QLineEdit*>();
        EXPECT_EQ(editor != nullptr && editor->isVisible(), c.deletes == 1);
        if (editor)
            QTest::keyClick(editor, Qt::Key_Escape);
        // The view gets rid of a closed editor only when events are processed. Without this wait
        // the next case could find the old editor and take it for its own.
        EXPECT_EVENTUALLY(!m.TView1->viewport()->findChild<QLineEdit*>() ||
                          !m.TView1->viewport()->findChild<QLineEdit*>()->isVisible());
    }
}

// Every kind of entry a folder can easily hold is put side by side. Links are judged by what they
// lead to: the one to a file is listed, the one to a folder and the dangling one are not.
TEST_F(LocalPanes, ListingShowsFilesOnlyHiddenIncludedNothingSelected)
{
    const std::string dir = tree.mkdir("list");
    tree.write("list/b.txt", std::string(1024, 'x'));
    tree.write("list/.hidden", "h");
    tree.write("list/A.txt", "a");
    tree.mkdir("list/sub");
    symlink("b.txt", tree.file("list/link-to-b").c_str());
    symlink("missing", tree.file("list/dangling").c_str());
    symlink("sub", tree.file("list/link-to-sub").c_str());
    mkfifo(tree.file("list/fifo").c_str(), 0600);
    // A sparse file beyond 4 GiB.
    {
        // ftruncate sets the length without writing the data, so the file takes next to no space.
        // 5000000000 is above 4294967296, and a size cut to 32 bits would come out as 705032704.
        const int fd = ::open(tree.file("list/big.iso").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);
        ::close(fd);
    }
    Main& m = startPanes();
    LocalList& l = m.panes().localList();
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    // The five names also show the order: "A.txt" before "b.txt" and "big.iso", with the hidden
    // file first.
    EXPECT_EQ(rowTexts(m.ListView1),
              (QStringList{".hidden", "A.txt", "b.txt", "big.iso", "link-to-b"}));
    EXPECT_TRUE(m.ListView1->selectedItems().isEmpty());
    EXPECT_EQ(m.lblLocalPath->text(), Q(dir));
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 5 Files in folder: ") + Q(dir));
    QTreeWidgetItem* big = m.ListView1->topLevelItem(3);
    // The exact byte count is kept beside the shown text, as decimal digits after a leading space.
    // The size column shows a shortened form from which the bytes could not be summed.
    EXPECT_EQ(big->data(0, TagRole).toString(), QStringLiteral(" 5000000000"));
    EXPECT_EQ(big->text(1), Q(SizeText(5000000000ULL)));
    EXPECT_EQ(m.ListView1->topLevelItem(2)->data(0, TagRole).toString(), QStringLiteral(" 1024"));
    EXPECT_FALSE(big->text(2).trimmed().isEmpty());

    // A folder with only subfolders lists nothing and says so.
    tree.mkdir("only/x");
    ASSERT_TRUE(l.LoadFiles_Local(Q(tree.file("only"))));
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(m.StatusPanels[1]->text(),
              QStringLiteral("Local: 0 Files in folder: ") + Q(tree.file("only")));
    // A folder that cannot be read: nothing shown, nothing named as shown.
    EXPECT_FALSE(l.LoadFiles_Local(Q(tree.file("no-such-folder"))));
    // The label named the folder "only" until now. The failed call must empty it, since that
    // folder's listing is no longer what is shown.
    EXPECT_EQ(m.lblLocalPath->text(), QString());
}

// Files of one kind share one image, so the cache grows with the number of kinds and not with the
// number of files.
TEST_F(LocalPanes, FiveHundredFilesOfThreeKindsBuildThreeImages)
{
    const std::string dir = tree.mkdir("many");
    const char* kinds[] = {".txt", ".png", ".html"};
    for (int i = 0; i < 500; ++i)
        tree.write("many/f" + std::to_string(i) + kinds[i % 3], "");
    Main& m = startPanes();
    LocalList& l = m.panes().localList();
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    // ImageList2 holds the images, IconSysIndex the system icon index behind each image, and
    // ItemIcon the slot used by each row. The first two must stay equally long.
    EXPECT_EQ(l.ImageList2.size(), 3);
    EXPECT_EQ(l.IconSysIndex.size(), 3u);
    ASSERT_EQ(l.ItemIcon.size(), 500u);
    // Rows of one kind share a slot; the slot's table index is that kind's icon.
    std::map<int, int> perSlot;
    // Counts the rows per slot. The kinds follow i % 3, so the 500 files split into 167 .txt, 167
    // .png and 166 .html.
    for (int slot : l.ItemIcon)
        ++perSlot[slot];
    EXPECT_EQ(perSlot.size(), 3u);
    std::vector<int> counts;
    for (const auto& [slot, n] : perSlot)
        counts.push_back(n);
    // Which kind gets which slot depends on the order of the rows, so the counts are sorted before
    // they are compared.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{166, 167, 167}));
    // The expected indexes are asked for with one file of each kind, f0.txt, f1.png and f2.html,
    // because their values depend on the system the test runs on.
    std::vector<int> expected, got = l.IconSysIndex;
    for (int k = 0; k < 3; ++k)
        expected.push_back(
            l.GetSysIconIndex(Q(tree.file(std::string("many/f") + std::to_string(k) + kinds[k]))));
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // Every row shows the one image of its kind.
    std::map<QString, std::set<qint64>> imagesOfKind;
    for (int i = 0; i < m.ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m.ListView1->topLevelItem(i);
        EXPECT_FALSE(row->icon(0).isNull());
        // Groups by the part after the last dot. Copies of one icon share a cacheKey, so a kind
        // whose rows show the same image leaves a single key in its set.
        imagesOfKind[row->text(0).section(QLatin1Char('.'), -1)].insert(row->icon(0).cacheKey());
    }
    ASSERT_EQ(imagesOfKind.size(), 3u);
    std::set<qint64> all;
    for (const auto& [kind, keys] : imagesOfKind) {
        EXPECT_EQ(keys.size(), 1u) << kind.toStdString();
        all.insert(keys.begin(), keys.end());
    }
    // One key per kind and three keys in all: together this rules out two kinds sharing an image.
    EXPECT_EQ(all.size(), 3u);
    // The next listing starts its cache afresh.
    tree.write("one/x.txt", "");
    ASSERT_TRUE(l.LoadFiles_Local(Q(tree.file("one"))));
    EXPECT_EQ(l.ImageList2.size(), 1);
    // The braces make a list with the single value 1, not a list of one zero. The slots are
    // counted from 1.
    EXPECT_EQ(l.ItemIcon, std::vector<int>{1});
}

// The divisor is 1000, not 1024: 1536 + 500 bytes are 2036 and read 2.036 Kb.
TEST_F(LocalPanes, SelectionSummaryCountsBytesDividedByAThousand)
{
    const std::string dir = tree.mkdir("sum");
    tree.write("sum/a", std::string(1536, 'a'));
    tree.write("sum/b", std::string(500, 'b'));
    tree.write("sum/c", std::string(4000, 'c'));
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    LocalList& l = m.panes().localList();
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    QTreeWidget* list = m.ListView1;
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    // Set by hand because the rows were selected from code. A mouse press on a row would set it
    // before the click handler runs.
    m.panes().state.ItemClicked = true;
    l.Click();
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 2 Files selected, 2.036 Kb"));

    // The locale's decimal separator; a whole number has none.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The same two rows are summed again, so the decimal separator is the only thing that may
    // differ from the text before.
    m.panes().state.ItemClicked = true;
    l.Click();
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 2 Files selected, 2,036 Kb"));
    // The default locale belongs to the whole process, so it is put back before the next text is
    // checked and before other tests run.
    QLocale::setDefault(QLocale::c());
    l.zLocalFiles_SelectAll_Click();
    EXPECT_EQ(list->selectedItems().size(), 3);
    // The third file adds its 4000 bytes: 1536 + 500 + 4000 = 6036.
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 3 Files selected, 6.036 Kb"));

    // A click on empty space clears the selection: 0 files, 0 Kb.
    const QPoint empty(5, list->viewport()->height() - 3);
    ASSERT_EQ(list->itemAt(empty), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 0 Files selected, 0 Kb"));

    // A click on a row selects it and sums it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(2)).center());
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 1 Files selected, 4 Kb"));

    // The right button shows the Local Files menu at once, after configuring it.
    QStringList calls;
    // Both hooks write to one list, which makes the order of the calls visible as well as their
    // number.
    m.panes().hooks.MenuFilesConfig_Local = [&] { calls << "config"; };
    m.panes().hooks.showLocalFilesPopup = [&] { calls << "popup"; };
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->visualItemRect(list->topLevelItem(2)).center());
    // Compared without waiting: this menu is shown within the click, unlike the folder tree's
    // menu, which comes through a timer.
    EXPECT_EQ(calls, (QStringList{"config", "popup"}));
}

// The keyboard changes the selection without a mouse click, so the summary must follow the
// selection itself and not the click handler alone.
TEST_F(LocalPanes, TheSummaryFollowsEveryChangeOfTheSelection)
{
    const std::string dir = tree.mkdir("keys");
    tree.write("keys/a", std::string(1000, 'a'));
    tree.write("keys/b", std::string(2000, 'b'));
    tree.write("keys/c", std::string(3000, 'c'));
    Main& m = startPanes();
    m.show();
    LocalList& l = m.panes().localList();
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    QTreeWidget* list = m.ListView1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 1 Files selected, 1 Kb"));
    // The view's own select-all and the keys change it without a click.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Local: 3 Files selected, 6 Kb"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->selectedItems().size(), 1);
    // The expected number is taken from the row that the Down key selected. All sizes are whole
    // thousands, so the integer division loses nothing.
    EXPECT_EQ(m.StatusPanels[1]->text(),
              QStringLiteral("Local: 1 Files selected, %1 Kb")
                  .arg(TagBytes(list->selectedItems().first()) / 1000));
    // A new listing names its folder; the cleared selection does not overwrite that.
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    EXPECT_EQ(m.StatusPanels[1]->text(), PaneTexts::LocalListed(3, Q(dir)));
}

// There is one direction for the whole list. Each click turns it round, even when the click
// changes the column at the same time.
TEST_F(LocalPanes, ColumnClicksSwitchTheDirectionWhicheverColumn)
{
    const std::string dir = tree.mkdir("sort");
    tree.write("sort/b", "xx");
    tree.write("sort/a", "xxx");
    tree.write("sort/C", "x");
    Main& m = startPanes();
    LocalList& l = m.panes().localList();
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"a", "b", "C"}));
    struct Case
    {
        int column;
        Qt::SortOrder order;
        QStringList names;
    };
    // The sizes run against the names: a has 3 bytes, b 2 and C 1. The third case changes to the
    // size column and still turns ascending into descending, which puts a first.
    const Case cases[] = {
        {0, Qt::DescendingOrder, {"C", "b", "a"}},
        {0, Qt::AscendingOrder, {"a", "b", "C"}},
        {1, Qt::DescendingOrder, {"a", "b", "C"}}, // "3 ", "2 ", "1 "
        {1, Qt::AscendingOrder, {"C", "b", "a"}},
    };
    for (const Case& c : cases) {
        // Emits the header's signal directly, so the window need not be shown and no click
        // position has to be worked out.
        m.ListView1->header()->sectionClicked(c.column);
        EXPECT_EQ(l.sortKey(), c.column);
        EXPECT_EQ(l.sortOrder(), c.order);
        EXPECT_EQ(rowTexts(m.ListView1), c.names) << c.column;
    }
    // The next listing keeps the key and the direction.
    ASSERT_TRUE(l.LoadFiles_Local(Q(dir)));
    // The last case left the size column ascending, which gives C, b, a. A listing that went back
    // to sorting by name would give a, b, C.
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"C", "b", "a"}));
}

namespace {

// The arrow drawn at the right end of a header section: +1 pointing up (narrow at the
// top), -1 pointing down, 0 when none is drawn.
int ArrowDirection(QHeaderView* header, int section)
{
    // Works on the drawn pixels, because the indicator's stored order does not tell which way the
    // style really paints the arrow.
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
    // Only the last 30 pixels of the section are searched, which keeps the column's title out of
    // the count. The limit at 0 covers sections narrower than that.
    const int left = std::max(0, right - 30);
    std::vector<int> dark(static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right && x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 110)
                ++dark[static_cast<size_t>(y)];
    int top = -1, bottom = -1;
    // Finds the first and last row of the arrow. Rows with 20 or more dark pixels are skipped,
    // since an arrow is narrower than that and a line across the strip is not.
    for (int y = 0; y < image.height(); ++y)
        if (dark[static_cast<size_t>(y)] > 0 && dark[static_cast<size_t>(y)] < 20) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    // No dark row at all, or a single one, gives no shape from which a direction could be read.
    if (top < 0 || bottom == top)
        return 0;
    const int t = dark[static_cast<size_t>(top)], b = dark[static_cast<size_t>(bottom)];
    // Compares the widths at both ends: 1 dark pixel at the top and 7 at the bottom is an arrow
    // pointing up. Equal widths count as no arrow.
    return t < b ? 1 : t > b ? -1 : 0;
}

} // namespace

// The arrow points up over an ascending list and down over a descending one, after
// clicks on the real header as after the listing.
TEST_F(LocalPanes, TheSortArrowPointsTheWayTheListIsSorted)
{
    const std::string dir = tree.mkdir("arrow");
    for (const char* f : {"a", "b", "c"})
        tree.write(std::string("arrow/") + f, f);
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    ASSERT_TRUE(m.panes().localList().LoadFiles_Local(Q(dir)));
    QHeaderView* header = m.ListView1->header();
    for (int click = 0; click < 3; ++click) {
        SCOPED_TRACE(click);
        const QStringList rows = rowTexts(m.ListView1);
        // The expected direction is read from the rows themselves, so the check holds after each
        // click without counting clicks. The first pass looks at the arrow left by the listing
        // alone.
        const int sorted = rows.first() < rows.last() ? 1 : -1;
        EXPECT_EQ(ArrowDirection(header, 0), sorted) << rows.join(",").toStdString();
        // Ten pixels inside the left edge, so that the press lands on the section and not on the
        // border used for resizing it.
        const QPoint at(header->sectionViewportPosition(0) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
}

TEST_F(LocalPanes, SizeAndDateSortByBytesAndTimeNotByTheirTexts)
{
    ASSERT_TRUE(MakeSortFiles(tree, "sizes"));
    Main& m = startPanes();
    LocalList& l = m.panes().localList();
    const QString dir = Q(tree.file("sizes"));
    ASSERT_TRUE(l.LoadFiles_Local(dir));
    // The callback lists the folder again in the middle of the shared check. A failing ASSERT in
    // it leaves only the lambda, though the test still counts as failed.
    expectSortedByValue(m.ListView1, l, [&] { ASSERT_TRUE(l.LoadFiles_Local(dir)); });
}

TEST_F(LocalPanes, TheDragRestoreTimerKeepsDraggedRowsSelectedForFiftyTicks)
{
    const std::string dir = tree.mkdir("drag");
    for (const char* f : {"a", "b", "c"})
        tree.write(std::string("drag/") + f, "x");
    Main& m = startPanes();
    ASSERT_TRUE(m.panes().localList().LoadFiles_Local(Q(dir)));
    // Lays out the clipboard list as a drag does: the action, the name of the source list, the
    // source folder, and the dragged files from row 3 on.
    for (const QString& row : {QStringLiteral("Copy"), QStringLiteral("ListView1"), Q(dir),
                               Q(dir + "/a"), Q(dir + "/c")})
        m.lstClipBoard->addItem(row);
    m.tmrRestoreLV1Selections->start();
    // The timer is expected to stop itself when its ticks are used up; the test never stops it and
    // only waits.
    EXPECT_EVENTUALLY_WITH_TIMEOUT(!m.tmrRestoreLV1Selections->isActive(), 5000);
    QStringList selected;
    for (QTreeWidgetItem* r : m.ListView1->selectedItems())
        selected << r->text(0);
    // Sorted because the order in which selectedItems returns the rows is not part of what is
    // tested.
    selected.sort();
    EXPECT_EQ(selected, (QStringList{"a", "c"}));
    // The tick counter is back at its starting value, ready for the next drag.
    EXPECT_EQ(m.panes().state.RestoreTicks_LV1, 1);
    EXPECT_TRUE(m.panes().localList().clickRename());
}

TEST_F(LocalPanes, RightClickOnTheTreeShowsTheFolderMenuThroughItsTimer)
{
    const std::string vol = tree.mkdir("vol");
    tree.mkdir("vol/a");
    addVolume(vol, VolumeKind::Fixed);
    Main& m = startPanes();
    m.resize(900, 700);
    m.show();
    // Selects a first, so that the right click on vol has to move the selection and not merely
    // keep it.
    m.panes().SetPath_Local(Q(vol + "/a"));
    QStringList calls;
    m.panes().hooks.MenuSubsConfig_Local = [&] { calls << "config"; };
    m.panes().hooks.showLocalSubsPopup = [&] { calls << "popup"; };
    // A right click on another node picks that folder for the menu.
    ClickNode(m, Node(m, vol), Qt::RightButton);
    EXPECT_EQ(m.TView1->currentItem(), Node(m, vol));
    EXPECT_EQ(m.panes().MouseNode(), Node(m, vol));
    EXPECT_EQ(m.lblLocalPath->text(), Q(vol));
    EXPECT_EQ(m.panes().state.LastMouseButton, 2);
    // The menu is opened by a timer after the click, so the calls are waited for. The
    // configuration must come first, since it prepares the menu that is then shown.
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(calls, (QStringList{"config", "popup"}), 5000);
    // On empty space: no folder is selected or listed, the menu still comes.
    calls.clear();
    m.TView1->collapseAll();
    m.panes().state.NodeCollapsed = false;
    const QPoint empty(5, m.TView1->viewport()->height() - 3);
    QTest::mouseClick(m.TView1->viewport(), Qt::RightButton, {}, empty);
    EXPECT_TRUE(m.TView1->selectedItems().isEmpty());
    // With no node under the mouse there is no folder for the menu to act on, and a node left from
    // the earlier click must not be offered.
    EXPECT_EQ(m.panes().MouseNode(), nullptr);
    EXPECT_EQ(m.lblLocalPath->text(), QString());
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(calls, (QStringList{"config", "popup"}), 5000);
    // The timer has to stop after one run, or it would open the menu again and again.
    EXPECT_FALSE(m.tmrLocalSubsPopup->isActive());
}
