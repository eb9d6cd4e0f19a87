// The internal clipboard and the pastes on both sides, against real folders, the
// pyftpdlib server and real engine processes.
#include "client/clipboard/clipboard.h"
#include "client/clipboard/confirmreplaceftp.h"
#include "client/clipboard/ftpcopy.h"
#include "client/clipboard/localpaste.h"
#include "client/clipboard/pastetexts.h"
#include "client/clipboard/serverpaste.h"
#include "client/shell/serverlog.h"
#include "client/shell/windows.h"
#include "common/sizetext.h"
#include "tests/client/transfer_fixture.h"

#include <QListWidget>
#include <QProgressBar>

#include <deque>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives Cut, Copy and Paste between a local folder kept in tree and a served folder kept in site,
// and judges each paste by the files on disk, the boxes recorded, the folder trees and the
// clipboard rows. A typical test writes files, starts the server, connects, fills the clipboard in
// one folder, shows another and pastes. Questions reach the tests by two routes: ConfirmReplaceFTP
// dialogs are recorded in asked and answered from replies, while message boxes are recorded in
// boxes. The server has to run before the client connects, and files written during a session need
// showServer before the client lists them.
class ClipboardTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // The user's runtime folder, where each paste and each job makes its own.
        runtime = tree.mkdir("runtime");
        // Replacing the mode leaves exactly 0700 whatever the umask gave, which is what the XDG
        // convention demands of a runtime folder.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        // The value is copied into a string because the pointer from getenv may no longer hold
        // after setenv. When the variable was not set, oldRuntime stays empty and TearDown removes
        // the variable again.
        if (const char* was = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime = was;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The hook stands in for the user. It copies what the dialog shows before it presses a
        // button, since the press may end the dialog.
        ConfirmReplaceFTP::setHook([this](ConfirmReplaceFTP& d) {
            Asked a;
            a.caption = d.windowTitle();
            a.name = d.lblFName->text();
            a.sizeSrc = d.lblSizeSrc->text();
            a.sizeDest = d.lblSizeDest->text();
            for (int i = 0; i < 4; ++i) {
                // isHidden tells whether the button itself was hidden. isVisible would also be
                // false for a button whose dialog is not on the screen yet.
                a.shown[i] = !d.cmd[i]->isHidden();
                a.place[i] = d.cmd[i]->pos();
            }
            asked.push_back(a);
            // With no reply left the answer is No, so a question that a test did not expect leaves
            // the target file alone and still shows up in the count of asked.
            const int button = replies.empty() ? 2 : replies.front();
            if (!replies.empty())
                replies.pop_front();
            // A negative reply presses nothing and leaves the dialog as it is.
            if (button >= 0)
                d.cmd[button]->click();
        });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it is taken out before anything is torn
        // down.
        ConfirmReplaceFTP::setHook({});
        TransferTest::TearDown();
        // An unset variable and an empty one are different states, so the old one is either
        // written back or removed, never set to an empty text.
        if (oldRuntime)
            setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    void startServer(FtpTestServerOptions options = {})
    {
        // The new server is built before the assignment destroys a former one. Tests that start
        // several servers in a loop therefore disconnect and reset server at the end of each
        // round.
        server = std::make_unique<FtpTestServer>(site.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
    }

    // These four reach through main, so they can be used only once a client has been started, and
    // what they return belongs to that client.
    Menus& menus() { return main->commands().menus(); }
    Clipboard& clip() { return main->commands().clipboard(); }
    ServerPaste& serverPaste() { return main->commands().serverPaste(); }
    LocalPaste& localPaste() { return main->commands().localPaste(); }
    QStringList clipRows() const
    {
        // Row 0 holds the operation, row 1 the view the items came from, and the items begin at
        // row 3. Row 2 is empty in the contents the tests compare.
        QStringList out;
        for (int i = 0; i < main->lstClipBoard->count(); ++i)
            out << main->lstClipBoard->item(i)->text();
        return out;
    }
    // This and the next method look at the served folder on disk, not through the client, so a
    // stale listing in the client cannot hide what the server really holds.
    std::string onServer(const std::string& rel) const { return site.read(rel); }
    bool existsOnServer(const std::string& rel) const { return fs::exists(site.file(rel)); }
    // The folder as the server has it now: the test writes there behind the client's back,
    // and the client keeps a folder's listing for the session until Refresh.
    void showServer(const QString& folder)
    {
        // The folder has to be shown first, because the refresh works on the folder the pane
        // stands in.
        main->panes().SetPath_Remote(folder);
        main->panes().remoteList().zRemoteFiles_Refresh_Click();
    }
    // The original places of the four buttons.
    static std::array<QPoint, 4> designPlaces()
    {
        // The dialog needs a client to belong to, so a separate one is made for the moment. The
        // dialog is only constructed and not run for a paste, so its buttons still stand where
        // construction put them.
        Main probe;
        ConfirmReplaceFTP d(probe);
        return {d.cmd[0]->pos(), d.cmd[1]->pos(), d.cmd[2]->pos(), d.cmd[3]->pos()};
    }

    // A copy of what one dialog showed, kept as plain values because the dialog is gone by the
    // time the test looks. The indexes of shown and place are the button numbers that replies
    // uses.
    struct Asked
    {
        QString caption, name, sizeSrc, sizeDest;
        bool shown[4] = {};
        QPoint place[4];
    };
    // One entry for each question in the order asked, so its size is the number of questions.
    // Tests that paste in rounds clear it before each paste.
    std::vector<Asked> asked;
    std::deque<int> replies; // the buttons pressed, in turn: 0 Yes, 1 Yes To All, 2 No, 3 Cancel
    std::string runtime;
    std::optional<std::string> oldRuntime;
};

// Calls the Cut and Copy handlers of the four views and compares the stored rows in full, because
// the pastes depend on this layout.
TEST_F(ClipboardTest, CutAndCopyWriteTheRowsOfTheirView)
{
    site.write("r1.txt", "1");
    site.write("r2.txt", "22");
    site.write("r3.txt", "333");
    tree.write("local/l.txt", "l");
    startServer();
    Main& m = connect(QStringLiteral("/"));
    // r2.txt is left out between two selected files, which shows that the selection is stored and
    // not the range or the whole listing.
    select(m.ListView2, {QStringLiteral("r1.txt"), QStringLiteral("r3.txt")});
    clip().zRemoteFiles_Copy_Click();
    // The server root joins without a second slash.
    EXPECT_EQ(clipRows(), (QStringList{"Copy", "ListView2", "", "/r1.txt", "/r3.txt"}));
    // Each item is closed by a null character, the last one too, so two items give two terminators
    // and not one separator.
    EXPECT_EQ(clip().ClipboardSourceList(), QStringLiteral("/r1.txt") + QChar(0) +
                                                QStringLiteral("/r3.txt") + QChar(0));

    // Nothing selected: rows 0 to 2 and no item; each filling replaces the last.
    m.ListView1->clearSelection();
    clip().zLocalFiles_Cut_Click();
    EXPECT_EQ(clipRows(), (QStringList{"Cut", "ListView1", ""}));
    // The folder views store the folder shown and need no selection. The session stands in the
    // root, so the single item is a slash.
    clip().zRemoteSubs_Cut_Click();
    EXPECT_EQ(clipRows(), (QStringList{"Cut", "TView2", "", "/"}));
    // A tree with no folder shown stores an empty item row.
    m.lblLocalPath->clear();
    clip().zLocalSubs_Copy_Click();
    // Four rows, where the list without a selection gave three: the item row exists here and its
    // text is empty.
    EXPECT_EQ(clipRows(), (QStringList{"Copy", "TView1", "", ""}));
}

// Both names are taken in the folder by the sources themselves, so the paste has to find free ones
// instead of overwriting or refusing.
TEST_F(ClipboardTest, LocalFilesPastedIntoTheirOwnFolderGetNewNames)
{
    tree.write("local/a.txt", "a");
    tree.write("local/b.txt", "b");
    Main& m = startPanes();
    m.panes().SetPath_Local(Q(local));
    select(m.ListView1, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_TRUE(choose(menus().zLocalFiles_Copy));
    // With the selection gone, the paste can only get its files from the clipboard.
    m.ListView1->clearSelection();
    ASSERT_TRUE(choose(menus().zLocalFiles_Paste));
    // The addition goes before the extension: a.txt becomes a - Copy.txt and keeps its type.
    EXPECT_EQ(tree.read("local/a - Copy.txt"), "a");
    EXPECT_EQ(tree.read("local/b - Copy.txt"), "b");
    EXPECT_TRUE(rowTexts(m.ListView1).contains(QStringLiteral("a - Copy.txt")));
    // A paste empties the clipboard after a Copy as well as after a Cut, so the same Copy cannot
    // be pasted twice.
    EXPECT_EQ(m.lstClipBoard->count(), 0);
}

// Runs one source folder, Data, against a sibling, its own subfolder and itself, for both
// operations. A refusal must give one critical box with the exact text and title and leave the
// source whole.
TEST_F(ClipboardTest, LocalFolderPasteRefusesItselfAndItsSubfolders)
{
    struct Case
    {
        const char* op;
        const char* dest; // below local/
        const char* text; // empty: accepted
        const char* title;
    };
    // The order matters. The accepted Cut comes last because it takes Data away, and any case
    // after it would have no source.
    const Case cases[] = {
        {"Copy", "Data2", "", ""},
        {"Copy", "Data/Sub", "Cannot copy Data: The destination folder is a subfolder of the "
                             "source folder.",
         "Error Copying File"},
        {"Cut", "Data/Sub", "Cannot move Data: The destination folder is a subfolder of the "
                            "source folder.",
         "Error Moving File"},
        {"Copy", "Data", "Cannot copy Data: The destination folder is the same as the source "
                         "folder.",
         "Error Copying File"},
        {"Cut", "Data", "Cannot move Data: The destination folder is the same as the source "
                        "folder.",
         "Error Moving File"},
        {"Cut", "Data2", "", ""},
    };
    tree.write("local/Data/Sub/f.txt", "f");
    tree.mkdir("local/Data2");
    Main& m = startPanes();
    const QString data = Q(local + "/Data");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " into " + c.dest);
        boxes.clear();
        m.panes().SetPath_Local(data);
        const QString dest = Q(local + "/" + c.dest);
        m.panes().SetPath_Local(dest);
        // The clipboard is filled directly with the operation and the view name, so each case
        // controls both without going through the menus.
        clip().fill(QLatin1String(c.op), ClipTexts::TView1, {data});
        localPaste().zLocalSubs_Paste_Click();
        // Checked before the two outcomes part: a refused paste empties the clipboard just as an
        // accepted one does.
        EXPECT_EQ(m.lstClipBoard->count(), 0);
        if (*c.text) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QLatin1String(c.text));
            EXPECT_EQ(boxes[0].title, QLatin1String(c.title));
            EXPECT_EQ(boxes[0].icon, MsgBox::Critical);
            EXPECT_EQ(tree.read("local/Data/Sub/f.txt"), "f");
            continue;
        }
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        const QString moved = dest + QStringLiteral("/Data");
        // The fixed path is enough because Data2 is the only destination among the accepted cases.
        EXPECT_EQ(tree.read("local/Data2/Data/Sub/f.txt"), "f");
        EXPECT_NE(FindNode(m.TView1, moved), nullptr);
        EXPECT_EQ(m.lblLocalPath->text(), moved);
        // After a Cut the source must be gone both from the disk and from the folder tree; after a
        // Copy it must still be in both.
        const bool cut = std::string(c.op) == "Cut";
        EXPECT_EQ(fs::exists(local + "/Data"), !cut);
        EXPECT_EQ(FindNode(m.TView1, data) != nullptr, !cut);
        // Clears the copy of the first case, so that the final Cut into Data2 does not meet a Data
        // folder already there.
        if (!cut)
            fs::remove_all(local + "/Data2/Data");
    }
}

// Pastes the same file twice over an existing one and checks the question itself as well as its
// effect: caption, name, size, and which buttons are shown where.
TEST_F(ClipboardTest, CopyOntoAnExistingServerFileAsksFirst)
{
    site.write("a/x.txt", "new content");
    site.write("b/x.txt", "old");
    startServer();
    Main& m = connect(QStringLiteral("/a"));
    const auto design = designPlaces();
    // No has to come first. After a Yes the target already holds the new content, and a No could
    // no longer be told from a replacement.
    for (const int reply : {2, 0}) { // No, then Yes
        SCOPED_TRACE(reply);
        // The round before ended in /b, so the source folder is shown again before its file can be
        // selected.
        showServer(QStringLiteral("/a"));
        select(m.ListView2, {QStringLiteral("x.txt")});
        ASSERT_TRUE(choose(menus().zRemoteFiles_Copy));
        showServer(QStringLiteral("/b"));
        asked.clear();
        replies = {reply};
        ASSERT_TRUE(choose(menus().zRemoteFiles_Paste));
        ASSERT_EQ(asked.size(), 1u);
        const Asked& a = asked[0];
        EXPECT_EQ(a.caption, PasteTexts::CopyingCaption);
        EXPECT_EQ(a.name, QStringLiteral("'x.txt'"));
        // The source text, new content, is 11 bytes long.
        EXPECT_EQ(a.sizeSrc, Q(SizeText(11)));
        // One item: only Yes and No, in the two right-hand places.
        EXPECT_TRUE(a.shown[0] && a.shown[2]);
        EXPECT_FALSE(a.shown[1] || a.shown[3]);
        // Yes moves to where No was designed, and No to where Cancel was, so the two hidden
        // buttons leave no gap at the right.
        EXPECT_EQ(a.place[0], design[2]);
        EXPECT_EQ(a.place[2], design[3]);
        EXPECT_EQ(onServer("a/x.txt"), "new content");
        EXPECT_EQ(onServer("b/x.txt"), reply == 0 ? "new content" : "old");
        EXPECT_EQ(m.lstClipBoard->count(), 0);
        EXPECT_EQ(FindForm(QStringLiteral("FTPCopy")), nullptr);
    }
}

// Each case gives the buttons to press, the number of questions this should cause and which of the
// three targets end up replaced.
TEST_F(ClipboardTest, YesToAllAndCancelOverThreeConflicts)
{
    site.mkdir("a");
    site.mkdir("b");
    startServer();
    Main& m = connect(QStringLiteral("/a"));
    const QStringList names{"1.txt", "2.txt", "3.txt"};
    struct Case
    {
        std::deque<int> replies;
        size_t questions;
        std::vector<bool> replaced;
    };
    // In the second case Yes replaces 1.txt, and Cancel at 2.txt ends the paste, so 3.txt is
    // neither asked about nor replaced: two questions for three conflicts.
    const Case cases[] = {
        {{1}, 1, {true, true, true}},     // Yes To All on the first
        {{0, 3}, 2, {true, false, false}}, // Cancel on the second
        {{2, 0, 2}, 3, {false, true, false}},
    };
    for (const Case& c : cases) {
        // Earlier rounds have replaced some targets, so both sides are written afresh; otherwise
        // an unchanged file could already hold the new text.
        for (const QString& n : names) {
            site.write("a/" + n.toStdString(), "new " + n.toStdString());
            site.write("b/" + n.toStdString(), "old");
        }
        showServer(QStringLiteral("/a"));
        select(m.ListView2, names);
        clip().zRemoteFiles_Copy_Click();
        showServer(QStringLiteral("/b"));
        asked.clear();
        // Exactly as many replies as expected questions. If Yes To All were forgotten after the
        // first file, the empty queue would answer No to the others and asked would hold three
        // entries.
        replies = c.replies;
        serverPaste().zRemoteFiles_Paste_Click();
        EXPECT_EQ(asked.size(), c.questions);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
        // Stops the test here if no question came, since the next line reads the first entry.
        ASSERT_FALSE(asked.empty());
        EXPECT_TRUE(asked[0].shown[1] && asked[0].shown[3]); // several items: all four
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(onServer("b/" + names[i].toStdString()),
                      c.replaced[i] ? "new " + names[i].toStdString() : "old")
                << names[i].toStdString();
        EXPECT_EQ(serverPaste().copyWindow(), nullptr);
        EXPECT_EQ(FindForm(QStringLiteral("FTPCopy")), nullptr);
        EXPECT_EQ(m.lstClipBoard->count(), 0);
    }
}

// A server name that is not UTF-8 is copied and moved by its bytes, and its target
// is found by them, so the replace question is asked.
TEST_F(ClipboardTest, ANameThatIsNotUtf8IsPastedByItsBytes)
{
    // The single byte e9 before the dot is not valid UTF-8, so the name on the disk has no exact
    // form as Unicode text.
    site.write("a/caf\xe9.txt", "new");
    site.write("b/caf\xe9.txt", "old");
    site.write("a/x\xff.txt", "ff");
    startServer();
    Main& m = connect(QStringLiteral("/a"));
    // fromUtf8 puts a replacement character where the bad byte was. The text finds the row in the
    // list, but the original bytes cannot be recovered from it, so the paste must have them from
    // elsewhere.
    const QString cafe = QString::fromUtf8("caf\xe9.txt");
    select(m.ListView2, {cafe});
    clip().zRemoteFiles_Copy_Click();
    showServer(QStringLiteral("/b"));
    replies = {0};
    serverPaste().zRemoteFiles_Paste_Click();
    // The one question shows that the target in /b was matched with the source. A name altered on
    // the way would have made a second file without asking.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(onServer("b/caf\xe9.txt"), "new");

    showServer(QStringLiteral("/a"));
    select(m.ListView2, {QString::fromUtf8("x\xff.txt")});
    clip().zRemoteFiles_Cut_Click();
    showServer(QStringLiteral("/b"));
    // No file of this name lies in /b, so the move needs no reply. The checks after it look for
    // the raw bytes on both sides.
    serverPaste().zRemoteFiles_Paste_Click();
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(onServer("b/x\xff.txt"), "ff");
    EXPECT_FALSE(existsOnServer("a/x\xff.txt"));
}

// The size is above 4294967296, the limit of 32 bits. Cut down to 32 bits it would read 705032704,
// so the dialog's text shows whether the full value got through.
TEST_F(ClipboardTest, AFiveGigabyteFileShowsItsTrueSize)
{
    site.write("b/big.iso", "x");
    site.mkdir("a");
    startServer();
    {
        // The unnamed stream creates an empty file and closes it at once. resize_file needs an
        // existing file, and extending it writes no data.
        std::ofstream(site.file("a/big.iso"));
        fs::resize_file(site.file("a/big.iso"), 5000000000ull); // sparse
    }
    Main& m = connect(QStringLiteral("/a"));
    select(m.ListView2, {QStringLiteral("big.iso")});
    clip().zRemoteFiles_Cut_Click();
    showServer(QStringLiteral("/b"));
    // Answering No keeps the test short and lets it check that the source of a refused move is
    // still there at full length.
    replies = {2};
    serverPaste().zRemoteFiles_Paste_Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, PasteTexts::MovingCaption);
    EXPECT_EQ(asked[0].sizeSrc, Q(SizeText(5000000000ull)));
    EXPECT_EQ(asked[0].sizeDest, Q(SizeText(1)));
    EXPECT_EQ(fs::file_size(site.file("a/big.iso")), 5000000000ull);
}

// Checks a folder move within the server and then a folder copy without files. Both must show in
// the folder tree as well as on the disk.
TEST_F(ClipboardTest, AServerFolderMovesByRenamesAndItsOldFoldersGo)
{
    site.write("a/b/c/f.txt", "f");
    site.mkdir("d");
    site.mkdir("e/f/g"); // a tree without files
    startServer();
    Main& m = connect(QStringLiteral("/a/b"));
    // The node has to be in the tree beforehand, or its absence after the move would prove
    // nothing.
    ASSERT_NE(FindNode(m.TView2, QStringLiteral("/a/b/c")), nullptr);
    clip().zRemoteSubs_Cut_Click();
    showServer(QStringLiteral("/d"));
    serverPaste().zRemoteSubs_Paste_Click();
    // The folder keeps its own name below the destination: /a/b cut and pasted into /d gives /d/b.
    EXPECT_EQ(onServer("d/b/c/f.txt"), "f");
    EXPECT_FALSE(existsOnServer("a/b"));
    // Only the folder that was cut goes. Its parent stays, although it is empty now.
    EXPECT_TRUE(existsOnServer("a"));
    EXPECT_EQ(FindNode(m.TView2, QStringLiteral("/a/b")), nullptr);
    EXPECT_EQ(FindNode(m.TView2, QStringLiteral("/a/b/c")), nullptr);
    EXPECT_NE(FindNode(m.TView2, QStringLiteral("/d/b/c")), nullptr);
    EXPECT_EQ(m.lstClipBoard->count(), 0);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    // Copied, a tree without files is only re-created: no file is staged.
    showServer(QStringLiteral("/e/f"));
    clip().zRemoteSubs_Copy_Click();
    showServer(QStringLiteral("/d"));
    serverPaste().zRemoteSubs_Paste_Click();
    EXPECT_TRUE(fs::is_directory(site.file("d/f/g")));
    EXPECT_TRUE(fs::is_directory(site.file("e/f/g")));
    EXPECT_FALSE(fs::exists(tree.file("Temp")));
    EXPECT_NE(FindNode(m.TView2, QStringLiteral("/d/f/g")), nullptr);
}

// One of two files cannot be moved, so the folder that still holds it must survive the removal of
// the emptied folders.
TEST_F(ClipboardTest, AFolderMoveKeepsTheFoldersOfFilesThatDidNotMove)
{
    site.write("a/b/c/f.txt", "f");
    site.write("a/b/c/g.txt", "g");
    // A folder that is not empty takes the name g.txt in the target, so a rename of the file onto
    // it has to fail.
    site.write("d/b/c/g.txt/inside", "a folder where the file would go");
    startServer();
    Main& m = connect(QStringLiteral("/a/b"));
    clip().zRemoteSubs_Cut_Click();
    showServer(QStringLiteral("/d"));
    // Enough Yes answers for a question on each of the two files; a question that does not come
    // leaves its reply unused.
    replies = {0, 0};
    serverPaste().zRemoteSubs_Paste_Click();
    // The failed rename is reported with the server's reply and ends the paste.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].title, PasteTexts::ErrorTitle);
    // FTP replies for a permanent failure begin with 5, so the box carries the server's own reply
    // and not a general text.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("5"))) << boxes[0].text.toStdString();
    EXPECT_EQ(onServer("a/b/c/g.txt"), "g");
    EXPECT_NE(FindNode(m.TView2, QStringLiteral("/a/b/c")), nullptr);
}

// A server copy without the server's own copy stages through a private folder of the
// paste: a folder "Temp" of the user's beside the program is never touched.
TEST_F(ClipboardTest, AServerCopyLeavesAUsersTempFolderBesideTheProgramAlone)
{
    site.write("a/x.txt", "x");
    site.write("a/y.txt", "yy");
    site.mkdir("b");
    // Two files of the user's own, in a folder whose name a staging folder might well take. Their
    // content, the folder's mode and the absence of x.txt are all checked after the paste.
    tree.write("Temp/draft.odt", "draft");
    tree.write("Temp/scan.pdf", "scan");
    ::chmod(tree.file("Temp").c_str(), 0755);
    startServer();
    Main& m = connect(QStringLiteral("/a"));
    select(m.ListView2, {QStringLiteral("x.txt"), QStringLiteral("y.txt")});
    clip().zRemoteFiles_Copy_Click();
    showServer(QStringLiteral("/b"));
    serverPaste().zRemoteFiles_Paste_Click();
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(onServer("b/x.txt"), "x");
    EXPECT_EQ(onServer("b/y.txt"), "yy");
    EXPECT_EQ(tree.read("Temp/draft.odt"), "draft");
    EXPECT_EQ(tree.read("Temp/scan.pdf"), "scan");
    EXPECT_FALSE(fs::exists(tree.file("Temp/x.txt")));
    struct stat st;
    ASSERT_EQ(::stat(tree.file("Temp").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. The mode must still be 0755: a
    // paste that had taken the folder for private use would have narrowed it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The paste's own folder is gone with its staged copies.
    EXPECT_TRUE(fs::is_empty(runtime));
}

// Copies two files in each of two rounds, once on a server that offers its own copy command and
// once on one that does not. The files must arrive either way, and only the log tells the two ways
// apart.
TEST_F(ClipboardTest, TheServersOwnCopyIsUsedWhereOfferedAndAskedOnceWhereNot)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        // Removes what the round before copied, so that files found in b come from this round and
        // no replace question is raised.
        fs::remove_all(site.file("b"));
        site.write("a/x.txt", "x");
        site.write("a/y.txt", "yy");
        site.mkdir("b");
        FtpTestServerOptions options;
        options.siteCopy = offered;
        startServer(options);
        Main& m = connect(QStringLiteral("/a"));
        // The log is cleared after connecting, so the counts below cover the replies from here on
        // and not those of the login.
        m.serverLog().clearLog();
        select(m.ListView2, {QStringLiteral("x.txt"), QStringLiteral("y.txt")});
        clip().zRemoteFiles_Copy_Click();
        showServer(QStringLiteral("/b"));
        serverPaste().zRemoteFiles_Paste_Click();
        EXPECT_EQ(onServer("b/x.txt"), "x");
        EXPECT_EQ(onServer("b/y.txt"), "yy");
        const QString log = m.serverLog().text();
        EXPECT_EQ(log.count(QStringLiteral("Copy successful")), offered ? 2 : 0);
        // Two files but one refusal: the answer to the first attempt is remembered and the second
        // file does not try the command again.
        EXPECT_EQ(log.count(QStringLiteral("not understood")), offered ? 0 : 1);
        // Whichever way it copied, nothing stays staged.
        EXPECT_TRUE(fs::is_empty(runtime));
        EXPECT_FALSE(fs::exists(tree.file("Temp")));
        // The client leaves while its server still runs; only then is the server destroyed to make
        // room for the next round's.
        m.cmdDisconnect->click();
        server.reset();
    }
}

// A Cut may delete a source only when its own copy is complete. One file of three is cut short, so
// the paste ends with a mixed result, which the boxes, the log and the list must all reflect.
TEST_F(ClipboardTest, ACutDownloadDeletesOnlyWhatArrivedWhole)
{
    const std::string block(300000, 'b');
    for (const char* n : {"1.bin", "2.bin", "3.bin"})
        site.write(std::string("pub/") + n, block);
    FtpTestServerOptions options;
    // The server cuts 2.bin short, every time: it never arrives whole.
    options.cutRetrName = "2.bin";
    // 100000 of 300000 bytes: a partial file really arrives, so its mere presence must not count
    // as success.
    options.cutRetrBytes = 100000;
    startServer(options);
    Main& m = connect(QStringLiteral("/pub"));
    select(m.ListView2, {"1.bin", "2.bin", "3.bin"});
    ASSERT_TRUE(choose(menus().zRemoteFiles_Cut));
    // An ASSERT inside the lambda returns from the lambda only, so the checks below run even if
    // the menu item could not be chosen.
    bounded([&] { ASSERT_TRUE(choose(menus().zLocalFiles_Paste)); });
    EXPECT_EQ(tree.read("local/1.bin"), block);
    EXPECT_FALSE(existsOnServer("pub/1.bin"));
    EXPECT_EQ(onServer("pub/2.bin"), block);
    // 3.bin goes over another connection of the engine or after the broken one: it has
    // either arrived and left the server, or stayed there.
    QStringList kept{"/pub/2.bin"}, rows{"2.bin"};
    // The expected message and list rows are built from what is found on the server, as either
    // outcome for 3.bin is right. A file that left the server must then be whole on this side.
    if (existsOnServer("pub/3.bin")) {
        EXPECT_EQ(onServer("pub/3.bin"), block);
        kept << QStringLiteral("/pub/3.bin");
        rows << QStringLiteral("3.bin");
    } else {
        EXPECT_EQ(tree.read("local/3.bin"), block);
    }
    const QStringList texts = boxTexts();
    EXPECT_EQ(texts.count(PasteTexts::KeptMessage(kept)), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(m.serverLog().text().contains(QStringLiteral("/pub/2.bin")));
    EXPECT_EQ(rowTexts(m.ListView2), rows);
    EXPECT_EQ(m.lstClipBoard->count(), 0);
}

// Four files cover four outcomes: a plain upload, a target that cannot be replaced, a name changed
// on the way and a replacement the user refused. Only the first and third sources may go.
TEST_F(ClipboardTest, ACutUploadDeletesOnlyTheFilesWhoseCopiesArrived)
{
    tree.write("local/a.txt", "a");
    tree.write("local/b.txt", "b");
    tree.write("local/D.TXT", "d");
    tree.write("local/same.txt", "same");
    // No upload can take the place of a folder; an equal file left as it was proves
    // nothing either.
    site.mkdir("pub/b.txt");
    site.write("pub/same.txt", "SAME");
    startServer();
    Main& m = connect(QStringLiteral("/pub"));
    // D.TXT arrives as d.txt, so the deletion has to link the changed target name back to the
    // source as it is spelled on this side.
    m.zToLCase->setChecked(true);
    m.zConfirmOW->setChecked(true);
    answers({"Yes", "No"}); // the engine's replace questions: b.txt, same.txt
    m.panes().LoadFiles_Local(Q(local));
    select(m.ListView1, {"a.txt", "b.txt", "D.TXT", "same.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Cut));
    bounded([&] { ASSERT_TRUE(choose(menus().zRemoteFiles_Paste)); });
    EXPECT_EQ(onServer("pub/a.txt"), "a");
    EXPECT_EQ(onServer("pub/d.txt"), "d");
    EXPECT_FALSE(fs::exists(local + "/a.txt"));
    EXPECT_FALSE(fs::exists(local + "/D.TXT"));
    EXPECT_EQ(tree.read("local/b.txt"), "b");
    EXPECT_EQ(tree.read("local/same.txt"), "same");
    const QStringList kept{Q(local + "/b.txt"), Q(local + "/same.txt")};
    EXPECT_EQ(boxTexts().count(PasteTexts::KeptMessage(kept)), 1)
        << boxTexts().join(" | ").toStdString();
    // The local list must follow the deletions and show just the two files that were kept.
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{"b.txt", "same.txt"}));
    EXPECT_EQ(m.lstClipBoard->count(), 0);
}

} // namespace

namespace {

// The folder form of the cut download: arrived files go one by one, a folder goes once nothing is
// left in it, and the folders above a kept file stay.
TEST_F(ClipboardTest, AServerFolderMovedToTheLocalSideLeavesOnlyWhatDidNotArrive)
{
    const std::string block(300000, 'b');
    site.write("pub/tree/1.bin", block);
    site.write("pub/tree/sub/2.bin", block);
    site.write("pub/tree/sub/3.bin", block);
    site.write("pub/tree/done/4.bin", block);
    FtpTestServerOptions options;
    // The server cuts 2.bin short, every time: it never arrives whole.
    options.cutRetrName = "2.bin";
    options.cutRetrBytes = 100000;
    startServer(options);
    Main& m = connect(QStringLiteral("/pub/tree"));
    clip().zRemoteSubs_Cut_Click();
    bounded([&] { localPaste().zLocalSubs_Paste_Click(); });
    EXPECT_EQ(tree.read("local/tree/1.bin"), block);
    EXPECT_EQ(tree.read("local/tree/done/4.bin"), block);
    EXPECT_FALSE(existsOnServer("pub/tree/1.bin"));
    // Everything in done arrived, so the folder itself is removed from the server, and its node
    // from the tree.
    EXPECT_FALSE(existsOnServer("pub/tree/done"));
    EXPECT_EQ(FindNode(m.TView2, QStringLiteral("/pub/tree/done")), nullptr);
    // The folder whose files did not all arrive stays, and so does the one above it.
    // 3.bin goes over another connection of the engine or after the broken one: it has
    // either arrived and left the server, or stayed there.
    EXPECT_EQ(onServer("pub/tree/sub/2.bin"), block);
    QStringList kept{"/pub/tree/sub/2.bin"};
    if (existsOnServer("pub/tree/sub/3.bin")) {
        EXPECT_EQ(onServer("pub/tree/sub/3.bin"), block);
        kept << QStringLiteral("/pub/tree/sub/3.bin");
    } else {
        EXPECT_EQ(tree.read("local/tree/sub/3.bin"), block);
    }
    EXPECT_NE(FindNode(m.TView2, QStringLiteral("/pub/tree/sub")), nullptr);
    EXPECT_EQ(boxTexts().count(PasteTexts::KeptMessage(kept)), 1)
        << boxTexts().join(" | ").toStdString();
    // The server pane ends in the parent of the folder that was cut, even though /pub/tree still
    // exists because of 2.bin.
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub"));
    EXPECT_EQ(m.lstClipBoard->count(), 0);
}

// The same rule in the upload direction: one file is blocked by a folder of its name, so Data and
// Sub remain for it while Done disappears.
TEST_F(ClipboardTest, ALocalFolderMovedToTheServerLeavesOnlyWhatDidNotArrive)
{
    tree.write("local/Data/a.txt", "a");
    tree.write("local/Data/Sub/b.txt", "b");
    tree.write("local/Data/Sub/c.txt", "c");
    tree.write("local/Data/Done/d.txt", "d");
    site.mkdir("pub/Data/Sub/b.txt"); // a folder where the file would go
    startServer();
    Main& m = connect(QStringLiteral("/pub"));
    const QString data = Q(local + "/Data");
    m.panes().SetPath_Local(data);
    clip().zLocalSubs_Cut_Click();
    bounded([&] { serverPaste().zRemoteSubs_Paste_Click(); });
    EXPECT_EQ(onServer("pub/Data/a.txt"), "a");
    EXPECT_EQ(onServer("pub/Data/Sub/c.txt"), "c");
    EXPECT_EQ(onServer("pub/Data/Done/d.txt"), "d");
    EXPECT_FALSE(fs::exists(local + "/Data/a.txt"));
    EXPECT_FALSE(fs::exists(local + "/Data/Sub/c.txt"));
    EXPECT_FALSE(fs::exists(local + "/Data/Done"));
    EXPECT_EQ(FindNode(m.TView1, Q(local + "/Data/Done")), nullptr);
    EXPECT_EQ(tree.read("local/Data/Sub/b.txt"), "b");
    EXPECT_NE(FindNode(m.TView1, Q(local + "/Data/Sub")), nullptr);
    const QStringList kept{Q(local + "/Data/Sub/b.txt")};
    EXPECT_EQ(boxTexts().count(PasteTexts::KeptMessage(kept)), 1)
        << boxTexts().join(" | ").toStdString();
    // Here too the pane moves up to the parent, although Data is still on the disk.
    EXPECT_EQ(m.lblLocalPath->text(), Q(local));
    EXPECT_EQ(m.lstClipBoard->count(), 0);
}

} // namespace

namespace {

// A paste moves the clipboard's own items, whatever the lists show by then: a file of
// the same name and size that the list selects now is neither moved nor deleted.
TEST_F(ClipboardTest, ACutMovesItsOwnItemsNotTheSameNamedFileTheListShowsNow)
{
    // Both texts are six bytes long and both files have one name, so neither name nor size can
    // show which one was moved. Only the content tells.
    site.write("x/f.txt", "from x");
    site.write("y/f.txt", "from y"); // the same size
    tree.write("A/g.txt", "from A");
    tree.write("B/g.txt", "from B");
    startServer();
    Main& m = connect(QStringLiteral("/x"));

    select(m.ListView2, {QStringLiteral("f.txt")});
    ASSERT_TRUE(choose(menus().zRemoteFiles_Cut));
    showServer(QStringLiteral("/y"));
    // Selects the lookalike between Cut and Paste. A paste that took its items from the current
    // selection would move this file.
    select(m.ListView2, {QStringLiteral("f.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus().zLocalFiles_Paste)); });
    EXPECT_EQ(tree.read("local/f.txt"), "from x");
    EXPECT_FALSE(existsOnServer("x/f.txt"));
    EXPECT_EQ(onServer("y/f.txt"), "from y");

    m.panes().SetPath_Local(Q(tree.file("A")));
    select(m.ListView1, {QStringLiteral("g.txt")});
    ASSERT_TRUE(choose(menus().zLocalFiles_Cut));
    m.panes().SetPath_Local(Q(tree.file("B")));
    select(m.ListView1, {QStringLiteral("g.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus().zRemoteFiles_Paste)); });
    // The server pane still shows /y, so the upload lands there. The text from A shows that the
    // path stored at the Cut was used, not the folder B now on view.
    EXPECT_EQ(onServer("y/g.txt"), "from A");
    EXPECT_FALSE(fs::exists(tree.file("A/g.txt")));
    EXPECT_EQ(tree.read("B/g.txt"), "from B");
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}

// A copy left as it was (the engine's replace question answered No) has the source's
// name and size, and yet was not written: its source stays, in both directions.
TEST_F(ClipboardTest, ACopyThatWasNotWrittenKeepsItsSourceWhateverItsSize)
{
    // Three different texts of six bytes each, so comparing name and size would wrongly take the
    // untouched target for a finished copy.
    site.write("pub/same.txt", "SERVER");
    tree.write("local/same.txt", "LOCAL!");
    tree.write("up/same.txt", "UPLOAD");
    startServer();
    Main& m = connect(QStringLiteral("/pub"));
    m.zConfirmOW->setChecked(true);
    // The first round cuts on the server and pastes locally, the second cuts in up and pastes on
    // the server. Each meets an existing same.txt and is answered No.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload);
        boxes.clear();
        answers({"No"});
        if (upload)
            m.panes().SetPath_Local(Q(tree.file("up")));
        QTreeWidget* list = upload ? m.ListView1 : m.ListView2;
        select(list, {QStringLiteral("same.txt")});
        ASSERT_TRUE(choose(upload ? menus().zLocalFiles_Cut : menus().zRemoteFiles_Cut));
        if (upload)
            m.panes().SetPath_Local(Q(local));
        // By now the local pane shows the target folder in the first round and a folder other than
        // the source in the second, so the source path must come from the clipboard.
        bounded([&] {
            ASSERT_TRUE(choose(upload ? menus().zRemoteFiles_Paste : menus().zLocalFiles_Paste));
        });
        EXPECT_EQ(onServer("pub/same.txt"), "SERVER");
        EXPECT_EQ(tree.read("local/same.txt"), "LOCAL!");
        EXPECT_EQ(tree.read("up/same.txt"), "UPLOAD");
        const QString source = upload ? Q(tree.file("up/same.txt")) : QStringLiteral("/pub/same.txt");
        EXPECT_EQ(boxTexts().count(PasteTexts::KeptMessage({source})), 1)
            << boxTexts().join(" | ").toStdString();
    }
}

// Server items belong to their session: after a Disconnect, and on another site, their
// paste is refused; local items are pasted everywhere.
TEST_F(ClipboardTest, ServerItemsOfAnEndedSessionAreRefusedAndLocalItemsStillPaste)
{
    site.write("pub/f.txt", "first site");
    // The second site offers a file of the same path, so pasting the old item there would succeed
    // quietly with the wrong file if the session were not checked.
    TempTree other;
    other.write("pub/f.txt", "second site");
    tree.write("local/l.txt", "local");
    const std::string there = tree.mkdir("there");
    startServer();
    FtpTestServer second(other.path());
    ASSERT_TRUE(second.start()) << second.error();
    Main& m = connect(QStringLiteral("/pub"));

    struct Case
    {
        const char* what;
        bool folder;
    };
    for (const Case& c : {Case{"files", false}, Case{"folder", true}}) {
        SCOPED_TRACE(c.what);
        // The first round is connected already. The second begins after the Disconnect that closed
        // the first, so it goes back to the first site in the list.
        if (!m.panes().connected()) {
            m.cmb->setCurrentIndex(0);
            m.cmdConnect->click();
            ASSERT_TRUE(m.panes().connected());
            showServer(QStringLiteral("/pub"));
        }
        // Used by the files case only; the folder case cuts the folder the server pane shows,
        // /pub.
        select(m.ListView2, {QStringLiteral("f.txt")});
        if (c.folder)
            clip().zRemoteSubs_Cut_Click();
        else
            ASSERT_TRUE(choose(menus().zRemoteFiles_Cut));
        m.cmdDisconnect->click();
        addSite(m, QStringLiteral("Second"), Q(second.hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), QStringLiteral("/pub"));
        m.cmdConnect->click();
        ASSERT_TRUE(m.panes().connected());
        m.panes().SetPath_Local(Q(local));
        boxes.clear();
        bounded([&] {
            if (c.folder)
                localPaste().zLocalSubs_Paste_Click();
            else
                localPaste().zLocalFiles_Paste_Click();
        });
        ASSERT_EQ(boxes.size(), 1u) << boxTexts().join(" | ").toStdString();
        // The message names Test, the site the items came from, and not Second, the one connected
        // now.
        EXPECT_EQ(boxes[0].text, PasteTexts::ServerItemsGone(QStringLiteral("Test")));
        EXPECT_FALSE(engineRan());
        // This file would be the result of the files case and the pub folder that of the folder
        // case; both are checked in either round.
        EXPECT_FALSE(fs::exists(local + "/f.txt"));
        EXPECT_FALSE(fs::exists(local + "/pub"));
        EXPECT_EQ(onServer("pub/f.txt"), "first site");
        EXPECT_EQ(other.read("pub/f.txt"), "second site");
        EXPECT_EQ(m.lstClipBoard->count(), 0);
        m.cmdDisconnect->click();
        // Takes the second site off the list again, so the next round adds it at the same index.
        m.cmb->removeItem(1);
    }

    // Off line, a Copy of local items pastes on the local side.
    select(m.ListView1, {QStringLiteral("l.txt")});
    ASSERT_TRUE(choose(menus().zLocalFiles_Copy));
    m.panes().SetPath_Local(Q(there));
    boxes.clear();
    localPaste().zLocalFiles_Paste_Click();
    EXPECT_EQ(tree.read("there/l.txt"), "local");
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
}

// Two sources that land on one target in one paste are found before anything moves: one
// question, the first transferred, and none of them deleted.
TEST_F(ClipboardTest, SourcesThatShareATargetAreAskedOnceAndAllKept)
{
    tree.write("local/Notes.txt", "upper");
    tree.write("local/notes.txt", "lower"); // the same size, other bytes
    tree.write("local/other.txt", "other");
    tree.write("local/Tree/README", "upper");
    tree.write("local/Tree/readme", "lower");
    tree.write("local/Tree/plain.txt", "plain");
    site.mkdir("pub");
    startServer();
    Main& m = connect(QStringLiteral("/pub"));
    m.zToLCase->setChecked(true);
    m.panes().LoadFiles_Local(Q(local));

    // Answered No: nothing moves at all.
    answer = [](const MsgBox::Call& c) {
        // Only boxes with Yes and No get the answer under test; plain messages are confirmed with
        // OK.
        return c.buttons == MsgBox::YesNo ? MsgBox::AnsNo : MsgBox::AnsOK;
    };
    select(m.ListView1, {"Notes.txt", "notes.txt", "other.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Cut));
    // Kept now because the paste empties the clipboard. Its order is used below to tell which of
    // the two files goes first.
    const QStringList items = clip().items();
    bounded([&] { ASSERT_TRUE(choose(menus().zRemoteFiles_Paste)); });
    EXPECT_FALSE(engineRan());
    EXPECT_FALSE(existsOnServer("pub/notes.txt"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, MsgBox::YesNo);

    // Answered Yes: the first goes up, the other of its name does not, and both stay.
    answer = [](const MsgBox::Call& c) {
        return c.buttons == MsgBox::YesNo ? MsgBox::AnsYes : MsgBox::AnsOK;
    };
    boxes.clear();
    select(m.ListView1, {"Notes.txt", "notes.txt", "other.txt"});
    ASSERT_TRUE(choose(menus().zLocalFiles_Cut));
    bounded([&] { ASSERT_TRUE(choose(menus().zRemoteFiles_Paste)); });
    // The test does not assume how the list sorts the two names; it reads the order from the items
    // and expects the content of the earlier one.
    const bool upperFirst = items.indexOf(Q(local + "/Notes.txt")) < items.indexOf(Q(local + "/notes.txt"));
    EXPECT_EQ(onServer("pub/notes.txt"), upperFirst ? "upper" : "lower");
    EXPECT_EQ(onServer("pub/other.txt"), "other");
    EXPECT_EQ(tree.read("local/Notes.txt"), "upper");
    EXPECT_EQ(tree.read("local/notes.txt"), "lower");
    EXPECT_FALSE(fs::exists(local + "/other.txt"));
    const QStringList texts = boxTexts();
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const MsgBox::Call& c) { return c.buttons == MsgBox::YesNo; }),
              1);
    // Two boxes in this order: the question before the transfer and the report of the kept files
    // after it. Both must name the two files with the shared target.
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].contains(Q(local + "/Notes.txt")) && texts[0].contains(Q(local + "/notes.txt")))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(Q(local + "/Notes.txt")) && texts[1].contains(Q(local + "/notes.txt")))
        << texts[1].toStdString();
    // The reason is given once for each of the two files. The one that did go up is kept as well,
    // since its target could stand for either.
    EXPECT_EQ(texts[1].count(PasteTexts::KeptSharedTarget), 2) << texts[1].toStdString();
    EXPECT_FALSE(texts[1].contains(Q(local + "/other.txt")));

    // A folder whose files share a name on the server: asked once, both kept.
    boxes.clear();
    m.panes().SetPath_Local(Q(local + "/Tree"));
    clip().zLocalSubs_Cut_Click();
    bounded([&] { serverPaste().zRemoteSubs_Paste_Click(); });
    EXPECT_EQ(tree.read("local/Tree/README"), "upper");
    EXPECT_EQ(tree.read("local/Tree/readme"), "lower");
    // Upper-case letters come before lower-case ones in byte order, so README precedes readme and
    // its content is the one that arrives.
    EXPECT_EQ(onServer("pub/Tree/readme"), "upper"); // the first by its bytes, alone
    EXPECT_EQ(onServer("pub/Tree/plain.txt"), "plain");
    EXPECT_FALSE(fs::exists(local + "/Tree/plain.txt"));
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const MsgBox::Call& c) { return c.buttons == MsgBox::YesNo; }),
              1);
}

} // namespace

namespace {

// A server copy staged on this side goes up beside its target and takes its place once
// whole, also where the server renames nothing, or nothing onto a file.
TEST_F(ClipboardTest, AStagedCopyReplacesItsTargetWhateverTheServerRenames)
{
    using Renames = FtpTestServerOptions::Renames;
    // Covers a server that renames freely, one that refuses every rename and one that refuses only
    // a rename onto an existing file. The visible result must be the same on all three.
    for (const Renames renames : {Renames::All, Renames::None, Renames::NotOverAFile}) {
        SCOPED_TRACE(static_cast<int>(renames));
        // The round before replaced the target, so both files are written again to make this
        // round's replacement visible.
        site.write("a/x.txt", "new content");
        site.write("b/x.txt", "old");
        FtpTestServerOptions options;
        options.renames = renames;
        startServer(options);
        Main& m = connect(QStringLiteral("/a"));
        select(m.ListView2, {QStringLiteral("x.txt")});
        ASSERT_TRUE(choose(menus().zRemoteFiles_Copy));
        showServer(QStringLiteral("/b"));
        replies = {0}; // Yes, replace
        ASSERT_TRUE(choose(menus().zRemoteFiles_Paste));
        EXPECT_EQ(onServer("b/x.txt"), "new content");
        // No file with the extra ending may be left beside the target, also on the servers where a
        // rename could not put it in place.
        EXPECT_FALSE(existsOnServer("b/x.txt.skwpart"));
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
        m.cmdDisconnect->click();
        server.reset();
    }
}

} // namespace
