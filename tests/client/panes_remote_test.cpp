// The server tree and file list against a real FTP server (pyftpdlib): Connect opens
// the starting folder, listings keep to files, an empty folder is no failure, a
// failed one disconnects, Refresh, collapse, the sub-tree walk and the entry
// look-up; a scripted server shows that listed names never become paths.
#include "client/commands/commands.h"
#include "client/commands/remotecommands.h"
#include "client/panes/panetexts.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "common/datetext.h"
#include "common/sizetext.h"
#include "inet/wininet.h"
#include "tests/client/panes_fixture.h"
#include "tests/support/fakeftp.h"
#include "tests/support/ftpserver.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Works on its own copy. Used where the server decides the order of the entries, so that only the
// set of names is compared.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

// The log-in, then `times` listings of the same payload (the folder named in the command,
// no CWD before it).
std::vector<FakeFtpStep> ListingScript(const char* verb, const std::string& payload, int times,
                                       const std::string& features = "")
{
    // The script is a fixed sequence of expected commands, so the log-in steps must come before
    // the listings, in the order the client sends them.
    std::vector<FakeFtpStep> script = FakeFtpServer::login(features);
    for (int i = 0; i < times; ++i) {
        // Each listing needs a data connection of its own, hence one EPSV step before every
        // listing command.
        script.push_back(
            {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true});
        script.push_back({.command = verb,
                          .reply = "150 Here it comes.\r\n",
                          .data = FakeData::Send,
                          .payload = payload,
                          .finalReply = "226 Done.\r\n"});
    }
    return script;
}

// The session's handles on the scripted server, in passive mode.
bool ConnectTo(Session& s, const FakeFtpServer& fake)
{
    // Fills the session's handles directly and bypasses the Connect command. The tests that use
    // this therefore add the tree's root themselves.
    s.SessionHandle = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    s.ConnectionHandle = InternetConnectA(s.SessionHandle, fake.hostPort().c_str(), 21, "user",
                                          "secret", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    // InternetConnectA gives null when the connection or the log-in fails, so this one handle
    // tells whether the session can be used.
    return s.ConnectionHandle != nullptr;
}

} // namespace

// Serves a real temporary folder over FTP. The tests change that folder directly on the disk,
// which to the client looks like a change made by somebody else on the server.
class RemotePanes : public PanesTest
{
protected:
    void SetUp() override
    {
        // The base fixture is prepared first, since the rest of the set-up and the client started
        // later build on it.
        PanesTest::SetUp();
        site.write("readme.txt", "hello");
        site.write("pub/dir/a.txt", std::string(10, 'a'));
        site.write("pub/dir/b.bin", std::string(2000, 'b'));
        site.write("pub/dir/sub/deep.txt", std::string(7, 'd'));
        site.mkdir("pub/empty");
        const int fd = ::open(site.file("pub/big.iso").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // A sparse file again, too large for a 32-bit size, so that the listing and the sub-tree
        // sum are tested with big numbers at no cost in disk space.
        ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);
        ::close(fd);
        server = std::make_unique<FtpTestServer>(site.path());
        ASSERT_TRUE(server->start()) << server->error();
    }
    void TearDown() override
    {
        // The client goes first, while the server still runs, so that closing the session does not
        // meet a server that has already gone.
        PanesTest::TearDown();
        server.reset();
    }

    // Starts the client, adds the test site with the starting folder and connects.
    Main& connect(const QString& startPath)
    {
        Main& m = startPanes();
        addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), startPath);
        m.cmdConnect->click();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing. The texts
        // of the message boxes are added to show why a connection failed.
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        return m;
    }

    // Looks in the server tree, TView2. Server keys are paths with "/" as the separator, starting
    // at the log-in folder.
    QTreeWidgetItem* Node(Main& m, const char* key)
    {
        return FindNode(m.TView2, QString::fromLatin1(key));
    }

    // Declared before the server and therefore destroyed after it, so the folder exists for as
    // long as the server may read from it.
    TempTree site;
    std::unique_ptr<FtpTestServer> server;
};

// Follows one connection to its end state: the tree opened down to the starting folder, that
// folder selected and listed, and no flag left over from the expansions made by code.
TEST_F(RemotePanes, ConnectShowsTheLogInFolderAndOpensTheStartingFolder)
{
    Main& m = connect(QStringLiteral("/pub/dir"));
    ASSERT_EQ(m.TView2->topLevelItemCount(), 1);
    QTreeWidgetItem* root = m.TView2->topLevelItem(0);
    EXPECT_EQ(NodeKey(root), QStringLiteral("/"));
    // The root's key is the path "/", while its text is the server's address; the two must not be
    // confused when nodes are looked up.
    EXPECT_EQ(root->text(0), Q(server->hostPort()));
    EXPECT_EQ(NodeSlot(root), 1);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(childTexts(root), QStringList{QStringLiteral("pub")});
    EXPECT_TRUE(Node(m, "/pub")->isExpanded());
    EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "empty"}));
    // One level ahead: the starting folder knows its subfolder.
    EXPECT_EQ(childTexts(Node(m, "/pub/dir")), QStringList{QStringLiteral("sub")});

    EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub/dir"));
    EXPECT_TRUE(Node(m, "/pub/dir")->isSelected());
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"a.txt", "b.bin"}));
    EXPECT_TRUE(m.ListView2->selectedItems().isEmpty());
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/dir"));
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Server: 2 Files in folder: /pub/dir"));
    EXPECT_EQ(m.StatusPanels[2]->text(), QStringLiteral("On Line"));
    EXPECT_FALSE(m.panes().state.NodeExpanded);
    EXPECT_FALSE(m.panes().state.ItemClicked);
    EXPECT_TRUE(m.isEnabled());
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    // The summary: bytes summed, divided by 1000.
    m.panes().remoteList().zRemoteFiles_SelectAll_Click();
    // 10 + 2000 bytes are 2010, shown as 2.01 without a closing zero. The text begins with
    // "Remote:", while the listing's text began with "Server:".
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Remote: 2 Files selected, 2.01 Kb"));
}

TEST_F(RemotePanes, AStartingFolderThatIsGoneOpensTheRoot)
{
    Main& m = connect(QStringLiteral("/gone/away"));
    EXPECT_EQ(m.TView2->currentItem(), m.TView2->topLevelItem(0));
    // readme.txt is the only file directly in the root, so this row shows which folder was listed
    // instead of the missing one.
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("readme.txt")});
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/"));
}

TEST_F(RemotePanes, ListingsHoldFilesOnlyWithFullSizesAndEmptyFoldersAreNoFailure)
{
    Main& m = connect(QString());
    RemoteList& l = m.panes().remoteList();
    // Starts as true, so the check that follows passes only if the call itself writes false.
    bool failure = true;
    l.LoadFiles_Remote(QStringLiteral("/pub"), failure);
    EXPECT_FALSE(failure);
    // /pub also holds the folders dir and empty; they belong to the tree and get no rows here.
    ASSERT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("big.iso")});
    QTreeWidgetItem* big = m.ListView2->topLevelItem(0);
    EXPECT_EQ(big->data(0, TagRole).toString(), QStringLiteral(" 5000000000"));
    EXPECT_EQ(big->text(1), Q(SizeText(5000000000ULL)));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));

    failure = true;
    l.LoadFiles_Remote(QStringLiteral("/pub/empty"), failure);
    EXPECT_FALSE(failure);
    // big.iso was listed just before. An empty folder has to clear those rows and still count as a
    // success.
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 0);
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/empty"));
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Server: 0 Files in folder: /pub/empty"));
    // An empty folder has no expand button and is no error.
    m.panes().LoadSubs_Remote(QStringLiteral("/pub/empty"));
    EXPECT_EQ(Node(m, "/pub/empty")->childCount(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RemotePanes, SizeAndDateSortByBytesAndTimeNotByTheirTexts)
{
    ASSERT_TRUE(MakeSortFiles(site, "sizes"));
    Main& m = connect(QStringLiteral("/sizes"));
    RemoteList& l = m.panes().remoteList();
    // Makes sure that all six files arrived before their order is judged; a short list could look
    // sorted by chance.
    ASSERT_EQ(m.ListView2->topLevelItemCount(), 6);
    expectSortedByValue(m.ListView2, l, [&] {
        bool failure = true;
        l.LoadFiles_Remote(QStringLiteral("/sizes"), failure);
        ASSERT_FALSE(failure);
    });
}

TEST_F(RemotePanes, TheSummaryFollowsTheViewsOwnSelectAll)
{
    Main& m = connect(QStringLiteral("/pub/dir"));
    m.show();
    QTreeWidget* list = m.ListView2;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(m.StatusPanels[1]->text(), PaneTexts::RemoteListed(2, QStringLiteral("/pub/dir")));
    list->setFocus();
    // Ctrl+A is handled by the view itself, so the summary has to be updated by the change of the
    // selection and not by the client's own Select All command.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("Remote: 2 Files selected, 2.01 Kb"));
}

// A folder the server refuses to list is no broken connection: the refusal is shown in
// words with the server's reply, the session stays, and the views go back to the folder
// listed before.
TEST_F(RemotePanes, AFolderThatCannotBeListedShowsTheRefusalAndKeepsTheSession)
{
    Main& m = connect(QStringLiteral("/pub"));
    QTreeWidgetItem* dir = Node(m, "/pub/dir");
    ASSERT_NE(dir, nullptr);
    const QStringList before = rowTexts(m.ListView2);
    // The folder is removed behind the client's back. Its node is still in the tree, so it can be
    // clicked, but the server answers the listing with an error.
    std::filesystem::remove_all(site.file("pub/dir"));
    m.TView2->setCurrentItem(dir);
    m.panes().remoteTree().NodeClick(dir);
    ASSERT_EQ(boxes.size(), 1u);
    // Only the beginning and the end of the message are compared: the general explanation first,
    // and the server's own reply last.
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("Cannot read server files\r\rThe server refused the request.")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("The server's last reply:\r501 No such directory.")));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_TRUE(m.panes().connected());
    EXPECT_EQ(m.StatusPanels[2]->text(), QStringLiteral("On Line"));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));
    // The click had moved the selection to the refused folder. It must return to /pub, or the tree
    // would point at one folder while the list shows another.
    EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub"));
    EXPECT_EQ(rowTexts(m.ListView2), before);
    EXPECT_TRUE(m.isEnabled());

    m.session().cmdDisconnect_Click();
    // The folder last listed is the site's starting folder next time.
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/pub"));

    // Off line, a listing only says so.
    boxes.clear();
    // Off line the request ends with an information box, in contrast to the warning shown for a
    // refusal by the server.
    bool failure = false;
    m.panes().LoadFiles_Remote(QStringLiteral("/pub"), failure);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Not connected to a server"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Information);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
}

// A listing costs a round trip to the server, so a second click on the listed folder keeps the
// rows, and only Refresh or another folder asks again.
TEST_F(RemotePanes, ClickingTheListedFolderAgainDoesNotAskTheServer)
{
    Main& m = connect(QStringLiteral("/pub/dir"));
    m.resize(900, 700);
    m.show();
    RemoteTree& t = m.panes().remoteTree();
    t.NodeClick(Node(m, "/pub/dir"));
    EXPECT_EQ(m.panes().state.LastPath_Remote, QStringLiteral("/pub/dir"));
    // Added on the server after the listing. The row count shows whether a later step asked the
    // server again.
    site.write("pub/dir/c.txt", "c");
    // With the mouse: the same node again.
    QTreeWidgetItem* dir = Node(m, "/pub/dir");
    QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {},
                      m.TView2->visualItemRect(dir).center());
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 2);
    // Remote Files > Refresh asks again.
    m.panes().remoteList().zRemoteFiles_Refresh_Click();
    // c.txt appears only now, which shows that Refresh does not follow the rule for repeated
    // clicks.
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"a.txt", "b.bin", "c.txt"}));
    // Another node by the mouse lists it.
    QTest::mouseClick(m.TView2->viewport(), Qt::LeftButton, {},
                      m.TView2->visualItemRect(Node(m, "/pub")).center());
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("big.iso")});
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));
    EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub"));
}

TEST_F(RemotePanes, RefreshReadsTheSelectedFoldersSubfoldersAgainAndRebuildsWithNoneSelected)
{
    Main& m = connect(QStringLiteral("/pub"));
    RemoteTree& t = m.panes().remoteTree();
    Node(m, "/pub")->setExpanded(true);
    QTreeWidgetItem* dir = Node(m, "/pub/dir");
    dir->setExpanded(true);
    // The children of an expanded folder's children may still be on their way, so the test waits
    // for them before it compares the tree.
    ASSERT_TRUE(LookAheadDone(m));
    ASSERT_EQ(childTexts(dir), QStringList{QStringLiteral("sub")});
    site.mkdir("pub/dir2/inner");
    std::filesystem::remove(site.file("pub/empty"));
    site.write("pub/late.txt", "l");
    // Refresh works on the selected folder, so the selection is checked before the call; another
    // one would make the next checks meaningless.
    ASSERT_EQ(m.TView2->currentItem(), Node(m, "/pub"));
    t.zRemoteSubs_Refresh_Click();
    EXPECT_EQ(childTexts(Node(m, "/pub")), (QStringList{"dir", "dir2"}));
    EXPECT_EQ(childTexts(Node(m, "/pub/dir2")), QStringList{QStringLiteral("inner")});
    // Compares pointers: the node that was there before is kept, and with it its expanded state
    // and its children, while dir2 is added and empty disappears.
    EXPECT_EQ(Node(m, "/pub/dir"), dir);
    EXPECT_TRUE(dir->isExpanded());
    EXPECT_EQ(childTexts(dir), QStringList{QStringLiteral("sub")});
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"big.iso", "late.txt"}));
    // A folder whose last subfolder went: it has none, though the server then gives no
    // listing at all.
    std::filesystem::remove_all(site.file("pub/dir/sub"));
    // The files go as well, so that the folder is completely empty and the server has no line to
    // send for it.
    std::filesystem::remove(site.file("pub/dir/a.txt"));
    std::filesystem::remove(site.file("pub/dir/b.bin"));
    m.panes().SetPath_Remote(QStringLiteral("/pub/dir"));
    ASSERT_EQ(m.TView2->currentItem(), dir);
    t.zRemoteSubs_Refresh_Click();
    EXPECT_EQ(childTexts(dir), QStringList{});

    m.panes().SetPath_Remote(QStringLiteral("/"));
    site.mkdir("newer");
    site.write("late.txt", "l");
    ASSERT_EQ(m.TView2->currentItem(), m.TView2->topLevelItem(0));

    // Both the selection and the label are emptied, which stands for "no folder chosen" and makes
    // Refresh build the tree from the root again.
    m.TView2->clearSelection();
    m.lblServerPath->setText(QString());
    t.zRemoteSubs_Refresh_Click();
    ASSERT_EQ(m.TView2->topLevelItemCount(), 1);
    QTreeWidgetItem* root = m.TView2->topLevelItem(0);
    EXPECT_EQ(NodeKey(root), QStringLiteral("/"));
    // The new root gets its text from the address label, because the old node that held it is
    // gone.
    EXPECT_EQ(root->text(0), m.lblURL->text());
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(childTexts(root), (QStringList{"newer", "pub"}));
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/"));
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"late.txt", "readme.txt"}));
}

// The same rule as in the local tree. The collapsed node is /pub/dir throughout, and only a
// selection below it prevents the listing.
TEST_F(RemotePanes, CollapseListsTheNodeWhenTheSelectionIsItOrAnAncestorOrNone)
{
    struct Case
    {
        const char* selected;
        bool listed;
    };
    const Case cases[] = {
        {"/pub/dir", true}, {"/pub", true}, {"/", true}, {"", true}, {"/pub/dir/sub", false}};
    // One connection serves all the cases, so each pass must restore the expanded state, the empty
    // list and the selection before it collapses the node.
    Main& m = connect(QStringLiteral("/pub/dir/sub"));
    for (const Case& c : cases) {
        Node(m, "/pub/dir")->setExpanded(true);
        m.ListView2->clear();
        m.TView2->clearSelection();
        // An empty text means that nothing is selected; the first character of the text decides.
        if (*c.selected)
            m.TView2->setCurrentItem(Node(m, c.selected));
        Node(m, "/pub/dir")->setExpanded(false);
        EXPECT_EQ(m.ListView2->topLevelItemCount() > 0, c.listed) << c.selected;
        if (c.listed) {
            EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub/dir")) << c.selected;
        }
    }
}

TEST_F(RemotePanes, AncestorsAboveTheLogInFolderArePassedOver)
{
    Main& m = connect(QString());
    // Imitates an account whose log-in folder is not "/": the root node is /pub/dir, and there is
    // no node for "/" or "/pub".
    m.TView2->clear();
    QTreeWidgetItem* root = m.panes().AddRoot_Remote(QStringLiteral("/pub/dir"), m.lblURL->text());
    m.panes().LoadSubs_Remote(root);
    root->setExpanded(true);
    // The path is walked from its beginning, and "/" and "/pub" are not in the tree. The walk must
    // skip them and go on at /pub/dir instead of giving up.
    m.panes().SetPath_Remote(QStringLiteral("/pub/dir/sub"));
    EXPECT_EQ(m.TView2->currentItem(), Node(m, "/pub/dir/sub"));
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("deep.txt")});
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/dir/sub"));
}

TEST_F(RemotePanes, TheSubTreeWalkVisitsEveryFolderBreadthFirst)
{
    // Adds a deeper branch and a second branch, so that a walk level by level gives a different
    // order from one that follows each branch to its end.
    site.mkdir("pub/dir/sub/deeper/deepest");
    site.mkdir("pub/empty/hollow");
    Main& m = connect(QString());
    RemoteTree& t = m.panes().remoteTree();
    int32_t files = 0;
    int64_t bytes = 0;
    t.RemoteSubTree_Get(QStringLiteral("/pub"), files, bytes);
    QStringList rows;
    for (int i = 0; i < m.lstSubTree->count(); ++i) {
        rows << m.lstSubTree->item(i)->text();
        EXPECT_EQ(m.lstSubTree->item(i)->data(Qt::UserRole).toInt(), 0) << i;
    }
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], QStringLiteral("/pub"));
    // Folders of one level may come in any order the server chooses, so each level is cut out and
    // sorted by itself: row 0, rows 1 to 2, rows 3 to 4, then the two single ones.
    EXPECT_EQ(Sorted(rows.mid(1, 2)), (QStringList{"/pub/dir", "/pub/empty"}));
    EXPECT_EQ(Sorted(rows.mid(3, 2)), (QStringList{"/pub/dir/sub", "/pub/empty/hollow"}));
    EXPECT_EQ(rows[5], QStringLiteral("/pub/dir/sub/deeper"));
    EXPECT_EQ(rows[6], QStringLiteral("/pub/dir/sub/deeper/deepest"));
    // big.iso, a.txt, b.bin and deep.txt. readme.txt lies above /pub and is not counted.
    EXPECT_EQ(files, 4);
    // The sum is 5000002017, which no longer fits into 32 bits.
    EXPECT_EQ(bytes, 5000000000LL + 10 + 2000 + 7);
    EXPECT_EQ(m.StatusPanels[1]->text(), QStringLiteral("  > Sending request..., wait."));
    // The walk opened the tree over the folders it visited.
    EXPECT_NE(Node(m, "/pub/dir/sub/deeper/deepest"), nullptr);

    // Every file of the sub-tree, from row 3 of the clipboard list on.
    for (const char* head : {"Copy", "TView2", "/"})
        m.lstClipBoard->addItem(QString::fromLatin1(head));
    // The three rows added before are the head of a clipboard entry. The files are appended after
    // them and must leave the head as it is.
    t.GetAllFiles_Remote();
    QStringList clip;
    for (int i = 3; i < m.lstClipBoard->count(); ++i)
        clip << m.lstClipBoard->item(i)->text();
    EXPECT_EQ(Sorted(clip), (QStringList{"/pub/big.iso", "/pub/dir/a.txt", "/pub/dir/b.bin",
                                         "/pub/dir/sub/deep.txt"}));
    EXPECT_EQ(m.lstClipBoard->item(1)->text(), QStringLiteral("TView2"));

    // A folder without subfolders gives one row.
    files = 0;
    // Both totals are set back before the second walk, so that what it reports is not mixed with
    // the numbers of the first.
    bytes = 0;
    t.RemoteSubTree_Get(QStringLiteral("/pub/dir/sub/deeper/deepest"), files, bytes);
    EXPECT_EQ(m.lstSubTree->count(), 1);
    EXPECT_EQ(files, 0);
}

TEST_F(RemotePanes, GetServerFileInfoGivesSizeAndTheServersOwnDate)
{
    // 2020-01-02 03:04:05 UTC; shown as the server gives it, in any time zone.
    struct utimbuf when
    {
        // The first value is the access time, the second the modification time, which is the one a
        // listing shows.
        1577934245, 1577934245
    };
    ASSERT_EQ(utime(site.file("pub/dir/b.bin").c_str(), &when), 0);
    Main& m = connect(QStringLiteral("/pub/dir"));
    // The fields are filled in by hand in UTC and never pass through the local time zone, so a
    // date shifted by the client would not match.
    SystemTime t;
    t.year = 2020;
    t.month = 1;
    t.day = 2;
    t.hour = 3;
    t.minute = 4;
    t.second = 5;
    const QString expected = Q(DateText(t));
    QString size, date;
    ASSERT_TRUE(
        m.panes().remoteTree().GetServerFileInfo(QStringLiteral("/pub/dir/b.bin"), size, date));
    EXPECT_EQ(size, Q(SizeText(2000)));
    EXPECT_EQ(date, expected);
    QTreeWidgetItem* row = m.ListView2->topLevelItem(1);
    ASSERT_EQ(row->text(0), QStringLiteral("b.bin"));
    // The list and the single look-up must show the same date for the same file, or a comparison
    // between the two would find a difference that is not there.
    EXPECT_EQ(row->text(2), expected);
    // Folders are entries too; a name must match exactly.
    EXPECT_TRUE(
        m.panes().remoteTree().GetServerFileInfo(QStringLiteral("/pub/dir/sub"), size, date));
    // Differs from the file only in case. The server's names are case-sensitive, so this counts as
    // another file and not as a match.
    EXPECT_FALSE(
        m.panes().remoteTree().GetServerFileInfo(QStringLiteral("/pub/dir/B.BIN"), size, date));
    EXPECT_FALSE(
        m.panes().remoteTree().GetServerFileInfo(QStringLiteral("/pub/nothing"), size, date));
}

TEST_F(RemotePanes, DeleteKeysAndLabelEditsFollowTheFolderRule)
{
    Main& m = connect(QStringLiteral("/pub/dir"));
    m.show();
    int folderDeletes = 0, fileDeletes = 0;
    m.panes().hooks.zRemoteSubs_Delete = [&] { ++folderDeletes; };
    m.panes().hooks.zRemoteFiles_Delete = [&] { ++fileDeletes; };
    m.TView2->setFocus();
    QTest::keyClick(m.TView2, Qt::Key_Delete);
    EXPECT_EQ(folderDeletes, 1);
    // The root stands for the log-in folder and is not offered for deletion, so the count stays at
    // 1 when the key is pressed again.
    m.TView2->setCurrentItem(m.TView2->topLevelItem(0));
    QTest::keyClick(m.TView2, Qt::Key_Delete);
    EXPECT_EQ(folderDeletes, 1); // not the root
    EXPECT_FALSE(m.panes().remoteTree().FolderSelected());
    // The file list's Delete acts on the key's release, whatever is selected.
    m.ListView2->setFocus();
    QTest::keyClick(m.ListView2, Qt::Key_Delete);
    EXPECT_EQ(fileDeletes, 1);
}

// A scripted server lists names that are no plain names: they never become rows,
// nodes or paths.
TEST_F(PanesTest, ServerNamesWithSlashesOrDotsNeverBecomeRowsOrNodes)
{
    // Of the seven lines only ok.txt and good are plain names. The others hold a slash or are "."
    // or "..", and joined to the folder's path they would lead to some other place.
    const std::string listing = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 ok.txt\r\n"
                                "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 ../../etc/passwd\r\n"
                                "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a/b\r\n"
                                "drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 .\r\n"
                                "drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 ..\r\n"
                                "drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 x/../..\r\n"
                                "drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 good\r\n";
    // The script holds a single listing, so the files and the subfolders must both come from it; a
    // second request would find no step to answer it.
    FakeFtpServer fake(ListingScript("LIST", listing, 1));
    Main& m = startPanes();
    Session& s = m.session();
    ASSERT_TRUE(ConnectTo(s, fake));
    QTreeWidgetItem* root = m.panes().AddRoot_Remote(QStringLiteral("/d"), QStringLiteral("fake"));
    bool failure = true;
    m.panes().LoadFiles_Remote(QStringLiteral("/d"), failure);
    EXPECT_FALSE(failure);
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("ok.txt")});
    // The same listing gave the folder's node its subfolders.
    EXPECT_EQ(childTexts(root), QStringList{QStringLiteral("good")});
    // The key is the parent's key, a slash and the name, which is why a name must not contain a
    // slash itself.
    EXPECT_EQ(NodeKey(root->child(0)), QStringLiteral("/d/good"));
    s.cmdDisconnect_Click();
}

// A link is a row of its own, in italics, with its target in the tool tip and its role;
// a line that no parser reads goes to the server log.
TEST_F(PanesTest, ServerLinksAreMarkedRowsAndUnreadableLinesAreLogged)
{
    // The first link names its target after " -> ", the second has none, the third line follows no
    // known format, and the last is an ordinary file for comparison.
    const std::string listing = "lrwxrwxrwx   1 ftp ftp  7 Sep  5  2020 latest -> v2/app.tar\r\n"
                                "lrwxrwxrwx   1 ftp ftp  7 Sep  5  2020 nowhere\r\n"
                                "?? a line no parser reads\r\n"
                                "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 plain.txt\r\n";
    FakeFtpServer fake(ListingScript("LIST", listing, 1));
    Main& m = startPanes();
    Session& s = m.session();
    ASSERT_TRUE(ConnectTo(s, fake));
    m.panes().AddRoot_Remote(QStringLiteral("/d"), QStringLiteral("fake"));
    bool failure = true;
    m.panes().LoadFiles_Remote(QStringLiteral("/d"), failure);
    EXPECT_FALSE(failure);
    // The unreadable line between the entries must not end the listing: plain.txt, which comes
    // after it, still gets its row.
    ASSERT_EQ(rowTexts(m.ListView2), (QStringList{"latest", "nowhere", "plain.txt"}));
    QTreeWidgetItem* link = m.ListView2->topLevelItem(0);
    EXPECT_TRUE(link->font(0).italic());
    EXPECT_EQ(link->data(0, LinkTargetRole).toString(), QStringLiteral("v2/app.tar"));
    EXPECT_EQ(link->toolTip(0), QStringLiteral("latest -> v2/app.tar"));
    QTreeWidgetItem* lost = m.ListView2->topLevelItem(1);
    EXPECT_TRUE(lost->font(0).italic());
    // A link without a stated target is still marked as one, with "?" in place of the target.
    EXPECT_EQ(lost->toolTip(0), QStringLiteral("nowhere -> ?"));
    QTreeWidgetItem* plain = m.ListView2->topLevelItem(2);
    EXPECT_FALSE(plain->font(0).italic());
    // An invalid value means that the role was never set, which is how a plain file is told from a
    // link with an unknown target.
    EXPECT_FALSE(plain->data(0, LinkTargetRole).isValid());
    // The line between them is not lost in silence: the server log names it.
    EXPECT_TRUE(m.serverLog().text().contains(
        QStringLiteral("Could not read a listing line: ?? a line no parser reads")))
        << m.serverLog().text().toStdString();
    s.cmdDisconnect_Click();
}

// A 300-byte server name and a folder name that is not UTF-8 go through the server
// list, the sub-tree walk and a delete with their bytes; the walk's sum of sizes that
// a server claims stops at the largest value instead of wrapping round.
TEST_F(PanesTest, LongAndNonUtf8ServerNamesKeepTheirBytesAndTheWalksSumSaturates)
{
    const std::string longName = std::string(296, 'n') + ".txt";
    ASSERT_EQ(longName.size(), 300u);
    // 9223372036854775807 is the largest value of a signed 64-bit number, so adding one more byte
    // to it would already overflow. The bytes e9 and e0, each followed by plain text, do not form
    // valid UTF-8.
    const std::string top = "-rw-r--r--   1 ftp ftp 9223372036854775807 Sep  5  2020 " +
                            longName + "\r\ndrwxr-xr-x   2 ftp ftp 4096 Sep  5  2020 d\xe9j\xe0\r\n";
    const std::string inner = "-rw-r--r--   1 ftp ftp 9223372036854775807 Sep  5  2020 big\r\n"
                              "-rw-r--r--   1 ftp ftp 1 Sep  5  2020 caf\xe9.txt\r\n";
    std::vector<FakeFtpStep> script = FakeFtpServer::login();
    // Adds one complete listing to the script, so that the order of the calls below reads as the
    // order of the client's requests.
    const auto listing = [&](const std::string& payload) {
        script.push_back(
            {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true});
        script.push_back({.command = "LIST",
                          .reply = "150 Here it comes.\r\n",
                          .data = FakeData::Send,
                          .payload = payload,
                          .finalReply = "226 Done.\r\n"});
    };
    listing(top);   // the list
    listing(top);   // the walk: the top folder,
    listing(inner); // and the one below it
    script.push_back({.command = "DELE", .reply = "250 Deleted.\r\n"});
    listing(top); // the list again
    FakeFtpServer fake(script);
    Main& m = startPanes();
    Session& s = m.session();
    ASSERT_TRUE(ConnectTo(s, fake));
    m.panes().AddRoot_Remote(QStringLiteral("/d"), QStringLiteral("fake"));
    bool failure = true;
    m.panes().LoadFiles_Remote(QStringLiteral("/d"), failure);
    ASSERT_FALSE(failure);
    ASSERT_EQ(m.ListView2->topLevelItemCount(), 1);
    QTreeWidgetItem* row = m.ListView2->topLevelItem(0);
    // Compares the name as bytes. A name cut at some shorter limit, such as 260 characters, would
    // fail here.
    EXPECT_EQ(RowName(row), longName);
    EXPECT_EQ(TagBytes(row), 9223372036854775807u);

    int32_t files = 0;
    int64_t bytes = 0;
    ASSERT_TRUE(m.panes().remoteTree().RemoteSubTree_Get(QStringLiteral("/d"), files, bytes));
    // The long name in /d, and big and the name with the byte e9 in the folder below. That the
    // second folder was read at all shows that its name went back to the server unchanged.
    EXPECT_EQ(files, 3);
    // Two files claim the largest value each and a third adds 1. The sum stays at the maximum;
    // wrapped round, it would turn negative.
    EXPECT_EQ(bytes, std::numeric_limits<int64_t>::max());
    ASSERT_EQ(m.lstSubTree->count(), 2);
    EXPECT_EQ(NameBytes(m.lstSubTree->item(1)->text()), "/d/d\xe9j\xe0");

    m.ListView2->clearSelection();
    row->setSelected(true);
    // The delete command joins the folder in this label with the selected row's name, which gives
    // the DELE line looked for below.
    m.lblServerPath->setText(QStringLiteral("/d"));
    // The command asks before it deletes; without Yes no DELE would be sent.
    answer = [](const MsgBox::Call&) { return MsgBox::AnsYes; };
    m.commands().remote().zRemoteFiles_Delete_Click();
    EXPECT_TRUE(boxes.size() <= 1u) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    // The transcript holds the commands as the server received them, so it shows the bytes on the
    // wire and not what the views display.
    const std::vector<std::string> sent = fake.transcript();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "LIST /d/d\xe9j\xe0"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "DELE /d/" + longName), sent.end());
    s.cmdDisconnect_Click();
}

// A listing past the library's entry cap is stopped, and the client says so naming the
// cap, once, whichever command asked for the listing; the session stays.
TEST_F(PanesTest, AListingStoppedAtTheEntryCapSaysSoOnce)
{
    // Well past the cap, so that it acts while data still come, as with a listing that
    // never ends.
    const size_t lines = MaxListingEntries + 100000;
    std::string endless;
    // Each line is 14 bytes long: 12 for "type=file; a" and 2 for the line end. Reserving the
    // whole size at once spares the repeated copying of a growing string of many megabytes.
    endless.reserve(lines * 14);
    for (size_t i = 0; i < lines; ++i)
        endless += "type=file; a\r\n";
    // The announced MLST feature makes the client ask with MLSD instead of LIST. Two listings are
    // scripted, one for the direct call and one for the click on the node.
    FakeFtpServer fake(
        ListingScript("MLSD", endless, 2, "211-Features:\r\n MLST type*;size*;\r\n211 End\r\n"));
    Main& m = startPanes();
    Session& s = m.session();
    ASSERT_TRUE(ConnectTo(s, fake));
    QTreeWidgetItem* root = m.panes().AddRoot_Remote(QStringLiteral("/"), QStringLiteral("fake"));
    // The node is added by hand, because no listing of the root is scripted that could have
    // brought it in.
    QTreeWidgetItem* many = AddNode(m.TView2, root, QStringLiteral("/many"), "many", SlotFolder);
    const QString said = QStringLiteral(
        "Cannot read server files\r\rThe folder's listing holds more than 2000000 entries, the "
        "most one listing may hold.\r\rThe server's last reply:\r226 Done.");

    // Starts as false, so the true expected below must have been written by the call.
    bool failure = false;
    m.panes().LoadFiles_Remote(QStringLiteral("/many"), failure);
    EXPECT_TRUE(failure);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, said);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(m.serverLog().text().contains(
        QStringLiteral("The listing was stopped at 2000000 entries")));

    // Emptied between the two commands: each one must bring a single box of its own, and the
    // second must not be silent because the first already spoke.
    boxes.clear();
    m.panes().remoteTree().NodeClick(many);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, said);
    // The entries read before the cap are not shown, since a part of a folder could be taken for
    // the whole.
    EXPECT_EQ(m.ListView2->topLevelItemCount(), 0);
    EXPECT_TRUE(m.panes().connected());
    s.cmdDisconnect_Click();
}
