// FTP over TLS against vsftpd (TLS on the log-in and on every data connection, data
// connections that must resume the control connection's session), and the faults of
// servers that do not speak TLS or stop speaking it halfway.
#include "common/truststore.h"
#include "inet/core/api.h"
#include "inet/core/handles.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/fakeftp.h"
#include "tests/support/ftpserver.h"
#include "tests/support/temphome.h"
#include "tests/support/temptree.h"
#include "tests/support/tlsftpserver.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace skwinet {
namespace {

// The same size and seed give the same bytes on each call, so a test can build the expected
// content again instead of keeping it.
std::string bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Gives each test its own home, server folders and open session. The server is left to the test,
// because its options differ and because trust entries need the port and fingerprint of a started
// server.
class Tls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The time-outs outlive a single test, so TearDown puts the defaults back.
        SetTimeouts({.connectMs = 5000, .replyMs = 10000, .activeDataMs = 2000});
        home.setVariable("XDG_RUNTIME_DIR", home.tree().mkdir("run"));
        // With an empty certificate file, the system's list vouches for no test server; trust
        // comes only from what a test adds itself.
        home.setVariable("SSL_CERT_FILE", home.tree().write("no-cas.pem", ""));
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        // The connection goes before the session it was opened from. Either may be null here,
        // after a connect that was meant to fail, so the results are not checked.
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        SetTimeouts(Timeouts{});
    }
    void startServer(TlsServerOptions options = {})
    {
        server = std::make_unique<TlsFtpTestServer>(root.path(), work.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
    }
    HINTERNET connect(const std::string& hostPort, DWORD flags = INTERNET_FLAG_SECURE)
    {
        // Closing the previous connection first lets a test call this repeatedly and hold one
        // connection at most. After a failure the member is null, so TearDown does not close an
        // old handle a second time.
        InternetCloseHandle(connection);
        connection = InternetConnectA(session, hostPort.c_str(), 21, "", "",
                                      INTERNET_SERVICE_FTP, flags, 0);
        return connection;
    }
    void trustServer(const std::string& path)
    {
        // An entry ties one fingerprint to one host and port. The path chooses how long it lasts:
        // TrustStorePath() for good, SessionTrustPath() until ForgetSessionTrust().
        ASSERT_TRUE(TrustInFile(path, {"127.0.0.1", server->port(), server->fingerprint()}));
    }
    std::string download(const char* name)
    {
        // A failed open comes back as text with the error and the last response, so a comparison
        // with the expected content fails and shows the cause.
        HINTERNET f = FtpOpenFileA(connection, name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!f)
            return "(failed " + std::to_string(GetLastError()) + ": " + lastResponse() + ")";
        std::string out;
        char buf[65536];
        DWORD got = 0;
        // A successful read of 0 bytes is the end of the file. A failed read ends the loop too and
        // leaves the data short, which callers notice by comparing content or size.
        while (InternetReadFile(f, buf, sizeof buf, &got) && got > 0)
            out.append(buf, got);
        InternetCloseHandle(f);
        return out;
    }
    bool upload(const char* name, const std::string& data)
    {
        HINTERNET f = FtpOpenFileA(connection, name, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!f)
            return false;
        DWORD put = 0;
        bool ok = InternetWriteFile(f, data.data(), static_cast<DWORD>(data.size()), &put) &&
                  put == data.size();
        // The close stands first so that it runs even when the write failed, and its own result
        // counts as part of the upload.
        return InternetCloseHandle(f) && ok;
    }
    size_t listed(const char* pattern)
    {
        WIN32_FIND_DATAA d;
        // The reload flag asks for a listing from the server instead of a cached one. The find
        // call already delivers the first entry, so the count starts at 1; 0 means a failure or no
        // match.
        HINTERNET find = FtpFindFirstFileA(connection, pattern, &d, INTERNET_FLAG_RELOAD, 0);
        if (!find)
            return 0;
        size_t n = 1;
        while (InternetFindNextFileA(find, &d))
            ++n;
        InternetCloseHandle(find);
        return n;
    }
    // Reaches behind the handle to the connection object for its handshake counters. The lookup
    // result is used unchecked, so call this only after a successful connect.
    FtpConnection& ftp() { return Lookup<ConnectionObject>(connection, Kind::Connection)->ftp; }

    TempHome home;
    TempTree root;
    TempTree work;
    std::unique_ptr<TlsFtpTestServer> server;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

// One run of the session test: the versions the server may speak, the name the log-in text must
// then show, and the connect flag for the data mode, where 0 means active.
struct SessionCase
{
    TlsVersions versions;
    const char* version;
    DWORD mode;
};

class TlsSessions : public Tls, public ::testing::WithParamInterface<SessionCase>
{
};

// The server refuses every data connection that does not resume the log-in's session
// and then drops the session, so one fresh handshake anywhere in the hundred fails.
TEST_P(TlsSessions, AHundredListingsAndTransfersOfOneSessionAllResume)
{
    const SessionCase c = GetParam();
    root.write("big.bin", bytes(3 << 20, 1));
    startServer({.versions = c.versions});
    // This has to follow the start, since the entry is made of the running server's port and
    // fingerprint. Without it the connect below would end at the unknown certificate.
    trustServer(TrustStorePath());
    ASSERT_NE(connect(server->hostPort(), INTERNET_FLAG_SECURE | c.mode), nullptr)
        << GetLastError() << " " << lastResponse();
    EXPECT_NE(lastResponse().find(std::string("The session is encrypted: ") + c.version),
              std::string::npos)
        << lastResponse();
    const std::string big = root.read("big.bin");
    // Four kinds of work take turns, 25 rounds each. Round 5 uploads pub/up5.bin with 100005 bytes
    // from seed 5, and round 6 downloads that same file, since its "before" is again pub/up5.bin
    // and 100000 + 6 - 1 is 100005.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "pub/up" + std::to_string(i) + ".bin";
        const std::string before = "pub/up" + std::to_string(i - 1) + ".bin";
        switch (i % 4) {
        case 0:
            ASSERT_GE(listed("*"), 1u) << i << ": " << lastResponse();
            break;
        case 1:
            ASSERT_TRUE(upload(name.c_str(), bytes(100000 + i, i))) << i << ": " << lastResponse();
            ASSERT_TRUE(root.read(name) == bytes(100000 + i, i)) << i;
            break;
        case 2:
            ASSERT_TRUE(download(before.c_str()) == bytes(100000 + i - 1, i - 1))
                << i << ": " << lastResponse();
            break;
        case 3:
            // Only the size is compared inside the loop; the content of the 3 MiB file is checked
            // once, after it.
            ASSERT_EQ(download("big.bin").size(), big.size()) << i;
            break;
        }
    }
    EXPECT_TRUE(download("big.bin") == big);
    // One data connection for each of the 100 rounds plus the download just above makes 101, and
    // none of them may have needed a full handshake.
    EXPECT_EQ(ftp().dataResumed(), 101);
    EXPECT_EQ(ftp().dataFullHandshakes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    VersionsAndModes, TlsSessions,
    ::testing::Values(SessionCase{TlsVersions::Only12, "TLSv1.2", INTERNET_FLAG_PASSIVE},
                      SessionCase{TlsVersions::Only13, "TLSv1.3", INTERNET_FLAG_PASSIVE},
                      SessionCase{TlsVersions::Only13, "TLSv1.3", 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the version
        // text with its dot cannot be used. The results are Tls12Passive, Tls13Passive and
        // Tls13Active.
        return std::string(info.param.versions == TlsVersions::Only12 ? "Tls12" : "Tls13") +
               (info.param.mode ? "Passive" : "Active");
    });

// An untrusted certificate ends the connect before the log-in and is described for the
// user; what the user then trusts (always, or for this run) is what lets it through, for
// that host and port only, and a new certificate is told apart from an unknown one.
TEST_F(Tls, UntrustedCertificatesStopTheConnectUntilTheUserTrustsThem)
{
    startServer();
    // Nothing is trusted yet, so the self-signed certificate stops the connect. The last response
    // then carries the report as text, which ReportFromText turns back into fields.
    EXPECT_EQ(connect(server->hostPort()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
    CertificateReport report;
    ASSERT_TRUE(ReportFromText(lastResponse(), report)) << lastResponse();
    EXPECT_EQ(report.host, "127.0.0.1");
    EXPECT_EQ(report.port, server->port());
    EXPECT_EQ(report.fingerprint, server->fingerprint());
    EXPECT_EQ(report.subject, "CN=localhost");
    EXPECT_EQ(report.issuer, "CN=localhost");
    EXPECT_NE(report.reason.find("self-signed"), std::string::npos) << report.reason;
    EXPECT_EQ(report.validFrom.size(), 23u) << report.validFrom;
    // An empty previous fingerprint marks a site never seen before, as opposed to the changed
    // certificate at the end of this test.
    EXPECT_TRUE(report.previous.empty());

    // Another port of the same host is another site.
    ASSERT_TRUE(TrustInFile(SessionTrustPath(), {"127.0.0.1", 1, server->fingerprint()}));
    EXPECT_EQ(connect(server->hostPort()), nullptr);

    // The same fingerprint under the right port lets the connect through, and forgetting the
    // session's entries must close the door again at once.
    trustServer(SessionTrustPath());
    ASSERT_NE(connect(server->hostPort()), nullptr) << lastResponse();
    ForgetSessionTrust();
    EXPECT_EQ(connect(server->hostPort()), nullptr);

    trustServer(TrustStorePath());
    ASSERT_NE(connect(server->hostPort()), nullptr) << lastResponse();
    // Kept now because the server object reports the new fingerprint once the certificate is
    // renewed.
    const std::string before = server->fingerprint();
    server->stop();
    ASSERT_TRUE(server->renewCertificate());
    ASSERT_TRUE(server->start()) << server->error();
    trustServer(SessionTrustPath()); // the new port, with the old certificate's entry
    // Trust is stored per port and the restarted server may listen on another one, so the old
    // fingerprint is entered for the new port by hand. Without that the site would look unknown
    // instead of changed.
    ASSERT_TRUE(TrustInFile(TrustStorePath(), {"127.0.0.1", server->port(), before}));
    // Drops the session's entry, so that the stored old fingerprint alone decides the next
    // connect.
    ForgetSessionTrust();
    EXPECT_EQ(connect(server->hostPort()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
    ASSERT_TRUE(ReportFromText(lastResponse(), report));
    // The report must hold both sides: the fingerprint trusted earlier and the one the server
    // shows now.
    EXPECT_EQ(report.previous, before);
    EXPECT_EQ(report.fingerprint, server->fingerprint());
    EXPECT_NE(lastResponse().find("has changed since it was trusted"), std::string::npos);
}

// The system's certificates vouch for the server only under the name they were made for.
TEST_F(Tls, ASystemTrustedCertificateMustNameTheHost)
{
    startServer({.altNames = "DNS:localhost"});
    // Makes the server's own certificate a system certificate, so no trust entry is needed. It has
    // to come after the start, which supplies the file.
    home.setVariable("SSL_CERT_FILE", server->certificateFile());
    const std::string port = std::to_string(server->port());
    EXPECT_NE(connect("localhost:" + port), nullptr) << lastResponse();
    EXPECT_EQ(connect("127.0.0.1:" + port), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
    CertificateReport report;
    ASSERT_TRUE(ReportFromText(lastResponse(), report));
    EXPECT_NE(report.reason.find("mismatch"), std::string::npos) << report.reason;
}

// pyftpdlib's TLS handler: another server's TLS, which takes data connections without
// resumption, with a user account and its password.
TEST_F(Tls, PyftpdlibsTlsHandlerServesListingsDownloadsAndUploads)
{
    // The first server runs only to supply a certificate and key, which the second one then
    // presents; that is why the trust entry below joins py's port with this server's fingerprint.
    startServer(); // for its certificate
    server->stop();
    TempTree tlsRoot;
    tlsRoot.write("a.txt", "over tls");
    FtpTestServer py(tlsRoot.path(), {.tlsCertificate = server->certificateFile(),
                                      .tlsKey = server->keyFile()});
    ASSERT_TRUE(py.start()) << py.error();
    ASSERT_TRUE(TrustInFile(TrustStorePath(), {"127.0.0.1", py.port(), server->fingerprint()}));
    // The connect() helper passes an empty user and password, so the connection is made by hand
    // here. It still goes into the member, because download(), upload(), listed() and TearDown
    // work on that.
    InternetCloseHandle(connection);
    connection = InternetConnectA(session, py.hostPort().c_str(), 21, "user", "secret",
                                  INTERNET_SERVICE_FTP, INTERNET_FLAG_TLS_IF_OFFERED, 0);
    ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
    EXPECT_NE(lastResponse().find("The session is encrypted"), std::string::npos);
    // Counted before the upload, while a.txt is the only file in the root.
    EXPECT_EQ(listed("*"), 1u);
    EXPECT_EQ(download("a.txt"), "over tls");
    ASSERT_TRUE(upload("b.bin", bytes(300000, 3))) << lastResponse();
    EXPECT_TRUE(tlsRoot.read("b.bin") == bytes(300000, 3));
}

TEST_F(Tls, RequireTlsNeverSendsTheLogInToAServerWithoutIt)
{
    // The script has a single step that refuses AUTH. With the helper's default flag,
    // INTERNET_FLAG_SECURE, that refusal has to end the connect.
    FakeFtpServer fake(std::vector<FakeFtpStep>{
        {.command = "AUTH", .reply = "500 AUTH not understood.\r\n"}});
    EXPECT_EQ(connect(fake.hostPort()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    EXPECT_NE(lastResponse().find("the password was not sent"), std::string::npos);
    // Waiting for the end of the conversation first means that a USER or PASS sent late would
    // still be in the list compared below.
    ASSERT_TRUE(fake.waitForEnd());
    EXPECT_EQ(fake.verbs(), std::vector<std::string>{"AUTH"});
}

TEST_F(Tls, TlsIfOfferedUsesAPlainServerAndSaysSo)
{
    TempTree plainRoot;
    plainRoot.write("a.txt", "plain");
    // No certificate is given, so this server offers no TLS, and it allows anonymous users because
    // connect() passes an empty name.
    FtpTestServer plain(plainRoot.path(), {.anonymous = true});
    ASSERT_TRUE(plain.start()) << plain.error();
    ASSERT_NE(connect(plain.hostPort(), INTERNET_FLAG_TLS_IF_OFFERED), nullptr)
        << lastResponse();
    // Going on without TLS is allowed under this flag, but the response text has to tell the user
    // so.
    EXPECT_NE(lastResponse().find("The session is not encrypted"), std::string::npos)
        << lastResponse();
    EXPECT_EQ(download("a.txt"), "plain");
}

// A server that takes AUTH TLS and then drops the connection, talks clear text or says
// nothing: the connect fails with the words of the failure, within the reply time-out.
TEST_F(Tls, AHandshakeThatFailsEndsTheConnectCleanly)
{
    // The silent server is given up only after the reply time-out. At 800 ms that stays well under
    // the 5 seconds allowed below; the 10 seconds from SetUp would not.
    SetTimeouts({.connectMs = 2000, .replyMs = 800, .activeDataMs = 300});
    struct Case
    {
        const char* what;
        FakeFtpStep step;
        DWORD error;
    };
    // Each server accepts AUTH and then fails in its own way. A dropped connection and clear text
    // are errors of the secure channel, while silence can only show itself as a time-out.
    const Case cases[] = {
        {"drop", {.command = "AUTH", .reply = "234 Go ahead.\r\n", .drop = true},
         ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
        {"garbage", {.command = "AUTH", .reply = "234 Go ahead.\r\n", .trickle = "220 Hello!",
                     .trickleMs = 20},
         ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
        {"silence", {.command = "AUTH", .reply = "234 Go ahead.\r\n", .silence = true},
         ERROR_INTERNET_TIMEOUT},
    };
    for (const Case& c : cases) {
        // A new server for each case, since the script is one step long and the recorded verbs
        // must belong to this connect alone.
        FakeFtpServer fake(std::vector<FakeFtpStep>{c.step});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connect(fake.hostPort()), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what << ": " << lastResponse();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_NE(lastResponse().find("TLS handshake"), std::string::npos) << lastResponse();
        const auto verbs = fake.verbs();
        // The list is not compared as a whole, because the client's handshake bytes follow AUTH on
        // the same connection. What matters is that AUTH came first and no log-in command was
        // sent.
        EXPECT_EQ(verbs.front(), "AUTH") << c.what;
        for (const char* v : {"USER", "PASS"})
            EXPECT_EQ(std::count(verbs.begin(), verbs.end(), v), 0) << c.what;
    }
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A server that used TLS is remembered, and from then on a refusal of AUTH TLS, PBSZ or
// PROT P there ends the connect before USER, whatever the site's security asks for, until
// the site says "No TLS".
TEST_F(Tls, AServerThatUsedTlsIsNeverLoggedInToWithoutIt)
{
    startServer();
    trustServer(TrustStorePath());
    EXPECT_FALSE(TlsServerKnown("127.0.0.1", server->port()));
    ASSERT_NE(connect(server->hostPort(), INTERNET_FLAG_TLS_IF_OFFERED), nullptr)
        << lastResponse();
    EXPECT_TRUE(TlsServerKnown("127.0.0.1", server->port()));

    FakeFtpServer fake(FakeFtpSessions({{{.command = "AUTH", .reply = "500 AUTH not understood.\r\n"}},
                                        {{.command = "AUTH", .reply = "500 AUTH not understood.\r\n"}},
                                        FakeFtpServer::login()}));
    ASSERT_TRUE(RememberTlsServer("127.0.0.1", fake.port()));
    for (DWORD flags : {INTERNET_FLAG_TLS_IF_OFFERED, INTERNET_FLAG_SECURE}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(connect(fake.hostPort(), flags), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FTP_TLS_DOWNGRADE);
        const std::string why = lastResponse();
        for (const char* words : {"used TLS before and now refuses AUTH TLS", "intercepting",
                                  "Security to \"No TLS\""})
            EXPECT_NE(why.find(words), std::string::npos) << why;
    }
    // The site's "No TLS" is the user's own choice.
    ASSERT_NE(connect(fake.hostPort(), 0), nullptr) << lastResponse();
    const auto verbs = fake.verbs();
    ASSERT_GE(verbs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(verbs.begin(), verbs.begin() + 3),
              (std::vector<std::string>{"AUTH", "AUTH", "USER"}));

    // PROT P refused, before the user name: by a server never seen with TLS, and by one
    // that used it before.
    TempTree pyRoot, pyWork;
    const std::string log = pyWork.file("commands");
    FtpTestServer py(pyRoot.path(), {.tlsCertificate = server->certificateFile(),
                                     .tlsKey = server->keyFile(), .refuseProt = true,
                                     .commandLog = log});
    ASSERT_TRUE(py.start()) << py.error();
    ASSERT_TRUE(TrustInFile(TrustStorePath(), {"127.0.0.1", py.port(), server->fingerprint()}));
    EXPECT_EQ(connect(py.hostPort(), INTERNET_FLAG_SECURE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_SECURITY_CHANNEL_ERROR) << lastResponse();
    EXPECT_FALSE(TlsServerKnown("127.0.0.1", py.port()));
    ASSERT_TRUE(RememberTlsServer("127.0.0.1", py.port()));
    EXPECT_EQ(connect(py.hostPort(), INTERNET_FLAG_TLS_IF_OFFERED), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_TLS_DOWNGRADE);
    EXPECT_NE(lastResponse().find("now refuses PROT P"), std::string::npos) << lastResponse();
    for (const std::string& line : linesOf(log))
        EXPECT_EQ(line.find("USER"), std::string::npos) << line;
    EXPECT_EQ(linesOf(log).size(), 6u); // AUTH, PBSZ, PROT twice
}

// Away from this machine's loopback a server without TLS gets nothing of the log-in under
// "TLS if offered": the caller asks the user, and connects without TLS if allowed.
TEST_F(Tls, ADistantServerWithoutTlsGetsNoLogInUntilTheUserAllowsIt)
{
    FakeFtpServer fake(FakeFtpSessions({{{.command = "AUTH", .reply = "500 AUTH not understood.\r\n"}},
                                        FakeFtpServer::login()}));
    // The test's server stands for a distant one.
    home.setVariable("SKW_TEST_LOOPBACK_IS_REMOTE", "1");
    EXPECT_EQ(connect(fake.hostPort(), INTERNET_FLAG_TLS_IF_OFFERED), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_CLEAR_TEXT_LOGIN);
    EXPECT_NE(lastResponse().find("not sent in clear text"), std::string::npos) << lastResponse();
    ASSERT_NE(connect(fake.hostPort(), 0), nullptr) << lastResponse();
    const auto verbs = fake.verbs();
    ASSERT_GE(verbs.size(), 2u);
    EXPECT_EQ(verbs[0], "AUTH");
    EXPECT_EQ(verbs[1], "USER");
}

} // namespace
} // namespace skwinet
