// The server commands against a real FTP server (pyftpdlib on loopback): deleting
// files and whole folder trees with their questions and their stops, renames of files
// and folders with their refusals, New Folder, the confirmation switch and the
// connection checks.
#include "client/panes/panetexts.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "tests/client/commands_fixture.h"
#include "tests/support/ftpserver.h"

#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace fs = std::filesystem;

// Runs the client's server-side delete, rename and New Folder commands against a live FTP server
// and compares three things: the files on disk, the client's tree and list, and the message boxes
// shown. The fixture writes a known folder tree, starts a server on it, and offers connect() to
// log the client in at a chosen folder. A test then sets the reply its message boxes get, selects
// rows or nodes, runs a command and looks at the disk directly, so the result does not rest on the
// client's own view. The file and folder names written in SetUp are shared state: sorted listings,
// subfolder counts and box texts in the tests depend on them.
class RemoteCommandsTest : public CommandsTest
{
protected:
    // Adding an entry here changes expected values further down: /pub must list exactly three
    // files and three folders (dir, empty, www), and www must hold four folders counted through
    // all levels. A failed ASSERT in SetUp keeps the test body from running, so no test meets a
    // server that did not start.
    void SetUp() override
    {
        CommandsTest::SetUp();
        site.write("readme.txt", "hello");
        site.write("pub/one.txt", "1");
        site.write("pub/two.txt", "22");
        site.write("pub/three.txt", "333");
        site.mkdir("pub/dir");
        site.write("pub/www/index.html", "<html>");
        site.write("pub/www/a/x/deep.txt", "deep");
        site.write("pub/www/a/a.txt", "a");
        site.mkdir("pub/www/b");
        site.write("pub/www/c/c.txt", "c");
        site.mkdir("pub/empty");
        server = std::make_unique<FtpTestServer>(site.path());
        ASSERT_TRUE(server->start()) << server->error();
    }
    // The server is dropped after the base's teardown, so whatever the base does there still finds
    // it running.
    void TearDown() override
    {
        CommandsTest::TearDown();
        server.reset();
    }

    // Logs the client in and leaves it on startPath. The checks are EXPECT because ASSERT needs a
    // function returning void; after a failed login the test body therefore still runs, and the
    // box texts printed here give the first clue.
    Main& connect(const QString& startPath)
    {
        Main& m = startPanes();
        m.resize(900, 700);
        m.show();
        addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), startPath);
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(" | ").toStdString();
        EXPECT_EQ(m.lblServerPath->text(), startPath);
        return m;
    }

    // Finds a server tree node by its full path, such as "/pub/www/a". The result is null when the
    // tree has no such node, which the tests use to prove a removal.
    QTreeWidgetItem* Node(Main& m, const char* key)
    {
        return FindNode(m.TView2, QString::fromLatin1(key));
    }

    // Replaces the list's selection with the rows whose first column is in names. A name that is
    // not listed is skipped silently, and the last match in list order becomes the current row.
    static void selectRows(Main& m, const QStringList& names)
    {
        m.ListView2->clearSelection();
        for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = m.ListView2->topLevelItem(i);
            if (names.contains(row->text(0))) {
                row->setSelected(true);
                // NoUpdate moves the current row without touching the selection; the default call
                // could drop the rows selected in earlier passes.
                m.ListView2->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
            }
        }
    }

    // The folder on disk that the server publishes. Tests also change it directly, to play another
    // user acting behind the client's back.
    TempTree site;
    // Held by pointer so that a test can put a server with other options in its place before it
    // connects.
    std::unique_ptr<FtpTestServer> server;
};

TEST_F(RemoteCommandsTest, DeletingFilesAsksOnceAndStopsAtTheFirstRefusal)
{
    Main& m = connect(QStringLiteral("/pub"));
    ASSERT_EQ(rowTexts(m.ListView2), (QStringList{"one.txt", "three.txt", "two.txt"}));
    // three.txt goes behind the client's back while the question is open: the server
    // refuses it, one.txt before it stays deleted and two.txt after it is kept.
    answer = [this](const MsgBox::Call& c) {
        // The buttons tell the question from the error box that follows, so the file is removed
        // while the question is open, after the client has listed it.
        if (c.buttons == MsgBox::YesNo)
            fs::remove(site.file("pub/three.txt"));
        return MsgBox::AnsYes;
    };
    selectRows(m, {"one.txt", "three.txt", "two.txt"});
    ASSERT_TRUE(choose(menus().zRemoteFiles_Delete));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Delete selected files?"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Question);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Cannot delete file"));
    EXPECT_EQ(boxes[1].icon, MsgBox::Exclamation);
    EXPECT_EQ(boxes[1].title, QStringLiteral("Error"));
    EXPECT_FALSE(site.exists("pub/one.txt"));
    EXPECT_TRUE(site.exists("pub/two.txt"));
    // Not listed again: the old listing stays.
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 3);
    EXPECT_TRUE(m.isEnabled());

    // No: nothing happens. Yes with the Delete key: gone and listed again.
    boxes.clear();
    answer = [](const MsgBox::Call&) { return MsgBox::AnsNo; };
    // The stopped delete left three rows on show though two of those files are gone. The refresh
    // brings the list back to two.txt alone before it is selected.
    m.panes().remoteList().zRemoteFiles_Refresh_Click();
    selectRows(m, {"two.txt"});
    m.ListView2->setFocus();
    QTest::keyClick(m.ListView2, Qt::Key_Delete);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(site.exists("pub/two.txt"));
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    selectRows(m, {"two.txt"});
    QTest::keyClick(m.ListView2, Qt::Key_Delete);
    EXPECT_FALSE(site.exists("pub/two.txt"));
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{});
    // 250 is the FTP reply for a completed file action, so the log must hold the server's own
    // confirmation.
    EXPECT_TRUE(m.serverLog().text().contains(QStringLiteral("250 ")));
}

TEST_F(RemoteCommandsTest, DeletingATreeRemovesTheDeepestFirstAndEndsOnTheParent)
{
    Main& m = connect(QStringLiteral("/pub/www"));
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    // a, b, c and a/x: four subfolders. A folder is only removable once emptied of the
    // folders below it, so the tree being gone shows the order.
    ASSERT_EQ(boxes.size(), 1u) << boxTexts().join(" | ").toStdString();
    // The comparison is exact: carriage returns separate the lines, the folder is given by its
    // name and not its path, and the count covers all levels (a, a/x, b, c).
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Folder: www\r\rThis folder contains 4 subfolders.\rAre you sure you "
                             "want to remove this folder, it's subfolders and all it's files?"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Question);
    EXPECT_EQ(boxes[0].buttons, MsgBox::YesNo);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_FALSE(site.exists("pub/www"));
    EXPECT_TRUE(site.exists("pub/one.txt"));
    EXPECT_EQ(Node(m, "/pub/www"), nullptr);
    EXPECT_EQ(Node(m, "/pub/www/a"), nullptr);
    EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "empty"}));
    // Current and selected are separate states in a Qt tree, so both are checked on the parent.
    EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub"));
    EXPECT_TRUE(Node(m, "/pub")->isSelected());
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"one.txt", "three.txt", "two.txt"}));
    EXPECT_TRUE(m.isEnabled());
}

// With no subfolders the sentence that counts them is left out. The No answer must leave folder
// and node alone, which also lets the second half delete the same folder with the key.
TEST_F(RemoteCommandsTest, AFolderWithoutSubfoldersGetsTheShortQuestion)
{
    Main& m = connect(QStringLiteral("/pub/empty"));
    answer = [](const MsgBox::Call&) { return MsgBox::AnsNo; };
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Folder: empty\r\rAre you sure you want to remove "
                                            "this folder and all it's files?"));
    EXPECT_TRUE(site.exists("pub/empty"));
    EXPECT_NE(Node(m, "/pub/empty"), nullptr);
    EXPECT_TRUE(m.isEnabled());

    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    m.TView2->setFocus();
    QTest::keyClick(m.TView2, Qt::Key_Delete); // acted on at its release
    EXPECT_FALSE(site.exists("pub/empty"));
    EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "www"}));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));
}

TEST_F(RemoteCommandsTest, TheTreeDeleteStopsAtTheFirstFolderTheServerKeeps)
{
    Main& m = connect(QStringLiteral("/pub/www"));
    // Expanding a and waiting for the look-ahead brings a/x into the tree, so its missing node
    // later means it was removed and not that it was never loaded.
    Node(m, "/pub/www/a")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    // While the question is open a folder appears in www, which the walk did not see:
    // everything below goes, www itself stays and the delete stops there.
    answer = [this](const MsgBox::Call& c) {
        // Creating the folder at the question places it after the walk but before the removals.
        // The error box must not trigger it again.
        if (c.buttons == MsgBox::YesNo)
            site.mkdir("pub/www/late");
        return MsgBox::AnsYes;
    };
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("An error occured while removing folder!"));
    EXPECT_EQ(boxes[1].icon, MsgBox::Exclamation);
    EXPECT_EQ(boxes[1].title, QStringLiteral("Skerrow FTP"));
    for (const char* gone : {"pub/www/a", "pub/www/b", "pub/www/c", "pub/www/index.html"})
        EXPECT_FALSE(site.exists(gone)) << gone;
    EXPECT_TRUE(site.exists("pub/www/late"));
    // Folders that did go lose their nodes even though the run as a whole failed; the tree has to
    // match the server after a partial delete.
    for (const char* key : {"/pub/www/a", "/pub/www/a/x", "/pub/www/b", "/pub/www/c"})
        EXPECT_EQ(Node(m, key), nullptr) << key;
    ASSERT_NE(Node(m, "/pub/www"), nullptr);
    // The list is left on the folder the server refused to remove.
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/www"));
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 1); // the listing before its file went
    EXPECT_TRUE(m.isEnabled());
}

// A link to a folder outside the tree is removed as the entry it is (where the listing
// marks it as a link); its target's files stay. A tree deeper than the walk goes is not deleted at all.
TEST_F(RemoteCommandsTest, TheTreeDeleteRemovesALinkNeverItsTargetAndStopsAtTheDepthBound)
{
    site.write("keep/precious.txt", "mine");
    // The first argument is the target, the second the link. The target lies outside /pub/www, so
    // a delete that followed the link would destroy precious.txt.
    fs::create_symlink(site.file("keep"), site.file("pub/www/a/link"));
    std::string deep = "pub/deep";
    // Gives /pub/deep/d/d/... with 66 folders named d, two more than the walk's bound of 64, and
    // the file sits in the last one.
    for (int i = 0; i < 66; ++i)
        deep += "/d";
    site.write(deep + "/bottom.txt", "b");
    // The test server's LIST marks a link ("l"); its MLSD shows the target instead.
    server = std::make_unique<FtpTestServer>(site.path(), FtpTestServerOptions{.noMlst = true});
    ASSERT_TRUE(server->start()) << server->error();
    Main& m = connect(QStringLiteral("/pub/www"));
    m.zConfirmDelete->setChecked(false);
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    EXPECT_EQ(boxes.size(), 0u) << boxTexts().join(" | ").toStdString();
    EXPECT_FALSE(site.exists("pub/www"));
    EXPECT_EQ(site.read("keep/precious.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(site.file("keep")));

    // 66 levels below /pub/deep: the walk stops at 64, says so, and nothing is deleted.
    m.panes().SetPath_Remote(QStringLiteral("/pub/deep"));
    // Stops the test if the move failed; otherwise the delete below would be aimed at a different
    // folder.
    ASSERT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/deep"));
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    // No box was shown up to here and the confirmation is off, so this single box is the walk's
    // own message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, PaneTexts::WalkTooDeep(QStringLiteral("/pub/deep")));
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_EQ(site.read(deep + "/bottom.txt"), "b");
    EXPECT_EQ(m.lstSubTree->count(), 65); // /pub/deep and 64 levels below it
    EXPECT_TRUE(m.panes().connected());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(RemoteCommandsTest, WithTheSwitchOffNeitherDeleteAsks)
{
    Main& m = connect(QStringLiteral("/pub"));
    m.zConfirmDelete->setChecked(false);
    // No is the telling answer here: if a question did appear, the file or folder would be kept
    // and the checks on disk would fail too.
    answer = [](const MsgBox::Call&) { return MsgBox::AnsNo; };
    selectRows(m, {"one.txt"});
    ASSERT_TRUE(choose(menus().zRemoteFiles_Delete));
    EXPECT_FALSE(site.exists("pub/one.txt"));
    m.panes().SetPath_Remote(QStringLiteral("/pub/www"));
    ASSERT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/www"));
    ASSERT_TRUE(choose(menus().zRemoteSubs_Delete));
    EXPECT_FALSE(site.exists("pub/www"));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}

TEST_F(RemoteCommandsTest, FileRenamesAreRefusedForTakenAndForeignNames)
{
    Main& m = connect(QStringLiteral("/pub"));
    struct Case
    {
        const char* name;
        // A tag and not the text itself: "taken" stands for the longer message about an existing
        // name, anything else for the short one.
        const char* message;
    };
    const QString taken = QStringLiteral(
        "Can't rename file.\rA file with the same name already exist in this folder.");
    // The first two clash with an entry of /pub, and "dir" shows that a folder counts although the
    // list has rows for files alone. The other four contain a path or are dot names, which must
    // not turn a rename into a move.
    const Case cases[] = {
        {"dir", "taken"},        // a folder of the listing
        {"two.txt", "taken"},    // another file
        {"../up.txt", "failed"}, // out of the folder
        {"dir/in.txt", "failed"}, {"..", "failed"}, {".", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Every case starts again from one.txt, so a refusal has to leave it intact for the next
        // one.
        selectRows(m, {"one.txt"});
        ASSERT_TRUE(typeLabel(m.ListView2, menus().zRemoteFiles_Rename, QLatin1String(c.name)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QLatin1String(c.message) == QLatin1String("taken")
                                     ? taken
                                     : QStringLiteral("Can't rename file."));
        EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
        EXPECT_TRUE(rowTexts(m.ListView2).contains("one.txt"));
        EXPECT_EQ(site.read("pub/one.txt"), "1");
    }
    // From /pub, "../up.txt" would land in the server's root and "dir/in.txt" inside dir, so both
    // places are checked.
    EXPECT_FALSE(site.exists("up.txt"));
    EXPECT_FALSE(site.exists("pub/dir/in.txt"));
    // The content matters as well as the existence: a rename onto two.txt would have left "1" in
    // it.
    EXPECT_EQ(site.read("pub/two.txt"), "22");

    // A free name: renamed on the server, shown in place, nothing listed again.
    boxes.clear();
    selectRows(m, {"one.txt"});
    ASSERT_TRUE(typeLabel(m.ListView2, menus().zRemoteFiles_Rename, QStringLiteral("uno.txt")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(site.read("pub/uno.txt"), "1");
    EXPECT_TRUE(rowTexts(m.ListView2).contains("uno.txt"));
}

// A server name that is not UTF-8 is shown with a replacement mark, and the commands
// send its own bytes.
TEST_F(RemoteCommandsTest, ANameThatIsNotUtf8IsRenamedAndDeletedByItsBytes)
{
    // A lone 0xE9 or 0xFF byte is not valid UTF-8. The hex escape ends at the dot because a dot is
    // no hex digit; a letter from a to f placed there would be read as part of the escape.
    site.write("pub/caf\xe9.txt", "accent");
    site.write("pub/x\xff.txt", "ff");
    Main& m = connect(QStringLiteral("/pub"));
    // fromUtf8 puts U+FFFD in place of the bad byte, which gives the text the row is expected to
    // show. The real byte cannot be recovered from that text, so the commands must have kept it
    // elsewhere.
    const QString cafe = QString::fromUtf8("caf\xe9.txt");
    const QString xff = QString::fromUtf8("x\xff.txt");
    ASSERT_TRUE(cafe.contains(QChar(0xFFFD)));
    ASSERT_TRUE(rowTexts(m.ListView2).contains(cafe));

    selectRows(m, {cafe});
    ASSERT_TRUE(typeLabel(m.ListView2, menus().zRemoteFiles_Rename, QStringLiteral("cafe.txt")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(site.read("pub/cafe.txt"), "accent");
    EXPECT_FALSE(site.exists("pub/caf\xe9.txt"));

    m.zConfirmDelete->setChecked(false);
    selectRows(m, {xff});
    ASSERT_TRUE(choose(menus().zRemoteFiles_Delete));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_FALSE(site.exists("pub/x\xff.txt"));
    EXPECT_EQ(site.read("pub/one.txt"), "1");
}

TEST_F(RemoteCommandsTest, FolderRenameKeysFollowAndAFailureRestoresTheName)
{
    Main& m = connect(QStringLiteral("/pub/www"));
    // The tree is opened one level at a time, waiting after each, until a/x has a node. The rename
    // is then checked on a node two levels below the renamed folder.
    Node(m, "/pub/www")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    Node(m, "/pub/www/a")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    ASSERT_NE(Node(m, "/pub/www/a/x"), nullptr);

    ASSERT_TRUE(typeLabel(m.TView2, menus().zRemoteSubs_Rename, QStringLiteral("site")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(site.exists("pub/site/a/x/deep.txt"));
    QTreeWidgetItem* renamed = Node(m, "/pub/site");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->text(0), QStringLiteral("site"));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/site"));
    EXPECT_EQ(Node(m, "/pub/www/a/x"), nullptr);
    QTreeWidgetItem* x = Node(m, "/pub/site/a/x");
    ASSERT_NE(x, nullptr);
    // Clicking the deep node makes the client use its new path; listing deep.txt shows that the
    // key below the renamed folder is right for the server too.
    m.panes().remoteTree().NodeClick(x);
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{"deep.txt"});
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/site/a/x"));

    // Refusals: a sibling's name (file or folder), names out of the folder, and a
    // folder the server no longer has.
    m.panes().SetPath_Remote(QStringLiteral("/pub/site/a"));
    // Both are made on disk after the client moved to /pub/site/a, as siblings of the folder about
    // to be renamed.
    site.mkdir("pub/site/taken");
    site.write("pub/site/file.txt", "f");
    const QString failed = QStringLiteral(
        "Can't rename folder.\rA folder with the same name may already exist in this folder.");
    // The new name belongs in /pub/site, the parent of a, so "../../up" would end as /up in the
    // root, which is checked after the loop.
    for (const char* name : {"taken", "file.txt", "../../up", "x/y", ".."}) {
        SCOPED_TRACE(name);
        boxes.clear();
        ASSERT_TRUE(typeLabel(m.TView2, menus().zRemoteSubs_Rename, QLatin1String(name)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, failed);
        QTreeWidgetItem* a = Node(m, "/pub/site/a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(0), QStringLiteral("a"));
        EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/site/a"));
    }
    EXPECT_TRUE(site.exists("pub/site/a/a.txt"));
    EXPECT_TRUE(site.exists("pub/site/taken"));
    EXPECT_FALSE(site.exists("up"));
    // The node stays in the client's tree while its folder is gone from the disk, so the rename
    // has no source left and the label must return to "a".
    fs::remove_all(site.file("pub/site/a"));
    boxes.clear();
    ASSERT_TRUE(typeLabel(m.TView2, menus().zRemoteSubs_Rename, QStringLiteral("gone")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, failed);
    EXPECT_EQ(Node(m, "/pub/site/a")->text(0), QStringLiteral("a"));
}

TEST_F(RemoteCommandsTest, NewFolderAddsASortedNodeOrReportsTheFailure)
{
    Main& m = connect(QStringLiteral("/pub"));
    // This is the text the input box will return, so it has to be set before the command is
    // chosen.
    typed = QStringLiteral("fresh");
    ASSERT_TRUE(choose(menus().zRemoteSubs_New));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].prompt, QStringLiteral("Enter name of the new folder here"));
    EXPECT_EQ(inputs[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(fs::is_directory(site.file("pub/fresh")));
    // The new node goes between empty and www in name order, not at the end.
    EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "empty", "fresh", "www"}));
    EXPECT_TRUE(Node(m, "/pub")->isExpanded());
    EXPECT_EQ(NodeKey(Node(m, "/pub/fresh")), QStringLiteral("/pub/fresh"));

    // /pub must still be the folder acted on after the first New Folder: inside the new fresh
    // folder, "dir" would be a free name and would not be refused.
    for (const char* name : {"dir", "../outside", "www/inner", ".", ".."}) {
        SCOPED_TRACE(name);
        boxes.clear();
        typed = QLatin1String(name);
        ASSERT_TRUE(choose(menus().zRemoteSubs_New));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Folder may already exist!\rOr - You may have "
                                                "entered illegal characters."));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Error Creating New Folder"));
        EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "empty", "fresh", "www"}));
    }
    // These are the places "../outside" and "www/inner" would reach from /pub.
    EXPECT_FALSE(site.exists("outside"));
    EXPECT_FALSE(site.exists("pub/www/inner"));
}

TEST_F(RemoteCommandsTest, CommandsThatNeedTheConnectionSaySo)
{
    Main& m = connect(QStringLiteral("/pub"));
    RemoteCommands& r = main->commands().remote();
    m.cmdDisconnect->click();
    ASSERT_FALSE(m.panes().connected());
    boxes.clear();
    // The handlers are called directly, not through the menu, so it is their own connection check
    // that answers.
    r.zRemoteSubs_Delete_Click();
    r.zRemoteSubs_Rename_Click();
    r.zRemoteFiles_Rename_Click();
    // The boxes come in the order of the calls, and the delete's text spells Server with a capital
    // where the two renames do not.
    EXPECT_EQ(boxTexts(), (QStringList{"Not connected to a Server!", "Not connected to a server!",
                                       "Not connected to a server!"}));
    for (const auto& b : boxes)
        EXPECT_EQ(b.icon, MsgBox::Information);
}
