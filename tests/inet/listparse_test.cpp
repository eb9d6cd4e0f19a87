// The listing parsers from real server lines, and the wildcard rules.
#include "inet/core/listparse.h"

#include "common/datetext.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// The expected file time of a server clock, computed independently with timegm.
uint64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return FileTimeFromUnix(timegm(&tm));
}

int64_t UnixUtc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return UnixFromFileTime(Utc(year, month, day, hour, minute));
}

// "now" for the tables: 2024-06-15 12:00 UTC.
const int64_t Now = UnixUtc(2024, 6, 15, 12, 0);

struct LineCase
{
    const char* server;
    const char* line;
    const char* name;
    bool dir;
    bool link;
    uint64_t size;
    uint64_t lastWrite;
    bool readOnly;
    const char* target = ""; // a link's target
};

void ExpectEntry(const LineCase& c, const ListEntry& e)
{
    EXPECT_EQ(e.linkTarget, c.target);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.isDir, c.dir);
    EXPECT_EQ(e.isLink, c.link);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.lastWrite, c.lastWrite);
    EXPECT_EQ(e.readOnly, c.readOnly);
}

TEST(ListingParser, ServerLinesOfManyKinds)
{
    const LineCase cases[] = {
        // Unix ls, GNU style (vsftpd, ProFTPD)
        {"vsftpd", "drwxr-xr-x    2 1000     1000         4096 Sep  5 17:07 pub", "pub", true,
         false, 4096, Utc(2023, 9, 5, 17, 7), false},
        {"vsftpd", "-rw-r--r--    1 0        0       5000000000 Jan  1  2020 big.iso", "big.iso",
         false, false, 5000000000ULL, Utc(2020, 1, 1), false},
        {"proftpd", "-r--r--r--   1 ftp      ftp           123 Jun 15 11:30 readme.txt",
         "readme.txt", false, false, 123, Utc(2024, 6, 15, 11, 30), true},
        {"proftpd", "-rw-rw-r--+  1 alice    staff    18446744073709551615 Mar 31  2021 max", "max",
         false, false, 18446744073709551615ULL, Utc(2021, 3, 31), false},
        {"proftpd", "lrwxrwxrwx   1 root     root            7 Feb 10  2022 bin -> usr/bin", "bin",
         false, true, 7, Utc(2022, 2, 10), false, "usr/bin"},
        {"linux", "crw-rw-rw-   1 root     root       1,   3 Sep  5  1999 null", "null", false,
         false, 0, Utc(1999, 9, 5), false},
        {"linux", "brw-rw----   1 root     disk       8,0 Jan  2 03:04 sda", "sda", false, false, 0,
         Utc(2024, 1, 2, 3, 4), false},
        {"linux", "total 48", nullptr, false, false, 0, 0, false},
        // pure-ftpd style: numeric owners, wide columns
        {"pure-ftpd", "-rw-r--r--    1 1000       1000             5 Dec 31  1999 y2k.txt",
         "y2k.txt", false, false, 5, Utc(1999, 12, 31), false},
        // owner only, no group; neither owner nor group; no link count
        {"no group", "-rw-r--r--   1 ftp          1024 Nov 30 09:00 a.txt", "a.txt", false, false,
         1024, Utc(2023, 11, 30, 9, 0), false},
        {"no owner", "-rw-r--r--   1     1024 Nov 30 09:00 b.txt", "b.txt", false, false, 1024,
         Utc(2023, 11, 30, 9, 0), false},
        {"no links", "drwxr-xr-x folder        0 Apr  1  2010 c", "c", true, false, 0,
         Utc(2010, 4, 1), false},
        // an owner called like a month, and seconds in the time
        {"odd owner", "-rw-r--r--   1 may      jun        77 Jul  4 10:11:12 d", "d", false, false,
         77, Utc(2023, 7, 4, 10, 11, 12), false},
        // names with blanks: one blank after the time or year is the separator
        {"blanks", "-rw-r--r--   1 u g 10 Jan  3 08:00  two leading", " two leading", false, false,
         10, Utc(2024, 1, 3, 8, 0), false},
        {"blanks", "-rw-r--r--   1 u g 10 Jan  3  2001 inner  blanks ", "inner  blanks ", false,
         false, 10, Utc(2001, 1, 3), false},
        {"blanks", "-rw-r--r--   1 u g 10 Jan  3  2001    ", "   ", false, false, 10,
         Utc(2001, 1, 3), false},
        {"blanks", "lrwxrwxrwx   1 u g 4 Jan  3  2001 my link -> a b", "my link", false, true, 4,
         Utc(2001, 1, 3), false, "a b"},
        {"crlf", "-rw-r--r--   1 u g 10 Jan  3  2001 dos line\r\n", "dos line", false, false, 10,
         Utc(2001, 1, 3), false},
        // NetWare
        {"netware", "d [R----F--] supervisor            512       Jan 16 18:53    login", "login",
         true, false, 512, Utc(2024, 1, 16, 18, 53), true},
        {"netware", "- [RWCEAFMS] rhesus             214059       Oct 20  2001    cx.exe", "cx.exe",
         false, false, 214059, Utc(2001, 10, 20), false},
        // MS-DOS style (IIS and other Windows servers)
        {"iis", "09-05-99  05:07PM       <DIR>          www", "www", true, false, 0,
         Utc(1999, 9, 5, 17, 7), false},
        {"iis", "01-02-03  12:15AM                 1234 a b.txt", "a b.txt", false, false, 1234,
         Utc(2003, 1, 2, 0, 15), false},
        {"iis", "12-31-69  12:00PM       <DIR>           lead", " lead", true, false, 0,
         Utc(2069, 12, 31, 12, 0), false},
        {"iis", "01-01-70  11:59AM            1,234,567 grouped.zip", "grouped.zip", false, false,
         1234567, Utc(1970, 1, 1, 11, 59), false},
        {"iis 4-digit", "09-05-1999  17:07            5368709120 huge.bin", "huge.bin", false,
         false, 5368709120ULL, Utc(1999, 9, 5, 17, 7), false},
        {"iis narrow", "09-05-2021 17:07 <DIR> narrow", "narrow", true, false, 0,
         Utc(2021, 9, 5, 17, 7), false},
        {"dos am/pm apart", "02-29-2024  01:30 PM       42 leap", "leap", false, false, 42,
         Utc(2024, 2, 29, 13, 30), false},
        // EPLF
        {"eplf", "+i8388621.29609,m824255902,/,\t dev", " dev", true, false, 0,
         FileTimeFromUnix(824255902), false},
        {"eplf", "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", false, false, 10376,
         FileTimeFromUnix(839956783), false},
        {"eplf", "+i8388621.48594,m825718503,r,s280,up444,\tdjb.html", "djb.html", false, false,
         280, FileTimeFromUnix(825718503), true},
        // not entries
        {"garbage", "", nullptr, false, false, 0, 0, false},
        {"garbage", "226 Transfer complete", nullptr, false, false, 0, 0, false},
        {"garbage", "drwxr-xr-x   2 u g 4096 Sep  5 17:07", nullptr, false, false, 0, 0, false},
        {"garbage", "-rw-r--r--   1 u g 10 Feb 30  2001 no such day", nullptr, false, false, 0, 0,
         false},
        {"garbage", "-rw-r--r--   1 u g 99999999999999999999 Jan 3 2001 overflow", nullptr, false,
         false, 0, 0, false},
        {"garbage", "13-05-99  05:07PM       <DIR>          month13", nullptr, false, false, 0, 0,
         false},
        {"garbage", "09-05-99  13:07PM       <DIR>          pm13", nullptr, false, false, 0, 0,
         false},
        {"garbage", "+i1,m2,s3", nullptr, false, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + ": " + c.line);
        ListEntry e;
        const bool ok = ParseListLine(c.line, Now, e);
        ASSERT_EQ(ok, c.name != nullptr);
        if (ok)
            ExpectEntry(c, e);
    }
    // A NUL byte where the mode should be is no entry.
    ListEntry e;
    const std::string nulMode("\0rw-r--r-- 1 u g 10 Jan  3  2001 x", 34);
    EXPECT_FALSE(ParseListLine(nulMode, Now, e));
}

TEST(ListingParser, FailedLineLeavesEntryAlone)
{
    ListEntry e;
    e.name = "kept";
    e.size = 5;
    EXPECT_FALSE(ParseListLine("total 0", Now, e));
    EXPECT_EQ(e.name, "kept");
    EXPECT_EQ(e.size, 5u);
}

// A date without a year takes the nearest year in which it is not in the future. The
// server's zone may put its clock up to a day ahead of ours; that is still this year.
TEST(ListingParser, YearOfDateWithoutYear)
{
    struct Case
    {
        int64_t now;
        const char* date;
        uint64_t expected;
    };
    const Case cases[] = {
        // just after New Year: December is last year's, January this year's
        {UnixUtc(2024, 1, 1, 0, 30), "Dec 31 23:59", Utc(2023, 12, 31, 23, 59)},
        {UnixUtc(2024, 1, 1, 0, 30), "Jan  1 00:10", Utc(2024, 1, 1, 0, 10)},
        // a server twelve hours ahead: "Jan 1 10:00" is already there at 22:00 on Dec 31 here
        {UnixUtc(2023, 12, 31, 22, 0), "Jan  1 10:00", Utc(2023, 1, 1, 10, 0)},
        {UnixUtc(2024, 1, 1, 0, 30), "Jan  1 12:00", Utc(2024, 1, 1, 12, 0)},
        // more than a day ahead is last year's
        {UnixUtc(2024, 1, 1, 0, 30), "Jan  2 01:00", Utc(2023, 1, 2, 1, 0)},
        {UnixUtc(2023, 12, 31, 12, 0), "Dec 31 23:59", Utc(2023, 12, 31, 23, 59)},
        {UnixUtc(2023, 12, 31, 12, 0), "Jun 15 08:00", Utc(2023, 6, 15, 8, 0)},
        // Feb 29 falls back to the last leap year, skipping 2100
        {UnixUtc(2025, 3, 1, 0, 0), "Feb 29 10:00", Utc(2024, 2, 29, 10, 0)},
        {UnixUtc(2024, 3, 1, 0, 0), "Feb 29 10:00", Utc(2024, 2, 29, 10, 0)},
        {UnixUtc(2101, 1, 1, 0, 0), "Feb 29 10:00", Utc(2096, 2, 29, 10, 0)},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("-rw-r--r-- 1 u g 1 ") + c.date + " f";
        SCOPED_TRACE(line);
        ListEntry e;
        ASSERT_TRUE(ParseListLine(line, c.now, e));
        EXPECT_EQ(e.lastWrite, c.expected);
    }
}

TEST(ListingParser, MlsdLinesOfManyServers)
{
    struct Case
    {
        const char* line;
        const char* name;
        bool dir;
        bool link;
        uint64_t size;
        uint64_t lastWrite;
        bool readOnly;
        const char* target = "";
    };
    const Case cases[] = {
        // pyftpdlib
        {"type=file;size=5000000000;modify=20240105170700;perm=radfw;unique=801g4804045; big.iso",
         "big.iso", false, false, 5000000000ULL, Utc(2024, 1, 5, 17, 7, 0), false},
        // vsftpd-like and ProFTPD: facts in another order, UNIX facts ignored
        {"modify=19990905170700;perm=flcdmpe;type=dir;unique=803U1A;UNIX.group=0;UNIX.mode=0755;"
         "UNIX.owner=0; pub",
         "pub", true, false, 0, Utc(1999, 9, 5, 17, 7, 0), false},
        {"modify=20200101000000;perm=r;size=12;type=file;UNIX.mode=0444; readme", "readme", false,
         false, 12, Utc(2020, 1, 1), true},
        // pure-ftpd: fractions of seconds; fact names in capitals
        {"Type=File;Size=10;Modify=20210304050607.250;Perm=adfrw; frac", "frac", false, false, 10,
         Utc(2021, 3, 4, 5, 6, 7) + 2500000, false},
        {"type=cdir;sizd=4096;modify=20240101000000;perm=flcdmpe; /home/user", ".", true, false, 0,
         Utc(2024, 1, 1), false},
        {"type=pdir;modify=20240101000000;perm=flcdmpe; /home", "..", true, false, 0,
         Utc(2024, 1, 1), false},
        {"type=OS.unix=slink:/usr/bin;modify=20240101000000; bin", "bin", false, true, 0,
         Utc(2024, 1, 1), false, "/usr/bin"},
        {"type=OS.unix=chr-13/29;size=0; tty", "tty", false, false, 0, 0, false},
        // a directory without "c" is still not read-only
        {"type=dir;perm=el; locked", "locked", true, false, 0, 0, false},
        // the name after the first "; " byte for byte, blanks and semicolons included
        {"type=file;size=1;  lead; and; trail  ", " lead; and; trail  ", false, false, 1, 0, false},
        {"type=file;size=1; \xc3\xa4pfel.txt\r\n", "\xc3\xa4pfel.txt", false, false, 1, 0, false},
        // unknown facts, bad values, a missing last ";"
        {"x.future=1;size=abc;modify=2024;type=file; odd", "odd", false, false, 0, 0, false},
        {"type=file;size=7 nosemi", "nosemi", false, false, 7, 0, false},
        {" no facts", "no facts", false, false, 0, 0, false},
        // not entries
        {"", nullptr, false, false, 0, 0, false},
        {"type=file;size=1;", nullptr, false, false, 0, 0, false},
        {"type=file;size=1; ", nullptr, false, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ListEntry e;
        const bool ok = ParseMlsdLine(c.line, e);
        ASSERT_EQ(ok, c.name != nullptr);
        if (!ok)
            continue;
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.isDir, c.dir);
        EXPECT_EQ(e.isLink, c.link);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.lastWrite, c.lastWrite);
        EXPECT_EQ(e.readOnly, c.readOnly);
        EXPECT_EQ(e.linkTarget, c.target);
    }
}

// Random bytes, and real lines with random bytes changed, never crash either parser and
// never give an entry without a name. The sanitizer build runs this too.
TEST(ListingParser, RandomBytesNeverCrash)
{
    const std::vector<std::string> seeds = {
        "drwxr-xr-x    2 1000     1000         4096 Sep  5 17:07 pub",
        "crw-rw-rw-   1 root     root       1,   3 Sep  5  1999 null",
        "lrwxrwxrwx   1 root     root            7 Feb 10  2022 bin -> usr/bin",
        "d [R----F--] supervisor            512       Jan 16 18:53    login",
        "09-05-99  05:07PM       <DIR>          www",
        "09-05-1999  17:07 PM           1,234,567 a",
        "+i8388621.48594,m825718503,r,s280,up444,\tdjb.html",
        "type=file;size=5000000000;modify=20240105170700.123;perm=radfw; big.iso",
    };
    std::mt19937 rng(20240615);
    std::uniform_int_distribution<int> byte(0, 255);
    const char alphabet[] = " \t0123456789:-,;=+/<>DIRrwxdlbc.PMAMJanSepFeb\r\n";
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    int entries = 0;
    for (int round = 0; round < 300000; ++round) {
        std::string line;
        if (round % 3 == 0) {
            const size_t length = static_cast<size_t>(byte(rng)) % 120;
            for (size_t i = 0; i < length; ++i)
                line.push_back(static_cast<char>(byte(rng)));
        } else {
            line = seeds[static_cast<size_t>(round) % seeds.size()];
            const int changes = 1 + byte(rng) % 4;
            for (int k = 0; k < changes && !line.empty(); ++k) {
                const size_t at = static_cast<size_t>(byte(rng) * 257 + byte(rng)) % line.size();
                switch (byte(rng) % 4) {
                case 0:
                    line[at] = alphabet[pick(rng)];
                    break;
                case 1:
                    line.erase(at, 1 + static_cast<size_t>(byte(rng)) % 8);
                    break;
                case 2:
                    line.insert(at, 1, alphabet[pick(rng)]);
                    break;
                default:
                    line.resize(at);
                    break;
                }
            }
        }
        ListEntry e;
        if (ParseListLine(line, Now, e)) {
            ++entries;
            ASSERT_FALSE(e.name.empty()) << line;
        }
        if (ParseMlsdLine(line, e)) {
            ASSERT_FALSE(e.name.empty()) << line;
        }
    }
    // The mutated real lines must still parse often, or the test only tried garbage.
    EXPECT_GT(entries, 10000);
}

TEST(Wildcards, WindowsRules)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "readme.txt", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.*", " lead and trail ", true},
        {"*", "anything.at.all", true},
        {"*", "", true},
        {"", "x", true},
        {"/pub/dir/*.*", "noext", true},
        {"/*.*", "a.b", true},
        {"*.txt", "notes.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", "txt", false},
        {"readme.*", "readme", true},
        {"readme.*", "README.md", true},
        {"readme.*", "readme2", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"??", "\xc3\xa4", true}, // "?" is one byte: names are bytes here
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"*.tar.gz", "x.tar.gz", true},
        {"**", "", true},
        // no wildcard: one exact, case-sensitive name
        {"readme.txt", "readme.txt", true},
        {"readme.txt", "README.TXT", false},
        {"/pub/readme.txt", "readme.txt", true},
        {"readme.txt", "readme.txt2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match);
    }
}

// Many stars against a long name that almost matches must not take exponential time.
TEST(Wildcards, ManyStarsStayFast)
{
    const std::string pattern = std::string(30, '*') + std::string(40, 'a') + "b";
    const std::string name(5000, 'a');
    EXPECT_FALSE(WildcardMatch(pattern, name));
    EXPECT_TRUE(WildcardMatch(pattern, name + "b"));
}

} // namespace
