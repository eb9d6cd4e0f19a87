// A job whose control connection the server ends between two commands: real Transfer
// processes against pyftpdlib (sessions ended after a transfer by 421, a close or a reset)
// and the scripted fake (a file cut in the middle, a new log-in refused).
#include "common/ini.h"
#include "common/paths.h"
#include "tests/engine/serverjob.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Verbs = std::vector<std::string>;

class Reconnects : public ServerJobTest
{
protected:
    void SetUp() override
    {
        ServerJobTest::SetUp();
        m_log = m_engine.tree().path() + "/connections.log";
    }
    void Start(int dropSessions, const std::string& how)
    {
        FtpTestServerOptions options;
        options.dropSessions = dropSessions;
        options.dropHow = how;
        options.connectionLog = m_log;
        StartServer(options);
    }
    void SetConnections(int n)
    {
        ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer", "Connections",
                             " " + std::to_string(n)));
        // Every connection logs in before the first file can end (and be dropped).
        std::ofstream(m_log + ".hold") << n << "\n";
    }
    int Admitted()
    {
        std::ifstream in(m_log);
        int admitted = 0;
        for (std::string line; std::getline(in, line);)
            admitted += line == "admitted";
        return admitted;
    }
    std::vector<std::string> ServerFiles(int count, size_t size)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("file" + std::to_string(i) + ".bin");
            Write(OnServer(names.back()),
                  Pattern(size + static_cast<size_t>(i), static_cast<unsigned>(i)));
        }
        return names;
    }
    std::string m_log;
};

// Each connection's session ends after its first file, the way a server's idle time-out
// ends it between two files: each logs in once more and the job goes on, every file
// arriving whole and no box shown.
TEST_F(Reconnects, AConnectionEndedBetweenFilesIsMadeAgainAndTheJobGoesOn)
{
    struct Case
    {
        int connections;
        const char* how;
    };
    const Case cases[] = {{1, "421"}, {4, "421"}, {1, "close"}, {4, "reset"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.connections) + " connections, " + c.how);
        Start(c.connections, c.how);
        SetConnections(c.connections);
        const auto names = ServerFiles(5, 300000);
        const EngineRun run = m_engine.runJob(Job(JobDownload, names));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
        for (const auto& n : names) {
            EXPECT_EQ(Read(Local(n)), Read(OnServer(n))) << n;
            EXPECT_FALSE(fs::exists(Local(n + ".part"))) << n;
            fs::remove(Local(n));
        }
        // One new log-in per connection at most (a connection with no file left after
        // its drop has no need of one).
        const int admitted = Admitted();
        if (c.connections == 1) {
            EXPECT_EQ(admitted, 2);
        } else {
            EXPECT_GT(admitted, c.connections);
            EXPECT_LE(admitted, 2 * c.connections);
        }
        EXPECT_NE(m_engine.handBack(), "Connection Lost");
        m_server.reset();
        fs::remove(m_log);
    }
}

// A server that ends every session after one file: each connection logs in again three
// times, then the job ends with one box that counts and names the files left, whatever
// their number; the files that arrived are whole, and a folder transfer is told to stop.
TEST_F(Reconnects, AfterThreeNewLogInsOneBoxNamesTheFilesLeft)
{
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        Start(1000, "421");
        SetConnections(connections);
        const auto names = ServerFiles(30, 2000);
        const EngineRun run = m_engine.runJob(Job(JobDownload, names));
        ASSERT_TRUE(run.finished);
        const auto boxes = run.of("box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
        const std::string text = boxes[0]["text"];
        size_t arrived = 0;
        std::vector<std::string> left;
        for (const auto& n : names) {
            if (fs::exists(Local(n))) {
                ++arrived;
                EXPECT_EQ(Read(Local(n)), Read(OnServer(n))) << n;
                fs::remove(Local(n));
            } else {
                left.push_back(n);
            }
        }
        // Each connection moved a file on its first log-in and on each of three more.
        if (connections == 1) {
            EXPECT_EQ(arrived, 4u);
        } else {
            EXPECT_GE(arrived, 4u);
            EXPECT_LE(arrived, 16u);
        }
        ASSERT_GT(left.size(), 10u);
        EXPECT_NE(text.find(std::to_string(left.size()) + " files were not transferred: " +
                            left[0] + ", " + left[1]),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" and " + std::to_string(left.size() - 10) + " more."),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("3 attempts to connect again"), std::string::npos) << text;
        EXPECT_NE(text.find("421 Timeout."), std::string::npos) << text;
        // The connection that gave up ends the job; the others end with their file.
        const int admitted = Admitted();
        if (connections == 1) {
            EXPECT_EQ(admitted, 4);
        } else {
            EXPECT_GE(admitted, 4 + connections - 1);
            EXPECT_LE(admitted, 4 * connections);
        }
        EXPECT_EQ(m_engine.handBack(), "Connection Lost");
        m_server.reset();
        fs::remove(m_log);
        for (const auto& n : names)
            fs::remove(OnServer(n));
    }
}

class ReconnectFaults : public testing::Test
{
protected:
    TransferJob Job(const FakeFtpServer& fake, std::vector<std::string> files)
    {
        const std::string ini = m_engine.settingsFile();
        IniWrite(ini, "Site List", "Names", " 1");
        IniWrite(ini, "Item 0", "URL", fake.hostPort());
        IniWrite(ini, "Item 0", "UserID", "user");
        IniWrite(ini, "Item 0", "Security", "No TLS");
        IniWrite(ini, "Transfer", "Connections", " 1");
        TransferJob job;
        job.server = fake.hostPort();
        job.userId = "user";
        job.password = "secret";
        job.direction = JobDownload;
        job.sourceFolder = "/pub";
        job.destFolder = m_local;
        job.files = std::move(files);
        return job;
    }
    static std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps,
                                         const std::string& features = "")
    {
        auto script = FakeFtpServer::login(features);
        script.insert(script.end(), steps.begin(), steps.end());
        return script;
    }
    EngineFolder m_engine;
    std::string m_local = m_engine.tree().mkdir("local");
};

// A file whose connection goes down in the middle of its data resumes from its part
// over the new connection, in the same job: the new log-in asks only for the rest.
TEST_F(ReconnectFaults, AFileCutInTheMiddleResumesOverTheNewConnection)
{
    const size_t cutAt = 400000;
    const std::string payload = Pattern(1000000, 3);
    const std::string size = std::to_string(payload.size());
    const char* mdtm = "213 20200102030405\r\n";
    const std::string features = "211-Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n211 End\r\n";
    FakeFtpServer fake(FakeFtpSessions({
        With({{.command = "MDTM", .reply = mdtm},
              {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              {.command = "RETR",
               .reply = "150 Opening data connection (" + size + " bytes).\r\n",
               .data = FakeData::Send,
               .payload = payload,
               .dropAfterBytes = cutAt}},
             features),
        With({{.command = "MDTM", .reply = mdtm},
              {.command = "SIZE", .reply = "213 " + size + "\r\n"},
              {.command = "SIZE", .optional = true, .reply = "213 " + size + "\r\n"},
              {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              {.command = "REST", .reply = "350 Restarting.\r\n"},
              {.command = "RETR",
               .reply = "150 Opening data connection.\r\n",
               .data = FakeData::Send,
               .payload = payload.substr(cutAt),
               .finalReply = "226 Transfer complete.\r\n"}},
             features),
    }));
    TransferJob job = Job(fake, {"cut.bin"});
    job.totalBytes = static_cast<int64_t>(payload.size());
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_EQ(m_engine.tree().read("local/cut.bin"), payload);
    EXPECT_FALSE(fs::exists(m_local + "/cut.bin.part"));
    EXPECT_EQ(fake.sessions(), 2);
    const auto transcript = fake.transcript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "REST " + std::to_string(cutAt)),
              transcript.end());
}

// A 421 behind the first file's reply, and a new log-in the server refuses: one box for
// the job, with the count and the first names of the files left; no box per file, and no
// second attempt at a refused password.
TEST_F(ReconnectFaults, ARefusedNewLogInEndsTheJobWithOneBox)
{
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i)
        names.push_back("f" + std::to_string(i) + ".txt");
    FakeFtpServer fake(FakeFtpSessions({
        With({{.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              {.command = "RETR",
               .reply = "150 Opening data connection (5 bytes).\r\n",
               .data = FakeData::Send,
               .payload = "first",
               .finalReply = "226 Transfer complete.\r\n421 Timeout.\r\n",
               .drop = true}}),
        {{.command = "USER", .reply = "331 Password required.\r\n"},
         {.command = "PASS", .reply = "530 Login incorrect.\r\n"}},
    }));
    const EngineRun run = m_engine.runJob(Job(fake, names));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(m_engine.tree().read("local/f0.txt"), "first");
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
    EXPECT_EQ(boxes[0]["text"],
              fake.hostPort() +
                  "\r\r24 files were not transferred: f1.txt, f2.txt, f3.txt, f4.txt, f5.txt, "
                  "f6.txt, f7.txt, f8.txt, f9.txt, f10.txt and 14 more.\r\rThe server refused "
                  "the user name or password (after the connection was lost, 1 attempt to "
                  "connect again).\n\nThe server's last reply:\n530 Login incorrect.");
    EXPECT_EQ(fake.sessions(), 2);
    EXPECT_EQ(m_engine.handBack(), "Connection Lost");
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_FALSE(fs::exists(m_local + "/" + names[i])) << names[i];
}

// A 255-byte name: its part takes the short form, the cut leaves it behind, and the next
// run finds it again and asks only for the rest.
TEST_F(ReconnectFaults, ANameOfTheLongestLengthDownloadsAndResumes)
{
    const std::string name = std::string(251, 'L') + ".bin";
    ASSERT_EQ(name.size(), LocalNameMax);
    const std::string part = DownloadPartName(name);
    ASSERT_LE(part.size(), LocalNameMax);
    const size_t cutAt = 400000;
    const std::string payload = Pattern(1000000, 9);
    const std::string size = std::to_string(payload.size());
    const char* mdtm = "213 20200102030405\r\n";
    const std::string features = "211-Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n211 End\r\n";
    {
        // The connection goes down in the data and the new log-in is refused: the part
        // stays for the next run.
        FakeFtpServer fake(FakeFtpSessions({
            With({{.command = "MDTM", .reply = mdtm},
                  {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
                  {.command = "RETR",
                   .reply = "150 Opening data connection (" + size + " bytes).\r\n",
                   .data = FakeData::Send,
                   .payload = payload,
                   .dropAfterBytes = cutAt}},
                 features),
            {{.command = "USER", .reply = "331 Password required.\r\n"},
             {.command = "PASS", .reply = "530 Login incorrect.\r\n"}},
        }));
        TransferJob job = Job(fake, {name});
        job.totalBytes = static_cast<int64_t>(payload.size());
        const EngineRun run = m_engine.runJob(job);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.of("box").size(), 1u);
        EXPECT_EQ(run.of("box")[0]["title"], "Can't Connect To Server");
    }
    EXPECT_FALSE(fs::exists(m_local + "/" + name));
    ASSERT_EQ(fs::file_size(m_local + "/" + part), cutAt);
    FakeFtpServer fake(With({{.command = "MDTM", .reply = mdtm},
                             {.command = "SIZE", .reply = "213 " + size + "\r\n"},
                             {.command = "SIZE", .optional = true, .reply = "213 " + size + "\r\n"},
                             {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
                             {.command = "REST", .reply = "350 Restarting.\r\n"},
                             {.command = "RETR",
                              .reply = "150 Opening data connection.\r\n",
                              .data = FakeData::Send,
                              .payload = payload.substr(cutAt),
                              .finalReply = "226 Transfer complete.\r\n"}},
                            features));
    const EngineRun run = m_engine.runJob(Job(fake, {name}));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_EQ(m_engine.tree().read("local/" + name), payload);
    EXPECT_FALSE(fs::exists(m_local + "/" + part));
    const auto transcript = fake.transcript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "REST " + std::to_string(cutAt)),
              transcript.end());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
