// The listing parsers' speed, family by family: 50,000 entries of each family read by one
// ListingReader, the families interleaved round by round, CPU time of this process per
// listing; medians with their range. Run by hand (bench/listparse-bench), not by ctest.
//   skwlistparse-bench [ROUNDS] [ENTRIES]
// And one listing of a server folder through the library's find calls, in this process
// (the library core linked in, so that its CPU time is this process's):
//   skwlistparse-bench list HOST:PORT USER PASSWORD FOLDER
// prints "entries <n> wall-ms <t> user-ms <u> sys-ms <s> kept-bytes <k> peak-mb <p>", or
// "failed <code> <words>" and the reply lines the library added, with the same figures.
#include "common/errortext.h"
#include "inet/core/api.h"
#include "inet/core/handles.h"
#include "inet/core/listparse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Only the difference of two readings means something. Time in which the process is not running
// does not count, so other load on the machine disturbs the figures less than a wall clock would.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One listing style: what the reader is told about the server (system, mlsd) and how to make the
// text. main writes the header once, then the lines of entry(0), entry(1) and so on, and expects
// exactly one parsed entry per call of entry.
struct Family
{
    const char* name;
    ServerSystem system;
    bool mlsd;
    // Lines before the first entry. They must give no entry and must not count as unreadable, or
    // main reports the family as failed. Unlike the entry lines, they get no "\r" added.
    std::vector<std::string> header;
    // The lines of entry i (two for a wrapped VMS entry).
    std::function<std::vector<std::string>(int)> entry;
};

// Pads with blanks on the left up to width, as listing columns are: Num(37, 9) is seven blanks and
// "37". A longer number is not cut, it pushes the rest of the line to the right.
std::string Num(long long v, int width = 0)
{
    char b[32];
    std::snprintf(b, sizeof b, "%*lld", width, v);
    return b;
}

// Always two digits for the values used here, 1 to 28: Two(6) is "06". Larger values keep their
// last two digits only.
std::string Two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

// Wraps round after December, so an entry number can be passed as it is: 14 gives "Mar". i must
// not be negative.
const char* Month(int i)
{
    static const char* m[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m[i % 12];
}

// Each entry is made from its number alone, so two runs with the same count parse the same text.
// Varying days stay within 1 to 28, which makes them valid in every month.
std::vector<Family> Families()
{
    using L = std::vector<std::string>;
    return {
        {"unix", ServerSystem::Unix, false, {"total 123456"}, [](int i) {
             // Odd entries carry a time and even ones a year, so both date forms are read in turn.
             // Entry 1 has size 37 and the date "Feb  2 17:07", entry 2 has size 74 and "Mar  3
             // 2019".
             return L{"-rw-r--r--    1 1000     1000     " + Num(i * 37, 9) + " " + Month(i) +
                      " " + Num(1 + i % 28, 2) + (i % 2 ? " 17:07 " : "  2019 ") + "file" +
                      Num(i) + ".txt"};
         }},
        {"unix-iso", ServerSystem::Unix, false, {}, [](int i) {
             return L{"-rw-r--r--   1 root     other  " + Num(i, 9) + " 2005-" + Two(1 + i % 12) +
                      "-" + Two(1 + i % 28) + " 21:22 name" + Num(i)};
         }},
        {"unix-german", ServerSystem::Unix, false, {"insgesamt 12"}, [](int i) {
             return L{"-rw-r--r--   2 root     other  " + Num(i, 9) + " " + Num(1 + i % 28) +
                      ". Juli, 20:10 name" + Num(i)};
         }},
        {"unix-cjk", ServerSystem::Unix, false, {}, [](int i) {
             return L{"-rw-r--r-- 1 user group " + Num(i, 9) + " " + Num(1 + i % 12, 2) +
                      "\xe6\x9c\x88 " + Num(1 + i % 28, 2) + " 12:00 name" + Num(i)};
         }},
        {"unix-numeric", ServerSystem::Unix, false, {"total 123456"}, [](int i) {
             return L{"-rw-r--r--   1 user     group    " + Num(i, 9) + " " + Num(1 + i % 12) + " " +
                      Num(1 + i % 28) + (i % 2 ? " 03:26 " : "  2019 ") + "name" + Num(i)};
         }},
        {"unix-slashed", ServerSystem::Unix, false, {}, [](int i) {
             return L{"-rw-r--r--   1 user     group    " + Num(i, 9) + " 1999/" + Two(1 + i % 12) +
                      "/" + Two(1 + i % 28) + " 17:12 name" + Num(i)};
         }},
        {"numeric-mode", ServerSystem::Unix, false, {}, [](int i) {
             return L{"0100644 500 101 " + Num(i) + " " + Num(1000000000LL + i) + " name" + Num(i)};
         }},
        {"plan9", ServerSystem::Unix, false, {}, [](int i) {
             return L{"--rw-rw-r-- M 8 glenda glenda " + Num(i, 9) + " Feb 23 12:41 name" + Num(i)};
         }},
        {"netware", ServerSystem::Unix, false, {}, [](int i) {
             return L{"- [RWCEAFMS] rhesus    " + Num(i, 12) + "       Oct 20  2001    cx" + Num(i)};
         }},
        {"eplf", ServerSystem::Unknown, false, {}, [](int i) {
             return L{"+i8388621.48594,m825718503,r,s" + Num(i) + ",up644,\tdjb" + Num(i) + ".html"};
         }},
        {"dos", ServerSystem::Windows, false, {}, [](int i) {
             // The LL makes the product 64 bits wide, so a large ENTRIES does not overflow an int
             // here.
             return L{"2002-09-02  19:06 " + Num(i * 1000LL + 730, 20) + " name" + Num(i)};
         }},
        {"os2", ServerSystem::Os2, false, {}, [](int i) {
             return L{" " + Num(i, 8) + "      A    07-14-99   12:37  name" + Num(i)};
         }},
        {"old-ssh", ServerSystem::Unknown, false, {}, [](int i) {
             return L{Num(i, 8) + "  Apr 04, 2000 21:06 name" + Num(i)};
         }},
        {"vxworks", ServerSystem::Unknown, false,
         {"  size          date       time       name",
          "--------       ------     ------    --------"},
         [](int i) { return L{Num(i, 8) + "        12/27/2004  11:30:24   file" + Num(i)}; }},
        {"os9", ServerSystem::Os9, false, {}, [](int i) {
             return L{"  0.0     05/06/20 1310  ------wr     8B0 " + Num(i, 9) + " name" + Num(i)};
         }},
        {"vms", ServerSystem::Vms, false, {"Directory DISK$USER:[ANONYMOUS]", ""}, [](int i) {
             // The part after the name is the same for both forms below; only the place of the
             // name differs.
             const std::string rest = "  " + Num(i % 500, 6) +
                                      "   2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)";
             // Every tenth entry, starting with 0, takes two lines: the name alone, then the rest
             // indented. The reader has to return one entry for the pair. 50,000 entries thus make
             // 55,000 lines after the two header lines.
             if (i % 10 == 0)
                 return L{"FILE" + Num(i) + "_WRAPPED_NAME_LONGER_THAN_ITS_COLUMN.TXT;1",
                          "                 " + rest};
             return L{"FILE" + Num(i) + ".TXT;1" + rest};
         }},
        {"mvs", ServerSystem::Mvs, false,
         {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"}, [](int i) {
             return L{"WYOSPT 3390   2003/08/16  1  200  FB      80  8053  PS  USER.D" + Num(i)};
         }},
        {"pds", ServerSystem::Mvs, false,
         {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id"}, [](int i) {
             // The name has a fixed width of eight characters up to entry 9,999,999, so the
             // columns after it stay in place: entry 42 is "M0000042".
             char name[16];
             std::snprintf(name, sizeof name, "M%07d", i);
             return L{std::string(name) + "  01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID"};
         }},
        {"as400", ServerSystem::Os400, false, {}, [](int i) {
             return L{"USER1   " + Num(i, 12) + " 11/28/03 09:12:07 *STMF      file" + Num(i)};
         }},
        {"nonstop", ServerSystem::NonStop, false,
         {"File         Code             EOF  Last Modification    Owner  RWEP"}, [](int i) {
             return L{"F" + Num(i) + "      101   " + Num(i, 12) +
                      "  18-Feb-99 08:58:22 255,255 \"NUNU\""};
         }},
        {"zvm", ServerSystem::Vm, false, {}, [](int i) {
             return L{"F" + Num(i) + "  EXEC     F         80 " + Num(i, 10) +
                      "          1 2005-12-01 10:12:01 A1"};
         }},
        {"wfftp", ServerSystem::Unknown, false, {}, [](int i) {
             return L{"cfg" + Num(i) + ".txt  " + Num(i, 9) + "   06/19/03   Thur.  14:24:58"};
         }},
        {"facts-list", ServerSystem::Unix, false, {}, [](int i) {
             // Facts much like those of the next family, but here the reader is told that the
             // listing is not MLSD.
             return L{"Type=file;Size=" + Num(i) + ";Modify=20240105170700; file" + Num(i)};
         }},
        {"mlsd", ServerSystem::Unix, true, {}, [](int i) {
             return L{"type=file;size=" + Num(i) +
                      ";modify=20240105170700;perm=radfw;unique=801g4804045; file" + Num(i)};
         }},
    };
}

// With CLOCK_MONOTONIC this includes the time spent waiting for the server, which the CPU figures
// leave out.
double Ms(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The peak covers the whole life of the process, not just the listing. The kernel gives it in kB:
// "VmHWM:   20480 kB" returns 20.0. The result is 0 when the file or the line is not there.
double PeakMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 tests for a prefix only. stod then skips the blanks before the
        // number and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// argv is already moved past the program name and "list": 0 is HOST:PORT, 1 the user, 2 the
// password, 3 the folder. Returns 0 for a listing or an empty folder, 1 when the connection fails,
// 3 for another listing error.
int List(char** argv)
{
    using namespace skwinet;
    HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // Data connections are passive here, whereas OffscreenConnect passes no such flag.
    HINTERNET connection = InternetConnectA(session, argv[0], 21, argv[1], argv[2],
                                            INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (!connection) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", argv[0],
                     ErrorText(GetLastError()).c_str());
        return 1;
    }
    const std::string pattern = std::string(argv[3]) + "/*.*";
    rusage before{}, after{};
    // Taken after the log-in, so connecting is in neither the wall time nor the CPU time.
    getrusage(RUSAGE_SELF, &before);
    const double w0 = Ms(CLOCK_MONOTONIC);
    WIN32_FIND_DATAA record;
    HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &record, 0, 0);
    // Read at once, before another call can replace the thread's last error.
    const DWORD error = find ? ERROR_SUCCESS : GetLastError();
    // Both stay 0 when the find fails, and the line of figures is printed all the same.
    size_t entries = 0, kept = 0;
    if (find) {
        // What the handle holds, before the caller reads it out.
        kept = Lookup<FindObject>(find, Kind::Find)->entries.heapBytes();
        // The find call has already filled record with the first entry, so it is counted before
        // the next one is asked for. With three entries, two further calls succeed and the third
        // ends the loop.
        do
            ++entries;
        while (InternetFindNextFileA(find, &record));
        InternetCloseHandle(find);
    }
    const double wall = Ms(CLOCK_MONOTONIC) - w0;
    getrusage(RUSAGE_SELF, &after);
    // The microsecond part may be negative and still gives the right sum: from 1.9 s to 2.1 s is
    // 1000 - 800 = 200 ms.
    const auto ms = [](const timeval& a, const timeval& b) {
        return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_usec - a.tv_usec) / 1e3;
    };
    if (error != ERROR_SUCCESS)
        std::printf("failed %u %s\n", error, ErrorText(error).c_str());
    std::printf("entries %zu wall-ms %.1f user-ms %.1f sys-ms %.1f kept-bytes %zu peak-mb %.1f\n",
                entries, wall, ms(before.ru_utime, after.ru_utime),
                ms(before.ru_stime, after.ru_stime), kept, PeakMb());
    // The library's own lines of the reply (the caps, names left out).
    DWORD length = 0, ignored = 0;
    // The null buffer makes this call report only the length needed. The second call fetches the
    // text into a buffer with one character to spare for the closing null.
    InternetGetLastResponseInfoA(&ignored, nullptr, &length);
    std::string reply(length + 1, '\0');
    length += 1;
    if (InternetGetLastResponseInfoA(&ignored, reply.data(), &length)) {
        reply.resize(length);
        for (size_t at = 0; at < reply.size();) {
            // Each piece keeps its newline, which is why the printf below adds none. A last line
            // without a newline runs to the end of the text, so at moves forward on every pass and
            // the loop ends.
            size_t end = reply.find('\n', at);
            end = end == std::string::npos ? reply.size() : end + 1;
            const std::string line = reply.substr(at, end - at);
            if (line.rfind("The listing", 0) == 0 || line.rfind("Skipped", 0) == 0)
                std::printf("reply: %s", line.c_str());
            at = end;
        }
    }
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    // ERROR_NO_MORE_FILES means that nothing matched, which is no failure for the exit status,
    // although the "failed" line was printed for it.
    return error == ERROR_SUCCESS || error == ERROR_NO_MORE_FILES ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "list") == 0)
        return List(argv + 2);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 50000;
    // A fixed time instead of the clock: many of the lines have a date without a year, and the
    // reader should get the same reference time on every run.
    const int64_t now = 1718452800; // 2024-06-15 12:00 UTC
    std::vector<Family> families = Families();
    // All text is built before any timing starts, so that making it costs nothing in the results.
    // families, listings and times share the index k.
    std::vector<std::vector<std::string>> listings;
    for (const Family& f : families) {
        std::vector<std::string> lines = f.header;
        for (int i = 0; i < entries; ++i) {
            // The "\r" stands for what is left of a CR LF line ending once the text is split at
            // the line feeds.
            for (auto& line : f.entry(i))
                lines.push_back(std::move(line) + "\r");
        }
        listings.push_back(std::move(lines));
    }
    std::vector<std::vector<double>> times(families.size());
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        // Families are the inner loop so that a slow change in the machine's speed spreads over
        // all of them instead of falling on one.
        for (size_t k = 0; k < families.size(); ++k) {
            // A new reader per listing, since it gathers counts and a report as it goes. It is
            // made before the clock is read.
            ListingReader reader(families[k].system, now, families[k].mlsd);
            size_t got = 0;
            ListEntry e;
            const double start = CpuSeconds();
            for (const std::string& line : listings[k]) {
                // False is normal for a header line and for one half of a wrapped entry, so got
                // counts entries, not lines.
                if (reader.Line(line, e))
                    ++got;
            }
            reader.Finish();
            times[k].push_back(CpuSeconds() - start);
            // A time means little if lines were missed, so a mismatch is reported with the
            // reader's own account. The run goes on to the other families, and the exit status
            // becomes 1.
            if (got != static_cast<size_t>(entries) || reader.Unreadable() != 0) {
                std::fprintf(stderr, "%s: %zu entries of %d, %zu unreadable\n%s",
                             families[k].name, got, entries, reader.Unreadable(),
                             reader.Report().c_str());
                ok = false;
            }
        }
    }
    std::printf("%-14s %10s %10s %10s   (CPU ms for %d entries, %d rounds)\n", "family", "median",
                "min", "max", entries, rounds);
    for (size_t k = 0; k < families.size(); ++k) {
        auto t = times[k];
        std::sort(t.begin(), t.end());
        // The middle of the sorted times: with 7 rounds, index 3, the fourth smallest. With an
        // even number of rounds it is the upper of the two middle values. Seconds become
        // milliseconds here.
        std::printf("%-14s %10.1f %10.1f %10.1f\n", families[k].name, t[t.size() / 2] * 1e3,
                    t.front() * 1e3, t.back() * 1e3);
    }
    return ok ? 0 : 1;
}
