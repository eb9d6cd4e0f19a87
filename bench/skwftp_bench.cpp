// skwftp-bench: drives the Internet library the way the transfer engine does, for the
// whole-process benchmark in bench/inet-bench. It loads libskwinet.so through the loader
// and moves data in the engine's calls: blocks of 256 KiB with the local file handed to
// the library (InternetReadFileToFile, InternetWriteFileFromFile).
//
//   skwftp-bench [--lib FILE] [--passive] download HOST USER PASS REMOTE LOCAL
//   skwftp-bench [--lib FILE] [--passive] upload   HOST USER PASS LOCAL REMOTE
//   skwftp-bench [--lib FILE] [--passive] list [--stats] HOST USER PASS FOLDER
//
// HOST may be "host:port". A summary goes to standard error; list prints one entry a line
// on standard output: "d" or "f", the size in bytes, the last-write time (the server's
// clock, as the library keeps it), the name.
#include "common/datetext.h"
#include "common/errortext.h"
#include "common/localio.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/wininet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SKW_PROGRAM_DIR
#define SKW_PROGRAM_DIR "."
#endif

namespace {

constexpr DWORD BlockSize = 256 * 1024; // the engine's block (engine/localfile.h)

struct Options
{
    std::string library = std::string(SKW_PROGRAM_DIR) + "/" + InternetLibraryName;
    bool passive = false;
    bool stats = false;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: skwftp-bench [--lib FILE] [--passive] download HOST USER PASS REMOTE "
                 "LOCAL\n"
                 "       skwftp-bench [--lib FILE] [--passive] upload HOST USER PASS LOCAL "
                 "REMOTE\n"
                 "       skwftp-bench [--lib FILE] [--passive] list [--stats] HOST USER PASS "
                 "FOLDER\n");
    return 2;
}

int Fail(const char* what)
{
    const DWORD error = GetLastError();
    std::string reply = LastReply();
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    std::fprintf(stderr, "skwftp-bench: %s failed (error %u: %s)%s%s\n", what, error,
                 ErrorText(error).c_str(), reply.empty() ? "" : ": ", reply.c_str());
    return 1;
}

int FailLocal(const char* what, const std::string& path)
{
    std::fprintf(stderr, "skwftp-bench: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double UserCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// The session and the connection, closed in reverse order on every way out.
class Connection
{
public:
    ~Connection()
    {
        InternetCloseHandle(m_connection);
        InternetCloseHandle(m_session);
    }

    bool open(const std::string& host, const std::string& user, const std::string& password,
              bool passive)
    {
        m_session = InternetOpenA("skwftp-bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!m_session)
            return false;
        m_connection = InternetConnectA(m_session, host.c_str(), INTERNET_DEFAULT_FTP_PORT,
                                        user.c_str(), password.c_str(), INTERNET_SERVICE_FTP,
                                        passive ? INTERNET_FLAG_PASSIVE : 0, 0);
        return m_connection != nullptr;
    }

    HINTERNET handle() const { return m_connection; }

private:
    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
};

class LocalFile
{
public:
    ~LocalFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const std::string& path, int flags)
    {
        m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    int fd() const { return m_fd; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

void Report(const char* what, uint64_t bytes, double seconds)
{
    std::fprintf(stderr, "%s %llu bytes in %.3f s (%.1f MB/s)\n", what,
                 static_cast<unsigned long long>(bytes), seconds,
                 seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
}

int Download(const Options& o, const std::vector<std::string>& a)
{
    const auto start = std::chrono::steady_clock::now();
    Connection c;
    if (!c.open(a[0], a[1], a[2], o.passive))
        return Fail("connect");
    LocalFile out;
    if (!out.open(a[4], O_WRONLY | O_CREAT | O_TRUNC))
        return FailLocal("cannot create", a[4]);
    HINTERNET file =
        FtpOpenFileA(c.handle(), a[3].c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!file)
        return Fail("FtpOpenFileA");

    // The engine's way: the library puts each block into the file itself.
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFileToFile(file, out.fd(), BlockSize, &got)) {
            const int rc = Fail("InternetReadFileToFile");
            InternetCloseHandle(file);
            return rc;
        }
        total += got;
        // As in the engine, a block shorter than asked is the end of the file.
        if (got < BlockSize)
            break;
    }
    if (!InternetCloseHandle(file))
        return Fail("closing the server file");
    if (!out.close())
        return FailLocal("cannot write", a[4]);
    Report("downloaded", total, Seconds(start));
    return 0;
}

int Upload(const Options& o, const std::vector<std::string>& a)
{
    const auto start = std::chrono::steady_clock::now();
    LocalFile in;
    if (!in.open(a[3], O_RDONLY))
        return FailLocal("cannot open", a[3]);
    Connection c;
    if (!c.open(a[0], a[1], a[2], o.passive))
        return Fail("connect");
    HINTERNET file =
        FtpOpenFileA(c.handle(), a[4].c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!file)
        return Fail("FtpOpenFileA");

    // The engine's way: the library sends each block from the file itself.
    struct stat st{};
    if (::fstat(in.fd(), &st) != 0)
        return FailLocal("cannot read", a[3]);
    uint64_t total = 0;
    while (total < static_cast<uint64_t>(st.st_size)) {
        const DWORD piece = static_cast<DWORD>(
            std::min<uint64_t>(BlockSize, static_cast<uint64_t>(st.st_size) - total));
        DWORD written = 0;
        if (!InternetWriteFileFromFile(file, in.fd(), piece, &written) || written != piece) {
            const int rc = Fail("InternetWriteFileFromFile");
            InternetCloseHandle(file);
            return rc;
        }
        total += written;
    }
    // Closing the file handle ends the transfer and takes the server's final reply.
    if (!InternetCloseHandle(file))
        return Fail("closing the server file");
    Report("uploaded", total, Seconds(start));
    return 0;
}

std::string TimeText(const FILETIME& ft)
{
    // The entries of a folder mostly share a few times; formatting each anew would cost
    // more than the library's whole parse.
    static uint64_t lastTime = 1;
    static std::string lastText;
    const uint64_t fileTime = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (fileTime == lastTime)
        return lastText;
    lastTime = fileTime;
    lastText = "-";
    if (fileTime == 0)
        return lastText;
    const time_t t = static_cast<time_t>(UnixFromFileTime(fileTime));
    std::tm tm{};
    char text[32];
    if (gmtime_r(&t, &tm) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm))
        lastText = text;
    return lastText;
}

// One entry a line: "d", "f" or "l" (a link), the size in bytes, the last-write time, the
// name, and " -> target" after a link whose target the listing gives.
void AppendEntry(std::string& out, const WIN32_FIND_DATAA& e)
{
    const uint64_t size = (static_cast<uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
    const bool link = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out += (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "d " : link ? "l " : "f ";
    out += std::to_string(size);
    out += ' ';
    out += TimeText(e.ftLastWriteTime);
    out += ' ';
    out.append(e.cFileName, strnlen(e.cFileName, sizeof e.cFileName));
    if (link && e.cLinkTarget[0]) {
        out += " -> ";
        out.append(e.cLinkTarget, strnlen(e.cLinkTarget, sizeof e.cLinkTarget));
    }
    out += '\n';
}

int List(const Options& o, const std::vector<std::string>& a)
{
    const auto start = std::chrono::steady_clock::now();
    Connection c;
    if (!c.open(a[0], a[1], a[2], o.passive))
        return Fail("connect");
    if (!FtpSetCurrentDirectoryA(c.handle(), a[3].c_str()))
        return Fail("FtpSetCurrentDirectoryA");

    // With --stats the records are only kept while the find calls run, so that their user
    // CPU time is the library's own (reading the listing is mostly system time; the rest
    // is parsing); they are printed afterwards. Without it each entry is printed as it
    // comes, which is what the timed listing measures.
    std::string out;
    out.reserve(4 << 20);
    std::vector<WIN32_FIND_DATAA> kept;
    if (o.stats)
        kept.reserve(1 << 17);
    size_t count = 0;
    WIN32_FIND_DATAA record{};
    const double cpuBefore = UserCpuSeconds();
    const auto listStart = std::chrono::steady_clock::now();
    HINTERNET find = FtpFindFirstFileA(c.handle(), "*.*", &record,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find && GetLastError() != ERROR_NO_MORE_FILES)
        return Fail("FtpFindFirstFileA");
    // The lines the library could not read are in the search's last reply: shown with the
    // summary, so that no entry goes missing unnoticed.
    const std::string reply = LastReply();
    for (size_t at = reply.find("Could not read "); at != std::string::npos;
         at = reply.find("Could not read ", at + 1)) {
        size_t end = std::min(reply.find('\n', at), reply.size());
        if (end > at && reply[end - 1] == '\r')
            --end;
        std::fprintf(stderr, "%s\n", reply.substr(at, end - at).c_str());
    }
    if (find) {
        do {
            ++count;
            if (o.stats)
                kept.push_back(record);
            else
                AppendEntry(out, record);
        } while (InternetFindNextFileA(find, &record));
        const DWORD end = GetLastError();
        InternetCloseHandle(find);
        if (end != ERROR_NO_MORE_FILES)
            return Fail("InternetFindNextFileA");
    }
    const double listSeconds = Seconds(listStart);
    const double parseCpu = UserCpuSeconds() - cpuBefore;
    for (const auto& e : kept)
        AppendEntry(out, e);
    if (WriteFully(STDOUT_FILENO, out.data(), out.size()) != 0)
        return FailLocal("cannot write", "standard output");
    std::fprintf(stderr, "listed %zu entries in %.3f s (whole command %.3f s)\n", count,
                 listSeconds, Seconds(start));
    if (o.stats)
        std::fprintf(stderr, "parse-cpu-user %.4f s\n", parseCpu);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--lib" && i + 1 < args.size())
            o.library = args[++i];
        else if (args[i] == "--passive")
            o.passive = true;
        else
            return Usage();
    }
    if (i == args.size())
        return Usage();
    const std::string command = args[i++];
    if (command == "list" && i < args.size() && args[i] == "--stats") {
        o.stats = true;
        ++i;
    }
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());

    std::string error;
    if (!LoadInternetLibrary(o.library, error)) {
        std::fprintf(stderr, "skwftp-bench: %s\n", error.c_str());
        return 1;
    }
    if (command == "download" && rest.size() == 5)
        return Download(o, rest);
    if (command == "upload" && rest.size() == 5)
        return Upload(o, rest);
    if (command == "list" && rest.size() == 4)
        return List(o, rest);
    return Usage();
}
