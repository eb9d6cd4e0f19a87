// The engine over TLS against vsftpd: it connects with the site's security and trusts
// exactly the certificates the client trusted for that host and port, never asking.
#include "common/ini.h"
#include "common/truststore.h"
#include "tests/engine/engineprocess.h"
#include "tests/support/fakeftp.h"
#include "tests/support/tlsftpserver.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// Gives a test its own TLS server, folders and site entry, all inside the engine's temporary tree.
// A test writes trust entries to files, runs a job and judges the result by the boxes reported and
// the bytes that arrived.
class EngineTls : public testing::Test
{
protected:
    void SetUp() override
    {
        // The engine's runtime folder, where the client's run keeps "Trust this time".
        setenv("XDG_RUNTIME_DIR", m_engine.runtime().c_str(), 1);
        m_serverRoot = m_engine.tree().mkdir("server");
        m_local = m_engine.tree().mkdir("local");
        m_engine.tree().write("server/down.bin", std::string(300000, 'd'));
        m_server = std::make_unique<TlsFtpTestServer>(m_serverRoot, m_engine.tree().mkdir("tls"));
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no job runs
        // without a server.
        ASSERT_TRUE(m_server->start()) << m_server->error();
        const std::string ini = m_engine.settingsFile();
        IniWrite(ini, "Site List", "Names", " 1");
        IniWrite(ini, "Item 0", "URL", m_server->hostPort());
        IniWrite(ini, "Item 0", "UserID", "anonymous");
        // Job() sets no security, so the demand for TLS comes from this site entry.
        IniWrite(ini, "Item 0", "Security", "Require TLS");
    }
    TransferJob Job(int direction, const std::string& name)
    {
        TransferJob job;
        job.server = m_server->hostPort();
        job.userId = "anonymous";
        job.password = "guest";
        job.direction = direction;
        job.sourceFolder = direction == JobUpload ? m_local : "/";
        job.destFolder = direction == JobUpload ? "/pub" : m_local;
        job.files = {name};
        return job;
    }
    // Host and port stay those of the running server; only the fingerprint varies, so a test can
    // pair the right address with a wrong certificate.
    TrustedCertificate entry(const std::string& fingerprint) const
    {
        return {"127.0.0.1", m_server->port(), fingerprint};
    }

    EngineFolder m_engine;
    std::string m_serverRoot, m_local;
    // Declared after m_engine and so destroyed before it, while the object whose tree holds the
    // server's folders still exists.
    std::unique_ptr<TlsFtpTestServer> m_server;
};

TEST_F(EngineTls, TrustsWhatTheClientTrustedAndRefusesAnythingElse)
{
    const std::string runFile = SessionTrustPathFor(m_engine.program());
    const std::string store = m_engine.config() + "/SkerrowFTP/trusted-certificates";
    // Trusted by nobody, by the client for another port, for another certificate.
    ASSERT_TRUE(TrustInFile(store, {"127.0.0.1", 1, m_server->fingerprint()}));
    ASSERT_TRUE(TrustInFile(runFile, entry("00:11")));
    EngineRun run = m_engine.runJob(Job(JobDownload, "down.bin"));
    ASSERT_TRUE(run.finished);
    auto boxes = run.of("box");
    // Fatal, because the next lines index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
    EXPECT_NE(boxes[0]["text"].find("The server's certificate is not trusted"), std::string::npos)
        << boxes[0]["text"];
    EXPECT_FALSE(m_engine.tree().exists("local/down.bin"));

    // "Trust this time" in the client's run, then "Trust always".
    for (const std::string& path : {runFile, store}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(TrustInFile(path, entry(m_server->fingerprint())));
        run = m_engine.runJob(Job(JobDownload, "down.bin"));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
        // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 300000 bytes.
        EXPECT_TRUE(m_engine.tree().read("local/down.bin") == std::string(300000, 'd'));
        // The wrong fingerprint goes back into the run's file, so that the second pass rests on
        // the entry in the store.
        ASSERT_TRUE(TrustInFile(runFile, entry("00:11")));
        // Without this the second pass could find the first one's download and pass on it.
        std::filesystem::remove(m_local + "/down.bin");
    }
    // The upload adds no trust of its own: it relies on the store entry left by the loop's last
    // pass.
    m_engine.tree().write("local/up.bin", std::string(200000, 'u'));
    run = m_engine.runJob(Job(JobUpload, "up.bin"));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_TRUE(m_engine.tree().read("server/pub/up.bin") == std::string(200000, 'u'));
}

// Without the client's word on a job (its file could not be written), a server that the
// engine or the client saw using TLS gets nothing of the log-in in clear text; nor does a
// distant server without TLS, which only the client may ask about. A box says why.
TEST_F(EngineTls, WithoutTheClientsWordNoPasswordGoesOutInClearText)
{
    const FakeFtpStep refused{.command = "AUTH", .reply = "500 AUTH not understood.\r\n"};
    FakeFtpServer fake(FakeFtpSessions({{refused}, {refused}}));
    TransferJob job = Job(JobDownload, "down.bin");
    job.server = fake.hostPort(); // no site of the settings file: "TLS if offered"
    struct Case
    {
        const char* what;
        bool remembered;
        const char* loopbackIsRemote;
        const char* words;
    };
    const Case cases[] = {
        {"seen with TLS", true, "0", "used TLS before and now refuses AUTH TLS"},
        {"distant without TLS", false, "1", "connect to the server in Skerrow FTP first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(TlsMemoryPath());
        if (c.remembered) {
            ASSERT_TRUE(RememberTlsServer("127.0.0.1", fake.port()));
        }
        setenv("SKW_TEST_LOOPBACK_IS_REMOTE", c.loopbackIsRemote, 1);
        EngineRun run = m_engine.runJob(job);
        unsetenv("SKW_TEST_LOOPBACK_IS_REMOTE");
        ASSERT_TRUE(run.finished);
        auto boxes = run.of("box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
        EXPECT_NE(boxes[0]["text"].find(c.words), std::string::npos) << boxes[0]["text"];
    }
    ASSERT_TRUE(fake.waitForEnd());
    EXPECT_EQ(fake.verbs(), (std::vector<std::string>{"AUTH", "AUTH"}));
    EXPECT_FALSE(m_engine.tree().exists("local/down.bin"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
