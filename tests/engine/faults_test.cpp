// The engine against the scripted fake server: the exact commands it sends, and what
// it does when the server refuses or drops.
#include "tests/engine/engineprocess.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Verbs = std::vector<std::string>;

std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps)
{
    auto script = FakeFtpServer::login();
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

class EngineFaults : public testing::Test
{
protected:
    TransferJob Job(const FakeFtpServer& fake, int direction, const std::string& name)
    {
        TransferJob job;
        job.server = fake.hostPort();
        job.userId = "user";
        job.password = "secret";
        job.direction = direction;
        job.sourceFolder = direction == JobUpload ? m_local : "/pub";
        job.destFolder = direction == JobUpload ? "/pub" : m_local;
        job.files = {name};
        return job;
    }
    static Verbs Head(const Verbs& all, size_t n)
    {
        return Verbs(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
    }

    EngineFolder m_engine;
    std::string m_local = m_engine.tree().mkdir("local");
};

TEST_F(EngineFaults, UploadSendsOneStorWithTheWholeFile)
{
    std::string content(1034, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    m_engine.tree().write("local/Block.bin", content);
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR",
         .reply = "150 Ok to send data.\r\n",
         .data = FakeData::Receive,
         .finalReply = "226 Transfer complete.\r\n"},
    }));
    TransferJob job = Job(fake, JobUpload, "Block.bin");
    job.lowerCase = -1;
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    ASSERT_TRUE(fake.waitForCommands(6));
    EXPECT_EQ(Head(fake.verbs(), 6), (Verbs{"USER", "PASS", "FEAT", "TYPE", "EPRT", "STOR"}));
    EXPECT_EQ(fake.transcript()[5], "STOR /pub/block.bin");
    EXPECT_EQ(fake.received(), content);
}

TEST_F(EngineFaults, RefusedStorShowsCantOpenFileWithTheReply)
{
    m_engine.tree().write("local/x.txt", "x");
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR", .reply = "553 Could not create file.\r\n"},
    }));
    const EngineRun run = m_engine.runJob(Job(fake, JobUpload, "x.txt"));
    ASSERT_TRUE(run.finished);
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Open File");
    EXPECT_EQ(boxes[0]["text"], "x.txt\r\r553 Could not create file.\r\n");
}

TEST_F(EngineFaults, ADownloadCutShortEndsSilentlyWithWhatArrived)
{
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "RETR",
         .reply = "150 Opening data connection.\r\n",
         .data = FakeData::Send,
         .payload = std::string(100000, 'd'),
         .dropAfterBytes = 5000},
    }));
    const EngineRun run = m_engine.runJob(Job(fake, JobDownload, "cut.bin"));
    ASSERT_TRUE(run.finished);
    // The client's size check tells the user; the engine says nothing.
    EXPECT_TRUE(run.of("box").empty());
    EXPECT_EQ(fake.transcript().at(5), "RETR /pub/cut.bin");
    // The library hands out the whole blocks before the break and refuses the rest.
    const auto size = fs::file_size(m_local + "/cut.bin");
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 5000u);
    EXPECT_EQ(run.titles.back(), "");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
