#pragma once
// vsftpd with explicit FTP over TLS for tests: started as a child process on 127.0.0.1
// with a free port, a certificate made for the test, anonymous log-ins that must use
// TLS for the log-in and for every data connection, and data connections that must
// resume the control connection's TLS session. The sessions are confined to the
// served folder, which they may read; they may write only in its folder "pub".
#include <cstdint>
#include <string>
#include <sys/types.h>

enum class TlsVersions { Any, Only12, Only13 };

struct TlsServerOptions
{
    TlsVersions versions = TlsVersions::Any;
    bool requireReuse = true;
    bool requireTls = true; // log-in and data without TLS refused
    // Names the certificate is made for (subjectAltName entries, "DNS:x" or "IP:x").
    std::string altNames = "DNS:localhost,IP:127.0.0.1";
    std::string commonName = "localhost";
};

class TlsFtpTestServer
{
public:
    // root: the folder served (its "pub" made for anonymous uploads); work: a folder of
    // the test for the certificate, the configuration and the log.
    TlsFtpTestServer(std::string root, std::string work, TlsServerOptions options = {});
    ~TlsFtpTestServer();
    TlsFtpTestServer(const TlsFtpTestServer&) = delete;
    TlsFtpTestServer& operator=(const TlsFtpTestServer&) = delete;

    // Makes the certificate (once) and starts the server; false with error() otherwise.
    bool start();
    // Kills the server and its sessions and reaps it.
    void stop();

    uint16_t port() const { return m_port; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& certificateFile() const { return m_cert; }
    const std::string& keyFile() const { return m_key; }
    // The certificate's SHA-256 fingerprint as "AB:CD:...".
    const std::string& fingerprint() const { return m_fingerprint; }
    const std::string& error() const { return m_error; }
    // Makes a new key and certificate, used from the next start on.
    bool renewCertificate();

private:
    bool startOnce();

    std::string m_root;
    std::string m_work;
    TlsServerOptions m_options;
    std::string m_cert;
    std::string m_key;
    std::string m_fingerprint;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::string m_error;
};

// Runs a command through /bin/sh; its standard output, empty on failure.
std::string CommandOutput(const std::string& command, int* status = nullptr);
