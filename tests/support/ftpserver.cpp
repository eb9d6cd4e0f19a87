/*
 * Runs the FTP server script as a child process and learns its port through a pipe on the child's
 * standard output. start() turns the options into command-line arguments, forks, executes Python
 * and reads until a full line has come, the pipe ends or the time is up. A failure after the fork
 * goes through stop(), so no child is left behind, and the reason stays in m_error. m_pid is the
 * shared state: above zero it means there is a child to kill and reap.
 */
#include "ftpserver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 20000;

// The pyftpdlib of the system's Python; a Python of the user's PATH (pyenv and the
// like) may not have it.
std::string pythonInterpreter()
{
    // A variable that is set but empty counts as unset.
    if (const char* p = std::getenv("SKW_TEST_PYTHON"); p && *p)
        return p;
    if (access("/usr/bin/python3", X_OK) == 0)
        return "/usr/bin/python3";
    // Without a slash in the name, execvp searches PATH for it.
    return "python3";
}

} // namespace

FtpTestServer::FtpTestServer(std::string root, FtpTestServerOptions options)
    : m_root(std::move(root)), m_options(std::move(options))
{
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

std::string FtpTestServer::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

bool FtpTestServer::start()
{
    // A second call keeps the running child and its port.
    if (m_pid > 0)
        return true;
    m_error.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    std::vector<std::string> args = {pythonInterpreter(),
                                     SKW_TESTSUPPORT_DIR "/ftpserver.py",
                                     "--root",
                                     m_root,
                                     "--user",
                                     m_options.user,
                                     "--password",
                                     m_options.password};
    if (m_options.passiveOnly)
        args.push_back("--passive-only");
    if (m_options.neverConnects)
        args.push_back("--never-connects");
    if (m_options.anonymous)
        args.push_back("--anonymous");
    if (m_options.noMlst)
        args.push_back("--no-mlst");
    if (m_options.noMfmt)
        args.push_back("--no-mfmt");
    if (m_options.verbose)
        args.push_back("--verbose");
    if (m_options.siteCopy)
        args.push_back("--site-copy");
    if (!m_options.tlsCertificate.empty()) {
        args.push_back("--tls");
        args.push_back(m_options.tlsCertificate);
        args.push_back(m_options.tlsKey);
    }
    if (!m_options.dropRetrName.empty()) {
        args.push_back("--drop-retr");
        // Name and count travel as one argument: "a.bin" and 1000 give "a.bin:1000".
        args.push_back(m_options.dropRetrName + ":" + std::to_string(m_options.dropRetrBytes));
    }
    if (!m_options.dropStorName.empty()) {
        args.push_back("--drop-stor");
        args.push_back(m_options.dropStorName + ":" + std::to_string(m_options.dropStorBytes));
    }
    if (m_options.renames != FtpTestServerOptions::Renames::All) {
        args.push_back("--renames");
        args.push_back(m_options.renames == FtpTestServerOptions::Renames::None ? "none"
                                                                               : "not-over");
    }
    if (m_options.maxConnections > 0) {
        args.push_back("--max-cons-per-ip");
        args.push_back(std::to_string(m_options.maxConnections));
    }
    if (!m_options.connectionLog.empty()) {
        args.push_back("--connection-log");
        args.push_back(m_options.connectionLog);
    }
    if (m_options.tlsSessions > 0) {
        args.push_back("--tls-sessions");
        args.push_back(std::to_string(m_options.tlsSessions));
    }
    if (m_options.refuseProt)
        args.push_back("--refuse-prot");
    if (!m_options.commandLog.empty()) {
        args.push_back("--command-log");
        args.push_back(m_options.commandLog);
    }
    if (!m_options.cutRetrName.empty()) {
        args.push_back("--cut-retr");
        args.push_back(m_options.cutRetrName + ":" + std::to_string(m_options.cutRetrBytes));
    }
    if (m_options.dropSessions > 0) {
        args.push_back("--drop-sessions");
        args.push_back(std::to_string(m_options.dropSessions) + ":" + m_options.dropHow);
    }
    if (m_options.idleTimeout > 0) {
        args.push_back("--timeout");
        args.push_back(std::to_string(m_options.idleTimeout));
    }
    // These pointers lead into the strings of args, so args must not change from here until the
    // exec.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Taken before the fork so the child can tell whether its parent died before the death signal
    // was set up; that signal would then never come.
    const pid_t parent = getpid();
    // The death signal is tied to the thread that forks, so start() belongs on a thread that
    // outlives the server's use.
    pid_t pid = fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server must never outlive the test, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // The copy made by dup2 lacks the close-on-exec flag, so it survives the exec while both
        // original pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        close_range(3, ~0U, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this end open, read would never report the end of the pipe if the
    // child died.
    close(fds[1]);
    m_pid = pid;

    // The script writes its port on one line once it listens.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        // Worked out anew on each round, so interruptions and partial reads do not extend the
        // total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            m_error = "the FTP test server did not start in time";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "the FTP test server ended before it listened (is python3-pyftpdlib "
                      "installed?)";
            break;
        }
        // The line may come in pieces, such as "40" and then "213\n".
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (m_error.empty()) {
        // Parsing stops at the newline, so "40213\n" gives 40213; text without leading digits
        // gives 0 and is rejected below.
        long port = std::strtol(line.c_str(), nullptr, 10);
        if (port <= 0 || port > 65535)
            m_error = "the FTP test server wrote no port: " + line;
        else
            m_port = static_cast<uint16_t>(port);
    }
    if (!m_error.empty()) {
        stop();
        return false;
    }
    return true;
}

void FtpTestServer::stop()
{
    // This guard matters: kill with -1 would signal every process the user may signal.
    if (m_pid <= 0)
        return;
    // SIGKILL also ends a child that is suspended by SIGSTOP.
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
