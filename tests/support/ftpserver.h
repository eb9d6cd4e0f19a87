#pragma once
// A real FTP server for tests: pyftpdlib (tests/support/ftpserver.py) started as a
// child process on 127.0.0.1 with a free port, serving a folder the test gives.
#include <cstdint>
#include <string>
#include <sys/types.h>

struct FtpTestServerOptions
{
    std::string user = "user";
    std::string password = "secret";
    bool passiveOnly = false; // PORT and EPRT are refused with 502
    // PORT and EPRT are taken, but the connection back never gets through (its SYNs are
    // dropped), as where a firewall on the client's side drops it.
    bool neverConnects = false;
    bool anonymous = false;   // also accept "anonymous" with any password
    bool noMlst = false;      // offer neither MLST nor MLSD, so clients must use LIST
    bool noMfmt = false;      // offer no MFMT: a file's date cannot be set
    bool verbose = false;     // the server logs every command on the test's stderr
    bool siteCopy = false;    // offer SITE CPFR / SITE CPTO (copies on the server)
    // Explicit FTP over TLS with this certificate and key (PEM files), required for the
    // log-in and the data; empty: no TLS.
    std::string tlsCertificate = {};
    std::string tlsKey = {};
    // Drops the whole session after this many bytes of each RETR of dropRetrName (from
    // where a REST put it).
    std::string dropRetrName = {};
    uint64_t dropRetrBytes = 0;
    // Drops the whole session once this many bytes of a STOR have arrived, for a file
    // whose name begins with dropStorName.
    std::string dropStorName = {};
    uint64_t dropStorBytes = 0;
    // How the server takes RNFR/RNTO: all renames, none (502, as a server without the
    // commands), or none onto a file that exists (550, as some servers refuse).
    enum class Renames { All, None, NotOverAFile };
    Renames renames = Renames::All;
    // Ends the data of each RETR of cutRetrName after this many bytes with a "226", as a
    // server that cuts a file short; the session goes on.
    std::string cutRetrName = {};
    uint64_t cutRetrBytes = 0;
    // Admits at most this many control connections from one address (0: no limit);
    // those beyond it get "421 Too many connections from the same IP address.".
    int maxConnections = 0;
    // Appends "admitted" or "refused" to this file for every control connection. While
    // the file beside it named connectionLog + ".hold" holds a number N, every RETR and
    // STOR waits (10 s at most) until the log holds N admitted connections.
    std::string connectionLog = {};
    // With TLS: only the first tlsSessions control connections are offered it; later ones
    // answer AUTH with 500 and take a log-in in clear text, as where a machine in the
    // middle strips TLS (0: every connection).
    int tlsSessions = 0;
    bool refuseProt = false; // with TLS: PROT P is answered 536
    // Appends "<connection number> <tls|clear> <command line>" for every command received,
    // PASS's argument shown as "******", so a test can tell what crossed in clear text.
    std::string commandLog = {};
    // The first dropSessions control connections are each ended just after their first
    // finished transfer, as by a server whose idle time-out runs out between two files:
    // dropHow "421" ("421 Timeout." and a close), "close" (no word) or "reset" (RST).
    int dropSessions = 0;
    std::string dropHow = "421";
    // The server's idle time-out of a control connection in seconds (0: pyftpdlib's
    // test default of 600): it then answers "421 Control connection timed out." and
    // closes, as many real servers do.
    int idleTimeout = 0;
};

class FtpTestServer
{
public:
    explicit FtpTestServer(std::string root, FtpTestServerOptions options = {});
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Starts the server and waits (bounded) until it listens. False, with error()
    // saying why, when it does not come up.
    bool start();
    // Kills the server at once, also while clients are connected, and reaps it.
    void stop();
    bool running() const { return m_pid > 0; }
    // The server's process (ours), to stop and continue it as a server that stalls.
    pid_t pid() const { return m_pid; }

    uint16_t port() const { return m_port; }
    std::string hostPort() const; // "127.0.0.1:PORT"
    const std::string& root() const { return m_root; }
    const FtpTestServerOptions& options() const { return m_options; }
    const std::string& error() const { return m_error; }

private:
    std::string m_root;
    FtpTestServerOptions m_options;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::string m_error;
};
