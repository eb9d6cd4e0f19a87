// The local commands on real temporary folders: delete to the trash and back out of
// it, Shift and the confirmation switch, the program folder refused however it is
// spelled, renames by label editing with the sub-tree following, New Folder, Open and
// the Properties window.
#include "platform/properties.h"
#include "tests/client/commands_fixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The trash keeps the items themselves under files and one record for each under info, matched by
// name: files/a.txt belongs to info/a.txt.trashinfo.
std::string TrashFiles()
{
    return TestRunFolder().toStdString() + "/data/Trash/files";
}
std::string TrashInfo()
{
    return TestRunFolder().toStdString() + "/data/Trash/info";
}

// The original place of an item in the trash, from its .trashinfo file.
std::string TrashedFrom(const std::string& name)
{
    // A missing record only leaves the stream failed: the loop ends at once and the empty result
    // fails the caller's comparison with the expected path.
    std::ifstream in(TrashInfo() + "/" + name + ".trashinfo");
    std::string line;
    // The value after the five characters of "Path=" is percent-encoded. Decoding works on bytes,
    // not on text, so caf%E9.txt comes back with the single byte E9 and can be compared with a
    // name that is not UTF-8.
    while (std::getline(in, line))
        if (line.rfind("Path=", 0) == 0)
            return QByteArray::fromPercentEncoding(QByteArray::fromStdString(line.substr(5)))
                .toStdString();
    return {};
}

} // namespace

class LocalCommandsTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it installs the hooks for input boxes, opening and
        // Shift; no client is started until a test calls open.
        CommandsTest::SetUp();
        std::error_code ec;
        // The trash lies in the folder of the whole test run, not in this test's own tree. An
        // a.txt left there by an earlier test could make the next one be stored under another
        // name, and the tests look items up by their plain names.
        fs::remove_all(TestRunFolder().toStdString() + "/data/Trash", ec);
        vol = tree.mkdir("vol");
        work = tree.mkdir("vol/work");
        tree.write("vol/work/a.txt", "alpha");
        tree.write("vol/work/b.txt", "bravo");
        tree.write("vol/work/c.txt", "charlie");
        addVolume(vol, platform::VolumeKind::Fixed);
    }

    // The client with work listed and selected in the tree.
    Main& open(const std::string& folder)
    {
        // Files and folders that a test wants to see at once are created before this call. What is
        // added later needs a refresh, as the tests that write during a running client do.
        Main& m = startPanes();
        m.resize(900, 700);
        m.show();
        m.panes().SetPath_Local(Q(folder));
        EXPECT_EQ(m.lblLocalPath->text(), Q(folder));
        return m;
    }

    // Selects the rows whose shown text is in names and skips names that have no row. The last
    // match in row order becomes the current item, so {"a.txt", "c.txt"} leaves c.txt current.
    // NoUpdate matters here: making a row current would otherwise change the selection built so
    // far.
    static void selectRows(Main& m, const QStringList& names)
    {
        m.ListView1->clearSelection();
        for (int i = 0; i < m.ListView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = m.ListView1->topLevelItem(i);
            if (names.contains(row->text(0))) {
                row->setSelected(true);
                m.ListView1->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
            }
        }
    }

    // Finds a node by its full path, not its caption, and gives null when the tree has none. Tests
    // look nodes up again after a delete or rename to see which paths the tree knows by then.
    QTreeWidgetItem* Node(Main& m, const std::string& key) { return FindNode(m.TView1, Q(key)); }

    std::string vol, work;
};

TEST_F(LocalCommandsTest, DeletedFilesGoToTheTrashAndCanBeRestored)
{
    Main& m = open(work);
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    selectRows(m, {"a.txt", "c.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Delete));

    // "Confirm Before Delete" is on: the shell asked once, for both files.
    ASSERT_EQ(boxes.size(), 1u);
    // Two selected files give the title for several; one box for the pair shows that the question
    // is not repeated for each file.
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Multiple File Delete"));
    EXPECT_FALSE(tree.exists("vol/work/a.txt"));
    EXPECT_FALSE(tree.exists("vol/work/c.txt"));
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{"b.txt"});
    // The window must be usable again once the command is done; left disabled, it would take no
    // further input.
    EXPECT_TRUE(m.isEnabled());

    // Both are in the trash with their origin, and come back whole.
    for (const char* name : {"a.txt", "c.txt"}) {
        // The restore is done by hand from the record alone: the item is moved to the path its
        // .trashinfo names. This works only if the recorded path is complete and correct, which
        // the contents read afterwards confirm.
        const std::string trashed = TrashFiles() + "/" + name;
        ASSERT_TRUE(fs::exists(trashed)) << name;
        const std::string origin = TrashedFrom(name);
        EXPECT_EQ(origin, work + "/" + name);
        fs::rename(trashed, origin);
    }
    EXPECT_EQ(tree.read("vol/work/a.txt"), "alpha");
    EXPECT_EQ(tree.read("vol/work/c.txt"), "charlie");
}

TEST_F(LocalCommandsTest, ShiftAndTheConfirmationSwitchDecide)
{
    // The first three fields are the input of a round, the last three what must follow from it:
    // whether a box came up, whether the file left its folder, and whether it arrived in the
    // trash.
    struct Case
    {
        bool shift;
        bool confirm;
        MsgBox::Answer answer;
        bool asked, deleted, inTrash;
    };
    // Shift decides between trash and final removal, the switch decides whether to ask. Where the
    // switch is off the prepared answer is No, so a box shown by mistake would also keep the file
    // and fail the round. Only the second case, asked and declined, leaves the file in place.
    const Case cases[] = {
        {false, true, MsgBox::AnsYes, true, true, true},
        {false, true, MsgBox::AnsNo, true, false, false},
        {false, false, MsgBox::AnsNo, false, true, true},
        {true, true, MsgBox::AnsYes, true, true, false},
        {true, false, MsgBox::AnsNo, false, true, false},
    };
    Main& m = open(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "shift " << c.shift << " confirm " << c.confirm << " answer " << c.answer);
        // Most rounds remove x.txt, so it is written anew each time. The trash is emptied so that
        // a copy found there stems from this round, and the list is refreshed because selectRows
        // can only select a file that has a row.
        tree.write("vol/work/x.txt", "x");
        std::error_code ec;
        fs::remove_all(TestRunFolder().toStdString() + "/data/Trash", ec);
        m.panes().localList().zLocalFiles_Refresh_Click();
        m.zConfirmDelete->setChecked(c.confirm);
        shift = c.shift;
        boxes.clear();
        answer = [&c](const MsgBox::Call&) { return c.answer; };
        selectRows(m, {"x.txt"});
        // The Delete key runs the same command.
        m.ListView1->setFocus();
        // The key is sent without a modifier even in the Shift rounds: the command learns about
        // Shift from the hook, which returns the shift field.
        QTest::keyClick(m.ListView1, Qt::Key_Delete);
        EXPECT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked && !boxes.empty()) {
            // The icon tells the two questions apart: Exclamation when the file will be gone for
            // good, Question when it goes to the trash. The size is tested again because a failed
            // EXPECT above does not stop the round.
            EXPECT_EQ(boxes[0].icon, c.shift ? MsgBox::Exclamation : MsgBox::Question);
        }
        EXPECT_EQ(!tree.exists("vol/work/x.txt"), c.deleted);
        EXPECT_EQ(fs::exists(TrashFiles() + "/x.txt"), c.inTrash);
        EXPECT_EQ(rowTexts(m.ListView1).contains("x.txt"), !c.deleted);
    }
}

TEST_F(LocalCommandsTest, FolderDeleteRemovesItsNodeAndListsTheFolderAbove)
{
    tree.write("vol/work/old/inner/deep.txt", "d");
    tree.mkdir("vol/work/keep");
    Main& m = open(work + "/old");
    m.zConfirmDelete->setChecked(false);
    // The entry's state is checked after this call alone, before choose recomputes the
    // availability by its own route.
    menus().MenuSubsConfig_Local();
    ASSERT_TRUE(menus().zLocalSubs_Delete->isEnabled());
    ASSERT_TRUE(choose(menus().zLocalSubs_Delete));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(tree.exists("vol/work/old"));
    EXPECT_TRUE(fs::exists(TrashFiles() + "/old/inner/deep.txt"));
    // Both the deleted folder and the subfolder below it must have lost their nodes, while the
    // sibling keep stays under work.
    EXPECT_EQ(Node(m, work + "/old"), nullptr);
    EXPECT_EQ(Node(m, work + "/old/inner"), nullptr);
    EXPECT_EQ(childTexts(Node(m, work)), QStringList{"keep"});
    EXPECT_EQ(m.lblLocalPath->text(), Q(work));
    EXPECT_EQ(m.TView1->currentItem(), Node(m, work));
    // The list holds files only: keep still exists in work but has no row, so three rows are the
    // full listing of the folder above.
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(m.isEnabled());
}

// The switch keeps its initial state here, so the Delete key must ask. After No the node, the path
// label and the listing all have to be as before, not moved to the folder above as after a real
// delete.
TEST_F(LocalCommandsTest, DeclinedFolderDeleteLeavesTreeAndFolder)
{
    tree.write("vol/work/old/f.txt", "f");
    Main& m = open(work + "/old");
    answer = [](const MsgBox::Call&) { return MsgBox::AnsNo; };
    m.TView1->setFocus();
    QTest::keyClick(m.TView1, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Folder Delete"));
    EXPECT_TRUE(tree.exists("vol/work/old/f.txt"));
    EXPECT_NE(Node(m, work + "/old"), nullptr);
    EXPECT_EQ(m.lblLocalPath->text(), Q(work + "/old"));
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{"f.txt"});
}

TEST_F(LocalCommandsTest, TheProgramFolderIsRefusedHoweverItIsSpelled)
{
    const std::string prog = tree.mkdir("vol/work/Prog");
    tree.write("vol/work/Prog/SkerrowFTP", "program");
    const std::string latin = tree.mkdir("vol/work/d\xe9j\xe0/Prog");
    const std::string link = tree.path() + "/link-to-work";
    // The link lies beside vol, outside the volume, and gives the program folder a second path
    // that shares no spelling with the node's path below vol.
    fs::create_directory_symlink(work, link);
    struct Case
    {
        std::string programFolder; // as the platform reports it
        std::string deleted;       // the node the user deletes
    };
    // The whole path is put in capitals, parents included. On a file system that tells case apart
    // such a path names nothing, so resolving it cannot lead to prog and the letters themselves
    // have to be compared without case. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    std::string upper = prog;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {upper, prog},               // another letter case
        {link + "/Prog", prog},      // through a link
        {work + "/x/../Prog", prog}, // with ".."
        {prog, work},                // a folder that holds the program folder
        {latin, work + "/d\xe9j\xe0"},  // below a folder whose name is not UTF-8
    };
    Main& m = open(work);
    // Yes is the dangerous answer: if the refusal were missing and the normal question came
    // instead, the folder would really be deleted and the checks below would fail.
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programFolder + " / " + c.deleted);
        SetProgramFolder(c.programFolder);
        m.panes().SetPath_Local(Q(c.deleted));
        boxes.clear();
        m.TView1->setFocus();
        QTest::keyClick(m.TView1, Qt::Key_Delete);
        // Exactly one box, the refusal: the user is not asked to confirm a delete that will not be
        // carried out.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("This program folder can't be removed!"));
        EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
        EXPECT_TRUE(tree.exists("vol/work/Prog/SkerrowFTP"));
        EXPECT_NE(Node(m, c.deleted), nullptr);
    }
    // A folder beside it is no program folder.
    SetProgramFolder(prog);
    // "Program" begins with "Prog", so comparing the paths as plain text prefixes would take it
    // for something inside the program folder. Only whole path components may count.
    tree.mkdir("vol/work/Program");
    // The folder was made while the client was running, so the tree is brought up to date before
    // the path can be selected in it.
    m.panes().localTree().zLocalSubs_Refresh_Click();
    m.panes().localTree().LoadDrives_Local();
    m.panes().SetPath_Local(Q(work + "/Program"));
    boxes.clear();
    m.zConfirmDelete->setChecked(false);
    ASSERT_TRUE(choose(menus().zLocalSubs_Delete));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(tree.exists("vol/work/Program"));
    // The program folder is set by a free function, not on the client, so the value could outlast
    // this test. The root of the temporary tree lies above the test folders and inside none of
    // them, so deleting those is not refused on its account.
    SetProgramFolder(tree.path());
}

TEST_F(LocalCommandsTest, RenamingAFolderKeepsItsExpandedSubfoldersReachable)
{
    tree.write("vol/work/top/mid/low/file.txt", "f");
    Main& m = open(work + "/top");
    // Opening both levels brings low into the tree before the rename. Every node is found by its
    // full path, so renaming top has to change the paths of mid and low too, not just the caption
    // of top.
    Node(m, work + "/top")->setExpanded(true);
    Node(m, work + "/top/mid")->setExpanded(true);
    ASSERT_NE(Node(m, work + "/top/mid/low"), nullptr);
    m.panes().state.LastPath_Local = Q(work + "/top");

    ASSERT_TRUE(typeLabel(m.TView1, menus().zLocalSubs_Rename, QStringLiteral("renamed")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(tree.exists("vol/work/renamed/mid/low/file.txt"));
    QTreeWidgetItem* top = Node(m, work + "/renamed");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), QStringLiteral("renamed"));
    EXPECT_EQ(m.lblLocalPath->text(), Q(work + "/renamed"));
    // The old paths must find nothing, including the deep one: a node left with its former key
    // would point to a folder that no longer exists.
    EXPECT_EQ(Node(m, work + "/top"), nullptr);
    EXPECT_EQ(Node(m, work + "/top/mid/low"), nullptr);
    QTreeWidgetItem* low = Node(m, work + "/renamed/mid/low");
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->parent()->parent(), top);
    // The deepest folder lists from its new place.
    m.panes().localTree().NodeClick(low);
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{"file.txt"});
    EXPECT_EQ(m.lblLocalPath->text(), Q(work + "/renamed/mid/low"));
}

TEST_F(LocalCommandsTest, AFailedRenameShowsTheOldName)
{
    tree.mkdir("vol/work/one");
    tree.mkdir("vol/work/two");
    Main& m = open(work + "/one");
    // An existing sibling, a name reaching into another folder, the folder itself,
    // its parent.
    for (const char* text : {"two", "../escaped", ".", ".."}) {
        SCOPED_TRACE(text);
        boxes.clear();
        // True here only means that an editor opened and closed again. Whether the rename itself
        // failed is seen from the one box and from the caption, which must return to the old name.
        ASSERT_TRUE(typeLabel(m.TView1, menus().zLocalSubs_Rename, QString::fromLatin1(text)));
        EXPECT_EQ(boxes.size(), 1u); // the shell's own message
        QTreeWidgetItem* one = Node(m, work + "/one");
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->text(0), QStringLiteral("one"));
        EXPECT_TRUE(tree.exists("vol/work/one"));
        EXPECT_EQ(m.lblLocalPath->text(), Q(work + "/one"));
    }
    // Taken from the folder that holds one, "../escaped" would have led to vol/escaped, so this
    // shows that the typed name could not move the folder out of work.
    EXPECT_FALSE(tree.exists("vol/escaped"));

    // A file renamed onto another file keeps its name and both files.
    m.panes().SetPath_Local(Q(work));
    selectRows(m, {"a.txt"});
    boxes.clear();
    ASSERT_TRUE(typeLabel(m.ListView1, menus().zLocalFiles_Rename, QStringLiteral("b.txt")));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(tree.read("vol/work/a.txt"), "alpha");
    EXPECT_EQ(tree.read("vol/work/b.txt"), "bravo");

    // A good name: the row shows it and keeps its Tag.
    selectRows(m, {"a.txt"});
    // selectRows has made a.txt the current item, so its Tag can be read here and compared after
    // the rename. The row is then searched by its new text, as its position may differ.
    const QString tag = m.ListView1->currentItem()->data(0, TagRole).toString();
    ASSERT_TRUE(typeLabel(m.ListView1, menus().zLocalFiles_Rename, QStringLiteral("z.txt")));
    EXPECT_EQ(tree.read("vol/work/z.txt"), "alpha");
    QTreeWidgetItem* row =
        m.ListView1->findItems(QStringLiteral("z.txt"), Qt::MatchExactly).value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->data(0, TagRole).toString(), tag);
}

TEST_F(LocalCommandsTest, NewFolderAddsASortedNodeOrReportsTheFailure)
{
    tree.mkdir("vol/work/b");
    tree.mkdir("vol/work/d");
    Main& m = open(work);
    const QStringList listed = rowTexts(m.ListView1);

    // The answer has to be in place before the command runs, because the input box hook returns
    // typed at the moment the box would open.
    typed = QStringLiteral("c");
    ASSERT_TRUE(choose(menus().zLocalSubs_New));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].prompt, QStringLiteral("Enter name of the new folder here"));
    EXPECT_EQ(inputs[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_EQ(inputs[0].defaultText, QString());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(tree.exists("vol/work/c"));
    // c has to appear between b and d rather than at the end, where a node simply appended would
    // stand.
    EXPECT_EQ(childTexts(Node(m, work)), (QStringList{"b", "c", "d"}));
    EXPECT_TRUE(Node(m, work)->isExpanded());
    EXPECT_EQ(m.TView1->currentItem(), Node(m, work)); // not selected, not listed
    EXPECT_EQ(rowTexts(m.ListView1), listed);

    // An existing name (a file too), and names that are no plain names.
    for (const char* name : {"b", "a.txt", "../outside", "x/y", ".", ".."}) {
        SCOPED_TRACE(name);
        boxes.clear();
        typed = QString::fromLatin1(name);
        ASSERT_TRUE(choose(menus().zLocalSubs_New));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Folder may already exist!\rOr - You may have "
                                                "entered illegal characters."));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Error Creating New Folder"));
        EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
        EXPECT_EQ(childTexts(Node(m, work)), (QStringList{"b", "c", "d"}));
    }
    // "../outside" would have landed in vol and "x/y" would have needed a folder x, so neither a
    // folder beside work nor half of a nested path may remain.
    EXPECT_FALSE(tree.exists("vol/outside"));
    EXPECT_FALSE(tree.exists("vol/work/x"));

    // Cancel (an empty answer) does nothing.
    boxes.clear();
    typed.clear();
    ASSERT_TRUE(choose(menus().zLocalSubs_New));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LocalCommandsTest, OpenTakesTheFocusedItemOrAsksForOne)
{
    Main& m = open(work);
    // The entry is offered for one selected file only; Enter reaches the command anyway.
    EXPECT_FALSE(choose(menus().zLocalFiles_Open));
    m.ListView1->setFocus();
    // With nothing selected the menu entry is disabled, but the key does not pass through that
    // check, so the command itself has to cope with having no item.
    QTest::keyClick(m.ListView1, Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Select item to open!"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_TRUE(opened.isEmpty());

    selectRows(m, {"c.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Open));
    EXPECT_EQ(opened, QStringList{Q(work + "/c.txt")});
    // With several selected, Enter opens only the focused one; a double-click opens too.
    selectRows(m, {"a.txt", "c.txt"});
    // Row 2 is c.txt, the rows being a, b and c. NoUpdate keeps a.txt selected as well, so the
    // command must choose between two selected rows by the focus.
    m.ListView1->setCurrentItem(m.ListView1->topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
    QTest::keyClick(m.ListView1, Qt::Key_Return);
    const QRect r = m.ListView1->visualItemRect(m.ListView1->topLevelItem(1));
    QTest::mouseClick(m.ListView1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(m.ListView1->viewport(), Qt::LeftButton, {}, r.center());
    // One entry for each way of opening: the menu, Enter and the double-click. A second c.txt but
    // no a.txt shows that Enter ignored the other selected row, and b.txt comes once although it
    // was clicked before the double-click.
    EXPECT_EQ(opened, (QStringList{Q(work + "/c.txt"), Q(work + "/c.txt"), Q(work + "/b.txt")}));
}

TEST_F(LocalCommandsTest, PropertiesShowTheFileAndCountAFolder)
{
    tree.write("vol/work/sub/one.bin", std::string(1500, 'x'));
    tree.write("vol/work/sub/deeper/two.bin", std::string(500, 'y'));
    // The link leads to the root of the file system, so a count that followed it would run through
    // the whole machine and give quite different totals.
    fs::create_symlink("/", tree.file("vol/work/sub/root-link"));
    Main& m = open(work);
    selectRows(m, {"b.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Properties));
    auto* file = m.findChild<PropertiesDialog*>();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isVisible());
    EXPECT_EQ(file->value("Name"), QStringLiteral("b.txt"));
    EXPECT_EQ(file->value("Location"), Q(work));
    EXPECT_TRUE(file->value("Size").contains(QStringLiteral("(5 bytes)")))
        << file->value("Size").toStdString();
    EXPECT_TRUE(file->value("Permissions").startsWith(QStringLiteral("rw")));
    EXPECT_FALSE(file->value("Modified").isEmpty());
    EXPECT_FALSE(file->value("Owner").isEmpty());
    file->close();
    // The dialog does not have to be gone when close returns. Waiting for that keeps the next
    // findChild from finding this file's dialog in place of the folder's.
    EXPECT_TRUE(QTest::qWaitFor([&m] { return m.findChild<PropertiesDialog*>() == nullptr; }));

    // The folder's: its contents counted, the link as a link (never followed).
    m.panes().SetPath_Local(Q(work + "/sub"));
    ASSERT_TRUE(choose(menus().zLocalSubs_Properties));
    auto* folder = m.findChild<PropertiesDialog*>();
    ASSERT_NE(folder, nullptr);
    // The count may be finished before the test gets here. Its signal would then not come again
    // and the wait would run into its ten seconds, so the state is asked first.
    if (!folder->counted()) {
        QSignalSpy done(folder, &PropertiesDialog::countFinished);
        ASSERT_TRUE(done.wait(10000));
    }
    EXPECT_EQ(folder->value("Name"), QStringLiteral("sub"));
    EXPECT_EQ(folder->value("Kind"), QStringLiteral("Folder"));
    // The three files are one.bin, two.bin and the link itself; the one folder is deeper, as sub
    // does not count itself.
    EXPECT_EQ(folder->value("Contains"), QStringLiteral("3 files, 1 folders"));
    // 1500 and 500 bytes make 2000, so the link adds nothing. The number is accepted with or
    // without a thousands separator.
    EXPECT_TRUE(folder->value("Size").contains(QStringLiteral("(2,000 bytes)")) ||
                folder->value("Size").contains(QStringLiteral("2000 bytes")))
        << folder->value("Size").toStdString();
    folder->close();
}

// A folder of names that are not UTF-8: the rows and nodes show replacement marks, and
// every command acts on the listed bytes, in the folder whose bytes the path label
// keeps, and the settings file keeps those bytes too.
TEST_F(LocalCommandsTest, NamesThatAreNotUtf8AreOpenedCopiedRenamedAndDeletedByTheirBytes)
{
    // A single E9 or FF byte followed by a plain character is no valid UTF-8. In these literals
    // the character after each escape must not be a hex digit, since the compiler would read it as
    // part of the escape.
    tree.write("vol/work/caf\xe9.txt", "cafe");
    tree.write("vol/work/d\xe9j\xe0/in\xff.txt", "inside");
    tree.write("vol/work/x\xff/y.txt", "y");
    // This is the text a row shows, with the bad byte replaced, and serves only to find the row.
    // Paths go through Q instead, from which NameBytes gets the original bytes back.
    const QString cafe = QString::fromUtf8("caf\xe9.txt");
    const std::string deja = work + "/d\xe9j\xe0";
    Main& m = open(work);
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    ASSERT_TRUE(rowTexts(m.ListView1).contains(cafe));
    QTreeWidgetItem* node = Node(m, deja);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), QString::fromUtf8("d\xe9j\xe0"));

    selectRows(m, {cafe});
    ASSERT_TRUE(choose(menus().zLocalFiles_Open));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(NameBytes(opened[0]), work + "/caf\xe9.txt");
    ASSERT_TRUE(choose(menus().zLocalFiles_Properties));
    auto* properties = m.findChild<PropertiesDialog*>();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->value("Name"), cafe);
    EXPECT_TRUE(properties->value("Size").contains(QStringLiteral("(4 bytes)")));
    properties->close();

    // Copied into the folder of a name that is not UTF-8, and deleted there.
    ASSERT_TRUE(choose(menus().zLocalFiles_Copy));
    // Changing the folder between Copy and Paste makes the copied path stand on its own: the
    // source has to be found by its bytes while another folder is listed.
    m.panes().SetPath_Local(Q(deja));
    EXPECT_EQ(NameBytes(m.lblLocalPath->text()), deja);
    EXPECT_EQ(rowTexts(m.ListView1), QStringList{QString::fromUtf8("in\xff.txt")});
    ASSERT_TRUE(choose(menus().zLocalFiles_Paste));
    EXPECT_EQ(tree.read("vol/work/d\xe9j\xe0/caf\xe9.txt"), "cafe");
    EXPECT_EQ(tree.read("vol/work/caf\xe9.txt"), "cafe");
    m.SaveSettings();
    const std::string saved = ini();
    const auto at = saved.find("LocalPath=" + deja);
    ASSERT_NE(at, std::string::npos) << saved;
    // "LocalPath=" is 10 characters long, so this index is the first character after the path. It
    // must be white space, otherwise the saved value would be longer than the path expected.
    EXPECT_TRUE(std::isspace(static_cast<unsigned char>(saved[at + 10 + deja.size()])));
    selectRows(m, {cafe});
    ASSERT_TRUE(choose(menus().zLocalFiles_Delete));
    EXPECT_FALSE(tree.exists("vol/work/d\xe9j\xe0/caf\xe9.txt"));
    // The record in the trash must carry the raw bytes of both the folder and the file, or the
    // file could not be put back where it was.
    EXPECT_EQ(TrashedFrom("caf\xe9.txt"), deja + "/caf\xe9.txt");

    // The folder renamed: its node and the path label follow with their bytes.
    ASSERT_TRUE(typeLabel(m.TView1, menus().zLocalSubs_Rename, QStringLiteral("deja")));
    EXPECT_EQ(tree.read("vol/work/deja/in\xff.txt"), "inside");
    EXPECT_EQ(m.lblLocalPath->text(), Q(work + "/deja"));

    // The file renamed in its folder.
    m.panes().SetPath_Local(Q(work));
    selectRows(m, {cafe});
    ASSERT_TRUE(typeLabel(m.ListView1, menus().zLocalFiles_Rename, QStringLiteral("cafe.txt")));
    EXPECT_EQ(tree.read("vol/work/cafe.txt"), "cafe");
    EXPECT_FALSE(tree.exists("vol/work/caf\xe9.txt"));

    // A folder of such a name deleted for good, from the tree.
    m.panes().SetPath_Local(Q(work + "/x\xff"));
    ASSERT_EQ(NameBytes(NodeKey(m.TView1->currentItem())), work + "/x\xff");
    // Shift stayed off for the file delete above, which went to the trash; from here on the delete
    // is final. The folder must be found by its bytes, as its shown name does not exist on disk.
    shift = true;
    ASSERT_TRUE(choose(menus().zLocalSubs_Delete));
    EXPECT_FALSE(tree.exists("vol/work/x\xff"));
    EXPECT_EQ(Node(m, work + "/x\xff"), nullptr);
    // The two delete questions, and no error.
    EXPECT_EQ(boxes.size(), 2u) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

// A click on a folder lists it under the busy pointer with the window disabled for the
// while; the tree keeps the keyboard afterwards, so the Delete key that follows is the
// tree's, as the user pressed it there.
TEST_F(LocalCommandsTest, TheTreeKeepsTheKeyboardAfterAClickThatListsAFolder)
{
    tree.write("vol/work/old/f.txt", "f");
    Main& m = open(work);
    // Qt reports a focus widget only for the active window, so without this the focus checks below
    // would see none.
    QApplication::setActiveWindow(&m);
    ASSERT_EQ(QApplication::activeWindow(), &m);
    QTreeWidgetItem* node = Node(m, work + "/old");
    ASSERT_NE(node, nullptr);
    // The click goes to viewport coordinates, so the node has to be scrolled into view first or
    // its centre could lie outside the visible part.
    m.TView1->scrollToItem(node);
    m.TView1->setFocus();
    const QPoint at = m.TView1->visualItemRect(node).center();
    QTest::mouseClick(m.TView1->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(m.lblLocalPath->text(), Q(work + "/old"));
    // Disabling a window takes the keyboard focus from the widget inside it that has it, so the
    // focus has to be given back to the tree after the listing.
    EXPECT_EQ(QApplication::focusWidget(), m.TView1);
    answer = [](const MsgBox::Call&) { return MsgBox::AnsNo; };
    // The key goes to whichever widget has the focus, not to the tree by name. Had the focus moved
    // to the list, the folder question would not appear; with no focus at all, no key is sent and
    // the box count fails.
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClick(focus, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Folder Delete"));
}
