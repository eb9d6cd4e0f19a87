/*
 * Runs vsftpd as a child process that a test can start, stop and restart. start() makes sure there
 * is a certificate, then lets startOnce() choose a port, write the configuration, fork and wait
 * until the child itself listens. m_pid ties the methods together: it is positive while a child is
 * held and -1 otherwise, and stop() relies on that. When the server cannot be started, m_error
 * describes the last attempt.
 */
#include "tlsftpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Counts for one attempt; with the five attempts of start() a failure can take about 5 x 20 s =
// 100 s.
constexpr int StartTimeoutMs = 20000;

// Binds to port 0, which makes the kernel pick a free one, and reads the choice back. The socket
// is closed again, so the port is free only at that moment. Returns 0 when a call fails.
uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Shows only that something listens on the port, not who; startOnce() pairs it with holdsSocket().
bool accepting(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The inode of the socket listening on 127.0.0.1:port, from the kernel's table, or 0.
unsigned long listeningInode(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // Each pair joined by a colon, such as the two queue sizes, reads as one word, so the
        // inode is the tenth word.
        fields >> slot >> localAddress >> remote >> state >> queues >> timer >> retransmits >>
            uid >> timeout >> inode;
        // 0A is the listening state. Connections accepted on the port, such as the probes of
        // accepting(), have the same local address but another state and inode.
        if (localAddress == local && state == "0A")
            return inode;
    }
    return 0;
}

// Whether the process holds the socket: a port that answers may be another test's
// server that took the port first, while this one is about to give up on its bind.
bool holdsSocket(pid_t pid, unsigned long inode)
{
    if (inode == 0)
        return false;
    // Each entry in this folder is a link named after a descriptor; for a socket it reads like
    // "socket:[12345]".
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        char target[64];
        const std::string link = folder + "/" + e->d_name;
        // readlink adds no terminating zero, so the text is built from n. The entries "." and ".."
        // are no links and fail here with -1.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Makes one word for /bin/sh. Nothing is special inside single quotes but the quote itself, which
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string CommandOutput(const std::string& command, int* status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // This is a wait status, not an exit code: a command that exits with 1 gives 256. Zero still
    // means success.
    const int rc = ::pclose(p);
    if (status)
        *status = rc;
    return out;
}

TlsFtpTestServer::TlsFtpTestServer(std::string root, std::string work, TlsServerOptions options)
    : m_root(std::move(root)), m_work(std::move(work)), m_options(std::move(options)),
      m_cert(m_work + "/cert.pem"), m_key(m_work + "/key.pem")
{
}

TlsFtpTestServer::~TlsFtpTestServer()
{
    stop();
}

bool TlsFtpTestServer::renewCertificate()
{
    int status = 0;
    CommandOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                  "-subj " + quoted("/CN=" + m_options.commonName) + " -addext " +
                      quoted("subjectAltName=" + m_options.altNames) + " -keyout " +
                      quoted(m_key) + " -out " + quoted(m_cert) + " 2>&1",
                  &status);
    if (status != 0) {
        m_error = "openssl could not make the test certificate";
        return false;
    }
    // "sha256 Fingerprint=AB:CD:..."
    std::string fp =
        CommandOutput("openssl x509 -noout -fingerprint -sha256 -in " + quoted(m_cert));
    // Keeps what follows the first "=", without the line end; with no "=" the fingerprint stays
    // empty and the call fails.
    const size_t eq = fp.find('=');
    m_fingerprint = eq == std::string::npos ? std::string() : fp.substr(eq + 1);
    while (!m_fingerprint.empty() && (m_fingerprint.back() == '\n' || m_fingerprint.back() == '\r'))
        m_fingerprint.pop_back();
    return !m_fingerprint.empty();
}

bool TlsFtpTestServer::start()
{
    if (m_pid > 0)
        return true;
    // A readable certificate is kept, so a stop and a new start show clients the same fingerprint
    // unless renewCertificate() was called.
    if (access(m_cert.c_str(), R_OK) != 0 && !renewCertificate())
        return false;
    // The free port can be taken by another test between its choice and vsftpd's bind.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOnce())
            return true;
    return false;
}

bool TlsFtpTestServer::startOnce()
{
    m_error.clear();
    m_port = freePort();
    // vsftpd chroots anonymous sessions into the served folder and refuses one they
    // could write; their uploads go to "pub" in it.
    ::chmod(m_root.c_str(), 0755);
    const std::string pub = m_root + "/pub";
    ::mkdir(pub.c_str(), 0777);
    ::chmod(pub.c_str(), 0777);
    const std::string conf = m_work + "/vsftpd.conf";
    const bool force = m_options.requireTls;
    std::ofstream out(conf);
    // background=NO keeps vsftpd in the forked process; m_pid would otherwise name a process that
    // has already ended.
    out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port
        << "\nbackground=NO\nseccomp_sandbox=NO\n"
        << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" << m_root
        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
        << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
        << "allow_writeable_chroot=YES\nxferlog_enable=NO\npasv_address=127.0.0.1\n"
        << "ssl_enable=YES\nallow_anon_ssl=YES\nssl_ciphers=HIGH\n"
        << "force_anon_logins_ssl=" << (force ? "YES" : "NO") << "\n"
        << "force_anon_data_ssl=" << (force ? "YES" : "NO") << "\n"
        << "require_ssl_reuse=" << (m_options.requireReuse ? "YES" : "NO") << "\n"
        << "rsa_cert_file=" << m_cert << "\nrsa_private_key_file=" << m_key << "\n"
        << "vsftpd_log_file=" << m_work << "/vsftpd.log\n";
    // Flushes the file before vsftpd reads it.
    out.close();
    // vsftpd has no switch for the TLS version: OpenSSL's own configuration caps it.
    std::string opensslConf;
    if (m_options.versions != TlsVersions::Any) {
        opensslConf = m_work + "/openssl.cnf";
        std::ofstream o(opensslConf);
        o << "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n[tls]\n"
          << (m_options.versions == TlsVersions::Only12 ? "MaxProtocol = TLSv1.2\n"
                                                         : "MinProtocol = TLSv1.3\n");
    }
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // but getppid() then differs and the child leaves.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // A group of its own, so that stop() ends the sessions it forked as well.
        setpgid(0, 0);
        if (!opensslConf.empty())
            setenv("OPENSSL_CONF", opensslConf.c_str(), 1);
        const std::string output = m_work + "/vsftpd.out";
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // Closes what the test process had open, so the server holds none of its sockets or files.
        close_range(3, ~0U, 0);
        execl("/usr/sbin/vsftpd", "vsftpd", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    // Set on both sides of the fork, so the group exists whichever process runs first. Once the
    // child has called exec this call fails, but by then the child has done it itself.
    setpgid(pid, pid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (!accepting(m_port) || !holdsSocket(m_pid, listeningInode(m_port))) {
        int status = 0;
        // The child is reaped here, so m_pid must be cleared: stop() could otherwise signal a
        // later process with the same number.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::ifstream said(m_work + "/vsftpd.out");
            std::string line;
            std::getline(said, line);
            m_error = "vsftpd ended before it listened (is vsftpd installed?) " + line;
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = "vsftpd did not start in time";
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TlsFtpTestServer::stop()
{
    // With -1 the second kill below would go to every process the user may signal.
    if (m_pid <= 0)
        return;
    // The negative number addresses the whole group, sessions included; the second call reaches
    // the server even if it has no group of its own.
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    // Waits again after an interrupting signal, so no zombie is left.
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
