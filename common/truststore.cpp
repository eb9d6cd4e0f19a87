/*
 * Keeps the small per-user files on which the client and the transfer engine must agree: trusted
 * certificates and host keys, servers seen with TLS, and the secrets handed over for one job.
 * Lasting files lie under the configuration folder; those of a run or a job lie in the runtime
 * folder, under names hashed from the program and job, so both processes reach the same path
 * without passing it on. Writers build the whole new content in memory before replacing a file,
 * and the Take functions read a job's file once and remove it. The report functions turn a refused
 * certificate or key into text lines and back.
 */
#include "common/truststore.h"

#include "common/localio.h"
#include "common/protect.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* FolderName = "SkerrowFTP";

bool makePrivateFolder(const std::string& path)
{
    // The check comes after the creation, so a folder that already existed is judged by the same
    // rule as a new one.
    if (!MakeFolders(path))
        return false;
    struct stat st
    {
    };
    // Another user's folder (or a link planted in a shared /tmp) is never used.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/a/b" gives "/a" and "b" gives "."; for "/a" the slash is at 0, and one character is kept
    // so that the result is "/" and not an empty text.
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A trust file counts only when no one but the user could have written it or its folder
// (a folder in a shared /tmp could otherwise be planted by another user).
bool ownedAndPrivate(const std::string& path, bool folder)
{
    struct stat st
    {
    };
    // lstat does not follow a link, so a link fails the type test. The mask looks at the write
    // bits of group and others: 0644 & 022 is 0 and passes, 0664 & 022 is 020 and fails.
    return ::lstat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
           st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

// The host is compared byte for byte, so two spellings that differ in letter case are two sites
// here.
bool sameSite(const TrustedCertificate& a, const std::string& host, uint16_t port)
{
    return a.port == port && a.host == host;
}

// The lines of a report: "Certificate <key>: <value>".
struct Field
{
    const char* key;
    std::string CertificateReport::*member;
};
// ReportText and ReportFromText both walk this table, so the labels written and the labels sought
// cannot drift apart. The port has no row because it travels inside the host's value.
const Field Fields[] = {
    {"host", &CertificateReport::host},
    {"problem", &CertificateReport::reason},
    {"subject", &CertificateReport::subject},
    {"issuer", &CertificateReport::issuer},
    {"valid from", &CertificateReport::validFrom},
    {"valid until", &CertificateReport::validUntil},
    {"SHA-256 fingerprint", &CertificateReport::fingerprint},
    {"trusted before", &CertificateReport::previous},
};
constexpr const char* Lead = "Certificate ";

} // namespace

std::string TrustStorePath()
{
    // Without a configuration folder the path stays empty, which LookUpTrust skips and TrustInFile
    // refuses.
    const std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/" + FolderName + "/trusted-certificates";
}

std::string RunningProgram()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating NUL, so the text is built from the returned count.
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

std::string SessionTrustPath()
{
    return SessionTrustPathFor(folderOf(RunningProgram()));
}

namespace {

// The user's private runtime folder of the program: what lives only as long as a run.
std::string runtimeFolder()
{
    // Only an absolute path is accepted from the environment. Otherwise the user id keeps users
    // apart in the shared folder: user 1000 gets "/tmp/SkerrowFTP-1000".
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/'
               ? std::string(runtime) + "/" + FolderName
               : "/tmp/" + std::string(FolderName) + "-" + std::to_string(::getuid());
}

// Passing an earlier result as the start value continues that hash, so several texts can be hashed
// in a row without joining them.
uint64_t fnv1a(const std::string& text, uint64_t hash = 1469598103934665603ull)
{
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string hexName(const char* prefix, uint64_t hash)
{
    // The longest prefix in use has 18 characters; with the slash, 16 digits and the NUL that
    // makes 36, well within the buffer.
    char name[64];
    std::snprintf(name, sizeof name, "/%s%016llx", prefix, static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

std::string SessionTrustPathFor(const std::string& programFolder)
{
    // One file per program folder: the client and the engine of one installation share
    // it, and the run of another installation neither sees nor ends it.
    return runtimeFolder() + hexName("trusted-this-time-", fnv1a(programFolder));
}

namespace {

std::string jobFilePath(const char* prefix, const std::string& engineProgram,
                        const std::string& jobString)
{
    // The engine knows itself by its resolved file (/proc/self/exe), the client by the
    // path it starts.
    std::string program = engineProgram;
    // Resolving links makes both sides hash the same program text. When realpath fails, the path
    // is used as given; when it succeeds, the caller owns the buffer and must free it.
    if (char* resolved = ::realpath(engineProgram.c_str(), nullptr)) {
        program = resolved;
        std::free(resolved);
    }
    // The line end separates the two texts: without it, program "ab" with job "c" would hash the
    // same bytes as program "a" with job "bc".
    return runtimeFolder() + hexName(prefix, fnv1a(jobString, fnv1a(program + '\n')));
}

// The whole content of a job's file, the file removed; empty unless only the user could
// have written it.
std::string takeJobFile(const std::string& path)
{
    std::string value;
    // Both the file and its folder must pass before a byte is read. The removal below does not
    // depend on this test, so a refused file is not kept for a later attempt either.
    if (ownedAndPrivate(path, false) && ownedAndPrivate(folderOf(path), true)) {
        std::ifstream in(path, std::ios::binary);
        value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ::unlink(path.c_str());
    return value;
}

void wipe(std::string& secret)
{
    // Writing through a volatile pointer keeps the compiler from dropping these stores as having
    // no effect. The clear comes last because the loop needs the size.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

} // namespace

std::string JobSecurityPath(const std::string& engineProgram, const std::string& jobString)
{
    return jobFilePath("job-security-", engineProgram, jobString);
}

std::string JobKeysPath(const std::string& engineProgram, const std::string& jobString)
{
    return jobFilePath("job-keys-", engineProgram, jobString);
}

bool WriteJobKeys(const std::string& engineProgram, const std::string& jobString,
                  const std::vector<KeyPassphrase>& keys,
                  const std::vector<KeyboardAnswers>& answers)
{
    const std::string path = JobKeysPath(engineProgram, jobString);
    if ((keys.empty() && answers.empty()) || !makePrivateFolder(folderOf(path)))
        return false;
    // Each record a letter ('k' a key, 'a' answers) and two texts, each text preceded by its
    // length, so a key's path, a passphrase or an answer may hold any byte.
    std::string content;
    // For key file "id" and passphrase "pw" the record is "k2:id2:pw". TakeJobKeys relies on
    // exactly this order and form.
    const auto record = [&content](char kind, const std::string& name, const std::string& secret) {
        content += kind;
        for (const std::string* text : {&name, &secret})
            content += std::to_string(text->size()) + ":" + *text;
    };
    for (const KeyPassphrase& k : keys)
        record('k', k.keyFile, k.passphrase);
    for (const KeyboardAnswers& a : answers)
        record('a', a.round, a.answers);
    // Made 0600 before the first byte goes in (ReplaceFileContent), never readable by others.
    const bool written = ReplaceFileContent(path, path + ".new", content, 0600);
    // The buffer holds every secret in plain text, so it is overwritten whether or not the write
    // succeeded.
    wipe(content);
    return written;
}

void ForgetJobKeys(const std::string& engineProgram, const std::string& jobString)
{
    ::unlink(JobKeysPath(engineProgram, jobString).c_str());
}

std::vector<KeyPassphrase> TakeJobKeys(const std::string& engineProgram,
                                       const std::string& jobString,
                                       std::vector<KeyboardAnswers>* answers)
{
    std::vector<KeyboardAnswers> given;
    std::string content = takeJobFile(JobKeysPath(engineProgram, jobString));
    std::vector<KeyPassphrase> keys;
    size_t at = 0;
    // Reads one "length:text" at the current position and moves past it; on failure the position
    // stays where it was. In "k2:id2:pw" it starts at 1, finds the colon at 2, takes "id" and
    // moves to 5.
    auto next = [&](std::string& out) {
        const size_t colon = content.find(':', at);
        // A length has one to nine digits, so the sum below cannot overflow.
        if (colon == std::string::npos || colon == at || colon - at > 9)
            return false;
        size_t length = 0;
        for (size_t i = at; i < colon; ++i) {
            if (content[i] < '0' || content[i] > '9')
                return false;
            length = length * 10 + static_cast<size_t>(content[i] - '0');
        }
        // Comparing with the bytes left after the colon, instead of adding the length to the
        // position, avoids a sum that could wrap. The colon was found inside the content, so the
        // subtraction cannot go below zero.
        if (length > content.size() - colon - 1)
            return false;
        out.assign(content, colon + 1, length);
        at = colon + 1 + length;
        return true;
    };
    while (at < content.size()) {
        const char kind = content[at++];
        KeyPassphrase k;
        // The || chain reads the name before the secret, the order in which they were written, and
        // stops at the first bad part. Both kinds share one layout, so answers pass through the
        // same two members.
        if ((kind != 'k' && kind != 'a') || !next(k.keyFile) || !next(k.passphrase)) {
            wipe(k.passphrase);
            for (KeyPassphrase& taken : keys)
                wipe(taken.passphrase);
            for (KeyboardAnswers& taken : given)
                wipe(taken.answers);
            keys.clear(); // a damaged file gives nothing rather than a wrong pairing
            given.clear();
            break;
        }
        if (kind == 'k')
            keys.push_back(std::move(k));
        else
            given.push_back({std::move(k.keyFile), std::move(k.passphrase)});
    }
    wipe(content);
    // A caller that asks for no answers still has them removed from the file, so they are wiped
    // here instead of being dropped as they are.
    if (answers)
        *answers = std::move(given);
    else
        for (KeyboardAnswers& a : given)
            wipe(a.answers);
    return keys;
}

bool WriteJobSecurity(const std::string& engineProgram, const std::string& jobString,
                      const std::string& value)
{
    const std::string path = JobSecurityPath(engineProgram, jobString);
    if (!makePrivateFolder(folderOf(path)))
        return false;
    // The line end marks where the value stops for TakeJobSecurity, so the value itself must be a
    // single line.
    return ReplaceFileContent(path, path + ".new", value + "\n", 0600);
}

std::string TakeJobSecurity(const std::string& engineProgram, const std::string& jobString)
{
    const std::string content = takeJobFile(JobSecurityPath(engineProgram, jobString));
    // With no file the content is empty, find gives npos, and the result is an empty text.
    return content.substr(0, content.find('\n'));
}

std::vector<TrustedCertificate> ReadTrustFile(const std::string& path)
{
    std::vector<TrustedCertificate> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TrustedCertificate e;
        unsigned long port = 0;
        // The port is read into a wider type so that 70000 is seen and rejected; a direct cast to
        // 16 bits would turn it into 4464. A line that does not fit is skipped and the rest still
        // counts.
        if (fields >> e.host >> port >> e.fingerprint && port > 0 && port <= 65535) {
            e.port = static_cast<uint16_t>(port);
            out.push_back(std::move(e));
        }
    }
    return out;
}

bool TrustInFile(const std::string& path, const TrustedCertificate& entry)
{
    // A host text with blanks or line ends could not be read back as one field.
    if (path.empty() || entry.host.empty() ||
        entry.host.find_first_of(" \t\r\n") != std::string::npos || entry.fingerprint.empty())
        return false;
    const std::string folder = folderOf(path);
    if (!makePrivateFolder(folder))
        return false;
    std::string content;
    // Carries over the entries of other sites, so the new line is the only one for its host and
    // port. Lines that ReadTrustFile could not read are not carried over.
    for (const TrustedCertificate& e : ReadTrustFile(path))
        if (!sameSite(e, entry.host, entry.port))
            content += e.host + " " + std::to_string(e.port) + " " + e.fingerprint + "\n";
    content += entry.host + " " + std::to_string(entry.port) + " " + entry.fingerprint + "\n";
    return ReplaceFileContent(path, path + ".new", content, 0600);
}

void ForgetSessionTrust()
{
    ::unlink(SessionTrustPath().c_str());
    ::unlink(SessionKnownHostsPath().c_str());
}

TrustLookup LookUpTrust(const std::string& host, uint16_t port, const std::string& fingerprint,
                        std::string& previous)
{
    previous.clear();
    // A different fingerprint does not end the search: when the lasting file holds an old one and
    // the run's file holds the new one, the answer is Trusted. If nothing matches, previous keeps
    // the last one seen, so the run's file takes precedence.
    for (const std::string& path : {TrustStorePath(), SessionTrustPath()}) {
        if (path.empty() || !ownedAndPrivate(path, false) || !ownedAndPrivate(folderOf(path), true))
            continue;
        for (const TrustedCertificate& e : ReadTrustFile(path)) {
            if (!sameSite(e, host, port))
                continue;
            if (e.fingerprint == fingerprint)
                return TrustLookup::Trusted;
            previous = e.fingerprint;
        }
    }
    return previous.empty() ? TrustLookup::Unknown : TrustLookup::Changed;
}

std::string TlsMemoryPath()
{
    const std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/" + FolderName + "/tls-servers";
}

namespace {

std::vector<std::pair<std::string, uint16_t>> readTlsMemory(const std::string& path)
{
    std::vector<std::pair<std::string, uint16_t>> out;
    // The ownership test is made in here, unlike in ReadTrustFile, whose callers must make it
    // themselves.
    if (path.empty() || !ownedAndPrivate(path, false) || !ownedAndPrivate(folderOf(path), true))
        return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string host;
        unsigned long port = 0;
        if (fields >> host >> port && port > 0 && port <= 65535)
            out.emplace_back(host, static_cast<uint16_t>(port));
    }
    return out;
}

} // namespace

bool TlsServerKnown(const std::string& host, uint16_t port)
{
    for (const auto& [h, p] : readTlsMemory(TlsMemoryPath()))
        if (p == port && h == host)
            return true;
    return false;
}

bool RememberTlsServer(const std::string& host, uint16_t port)
{
    const std::string path = TlsMemoryPath();
    if (path.empty() || host.empty() || host.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    // A known server costs no write, so repeated connects leave the file untouched.
    if (TlsServerKnown(host, port))
        return true;
    if (!makePrivateFolder(folderOf(path)))
        return false;
    std::string content;
    // A file that fails the ownership test reads as empty, so the new content then starts over
    // with this one server.
    for (const auto& [h, p] : readTlsMemory(path))
        content += h + " " + std::to_string(p) + "\n";
    content += host + " " + std::to_string(port) + "\n";
    // The client and an engine may both add a server at once: each writes a temporary
    // file of its own, and the rename keeps one whole file.
    return ReplaceFileContent(path, path + ".new." + std::to_string(::getpid()), content, 0600);
}

std::string ReportText(const CertificateReport& r)
{
    CertificateReport shown = r;
    shown.host = r.host + ":" + std::to_string(r.port);
    std::string text;
    // Empty fields get no line, so "trusted before" appears only when there was an earlier
    // fingerprint.
    for (const Field& f : Fields)
        if (!(shown.*f.member).empty())
            text += std::string(Lead) + f.key + ": " + (shown.*f.member) + "\r\n";
    return text;
}

bool ReportFromText(const std::string& text, CertificateReport& r)
{
    r = CertificateReport{};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed, and the carriage return of "\r\n" would otherwise
        // end up in the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(Lead, 0) != 0)
            continue;
        for (const Field& f : Fields) {
            const std::string key = std::string(Lead) + f.key + ": ";
            if (line.rfind(key, 0) == 0)
                r.*f.member = line.substr(key.size());
        }
    }
    // The last colon separates the port, since an IPv6 host has colons of its own: "::1:990"
    // splits at 3 into "::1" and 990.
    const size_t colon = r.host.rfind(':');
    if (colon == std::string::npos || r.fingerprint.empty())
        return false;
    // The port must be read before the host is cut, because its digits are still part of that
    // text. Text without digits gives 0, which the last line refuses.
    r.port = static_cast<uint16_t>(std::strtoul(r.host.c_str() + colon + 1, nullptr, 10));
    r.host.resize(colon);
    return r.port != 0 && !r.host.empty();
}

bool TrustFileUsable(const std::string& path)
{
    return !path.empty() && ownedAndPrivate(path, false) && ownedAndPrivate(folderOf(path), true);
}

std::string KnownHostsPath()
{
    const std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/" + FolderName + "/known_hosts";
}

std::string SessionKnownHostsPath()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // An unreadable program path leads to ".", as in SessionTrustPath, so both files of the run
    // still carry the same hash.
    return SessionKnownHostsPathFor(folderOf(n > 0 ? std::string(exe, static_cast<size_t>(n)) : ""));
}

std::string SessionKnownHostsPathFor(const std::string& programFolder)
{
    const std::string certificates = SessionTrustPathFor(programFolder);
    // The marker must match the prefix used in SessionTrustPathFor. The folder before it and the
    // 16 digits after it are kept, and only the name between them changes.
    const size_t slash = certificates.rfind("/trusted-this-time-");
    return certificates.substr(0, slash) + "/known-hosts-this-time-" +
           certificates.substr(slash + std::strlen("/trusted-this-time-"));
}

std::string UserKnownHostsPath()
{
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) + "/.ssh/known_hosts" : std::string();
}

std::string KnownHostName(const std::string& host, uint16_t port)
{
    std::string name;
    // Plain range tests change only ASCII letters, whatever the locale. TrustHostKeyInFile
    // compares whole names, so it depends on this one spelling.
    for (char c : host)
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return port == 22 ? name : "[" + name + "]:" + std::to_string(port);
}

namespace {

constexpr const char* KeyLead = "Server key ";
struct KeyField
{
    const char* key;
    std::string HostKeyReport::*member;
};
const KeyField KeyFields[] = {
    {"host", &HostKeyReport::host},
    {"type", &HostKeyReport::type},
    {"SHA-256 fingerprint", &HostKeyReport::fingerprint},
    {"data", &HostKeyReport::key},
};

// Base64 and the names of key types: nothing that could end a known_hosts field.
bool plainField(const std::string& text)
{
    if (text.empty())
        return false;
    // Unsigned, because bytes above 0x7f could otherwise be negative and fail the comparison with
    // the blank. That comparison also covers tabs and line ends.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f || c == '#' || c == ',')
            return false;
    return true;
}

} // namespace

std::string HostKeyReportText(const HostKeyReport& r)
{
    HostKeyReport shown = r;
    shown.host = r.host + ":" + std::to_string(r.port);
    std::string text;
    // Empty fields are written too, unlike in ReportText; HostKeyReportFromText then refuses a
    // report whose type or key is empty.
    for (const KeyField& f : KeyFields)
        text += std::string(KeyLead) + f.key + ": " + (shown.*f.member) + "\r\n";
    return text;
}

bool HostKeyReportFromText(const std::string& text, HostKeyReport& r)
{
    r = HostKeyReport{};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (const KeyField& f : KeyFields) {
            const std::string key = std::string(KeyLead) + f.key + ": ";
            if (line.rfind(key, 0) == 0)
                r.*f.member = line.substr(key.size());
        }
    }
    const size_t colon = r.host.rfind(':');
    if (colon == std::string::npos || r.fingerprint.empty() || !plainField(r.type) ||
        !plainField(r.key))
        return false;
    r.port = static_cast<uint16_t>(std::strtoul(r.host.c_str() + colon + 1, nullptr, 10));
    r.host.resize(colon);
    // The host is tested only now, after the port has been cut off, so that the test sees the bare
    // name.
    return r.port != 0 && plainField(r.host);
}

bool TrustHostKeyInFile(const std::string& path, const HostKeyReport& r)
{
    // These texts go unquoted into one line, so a blank or line end in them would shift the fields
    // or start another entry.
    if (path.empty() || !plainField(r.host) || !plainField(r.type) || !plainField(r.key) ||
        r.port == 0)
        return false;
    if (!makePrivateFolder(folderOf(path)))
        return false;
    const std::string name = KnownHostName(r.host, r.port);
    std::string content;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string host, type;
        // Only a line with the same name and key type is left out. A new "ssh-rsa" key replaces
        // the old one, while the host's "ssh-ed25519" line stays.
        if (fields >> host >> type && host == name && type == r.type)
            continue;
        // Other lines, comments included, are kept as they are, and a last line without a line end
        // gets one, so the new entry starts on its own line.
        content += line + "\n";
    }
    content += name + " " + r.type + " " + r.key + "\n";
    return ReplaceFileContent(path, path + ".new", content, 0600);
}
