/*
 * Runs an OpenSSH server as a child process and controls it through its process tree. start()
 * makes the keys, the account files and the configuration in the work folder, forks, and watches
 * the server's log until it reports its port. The process id is the shared state: while it is
 * positive, freeze(), thaw(), describe() and stop() find the server's processes from it through
 * /proc, and stop() or a failed start sets it back to -1. The free functions cover shell commands,
 * quoting and key pairs, and start() builds on them.
 */
#include "tests/support/sshserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// This limit holds for one attempt; start() makes up to three, so a server that hangs each time
// can hold a test for about a minute.
constexpr int StartTimeoutMs = 20000;

// Binding to port 0 lets the kernel choose an unused port, which getsockname then reads back. The
// result is 0 when any of the calls fails.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // The socket must be closed before sshd starts, as sshd binds the same port itself.
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The stream is closed before good() is asked, so that an error in the last flush counts too. The
// chmod sets the exact mode, whatever the umask or the mode of a file that was already there.
bool writeFile(const std::string& path, const std::string& content, mode_t mode = 0600)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

// Reads to the end of the stream without asking for a size, because files in /proc report a size
// of 0. A file that cannot be opened gives an empty text, which callers take as "no such process"
// or "no log yet".
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

// Within single quotes the shell treats only the quote itself specially, so each one closes the
// text, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty text becomes
// '', which still counts as an argument.
std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The output is read to its end before pclose waits, so a command that prints a lot cannot block
// on a full pipe. The status is -1 when the command could not be started or was ended by a signal.
std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// An old pair at the path is removed first, because ssh-keygen asks before it overwrites a file
// and its input here is /dev/null. An empty result means failure.
std::string MakeKeyPair(const std::string& path, const std::string& passphrase)
{
    ::unlink(path.c_str());
    ::unlink((path + ".pub").c_str());
    int status = 0;
    RunCommand("ssh-keygen -q -t ed25519 -N " + ShellQuote(passphrase) + " -C skw-test -f " +
                   ShellQuote(path) + " </dev/null >/dev/null 2>&1",
               &status);
    return status == 0 ? trim(readFile(path + ".pub")) : std::string();
}

SshTestServer::SshTestServer(std::string root, std::string work, SshTestServerOptions options)
    : m_root(std::move(root)), m_work(std::move(work)), m_options(options)
{
}

SshTestServer::~SshTestServer()
{
    stop();
}

// The checks run from cheap to costly. The mount probe runs once per process and its answer is
// kept; what it mounts vanishes with its own namespace.
std::string SshTestServer::unavailable()
{
    if (::geteuid() != 0)
        return "the sshd tests run as root (they give the server a user of its own)";
    if (::access("/usr/sbin/sshd", X_OK) != 0)
        return "/usr/sbin/sshd is missing (openssh-server)";
    // The server's user lives in a mount namespace of its own: a machine that cannot
    // make one (a container without the right) cannot run these tests.
    static const std::string mounts = [] {
        int status = 0;
        RunCommand("unshare -m /bin/sh -c 'mount -t tmpfs skwtest-probe /mnt' >/dev/null 2>&1",
                   &status);
        return status == 0 ? std::string()
                           : std::string("this machine cannot make a mount namespace "
                                         "(unshare -m)");
    }();
    return mounts;
}

std::string SshTestServer::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

// Appends, and creates the file when missing, so keys can be added before start() or while the
// server runs: sshd reads the file at each log-in.
bool SshTestServer::authorize(const std::string& publicKeyLine)
{
    std::ofstream out(m_work + "/authorized_keys", std::ios::app);
    out << publicKeyLine << "\n";
    return out.good();
}

bool SshTestServer::start()
{
    if (m_pid > 0)
        return true;
    m_error = unavailable();
    if (!m_error.empty())
        return false;
    // The host key and the user, made for this run.
    const std::string hostKeyPath = m_work + "/host_ed25519";
    const std::string line = MakeKeyPair(hostKeyPath);
    if (line.empty()) {
        m_error = "ssh-keygen could not make the host key";
        return false;
    }
    // Cuts the comment off at the last space: "ssh-ed25519 AAAA... skw-test" becomes "ssh-ed25519
    // AAAA...". This relies on the comment holding no space.
    m_hostKey = line.substr(0, line.rfind(' '));
    std::istringstream print(RunCommand("ssh-keygen -l -E sha256 -f " + ShellQuote(hostKeyPath) +
                                        ".pub"));
    // ssh-keygen -l prints the key's length first and the fingerprint second, so the first word is
    // read only to be passed over.
    std::string bits;
    print >> bits >> m_fingerprint;
    std::random_device rd;
    m_password = "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
    // The hash goes into the shadow line below, where the next field is the day of the last
    // password change. Day 0 forces a change at the next log-in; day 19000 with a maximum age of
    // 99999 days leaves the password valid.
    const std::string hash =
        trim(RunCommand("openssl passwd -6 " + ShellQuote(m_password) + " 2>/dev/null"));
    // The command's status is not asked for, so the prefix of a SHA-512 crypt hash is what tells
    // success from failure.
    if (hash.rfind("$6$", 0) != 0) {
        m_error = "openssl passwd could not hash the password";
        return false;
    }
    // uid 0: what the server writes, the test reads and removes.
    if (!writeFile(m_work + "/passwd",
                   readFile("/etc/passwd") + m_user + ":x:0:0:Skerrow test:" + m_root + ":/bin/sh\n",
                   0644) ||
        !writeFile(m_work + "/shadow",
                   readFile("/etc/shadow") + m_user + ":" + hash +
                       (m_options.passwordExpired ? ":0" : ":19000") + ":0:99999:7:::\n",
                   0600)) {
        m_error = "the user's files could not be written";
        return false;
    }
    // An existing file is kept, since authorize() may have filled it before the start.
    if (::access((m_work + "/authorized_keys").c_str(), F_OK) != 0)
        writeFile(m_work + "/authorized_keys", "", 0600);

    // Another program may take the port between freePort() and sshd's bind, so each attempt picks
    // a new one. A failed attempt leaves m_pid at -1, which lets the loop go on.
    for (int attempt = 0; attempt < 3 && m_pid < 0; ++attempt) {
        m_port = freePort();
        const std::string config = m_work + "/sshd_config";
        std::string text;
        text += "Port " + std::to_string(m_port) + "\n";
        text += "ListenAddress 127.0.0.1\n";
        text += "HostKey " + hostKeyPath + "\n";
        text += "PidFile none\n";
        text += std::string("UsePAM ") + (m_options.keyboardInteractive ? "yes" : "no") + "\n";
        text += "PermitRootLogin yes\n";
        text += std::string("PasswordAuthentication ") + (m_options.passwordLogIn ? "yes" : "no") + "\n";
        text += std::string("KbdInteractiveAuthentication ") +
                (m_options.keyboardInteractive ? "yes" : "no") + "\n";
        text += std::string("PubkeyAuthentication ") + (m_options.publicKeyLogIn ? "yes" : "no") + "\n";
        text += "AuthorizedKeysFile " + m_work + "/authorized_keys\n";
        // Without this, sshd would refuse the key file when the modes or owners of the folders
        // above it are too open, as those of a temporary folder can be.
        text += "StrictModes no\n";
        text += "AllowUsers " + m_user + "\n";
        text += "UseDNS no\n";
        text += "MaxStartups 100\n";
        text += "MaxSessions 50\n";
        text += "LoginGraceTime 60\n";
        text += "Subsystem sftp internal-sftp\n";
        text += "LogLevel INFO\n";
        if (!writeFile(config, text, 0600)) {
            m_error = "the server's configuration could not be written";
            return false;
        }
        // Only this process sees the user: its passwd and shadow are mounted over the
        // system's in a mount namespace of its own, and the privilege separation folder
        // lives in a /run of its own.
        const std::string script =
            "mount --bind " + ShellQuote(m_work + "/passwd") + " /etc/passwd && " +
            "mount --bind " + ShellQuote(m_work + "/shadow") + " /etc/shadow && " +
            "mount -t tmpfs -o mode=0755 skwtest-run /run && mkdir -m 0755 /run/sshd && " +
            "exec /usr/sbin/sshd -D -e -f " + ShellQuote(config);
        const std::string log = m_work + "/sshd.log";
        // Taken before the fork, so that the child can tell whether its parent ended before the
        // death signal was set; in that case the signal would never come.
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            m_error = std::string("fork: ") + std::strerror(errno);
            return false;
        }
        // unshare, the shell and sshd replace one another by exec without a fork, so the child's
        // pid ends up as sshd's own.
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                _exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (in >= 0)
                ::dup2(in, STDIN_FILENO);
            if (err >= 0) {
                ::dup2(err, STDOUT_FILENO);
                ::dup2(err, STDERR_FILENO);
            }
            ::close_range(3, ~0U, 0);
            ::execl("/usr/bin/unshare", "unshare", "-m", "/bin/sh", "-c", script.c_str(),
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        m_pid = pid;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
        // Up when this server says it listens: a connect alone could reach another
        // program that took the port meanwhile, while this one failed to bind it.
        const std::string listening =
            "Server listening on 127.0.0.1 port " + std::to_string(m_port) + ".";
        bool up = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFile(log).find(listening) != std::string::npos) {
                up = true;
                break;
            }
            int status = 0;
            // A server that has ended is reaped here and its number forgotten at once, so the
            // stop() below returns without signalling a pid that may belong to another process by
            // then.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!up) {
            stop();
            m_error = "sshd did not start: " + readFile(log);
        }
    }
    return m_pid > 0;
}

// The list starts with the server and names every parent before its children; it is empty when no
// server runs.
std::vector<pid_t> SshTestServer::processes(bool stopEach) const
{
    // The server and its descendants (its sessions run in sessions of their own, so a
    // process group would not reach them). With stopEach, each is stopped as soon as it is
    // found, and its children are looked for once it has stopped: a stopped process can
    // neither fork nor reap, so no process found can end and leave its number to another
    // program before it is signalled.
    std::vector<pid_t> out;
    if (m_pid <= 0)
        return out;
    const auto state = [](pid_t pid, pid_t* ppid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself hold spaces or ")", so the fields
        // are counted from the last ")". In "7 (a) b) S 1" the state is S and the parent 1.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return '?';
        std::istringstream fields(stat.substr(close + 2));
        char s = '?';
        pid_t parent = 0;
        fields >> s >> parent;
        if (ppid)
            *ppid = parent;
        return s;
    };
    const auto found = [&](pid_t pid) {
        out.push_back(pid);
        if (!stopEach || ::kill(pid, SIGSTOP) != 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (char s = state(pid, nullptr); s != 'T' && s != 't' && s != 'Z' && s != '?' &&
                                           std::chrono::steady_clock::now() < deadline;
             s = state(pid, nullptr))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    found(m_pid);
    // Goes by index because found() appends to the list during the walk, which also takes in
    // grandchildren.
    for (size_t i = 0; i < out.size(); ++i) {
        DIR* d = ::opendir("/proc");
        if (!d)
            break;
        std::vector<pid_t> children;
        while (dirent* e = ::readdir(d)) {
            // Names in /proc that are not numbers give 0 and are passed over.
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            pid_t ppid = 0;
            if (pid > 0 && state(pid, &ppid) != '?' && ppid == out[i])
                children.push_back(pid);
        }
        ::closedir(d);
        for (pid_t child : children)
            found(child);
    }
    return out;
}

void SshTestServer::freeze()
{
    processes(true);
    m_frozen = true;
}

void SshTestServer::thaw()
{
    // The processes are listed without stopEach, which would stop them again.
    for (pid_t pid : processes())
        ::kill(pid, SIGCONT);
    m_frozen = false;
}

int SshTestServer::establishedConnections() const
{
    // /proc/net/tcp: "sl local_address rem_address st ...", addresses as hex "ADDR:PORT",
    // state 01 established.
    std::istringstream table(readFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);
    // The table writes ports as four hex digits: port 2222 is sought as ":08AE".
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", m_port);
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // A loopback connection has two rows, one for each end. Only the client's has the server's
        // port as its remote address, so each connection counts once.
        n += state == "01" && remote.size() > 5 && remote.substr(remote.size() - 5) == wanted;
    }
    return n;
}

std::string SshTestServer::describe() const
{
    std::string out = "sshd processes (pid, state, command):";
    for (pid_t pid : processes()) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        // The arguments in cmdline are separated by NUL bytes, which would cut up the printed
        // message.
        std::replace(command.begin(), command.end(), '\0', ' ');
        out += "\n  " + std::to_string(pid) + " " +
               (close == std::string::npos ? std::string("?") : stat.substr(close + 2, 1)) + " " +
               trim(command);
    }
    return out + "\nsshd log:\n" + readFile(m_work + "/sshd.log");
}

// May be called repeatedly or before any start. SIGKILL ends stopped processes too, so a frozen
// server needs no thaw() first.
void SshTestServer::stop()
{
    if (m_pid <= 0)
        return;
    // Stopped first, so that none of them can reap a child before it is killed too.
    for (pid_t pid : processes(true))
        ::kill(pid, SIGKILL);
    // Only the server itself is this process's child and can be waited for here; the wait is
    // repeated when a signal interrupts it.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
