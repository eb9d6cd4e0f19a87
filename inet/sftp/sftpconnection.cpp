#include "inet/sftp/sftpconnection.h"

#include "common/kbdround.h"
#include "common/truststore.h"
#include "inet/core/api.h"
#include "inet/core/ftpconnection.h"
#include "inet/core/net.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skwinet {

namespace {

// SFTP version 3 (draft-ietf-secsh-filexfer-02), section 3 and 7.
enum : uint8_t {
    FxpInit = 1,
    FxpVersion = 2,
    FxpOpen = 3,
    FxpClose = 4,
    FxpRead = 5,
    FxpWrite = 6,
    FxpLstat = 7,
    FxpFstat = 8,
    FxpSetstat = 9,
    FxpOpendir = 11,
    FxpReaddir = 12,
    FxpRemove = 13,
    FxpMkdir = 14,
    FxpRmdir = 15,
    FxpRealpath = 16,
    FxpStat = 17,
    FxpRename = 18,
    FxpReadlink = 19,
    FxpStatus = 101,
    FxpHandle = 102,
    FxpData = 103,
    FxpName = 104,
    FxpAttrs = 105,
    FxpExtended = 200,
    FxpExtendedReply = 201,
};
enum : uint32_t {
    FxfRead = 0x01,
    FxfWrite = 0x02,
    FxfCreat = 0x08,
    FxfTrunc = 0x10,
};
enum : uint32_t {
    AttrSize = 0x01,
    AttrUidGid = 0x02,
    AttrPermissions = 0x04,
    AttrTimes = 0x08,
    AttrExtended = 0x80000000u,
};
enum : uint32_t { FxOk = 0, FxEof = 1, FxNoSuchFile = 2, FxPermissionDenied = 3, FxUnsupported = 8 };

// Requests of one transfer kept in flight; with requests of 255 KiB (OpenSSH's servers
// take that much, and say so in limits@openssh.com) 64 of them cover a link of 300 MB/s
// at a round trip of 50 ms.
constexpr size_t MaxInFlight = 64;
// The most bytes one packet of the server may have; OpenSSH's server sends at most
// 256 KiB, a listing's names included.
constexpr size_t MaxPacket = 4u << 20;
// What one read of the channel may take: libssh opens the channel's window as far.
constexpr size_t ChannelRead = 8u << 20;

void putU32(std::string& s, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    s.append(b, 4);
}

void putU64(std::string& s, uint64_t v)
{
    putU32(s, uint32_t(v >> 32));
    putU32(s, uint32_t(v));
}

void putString(std::string& s, const std::string& v)
{
    putU32(s, static_cast<uint32_t>(v.size()));
    s += v;
}

// Reads the fields of a reply; a reply too short for a field makes every later read fail.
struct Reader
{
    std::string_view s;
    size_t pos = 0;
    bool ok = true;
    bool has(size_t n)
    {
        if (ok && s.size() - pos >= n)
            return true;
        ok = false;
        return false;
    }
    uint32_t u32()
    {
        if (!has(4))
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data() + pos);
        pos += 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    uint64_t u64()
    {
        const uint64_t high = u32();
        return high << 32 | u32();
    }
    std::string string()
    {
        const uint32_t n = u32();
        if (!has(n))
            return {};
        std::string out(s.substr(pos, n));
        pos += n;
        return out;
    }
    SftpAttributes attributes()
    {
        SftpAttributes a;
        const uint32_t flags = u32();
        if (flags & AttrSize) {
            a.hasSize = true;
            a.size = u64();
        }
        if (flags & AttrUidGid) {
            u32();
            u32();
        }
        if (flags & AttrPermissions) {
            a.hasPermissions = true;
            a.permissions = u32();
        }
        if (flags & AttrTimes) {
            a.atime = u32();
            a.hasTimes = true;
            a.mtime = u32();
        }
        if (flags & AttrExtended) {
            const uint32_t n = u32();
            for (uint32_t i = 0; i < n && ok; ++i) {
                string();
                string();
            }
        }
        return a;
    }
};

const char* statusWords(uint32_t code)
{
    switch (code) {
    case FxEof:
        return "end of file";
    case FxNoSuchFile:
        return "no such file";
    case FxPermissionDenied:
        return "permission denied";
    case FxUnsupported:
        return "operation not supported";
    default:
        return "failure";
    }
}

// The passphrases the caller gave for key files, for this process's run.
std::mutex g_passphraseMutex;
std::map<std::string, std::string> g_passphrases;

std::string passphraseOf(const std::string& keyFile)
{
    std::lock_guard lock(g_passphraseMutex);
    auto it = g_passphrases.find(keyFile);
    return it == g_passphrases.end() ? std::string() : it->second;
}

void forgetPassphrase(const std::string& keyFile)
{
    std::lock_guard lock(g_passphraseMutex);
    auto it = g_passphrases.find(keyFile);
    if (it != g_passphrases.end()) {
        std::fill(it->second.begin(), it->second.end(), '\0');
        g_passphrases.erase(it);
    }
}

// The answers the caller gave to keyboard-interactive rounds, kept under the round's
// description (KeyboardRoundText: server, user, texts and prompts), for this process's run.
std::mutex g_answersMutex;
std::map<std::string, std::vector<std::string>> g_keyboardAnswers;

bool keyboardAnswersOf(const std::string& key, std::vector<std::string>& answers)
{
    std::lock_guard lock(g_answersMutex);
    auto it = g_keyboardAnswers.find(key);
    if (it == g_keyboardAnswers.end())
        return false;
    answers = it->second;
    return true;
}

void forgetKeyboardAnswers(const std::string& key)
{
    std::lock_guard lock(g_answersMutex);
    auto it = g_keyboardAnswers.find(key);
    if (it != g_keyboardAnswers.end()) {
        for (std::string& a : it->second)
            std::fill(a.begin(), a.end(), '\0');
        g_keyboardAnswers.erase(it);
    }
}

void wipeAll(std::vector<std::string>& texts)
{
    for (std::string& t : texts)
        std::fill(t.begin(), t.end(), '\0');
    texts.clear();
}

// A server's text as a round describes it: at most MaxKeyboardText bytes.
std::string boundedText(const char* text)
{
    std::string value = text ? text : "";
    if (value.size() > MaxKeyboardText)
        value.resize(MaxKeyboardText);
    return value;
}

// The answers libssh may ask for a key's passphrase: none (an encrypted key is passed
// over rather than asked about on a terminal).
int noPassphrase(const char*, char*, size_t, int, int, void*)
{
    return -1;
}

// What the known_hosts files say of a host's key.
struct KnownKey
{
    enum Verdict { Unknown, Trusted, Changed, Revoked } verdict = Unknown;
    std::vector<int> types; // the key types known for the host, for the algorithms' order
    std::string where;      // the file of a changed or revoked key
};

// One file's lines for the host (name as known_hosts has it); key null: only the types.
void lookUpFile(const std::string& path, const std::string& name, ssh_key key, KnownKey& known)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string body = line.substr(first);
        bool revoked = false;
        if (body[0] == '@') {
            // Markers of OpenSSH's sshd(8) "SSH_KNOWN_HOSTS FILE FORMAT": a revoked key is
            // refused; a certificate authority is not a host key of its own.
            const size_t blank = body.find_first_of(" \t");
            if (blank == std::string::npos || body.compare(0, blank, "@revoked") != 0)
                continue;
            revoked = true;
            body = body.substr(body.find_first_not_of(" \t", blank));
        }
        ssh_knownhosts_entry* entry = nullptr;
        if (ssh_known_hosts_parse_line(name.c_str(), body.c_str(), &entry) != SSH_OK || !entry) {
            ssh_knownhosts_entry_free(entry);
            continue;
        }
        const int type = ssh_key_type(entry->publickey);
        if (!key) {
            if (!revoked)
                known.types.push_back(type);
        } else if (ssh_key_cmp(entry->publickey, key, SSH_KEY_CMP_PUBLIC) == 0) {
            if (revoked) {
                known.verdict = KnownKey::Revoked;
                known.where = path;
            } else if (known.verdict != KnownKey::Revoked) {
                known.verdict = KnownKey::Trusted;
            }
        } else if (!revoked && known.verdict == KnownKey::Unknown) {
            known.verdict = KnownKey::Changed;
            known.where = path;
        }
        ssh_knownhosts_entry_free(entry);
    }
}

// The files to look in: the user's store of ours, this run's, and ~/.ssh/known_hosts
// (read only). Files of ours count only when the user alone could have written them.
std::vector<std::string> knownHostsFiles()
{
    std::vector<std::string> files;
    for (const std::string& path : {KnownHostsPath(), SessionKnownHostsPath()})
        if (TrustFileUsable(path))
            files.push_back(path);
    const std::string user = UserKnownHostsPath();
    if (!user.empty())
        files.push_back(user);
    return files;
}

// "trusted" wins over a changed key of another file (the user trusted the new key),
// a revoked key over everything.
KnownKey lookUpKey(const std::string& name, ssh_key key)
{
    KnownKey known;
    for (const std::string& path : knownHostsFiles()) {
        KnownKey one;
        lookUpFile(path, name, key, one);
        known.types.insert(known.types.end(), one.types.begin(), one.types.end());
        if (one.verdict == KnownKey::Revoked ||
            (one.verdict == KnownKey::Trusted && known.verdict != KnownKey::Revoked) ||
            (one.verdict == KnownKey::Changed && known.verdict == KnownKey::Unknown)) {
            known.verdict = one.verdict;
            known.where = one.where;
        }
    }
    return known;
}

// The host key algorithms to offer: those of the keys already known for the host first,
// so that a server with several keys shows the one that was trusted.
std::string hostKeyOrder(const std::vector<int>& known)
{
    std::vector<std::string> order;
    const auto add = [&](const char* list) {
        std::string all = list;
        size_t start = 0;
        while (start < all.size()) {
            size_t comma = all.find(',', start);
            if (comma == std::string::npos)
                comma = all.size();
            std::string one = all.substr(start, comma - start);
            if (std::find(order.begin(), order.end(), one) == order.end())
                order.push_back(one);
            start = comma + 1;
        }
    };
    for (int type : known) {
        switch (type) {
        case SSH_KEYTYPE_ED25519:
            add("ssh-ed25519");
            break;
        case SSH_KEYTYPE_ECDSA_P256:
            add("ecdsa-sha2-nistp256");
            break;
        case SSH_KEYTYPE_ECDSA_P384:
            add("ecdsa-sha2-nistp384");
            break;
        case SSH_KEYTYPE_ECDSA_P521:
            add("ecdsa-sha2-nistp521");
            break;
        case SSH_KEYTYPE_RSA:
            add("rsa-sha2-512,rsa-sha2-256");
            break;
        default:
            break;
        }
    }
    add("ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,"
        "rsa-sha2-256");
    std::string text;
    for (const std::string& one : order)
        text += (text.empty() ? "" : ",") + one;
    return text;
}

std::string homeSshFolder()
{
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) + "/.ssh" : std::string();
}

} // namespace

bool SplitSftpHost(const std::string& text, std::string& host, uint16_t& port)
{
    // A trailing "/" of a URL written "sftp://host/" names no folder here.
    std::string name = text;
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return SplitHostPort(name, INTERNET_DEFAULT_SFTP_PORT, host, port) &&
           host.find_first_of("/ \t@") == std::string::npos;
}

void SetKeyPassphrase(const std::string& keyFile, const std::string& passphrase)
{
    forgetPassphrase(keyFile);
    if (keyFile.empty() || passphrase.empty())
        return;
    std::lock_guard lock(g_passphraseMutex);
    g_passphrases[keyFile] = passphrase;
}

void SetKeyboardAnswers(const std::string& roundText, std::vector<std::string> answers)
{
    KeyboardRound round;
    if (!KeyboardRoundFromText(roundText, round)) {
        wipeAll(answers);
        return;
    }
    const std::string key = KeyboardRoundText(round);
    forgetKeyboardAnswers(key);
    if (answers.size() != round.prompts.size()) {
        wipeAll(answers);
        return;
    }
    std::lock_guard lock(g_answersMutex);
    g_keyboardAnswers[key] = std::move(answers);
}

SftpConnection::SftpConnection()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

SftpConnection::~SftpConnection()
{
    quit();
}

bool SftpConnection::fail(DWORD error)
{
    SetLastError(error);
    return false;
}

bool SftpConnection::sshFailure(const char* what)
{
    m_broken = true;
    if (m_interrupted)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (m_waitTimedOut) {
        AppendLastResponse(std::string(what) + ": the server did not answer in " +
                           std::to_string(m_timeoutMs / 1000) + " seconds.\r\n");
        return fail(ERROR_INTERNET_TIMEOUT);
    }
    const char* why = m_ssh ? ssh_get_error(m_ssh) : "";
    AppendLastResponse(std::string(what) + (why && *why ? ": " + std::string(why) : "") + "\r\n");
    if (why && (std::strstr(why, "imeout") || std::strstr(why, "timed out")))
        return fail(ERROR_INTERNET_TIMEOUT);
    return fail(ERROR_INTERNET_CONNECTION_ABORTED);
}

bool SftpConnection::usable()
{
    if (m_interrupted)
        return fail(ERROR_INVALID_HANDLE);
    if (m_broken || !m_channel)
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    return true;
}

void SftpConnection::interrupt()
{
    m_interrupted = true;
    m_waker.wake();
    std::lock_guard lock(m_fdMutex);
    // The waits of libssh, and authAnswer's, end at once on a socket shut down; m_fd
    // stays open until quit(), so its number is never another descriptor's meanwhile.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void SftpConnection::quit()
{
    if (m_channel) {
        if (!m_broken && !m_interrupted)
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    // libssh closes its duplicate of the socket (at the disconnect, or when freed), and
    // m_fd is closed here, under the lock, so that interrupt() on another thread never
    // shuts down a number a new descriptor may have taken.
    std::lock_guard lock(m_fdMutex);
    if (m_ssh && !m_broken && !m_interrupted)
        ssh_disconnect(m_ssh);
    if (m_ssh) {
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_broken = true;
}

bool SftpConnection::connectSocket(const std::string& host, uint16_t port, int& fd)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    NetResult last = NetResult::Failed;
    Socket socket;
    for (addrinfo* a = list; a; a = a->ai_next) {
        Address to;
        std::memcpy(&to.storage, a->ai_addr, a->ai_addrlen);
        to.length = a->ai_addrlen;
        last = ConnectTo(to, CurrentTimeouts().connectMs, socket, m_waker.fd());
        if (last == NetResult::Ok || m_interrupted)
            break;
    }
    ::freeaddrinfo(list);
    if (m_interrupted)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (last != NetResult::Ok)
        return fail(last == NetResult::Timeout ? ERROR_INTERNET_TIMEOUT
                                               : ERROR_INTERNET_CANNOT_CONNECT);
    std::lock_guard lock(m_fdMutex);
    fd = m_fd = socket.release();
    // An interrupt() before the socket was known here had nothing to shut down.
    if (m_interrupted)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    return true;
}

bool SftpConnection::open(const std::string& hostText, const std::string& user,
                          const std::string& password)
{
    m_timeoutMs = CurrentTimeouts().replyMs;
    std::string host;
    uint16_t port = 0;
    if (!SplitSftpHost(hostText, host, port))
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    m_host = host;
    m_port = port;
    int fd = -1;
    if (!connectSocket(host, port, fd))
        return false;
    m_ssh = ssh_new();
    if (!m_ssh)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    // Nothing of the system's or the user's ssh configuration changes where this session
    // goes or what it trusts: the site's own fields and the known_hosts files checked
    // below are the whole of it.
    bool no = false;
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, host.c_str());
    unsigned int portValue = port;
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &portValue);
#if defined(__x86_64__) || defined(__i386__)
    // On a processor with AES instructions AES-GCM (RFC 5647, under OpenSSH's names)
    // costs both ends far less processor time than ChaCha20-Poly1305, which libssh asks
    // for first, and a fast link's transfer is bound by the server's decryption: the same
    // ciphers as libssh's default, AES-GCM first. Elsewhere libssh's own order stands.
    if (__builtin_cpu_supports("aes")) {
        const char* ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                              "chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
        ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_C_S, ciphers);
        ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    }
#endif
    m_user = user;
    if (m_user.empty()) {
        // As OpenSSH's client: the local user's name.
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
            m_user = found->pw_name;
    }
    ssh_options_set(m_ssh, SSH_OPTIONS_USER, m_user.c_str());
    const std::string sshFolder = homeSshFolder();
    if (!sshFolder.empty())
        ssh_options_set(m_ssh, SSH_OPTIONS_SSH_DIR, sshFolder.c_str());
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(m_ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    long seconds = std::max(1, (std::max(CurrentTimeouts().connectMs, m_timeoutMs) + 999) / 1000);
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &seconds);
    const KnownKey known = lookUpKey(KnownHostName(host, port), nullptr);
    const std::string order = hostKeyOrder(known.types);
    ssh_options_set(m_ssh, SSH_OPTIONS_HOSTKEYS, order.c_str());
    // libssh closes the descriptor it is given whenever the connection breaks (a write
    // that fails, the server's end): it gets a duplicate, and m_fd stays this
    // connection's until quit().
    int sshFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (sshFd < 0)
        return fail(ERROR_INTERNET_INTERNAL_ERROR);
    ssh_options_set(m_ssh, SSH_OPTIONS_FD, &sshFd);
    if (ssh_connect(m_ssh) != SSH_OK)
        return sshFailure("The SSH connection could not be made");
    AppendLastResponse("Connected to " + KnownHostName(host, port) + " by SSH (" +
                       std::string(ssh_get_serverbanner(m_ssh) ? ssh_get_serverbanner(m_ssh)
                                                               : "no banner") +
                       ").\r\n");
    if (!checkHostKey(host, port) || !logIn(KnownHostName(host, port), m_user, password) || !startSftp())
        return false;
    const char* cipher = ssh_get_cipher_out(m_ssh);
    AppendLastResponse("The session is encrypted: SSH, cipher " +
                       std::string(cipher ? cipher : "unknown") + ".\r\n");
    std::string home;
    if (!realPath(".", home) || home.empty() || home[0] != '/')
        home = "/";
    m_folder = home;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool SftpConnection::checkHostKey(const std::string& host, uint16_t port)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_ssh, &key) != SSH_OK || !key)
        return sshFailure("The server gave no host key");
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    char* base64 = nullptr;
    HostKeyReport report;
    report.host = host;
    report.port = port;
    report.type = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key))
                                                          : "unknown";
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == SSH_OK) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        report.fingerprint = text ? text : "";
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK && base64) {
        report.key = base64;
        ssh_string_free_char(base64);
    }
    const KnownKey known = lookUpKey(KnownHostName(host, port), key);
    ssh_key_free(key);
    const std::string site = KnownHostName(host, port);
    switch (known.verdict) {
    case KnownKey::Trusted:
        AppendLastResponse("The server's " + report.type + " key " + report.fingerprint +
                           " is trusted.\r\n");
        return true;
    case KnownKey::Unknown:
        AppendLastResponse("The server's host key is not known.\r\n" + HostKeyReportText(report));
        m_broken = true;
        return fail(ERROR_INTERNET_SERVER_KEY_UNKNOWN);
    case KnownKey::Changed:
        AppendLastResponse(
            "The host key of " + site + " has changed since it was trusted (in " + known.where +
            "): the server now shows the " + report.type + " key " + report.fingerprint +
            ". Someone may be posing as the server, so no password was sent. If you know why "
            "the key changed, remove the host's line from that file and connect again.\r\n");
        m_broken = true;
        return fail(ERROR_INTERNET_SERVER_KEY_CHANGED);
    case KnownKey::Revoked:
        AppendLastResponse("The host key of " + site + " (" + report.type + " " +
                           report.fingerprint + ") is marked revoked in " + known.where +
                           ": no password was sent.\r\n");
        m_broken = true;
        return fail(ERROR_INTERNET_SERVER_KEY_CHANGED);
    }
    return false;
}

bool SftpConnection::logIn(const std::string& server, const std::string& user,
                           const std::string& password)
{
    int rc = authAnswer([&] { return ssh_userauth_none(m_ssh, nullptr); });
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (rc == SSH_AUTH_ERROR)
        return sshFailure("The log-in failed");
    const int methods = ssh_userauth_list(m_ssh, nullptr);
    std::string offered, tried, needsPassphrase;
    const auto note = [](std::string& list, const std::string& what) {
        list += (list.empty() ? "" : ", ") + what;
    };
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        note(offered, "public key");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        note(offered, "password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        note(offered, "keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        note(offered, "GSSAPI");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        note(offered, "host-based");
    const auto result = [&](int code) {
        if (code == SSH_AUTH_ERROR) {
            sshFailure("The log-in failed");
            return -1;
        }
        return code == SSH_AUTH_SUCCESS ? 1 : 0;
    };

    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        const char* agent = std::getenv("SSH_AUTH_SOCK");
        if (agent && *agent) {
            note(tried, "the SSH agent's keys");
            if (int r = result(authAnswer([&] { return ssh_userauth_agent(m_ssh, nullptr); }));
                r != 0)
                return r > 0;
        }
        const std::string folder = homeSshFolder();
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            if (folder.empty())
                break;
            const std::string path = folder + "/" + name;
            ssh_key pub = nullptr;
            if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) != SSH_OK) {
                ssh_key_free(pub);
                if (::access(path.c_str(), R_OK) != 0)
                    continue;
                pub = nullptr;
            }
            int offeredKey = SSH_AUTH_SUCCESS;
            if (pub) {
                // The public half first: a key the server would not take is never opened.
                offeredKey =
                    authAnswer([&] { return ssh_userauth_try_publickey(m_ssh, nullptr, pub); });
                ssh_key_free(pub);
                if (offeredKey == SSH_AUTH_ERROR)
                    return result(offeredKey) > 0;
            }
            if (offeredKey != SSH_AUTH_SUCCESS) {
                note(tried, "the key ~/.ssh/" + std::string(name) + " (not accepted)");
                continue;
            }
            ssh_key priv = nullptr;
            if (ssh_pki_import_privkey_file(path.c_str(), nullptr, noPassphrase, nullptr,
                                            &priv) != SSH_OK) {
                ssh_key_free(priv);
                priv = nullptr;
                // The server takes this key: with the passphrase the caller gave, once.
                const std::string passphrase = passphraseOf(path);
                if (passphrase.empty() ||
                    ssh_pki_import_privkey_file(path.c_str(), passphrase.c_str(), noPassphrase,
                                                nullptr, &priv) != SSH_OK) {
                    ssh_key_free(priv);
                    if (!passphrase.empty())
                        forgetPassphrase(path);
                    if (needsPassphrase.empty())
                        needsPassphrase = path;
                    note(tried, "the key ~/.ssh/" + std::string(name) +
                                    (passphrase.empty() ? " (it needs its passphrase)"
                                                        : " (the passphrase did not open it)"));
                    continue;
                }
            }
            note(tried, "the key ~/.ssh/" + std::string(name));
            const int r =
                result(authAnswer([&] { return ssh_userauth_publickey(m_ssh, nullptr, priv); }));
            ssh_key_free(priv);
            if (r != 0)
                return r > 0;
        }
    }
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && !password.empty()) {
        note(tried, "the password");
        if (int r = result(authAnswer(
                [&] { return ssh_userauth_password(m_ssh, nullptr, password.c_str()); }));
            r != 0)
            return r > 0;
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        // Keyboard-interactive (RFC 4256): a round the caller answered before (the same
        // questions of the same server and user) takes those answers; the stored password
        // answers a round that asks one hidden question, once; any other round is described
        // in the last reply for the caller to ask the user, and the connect ends before
        // anything is sent for it.
        note(tried, password.empty() ? "keyboard-interactive"
                                     : "keyboard-interactive with the password");
        bool passwordGiven = false;
        std::vector<std::string> usedKeys;
        rc = authAnswer([&] { return ssh_userauth_kbdint(m_ssh, nullptr, nullptr); });
        for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
            KeyboardRound asked;
            asked.server = server;
            asked.user = user;
            asked.name = boundedText(ssh_userauth_kbdint_getname(m_ssh));
            asked.instruction = boundedText(ssh_userauth_kbdint_getinstruction(m_ssh));
            const int prompts = ssh_userauth_kbdint_getnprompts(m_ssh);
            if (prompts < 0 || static_cast<size_t>(prompts) > MaxKeyboardPrompts) {
                AppendLastResponse("The server asked " + std::to_string(prompts) +
                                   " questions at once; at most " +
                                   std::to_string(MaxKeyboardPrompts) + " are answered.\r\n");
                break;
            }
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                const char* text = ssh_userauth_kbdint_getprompt(m_ssh, i, &echo);
                asked.prompts.push_back({boundedText(text), echo != 0});
            }
            const std::string key = KeyboardRoundText(asked);
            std::vector<std::string> answers;
            if (prompts == 0) {
                // A round of instructions only: nothing to answer.
            } else if (keyboardAnswersOf(key, answers)) {
                usedKeys.push_back(key);
                for (int i = 0; i < prompts; ++i)
                    ssh_userauth_kbdint_setanswer(m_ssh, i, answers[i].c_str());
                wipeAll(answers);
            } else if (prompts == 1 && !asked.prompts[0].echo && !password.empty() &&
                       !passwordGiven) {
                passwordGiven = true;
                ssh_userauth_kbdint_setanswer(m_ssh, 0, password.c_str());
            } else if (needsPassphrase.empty()) {
                // The key's passphrase, where one is needed, is asked first: with it the
                // key may log in without any questions.
                m_broken = true;
                AppendLastResponse("The server asks questions to log in as " + user +
                                   " (keyboard-interactive).\r\n" + KeyboardRoundText(asked));
                return fail(ERROR_INTERNET_KEYBOARD_QUESTIONS);
            } else {
                break;
            }
            rc = authAnswer([&] { return ssh_userauth_kbdint(m_ssh, nullptr, nullptr); });
        }
        // Answers that did not log in are not given again: they were wrong, or could
        // only be used once.
        if (rc != SSH_AUTH_SUCCESS)
            for (const std::string& key : usedKeys)
                forgetKeyboardAnswers(key);
        if (int r = result(rc); r != 0)
            return r > 0;
    }
    m_broken = true;
    AppendLastResponse("The server refused the log-in as " + user + ". It offered: " +
                       (offered.empty() ? "no method" : offered) +
                       ". Tried: " + (tried.empty() ? "nothing it offered" : tried) + ".\r\n");
    if (!needsPassphrase.empty()) {
        AppendLastResponse("SSH key needing its passphrase: " + needsPassphrase + "\r\n");
        return fail(ERROR_INTERNET_KEY_PASSPHRASE_NEEDED);
    }
    return fail(ERROR_INTERNET_LOGIN_FAILURE);
}

int SftpConnection::authAnswer(const std::function<int()>& request)
{
    // libssh (0.10) waits for the answer to a log-in request without looking at the
    // connection's state: once a request could not be sent (the socket shut down by
    // interrupt(), or broken by the server), it has closed its descriptor and polls
    // nothing until its whole timeout has run out. So the request is made without
    // blocking, and the wait is here, on m_fd: it ends with the answer, with the
    // connection, at an interrupt, or when the server has not answered in time.
    ssh_set_blocking(m_ssh, 0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    int rc = SSH_AUTH_ERROR;
    for (;;) {
        rc = request();
        if (rc != SSH_AUTH_AGAIN)
            break;
        if (m_interrupted || ssh_get_fd(m_ssh) == SSH_INVALID_SOCKET ||
            (ssh_get_status(m_ssh) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
            rc = SSH_AUTH_ERROR;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            m_waitTimedOut = true;
            rc = SSH_AUTH_ERROR;
            break;
        }
        // What libssh has read is handled by now; it waits for more, or to send the
        // rest of a request.
        pollfd p{m_fd, POLLIN, 0};
        if (ssh_get_poll_flags(m_ssh) & SSH_WRITE_PENDING)
            p.events |= POLLOUT;
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
    ssh_set_blocking(m_ssh, 1);
    return rc;
}

bool SftpConnection::startSftp()
{
    m_channel = ssh_channel_new(m_ssh);
    if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK)
        return sshFailure("The SSH session channel could not be opened");
    if (ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK)
        return sshFailure("The server offers no SFTP");
    std::string init;
    putU32(init, 3);
    std::string wire;
    putU32(wire, static_cast<uint32_t>(init.size() + 1));
    wire += char(FxpInit);
    wire += init;
    if (!sendRaw(wire))
        return false;
    // The version reply has no id: its fields follow the type at once.
    if (!fillInput(4))
        return false;
    Reader lengthReader{input()};
    const uint32_t length = lengthReader.u32();
    if (length < 5 || length > MaxPacket)
        return badReply();
    if (!fillInput(4 + length))
        return false;
    const std::string body(input().substr(4, length));
    m_inPos += 4 + length;
    Reader r{body};
    if (static_cast<uint8_t>(body[0]) != FxpVersion) {
        return badReply();
    }
    r.pos = 1;
    const uint32_t version = r.u32();
    if (!r.ok || version < 3) {
        AppendLastResponse("The server speaks SFTP version " + std::to_string(version) +
                           "; version 3 is needed.\r\n");
        return badReply();
    }
    bool limits = false;
    while (r.ok && r.pos < body.size()) {
        const std::string name = r.string();
        const std::string data = r.string();
        if (name == "posix-rename@openssh.com")
            m_posixRename = true;
        else if (name == "copy-data")
            m_copyData = true;
        else if (name == "limits@openssh.com")
            limits = true;
    }
    AppendLastResponse("SFTP version 3" + std::string(m_posixRename ? ", posix-rename" : "") +
                       (m_copyData ? ", copy-data" : "") + (limits ? ", limits" : "") + ".\r\n");
    if (limits) {
        // limits@openssh.com (OpenSSH's PROTOCOL.sftp section 4.8): the largest packet,
        // read and write the server takes.
        std::string payload;
        putString(payload, "limits@openssh.com");
        Packet reply;
        if (!call(FxpExtended, payload, reply))
            return false;
        if (reply.type == FxpExtendedReply) {
            Reader l{reply.body};
            const uint64_t packet = l.u64(), read = l.u64(), write = l.u64();
            if (l.ok) {
                constexpr uint64_t Largest = 255 * 1024;
                if (read >= 1024)
                    m_readLength = static_cast<size_t>(std::min(read, Largest));
                if (write >= 1024)
                    m_writeLength = static_cast<size_t>(std::min(write, Largest));
                if (packet >= 1024)
                    m_maxPacket = static_cast<size_t>(std::min<uint64_t>(packet, MaxPacket));
                m_writeLength = std::min(m_writeLength, m_maxPacket - 1024);
            }
        }
    }
    return true;
}

bool SftpConnection::sendRaw(const std::string& wire)
{
    size_t sent = 0;
    while (sent < wire.size()) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(wire.size() - sent, 1u << 20));
        const int n = ssh_channel_write(m_channel, wire.data() + sent, chunk);
        if (n <= 0)
            return sshFailure(n == 0 ? "The server stopped taking data" : "Sending failed");
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool SftpConnection::send(uint8_t type, uint32_t id, const std::string& payload)
{
    std::string wire;
    wire.reserve(payload.size() + 9);
    putU32(wire, static_cast<uint32_t>(payload.size() + 5));
    wire += char(type);
    putU32(wire, id);
    wire += payload;
    return sendRaw(wire);
}

bool SftpConnection::fillInput(size_t need)
{
    while (m_inEnd - m_inPos < need) {
        if (m_interrupted)
            return fail(ERROR_INVALID_HANDLE);
        // The bytes not yet taken move to the front once the room behind them is short;
        // the buffer is made once (zero-filling it on every read would cost more than
        // the copy), large enough that libssh keeps the channel's window that wide.
        if (m_inPos > 0 && (m_in.size() - m_inEnd < ChannelRead / 2 || m_inPos == m_inEnd)) {
            std::memmove(m_in.data(), m_in.data() + m_inPos, m_inEnd - m_inPos);
            m_inEnd -= m_inPos;
            m_inPos = 0;
        }
        if (m_in.size() < m_inEnd + std::max(need, ChannelRead / 2))
            m_in.resize(m_inEnd + std::max(need, ChannelRead));
        const size_t room = m_in.size() - m_inEnd;
        const int n = ssh_channel_read_timeout(m_channel, m_in.data() + m_inEnd,
                                               static_cast<uint32_t>(room), 0, m_timeoutMs);
        if (n > 0) {
            m_inEnd += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 && !ssh_channel_is_eof(m_channel) && ssh_channel_is_open(m_channel) &&
            !m_interrupted) {
            m_broken = true;
            AppendLastResponse("The server did not answer within " +
                               std::to_string(m_timeoutMs / 1000) + " seconds.\r\n");
            return fail(ERROR_INTERNET_TIMEOUT);
        }
        return sshFailure("The server ended the SFTP session");
    }
    return true;
}

bool SftpConnection::receive(Packet& packet)
{
    if (!fillInput(4))
        return false;
    Reader lengthReader{input()};
    const uint32_t length = lengthReader.u32();
    if (length < 5 || length > MaxPacket) {
        m_broken = true;
        AppendLastResponse("The server sent an SFTP packet of " + std::to_string(length) +
                           " bytes.\r\n");
        return fail(ERROR_INTERNET_BAD_REPLY);
    }
    if (!fillInput(4 + size_t(length)))
        return false;
    const char* p = m_in.data() + m_inPos + 4;
    // The body stays where it arrived until the next read of the channel.
    packet.type = static_cast<uint8_t>(p[0]);
    const auto* u = reinterpret_cast<const unsigned char*>(p + 1);
    packet.id = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
    packet.body = std::string_view(p + 5, length - 5);
    m_inPos += 4 + size_t(length);
    return true;
}

bool SftpConnection::call(uint8_t type, const std::string& payload, Packet& reply)
{
    if (!usable())
        return false;
    const uint32_t id = nextId();
    if (!send(type, id, payload))
        return false;
    // Replies of requests given up earlier are passed over; this request's comes in
    // its turn.
    for (;;) {
        if (!receive(reply))
            return false;
        if (reply.id == id)
            return true;
    }
}

bool SftpConnection::refusal(const Packet& status, const std::string& path)
{
    Reader r{status.body};
    const uint32_t code = r.u32();
    std::string message = r.string();
    if (message.empty())
        message = statusWords(code);
    // A reply line as an FTP server's would be, so the server log and the messages read
    // alike for both kinds of site.
    AppendLastResponse("550 " + path + ": " + message + "\r\n");
    return fail(code == FxNoSuchFile ? ERROR_INTERNET_EXTENDED_ERROR
                                     : ERROR_INTERNET_EXTENDED_ERROR);
}

bool SftpConnection::expectStatus(uint8_t type, const std::string& payload, const std::string& path)
{
    Packet reply;
    if (!call(type, payload, reply))
        return false;
    if (reply.type != FxpStatus)
        return badReply();
    Reader r{reply.body};
    if (r.u32() != FxOk)
        return refusal(reply, path);
    return true;
}

bool SftpConnection::pathCall(uint8_t type, const std::string& path, uint8_t wanted,
                              Packet& reply)
{
    std::string payload;
    putString(payload, path);
    if (!call(type, payload, reply))
        return false;
    if (reply.type == FxpStatus)
        return refusal(reply, path);
    return reply.type == wanted || badReply();
}

bool SftpConnection::badReply()
{
    m_broken = true;
    return fail(ERROR_INTERNET_BAD_REPLY);
}

bool SftpConnection::firstName(uint8_t type, const std::string& path, std::string& out)
{
    Packet reply;
    if (!pathCall(type, path, FxpName, reply))
        return false;
    Reader r{reply.body};
    if (r.u32() < 1)
        return badReply();
    out = r.string();
    return r.ok || badReply();
}

bool SftpConnection::realPath(const std::string& path, std::string& out)
{
    return firstName(FxpRealpath, path, out);
}

bool SftpConnection::readLink(const std::string& path, std::string& target)
{
    return firstName(FxpReadlink, path, target);
}

bool SftpConnection::stat(const std::string& path, SftpAttributes& out, bool followLinks)
{
    Packet reply;
    if (!pathCall(followLinks ? FxpStat : FxpLstat, path, FxpAttrs, reply))
        return false;
    Reader r{reply.body};
    out = r.attributes();
    return r.ok || badReply();
}

bool SftpConnection::openHandle(uint8_t type, const std::string& payload, const std::string& path,
                                std::string& handle)
{
    Packet reply;
    if (!call(type, payload, reply))
        return false;
    if (reply.type == FxpStatus)
        return refusal(reply, path);
    Reader r{reply.body};
    handle = r.string();
    if (reply.type != FxpHandle || !r.ok) {
        return badReply();
    }
    return true;
}

bool SftpConnection::closeHandle(const std::string& handle, const std::string& path)
{
    std::string payload;
    putString(payload, handle);
    return expectStatus(FxpClose, payload, path);
}

bool SftpConnection::readNames(const std::string& handle, std::vector<SftpEntry>& out, bool& end)
{
    std::string payload;
    putString(payload, handle);
    Packet reply;
    if (!call(FxpReaddir, payload, reply))
        return false;
    if (reply.type == FxpStatus) {
        Reader s{reply.body};
        if (s.u32() == FxEof) {
            end = true;
            return true;
        }
        return refusal(reply, "");
    }
    Reader r{reply.body};
    const uint32_t count = r.u32();
    if (reply.type != FxpName) {
        return badReply();
    }
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        SftpEntry e;
        e.name = r.string();
        r.string(); // the "ls -l" line, which the attributes make needless
        e.attributes = r.attributes();
        if (r.ok)
            out.push_back(std::move(e));
    }
    if (!r.ok) {
        return badReply();
    }
    return true;
}

bool SftpConnection::list(const std::string& path,
                          const std::function<bool(std::vector<SftpEntry>&)>& onBatch)
{
    std::string payload, handle;
    putString(payload, path);
    if (!openHandle(FxpOpendir, payload, path, handle))
        return false;
    bool end = false, go = true;
    std::vector<SftpEntry> batch;
    while (!end && go) {
        batch.clear();
        if (!readNames(handle, batch, end)) {
            if (!m_broken)
                closeHandle(handle, path);
            return false;
        }
        std::erase_if(batch, [](const SftpEntry& e) { return e.name == "." || e.name == ".."; });
        if (!batch.empty())
            go = onBatch(batch);
    }
    // Stopped by the caller, the listing is what it is; a session that failed meanwhile
    // fails it.
    if (m_broken || m_interrupted)
        return usable();
    return closeHandle(handle, path) || !go;
}

bool SftpConnection::lookUpLinks(const std::string& folder, std::vector<SftpEntry>& entries)
{
    struct Asked
    {
        size_t entry;
        bool target; // READLINK, else STAT
    };
    std::map<uint32_t, Asked> asked;
    constexpr size_t Window = 128; // requests in flight
    size_t next = 0;
    for (;;) {
        while (asked.size() < Window && next < entries.size()) {
            const size_t i = next++;
            if (!entries[i].attributes.isLink())
                continue;
            std::string payload;
            putString(payload, folder == "/" ? "/" + entries[i].name : folder + "/" + entries[i].name);
            for (const bool target : {true, false}) {
                const uint32_t id = nextId();
                if (!send(target ? FxpReadlink : FxpStat, id, payload))
                    return false;
                asked[id] = {i, target};
            }
        }
        if (asked.empty())
            return true;
        Packet reply;
        if (!receive(reply))
            return false;
        auto it = asked.find(reply.id);
        if (it == asked.end())
            continue;
        SftpEntry& e = entries[it->second.entry];
        Reader r{reply.body};
        // A link the server cannot read or follow stays a link without those facts.
        if (it->second.target && reply.type == FxpName && r.u32() >= 1) {
            e.linkTarget = r.string();
        } else if (!it->second.target && reply.type == FxpAttrs) {
            e.followed = r.attributes();
            e.hasFollowed = r.ok;
        }
        asked.erase(it);
    }
}

bool SftpConnection::makeFolder(const std::string& path)
{
    std::string payload;
    putString(payload, path);
    putU32(payload, 0); // no attributes: the server's umask decides
    return expectStatus(FxpMkdir, payload, path);
}

bool SftpConnection::setTimes(const std::string& path, uint32_t accessed, uint32_t modified)
{
    // draft-ietf-secsh-filexfer-02 section 6.9: SETSTAT with only the times present
    // leaves size, owner and permissions as they are.
    std::string payload;
    putString(payload, path);
    putU32(payload, AttrTimes);
    putU32(payload, accessed);
    putU32(payload, modified);
    return expectStatus(FxpSetstat, payload, path);
}

bool SftpConnection::removeFolder(const std::string& path)
{
    std::string payload;
    putString(payload, path);
    return expectStatus(FxpRmdir, payload, path);
}

bool SftpConnection::remove(const std::string& path)
{
    std::string payload;
    putString(payload, path);
    return expectStatus(FxpRemove, payload, path);
}

bool SftpConnection::rename(const std::string& from, const std::string& to)
{
    std::string payload;
    if (m_posixRename) {
        // OpenSSH's PROTOCOL.sftp section 4.3: rename(2), which replaces the target.
        putString(payload, "posix-rename@openssh.com");
        putString(payload, from);
        putString(payload, to);
        return expectStatus(FxpExtended, payload, from);
    }
    putString(payload, from);
    putString(payload, to);
    return expectStatus(FxpRename, payload, from);
}

bool SftpConnection::copy(const std::string& from, const std::string& to)
{
    if (!m_copyData) {
        AppendLastResponse("502 The server does not copy files (no copy-data extension).\r\n");
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    std::string payload, source, target;
    putString(payload, from);
    putU32(payload, FxfRead);
    putU32(payload, 0);
    if (!openHandle(FxpOpen, payload, from, source))
        return false;
    payload.clear();
    putString(payload, to);
    putU32(payload, FxfWrite | FxfCreat | FxfTrunc);
    putU32(payload, 0);
    if (!openHandle(FxpOpen, payload, to, target)) {
        if (!m_broken)
            closeHandle(source, from);
        return false;
    }
    // draft-ietf-secsh-filexfer-extensions-00 section 7: "copy-data" of the whole file
    // (length 0 reads to the end) from one open handle into another.
    payload.clear();
    putString(payload, "copy-data");
    putString(payload, source);
    putU64(payload, 0);
    putU64(payload, 0);
    putString(payload, target);
    putU64(payload, 0);
    const bool copied = expectStatus(FxpExtended, payload, from);
    const bool closedSource = !m_broken && closeHandle(source, from);
    const bool closedTarget = !m_broken && closeHandle(target, to);
    return copied && closedSource && closedTarget;
}

bool SftpConnection::openFile(const std::string& path, bool upload, uint64_t offset,
                              SftpTransfer& t)
{
    t = SftpTransfer{};
    t.path = path;
    t.upload = upload;
    t.offset = t.nextOffset = offset;
    std::string payload;
    putString(payload, path);
    putU32(payload, upload ? (FxfWrite | FxfCreat | (offset == 0 ? uint32_t(FxfTrunc) : 0u)) : FxfRead);
    putU32(payload, 0);
    if (!openHandle(FxpOpen, payload, path, t.handle))
        return false;
    if (!upload) {
        // The size the whole download must come to, as SIZE gives it for FTP.
        std::string handle;
        putString(handle, t.handle);
        Packet reply;
        if (!call(FxpFstat, handle, reply))
            return false;
        if (reply.type == FxpAttrs) {
            Reader r{reply.body};
            const SftpAttributes a = r.attributes();
            if (r.ok && a.hasSize)
                t.expected = static_cast<int64_t>(a.size);
            if (r.ok && a.isDir()) {
                closeHandle(t.handle, path);
                t.finished = true;
                AppendLastResponse("550 " + path + ": is a folder\r\n");
                return fail(ERROR_INTERNET_EXTENDED_ERROR);
            }
        }
        if (t.expected >= 0 && offset > static_cast<uint64_t>(t.expected)) {
            closeHandle(t.handle, path);
            t.finished = true;
            AppendLastResponse("550 " + path + ": the restart offset " + std::to_string(offset) +
                               " is past the file's end (" + std::to_string(t.expected) +
                               " bytes)\r\n");
            return fail(ERROR_INTERNET_EXTENDED_ERROR);
        }
    }
    return true;
}

bool SftpConnection::requestReads(SftpTransfer& t)
{
    // Past the size the server gave, one request at a time finds the end (or the bytes
    // of a file that grew meanwhile).
    const uint64_t known = t.expected >= 0 ? static_cast<uint64_t>(t.expected) : UINT64_MAX;
    while (t.inFlight.size() < MaxInFlight && t.nextOffset < t.endAt) {
        bool beyond = false;
        for (const auto& [id, request] : t.inFlight)
            beyond = beyond || request.offset >= known;
        if (t.nextOffset >= known && beyond)
            break;
        uint32_t length = static_cast<uint32_t>(m_readLength);
        if (t.nextOffset < known)
            length = static_cast<uint32_t>(std::min<uint64_t>(length, known - t.nextOffset));
        std::string payload;
        putString(payload, t.handle);
        putU64(payload, t.nextOffset);
        putU32(payload, length);
        const uint32_t id = nextId();
        if (!send(FxpRead, id, payload))
            return false;
        t.inFlight[id] = {t.nextOffset, length};
        t.nextOffset += length;
    }
    return true;
}

bool SftpConnection::takeReadReply(SftpTransfer& t)
{
    Packet reply;
    if (!receive(reply))
        return false;
    auto it = t.inFlight.find(reply.id);
    if (it == t.inFlight.end())
        return true; // a reply of a request given up earlier
    const SftpTransfer::Request request = it->second;
    t.inFlight.erase(it);
    if (reply.type == FxpStatus) {
        Reader r{reply.body};
        if (r.u32() == FxEof) {
            t.endAt = std::min(t.endAt, request.offset);
            return true;
        }
        t.failed = true;
        return refusal(reply, t.path);
    }
    if (reply.type != FxpData) {
        return badReply();
    }
    Reader r{reply.body};
    std::string data = r.string();
    if (!r.ok || data.size() > request.length) {
        return badReply();
    }
    if (data.empty()) {
        t.endAt = std::min(t.endAt, request.offset);
        return true;
    }
    if (data.size() < request.length) {
        // A short read is no end (SFTP section 6.4): the rest is asked for again.
        std::string payload;
        putString(payload, t.handle);
        putU64(payload, request.offset + data.size());
        const uint32_t rest = request.length - static_cast<uint32_t>(data.size());
        putU32(payload, rest);
        const uint32_t id = nextId();
        if (!send(FxpRead, id, payload))
            return false;
        t.inFlight[id] = {request.offset + data.size(), rest};
    }
    // ready holds the bytes from offset + received on; data that continue them join
    // them, data past a gap wait their turn.
    const uint64_t readyEnd = t.offset + t.received + (t.ready.size() - t.readyPos);
    if (request.offset != readyEnd) {
        t.early.emplace(request.offset, std::move(data));
        return true;
    }
    if (t.readyPos == t.ready.size()) {
        t.ready = std::move(data);
        t.readyPos = 0;
    } else {
        if (t.readyPos > 0) {
            t.ready.erase(0, t.readyPos);
            t.readyPos = 0;
        }
        t.ready += data;
    }
    return true;
}

bool SftpConnection::fillReady(SftpTransfer& t)
{
    while (t.readyPos == t.ready.size() && !t.eof) {
        // What arrived ahead comes first when its turn has come.
        const uint64_t next = t.offset + t.received;
        if (auto it = t.early.find(next); it != t.early.end()) {
            t.ready = std::move(it->second);
            t.readyPos = 0;
            t.early.erase(it);
            break;
        }
        if (next >= t.endAt) {
            t.eof = true;
            break;
        }
        if (!requestReads(t))
            return false;
        if (t.inFlight.empty()) {
            t.eof = true;
            break;
        }
        if (!takeReadReply(t))
            return false;
    }
    return true;
}

bool SftpConnection::read(SftpTransfer& t, char* out, size_t want, size_t& got)
{
    got = 0;
    if (t.finished)
        return true;
    while (got < want) {
        if (!fillReady(t))
            return false;
        if (t.readyPos == t.ready.size())
            break;
        const size_t n = std::min(want - got, t.ready.size() - t.readyPos);
        std::memcpy(out + got, t.ready.data() + t.readyPos, n);
        t.readyPos += n;
        t.received += n;
        got += n;
    }
    if (t.eof && t.readyPos == t.ready.size() && got < want)
        return finish(t);
    return true;
}

bool SftpConnection::readToFile(SftpTransfer& t, int fd, size_t want, size_t& done,
                                int& localError)
{
    done = 0;
    localError = 0;
    if (t.finished)
        return true;
    while (done < want) {
        if (!fillReady(t))
            return false;
        if (t.readyPos == t.ready.size())
            break;
        const size_t n = std::min(want - done, t.ready.size() - t.readyPos);
        const ssize_t w = ::write(fd, t.ready.data() + t.readyPos, n);
        if (w <= 0) {
            localError = w < 0 ? errno : ENOSPC;
            if (localError == EINTR)
                continue;
            drain(t);
            return fail(ERROR_LOCAL_FILE | static_cast<DWORD>(localError & 0xffff));
        }
        t.readyPos += static_cast<size_t>(w);
        t.received += static_cast<size_t>(w);
        done += static_cast<size_t>(w);
    }
    if (t.eof && t.readyPos == t.ready.size() && done < want)
        return finish(t);
    return true;
}

bool SftpConnection::takeWriteReply(SftpTransfer& t)
{
    Packet reply;
    if (!receive(reply))
        return false;
    auto it = t.inFlight.find(reply.id);
    if (it == t.inFlight.end())
        return true;
    t.inFlight.erase(it);
    Reader r{reply.body};
    if (reply.type != FxpStatus)
        return badReply();
    if (r.u32() != FxOk) {
        t.failed = true;
        return refusal(reply, t.path);
    }
    return true;
}

bool SftpConnection::sendWrite(SftpTransfer& t, const char* data, size_t size)
{
    if (t.failed)
        return fail(ERROR_INTERNET_EXTENDED_ERROR);
    while (size > 0) {
        while (t.inFlight.size() >= MaxInFlight)
            if (!takeWriteReply(t))
                return false;
        const uint32_t n = static_cast<uint32_t>(std::min(size, m_writeLength));
        std::string wire;
        wire.reserve(n + 64);
        putU32(wire, static_cast<uint32_t>(1 + 4 + 4 + t.handle.size() + 8 + 4 + n));
        wire += char(FxpWrite);
        const uint32_t id = nextId();
        putU32(wire, id);
        putString(wire, t.handle);
        putU64(wire, t.nextOffset);
        putU32(wire, n);
        wire.append(data, n);
        if (!sendRaw(wire))
            return false;
        t.inFlight[id] = {t.nextOffset, n};
        t.nextOffset += n;
        t.received += n;
        data += n;
        size -= n;
        // Acks that have arrived are taken as they come, without waiting.
        while (!t.inFlight.empty() && m_inEnd - m_inPos >= 4 + 13) {
            if (!takeWriteReply(t))
                return false;
        }
    }
    return true;
}

bool SftpConnection::write(SftpTransfer& t, const char* in, size_t size)
{
    if (t.finished || !t.upload)
        return fail(ERROR_INVALID_HANDLE);
    return sendWrite(t, in, size);
}

bool SftpConnection::writeFromFile(SftpTransfer& t, int fd, size_t size, size_t& done,
                                   int& localError)
{
    done = 0;
    localError = 0;
    if (t.finished || !t.upload)
        return fail(ERROR_INVALID_HANDLE);
    std::vector<char> buffer(std::min<size_t>(size, 4u << 20));
    while (done < size) {
        const size_t want = std::min(buffer.size(), size - done);
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file that shrank while it is sent fails rather than leave a short file.
            localError = n < 0 ? errno : ENODATA;
            return fail(ERROR_LOCAL_FILE | static_cast<DWORD>(localError & 0xffff));
        }
        if (!sendWrite(t, buffer.data(), static_cast<size_t>(n)))
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SftpConnection::drain(SftpTransfer& t)
{
    while (!t.inFlight.empty()) {
        Packet reply;
        if (!receive(reply))
            return false;
        auto it = t.inFlight.find(reply.id);
        if (it == t.inFlight.end())
            continue;
        t.inFlight.erase(it);
        if (t.upload && reply.type == FxpStatus) {
            Reader r{reply.body};
            if (r.u32() != FxOk && !t.failed) {
                t.failed = true;
                refusal(reply, t.path);
            }
        }
    }
    return true;
}

bool SftpConnection::finish(SftpTransfer& t)
{
    if (t.finished)
        return !t.failed;
    t.finished = true;
    if (m_broken || m_interrupted || !m_channel)
        return usable();
    DWORD error = t.failed ? GetLastError() : ERROR_SUCCESS;
    // The close goes at once behind what is in flight, and the replies of both come in
    // one wait: the server takes a handle's requests in their order (OpenSSH's does), and
    // one that did not would fail the writes after the close, never pass them silently.
    std::string payload;
    putString(payload, t.handle);
    // An upload's FSTAT goes just before the close, behind its writes, so the size the
    // server holds comes in the same wait (the caller's check of it needs no stat after).
    const uint32_t fstatId = t.upload && !t.failed ? nextId() : 0;
    if (fstatId && !send(FxpFstat, fstatId, payload))
        return false;
    const uint32_t closeId = nextId();
    if (!send(FxpClose, closeId, payload))
        return false;
    bool closeAnswered = false, closed = false, fstatAnswered = fstatId == 0;
    while (!t.inFlight.empty() || !closeAnswered || !fstatAnswered) {
        Packet reply;
        if (!receive(reply))
            return false;
        if (fstatId && reply.id == fstatId) {
            fstatAnswered = true;
            Reader a{reply.body};
            if (reply.type == FxpAttrs) {
                t.closedAttributes = a.attributes();
                t.closedAttributesKnown = a.ok;
            }
            continue;
        }
        Reader r{reply.body};
        const bool ok = reply.type == FxpStatus && r.u32() == FxOk;
        if (reply.id == closeId) {
            closeAnswered = true;
            closed = ok;
            if (!ok && !t.failed) {
                refusal(reply, t.path);
                error = GetLastError();
            }
            continue;
        }
        auto it = t.inFlight.find(reply.id);
        if (it == t.inFlight.end())
            continue;
        t.inFlight.erase(it);
        if (t.upload && !ok && !t.failed) {
            t.failed = true;
            refusal(reply, t.path);
            error = GetLastError();
        }
    }
    if (t.failed || !closed) {
        t.closedAttributesKnown = false;
        return fail(error ? error : ERROR_INTERNET_EXTENDED_ERROR);
    }
    // A download that ended before the size the server gave when it opened: the file
    // changed meanwhile, and what arrived is not the file.
    if (!t.upload && t.eof && t.expected >= 0 &&
        t.offset + t.received < static_cast<uint64_t>(t.expected)) {
        AppendLastResponse("426 " + t.path + ": the file ended after " +
                           std::to_string(t.offset + t.received) + " of " +
                           std::to_string(t.expected) + " bytes\r\n");
        return fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return true;
}

std::string SftpConnection::absolute(const std::string& path) const
{
    const std::string whole = !path.empty() && path[0] == '/' ? path : m_folder + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t slash = whole.find('/', start);
        if (slash == std::string::npos)
            slash = whole.size();
        const std::string part = whole.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

} // namespace skwinet
