#pragma once
// A real SFTP server for tests: OpenSSH's sshd on 127.0.0.1 with a free port, its own
// configuration, host key and a test user made for the run, with the internal sftp
// subsystem. The user lives only in the server's private mount namespace (its own
// passwd and shadow files mounted over the system's for that process alone), so the
// machine's accounts are never touched; it needs root (CI runs as root). Stopped by PID.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct SshTestServerOptions
{
    bool passwordLogIn = true;
    bool publicKeyLogIn = true;
    // Keyboard-interactive (RFC 4256) through PAM, which checks the test user's password
    // in the server's namespace and asks for it in one hidden prompt.
    bool keyboardInteractive = false;
    // The user's password has expired: PAM asks for a new one after the log-in's own
    // question, in further rounds.
    bool passwordExpired = false;
};

class SshTestServer
{
public:
    // root: the user's home, where SFTP sessions begin; work: the server's own files.
    SshTestServer(std::string root, std::string work, SshTestServerOptions options = {});
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Why the server cannot run here (not root, sshd missing), or empty.
    static std::string unavailable();

    bool start();
    void stop();
    const std::string& error() const { return m_error; }
    uint16_t port() const { return m_port; }
    std::string hostPort() const; // "127.0.0.1:port"
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // The host key as known_hosts holds it ("ssh-ed25519 AAAA..."), and its SHA-256
    // fingerprint as ssh-keygen prints it ("SHA256:...").
    const std::string& hostKey() const { return m_hostKey; }
    const std::string& fingerprint() const { return m_fingerprint; }
    // Lets a public key ("ssh-ed25519 AAAA... comment") log in.
    bool authorize(const std::string& publicKeyLine);
    // Stops (SIGSTOP) and resumes every process of the server, its sessions included:
    // a server that stops answering.
    void freeze();
    void thaw();
    // The TCP connections to the server that are established now (the kernel completes
    // them while the server is frozen too).
    int establishedConnections() const;
    // For a failure's message: the server's processes with their states, and its log.
    std::string describe() const;

private:
    std::vector<pid_t> processes(bool stopEach = false) const;

    std::string m_root;
    std::string m_work;
    SshTestServerOptions m_options;
    std::string m_user = "skwtest";
    std::string m_password;
    std::string m_hostKey;
    std::string m_fingerprint;
    std::string m_error;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    bool m_frozen = false;
};

// Runs a command through /bin/sh; its standard output, and its exit status in status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// Makes an unencrypted ed25519 key pair at path (and path + ".pub"); the public line.
std::string MakeKeyPair(const std::string& path, const std::string& passphrase = "");
// Quotes text for /bin/sh.
std::string ShellQuote(const std::string& text);
