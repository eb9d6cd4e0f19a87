// The engine against servers whose data connections to us never arrive: the job goes on in
// passive mode, the next job starts passive, and a job that no data connection can serve
// says why.
#include "common/ini.h"
#include "tests/engine/engineprocess.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

using Verbs = std::vector<std::string>;

// Puts the log-in exchange in front of the steps, so that the script covers a control connection
// from its start.
std::vector<FakeFtpStep> LoggedIn(std::vector<FakeFtpStep> steps)
{
    auto script = FakeFtpServer::login();
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

// A job's first connection: the engine asks for the file's date where it needs it.
std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps)
{
    // First, because the date is asked before the data command; optional, so a session without the
    // question fits the script too.
    steps.insert(steps.begin(),
                 {.command = "MDTM", .optional = true, .reply = "550 No date.\r\n"});
    return LoggedIn(steps);
}

// An EPSV reply names only a port; the engine connects to the host it already talks to.
FakeFtpStep Epsv()
{
    return {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true};
}

// The opening reply counts no bytes, so it tells the engine nothing about the file's size.
FakeFtpStep RetrSends(const std::string& payload)
{
    return {.command = "RETR", .reply = "150 Opening data connection.\r\n", .data = FakeData::Send,
            .payload = payload, .finalReply = "226 Transfer complete.\r\n"};
}

class EngineDataMode : public testing::Test
{
protected:
    TransferJob Download(const FakeFtpServer& fake, const std::string& name)
    {
        TransferJob job;
        job.server = fake.hostPort();
        job.userId = "user";
        job.password = "secret";
        job.direction = JobDownload;
        job.sourceFolder = "/pub";
        job.destFolder = m_local;
        job.files = {name};
        return job;
    }

    EngineFolder m_engine;
    // Needs m_engine built first, so it must stay declared below it.
    std::string m_local = m_engine.tree().mkdir("local");
};

TEST_F(EngineDataMode, AServerThatNeverConnectsBackIsServedPassiveAndRememberedSo)
{
    // One script per control connection, in order: the first job uses two, the second job one. The
    // different payloads show which session a file came from.
    FakeFtpServer fake{FakeFtpSessions({
        // Holds its reply to RETR while it tries to connect, and reads nothing meanwhile.
        With({{.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
              {.command = "RETR", .data = FakeData::Never, .silence = true}}),
        // The first job's new control connection: passive at once.
        LoggedIn({Epsv(), RetrSends("the first job")}),
        With({Epsv(), RetrSends("the second job")}),
    })};

    const EngineRun first = m_engine.runJob(Download(fake, "f.txt"));
    ASSERT_TRUE(first.finished);
    // The message is built only when the check fails, so at(0) is not reached with an empty list.
    EXPECT_TRUE(first.of("box").empty()) << first.of("box").at(0)["text"];
    EXPECT_EQ(m_engine.tree().read("local/f.txt"), "the first job");
    EXPECT_EQ(fake.sessions(), 2);
    // The entry is kept under host and port. Only its first eight characters, "Passive " with the
    // blank, are compared; what follows is left open.
    EXPECT_EQ(IniRead(m_engine.settingsFile(), "Internet Library",
                      "127.0.0.1," + std::to_string(fake.port()), "")
                  .substr(0, 8),
              "Passive ");
    // Marks where the first job's commands end, so that the counts below cover the second job
    // alone.
    const size_t firstCommands = fake.transcript().size();

    // Runs in the same folder, so the engine reads the settings file that the first job left.
    const EngineRun second = m_engine.runJob(Download(fake, "f.txt"));
    ASSERT_TRUE(second.finished);
    EXPECT_TRUE(second.of("box").empty()) << second.of("box").at(0)["text"];
    EXPECT_EQ(m_engine.tree().read("local/f.txt"), "the second job");
    EXPECT_TRUE(fake.waitForEnd());
    const Verbs all = fake.verbs();
    const Verbs verbs(all.begin() + static_cast<long>(firstCommands), all.end());
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "EPRT"), 0);
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "PORT"), 0);
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "EPSV"), 1);
}

TEST_F(EngineDataMode, NoDataConnectionEitherWayIsNamedAfterBothWereTried)
{
    // Each way fails by a reply: the server cannot connect to the engine (425), then refuses both
    // passive commands (500).
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "RETR", .reply = "425 Can't open data connection.\r\n"},
        {.command = "EPSV", .reply = "500 EPSV not understood.\r\n"},
        {.command = "PASV", .reply = "500 PASV not understood.\r\n"},
    }));
    const EngineRun run = m_engine.runJob(Download(fake, "f.txt"));
    ASSERT_TRUE(run.finished);
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Open File");
    // rfind from position 0 tests only the start of the text; the server's reply is looked for
    // separately.
    EXPECT_EQ(boxes[0]["text"].rfind("f.txt\r\rNo data connection could be made: ", 0), 0u)
        << boxes[0]["text"];
    EXPECT_NE(boxes[0]["text"].find("425 Can't open data connection."), std::string::npos)
        << boxes[0]["text"];
    const Verbs verbs = fake.verbs();
    // PASV is the last way left, so seeing it shows that the engine did not give up at the refused
    // EPSV.
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), "PASV"), verbs.end());
    EXPECT_FALSE(m_engine.tree().exists("local/f.txt"));
}

} // namespace

int main(int argc, char** argv)
{
    // Exists before any test runs, since the engine is started through QProcess.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
