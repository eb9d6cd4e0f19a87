// The engine over SFTP: real Transfer processes against OpenSSH's sshd, with the job's
// server field "sftp://host:port". It trusts exactly the host keys the client trusted
// (always, or this run) and never asks; files move byte for byte over the connections
// the setting asks for, and a download resumes from its part.
#include "common/settings.h"
#include "common/truststore.h"
#include "tests/engine/engineprocess.h"
#include "tests/engine/serverjob.h"
#include "tests/support/sshserver.h"
#include "tests/support/temphome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// A file's modification time in whole seconds, and a way to set it.
time_t Modified(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}
bool SetModified(const std::string& path, time_t when)
{
    const utimbuf times{when, when};
    return ::utime(path.c_str(), &times) == 0;
}

class SftpJobs : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = SshTestServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        // No key or agent of the machine's user takes part.
        m_home.setVariable("SSH_AUTH_SOCK", "");
        m_serverRoot = m_engine.tree().mkdir("server");
        m_local = m_engine.tree().mkdir("local");
        m_server = std::make_unique<SshTestServer>(m_serverRoot, m_work.path());
        ASSERT_TRUE(m_server->start()) << m_server->error();
        m_home.setVariable("XDG_CONFIG_HOME", m_engine.config());
        m_home.setVariable("XDG_RUNTIME_DIR", m_engine.runtime());
    }
    HostKeyReport key() const
    {
        const std::string& k = m_server->hostKey();
        return {"127.0.0.1", m_server->port(), k.substr(0, k.find(' ')), "", k.substr(k.find(' ') + 1)};
    }
    TransferJob Job(int direction, std::vector<std::string> files)
    {
        TransferJob job;
        job.server = "sftp://" + m_server->hostPort();
        job.userId = m_server->user();
        job.password = m_server->password();
        job.direction = direction;
        job.sourceFolder = direction == JobUpload ? m_local : m_serverRoot;
        job.destFolder = direction == JobUpload ? m_serverRoot : m_local;
        job.files = std::move(files);
        for (const auto& f : job.files) {
            std::error_code ec;
            const auto size = fs::file_size((direction == JobUpload ? m_local : m_serverRoot) + "/" + f, ec);
            if (!ec)
                job.totalBytes += static_cast<int64_t>(size);
        }
        return job;
    }
    // The log-ins the server accepted since the last call.
    int LogIns()
    {
        std::ifstream in(m_work.file("sshd.log"));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("Accepted password") != std::string::npos;
        const int now = n - m_counted;
        m_counted = n;
        return now;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    TempHome m_home;
    EngineFolder m_engine;
    TempTree m_work;
    std::string m_serverRoot, m_local;
    std::unique_ptr<SshTestServer> m_server;
    int m_counted = 0;
};

TEST_F(SftpJobs, AnUnknownKeyStopsTheJobWithoutAQuestion)
{
    Write(m_serverRoot + "/a.txt", "abc");
    const EngineRun run = m_engine.runJob(Job(JobDownload, {"a.txt"}));
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(run.of("box").empty());
    EXPECT_NE(run.of("box").at(0)["text"].find("host key is not known"), std::string::npos)
        << run.of("box").at(0)["text"];
    EXPECT_FALSE(fs::exists(m_local + "/a.txt"));
    EXPECT_EQ(LogIns(), 0);
}

TEST_F(SftpJobs, FilesArriveWholeBothWaysOverTheSettingsConnections)
{
    constexpr time_t Dated = 1552000000; // March 2019
    // "Trust this time" of the client's run is the engine's too.
    ASSERT_TRUE(TrustHostKeyInFile(SessionKnownHostsPathFor(m_engine.program()), key()));
    ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer", "Connections", "3"));
    const size_t sizes[] = {0, 1, 32768, 32769, 261121, 1000003};
    std::vector<std::string> names;
    for (size_t i = 0; i < 9; ++i) {
        names.push_back("file " + std::to_string(i) + ".bin");
        Write(m_serverRoot + "/" + names.back(), Pattern(sizes[i % std::size(sizes)], unsigned(i)));
        ASSERT_TRUE(SetModified(m_serverRoot + "/" + names.back(), Dated + time_t(i)));
    }
    // Lanes log in as they find work: a quick job may finish before all three are in,
    // never with more.
    EngineRun run = m_engine.runJob(Job(JobDownload, names));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    int logIns = LogIns();
    EXPECT_GE(logIns, 1);
    EXPECT_LE(logIns, 3);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Read(m_local + "/" + names[i]), Pattern(sizes[i % std::size(sizes)], unsigned(i)))
            << names[i];
        // Each file keeps its date both ways: the server's on the way down, the local
        // file's on the way up.
        EXPECT_EQ(Modified(m_local + "/" + names[i]), Dated + time_t(i)) << names[i];
        fs::remove(m_serverRoot + "/" + names[i]);
    }
    ASSERT_TRUE(IniWrite(m_engine.settingsFile(), "Transfer", "Connections", "1"));
    run = m_engine.runJob(Job(JobUpload, names));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_EQ(LogIns(), 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Read(m_serverRoot + "/" + names[i]), Pattern(sizes[i % std::size(sizes)], unsigned(i)))
            << names[i];
        EXPECT_EQ(Modified(m_serverRoot + "/" + names[i]), Dated + time_t(i)) << names[i];
    }
}

TEST_F(SftpJobs, ADownloadResumesFromItsPart)
{
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), key()));
    const std::string content = Pattern(3u << 20, 4);
    const std::string big = m_serverRoot + "/resume.bin";
    Write(big, content);
    // The part of an earlier run: its first bytes, marked, under the server file's date.
    const std::string part = m_local + "/resume.bin.part";
    Write(part, "Z" + content.substr(1, 1u << 20));
    fs::last_write_time(part, fs::last_write_time(big));
    const EngineRun run = m_engine.runJob(Job(JobDownload, {"resume.bin"}));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(Read(m_local + "/resume.bin"), "Z" + content.substr(1)) << "the part's bytes were kept";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
