#pragma once
// Certificates the user chose to trust although the system does not: "Trust always"
// in $XDG_CONFIG_HOME/SkerrowFTP/trusted-certificates, "Trust this time" in a file of
// the user's runtime folder that lives as long as the client's run. Both hold one
// "host port fingerprint" line per site; the Internet library reads both, so the
// client and the transfer engine it starts trust exactly the same certificates.
#include <cstdint>
#include <string>
#include <vector>

struct TrustedCertificate
{
    std::string host; // the site's host text, as it connects
    uint16_t port = 0;
    std::string fingerprint; // SHA-256, upper-case hex pairs joined by ":"
};

// The files' paths; empty when the folder cannot be known. The run's file belongs to
// the program folder of the running program.
std::string TrustStorePath();
std::string SessionTrustPath();
std::string SessionTrustPathFor(const std::string& programFolder);

// The entries of a store file; a missing or unreadable file holds none.
std::vector<TrustedCertificate> ReadTrustFile(const std::string& path);
// Sets the fingerprint of host and port (replacing one trusted before) and rewrites
// the file atomically with mode 0600, its folder created private. False on failure.
bool TrustInFile(const std::string& path, const TrustedCertificate& entry);
// Drops the session's file (the client's run begins or ends).
void ForgetSessionTrust();

enum class TrustLookup { Unknown, Trusted, Changed };
// What the two stores say about a certificate of host and port; previous is the
// fingerprint trusted before when it differs.
TrustLookup LookUpTrust(const std::string& host, uint16_t port, const std::string& fingerprint,
                        std::string& previous);

// Servers (host and port) that have once negotiated TLS, in
// $XDG_CONFIG_HOME/SkerrowFTP/tls-servers beside the trusted certificates and under the
// same file rules: a server there that no longer offers TLS may be a machine in the middle
// stripping it, so the library logs in there only over TLS (until the site says "No TLS").
// Written by the client's and the engine's library alike, one "host port" line each.
std::string TlsMemoryPath();
// Adds host and port unless they are there already; false when the file cannot be written.
bool RememberTlsServer(const std::string& host, uint16_t port);
bool TlsServerKnown(const std::string& host, uint16_t port);

// The security the client asks of the engine for one job (a value of
// inet/sitesecurity.h): the client writes it, before it starts the engine, into a file of
// its private runtime folder named after the engine program and the job string (which
// stays as the hand-off defines it); the engine takes it once, and the file goes.
std::string JobSecurityPath(const std::string& engineProgram, const std::string& jobString);
bool WriteJobSecurity(const std::string& engineProgram, const std::string& jobString,
                      const std::string& value);
// The value written for the job, the file removed; empty when there is none that only the
// user could have written.
std::string TakeJobSecurity(const std::string& engineProgram, const std::string& jobString);
// The passphrases of encrypted SSH keys that the user gave the client in this run, handed
// to the engine of one job the same way (a 0600 file beside the job's security, taken once
// and removed by the engine, removed by the client after the run); never in the job string.
struct KeyPassphrase
{
    std::string keyFile;
    std::string passphrase;
};
// The answers the user gave to a server's keyboard-interactive questions in this run go the
// same way: the round as the library described it (common/kbdround.h), the answers each
// ended by a NUL.
struct KeyboardAnswers
{
    std::string round;
    std::string answers;
};
std::string JobKeysPath(const std::string& engineProgram, const std::string& jobString);
// Nothing is written for no keys and no answers; false then, or when the file cannot be
// written.
bool WriteJobKeys(const std::string& engineProgram, const std::string& jobString,
                  const std::vector<KeyPassphrase>& keys,
                  const std::vector<KeyboardAnswers>& answers = {});
// The keys (and, where asked, the answers) written for the job, the file removed; none when
// there is no file that only the user could have written, or when it is damaged.
std::vector<KeyPassphrase> TakeJobKeys(const std::string& engineProgram,
                                       const std::string& jobString,
                                       std::vector<KeyboardAnswers>* answers = nullptr);
// Removes the job's keys file, if the engine left one.
void ForgetJobKeys(const std::string& engineProgram, const std::string& jobString);
// The running program's own file (/proc/self/exe), empty when it cannot be read.
std::string RunningProgram();

// A certificate that stopped a connect, as the library describes it in the last reply
// and the client reads it back for its question.
struct CertificateReport
{
    std::string host;
    uint16_t port = 0;
    std::string reason; // why the system does not trust it, in words
    std::string subject;
    std::string issuer;
    std::string validFrom;
    std::string validUntil;
    std::string fingerprint;
    std::string previous; // the fingerprint trusted before, when the certificate changed
};
std::string ReportText(const CertificateReport& report);
// False when text holds no report.
bool ReportFromText(const std::string& text, CertificateReport& report);

// A trust file of ours counts only when the user alone could have written it and its
// folder.
bool TrustFileUsable(const std::string& path);

// SSH host keys (SFTP sites) the user chose to trust: "Trust always" in
// $XDG_CONFIG_HOME/SkerrowFTP/known_hosts, "Trust this time" in a file of the user's
// runtime folder beside the run's certificates; both in OpenSSH's known_hosts format, so
// the client and the engine it starts trust the same keys. The user's own
// ~/.ssh/known_hosts is read too and never written.
std::string KnownHostsPath();
std::string SessionKnownHostsPath();
std::string SessionKnownHostsPathFor(const std::string& programFolder);
std::string UserKnownHostsPath();
// The name OpenSSH gives host and port in known_hosts: "host" for port 22,
// "[host]:port" otherwise, the host in lower case.
std::string KnownHostName(const std::string& host, uint16_t port);

// A host key that stopped a connect, as the library describes it in the last reply and
// the client reads it back for its question.
struct HostKeyReport
{
    std::string host;
    uint16_t port = 0;
    std::string type;        // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" ...
    std::string fingerprint; // "SHA256:" and the base64 of the hash, as OpenSSH prints it
    std::string key;         // the key's base64, as known_hosts holds it
};
std::string HostKeyReportText(const HostKeyReport& report);
// False when text holds no report.
bool HostKeyReportFromText(const std::string& text, HostKeyReport& report);
// Adds the key's line to a known_hosts file of ours (replacing a line of the same host
// name and key type) atomically with mode 0600, its folder created private.
bool TrustHostKeyInFile(const std::string& path, const HostKeyReport& report);
