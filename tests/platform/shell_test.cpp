// The file operation layer on real trees: trash, permanent delete, questions, collision
// names, replace answers, failures half-way, cancels, links and renames.
#include "platform/msgbox.h"
#include "platform/nametext.h"
#include "platform/shell.h"
#include "tests/support/temptree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Shell;

namespace {

// main sets this before the first test runs, to the same folder it exports as XDG_DATA_HOME. The
// trash helpers build their paths from it and SetUp deletes the Trash folder below it, so it must
// name the private data folder by then; a test using the fixture with another value would look at,
// and clear, another trash.
std::string g_dataHome;

// Decodes the bytes as UTF-8, which loses a byte that is not valid UTF-8. That is enough for the
// names most tests use; the test of names in other encodings goes through NameText instead,
// because it has to get the same bytes back.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

QStringList qs(std::initializer_list<std::string> paths)
{
    QStringList out;
    for (const auto& p : paths)
        out << q(p);
    return out;
}

// Asks about the name itself, not about what it points to: symlink_status does not follow links,
// so a dangling link is present. The error_code form keeps a missing path from throwing. A lookup
// that fails for another reason, such as a folder that may not be searched, also comes out as
// present, so EXPECT_FALSE(present(...)) needs a real "not found".
bool present(const std::string& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Follows links and reads in binary, so the bytes are compared as they lie on the disk. A file
// that cannot be opened gives an empty string rather than an error; a check for empty content
// would therefore pass for a missing file and needs present() beside it.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything below root: files with their content, folders, links with their target.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as "folder" and its target would go unchecked. The iterator does
        // not descend into linked folders by default, so what lies behind a link stays out of the
        // map.
        if (entry.is_symlink())
            out[rel] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[rel] = "folder";
        else
            out[rel] = slurp(entry.path().string());
    }
    return out;
}

// The trash keeps two parallel folders: an item stored here as NAME has its origin in
// NAME.trashinfo under trashInfo(). Both paths are worked out at each call and nothing is created,
// so a test can remove the data folder and still use them to check what the operation made.
std::string trashFiles()
{
    return g_dataHome + "/Trash/files";
}
std::string trashInfo()
{
    return g_dataHome + "/Trash/info";
}

// Runs the operations without a user. Message boxes are caught by a hook that records the call and
// gives back the current answer, replace questions can be answered from a list, and the step and
// fault hooks let a test cancel or fail an operation at a chosen point. The hooks are set through
// free functions and outlive a test unless they are taken out, which is the job of TearDown.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::error_code ec;
        // An empty trash makes the slot names predictable: the first item of a name keeps it and
        // the second becomes NAME.2, which the link test relies on. It also lets the permanent
        // delete test take the absence of the files folder as proof that nothing was sent there.
        fs::remove_all(g_dataHome + "/Trash", ec);
        // The answer is read when the question comes, not when the hook is set, so a test may
        // change it between two operations. Calls pile up over a whole test; one that counts them
        // after a second operation has to clear the list first.
        MsgBox::setHook([this](const MsgBox::Call& call) {
            calls.push_back(call);
            return answer;
        });
    }

    void TearDown() override
    {
        // The hooks hold this fixture, or locals of the test, by reference. Left in place they
        // would be called by the next test's operations after those objects are gone. The delay is
        // set back as well, since the progress test changes it.
        MsgBox::setHook({});
        setReplaceHook({});
        setStepHook({});
        setFaultHook({});
        setProgressDelay(500);
    }

    // Answers replace questions from a list, recording what was asked.
    void answerReplace(std::vector<ReplaceAnswer> answers)
    {
        setReplaceHook([this, answers](const QString& existing, const QString&) {
            // The number of questions recorded so far is the index of the next answer. A test that
            // arms a new list must therefore clear replaceQuestions, or the list is entered in the
            // middle. Past the end the answer is Cancel, so an unexpected question stops the
            // operation instead of replacing a file: with {Yes} the second question gets Cancel.
            const size_t i = replaceQuestions.size();
            replaceQuestions.push_back(existing.toStdString());
            return i < answers.size() ? answers[i] : ReplaceAnswer::Cancel;
        });
    }

    TempTree tree;
    std::vector<MsgBox::Call> calls;
    // Yes by default, so a test that does not care about the question lets the operation go on.
    MsgBox::Answer answer = MsgBox::AnsYes;
    std::vector<std::string> replaceQuestions;
};

// ---- delete ----------------------------------------------------------------------------

TEST_F(ShellTest, DeleteToTrashCanBeRestoredFromTheTrash)
{
    const std::string file = tree.write("docs/report v1.txt", "quarterly");
    tree.write("docs/sub/inner.txt", "inner");
    const std::string folder = tree.file("docs/sub");

    // ShellDelete returns true when something was not done, so false is the success here. The
    // second argument chooses permanent deletion; false sends the items to the trash.
    EXPECT_FALSE(ShellDelete(qs({file, folder}), false, FOF_NOCONFIRMATION));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(present(file));
    EXPECT_FALSE(present(folder));

    // The trash holds each item with a .trashinfo naming its original place.
    ASSERT_TRUE(present(trashFiles() + "/report v1.txt"));
    ASSERT_TRUE(present(trashFiles() + "/sub/inner.txt"));
    const std::string info = slurp(trashInfo() + "/report v1.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    // The line break is part of the search so that only a key at the start of a line matches, and
    // its six characters are what the value skips. In "[Trash Info]\nPath=/t/a\n" the match is at
    // 12 and the next break at 22, so the value starts at 18 and is 22 - 12 - 6 = 4 characters
    // long: "/t/a".
    const auto at = info.find("\nPath=");
    ASSERT_NE(at, std::string::npos) << info;
    const std::string value = info.substr(at + 6, info.find('\n', at + 1) - at - 6);
    // The value is percent-decoded before it is compared, because the file's name has a space in
    // it and the info holds the path in encoded form.
    EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(value)), q(file));
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

    // Restoring is moving it back to the path the info names.
    fs::rename(trashFiles() + "/report v1.txt", file);
    fs::rename(trashFiles() + "/sub", folder);
    EXPECT_EQ(slurp(file), "quarterly");
    EXPECT_EQ(tree.read("docs/sub/inner.txt"), "inner");
}

// A new account has no data folder yet: the home trash is made there, and nothing
// lands under the working folder.
TEST_F(ShellTest, DeleteToTrashMakesAMissingDataFolder)
{
    const std::string file = tree.write("fresh.txt", "new account");
    const std::string cwd = tree.mkdir("cwd");
    std::error_code ec;
    fs::remove_all(g_dataHome, ec);
    // The working folder belongs to the whole process. It is put back right after the call and
    // before any check, so that a failing check cannot leave later tests running inside a
    // temporary folder that is about to be removed.
    const fs::path was = fs::current_path();
    fs::current_path(cwd);
    const bool aborted = ShellDelete(qs({file}), false, FOF_NOCONFIRMATION);
    fs::current_path(was);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(present(file));
    EXPECT_EQ(slurp(trashFiles() + "/fresh.txt"), "new account");
    EXPECT_TRUE(present(trashInfo() + "/fresh.txt.trashinfo"));
    EXPECT_TRUE(fs::is_empty(cwd)) << "the trash went under the working folder";
    // Puts the data folder back for the tests that follow, even if the operation did not create
    // it. Where it did, this call changes nothing.
    fs::create_directories(g_dataHome);
}

TEST_F(ShellTest, PermanentDeleteRemovesTheWholeTreeAndSkipsTheTrash)
{
    tree.write("a/b/c/deep.txt", "x");
    tree.write("a/top.txt", "y");
    tree.mkdir("a/empty");
    const std::string keep = tree.write("keep.txt", "k");

    EXPECT_FALSE(ShellDelete(qs({tree.file("a")}), true, FOF_NOCONFIRMATION));
    EXPECT_FALSE(present(tree.file("a")));
    EXPECT_TRUE(present(keep));
    // SetUp removed the whole Trash folder, so finding no files folder shows that the trash was
    // not even prepared.
    EXPECT_FALSE(present(trashFiles()));
}

TEST_F(ShellTest, DeleteAsksExactlyWhenConfirmationIsWanted)
{
    // One deletion with the question it should raise. The items are names inside a fresh tree,
    // extra is passed on as the flags, and deleted tells what should have become of the items once
    // the question, if there is one, got its answer.
    struct Case
    {
        const char* name;
        // The number in the question counts these entries and not what lies inside folders:
        // one.txt, two.txt and dir give "these 3 items" although dir holds a file of its own.
        std::vector<std::string> items;
        bool permanent;
        uint16_t extra;
        MsgBox::Answer answer;
        const char* question; // empty: nothing asked
        const char* title;
        bool deleted;
    };
    const Case cases[] = {
        {"file to trash",
         {"one.txt"},
         false,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to send 'one.txt' to the Trash?",
         "Confirm File Delete",
         true},
        {"file for good",
         {"one.txt"},
         true,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to permanently delete 'one.txt'?",
         "Confirm File Delete",
         true},
        {"folder to trash",
         {"dir"},
         false,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to send the folder 'dir' and all its contents to the Trash?",
         "Confirm Folder Delete",
         true},
        {"folder for good",
         {"dir"},
         true,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to permanently delete the folder 'dir' and all its contents?",
         "Confirm Folder Delete",
         true},
        {"many to trash",
         {"one.txt", "two.txt", "dir"},
         false,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to send these 3 items to the Trash?",
         "Confirm Multiple File Delete",
         true},
        {"many for good",
         {"one.txt", "two.txt"},
         true,
         0,
         MsgBox::AnsYes,
         "Are you sure you want to permanently delete these 2 items?",
         "Confirm Multiple File Delete",
         true},
        {"refused",
         {"one.txt", "dir"},
         true,
         0,
         MsgBox::AnsNo,
         "Are you sure you want to permanently delete these 2 items?",
         "Confirm Multiple File Delete",
         false},
        {"no confirmation",
         {"one.txt", "dir"},
         false,
         FOF_NOCONFIRMATION,
         MsgBox::AnsNo,
         "",
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree for each case, because most cases delete their items and the next one expects
        // them to be there again.
        TempTree t;
        t.write("one.txt", "1");
        t.write("two.txt", "2");
        t.write("dir/in.txt", "in");
        const auto before = snapshot(t.path());
        QStringList paths;
        for (const auto& item : c.items)
            paths << q(t.file(item));
        calls.clear();
        // The "no confirmation" case is set to answer No although nothing should be asked. If a
        // question did slip through, the items would stay and the checks below would fail, so a
        // question cannot pass unnoticed.
        answer = c.answer;

        const bool notDone = ShellDelete(paths, c.permanent, c.extra);

        if (*c.question) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text.toStdString(), c.question);
            EXPECT_EQ(calls[0].title.toStdString(), c.title);
            EXPECT_EQ(calls[0].buttons, MsgBox::YesNo);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(notDone, !c.deleted);
        for (const auto& item : c.items)
            EXPECT_EQ(present(t.file(item)), !c.deleted) << item;
        // A refusal is compared over the whole tree and not just for the listed items, so the
        // content of dir and the unlisted two.txt are covered as well.
        if (!c.deleted) {
            EXPECT_EQ(snapshot(t.path()), before);
        }
    }
}

TEST_F(ShellTest, DeletionCancelledByTheUserKeepsWhatWasNotReached)
{
    tree.write("root/a/1.txt", "1");
    tree.write("root/a/2.txt", "2");
    tree.write("root/b/3.txt", "3");
    tree.write("root/c.txt", "c");
    const std::string root = tree.file("root");
    const auto before = snapshot(tree.path());

    // Cancelled before the first item: the tree is as it was.
    setStepHook([](const QString&) { return true; });
    // A step hook that returns true cancels the operation. It is asked before the item is touched,
    // so cancelling at the first call leaves the tree complete, and ShellDelete reports this as
    // not done.
    EXPECT_TRUE(ShellDelete(qs({root}), true, FOF_NOCONFIRMATION));
    EXPECT_EQ(snapshot(tree.path()), before);

    // Cancelled at the fifth item (root, a, a/1.txt, a/2.txt, b): what was deleted
    // stays deleted, the rest stays.
    std::vector<std::string> seen;
    // A folder is announced before its content but removed after it, and before its next sibling
    // is announced. By the fifth call 1.txt, 2.txt and then a itself are gone, while b has only
    // been announced; that is why b and 3.txt are still expected below.
    setStepHook([&](const QString& path) {
        seen.push_back(path.toStdString());
        return seen.size() == 5;
    });
    // fileOperation is called directly here because ShellDelete folds the outcome into a bool.
    // This way the test sees both the result code and the fAnyOperationsAborted flag that the
    // operation writes back into op.
    FileOperation op{FO_DELETE, qs({root}), {}, FOF_NOCONFIRMATION | FOF_SILENT};
    EXPECT_EQ(fileOperation(op), ResultCancelled);
    EXPECT_TRUE(op.fAnyOperationsAborted);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4], tree.file("root/b"));
    EXPECT_FALSE(present(tree.file("root/a")));
    EXPECT_EQ(snapshot(root), (std::map<std::string, std::string>{
                                  {"b", "folder"}, {"b/3.txt", "3"}, {"c.txt", "c"}}));
}

TEST_F(ShellTest, DeletingATreeRemovesLinksNotTheirTargets)
{
    const std::string outside = tree.write("outside/precious.txt", "keep me");
    tree.write("victim/own.txt", "own");
    // Three kinds of link, each with its own risk: following the link to the folder would empty
    // it, following the one to the file would delete it, and the dangling one would look missing
    // to code that asks about its target.
    fs::create_directory_symlink(tree.file("outside"), tree.file("victim/to-folder"));
    fs::create_symlink(outside, tree.file("victim/to-file"));
    fs::create_symlink(tree.file("nowhere"), tree.file("victim/dangling"));
    fs::create_symlink(outside, tree.file("lonely-link"));

    EXPECT_FALSE(ShellDelete(qs({tree.file("victim")}), true, FOF_NOCONFIRMATION));
    EXPECT_FALSE(present(tree.file("victim")));
    EXPECT_EQ(slurp(outside), "keep me");

    // A link sent to the trash goes as the link.
    EXPECT_FALSE(ShellDelete(qs({tree.file("lonely-link")}), false, FOF_NOCONFIRMATION));
    EXPECT_FALSE(present(tree.file("lonely-link")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trashFiles() + "/lonely-link")));
    EXPECT_EQ(slurp(outside), "keep me");
    fs::create_symlink(tree.file("nowhere"), tree.file("dangling"));
    EXPECT_FALSE(ShellDelete(qs({tree.file("dangling")}), false, FOF_NOCONFIRMATION));
    EXPECT_FALSE(present(tree.file("dangling")));
    EXPECT_TRUE(calls.empty());
    // The link must arrive with its target text unchanged. Its target does not exist, so this also
    // shows that the trash took the item without resolving it.
    EXPECT_EQ(fs::read_symlink(trashFiles() + "/dangling"), tree.file("nowhere"));
    const std::string info = slurp(trashInfo() + "/dangling.trashinfo");
    EXPECT_NE(info.find("Path=" + tree.file("dangling") + "\n"), std::string::npos) << info;
    // A second link of the same name takes another slot.
    fs::create_symlink(outside, tree.file("lonely-link"));
    // The link trashed earlier still holds the plain name, so the newcomer gets the suffix .2.
    // File and info have to carry the same suffix, since the shared name is what ties an item to
    // its origin.
    EXPECT_FALSE(ShellDelete(qs({tree.file("lonely-link")}), false, FOF_NOCONFIRMATION));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trashFiles() + "/lonely-link.2")));
    EXPECT_TRUE(present(trashInfo() + "/lonely-link.2.trashinfo"));
}

// The step hook is the seam: it runs after a folder was listed and before each of its
// items goes. There the folder is swapped for a link to a folder outside the tree. The
// removal goes on in the folder it opened (now under another name), never through the
// link; the folder's own removal then fails on the link, which is reported.
TEST_F(ShellTest, AFolderSwappedForALinkMidDeleteNeverLeadsOutsideTheTree)
{
    tree.write("outside/a/1.txt", "keep 1");
    tree.write("outside/a/2.txt", "keep 2");
    tree.write("victim/a/1.txt", "own 1");
    tree.write("victim/a/2.txt", "own 2");
    tree.mkdir("other");
    bool swapped = false;
    // The swap hangs on the first file in the folder, when the folder has already been opened and
    // listed but still holds both files. The old folder is moved aside rather than deleted, so the
    // test can see afterwards which one the removal kept working in. Returning false lets the
    // operation continue.
    setStepHook([&](const QString& path) {
        if (!swapped && path.endsWith(QStringLiteral("victim/a/1.txt"))) {
            swapped = true;
            fs::rename(tree.file("victim/a"), tree.file("other/a-was-here"));
            fs::create_directory_symlink(tree.file("outside/a"), tree.file("victim/a"));
        }
        return false;
    });
    FileOperation op{FO_DELETE, qs({tree.file("victim")}), {},
                     FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI};
    // The two files are deleted, yet the operation as a whole must fail: the name victim/a is now
    // a link, so victim cannot be emptied. FOF_NOERRORUI makes the return value the place to see
    // it.
    EXPECT_NE(fileOperation(op), 0);
    setStepHook({});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(slurp(tree.file("outside/a/1.txt")), "keep 1");
    EXPECT_EQ(slurp(tree.file("outside/a/2.txt")), "keep 2");
    // What went were the items of the folder that was opened.
    EXPECT_FALSE(present(tree.file("other/a-was-here/1.txt")));
    EXPECT_FALSE(present(tree.file("other/a-was-here/2.txt")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tree.file("victim/a"))));
}

// The same seam during a copy, and during a move across file systems (a copy, then the
// source's removal): the source folder being read and the destination folder being
// written are both swapped for links to folders outside the trees. The copy goes on in
// the folders it opened, so nothing outside is read into the copy or written to.
TEST_F(ShellTest, AFolderSwappedForALinkMidCopyOrMoveNeverLeadsOutsideEitherTree)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const std::string top = move ? "move/" : "copy/";
        const auto at = [&](const std::string& rel) { return tree.file(top + rel); };
        tree.write(top + "victim/a/1.txt", "own 1");
        tree.write(top + "victim/a/2.txt", "own 2");
        tree.write(top + "outside/a/1.txt", "keep 1");
        tree.write(top + "outside/a/2.txt", "keep 2");
        tree.mkdir(top + "outside/b");
        tree.mkdir(top + "elsewhere");
        tree.mkdir(top + "dst");
        const auto outside = snapshot(at("outside"));
        // Within one file system a move is a plain rename that reads no folder, so the swap would
        // have nothing to disturb. Answering EXDEV for renames of the source forces the copy and
        // removal. The prefix limits it to the source, leaving other renames to the real call.
        if (move)
            setFaultHook([&](Call call, const QString& path) {
                return call == Call::Rename && path.startsWith(q(at("victim"))) ? EXDEV : 0;
            });
        bool swapped = false;
        setStepHook([&](const QString& path) {
            if (!swapped && path.endsWith(QStringLiteral("victim/a/1.txt"))) {
                swapped = true;
                fs::rename(at("victim/a"), at("elsewhere/src-a"));
                fs::create_directory_symlink(at("outside/a"), at("victim/a"));
                // The destination folder is made before its first item is announced, so
                // dst/victim/a already exists here and can be moved aside in the same step as the
                // source folder.
                fs::rename(at("dst/victim/a"), at("elsewhere/dst-a"));
                fs::create_directory_symlink(at("outside/b"), at("dst/victim/a"));
            }
            return false;
        });
        EXPECT_FALSE(ShellCopyMoveFiles(move, qs({at("victim")}), q(at("dst")),
                                        FOF_SILENT | FOF_NOERRORUI));
        // Both hooks refer to locals of this loop pass, among them the path helper, so they are
        // taken out before the pass ends.
        setStepHook({});
        setFaultHook({});
        ASSERT_TRUE(swapped);
        // One comparison covers both directions: a file written through the destination link would
        // appear in outside/b, and a removal through the source link would be missing from
        // outside/a.
        EXPECT_EQ(snapshot(at("outside")), outside);
        // What was copied came from the folder opened and went into the one made.
        EXPECT_EQ(slurp(at("elsewhere/dst-a/1.txt")), "own 1");
        EXPECT_EQ(slurp(at("elsewhere/dst-a/2.txt")), "own 2");
        // Holds for the move too. The source's removal finds a link at victim/a and takes that
        // away, so the folder that was moved aside keeps its files.
        EXPECT_EQ(slurp(at("elsewhere/src-a/2.txt")), "own 2");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("dst/victim/a"))));
        // A move removed its source's link as a link, never what it points to.
        EXPECT_EQ(present(at("victim")), !move);
    }
}

// Folders that may be worked in but not listed (write and search permission, no read)
// still take copies and moves: the folders above the items and the destination are
// opened for their path only. Root reads any folder, so as root the case runs as the
// user nobody, in a child process.
TEST_F(ShellTest, FoldersThatCannotBeListedStillTakeCopiesAndMoves)
{
    tree.write("src/f.txt", "f");
    tree.write("src/g.txt", "g");
    tree.mkdir("dst");
    const bool root = geteuid() == 0;
    // The three low bits are write and search without read (2 + 1 = 3), and they must land on
    // whoever runs the case. An ordinary user owns the folders, so the owner's digit has to be 3.
    // As root the child becomes nobody, who falls under the last digit, and the owner may keep 7.
    const mode_t folders = root ? 0733 : 0333;
    // The top of the tree must be open to others, or nobody could not even get to the two folders
    // being tested.
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.file("src").c_str(), folders), 0);
    ASSERT_EQ(chmod(tree.file("dst").c_str(), folders), 0);
    // The result has to fit in a process exit status, so each failure has its own number: 3 for
    // the copy and 5 for the move. The child adds 2 for a tree it cannot reach and 4 for a failed
    // change of user.
    const auto run = [&]() -> int {
        if (ShellCopyMoveFiles(false, qs({tree.file("src/f.txt")}), q(tree.file("dst")),
                               FOF_SILENT | FOF_NOERRORUI))
            return 3;
        if (ShellCopyMoveFiles(true, qs({tree.file("src/g.txt")}), q(tree.file("dst")),
                               FOF_SILENT | FOF_NOERRORUI))
            return 5;
        return 0;
    };
    int result = 0;
    if (!root) {
        result = run();
    } else {
        constexpr uid_t Nobody = 65534;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The order matters: the groups and the group id can be changed only while the process
            // is still root, so the user id goes last. After setuid by root the real, effective
            // and saved ids are all nobody's and there is no way back, which is why this happens
            // in a child.
            if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
                _exit(4);
            if (access(tree.file("src").c_str(), X_OK) != 0)
                _exit(2);
            // The child leaves through _exit on each path. A normal return would run the rest of
            // the tests a second time and destroy the fixture, deleting the tree that the parent
            // still has to check.
            _exit(run());
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    // The permissions are restored before the skip and the checks below, so that the folders can
    // be listed again by the checks and when the tree is cleaned up.
    chmod(tree.file("src").c_str(), 0755);
    chmod(tree.file("dst").c_str(), 0755);
    if (result == 2)
        GTEST_SKIP() << "the temporary folder " << tree.path() << " is not reachable for nobody";
    ASSERT_NE(result, 4) << "could not become nobody";
    EXPECT_EQ(result, 0) << (result == 3 ? "the copy failed" : "the move failed");
    EXPECT_EQ(tree.read("dst/f.txt"), "f");
    EXPECT_EQ(tree.read("src/f.txt"), "f");
    EXPECT_EQ(tree.read("dst/g.txt"), "g");
    EXPECT_FALSE(tree.exists("src/g.txt"));
}

// A name that is not UTF-8 ("caf\xe9.txt" in Latin-1) is given as the QString that keeps
// its bytes; every operation acts on exactly those bytes, and messages show the name
// with a replacement mark.
TEST_F(ShellTest, NamesThatAreNotUtf8AreCopiedMovedRenamedAndDeletedByTheirBytes)
{
    // Builds the QString that keeps the raw bytes of the path. Using q() here would replace the
    // odd bytes and the operations would look for files that do not exist.
    const auto n = [&](const std::string& rel) { return NameText(tree.file(rel)); };
    // A hex escape in a C++ literal takes in as many hex digits as follow it. These names work
    // because the next character is a dot, a space or a j; with a letter from a to f or a digit
    // there, the literal would have to be split.
    tree.write("src/caf\xe9.txt", "cafe");
    tree.write("src/d\xe9j\xe0/x\xff.bin", "ff");
    tree.mkdir("dst");
    tree.mkdir("moved");
    EXPECT_FALSE(ShellCopyMoveFiles(false, {n("src/caf\xe9.txt"), n("src/d\xe9j\xe0")}, n("dst"),
                                    FOF_SILENT));
    EXPECT_EQ(tree.read("dst/caf\xe9.txt"), "cafe");
    EXPECT_EQ(tree.read("dst/d\xe9j\xe0/x\xff.bin"), "ff");
    EXPECT_FALSE(ShellCopyMoveFiles(false, {n("dst/caf\xe9.txt")}, n("dst"),
                                    FOF_SILENT | FOF_RENAMEONCOLLISION));
    EXPECT_EQ(tree.read("dst/caf\xe9 - Copy.txt"), "cafe");
    EXPECT_EQ(ShellRename(n("dst/caf\xe9.txt"), n("dst/caf\xe8.txt"), 0), 0);
    EXPECT_EQ(tree.read("dst/caf\xe8.txt"), "cafe");
    EXPECT_FALSE(tree.exists("dst/caf\xe9.txt"));
    EXPECT_FALSE(ShellCopyMoveFiles(true, {n("dst/d\xe9j\xe0")}, n("moved"), FOF_SILENT));
    EXPECT_EQ(tree.read("moved/d\xe9j\xe0/x\xff.bin"), "ff");
    EXPECT_FALSE(tree.exists("dst/d\xe9j\xe0"));

    // To the trash by hand, with the bytes percent-encoded in its origin.
    EXPECT_FALSE(ShellDelete({n("dst/caf\xe8.txt")}, false, FOF_NOCONFIRMATION));
    EXPECT_FALSE(tree.exists("dst/caf\xe8.txt"));
    EXPECT_EQ(slurp(trashFiles() + "/caf\xe8.txt"), "cafe");
    const std::string info = slurp(trashInfo() + "/caf\xe8.txt.trashinfo");
    // The encoding is built in two parts because toPercentEncoding is given the plain part of the
    // path, with slashes left alone, while the odd byte is spelled out by hand: 0xe8 has to appear
    // as %E8, the byte itself and not its UTF-8 form.
    EXPECT_NE(info.find("Path=" + QByteArray::fromStdString(tree.file("dst/caf"))
                                      .toPercentEncoding("/")
                                      .toStdString() +
                        "%E8.txt\n"),
              std::string::npos)
        << info;
    EXPECT_FALSE(ShellDelete({n("moved/d\xe9j\xe0")}, true, FOF_NOCONFIRMATION));
    EXPECT_FALSE(tree.exists("moved/d\xe9j\xe0"));
    EXPECT_TRUE(calls.empty());

    // Up to here no message was shown, so the single call checked next comes from this missing
    // file. The unreadable byte shows as one U+FFFD in the text.
    EXPECT_TRUE(ShellDelete({n("gone\xe9")}, true, FOF_NOCONFIRMATION));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot delete 'gone\ufffd': ") + strerror(ENOENT));
}

// A name near the file system's limit keeps the question on the screen: its middle is
// left out, its start and its extension stay.
TEST_F(ShellTest, ALongNameIsShownByItsStartAndItsEnd)
{
    // The name is 120 + 120 + 4 = 244 bytes long, which fits the usual limit of 255 for a file
    // name on Linux. The runs of two different letters make it visible how much of each end was
    // kept.
    const std::string name = std::string(120, 'a') + std::string(120, 'z') + ".txt";
    const std::string path = tree.write(name, "x");
    // Mind the second argument: true asks about the trash here, while true in the same position of
    // ShellDelete means a permanent delete.
    const QString question = deleteQuestion(qs({path}), true);
    // The shown name has 61 characters: 30 from the start, one ellipsis, and 30 from the end, made
    // up of 26 z and the four of ".txt". A name that is short enough is shown whole, as the next
    // check proves.
    EXPECT_EQ(question, QStringLiteral("Are you sure you want to send '") +
                            QString(30, QLatin1Char('a')) + QChar(0x2026) +
                            QString(26, QLatin1Char('z')) + QStringLiteral(".txt' to the Trash?"));
    EXPECT_EQ(deleteQuestion(qs({tree.write("short name.txt", "")}), true),
              QStringLiteral("Are you sure you want to send 'short name.txt' to the Trash?"));
}

TEST_F(ShellTest, AFailedDeleteIsReportedAndCountsAsNotDone)
{
    const std::string a = tree.write("a.txt", "a");
    const std::string b = tree.write("b.txt", "b");
    // A fault hook gets the call about to be made and its path, and returns the errno to fail
    // with, or 0 to let the real call happen. This one refuses the removal of a.txt, so a deletion
    // of b.txt would still succeed if the operation went on to it.
    setFaultHook([&](Call call, const QString& path) {
        return call == Call::Remove && path == q(a) ? EACCES : 0;
    });
    EXPECT_TRUE(ShellDelete(qs({a, b}), true, FOF_NOCONFIRMATION));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Deleting File"));
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot delete 'a.txt': ") + strerror(EACCES));
    EXPECT_EQ(calls[0].icon, MsgBox::Critical);
    // The operation stops at the first failure: nothing after it is touched.
    EXPECT_TRUE(present(a));
    EXPECT_TRUE(present(b));

    // A missing item is reported before anything is asked or deleted.
    calls.clear();
    // The missing item is second in the list and b.txt first. That b.txt survives shows that the
    // whole list is checked before the first deletion. The flags ask for confirmation, yet the one
    // recorded call is the error, so no question came before it.
    EXPECT_TRUE(ShellDelete(qs({b, tree.file("gone.txt")}), true, 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot delete 'gone.txt': ") + strerror(ENOENT));
    EXPECT_TRUE(present(b));

    // FOF_NOERRORUI: the failure is returned, nothing shown.
    calls.clear();
    FileOperation op{
        FO_DELETE, qs({tree.file("gone.txt")}), {}, FOF_NOCONFIRMATION | FOF_NOERRORUI};
    // Called directly, the operation returns the errno itself, which the bool of ShellDelete would
    // hide.
    EXPECT_EQ(fileOperation(op), ENOENT);
    EXPECT_TRUE(calls.empty());
}

// ---- copy and move: names and questions --------------------------------------------------

TEST_F(ShellTest, CollisionsGetCopyNames)
{
    struct Case
    {
        const char* name;
        bool folder;
        int attempt;
        const char* expected;
    };
    // The mark goes before the last extension only, hence "archive.tar - Copy.gz". A leading dot
    // does not start an extension, and a folder has none whatever dots its name contains. The
    // first attempt carries no number; from the second on it stands in brackets.
    const Case cases[] = {
        {"report.txt", false, 1, "report - Copy.txt"},
        {"report.txt", false, 2, "report - Copy (2).txt"},
        {"archive.tar.gz", false, 1, "archive.tar - Copy.gz"},
        {".profile", false, 1, ".profile - Copy"},
        {"README", false, 3, "README - Copy (3)"},
        {"photos.2024", true, 1, "photos.2024 - Copy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(copyName(QString::fromUtf8(c.name), c.folder, c.attempt).toStdString(),
                  c.expected);

    // Copying into the same folder keeps the original and adds numbered copies.
    const std::string file = tree.write("src/report.txt", "data");
    tree.write("src/album/one.jpg", "jpg");
    const std::string src = tree.file("src");
    // In the first round the original's name is taken and " - Copy" is free; in the second both
    // are taken and "(2)" is the next one. File and folder are numbered independently of each
    // other.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(ShellCopyMoveFiles(false, qs({file, tree.file("src/album")}), q(src),
                                        FOF_RENAMEONCOLLISION));
    EXPECT_EQ(tree.read("src/report.txt"), "data");
    EXPECT_EQ(tree.read("src/report - Copy.txt"), "data");
    EXPECT_EQ(tree.read("src/report - Copy (2).txt"), "data");
    EXPECT_EQ(tree.read("src/album - Copy/one.jpg"), "jpg");
    EXPECT_EQ(tree.read("src/album - Copy (2)/one.jpg"), "jpg");
    EXPECT_TRUE(calls.empty());

    // A move into a folder where the name is taken arrives under the copy name.
    tree.write("dest/report.txt", "older");
    EXPECT_FALSE(ShellCopyMoveFiles(true, qs({file}), q(tree.file("dest")), FOF_RENAMEONCOLLISION));
    EXPECT_EQ(tree.read("dest/report.txt"), "older");
    EXPECT_EQ(tree.read("dest/report - Copy.txt"), "data");
    EXPECT_FALSE(present(file));
}

TEST_F(ShellTest, CopyOrMoveOntoItselfNeverDestroysIt)
{
    const std::string file = tree.write("f/same.txt", "precious");
    tree.write("f/dir/x.txt", "x");
    const auto before = snapshot(tree.path());

    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({file}), q(tree.file("f")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Copying File"));
    EXPECT_EQ(calls[0].text,
              QStringLiteral("Cannot copy 'same.txt': The source and destination are the same."));

    // Moving onto its own place is nothing to do.
    calls.clear();
    // Moves onto the same place count as done, with nothing shown. FOF_RENAMEONCOLLISION must not
    // turn the second one into a "same - Copy.txt", which the snapshot at the end of the test
    // would reveal.
    EXPECT_FALSE(ShellCopyMoveFiles(true, qs({file, tree.file("f/dir")}), q(tree.file("f")), 0));
    EXPECT_FALSE(ShellCopyMoveFiles(true, qs({file}), q(tree.file("f")), FOF_RENAMEONCOLLISION));
    EXPECT_TRUE(calls.empty());

    // The same file reached through a hard link is not written over either.
    fs::create_directory(tree.file("g"));
    // The two paths differ but share one inode. A copy that opened the destination for writing
    // would cut the content short for both names, so comparing paths is not enough to recognise
    // the same file.
    fs::create_hard_link(file, tree.file("g/same.txt"));
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({tree.file("g/same.txt")}), q(tree.file("f")), 0));

    // A folder into itself or below itself is refused.
    calls.clear();
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({tree.file("f")}), q(tree.file("f/dir")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot copy 'f': The destination folder is a "
                                            "subfolder of the source folder."));
    calls.clear();
    EXPECT_TRUE(ShellCopyMoveFiles(true, qs({tree.file("f/dir")}), q(tree.file("f/dir")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Moving File"));

    // The extra link is removed so that the tree can be compared with the snapshot from before it
    // was made. The comparison covers the copies and moves of the whole test together.
    fs::remove_all(tree.file("g"));
    EXPECT_EQ(snapshot(tree.path()), before);
}

TEST_F(ShellTest, ReplaceAnswersDecideFileByFile)
{
    // One run over three files that all exist in the destination. The number of questions shows
    // when asking should end: after one for "yes to all", and after the second when that is
    // answered with Cancel.
    struct Case
    {
        const char* name;
        uint16_t flags;
        std::vector<ReplaceAnswer> answers;
        size_t questions;
        const char* replaced; // per file a, b, c: 'n' new content, 'o' old content
        bool aborted;
    };
    using A = ReplaceAnswer;
    // Any file that was not replaced makes the operation count as aborted, also when the user only
    // said No. In "no to some" the answers No, Yes, No give "ono": b is replaced, a and c keep
    // their old content, and the result is still ResultCancelled. In "cancel" c stays old without
    // being asked about.
    const Case cases[] = {
        {"yes to each", 0, {A::Yes, A::Yes, A::Yes}, 3, "nnn", false},
        {"yes to all", 0, {A::YesToAll}, 1, "nnn", false},
        {"no to some", 0, {A::No, A::Yes, A::No}, 3, "ono", true},
        {"cancel", 0, {A::Yes, A::Cancel}, 2, "noo", true},
        {"no confirmation", FOF_NOCONFIRMATION, {}, 0, "nnn", false},
    };
    for (bool move : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (move ? " (move)" : " (copy)"));
            TempTree t;
            QStringList sources;
            for (const char* n : {"a", "b", "c"}) {
                sources << q(t.write(std::string("src/") + n, std::string("new ") + n));
                t.write(std::string("dst/") + n, std::string("old ") + n);
            }
            // Needed before each case, because the count of recorded questions picks the answer
            // from the list.
            replaceQuestions.clear();
            answerReplace(c.answers);

            FileOperation op{move ? FO_MOVE : FO_COPY, sources, q(t.file("dst")), c.flags};
            const int result = fileOperation(op);

            EXPECT_EQ(replaceQuestions.size(), c.questions);
            EXPECT_EQ(op.fAnyOperationsAborted, c.aborted);
            EXPECT_EQ(result, c.aborted ? ResultCancelled : 0);
            for (int i = 0; i < 3; ++i) {
                const std::string n(1, static_cast<char>('a' + i));
                const bool replaced = c.replaced[i] == 'n';
                EXPECT_EQ(t.read("dst/" + n), (replaced ? "new " : "old ") + n);
                // A moved file leaves its source; one not replaced stays where it was.
                EXPECT_EQ(present(t.file("src/" + n)), !(move && replaced)) << n;
            }
            EXPECT_TRUE(calls.empty());
            // Looks for a left-over temporary file. The destination must be free of names
            // containing .skw-part after a refusal or a cancel as well as after a success.
            for (const auto& e : fs::directory_iterator(t.file("dst")))
                EXPECT_EQ(e.path().filename().string().find(".skw-part"), std::string::npos);
        }
    }
}

TEST_F(ShellTest, AFolderOntoAFolderMergesAskingPerFile)
{
    tree.write("src/album/x.jpg", "new x");
    tree.write("src/album/z.jpg", "new z");
    tree.write("src/album/deeper/d.jpg", "new d");
    tree.write("dst/album/x.jpg", "old x");
    tree.write("dst/album/y.jpg", "old y");
    tree.write("dst/album/deeper/d.jpg", "old d");

    // The folder question, then (sorted) deeper: Yes, deeper/d.jpg: Yes, x.jpg: No;
    // z.jpg is free.
    answerReplace({ReplaceAnswer::Yes, ReplaceAnswer::Yes, ReplaceAnswer::Yes, ReplaceAnswer::No});
    // The result is ResultCancelled although most of the folder was moved, since one file was
    // refused. A Yes for a folder means merging into it, not replacing it: y.jpg, which the source
    // lacks, has to survive.
    FileOperation op{FO_MOVE, qs({tree.file("src/album")}), q(tree.file("dst")), 0};
    EXPECT_EQ(fileOperation(op), ResultCancelled);
    EXPECT_TRUE(op.fAnyOperationsAborted);
    const std::vector<std::string> asked = {tree.file("dst/album"), tree.file("dst/album/deeper"),
                                            tree.file("dst/album/deeper/d.jpg"),
                                            tree.file("dst/album/x.jpg")};
    EXPECT_EQ(replaceQuestions, asked);
    EXPECT_EQ(tree.read("dst/album/x.jpg"), "old x");
    EXPECT_EQ(tree.read("dst/album/y.jpg"), "old y");
    EXPECT_EQ(tree.read("dst/album/z.jpg"), "new z");
    EXPECT_EQ(tree.read("dst/album/deeper/d.jpg"), "new d");
    // The moved folder keeps only what was not moved.
    EXPECT_EQ(snapshot(tree.file("src")),
              (std::map<std::string, std::string>{{"album", "folder"}, {"album/x.jpg", "new x"}}));

    // A file never replaces a folder (nor the other way round).
    tree.write("src2/album", "a file");
    // The clash of kinds is reported as an error and not put as a question, even though the flags
    // allow questions.
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({tree.file("src2/album")}), q(tree.file("dst")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot copy 'album': A folder of the same name "
                                            "exists in the destination folder."));
    EXPECT_TRUE(fs::is_directory(tree.file("dst/album")));
}

// ---- copy and move: the data -------------------------------------------------------------

TEST_F(ShellTest, CopyKeepsContentTimesAndModesAndCopiesLinksAsLinks)
{
    // The odd 17 bytes leave a last block that is not full, which a copy loop working in whole
    // blocks would get wrong.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The pattern runs 0, 31, 62 up to 248 and then 28, repeating after 251 bytes. 251 is prime,
    // so the pattern does not line up with blocks whose size is a power of two, and a block that
    // was lost, doubled or misplaced changes the content.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 251);
    const std::string outside = tree.write("outside/target.txt", "outside");
    tree.write("src/tree/big.bin", big);
    tree.write("src/tree/sub/small.txt", "small");
    tree.mkdir("src/tree/empty");
    fs::create_directory_symlink(tree.file("outside"), tree.file("src/tree/to-outside"));
    fs::create_symlink("sub/small.txt", tree.file("src/tree/relative"));
    fs::permissions(tree.file("src/tree/sub/small.txt"), fs::perms(0640));
    // A time well in the past, so that the moment of copying cannot be mistaken for a time that
    // was kept.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(tree.file("src/tree/big.bin"), stamp);
    tree.mkdir("dst");

    EXPECT_FALSE(
        ShellCopyMoveFiles(false, qs({tree.file("src/tree")}), q(tree.file("dst")), FOF_SILENT));
    EXPECT_TRUE(calls.empty());
    // The snapshots compare content, the empty folder and the text of the links. They do not hold
    // times or permissions, which is why those are checked one by one afterwards.
    EXPECT_EQ(snapshot(tree.file("dst/tree")), snapshot(tree.file("src/tree")));
    EXPECT_EQ(fs::read_symlink(tree.file("dst/tree/to-outside")), tree.file("outside"));
    EXPECT_EQ(fs::last_write_time(tree.file("dst/tree/big.bin")), stamp);
    EXPECT_EQ(fs::status(tree.file("dst/tree/sub/small.txt")).permissions(), fs::perms(0640));
    // The link's target was neither copied nor changed.
    EXPECT_EQ(snapshot(tree.file("outside")),
              (std::map<std::string, std::string>{{"target.txt", "outside"}}));
    EXPECT_EQ(slurp(outside), "outside");
}

TEST_F(ShellTest, ACopyFailingHalfWayLeavesTheSourceAndNoPartialFile)
{
    const std::string big(3 * 1024 * 1024, 'b');
    const std::string src = tree.write("src/big.bin", big);
    tree.write("src/after.txt", "after");
    tree.write("dst/big.bin", "the old one");
    tree.mkdir("fresh");

    // The second block cannot be written: the disk is full.
    int writes = 0;
    // The counter moves only for writes, because the && stops before it for other calls. Only the
    // second write fails and later ones would work, so if the operation went on to after.txt, that
    // file would turn up in fresh and the emptiness check would fail.
    setFaultHook([&](Call call, const QString&) {
        return call == Call::Write && ++writes == 2 ? ENOSPC : 0;
    });
    EXPECT_TRUE(
        ShellCopyMoveFiles(false, qs({src, tree.file("src/after.txt")}), q(tree.file("fresh")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Copying File"));
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot copy 'big.bin': ") + strerror(ENOSPC));
    EXPECT_TRUE(fs::is_empty(tree.file("fresh")));
    EXPECT_EQ(slurp(src), big);

    // Replacing: the existing file survives the failed copy, no temporary is left.
    writes = 0;
    answerReplace({ReplaceAnswer::Yes});
    // The counter starts again at zero, so this copy too has one block written when it fails. The
    // old content can survive that only if the new data was not written into the existing file.
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({src}), q(tree.file("dst")), 0));
    EXPECT_EQ(snapshot(tree.file("dst")),
              (std::map<std::string, std::string>{{"big.bin", "the old one"}}));

    // A source that cannot be read.
    calls.clear();
    // Each read fails from the start, so nothing can have been copied. With FOF_NOERRORUI the
    // failure shows in the return value alone.
    setFaultHook([](Call call, const QString&) { return call == Call::Read ? EACCES : 0; });
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({src}), q(tree.file("fresh")), FOF_NOERRORUI));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::is_empty(tree.file("fresh")));
}

TEST_F(ShellTest, AFileSizeLimitStopsACopyWithoutHarm)
{
    // A real write failure even for root: the process may not grow a file past 1 MiB.
    const std::string big(3 * 1024 * 1024, 'q');
    const std::string src = tree.write("src/big.bin", big);
    tree.mkdir("dst");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write fail with EFBIG instead, and that is the error the operation has to handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool notDone = ShellCopyMoveFiles(true, qs({src}), q(tree.file("dst")), 0);
    // The limit and the signal handler hold for the whole process, so they are restored before any
    // check runs. The outcome is kept in a variable until then.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // Within one file system a move is a rename and needs no writing.
    EXPECT_FALSE(notDone);
    EXPECT_EQ(tree.read("dst/big.bin"), big);

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    const bool copyNotDone =
        ShellCopyMoveFiles(false, qs({tree.file("dst/big.bin")}), q(tree.file("src")), 0);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(copyNotDone);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot copy 'big.bin': ") + strerror(EFBIG));
    // The earlier move emptied this folder, so anything in it now would be the remains of the
    // failed copy.
    EXPECT_TRUE(fs::is_empty(tree.file("src")));
    EXPECT_EQ(tree.read("dst/big.bin"), big);
}

TEST_F(ShellTest, AMoveAcrossFileSystemsCopiesThenDeletesOnlyAfterFullSuccess)
{
    tree.write("src/folder/one.txt", "one");
    tree.write("src/folder/two.txt", "two");
    tree.write("src/folder/sub/three.txt", "three");
    fs::create_symlink(tree.file("outside"), tree.file("src/folder/link"));
    const std::string outside = tree.write("outside", "not moved");
    tree.mkdir("dst");
    const std::string folder = tree.file("src/folder");
    const auto before = snapshot(folder);

    // The rename reports another file system, so the move copies and deletes.
    const auto crossDevice = [&](Call call, const QString& path) {
        // Only renames whose path lies under src are refused. The rename that puts a finished file
        // in its place in dst has to work, or the replacement further down could not succeed.
        return call == Call::Rename && path.startsWith(q(tree.file("src"))) ? EXDEV : 0;
    };

    // The second file's copy fails: the source stays whole, the destination holds
    // nothing of it.
    int writes = 0;
    // The write count is checked first and the call then falls through to the simulated device
    // boundary. Each file here is small, so the second write belongs to the second file: one file
    // has already been copied in full and has to be taken back.
    setFaultHook([&](Call call, const QString& path) {
        if (call == Call::Write && ++writes == 2)
            return EIO;
        return crossDevice(call, path);
    });
    EXPECT_TRUE(ShellCopyMoveFiles(true, qs({folder}), q(tree.file("dst")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Moving File"));
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(fs::is_empty(tree.file("dst")));

    // Cancelled half-way: the same.
    setFaultHook(crossDevice);
    int steps = 0;
    // Stops at the fourth item, when part of the folder has already been copied. The hook with the
    // write failure was replaced just before, so the cancel is the only reason to stop.
    setStepHook([&](const QString&) { return ++steps == 4; });
    EXPECT_TRUE(ShellCopyMoveFiles(true, qs({folder}), q(tree.file("dst")), 0));
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(fs::is_empty(tree.file("dst")));

    // Nothing in the way: everything arrives and only then the source goes.
    setStepHook({});
    EXPECT_FALSE(ShellCopyMoveFiles(true, qs({folder}), q(tree.file("dst")), 0));
    // The destination equals the snapshot taken before the two failed attempts, so neither of them
    // left anything in the source or the destination that the last run picked up.
    EXPECT_EQ(snapshot(tree.file("dst/folder")), before);
    EXPECT_FALSE(present(folder));
    EXPECT_EQ(slurp(outside), "not moved");

    // Replacing across file systems: the new file is written beside the old one and
    // renamed over it; a failed write keeps both.
    const std::string file = tree.write("src/one.txt", "newer");
    // Two answers for two operations: the attempt that fails and the one that repeats it each ask
    // once about the existing file.
    answerReplace({ReplaceAnswer::Yes, ReplaceAnswer::Yes});
    writes = 0;
    setFaultHook([&](Call call, const QString& path) {
        return call == Call::Write && ++writes == 1 ? ENOSPC : crossDevice(call, path);
    });
    EXPECT_TRUE(ShellCopyMoveFiles(true, qs({file}), q(tree.file("dst/folder")), 0));
    EXPECT_EQ(slurp(file), "newer");
    EXPECT_EQ(tree.read("dst/folder/one.txt"), "one");
    setFaultHook(crossDevice);
    EXPECT_FALSE(ShellCopyMoveFiles(true, qs({file}), q(tree.file("dst/folder")), 0));
    EXPECT_FALSE(present(file));
    EXPECT_EQ(tree.read("dst/folder/one.txt"), "newer");
    // The same number of entries as before: the file was replaced in place, with no temporary left
    // beside it.
    EXPECT_EQ(snapshot(tree.file("dst/folder")).size(), before.size());
}

TEST_F(ShellTest, AMoveToAnotherRealFileSystem)
{
    struct stat here, shm;
    // The test means something only if the two folders are on different devices, which their
    // st_dev numbers tell. Otherwise the move would be a simple rename, so the test is skipped
    // instead of passing without having checked anything.
    if (stat("/dev/shm", &shm) != 0 || stat(tree.path().c_str(), &here) != 0 ||
        here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    std::string other = "/dev/shm/skwshell-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so other holds the real path
    // from here on.
    ASSERT_NE(mkdtemp(other.data()), nullptr);

    tree.write("src/folder/a.txt", "a");
    tree.write("src/folder/sub/b.txt", "b");
    fs::create_symlink("a.txt", tree.file("src/folder/link"));
    const auto before = snapshot(tree.file("src/folder"));
    const bool notDone = ShellCopyMoveFiles(true, qs({tree.file("src/folder")}), q(other), 0);
    const auto after = snapshot(other + "/folder");
    const bool sourceLeft = present(tree.file("src/folder"));
    // What is needed was read into variables, so the folder can be removed before the checks and a
    // failing one leaves nothing behind in shared memory.
    fs::remove_all(other);

    EXPECT_FALSE(notDone);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(sourceLeft);
}

TEST_F(ShellTest, CancelStopsACopyBetweenFiles)
{
    for (const char* n : {"1", "2", "3", "4"})
        tree.write(std::string("src/") + n + ".txt", n);
    tree.mkdir("dst");
    QStringList sources;
    for (const char* n : {"1", "2", "3", "4"})
        sources << q(tree.file(std::string("src/") + n + ".txt"));

    // The hook is asked before the file is copied, so 3.txt is not begun and 4.txt is not reached,
    // while 1.txt and 2.txt stay as finished copies.
    setStepHook([&](const QString& path) { return path.endsWith(QStringLiteral("3.txt")); });
    FileOperation op{FO_COPY, sources, q(tree.file("dst")), 0};
    EXPECT_EQ(fileOperation(op), ResultCancelled);
    EXPECT_TRUE(op.fAnyOperationsAborted);
    EXPECT_EQ(snapshot(tree.file("dst")),
              (std::map<std::string, std::string>{{"1.txt", "1"}, {"2.txt", "2"}}));
    EXPECT_EQ(snapshot(tree.file("src")).size(), 4u);
}

TEST_F(ShellTest, AMissingSourceOrDestinationIsReported)
{
    const std::string file = tree.write("a.txt", "a");
    EXPECT_TRUE(ShellCopyMoveFiles(false, qs({tree.file("none.txt")}), q(tree.path()), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot copy 'none.txt': ") + strerror(ENOENT));

    calls.clear();
    // A missing destination has its own wording with the folder's path, unlike a missing source,
    // which gets the system's error text. The folder is not created on the way, and the source has
    // to stay where it was.
    EXPECT_TRUE(ShellCopyMoveFiles(true, qs({file}), q(tree.file("nofolder")), 0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("Cannot move 'a.txt': The destination folder '") +
                                 q(tree.file("nofolder")) + QStringLiteral("' does not exist."));
    EXPECT_TRUE(present(file));
}

// ---- progress ------------------------------------------------------------------------------

TEST_F(ShellTest, TheProgressDialogShowsForLongOperationsAndItsCancelStops)
{
    for (const char* n : {"1", "2", "3"})
        tree.write(std::string("src/") + n + ".txt", n);
    tree.mkdir("dst");
    const QStringList sources =
        qs({tree.file("src/1.txt"), tree.file("src/2.txt"), tree.file("src/3.txt")});

    // The operation creates the dialog itself, so the test has to search for it among the open
    // windows. A hidden one does not count, because an operation may have a dialog that was not
    // yet shown.
    const auto dialog = []() -> QProgressDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    };
    struct Seen
    {
        bool shown = false;
        QString label;
        QString title;
    };

    // One copy of three files. The delay is how long the operation waits before showing its
    // dialog: 0 brings it up at once, and 60000 is out of reach for three tiny files. The last
    // field tells whether the label names the current file.
    struct Case
    {
        const char* name;
        uint16_t flags;
        int delay;
        bool shown;
        bool names;
    };
    const Case cases[] = {
        {"long", 0, 0, true, true},
        {"simple", FOF_SIMPLEPROGRESS, 0, true, false},
        {"silent", FOF_SILENT, 0, false, false},
        {"quick", 0, 60000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with an empty destination again, or the files from the case before would raise
        // replace questions.
        fs::remove_all(tree.file("dst"));
        fs::create_directory(tree.file("dst"));
        setProgressDelay(c.delay);
        Seen seen;
        int step = 0;
        // At the third file the dialog (when there) is on screen; its Cancel is pressed.
        setStepHook([&](const QString&) {
            // The hook runs before the dialog is updated for the third file, so its label still
            // names 2.txt, as checked below.
            if (++step == 3) {
                if (QProgressDialog* d = dialog()) {
                    seen = {true, d->labelText(), d->windowTitle()};
                    d->cancel();
                }
            }
            // The hook itself does not cancel. When the operation stops, it must have noticed the
            // dialog's Cancel, and without a dialog it runs to the end and 3.txt arrives.
            return false;
        });
        FileOperation op{FO_COPY, sources, q(tree.file("dst")), c.flags};
        fileOperation(op);
        EXPECT_EQ(seen.shown, c.shown);
        EXPECT_EQ(op.fAnyOperationsAborted, c.shown);
        EXPECT_EQ(present(tree.file("dst/3.txt")), !c.shown);
        if (c.shown) {
            EXPECT_EQ(seen.title, QStringLiteral("Copying"));
            EXPECT_EQ(seen.label,
                      c.names ? QStringLiteral("Copying '2.txt'") : QStringLiteral("Copying..."));
        }
        // The dialog must not outlive the operation, or the search in the next case would find
        // this one.
        EXPECT_EQ(dialog(), nullptr); // gone with the operation
    }
}

TEST_F(ShellTest, TheReplaceDialogNamesTheFileAndGivesFourAnswers)
{
    tree.write("src/a.txt", "new");
    tree.write("dst/a.txt", "old");
    struct Case
    {
        QMessageBox::StandardButton button;
        const char* content;
        bool aborted;
    };
    const Case cases[] = {{QMessageBox::Yes, "new", false},
                          {QMessageBox::YesToAll, "new", false},
                          {QMessageBox::No, "old", true},
                          {QMessageBox::Cancel, "old", true}};
    for (const auto& c : cases) {
        // The Yes cases replace the file, so its old content is written anew for each button.
        tree.write("dst/a.txt", "old");
        QString title, text;
        QList<QMessageBox::StandardButton> buttons;
        // Waits for the dialog to be up, then presses the button as a user would.
        QTimer timer;
        // No replace hook is set here, so the real dialog appears and fileOperation does not
        // return until it is answered. The timer must be started before the call; it fires from
        // the event loop that the modal dialog runs.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the dialog is up. Returning without stopping it means
            // another try at the next tick.
            if (!box)
                return;
            // Stopped before the click, so that no further tick acts on a dialog that has been
            // answered.
            timer.stop();
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << box->standardButton(b);
            box->button(c.button)->click();
        });
        timer.start(5);
        // FOF_SILENT keeps the progress dialog away, so the active modal window the timer looks
        // for is the question.
        FileOperation op{FO_COPY, qs({tree.file("src/a.txt")}), q(tree.file("dst")), FOF_SILENT};
        fileOperation(op);
        EXPECT_EQ(title, QStringLiteral("Confirm File Replace"));
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("This folder already contains a file named 'a.txt'.\n\nWould you "
                           "like to replace the existing file\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("with this one?"))) << text.toStdString();
        EXPECT_EQ(buttons.size(), 4);
        EXPECT_EQ(tree.read("dst/a.txt"), c.content);
        EXPECT_EQ(op.fAnyOperationsAborted, c.aborted);
    }
}

// ---- rename --------------------------------------------------------------------------------

TEST_F(ShellTest, RenameNeverReplacesAndStaysInItsFolder)
{
    const std::string a = tree.write("a.txt", "a");
    const std::string b = tree.write("b.txt", "b");
    tree.write("sub/c.txt", "c");

    // ShellRename returns 0 or an errno, not the bool of the copy and delete functions, so 0 is
    // the success here.
    EXPECT_EQ(ShellRename(q(a), q(tree.file("renamed.txt")), 0), 0);
    EXPECT_EQ(tree.read("renamed.txt"), "a");
    EXPECT_FALSE(present(a));
    EXPECT_EQ(ShellRename(q(tree.file("sub")), q(tree.file("Sub Folder")), 0), 0);
    EXPECT_EQ(tree.read("Sub Folder/c.txt"), "c");
    EXPECT_EQ(ShellRename(q(b), q(tree.file("B.txt")), 0), 0); // only the letter case
    EXPECT_EQ(tree.read("B.txt"), "b");
    EXPECT_TRUE(calls.empty());
    // Taken after the renames that should work. Everything from here on is refused, and the last
    // check of the test compares the tree with this state.
    const auto before = snapshot(tree.path());

    // Onto an existing name: refused, both kept.
    EXPECT_EQ(ShellRename(q(tree.file("renamed.txt")), q(tree.file("B.txt")), 0), EEXIST);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Error Renaming File"));
    EXPECT_EQ(calls[0].text,
              QStringLiteral("Cannot rename 'renamed.txt': An item named 'B.txt' already exists."));
    calls.clear();
    EXPECT_EQ(ShellRename(q(tree.file("renamed.txt")), q(tree.file("Sub Folder")), 0), EEXIST);

    // A name that would leave the folder.
    for (const char* bad : {"Sub Folder/x.txt", "..", ".", "../escaped.txt"}) {
        SCOPED_TRACE(bad);
        calls.clear();
        // The target is put together as text so that the dots reach the function as they are. "Sub
        // Folder/x.txt" leads into a folder that exists and "../escaped.txt" to one above the
        // tree; a bare rename could carry out both, so EINVAL has to come from a check of the
        // name.
        EXPECT_EQ(ShellRename(q(tree.file("renamed.txt")), q(tree.path() + "/" + bad), 0), EINVAL);
        EXPECT_EQ(calls.size(), 1u);
    }
    calls.clear();
    EXPECT_NE(ShellRename(q(tree.file("missing.txt")), q(tree.file("x.txt")), FOF_NOERRORUI), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(snapshot(tree.path()), before);
}

} // namespace

// Prepares the surroundings before any test: a private home whose paths go into the environment,
// then the QApplication that the dialogs need. The variables come first, so that Qt and the trash
// code see them from the start and no test touches the real trash of the user.
int main(int argc, char** argv)
{
    // Set only if the caller chose no platform, so the tests run without a display by default and
    // can still be watched on a screen by setting the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Private runtime, data and config folders: the trash lives in the data folder.
    std::string home = (fs::temp_directory_path() / "skwshell-env-XXXXXX").string();
    // Fills in the X characters of home in place. Without a private folder no test is run, since
    // the deletions would then go to the user's own data folder.
    if (!mkdtemp(home.data()))
        return 2;
    for (const char* sub : {"runtime", "data", "config"})
        fs::create_directory(home + "/" + sub);
    // The XDG base directory specification asks for a runtime folder that only its owner can use,
    // with mode 0700.
    fs::permissions(home + "/runtime", fs::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home + "/runtime"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    g_dataHome = home + "/data";

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    // Removes the trash and everything else the run left there. An error is put in ec and ignored,
    // so a failed clean-up does not change the exit code, which carries the result of the tests.
    fs::remove_all(home, ec);
    return rc;
}
