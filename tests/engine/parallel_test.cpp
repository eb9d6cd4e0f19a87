// Jobs of several files over several connections: real Transfer processes against
// pyftpdlib, which logs every control connection it admits or refuses.
#include "tests/engine/serverjob.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ParallelJobs : public ServerJobTest
{
protected:
    void SetUp() override
    {
        ServerJobTest::SetUp();
        m_log = m_engine.tree().path() + "/connections.log";
    }

    void Start(int maxConnections = 0)
    {
        FtpTestServerOptions options;
        options.maxConnections = maxConnections;
        options.connectionLog = m_log;
        StartServer(options);
    }

    void SetConnections(const std::string& value)
    {
        ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer", "Connections", value));
    }

    // Until the server has admitted this many control connections since the last call
    // of Connections(), it holds every file transfer back (10 s at most).
    void HoldTransfersFor(int connections)
    {
        std::ofstream(m_log + ".hold") << connections << "\n";
    }

    // The control connections the server admitted and refused since the last call.
    std::pair<int, int> Connections()
    {
        std::ifstream in(m_log);
        int admitted = 0, refused = 0;
        for (std::string line; std::getline(in, line);) {
            admitted += line == "admitted";
            refused += line == "refused";
        }
        in.close();
        fs::remove(m_log);
        return {admitted, refused};
    }

    std::string m_log;
};

// Sizes around the block edges and a few larger ones, each file its own content.
std::vector<std::pair<std::string, std::string>> Files(int count)
{
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 1034, 4096, 70000, 300001};
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i) {
        const size_t size = sizes[static_cast<size_t>(i) % std::size(sizes)];
        files.emplace_back("file " + std::to_string(i) + ".bin",
                           Pattern(size, static_cast<unsigned>(i)));
    }
    return files;
}

// Every file arrives byte for byte both ways over as many connections as the setting
// asks (one for a job of one file); "1" is the one-connection loop. The server holds the
// files back until that many are open, so a busy machine's slow log-ins cannot let the
// first connection move every file alone; one connection too few keeps them waiting its
// 10 s, and the count shows it.
TEST_F(ParallelJobs, FilesArriveWholeOverTheConnectionsTheSettingAsksFor)
{
    Start();
    struct Case
    {
        const char* setting; // "" leaves the key out
        int files;
        int connections;
    };
    const Case cases[] = {{"", 24, 4}, {"1", 6, 1}, {"3", 12, 3}, {"8", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Connections=") + c.setting + ", files " +
                     std::to_string(c.files));
        if (*c.setting)
            SetConnections(c.setting);
        HoldTransfersFor(c.connections);
        const auto files = Files(c.files);
        std::vector<std::string> names;
        for (const auto& [name, content] : files) {
            Write(OnServer(name), content);
            names.push_back(name);
        }
        EngineRun run = m_engine.runJob(Job(JobDownload, names));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
        EXPECT_EQ(Connections(), std::make_pair(c.connections, 0));
        for (const auto& [name, content] : files) {
            EXPECT_EQ(Read(Local(name)), content) << name;
            fs::remove(OnServer(name));
            EXPECT_FALSE(fs::exists(Local(name + ".part"))) << name;
        }
        // The labels name the lowest file still moving: never an earlier one later on.
        int last = 0;
        for (const auto& r : run.of("progress")) {
            const std::string text = r["lblProgress"];
            const int number = std::stoi(text.substr(std::string("Downloading").size()));
            EXPECT_GE(number, last) << text;
            last = number;
        }
        if (c.connections == 1) {
            EXPECT_TRUE(run.of("progress").empty());
        } else {
            // At the end they name the job's last file, as the one-connection loop's do.
            EXPECT_EQ(last, c.files);
        }

        run = m_engine.runJob(Job(JobUpload, names));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
        EXPECT_EQ(Connections(), std::make_pair(c.connections, 0));
        for (const auto& [name, content] : files) {
            EXPECT_EQ(Read(OnServer(name)), content) << name;
            fs::remove(OnServer(name));
            fs::remove(Local(name));
        }
    }
}

// The replace questions come in file order, each before its file starts; No passes a
// file over, Yes To All ends the questions, Cancel sends neither its file nor a later one.
TEST_F(ParallelJobs, ReplaceQuestionsComeInFileOrderAndTheirAnswersHold)
{
    Start();
    struct Case
    {
        std::vector<std::string> answers;
        std::string replaced; // per file: 'y' new content, 'n' the old one kept
        const char* handBack;
    };
    const Case cases[] = {
        {{"Yes", "No", "Yes", "Cancel"}, "ynynnnnn", "Cancel"},
        {{"No", "Yes To All"}, "nyyyyyyy", "Yes To All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handBack);
        std::vector<std::string> names;
        for (int i = 1; i <= 8; ++i) {
            const std::string n = "f" + std::to_string(i) + ".txt";
            names.push_back(n);
            Write(OnServer(n), "new " + n + std::string(size_t(i) * 20000, 'x'));
            Write(Local(n), "old " + n);
        }
        TransferJob job = Job(JobDownload, names);
        job.confirmOverwrite = -1;
        const EngineRun run = m_engine.runJob(job, c.answers);
        ASSERT_TRUE(run.finished);
        const auto asked = run.of("replace");
        ASSERT_EQ(asked.size(), c.answers.size());
        for (size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(asked[i]["lblFName"], "'" + names[i] + "'");
        for (size_t i = 0; i < names.size(); ++i) {
            const bool replaced = Read(Local(names[i])).starts_with("new ");
            EXPECT_EQ(replaced, c.replaced[i] == 'y') << names[i];
            fs::remove(Local(names[i] + ".part"));
        }
        EXPECT_EQ(m_engine.handBack(), c.handBack);
        Connections();
    }
}

// Cancel while several connections move files stops all of them at once: no target is
// written, no later file starts, and the engine ends.
TEST_F(ParallelJobs, CancelStopsEveryConnection)
{
    Start();
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        const std::string n = "big" + std::to_string(i) + ".bin";
        names.push_back(n);
        std::ofstream out(OnServer(n), std::ios::binary);
        out.seekp((int64_t(1) << 31) - 1);
        out.put('x');
    }
    QElapsedTimer clock;
    clock.start();
    const EngineRun run = m_engine.runJob(Job(JobDownload, names), {"Parallel:Esc"});
    ASSERT_TRUE(run.finished);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(run.of("box").empty());
    int started = 0;
    for (const auto& n : names) {
        EXPECT_FALSE(fs::exists(Local(n))) << n;
        std::error_code ec;
        const auto size = fs::file_size(Local(n + ".part"), ec);
        if (!ec) {
            ++started;
            EXPECT_LT(size, fs::file_size(OnServer(n))) << n;
        }
    }
    EXPECT_GE(started, 2);
    EXPECT_LE(started, 4);
    EXPECT_EQ(run.titles.back(), "");
    EXPECT_EQ(m_engine.handBack(), "Cancel");
}

// A server that admits two connections: the job goes on over those two, all of it.
TEST_F(ParallelJobs, AServerThatAdmitsTwoConnectionsGetsTheWholeJobOverThem)
{
    Start(2);
    const auto files = Files(30);
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        Write(Local(name), content);
        names.push_back(name);
    }
    const EngineRun run = m_engine.runJob(Job(JobUpload, names));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    for (const auto& [name, content] : files)
        EXPECT_EQ(Read(OnServer(name)), content) << name;
    EXPECT_EQ(Connections(), std::make_pair(2, 2));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
