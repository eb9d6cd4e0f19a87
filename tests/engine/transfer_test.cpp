// The engine as the client runs it: a real Transfer process, real job strings, the
// pyftpdlib server on loopback, real files.
#include "engine/localfile.h"
#include "tests/engine/serverjob.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs whole transfers end to end and judges them from outside. A test lays out files on the
// server side and on the local side, describes the work as a TransferJob and runs the engine on
// it, at times with a list of button presses to be used up in order. It then reads back what the
// run reported (message boxes, window titles, the state of the window and of the replace
// question), the files on both sides and the hand-back value in the settings file. The server must
// be up before a job is built, so the fixture starts it in SetUp; the refusal test has no server
// and puts a bare listening socket in its place.
class Transfer : public ServerJobTest
{
protected:
    void SetUp() override
    {
        ServerJobTest::SetUp();
        StartServer();
    }

    // Gives the hand-back a known value before the run, so that a later check can tell a value the
    // engine wrote from one it left alone. A failed ASSERT in here ends this helper only; the
    // calling test goes on.
    void PresetHandBack(const std::string& value)
    {
        ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer",
                             "Transfer.Exe Last Overwrite Choice", value));
    }
};

// A listening socket that counts the connections made to it: a refused job must
// never reach the server.
class CountingListener
{
public:
    CountingListener()
    {
        // Close-on-exec keeps the socket out of the engine process that the test starts.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 from the zeroed struct, so the kernel picks a free one and tests
        // running side by side do not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        // The number the kernel chose is known only after bind, so it is read back here for
        // hostPort. The socket is then made non-blocking, because accepted() relies on accept
        // failing once nothing is waiting.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~CountingListener() { ::close(m_fd); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Takes every waiting connection off the queue and closes it, until accept returns -1. The
    // kernel completes connections without help from accept, so a call made after the engine has
    // ended still sees them. A second call counts only what arrived since the first.
    int accepted()
    {
        int n = 0;
        for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0; ++n)
            ::close(fd);
        return n;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(TransferRefusals, BadCommandLinesEndWithAMessageAndWriteNothing)
{
    EngineFolder engine;
    CountingListener listener;
    // An ordinary close writes an empty hand-back, so a "Yes" still there at the end shows that
    // none of the refused runs got as far as writing it.
    ASSERT_TRUE(
        IniWrite(engine.settingsFile(), "Transfer", "Transfer.Exe Last Overwrite Choice", "Yes"));

    // No job at all.
    EngineRun run = engine.run({});
    ASSERT_TRUE(run.finished);
    // The count is asserted before the record is indexed: with no box at all, [0] would read past
    // the end of the list.
    ASSERT_EQ(run.of("box").size(), 1u);
    EXPECT_EQ(run.of("box")[0]["text"], "Cannot be run separately");
    EXPECT_EQ(run.of("box")[0]["title"], "Transfer");
    EXPECT_EQ(run.of("box")[0]["icon"], "None");
    EXPECT_TRUE(run.titles.empty());

    // One valid job string comes first, and the bad ones are mostly cut from it, so that each
    // differs from a good one in a single respect.
    TransferJob job;
    job.server = listener.hostPort();
    job.userId = "user";
    job.password = "secret";
    job.sourceFolder = "/";
    job.destFolder = engine.tree().mkdir("dest");
    job.files = {"a.txt"};
    std::string good, message;
    ASSERT_EQ(BuildJobString(job, good, message), JobError::None);

    // A program word without its settings file.
    std::string other = "Elsewhere" + good.substr(good.find('*'));
    run = engine.run({QString::fromStdString(other)});
    ASSERT_EQ(run.of("box").size(), 1u);
    EXPECT_EQ(run.of("box")[0]["text"], engine.program() + "/Elsewhere.INI does not exist");

    // Too few fields, a password sealed for another user, and a file name that leaves
    // the destination folder.
    TempTree otherUser;
    std::string foreign;
    // The job string is built in this process, and the seal on the password depends on the
    // configuration folder named in the environment. Under another folder the same job gives a
    // password that the engine cannot open. The variable is set back before the next engine run.
    setenv("XDG_CONFIG_HOME", otherUser.path().c_str(), 1);
    ASSERT_EQ(BuildJobString(job, foreign, message), JobError::None);
    setenv("XDG_CONFIG_HOME", engine.config().c_str(), 1);
    // The third string drops the last field, a.txt, at the last star and puts ../escape.txt in its
    // place, leaving the server, user and password fields valid.
    const std::string cases[] = {
        "SkerrowFTP*" + listener.hostPort() + "*user",
        foreign,
        good.substr(0, good.rfind('*')) + "*../escape.txt",
    };
    // Matched to the cases by index, so the two lists must keep the same order. Only a telling
    // piece of each message is looked for.
    const char* expected[] = {"incomplete", "password", "cannot be transferred"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        run = engine.run({QString::fromStdString(cases[i])});
        ASSERT_TRUE(run.finished) << cases[i];
        ASSERT_EQ(run.of("box").size(), 1u) << cases[i];
        EXPECT_NE(run.of("box")[0]["text"].find(expected[i]), std::string::npos)
            << run.of("box")[0]["text"];
        EXPECT_EQ(run.of("box")[0]["title"], "Transfer");
        EXPECT_TRUE(run.titles.empty()) << cases[i];
        EXPECT_TRUE(run.of("shown").empty());
    }
    // The count is taken once, after all the runs, so a connection made by any one of them would
    // show.
    EXPECT_EQ(listener.accepted(), 0);
    EXPECT_EQ(engine.handBack(), "Yes");
    // From dest, one step up is the root of the tree, so this is where the refused name would have
    // landed.
    EXPECT_FALSE(fs::exists(engine.tree().path() + "/escape.txt"));
}

TEST_F(Transfer, UnconfirmedDownloadStartsAtOnceClosesAndHandsBack)
{
    Write(OnServer("one.txt"), "first file\n");
    Write(OnServer("two.bin"), Pattern(300000, 2));
    // Anything but an empty value serves here: the check for "" after the run then proves that the
    // engine wrote it.
    PresetHandBack("Cancel");
    TransferJob job = Job(JobDownload, {"one.txt", "two.bin"});
    // The job's switches are 0 for off and -1 for on. No button presses are given to this run, so
    // it can end only if the window starts and closes by itself.
    job.confirmTransfer = 0;

    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished) << run.stderrText;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.titles, (std::vector<std::string>{"Downloading 2 Files (Copying)", ""}));
    EXPECT_EQ(Read(Local("one.txt")), "first file\n");
    EXPECT_EQ(Read(Local("two.bin")), Pattern(300000, 2));
    // Written empty on the ordinary close: no question was asked.
    EXPECT_EQ(m_engine.handBack(), "");
    EXPECT_TRUE(run.of("box").empty());

    const auto shown = run.of("shown");
    ASSERT_EQ(shown.size(), 1u);
    // Several files: no name until the first one starts; the button row is cut off.
    EXPECT_EQ(shown[0]["lblFName"], "");
    EXPECT_EQ(shown[0]["lblNFiles"], "2");
    EXPECT_EQ(shown[0]["lblProgress"], "Downloading file 1 of");
    EXPECT_EQ(shown[0]["lblToLCase1.visible"], "0");
    // The sum is 2310, which is less than 2400, so the button row lies wholly below the window's
    // lower edge. A window that waits for its button keeps the full 2880.
    EXPECT_EQ(shown[0]["height"], std::to_string(2880 - 390 - 180)); // below: buttons at 2400
    EXPECT_EQ(shown[0]["lblSrcPath"], "/");
    EXPECT_EQ(shown[0]["lblDestPath"], m_local);
}

TEST_F(Transfer, ConfirmedUploadWaitsForItsButtonThenShowsFinished)
{
    Write(Local("Read Me.TXT"), "hello");
    TransferJob job = Job(JobUpload, {"Read Me.TXT"});
    job.confirmTransfer = -1;
    job.lowerCase = -1;

    // The first press starts the upload; the second closes the window, which stays open after a
    // confirmed job to show that it has finished.
    const EngineRun run = m_engine.runJob(job, {"Transfer", "Close"});
    ASSERT_TRUE(run.finished) << run.stderrText;
    EXPECT_EQ(run.titles, (std::vector<std::string>{"Uploading 1 File (Copying)",
                                                    "Uploading 1 File (Copying) - Finished", ""}));
    const auto shown = run.of("shown");
    ASSERT_EQ(shown.size(), 1u);
    // One file: its name shows before the transfer starts.
    EXPECT_EQ(shown[0]["lblFName"], "Read Me.TXT");
    // The caption follows the job's direction, while the list of presses above calls the same
    // button "Transfer".
    EXPECT_EQ(shown[0]["cmdTransfer"], "Upload");
    EXPECT_EQ(shown[0]["cmdTransfer.visible"], "1");
    EXPECT_EQ(shown[0]["cmdCancel.visible"], "1");
    EXPECT_EQ(shown[0]["cmdClose.visible"], "0");
    EXPECT_EQ(shown[0]["lblToLCase1"], "Converting file name characters to lower case");
    EXPECT_EQ(shown[0]["lblToLCase1.visible"], "1");
    // "hello" is 5 bytes. The space after the number is part of the label's text, so it belongs in
    // the comparison.
    EXPECT_EQ(shown[0]["lblTotalBytes"], "5 ");
    EXPECT_EQ(shown[0]["height"], "2880");

    const auto finished = run.of("finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["cmdClose.visible"], "1");
    EXPECT_EQ(finished[0]["cmdTransfer.visible"], "0");
    EXPECT_EQ(finished[0]["cmdCancel.visible"], "0");
    EXPECT_EQ(finished[0]["lblProgress"], "Uploading 1 of");

    // Lower-cased on the server; the local name stays as it is.
    EXPECT_EQ(Read(OnServer("read me.txt")), "hello");
    // Without this check, a server holding the file under both spellings would pass.
    EXPECT_FALSE(fs::exists(OnServer("Read Me.TXT")));
    EXPECT_TRUE(fs::exists(Local("Read Me.TXT")));
    EXPECT_EQ(m_engine.handBack(), "");
}

TEST_F(Transfer, BlockEdgeSizesArriveWholeBothWays)
{
    // 74: one short block; B + 10 (remainder 10 on 64): B + 1 and 9; 2 B: whole blocks
    // and a final empty read on download; 0: no block at all, yet the file is created;
    // B + 1: one block and one byte; 1034 has remainder 10 but is less than a block.
    // Downloads on a fast link take blocks of B, 2 B, 4 B: 7 B is three whole ones and a
    // final empty read, 7 B + 1 a last byte after them.
    const size_t B = static_cast<size_t>(TransferBlockSize);
    // 4 B + 3 ends in the middle of a grown block: on a fast link B and 2 B go first, and the B +
    // 3 left over is less than the 4 B that would be due. The file names are made from these
    // numbers, so no size may appear twice.
    const size_t sizes[] = {74, B + 10, 2 * B, 0, B + 1, 1034, 4 * B + 3, 7 * B, 7 * B + 1};
    std::vector<std::string> names;
    for (size_t size : sizes) {
        const std::string name = "f" + std::to_string(size) + ".bin";
        names.push_back(name);
        Write(Local(name), Pattern(size, static_cast<unsigned>(size)));
    }
    // An empty upload replaces a longer server file with an empty one.
    Write(OnServer("f0.bin"), "old content");
    TransferJob up = Job(JobUpload, names);
    EngineRun run = m_engine.runJob(up);
    ASSERT_TRUE(run.finished);
    // The text after << is evaluated only when the check fails, so [0] is never reached with an
    // empty list.
    EXPECT_TRUE(run.of("box").empty()) << run.of("box")[0]["text"];
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(fs::exists(OnServer(names[i]))) << names[i];
        EXPECT_EQ(fs::file_size(OnServer(names[i])), sizes[i]) << names[i];
        EXPECT_EQ(Read(OnServer(names[i])), Read(Local(names[i]))) << names[i];
    }

    // The downloads go to a folder of their own. In the usual local folder they would land on the
    // very files they are compared with.
    const std::string back = m_engine.tree().mkdir("back");
    TransferJob down = Job(JobDownload, names);
    down.destFolder = back;
    run = m_engine.runJob(down);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    for (size_t i = 0; i < names.size(); ++i) {
        // For f0.bin this check matters most: its content is empty, so comparing contents says
        // little about whether the file was created.
        ASSERT_TRUE(fs::exists(back + "/" + names[i])) << names[i];
        EXPECT_EQ(Read(back + "/" + names[i]), Read(Local(names[i]))) << names[i];
    }
}

TEST_F(Transfer, FailuresShowTheServersReplyAndTheJobGoesOn)
{
    Write(OnServer("there.txt"), "here");
    // The missing file stands first, so the arrival of the second shows that the job went on after
    // the failure.
    TransferJob job = Job(JobDownload, {"missing.txt", "there.txt"});
    EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Open File");
    EXPECT_EQ(boxes[0]["icon"], "Exclamation");
    // rfind with start 0 can match only at the beginning, so this tests what the text starts with.
    // The rest holds the server's own wording, of which only the reply code is checked below.
    EXPECT_EQ(boxes[0]["text"].rfind("missing.txt\r\rThe server refused the request.", 0), 0u)
        << boxes[0]["text"];
    EXPECT_NE(boxes[0]["text"].find("The server's last reply:\n550"), std::string::npos)
        << boxes[0]["text"];
    EXPECT_EQ(Read(Local("there.txt")), "here");
    EXPECT_FALSE(fs::exists(Local("missing.txt")));

    // A wrong password: the connection fails with the server's reply.
    job.password = "wrong";
    run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    boxes = run.of("box");
    // Two files were asked for, yet there is one box: the connection fails for the job as a whole,
    // not once for each file.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
    EXPECT_EQ(boxes[0]["text"].rfind(m_server->hostPort() + "\r\r", 0), 0u) << boxes[0]["text"];
    EXPECT_NE(boxes[0]["text"].find("530"), std::string::npos) << boxes[0]["text"];
    EXPECT_EQ(run.titles.back(), "");
}

TEST_F(Transfer, UploadOfAnUnreadableFileLeavesTheServerFileAlone)
{
    Write(OnServer("keep.txt"), "server copy");
    // The upload must find out that the local file cannot be read before it opens the server's
    // file for writing, since opening it first would already have emptied the server's copy.
    TransferJob job = Job(JobUpload, {"keep.txt"});
    // No local keep.txt at all, and a folder in place of a file.
    fs::create_directory(Local("dir.txt"));
    Write(OnServer("dir.txt"), "also kept");
    job.files = {"keep.txt", "dir.txt"};
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    // The two files may go over two connections, so their boxes come in either order.
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 2u);
    // The set makes the order of the boxes irrelevant and still catches a file reported twice,
    // which would leave it with one name instead of two.
    std::set<std::string> named;
    for (const auto& box : boxes) {
        EXPECT_EQ(box["title"], "Can't Open File");
        const std::string text = box["text"];
        // The name runs up to the blank line. Here it is the full local path, whereas a refusal by
        // the server gives the bare file name.
        named.insert(text.substr(0, text.find("\r\r")));
    }
    EXPECT_EQ(named, (std::set<std::string>{Local("keep.txt"), Local("dir.txt")}));
    EXPECT_EQ(Read(OnServer("keep.txt")), "server copy");
    EXPECT_EQ(Read(OnServer("dir.txt")), "also kept");
}

TEST_F(Transfer, NamesThatAreNotUtf8KeepTheirBytesBothWays)
{
    // The byte E9 opens a three-byte sequence in UTF-8 and a full stop cannot continue it, so the
    // name is not valid UTF-8. The full stop also ends the hex escape, which would take in any hex
    // digit that followed.
    const std::string down = "caf\xe9.txt";
    const std::string up = "UP \xff\xfe.BIN";
    Write(OnServer(down), "from the server");
    Write(Local(up), "from here");
    EngineRun run = m_engine.runJob(Job(JobDownload, {down}));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_EQ(Read(Local(down)), "from the server");

    // Lower-casing touches the letters only, never the other bytes.
    TransferJob job = Job(JobUpload, {up});
    job.lowerCase = -1;
    run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_EQ(Read(OnServer("up \xff\xfe.bin")), "from here");
}

TEST_F(Transfer, DownloadWritesOnlyInsideTheDestinationFolder)
{
    Write(OnServer("link.txt"), "from the server");
    Write(OnServer("trap.txt"), "from the server");
    // Both links point at this one file, so a single look at its content afterwards covers both
    // ways of writing through a link.
    const std::string outside = m_engine.tree().write("outside.txt", "precious");
    // A link at the name is replaced as a name, never followed; a link standing where
    // the partial file goes is refused.
    fs::create_symlink(outside, Local("link.txt"));
    fs::create_symlink(outside, Local("trap.txt.part"));
    // A read-only file of the user is replaced, as the user asked.
    Write(OnServer("ro.txt"), "new");
    Write(Local("ro.txt"), "old");
    // Replacing a name needs write permission on the folder, not on the file, so a mode of
    // owner-read alone does not stand in the way.
    fs::permissions(Local("ro.txt"), fs::perms::owner_read, fs::perm_options::replace);

    const EngineRun run = m_engine.runJob(Job(JobDownload, {"link.txt", "trap.txt", "ro.txt"}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(Read(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(Local("link.txt")));
    EXPECT_EQ(Read(Local("link.txt")), "from the server");
    const auto boxes = run.of("box");
    // One box for three files: the links and the read-only file are told apart, and only the link
    // in the partial file's place counts as a failure.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Write To File");
    EXPECT_EQ(boxes[0]["text"].rfind(Local("trap.txt") + "\r\r", 0), 0u) << boxes[0]["text"];
    EXPECT_FALSE(fs::exists(Local("trap.txt")));
    EXPECT_EQ(Read(Local("ro.txt")), "new");
}

TEST_F(Transfer, ReplaceQuestionForOneFileShowsYesAndNoOnly)
{
    Write(OnServer("same.txt"), "server version");
    Write(Local("same.txt"), "local");
    TransferJob job = Job(JobDownload, {"same.txt"});
    job.confirmOverwrite = -1;
    const EngineRun run = m_engine.runJob(job, {"No"});
    ASSERT_TRUE(run.finished);
    const auto asked = run.of("replace");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["title"], "Confirm File Replace");
    EXPECT_EQ(asked[0]["lblFName"], "'same.txt'");
    // Each entry is a caption and its left edge. With one file there are two buttons, in the two
    // rightmost places; with several files those places hold No and Cancel.
    EXPECT_EQ(asked[0]["buttons"], "Yes@3480,No@4800");
    // Download: the local (existing) file above, the server file below.
    EXPECT_EQ(asked[0]["lblSizeDest"], "5 ");
    EXPECT_EQ(asked[0]["lblSizeSrc"], "14 ");
    // A smaller top is higher up, so the local row at 1320 stands above the remote row at 2220. An
    // upload swaps the two values.
    EXPECT_EQ(asked[0]["lblLocal.top"], "1320");
    EXPECT_EQ(asked[0]["lblRemote.top"], "2220");
    EXPECT_EQ(asked[0]["icon"], "1");
    // The file was written moments ago, so its date differs from run to run and only the ending
    // can be fixed here.
    const std::string date = asked[0]["lblDateSrc"];
    EXPECT_TRUE(date.ends_with(" am") || date.ends_with(" pm")) << date;
    EXPECT_EQ(Read(Local("same.txt")), "local");
    EXPECT_EQ(m_engine.handBack(), "No");
}

// Closing the question without a button never replaces: "No" for one file, "Cancel"
// (Esc is the Cancel button) for several, so no later file is sent either.
TEST_F(Transfer, TheQuestionClosedWithoutAButtonNeverReplaces)
{
    struct Case
    {
        std::vector<std::string> names;
        const char* handBack;
    };
    const Case cases[] = {{{"one.txt"}, "No"}, {{"a.txt", "b.txt", "c.txt"}, "Cancel"}};
    for (const Case& c : cases) {
        for (const auto& n : c.names) {
            Write(OnServer(n), "new " + n);
            Write(Local(n), "old " + n);
        }
        // This file has no local copy, so it would arrive without a question if the job went on
        // after the Cancel.
        Write(OnServer("after.txt"), "never");
        std::vector<std::string> names = c.names;
        names.push_back("after.txt");
        // The single-file case must hold one name only, because the dialog changes its buttons,
        // and what closing it means, once there are several.
        TransferJob job = Job(JobDownload, c.names.size() == 1 ? c.names : names);
        job.confirmOverwrite = -1;
        const EngineRun run = m_engine.runJob(job, {"Close"});
        ASSERT_TRUE(run.finished) << c.handBack;
        EXPECT_EQ(run.of("replace").size(), 1u) << c.handBack;
        for (const auto& n : c.names)
            EXPECT_EQ(Read(Local(n)), "old " + n) << c.handBack;
        EXPECT_FALSE(fs::exists(Local("after.txt"))) << c.handBack;
        EXPECT_EQ(m_engine.handBack(), c.handBack);
    }
}

TEST_F(Transfer, YesToAllStopsTheQuestionsAndIsHandedBack)
{
    std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    for (const auto& n : names) {
        Write(OnServer(n), "new " + n);
        Write(Local(n), "old");
    }
    TransferJob job = Job(JobDownload, names);
    job.confirmOverwrite = -1;
    // One answer is given for three files that all exist already, so a second question would find
    // no press left for it.
    const EngineRun run = m_engine.runJob(job, {"Yes To All"});
    ASSERT_TRUE(run.finished);
    const auto asked = run.of("replace");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["buttons"], "Yes@840,Yes to &All@2160,No@3480,Cancel@4800");
    for (const auto& n : names)
        EXPECT_EQ(Read(Local(n)), "new " + n);
    EXPECT_EQ(m_engine.handBack(), "Yes To All");
}

TEST_F(Transfer, CancelOnTheThirdOfFiveSendsNeitherItNorTheRest)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = "file" + std::to_string(i) + ".txt";
        names.push_back(n);
        Write(Local(n), "new " + n);
        Write(OnServer(n), "old");
    }
    TransferJob job = Job(JobUpload, names);
    job.confirmOverwrite = -1;
    // The answers meet file1, file2 and file3 in that order. Files 4 and 5 are never asked about,
    // which is why three questions are expected and not five.
    const EngineRun run = m_engine.runJob(job, {"Yes", "No", "Cancel"});
    ASSERT_TRUE(run.finished);
    const auto asked = run.of("replace");
    ASSERT_EQ(asked.size(), 3u);
    // Upload: the server (existing) file above, the local file below.
    EXPECT_EQ(asked[0]["lblLocal.top"], "2220");
    EXPECT_EQ(asked[0]["lblRemote.top"], "1320");
    EXPECT_EQ(asked[0]["lblSizeDest"], "3 ");
    EXPECT_EQ(Read(OnServer("file1.txt")), "new file1.txt");
    // File 2 keeps its content through the No, files 3 to 5 through the Cancel. The names are
    // numbered from 1 but stored from 0, hence i - 1.
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(Read(OnServer(names[i - 1])), "old") << i;
    EXPECT_EQ(m_engine.handBack(), "Cancel");
}

TEST_F(Transfer, LowerCasingLooksUpTheLowerCaseServerName)
{
    Write(Local("README.TXT"), "new readme");
    Write(OnServer("readme.txt"), "old");
    Write(Local("Other.TXT"), "other");
    // This name matches the local one letter for letter but not the lower-cased one, so a lookup
    // by the local spelling would raise a second question or overwrite the file.
    Write(OnServer("Other.TXT"), "mixed case on the server");
    TransferJob job = Job(JobUpload, {"README.TXT", "Other.TXT"});
    job.lowerCase = -1;
    job.confirmOverwrite = -1;
    const EngineRun run = m_engine.runJob(job, {"Yes"});
    ASSERT_TRUE(run.finished);
    // Asked about readme.txt (shown as typed locally); "other.txt" is not on the server.
    const auto asked = run.of("replace");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["lblFName"], "'README.TXT'");
    EXPECT_EQ(Read(OnServer("readme.txt")), "new readme");
    EXPECT_EQ(Read(OnServer("other.txt")), "other");
    EXPECT_EQ(Read(OnServer("Other.TXT")), "mixed case on the server");
    // A plain Yes is not carried over: once the job ends in the ordinary way the value is empty.
    EXPECT_EQ(m_engine.handBack(), "");
}

TEST_F(Transfer, EscCancelsARunningJobThroughCancel)
{
    const std::string big = OnServer("big.bin");
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking to 2^31 - 1 and writing one byte gives a file of exactly 2 GiB that takes up
        // hardly any disk space. It has to be large enough for the Esc to arrive while it is still
        // moving.
        out.seekp((int64_t(1) << 31) - 1);
        out.put('x');
    }
    Write(OnServer("after.txt"), "not reached");
    // One connection: the file after the one moving waits for it.
    ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer", "Connections", "1"));
    TransferJob job = Job(JobDownload, {"big.bin", "after.txt"});
    const EngineRun run = m_engine.runJob(job, {"Running:Esc"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(fs::exists(Local("big.bin")));
    // file_size throws if the file is absent, so this also requires that the partial file is left
    // behind under its .part name.
    EXPECT_LT(fs::file_size(Local("big.bin.part")), fs::file_size(big));
    EXPECT_FALSE(fs::exists(Local("after.txt")));
    EXPECT_EQ(run.titles.back(), "");
    // Stopped by the user: handed back as the replace question's Cancel is.
    EXPECT_EQ(m_engine.handBack(), "Cancel");
}

TEST_F(Transfer, KilledFromOutsideLeavesTheHandBackAndThePartialFile)
{
    const std::string big = OnServer("big.bin");
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp((int64_t(1) << 32) - 1);
        out.put('x');
    }
    PresetHandBack("Yes To All");
    TransferJob job = Job(JobDownload, {"big.bin"});
    std::string s, message;
    // The process is started directly here instead of through runJob, because the test must act
    // while it runs, so the job string has to be built by hand.
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
    QProcess process;
    m_engine.startProcess(process, {QString::fromStdString(s)}, {});
    // Ended as the client's Cancel ends it, once bytes are arriving.
    QElapsedTimer clock;
    clock.start();
    std::error_code ec;
    // Until the file exists, file_size sets ec and returns the largest possible value, not 0, so
    // the error is tested as well. It is read after the call that sets it. The clock ends the wait
    // if no byte ever arrives.
    while (clock.elapsed() < 30000 && (fs::file_size(Local("big.bin.part"), ec) == 0 || ec))
        process.waitForReadyRead(20);
    // kill cannot be caught, so the engine has no chance to write anything on its way out and the
    // preset hand-back must survive.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_GT(fs::file_size(Local("big.bin.part"), ec), 0u);
    EXPECT_LT(fs::file_size(Local("big.bin.part"), ec), fs::file_size(big));
    EXPECT_FALSE(fs::exists(Local("big.bin")));
    EXPECT_EQ(m_engine.handBack(), "Yes To All");
}

TEST_F(Transfer, ADownloadEndedFromOutsideResumesWhereItStopped)
{
    constexpr int64_t Size = int64_t(512) << 20;
    const std::string big = OnServer("resume.bin");
    {
        std::ofstream out(big, std::ios::binary);
        // Eight markers, one 4096 bytes into each 64 MiB, break up a file that is otherwise zeros.
        // A resume at a wrong offset would shift or lose one of them and show in the comparison.
        for (int64_t at = 0; at < Size; at += int64_t(64) << 20) {
            out.seekp(at + 4096);
            out << "marker " << at;
        }
        out.seekp(Size - 1);
        out.put('e');
    }
    const auto serverTime = fs::last_write_time(big);
    const std::string part = Local("resume.bin.part");
    TransferJob job = Job(JobDownload, {"resume.bin"});
    std::string s, message;
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
    {
        QProcess process;
        m_engine.startProcess(process, {QString::fromStdString(s)}, {});
        QElapsedTimer clock;
        clock.start();
        std::error_code ec;
        // At 8192 bytes the first marker, which begins at 4096, is already in the part. The error
        // test covers the time before the part exists, when file_size returns its largest value.
        while (clock.elapsed() < 30000 && (fs::file_size(part, ec) < 8192 || ec))
            process.waitForReadyRead(5);
        // As the client's Cancel ends it.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000));
    }
    const auto half = fs::file_size(part);
    ASSERT_GT(half, 8192u);
    // Had the download finished before the signal took effect, there would be nothing left to
    // resume and the rest would prove nothing.
    ASSERT_LT(half, static_cast<uintmax_t>(Size));
    // The part carries the server file's date, which is how the next run knows it.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(part).time_since_epoch()),
              std::chrono::floor<std::chrono::seconds>(serverTime.time_since_epoch()));
    // A mark on the part's first byte, under the same date: a resumed run keeps it,
    // a run from byte 0 would write the server's byte over it.
    {
        // Writing the mark sets the file's time to now, and the next run would then no longer
        // recognise the part, so the date is saved first and put back afterwards.
        const auto stamp = fs::last_write_time(part);
        // Opening for both reading and writing keeps the content; for writing alone it would be
        // truncated to nothing.
        std::fstream f(part, std::ios::in | std::ios::out | std::ios::binary);
        f.put('Z');
        // The byte sits in the stream's buffer until the close. Were the date put back before
        // that, the late write would change it again.
        f.close();
        fs::last_write_time(part, stamp);
    }
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_FALSE(fs::exists(part));
    ASSERT_EQ(fs::file_size(Local("resume.bin")), static_cast<uintmax_t>(Size));
    std::ifstream a(big, std::ios::binary), b(Local("resume.bin"), std::ios::binary);
    // The size is a whole multiple of 1 MiB, so each of the 512 reads fills its buffer and no
    // remainder needs handling.
    std::vector<char> x(1 << 20), y(1 << 20);
    int64_t differing = 0, firstDiffering = -1;
    for (int64_t at = 0; at < Size; at += int64_t(x.size())) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i] && differing++ == 0)
                firstDiffering = at + static_cast<int64_t>(i);
    }
    // The Z against the server's zero byte is the one difference a true resume leaves. A run from
    // the start would give 0, a resume at a wrong offset more than 1.
    EXPECT_EQ(differing, 1);
    EXPECT_EQ(firstDiffering, 0);
}

TEST_F(Transfer, DownloadBeyondTwoGigabytesArrivesWhole)
{
    // 2147483658 bytes, just past 2147483647, the largest value a signed 32-bit count can hold.
    const int64_t size = (int64_t(1) << 31) + 10;
    const std::string big = OnServer("huge.iso");
    // Marks of 7 bytes, one across the 2 GiB line, one ending the file.
    const std::vector<int64_t> marks = {0, 1023, (int64_t(1) << 31) - 512, (int64_t(1) << 31) - 4,
                                        size - 7};
    {
        std::ofstream out(big, std::ios::binary);
        for (int64_t at : marks) {
            out.seekp(at);
            out << Pattern(7, static_cast<unsigned>(at));
        }
    }
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(big)), size);
    TransferJob job = Job(JobDownload, {"huge.iso"});
    const EngineRun run = m_engine.runJob(job, {}, 240000);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(Local("huge.iso"))), size);
    std::ifstream in(Local("huge.iso"), std::ios::binary);
    for (int64_t at : marks) {
        std::string got(7, '\0');
        in.seekg(at);
        in.read(got.data(), 7);
        EXPECT_EQ(got, Pattern(7, static_cast<unsigned>(at))) << at;
    }
}

TEST_F(Transfer, WindowStopsAtTheRightScreenEdgeButNotAtTheLeft)
{
    Write(OnServer("x.txt"), "x");
    // Stores a place for the client's main window, runs a small job and returns what the engine's
    // window reported when it was shown. A positive number is written with a space where a minus
    // sign would stand.
    const auto place = [&](const std::string& left) {
        IniWrite(m_engine.settingsFile(), "SkerrowFTP", "Left", left);
        IniWrite(m_engine.settingsFile(), "SkerrowFTP", "Top", " 0");
        IniWrite(m_engine.settingsFile(), "SkerrowFTP", "Width", " 9120");
        return m_engine.runJob(Job(JobDownload, {"x.txt"})).of("shown").at(0);
    };
    const SeamRecord right = place(" 900000");
    // Centred over the main window it would start at 900000 + 1860, far off the screen, so it is
    // moved back until its right edge meets the screen's. Its width is 5400.
    EXPECT_EQ(std::stoi(right["left"]), std::stoi(right["screen.width"]) - 5400);
    EXPECT_EQ(right["top"], "3360");
    const SeamRecord left = place("-30000");
    // The centring alone is left: -30000 + 1860 = -28140, still off the screen to the left.
    EXPECT_EQ(std::stoi(left["left"]), -30000 + (9120 - 5400) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // No window is opened in this process, as the engine shows its own in a separate one, so the
    // application object without a GUI is enough.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
