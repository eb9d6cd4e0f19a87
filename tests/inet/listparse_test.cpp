// The listing parsers from real server lines, and the wildcard rules.
#include "inet/core/listparse.h"

#include "common/datetext.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace {

// The expected file time of a server clock, computed independently with timegm.
uint64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Zeroing the struct first leaves no stray values in the fields that are not set below. timegm
    // reads the fields as UTC, so the expected times do not change with the time zone of the
    // machine that runs the tests.
    std::tm tm{};
    // A tm counts years from 1900 and months from 0, but days from 1. 2024-06-15 therefore becomes
    // 124, 5 and 15.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // File times count steps of 100 nanoseconds, while timegm gives whole seconds. Rows with a
    // fraction add it by hand: 0.25 s is + 2500000 and 0.64 s is + 6400000.
    return FileTimeFromUnix(timegm(&tm));
}

// Goes through Utc and back, so "now" and the expected times share one calendar calculation. The
// result is in Unix seconds, the unit in which the parsers take "now", while entries carry file
// times. The two must not be mixed.
int64_t UnixUtc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return UnixFromFileTime(Utc(year, month, day, hour, minute));
}

// "now" for the tables: 2024-06-15 12:00 UTC.
const int64_t Now = UnixUtc(2024, 6, 15, 12, 0);

// One row of a table for ExpectLines. A null name means that the line must be refused; the fields
// after it are then not looked at and are just filled with zeros.
struct LineCase
{
    // Serves only as a label in the failure trace. The parser never sees it, so a row cannot pass
    // because of its server's name.
    const char* server;
    const char* line;
    const char* name;
    bool dir;
    bool link;
    // Stays 0 where the line gives no byte count, as for the device "1,   3" or a "<DIR>" line. A
    // Unix folder keeps the number that ls prints, such as 4096.
    uint64_t size;
    // 0 stands for a line that parsed but carried no date.
    uint64_t lastWrite;
    bool readOnly;
    // Rows that are no links leave this empty, and ExpectEntry compares it for them too, so a
    // target set on a plain file is an error.
    const char* target = ""; // a link's target
};

// Uses EXPECT throughout, so one run shows all the fields that differ in an entry and not just the
// first. It needs a row with a name: callers must sort out the refused lines before.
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

// Each line alone, without the server's system: the line's form must tell its family.
template <size_t N> void ExpectLines(const LineCase (&cases)[N])
{
    for (const auto& c : cases) {
        // The rows share the same few assertions, so without this trace a failure would not tell
        // which server line caused it.
        SCOPED_TRACE(std::string(c.server) + ": " + c.line);
        // A new entry for each row, so that a value left from the line before cannot make a field
        // look right.
        ListEntry e;
        const bool ok = ParseListLine(c.line, Now, e);
        // The name doubles as the expected verdict. ASSERT leaves this function at the first wrong
        // verdict, so later rows of the table are then not tried, while the test that called it
        // goes on. It also ensures that ExpectEntry below is not handed a null name.
        ASSERT_EQ(ok, c.name != nullptr);
        if (ok)
            ExpectEntry(c, e);
    }
}

TEST(ListingParser, ServerLinesOfManyKinds)
{
    // With now at 2024-06-15 12:00, a date without a year lands in the past: "Sep  5 17:07" is
    // 2023, "Jun 15 11:30" is 2024. Two-digit years turn at 70: 12-31-69 is 2069, 01-01-70 is
    // 1970. On the twelve-hour clock 12:15AM is 00:15 and 12:00PM is noon. A size may reach
    // 18446744073709551615, the largest 64-bit value; one that overflows makes the line no entry.
    // Read-only comes from the owner's rights: "-r--r--r--", NetWare's "[R----F--]" without W, and
    // EPLF's up444.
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
    ExpectLines(cases);
    // A NUL byte where the mode should be is no entry.
    ListEntry e;
    // The length must be given, because building the string from the bare literal would stop at
    // the leading NUL and test an empty line instead. 34 is the NUL plus the 33 characters after
    // it, and has to change along with the text.
    const std::string nulMode("\0rw-r--r-- 1 u g 10 Jan  3  2001 x", 34);
    EXPECT_FALSE(ParseListLine(nulMode, Now, e));
}

// A caller may reuse one entry over many lines, so a refused line must not leave half-parsed
// fields behind.
TEST(ListingParser, FailedLineLeavesEntryAlone)
{
    ListEntry e;
    // The name and size differ from what an empty entry would hold, so a parser that cleared the
    // entry before refusing the line would be caught too.
    e.name = "kept";
    e.size = 5;
    EXPECT_FALSE(ParseListLine("total 0", Now, e));
    EXPECT_EQ(e.name, "kept");
    EXPECT_EQ(e.size, 5u);
}

// What a listing reader gives for a whole listing: the entries in order, and the lines it
// could not read.
struct Listed
{
    // Also serves as the trace label in ExpectListing, so it must not be null here, unlike the
    // name in LineCase.
    const char* name;
    bool dir;
    uint64_t size;
    // 0 means that the listing gave no date for this entry.
    uint64_t lastWrite;
    bool readOnly = false;
};

// Runs the lines through one reader, because some families carry state between lines: a column
// header decides how later lines are read, and a wrapped name waits for its details. The default
// of 0 for unreadable makes headers, rulers and totals part of the test, since each must be
// recognised as belonging to the listing and not merely skipped.
void ExpectListing(ServerSystem system, const std::vector<std::string>& lines,
                   const std::vector<Listed>& expected, size_t unreadable = 0)
{
    // A new reader for each call, so a header or pending name from one listing cannot affect the
    // next one in the same test.
    ListingReader reader(system, Now);
    std::vector<ListEntry> got;
    for (const auto& line : lines) {
        ListEntry e;
        // False does not mean an error. It is also the answer for a header, a total or a name
        // still waiting for its details, so the real failures are checked through the count below.
        if (reader.Line(line, e))
            got.push_back(e);
    }
    // Must come before the count is read. A name on the last line may still be waiting for a
    // second line, and only the end of the listing shows that none will come.
    reader.Finish();
    EXPECT_EQ(reader.Unreadable(), unreadable) << reader.Report();
    // ASSERT and not EXPECT, because the loop below indexes expected by the size of got and would
    // run past its end if there were too many entries. The report is printed to show which lines
    // were lost.
    ASSERT_EQ(got.size(), expected.size()) << reader.Report();
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].isDir, expected[i].dir);
        // Listed has no field for links, so listings passed to this helper must not contain any.
        EXPECT_FALSE(got[i].isLink);
        EXPECT_EQ(got[i].size, expected[i].size);
        EXPECT_EQ(got[i].lastWrite, expected[i].lastWrite);
        EXPECT_EQ(got[i].readOnly, expected[i].readOnly);
    }
}

// ls passed through in another locale or with other options.
TEST(ListingFamilies, UnixVariants)
{
    // Units are powers of 1024: 33.5k is 33.5 * 1024 = 34304 and 2.0G is 2147483648. In
    // "developers-group12345678" the digits at the end are the size. "26. Juli, 20:10" lies after
    // now's June 15 and becomes 2023, while "6\xe6\x9c\x88 15 12:00" equals now exactly and stays
    // in 2024. The calendar is checked in other languages as well: 31 Juni and month 13 are
    // refused. The French literal is split after \xa9 because the "c" that follows would otherwise
    // be read as another hex digit.
    const LineCase cases[] = {
        // ISO dates: --time-style=long-iso, full-iso (the zone is shown, not applied), iso
        {"iso", "-rw-r--r--   1 root     other        531 2005-06-07 21:22 name", "name", false,
         false, 531, Utc(2005, 6, 7, 21, 22), false},
        {"full-iso", "-rw-r--r-- 1 u g 10 2005-06-07 21:22:33.250000000 +0200  two blanks",
         " two blanks", false, false, 10, Utc(2005, 6, 7, 21, 22, 33) + 2500000, false},
        {"iso recent", "drwxr-xr-x 2 u g 4096 06-07 21:22 recent", "recent", true, false, 4096,
         Utc(2024, 6, 7, 21, 22), false},
        // localised month names and orders
        {"german", "dr-xr-xr-x   2 root     other      2235 26. Juli, 20:10 name", "name", true,
         false, 2235, Utc(2023, 7, 26, 20, 10), true},
        {"german", "-rw-r--r-- 1 u g 7 3. M\xc3\xa4r 2021 maerz", "maerz", false, false, 7,
         Utc(2021, 3, 3), false},
        {"french", "-rw-r--r-- 1 u g 10 d\xc3\xa9""c.  5 10:30 fr", "fr", false, false, 10,
         Utc(2023, 12, 5, 10, 30), false},
        {"french", "-rw-r--r-- 1 u g 10 f\xc3\xa9vr. 29  2024 bissextile", "bissextile", false,
         false, 10, Utc(2024, 2, 29), false},
        {"spanish", "-rw-r--r-- 1 u g 10 ene  9  2010 es", "es", false, false, 10,
         Utc(2010, 1, 9), false},
        {"day first", "drwxr-xr-x 3 user group 512 01 oct 2004 name", "name", true, false, 512,
         Utc(2004, 10, 1), false},
        {"japanese", "-rw-r--r-- 1 user group 4096  6\xe6\x9c\x88 15 12:00 ja", "ja", false, false,
         4096, Utc(2024, 6, 15, 12, 0), false},
        {"japanese", "-rw-r--r-- 1 u g 531 12\xe6\x9c\x88 31\xe6\x97\xa5 2004\xe5\xb9\xb4 nen",
         "nen", false, false, 531, Utc(2004, 12, 31), false},
        {"chinese", "-rw-r--r-- 1 u g 10  3\xe6\x9c\x88  5 09:15 zh", "zh", false, false, 10,
         Utc(2024, 3, 5, 9, 15), false},
        {"korean", "-rw-r--r-- 1 u g 10 12\xec\x9b\x94 31\xec\x9d\xbc  2004 ko", "ko", false,
         false, 10, Utc(2004, 12, 31), false},
        // sizes with units (ls -h), a size run into a long group name, no date at all
        {"ls -h", "-rw-r--r-- 1 u g 33.5k Oct 12 10:00 human", "human", false, false, 34304,
         Utc(2023, 10, 12, 10, 0), false},
        {"ls -h", "-rw-r--r-- 1 u g 2.0G Jan  1  2020 big", "big", false, false, 2147483648ULL,
         Utc(2020, 1, 1), false},
        {"glued", "-rw-r--r--   1 www-data developers-group12345678 Mar  1  2021 glued", "glued",
         false, false, 12345678, Utc(2021, 3, 1), false},
        {"no date", "-rw-r--r--   1 owner    group        1234 no date.txt", "no date.txt", false,
         false, 1234, 0, false},
        {"no date", "drwxr-xr-x   2 owner  512 nogroup", "nogroup", true, false, 512, 0, false},
        // numeric variants: inode and block count before the mode
        {"ls -i", "  1234567 -rw-r--r--   1 u g  10 Jan  3  2001 inode", "inode", false, false,
         10, Utc(2001, 1, 3), false},
        {"ls -is", "  123 8 -rw-r--r-- 1 u g 10 Jan  3  2001 both", "both", false, false, 10,
         Utc(2001, 1, 3), false},
        {"ls -sh", "4.0K drwxr-xr-x 2 u g 4096 Jan  3  2001 blocks", "blocks", true, false, 4096,
         Utc(2001, 1, 3), false},
        // still no entries
        {"garbage", "-rw-r--r-- 1 u g 10 31. Juni 2001 no such day", nullptr, false, false, 0, 0,
         false},
        {"garbage", "-rw-r--r-- 1 u g 10 13\xe6\x9c\x88 1 2001 month13", nullptr, false, false, 0,
         0, false},
    };
    ExpectLines(cases);
    // ls's total line in its locales is no entry, and no unreadable line either.
    ExpectListing(ServerSystem::Unix,
                  {"insgesamt 12", "\xe5\x90\x88\xe8\xa8\x88 8", "total 4.0K",
                   "-rw-r--r-- 1 u g 1 Jan  3  2001 a"},
                  {{"a", false, 1, Utc(2001, 1, 3)}});
}

TEST(ListingFamilies, DosAndIis)
{
    // The separator decides the order of day and month: 09/02/2002 with slashes is month first and
    // 02.09.2002 with dots is day first, so both are 2 September. Commas and dots may group the
    // digits of a size, but a group must have three of them: 9.730 is 9730 bytes, while 9.73 makes
    // the line no entry.
    const LineCase cases[] = {
        {"iis", "2002-09-02  18:48       <DIR>          name", "name", true, false, 0,
         Utc(2002, 9, 2, 18, 48), false},
        {"iis", "2002-09-02  19:06                9,730 name", "name", false, false, 9730,
         Utc(2002, 9, 2, 19, 6), false},
        {"iis", "2002-09-02  07:06PM           1,234,567 twelve hour", "twelve hour", false,
         false, 1234567, Utc(2002, 9, 2, 19, 6), false},
        {"locale", "09/02/2002  07:06 PM                  123 slashes", "slashes", false, false,
         123, Utc(2002, 9, 2, 19, 6), false},
        {"locale", "02.09.2002  19:06                9.730 dotted", "dotted", false, false, 9730,
         Utc(2002, 9, 2, 19, 6), false},
        {"garbage", "2002-09-02  19:06                9.73 badgroup", nullptr, false, false, 0, 0,
         false},
        {"garbage", "2002-02-30  19:06                1 feb30", nullptr, false, false, 0, 0,
         false},
    };
    ExpectLines(cases);
}

// OS/2, an older SSH server, VxWorks and OS-9: lines that begin with a digit and are no
// MS-DOS lines.
TEST(ListingFamilies, NumericFirst)
{
    // OS/2 puts size and attributes before the date; R there means read-only. The older SSH form
    // needs the comma after the day, or the line is refused. VxWorks marks a folder after its
    // name, and the 512 in front is then not reported. OS-9 writes year first and time without a
    // colon, so "05/06/20 1310" is 2005-06-20 13:10. Its byte count is the decimal column after
    // the hex sector: 3072, not 8B0. Attributes ending in "-wr" are writable, those ending in
    // "e-r" are read-only, and an unknown letter refuses the line.
    const LineCase cases[] = {
        {"os/2", " 1123      A    07-14-99   12:37  name", "name", false, false, 1123,
         Utc(1999, 7, 14, 12, 37), false},
        {"os/2", "     0           DIR   06-29-96   22:28  folder", "folder", true, false, 0,
         Utc(1996, 6, 29, 22, 28), false},
        {"os/2", "  2359           A    04-25-98   14:06  Some File.TXT", "Some File.TXT", false,
         false, 2359, Utc(1998, 4, 25, 14, 6), false},
        {"os/2", "   512      R    01-02-03   01:02   lead", " lead", false, false, 512,
         Utc(2003, 1, 2, 1, 2), true},
        {"old ssh", "206876  Apr 04, 2000 21:06 name", "name", false, false, 206876,
         Utc(2000, 4, 4, 21, 6), false},
        {"old ssh", "0  Dec 31, 1999 23:59 with  blanks", "with  blanks", false, false, 0,
         Utc(1999, 12, 31, 23, 59), false},
        {"vxworks", "     512        12/27/2004  11:30:24   stuff           <DIR>", "stuff", true,
         false, 0, Utc(2004, 12, 27, 11, 30, 24), false},
        {"vxworks", " 1234567        02/24/2003  14:38:16   two words.txt", "two words.txt",
         false, false, 1234567, Utc(2003, 2, 24, 14, 38, 16), false},
        {"os-9", "  0.0     05/06/20 1310  d-ewrewr     4A8       160 CMDS", "CMDS", true, false,
         0, Utc(2005, 6, 20, 13, 10), false},
        {"os-9", "  0.0     05/06/20 1310  ------wr     8B0      3072 startup", "startup", false,
         false, 3072, Utc(2005, 6, 20, 13, 10), false},
        {"os-9", " 12.3     99/12/31 2359  -----e-r    1C20     55555 prog", "prog", false, false,
         55555, Utc(1999, 12, 31, 23, 59), true},
        {"garbage", "  0.0     05/06/20 1310  d-ewrewx     4A8       160 badattr", nullptr, false,
         false, 0, 0, false},
        {"garbage", "206876  Apr 04 2000 21:06 nocomma", nullptr, false, false, 0, 0, false},
    };
    ExpectLines(cases);
    // The column titles and rulers of VxWorks and OS-9 are no unreadable lines.
    ExpectListing(ServerSystem::Unknown,
                  {"  size          date       time       name",
                   "--------       ------     ------    --------",
                   "      41        12/24/2004  13:24:10   test.txt",
                   " Owner    Last modified  Attributes Sector Bytecount Name",
                   "-------   -------------  ---------- ------ --------- ----"},
                  {{"test.txt", false, 41, Utc(2004, 12, 24, 13, 24, 10)}});
}

TEST(ListingFamilies, Vms)
{
    // Blocks of 512 bytes; a folder is named without ".DIR;1"; the owner's rights are the
    // protection's second group. A name too long for its column puts the details on the
    // next line; a name whose details never come, and an error in their place, are
    // unreadable.
    ExpectListing(
        ServerSystem::Vms,
        {
            "Directory DISK$USER:[ANONYMOUS]",
            "",
            "00README.TXT;1           2   2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)",
            "CORE.DIR;1               1  19-OCT-2005 13:45:22.40  [ANONYMOUS]  (RWE,RWE,RE,RE)",
            "VERYLONGFILENAMETHATWRAPS_BEYOND_THE_COLUMN.TXT;5   ",
            "                        12  14-FEB-2006 09:00:00.00  [GROUP,USER]  (RWED,RWED,RE,)",
            "PROTECTED.DAT;3        2/3   1-JAN-2001 00:00:00.00  [SYSTEM]  (RWED,RE,RE,)",
            "name;1       155   2-JUL-2003 10:30",
            "ORPHAN_NAME_WITHOUT_DETAILS.TXT;1",
            "SECRET.TXT;2",
            "%RMS-E-PRV, insufficient privilege or file protection violation",
            "",
            "Total of 5 files, 172 blocks.",
            "LAST_NAME_AT_THE_END.TXT;1",
        },
        {
            {"00README.TXT;1", false, 1024, Utc(2003, 7, 2, 10, 30, 13) + 6400000},
            {"CORE", true, 512, Utc(2005, 10, 19, 13, 45, 22) + 4000000},
            {"VERYLONGFILENAMETHATWRAPS_BEYOND_THE_COLUMN.TXT;5", false, 6144,
             Utc(2006, 2, 14, 9, 0, 0)},
            {"PROTECTED.DAT;3", false, 1024, Utc(2001, 1, 1), true},
            {"name;1", false, 155 * 512, Utc(2003, 7, 2, 10, 30)},
        },
        4);
}

// The header line tells which of the layouts follows, so it has to come first in each listing.
// Among data sets, PO and PO-E both make a folder, and **NONE** or a migrated set gives no date.
// For members the time comes from the Changed column: $$INDEX was created on the 13th but is
// expected on the 14th. In a load library "01A2F0" is hexadecimal, 107248 bytes, and there is no
// date column, so the time stays 0.
TEST(ListingFamilies, MvsDataSetsAndMembers)
{
    // A partitioned data set (PO) is a folder of members; sizes in tracks are no bytes.
    ExpectListing(ServerSystem::Mvs,
                  {
                      "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                      "WYOSPT 3420   2003/08/16  1  200  FB      80  8053  PS  SYS1.DATA",
                      "PUBLIC 3390   2011/02/01  1   15  VB     259 27998  PS  USER.LOG",
                      "WYOSPT 3390   2003/08/16  1  200  U        0  6144  PO  USER.LOADLIB",
                      "WYOSPT 3390   **NONE**    1   10  FB      80 27920  PO-E USER.LIBRARY",
                      "Migrated                                                 HLQ.OLD.DATA",
                      "Pseudo Directory                                         USER.SUB",
                  },
                  {
                      {"SYS1.DATA", false, 0, Utc(2003, 8, 16)},
                      {"USER.LOG", false, 0, Utc(2011, 2, 1)},
                      {"USER.LOADLIB", true, 0, Utc(2003, 8, 16)},
                      {"USER.LIBRARY", true, 0, 0},
                      {"HLQ.OLD.DATA", false, 0, 0},
                      {"USER.SUB", true, 0, 0},
                  });
    // Members with ISPF statistics (line counts are no bytes), and one without.
    ExpectListing(ServerSystem::Mvs,
                  {
                      " Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
                      "MEMBER1   01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID",
                      "$$INDEX   01.00 2005/01/13 2005/01/14 09:41:07     5     5     0 IBMUSER",
                      "NOSTATS",
                  },
                  {
                      {"MEMBER1", false, 0, Utc(2002, 11, 12, 11, 12)},
                      {"$$INDEX", false, 0, Utc(2005, 1, 14, 9, 41, 7)},
                      {"NOSTATS", false, 0, 0},
                  });
    // A load library: the size in hex bytes.
    ExpectListing(
        ServerSystem::Mvs,
        {
            " Name      Size     TTR   Alias-of AC--------- Attributes--------- Amode Rmode",
            "IEFBR14   000018   00000F          00 FO             RN RU            31    ANY",
            "MYPROG    01A2F0   000012          01 FO                              31    ANY",
        },
        {{"IEFBR14", false, 0x18, 0}, {"MYPROG", false, 0x1A2F0, 0}});
    // A bare member name counts only where the listing is known to be one of members.
    ExpectListing(ServerSystem::Unix, {"NOSTATS"}, {}, 1);
}

TEST(ListingFamilies, As400NonStopAndZvm)
{
    ExpectListing(ServerSystem::Os400,
                  {
                      "QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/",
                      "QSYS           946176 01/01/70 00:00:00 *LIB       QSYS.LIB/",
                      "QDOC           360448 02/07/01 12:32:11 *FLR       QDOC/",
                      "USER1         1234567 11/28/03 09:12:07 *STMF      my stuff.txt",
                      "QSYS                                    *MEM       QGPL.LIB/QCLSRC.FILE/ABC.MBR",
                      "USER2            8192 28.11.03 09:12:07 *STMF      european.txt",
                  },
                  {
                      {"QOpenSys", true, 77824, Utc(2000, 2, 23, 15, 9, 55)},
                      {"QSYS.LIB", true, 946176, Utc(1970, 1, 1)},
                      {"QDOC", true, 360448, Utc(2001, 2, 7, 12, 32, 11)},
                      {"my stuff.txt", false, 1234567, Utc(2003, 11, 28, 9, 12, 7)},
                      {"ABC.MBR", false, 0, 0},
                      {"european.txt", false, 8192, Utc(2003, 11, 28, 9, 12, 7)},
                  });
    ExpectListing(ServerSystem::NonStop,
                  {
                      "File         Code             EOF  Last Modification    Owner  RWEP",
                      "ALTLOG        101           28672  18-Feb-99 08:58:22 255,255 \"NUNU\"",
                      "INSTALL       101            9286  28-Jan-03 14:13:07 255, 10 \"NNNN\"",
                      "PROGRAM       100          454656  15-Dec-03 14:47:14 100,200 \"OOOO\"",
                  },
                  {
                      {"ALTLOG", false, 28672, Utc(1999, 2, 18, 8, 58, 22)},
                      {"INSTALL", false, 9286, Utc(2003, 1, 28, 14, 13, 7)},
                      {"PROGRAM", false, 454656, Utc(2003, 12, 15, 14, 47, 14)},
                  });
    // z/VM: a fixed-length file is records x length bytes, a variable one gives no size.
    ExpectListing(ServerSystem::Vm,
                  {
                      "PROFILE  EXEC     V         65         11          1 2005-12-01 10:12:01 A1",
                      "README   TXT      F         80        123          3 2004-05-21 09:00:00 A0",
                      "SUBDIR   DIR      -          -          -          - 2006-01-01 12:00:00 -",
                  },
                  {
                      {"PROFILE.EXEC", false, 0, Utc(2005, 12, 1, 10, 12, 1)},
                      {"README.TXT", false, 9840, Utc(2004, 5, 21, 9, 0, 0)},
                      {"SUBDIR", true, 0, Utc(2006, 1, 1, 12, 0, 0)},
                  });
}

TEST(ListingFamilies, SystemNames)
{
    // VM, VMS and MVS are close enough to be mixed up, so each has its own row with the reply it
    // gives. NetWare is expected as Unix, the value its listings are then read with. An error
    // reply, a 215 without text and an empty reply all give Unknown, which leaves the reader to go
    // by the form of the lines.
    const std::pair<const char*, ServerSystem> cases[] = {
        {"215 UNIX Type: L8\r\n", ServerSystem::Unix},
        {"215 Windows_NT\r\n", ServerSystem::Windows},
        {"215 VMS\r\n", ServerSystem::Vms},
        {"215 MVS is the operating system of this server. FTP Server is running on z/OS.\r\n",
         ServerSystem::Mvs},
        {"215 VM is the operating system of this server.\r\n", ServerSystem::Vm},
        {"215 OS/400 is the remote operating system. The TCP/IP version is \"V5R4M0\".\r\n",
         ServerSystem::Os400},
        {"215 NONSTOP KERNEL\r\n", ServerSystem::NonStop},
        {"215 OS/2\r\n", ServerSystem::Os2},
        {"215 NETWARE Type: L8\r\n", ServerSystem::Unix},
        {"500 SYST not understood.\r\n", ServerSystem::Unknown},
        {"215 \r\n", ServerSystem::Unknown},
        {"", ServerSystem::Unknown},
    };
    for (const auto& [reply, system] : cases) {
        // Replies are the only thing that differs between rows, so the trace names the one that
        // failed.
        SCOPED_TRACE(reply);
        EXPECT_EQ(SystemOfSyst(reply), system);
    }
}

// Unreadable lines are reported, a few word for word (control bytes made harmless, long
// ones cut), then as a count; the lines around them are read as ever.
TEST(ListingFamilies, UnreadableLinesAreReported)
{
    // Told that the server is Unix, the reader has no other family in which words such as "three"
    // might be an entry. On a member listing a bare name like that would count.
    ListingReader reader(ServerSystem::Unix, Now);
    // Seven of the nine lines are unreadable, two more than the report shows in full, so both the
    // quoted part and the count at its end are exercised. The two good lines stand second and
    // last, which shows that reading goes on after a failure and after the quoting has stopped.
    const std::vector<std::string> lines = {
        "garbage one",   "-rw-r--r-- 1 u g 1 Jan  3  2001 a", "bell\a and\x1b[2J escape",
        "three",         "four",
        std::string(400, 'x'),
        "six",           "seven",
        "-rw-r--r-- 1 u g 2 Jan  3  2001 b",
    };
    std::vector<std::string> names;
    for (const auto& line : lines) {
        ListEntry e;
        if (reader.Line(line, e))
            names.push_back(e.name);
    }
    // The listing has to be ended before the count and the report are compared.
    reader.Finish();
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    // Counts all the failures, including the two that the report does not quote.
    EXPECT_EQ(reader.Unreadable(), 7u);
    // Five lines are quoted and 7 - 5 = 2 are counted. The BEL and ESC bytes appear as "?", so a
    // server cannot send control sequences to whatever shows the report. The 400 x's are cut to
    // ShownBytes and followed by "..."; the constant is used here so that the test follows a
    // change of the limit as long as it stays below 400.
    EXPECT_EQ(reader.Report(), "Could not read a listing line: garbage one\r\n"
                               "Could not read a listing line: bell? and?[2J escape\r\n"
                               "Could not read a listing line: three\r\n"
                               "Could not read a listing line: four\r\n"
                               "Could not read a listing line: " +
                                   std::string(ListingReader::ShownBytes, 'x') +
                                   "...\r\n"
                                   "Could not read 2 more listing lines.\r\n");
    // The opposite case: a listing of nothing but a total line leaves the report quite empty,
    // without a closing line that counts zero failures.
    ListingReader clean(ServerSystem::Unknown, Now);
    ListEntry e;
    clean.Line("total 0", e);
    clean.Finish();
    EXPECT_EQ(clean.Report(), "");
}

// A date without a year takes the nearest year in which it is not in the future. The
// server's zone may put its clock up to a day ahead of ours; that is still this year.
TEST(ListingParser, YearOfDateWithoutYear)
{
    // Each row brings its own now, since the answer depends on where the date lies relative to it.
    // The fixed Now of the other tables would reach only one side of New Year.
    struct Case
    {
        int64_t now;
        const char* date;
        uint64_t expected;
    };
    // The margin is 24 hours. Seen from 2024-01-01 00:30, "Jan  1 12:00" is 11.5 hours ahead and
    // stays in 2024, while "Jan  2 01:00" is 24.5 hours ahead and goes back to 2023. For "Feb 29"
    // the search must go back over years without that day: from January 2101 it passes 2101 and
    // 2100, neither a leap year, then 2099 to 2097, and ends at 2096. Going back a single year
    // would not be enough.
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
        // The date alone is no listing line, so it is set into a complete ls line. Everything else
        // in that line is the same for all rows, which leaves the date as the only cause of a
        // difference.
        const std::string line = std::string("-rw-r--r-- 1 u g 1 ") + c.date + " f";
        SCOPED_TRACE(line);
        ListEntry e;
        // Stops the test at the first line that does not parse, as its time would mean nothing.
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
        // the folder's own facts and its parent's name no entry of it
        {"type=cdir;sizd=4096;modify=20240101000000;perm=flcdmpe; /home/user", nullptr, true,
         false, 0, 0, false},
        {"Type=PDir;modify=20240101000000;perm=flcdmpe; /home", nullptr, true, false, 0, 0, false},
        {"type=OS.unix=slink:/usr/bin;modify=20240101000000; bin", "bin", false, true, 0,
         Utc(2024, 1, 1), false, "/usr/bin"},
        {"type=OS.unix=chr-13/29;size=0; tty", "tty", false, false, 0, 0, false},
        // a directory without "c" is still not read-only
        {"type=dir;perm=el; locked", "locked", true, false, 0, 0, false},
        // the name after the first "; " byte for byte, blanks and semicolons included
        {"type=file;size=1;  lead; and; trail  ", " lead; and; trail  ", false, false, 1, 0, false},
        {"type=file;size=1; \xc3\xa4pfel.txt\r\n", "\xc3\xa4pfel.txt", false, false, 1, 0, false},
        // unknown facts, a missing last ";"
        {"x.future=1;UNIX.mode=0644;type=file; odd", "odd", false, false, 0, 0, false},
        {"type=file;size=7 nosemi", "nosemi", false, false, 7, 0, false},
        // a fact without "=", a size or a time that cannot be read: the line is refused whole
        {"type=file;size;modify=20240101000000; nosize", nullptr, false, false, 0, 0, false},
        {"type=file;size=12k; unitsize", nullptr, false, false, 0, 0, false},
        {"type=file;size=-1; negative", nullptr, false, false, 0, 0, false},
        {"type=file;modify=2024; shorttime", nullptr, false, false, 0, 0, false},
        {"type=file;modify=20241301000000; month13", nullptr, false, false, 0, 0, false},
        {"type=file;modify=20240101000000.; emptyfraction", nullptr, false, false, 0, 0, false},
        {"type=file;=1; noname", nullptr, false, false, 0, 0, false},
        // a TAB before the name, with and without the last ";"
        {"type=file;size=12;modify=20240101000000;\tmy file", "my file", false, false, 12,
         Utc(2024, 1, 1), false},
        {"type=file;size=7\tno semi", "no semi", false, false, 7, 0, false},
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

// Dates as ls prints them in the locales and on the servers met in practice: each must be
// read as a date, never left in front of the name.
TEST(ListingFamilies, UnixDatesOfEveryForm)
{
    const LineCase cases[] = {
        // month and day as numbers, the month first
        {"numeric", "-rw-r--r--   1 user     group        1234 3 29 03:26 README", "README", false,
         false, 1234, Utc(2024, 3, 29, 3, 26), false},
        {"numeric", "-rw-r--r--   1 0        0            1234 12  1  2019 dec", "dec", false,
         false, 1234, Utc(2019, 12, 1), false},
        // one field, the year first, the day first, or a month's name in it
        {"slashes", "-rw-r--r--   1 user     group        1234 1999/10/12 17:12 slash.txt",
         "slash.txt", false, false, 1234, Utc(1999, 10, 12, 17, 12), false},
        {"day first", "drwxr-xr-x   2 user     group        4096 24-04-2003 17:12 dayfirst",
         "dayfirst", true, false, 4096, Utc(2003, 4, 24, 17, 12), false},
        {"dots", "-rw-r--r--   1 user     group          12 2004.07.15 dotted", "dotted", false,
         false, 12, Utc(2004, 7, 15), false},
        {"dots", "-rw-r--r--   1 user     group          12 15.07.2004 11:05 german order",
         "german order", false, false, 12, Utc(2004, 7, 15, 11, 5), false},
        {"month name", "-rw-r--r--   1 user     group          12 01-jun-99 monthname", "monthname",
         false, false, 12, Utc(1999, 6, 1), false},
        {"month name", "-rw-r--r--   1 user     group          12 7-OCT-2002 13:24 vmslike",
         "vmslike", false, false, 12, Utc(2002, 10, 7, 13, 24), false},
        {"mm-dd yyyy", "-rw-r--r--   1 user     group          25 09-26 2000 mmdd", "mmdd", false,
         false, 25, Utc(2000, 9, 26), false},
        // month names of more locales
        {"hungarian", "-rw-r--r--   1 user     group          12 szept 12 10:30 hu", "hu", false,
         false, 12, Utc(2023, 9, 12, 10, 30), false},
        {"hungarian", "-rw-r--r--   1 user     group          12 m\xc3\xa1rc  5  2004 hu2", "hu2",
         false, false, 12, Utc(2004, 3, 5), false},
        {"polish", "-rw-r--r--   1 user     group          12 pa\xc5\xba 31  2011 pl", "pl", false,
         false, 12, Utc(2011, 10, 31), false},
        {"turkish", "-rw-r--r--   1 user     group          12 Eyl  1 09:00 tr", "tr", false, false,
         12, Utc(2023, 9, 1, 9, 0), false},
        // CJK marks in Shift-JIS, EUC-KR and GB 2312 bytes, and Korean with the year first
        {"shift-jis",
         "-rw-r--r--   1 user     group         418 4\x8c\x8e 18\x93\xfa 2003\x94N sjis", "sjis",
         false, false, 418, Utc(2003, 4, 18), false},
        {"euc-kr", "-rw-r--r--   1 user     group         418  4\xbf\xf9 18\xc0\xcf 10:20 euckr",
         "euckr", false, false, 418, Utc(2024, 4, 18, 10, 20), false},
        {"gb2312",
         "-rw-r--r--   1 user     group         418 12\xd4\xc2  3\xc8\xd5 2004\xc4\xea gb", "gb",
         false, false, 418, Utc(2004, 12, 3), false},
        {"korean",
         "-rw-r--r--   1 user     group          25 2005\xeb\x85\x84  1\xec\x9b\x94  "
         "6\xec\x9d\xbc ko ymd",
         "ko ymd", false, false, 25, Utc(2005, 1, 6), false},
        // a one-digit minute
        {"minute", "-rw-r--r--   1 user     group          25 Jan  7 00:0 minute", "minute", false,
         false, 25, Utc(2024, 1, 7, 0, 0), false},
        // date text the parser cannot read is no part of a name: the line is refused
        {"unknown month", "-rw-r--r--   1 user     group        1234 Jam 12 10:30 README", nullptr,
         false, false, 0, 0, false},
        {"unknown month", "-rw-r--r--   1 user     group        1234 12. Jam 2004 README", nullptr,
         false, false, 0, 0, false},
        {"no month", "-rw-r--r--   1 user     group        1234 13 45 03:26 README", nullptr, false,
         false, 0, 0, false},
        {"run together", "-rw-r--r--   1 user     group        1234 Jan3  2001 README", nullptr,
         false, false, 0, 0, false},
        {"cut short", "-rw-r--r--   1 user     group        1234 3 29", nullptr, false, false, 0, 0,
         false},
        {"bad day", "-rw-r--r--   1 user     group        1234 2004.07.32 README", nullptr, false,
         false, 0, 0, false},
        {"bad time", "-rw-r--r--   1 user     group        1234 Sep  5 17:0x README", nullptr,
         false, false, 0, 0, false},
        {"bad mark", "-rw-r--r--   1 user     group         418 4\x8c\x8e 48\x93\xfa 2003\x94N x",
         nullptr, false, false, 0, 0, false},
    };
    ExpectLines(cases);
}

// The modes and fields of servers that only mimic ls.
TEST(ListingFamilies, UnixModesAndFieldsOfOtherServers)
{
    const LineCase cases[] = {
        // a numeric mode and the Unix time
        {"numeric mode", "0100644 500 101 12345 123456789 name", "name", false, false, 12345,
         FileTimeFromUnix(123456789), false},
        {"numeric mode", "040755 0 0 4096 1700000000 a folder", "a folder", true, false, 4096,
         FileTimeFromUnix(1700000000), false},
        {"numeric mode", "0120777 0 0 7 1700000000 bin -> usr/bin", "bin", false, true, 7,
         FileTimeFromUnix(1700000000), false, "usr/bin"},
        {"numeric mode", "0100444 0 0 1 1 ro", "ro", false, false, 1, FileTimeFromUnix(1), true},
        // a link count run into the mode
        {"glued links", "drwxr-xr-x1732 root     wheel    59392 Dec 13  2012 many", "many", true,
         false, 59392, Utc(2012, 12, 13), false},
        {"glued links", "drwxr-x---+1464 root     staff    47104 Jan  2 08:00 acl", "acl", true,
         false, 47104, Utc(2024, 1, 2, 8, 0), false},
        // a group with blanks in its name
        {"blank group", "-rw-r--r--   1 john     Domain Users    4567 Mar 10  2021 report.doc",
         "report.doc", false, false, 4567, Utc(2021, 3, 10), false},
        // a size the server cannot tell
        {"negative", "-rw-r--r--   1 user     group   -528 Jan  1  2020 negative", "negative",
         false, false, 0, Utc(2020, 1, 1), false},
        // Plan 9: d, a (append only) or l (exclusive), t, nine rights, then the device
        {"plan 9", "--rw-rw-r-- M 8 glenda glenda 2153 Feb 23  2010 profile", "profile", false,
         false, 2153, Utc(2010, 2, 23), false},
        {"plan 9", "d-rwxrwxr-x M 8 glenda glenda 0 Feb 23 12:41 lib", "lib", true, false, 0,
         Utc(2024, 2, 23, 12, 41), false},
        {"plan 9", "a-r--r--r-- M 8 glenda glenda 100 Feb 23  2010 log", "log", false, false, 100,
         Utc(2010, 2, 23), true},
        // nine rights without a type, a type and six rights
        {"nine", "rw-r--r-- 1 user group 1024 Apr  3  2012 notype", "notype", false, false, 1024,
         Utc(2012, 4, 3), false},
        {"seven", "drwxrwx 1 user group 0 Apr  3  2012 seven", "seven", true, false, 0,
         Utc(2012, 4, 3), false},
        // a folder marked with "/" after its name
        {"slash", "drwxr-xr-x   2 user group 4096 Apr  3  2012 pub/", "pub", true, false, 4096,
         Utc(2012, 4, 3), false},
        {"slash", "-rwxr-xr-x   2 user group 4096 Apr  3  2012 marked/", "marked", true, false,
         4096, Utc(2012, 4, 3), false},
        // Connect:Enterprise mailboxes: flags and protocol, then mailbox and batch
        {"connect", "-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST", "QUADTEST",
         false, false, 41, Utc(2023, 8, 12, 13, 56), false},
        {"connect", "-ART------TCP A ABCDEF      21004     5117 Jun  3  2003 MAILBOX.DAT",
         "MAILBOX.DAT", false, false, 5117, Utc(2003, 6, 3), false},
        // still no entries
        {"garbage", "drwxr-xr-x1732x root wheel 59392 Dec 13  2012 x", nullptr, false, false, 0, 0,
         false},
        {"garbage", "0100644 500 101 12345 1234567890123 toolate", nullptr, false, false, 0, 0,
         false},
        {"garbage", "0170644 500 101 12345 123456789 notype", nullptr, false, false, 0, 0, false},
    };
    ExpectLines(cases);
}

TEST(ListingFamilies, VmsOfOtherServersAndLocales)
{
    // The time may be missing, the month in the system's language; a size may come with
    // its unit, or as stars where the server cannot tell; a folder's blocks are its size.
    ExpectListing(ServerSystem::Vms,
                  {
                      "Directory DISK$PUB:[ANONYMOUS.TOOLS]",
                      "",
                      "NOTIME.TXT;1          4  12-MAR-2004  [SYSTEM]  (RWED,RWED,RE,RE)",
                      "FRANCAIS.TXT;2        1  14-JUI-2005 08:15:00.00",
                      "DEUTSCH.TXT;1         1   5-MAI-2001 10:00:00",
                      "UNITS.LOG;3         2KB   1-JAN-2020 00:00:00",
                      "BIG.DAT;1         1.5MB   1-JAN-2020 00:00:00",
                      "HIDDEN.DAT;1     ******   1-FEB-2010 12:00:00.00 [SYSTEM] (RWED,RE,,)",
                      "SUBDIR.DIR;1          3   1-FEB-2010 12:00:00.00",
                      "BADTIME.TXT;1         3   1-FEB-2010 12:0x:00.00",
                      "BADSIZE.TXT;1        3x   1-FEB-2010 12:00:00.00",
                      "TRAILER.TXT;1         3   1-FEB-2010 12:00:00.00 [SYSTEM] garbage",
                      "",
                      "Total of 9 files, 14 blocks.",
                  },
                  {
                      {"NOTIME.TXT;1", false, 2048, Utc(2004, 3, 12)},
                      {"FRANCAIS.TXT;2", false, 512, Utc(2005, 7, 14, 8, 15)},
                      {"DEUTSCH.TXT;1", false, 512, Utc(2001, 5, 5, 10, 0)},
                      {"UNITS.LOG;3", false, 2048, Utc(2020, 1, 1)},
                      {"BIG.DAT;1", false, 1572864, Utc(2020, 1, 1)},
                      {"HIDDEN.DAT;1", false, 0, Utc(2010, 2, 1, 12, 0), true},
                      {"SUBDIR", true, 1536, Utc(2010, 2, 1, 12, 0)},
                  },
                  3);
}

// OS/2 years since 1900, the wfFtp of routers, HP NonStop named by SYST, MVS members by
// name alone and data sets on tape.
TEST(ListingFamilies, RoutersAndGateways)
{
    ExpectListing(ServerSystem::Os2,
                  {" 1123      A    04-23-103   12:37  y2k.txt",
                   "     0           DIR   12-31-99   23:59  old"},
                  {{"y2k.txt", false, 1123, Utc(2003, 4, 23, 12, 37)},
                   {"old", true, 0, Utc(1999, 12, 31, 23, 59)}});
    ExpectListing(ServerSystem::Unknown,
                  {"bcc.cfg        10450   08/26/02   Mon.   14:33:26",
                   "log.txt         2344   06/19/03   Thur.  14:24:58",
                   "bad.txt         2344   06/19/03   Thur   14:24:58"},
                  {{"bcc.cfg", false, 10450, Utc(2002, 8, 26, 14, 33, 26)},
                   {"log.txt", false, 2344, Utc(2003, 6, 19, 14, 24, 58)}},
                  1);
    ExpectListing(ServerSystem::NonStop,
                  {
                      "File         Code             EOF  Last Modification    Owner  RWEP",
                      "EMSLOG        101O        1,048,576  1-Mar-04 10:15:00 255,255 \"NUNU\"",
                      "LONGNAMEDFILE  180             77  2-Mar-04 11:16 200,1 \"OOOO\"",
                  },
                  {
                      {"EMSLOG", false, 1048576, Utc(2004, 3, 1, 10, 15)},
                      {"LONGNAMEDFILE", false, 77, Utc(2004, 3, 2, 11, 16)},
                  });
    // The long name and the short time are HP NonStop's only where SYST says so.
    ExpectListing(ServerSystem::Unix, {"LONGNAMEDFILE  180             77  2-Mar-04 11:16 200,1"},
                  {}, 1);
    ExpectListing(ServerSystem::Mvs,
                  {"MEMBER1", "$$INDEX", "#AB@C",
                   "V43525 Tape                                  "
                   "           SMITH.TAPE.DATA"},
                  {{"MEMBER1", false, 0, 0},
                   {"$$INDEX", false, 0, 0},
                   {"#AB@C", false, 0, 0},
                   {"SMITH.TAPE.DATA", false, 0, 0}});
}

// Some servers send MLSD facts for their LIST lines; their fact names come in any case.
TEST(ListingFamilies, MlsdFactsAsListLines)
{
    const LineCase cases[] = {
        {"facts", "Type=file;Modify=20240105170700;Size=5000; list mlsd.txt", "list mlsd.txt",
         false, false, 5000, Utc(2024, 1, 5, 17, 7, 0), false},
        {"facts", "TYPE=DIR;MODIFY=20200101000000;PERM=el; UPPER", "UPPER", true, false, 0,
         Utc(2020, 1, 1), false},
        {"facts", "type=OS.unix=slink:/etc;size=4; etclink", "etclink", false, true, 4, 0, false,
         "/etc"},
        {"facts", "Type=file;Size=12;Modify=2024010x000000; badtime", nullptr, false, false, 0, 0,
         false},
        {"facts", "Type=file;Size;Modify=20240101000000; nosize", nullptr, false, false, 0, 0,
         false},
        {"facts", "Type=cdir;Modify=20240101000000; /pub", nullptr, false, false, 0, 0, false},
        {"facts", "Type=pdir;Modify=20240101000000; /", nullptr, false, false, 0, 0, false},
    };
    ExpectLines(cases);
}

// Lines that name no entry are no rows: totals in any form, the folder's own and its
// parent's facts, EPLF's "." are passed over in silence. Lines of an entry's form that
// cannot be read whole are reported, and the report says how many files or folders are
// missing from the list for them.
TEST(ListingFamilies, LinesThatAreNoEntries)
{
    ListingReader reader(ServerSystem::Unix, Now);
    const std::vector<std::string> silent = {
        "total 12",
        "Total 12",
        "total: 4",
        "TOTAL 1,234",
        "total 4.0K",
        "total 8 blocks",
        "type=pdir;modify=20240101000000; /home",
        "type=cdir;modify=20240101000000; /home/u",
        "+i8388621.29609,m824255902,/,\t.",
    };
    const std::vector<std::string> broken = {
        "drwxr-xr-x   2 u g 4096 Sep  5 17:07",         "-rw-r--r--   1 u g   10 Sep  5 17:0x name",
        "09-05-99  05:07PM       <DIX>          www",   "+i8388621.29609,m82425590x,\tbadtime",
        "type=file;size;modify=20240101000000; nosize",
    };
    const std::vector<std::string> unreadable = {"+i8388621.29609,m824255902,/,\t", "?? garbage"};
    ListEntry e;
    for (const auto* lines : {&silent, &broken, &unreadable}) {
        for (const auto& line : *lines)
            EXPECT_FALSE(reader.Line(line, e)) << line << " gave " << e.name;
    }
    reader.Finish();
    EXPECT_EQ(reader.Unreadable(), broken.size() + unreadable.size());
    const std::string report = reader.Report();
    for (const auto& line : silent)
        EXPECT_EQ(report.find(line), std::string::npos) << line;
    EXPECT_NE(
        report.find("Could not read a listing line: drwxr-xr-x   2 u g 4096 Sep  5 17:07\r\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("Could not read 2 more listing lines.\r\n"
                          "5 files or folders are not shown: their listing lines could not be "
                          "read.\r\n"),
              std::string::npos)
        << report;
    // One such line, and a VMS name whose details never came.
    ListingReader vms(ServerSystem::Vms, Now);
    vms.Line("LAST_NAME_AT_THE_END.TXT;1", e);
    vms.Finish();
    EXPECT_EQ(vms.Report(), "Could not read a listing line: LAST_NAME_AT_THE_END.TXT;1\r\n"
                            "1 file or folder is not shown: its listing line could not be "
                            "read.\r\n");
}

// Real lines with their fields cut, run together, padded or changed: each such line is
// refused, or read to the very name of the line it came from. Date text, a size or a mode
// never becomes a name.
TEST(ListingParser, MutatedLinesNeverPutTheirFieldsIntoTheName)
{
    struct Seed
    {
        ServerSystem system;
        const char* line;
        const char* name; // the line's first or last field(s)
    };
    const Seed seeds[] = {
        {ServerSystem::Unix, "drwxr-xr-x    2 1000     1000         4096 Sep  5 17:07 pub", "pub"},
        {ServerSystem::Unix, "-rw-r--r--    1 0        0       5000000000 Jan  1  2020 big.iso",
         "big.iso"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group        1234 3 29 03:26 README",
         "README"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group        1234 1999/10/12 17:12 s.txt",
         "s.txt"},
        {ServerSystem::Unix, "drwxr-xr-x   2 user     group        4096 24-04-2003 17:12 df", "df"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group          12 2004.07.15 dotted",
         "dotted"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group          12 01-jun-99 mn", "mn"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group          12 szept 12 10:30 hu", "hu"},
        {ServerSystem::Unix, "-rw-r--r--   1 u g 418 4\x8c\x8e 18\x93\xfa 2003\x94N sjis", "sjis"},
        {ServerSystem::Unix,
         "-rw-r--r--   1 u g 25 2005\xeb\x85\x84  1\xec\x9b\x94  6\xec\x9d\xbc k", "k"},
        {ServerSystem::Unix, "-rw-r--r-- 1 u g 10 2005-06-07 21:22:33.250000000 +0200 iso", "iso"},
        {ServerSystem::Unix, "dr-xr-xr-x   2 root     other      2235 26. Juli, 20:10 de", "de"},
        {ServerSystem::Unix,
         "-rw-r--r-- 1 u g 10 12\xe6\x9c\x88 31\xe6\x97\xa5 2004\xe5\xb9\xb4 ja", "ja"},
        {ServerSystem::Unix, "-rw-r--r--   1 john     Domain Users    4567 Mar 10  2021 r.doc",
         "r.doc"},
        {ServerSystem::Unix, "0100644 500 101 12345 123456789 name", "name"},
        {ServerSystem::Unix, "--rw-rw-r-- M 8 glenda glenda 2153 Feb 23  2010 profile", "profile"},
        {ServerSystem::Unix, "-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST",
         "QUADTEST"},
        {ServerSystem::Unix, "d [R----F--] supervisor            512       Jan 16 18:53    login",
         "login"},
        {ServerSystem::Windows, "09-05-99  05:07PM       <DIR>          www", "www"},
        {ServerSystem::Windows, "2002-09-02  19:06                9,730 name", "name"},
        {ServerSystem::Os2, " 1123      A    04-23-103   12:37  y2k.txt", "y2k.txt"},
        {ServerSystem::Unknown, "206876  Apr 04, 2000 21:06 ssh", "ssh"},
        {ServerSystem::Unknown, "     512        12/27/2004  11:30:24   vx", "vx"},
        {ServerSystem::Os9, "  0.0     05/06/20 1310  ------wr     8B0      3072 startup",
         "startup"},
        {ServerSystem::Vms,
         "00README.TXT;1        2   2-JUL-2003 10:30:13.64  [SYSTEM]  "
         "(RWED,RWED,RE,RE)",
         "00README.TXT;1"},
        {ServerSystem::Vms, "UNITS.LOG;3         2KB   1-JAN-2020 00:00:00", "UNITS.LOG;3"},
        {ServerSystem::Os400, "USER1         1234567 11/28/03 09:12:07 *STMF      stuff.txt",
         "stuff.txt"},
        {ServerSystem::NonStop, "ALTLOG        101           28672  18-Feb-99 08:58:22 255,255",
         "ALTLOG"},
        {ServerSystem::Unknown, "bcc.cfg        10450   08/26/02   Mon.   14:33:26", "bcc.cfg"},
        {ServerSystem::Unix, "Type=file;Modify=20240105170700;Size=5000; list.txt", "list.txt"},
        {ServerSystem::Unknown, "+i8388621.48594,m825718503,r,s280,up644,\tdjb.html", "djb.html"},
        {ServerSystem::Unix, "-rw-r--r--   1 ftp      ftp           123 Jun 15 11:30 readme.txt",
         "readme.txt"},
        {ServerSystem::Unix, "crw-rw-rw-   1 root     root       1,   3 Sep  5  1999 null", "null"},
        {ServerSystem::Unix, "brw-rw----   1 root     disk       8,0 Jan  2 03:04 sda", "sda"},
        {ServerSystem::Unix, "-rw-r--r--   1 ftp          1024 Nov 30 09:00 a.txt", "a.txt"},
        {ServerSystem::Unix, "-rw-r--r--   1     1024 Nov 30 09:00 b.txt", "b.txt"},
        {ServerSystem::Unix, "drwxr-xr-x folder        0 Apr  1  2010 c", "c"},
        {ServerSystem::Unix, "-rw-r--r--   1 may      jun        77 Jul  4 10:11:12 d", "d"},
        {ServerSystem::Windows, "09-05-2021 17:07 <DIR> narrow", "narrow"},
        {ServerSystem::Windows, "02.09.2002  19:06                9.730 dotted", "dotted"},
        {ServerSystem::Unix, "-rw-r--r--   1 root     other        531 2005-06-07 21:22 name",
         "name"},
        {ServerSystem::Unix, "drwxr-xr-x 2 u g 4096 06-07 21:22 recent", "recent"},
        {ServerSystem::Unix, "-rw-r--r-- 1 u g 7 3. M\xc3\xa4r 2021 maerz", "maerz"},
        {ServerSystem::Unix,
         "-rw-r--r-- 1 u g 10 d\xc3\xa9"
         "c.  5 10:30 fr",
         "fr"},
        {ServerSystem::Unix, "drwxr-xr-x 3 user group 512 01 oct 2004 name", "name"},
        {ServerSystem::Unix, "-rw-r--r-- 1 user group 4096  6\xe6\x9c\x88 15 12:00 ja", "ja"},
        {ServerSystem::Unix, "-rw-r--r-- 1 u g 33.5k Oct 12 10:00 human", "human"},
        {ServerSystem::Unix, "-rw-r--r--   1 www-data developers-group12345678 Mar  1  2021 glued",
         "glued"},
        {ServerSystem::Unix, "-rw-r--r--   1 owner    group        1234 no date.txt",
         "no date.txt"},
        {ServerSystem::Unix, "  1234567 -rw-r--r--   1 u g  10 Jan  3  2001 inode", "inode"},
        {ServerSystem::Unix, "4.0K drwxr-xr-x 2 u g 4096 Jan  3  2001 blocks", "blocks"},
        {ServerSystem::Unix, "     0           DIR   06-29-96   22:28  folder", "folder"},
        {ServerSystem::Unix, "  0.0     05/06/20 1310  d-ewrewr     4A8       160 CMDS", "CMDS"},
        {ServerSystem::Vms,
         "PROTECTED.DAT;3        2/3   1-JAN-2001 00:00:00.00  [SYSTEM]  (RWED,RE,RE,)",
         "PROTECTED.DAT;3"},
        {ServerSystem::Mvs, "WYOSPT 3420   2003/08/16  1  200  FB      80  8053  PS  SYS1.DATA",
         "SYS1.DATA"},
        {ServerSystem::Mvs, "MEMBER1   01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID",
         "MEMBER1"},
        {ServerSystem::Unix, "-rw-r--r-- 1 u g 10 12\xec\x9b\x94 31\xec\x9d\xbc  2004 ko", "ko"},
        {ServerSystem::Unix, "d-rwxrwxr-x M 8 glenda glenda 0 Feb 23 12:41 lib", "lib"},
        {ServerSystem::Unix, "drwxr-x---+1464 root     staff    47104 Jan  2 08:00 acl", "acl"},
        {ServerSystem::Unix, "rw-r--r-- 1 user group 1024 Apr  3  2012 notype", "notype"},
        {ServerSystem::Unix, "drwxrwx 1 user group 0 Apr  3  2012 seven", "seven"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group   -528 Jan  1  2020 negative",
         "negative"},
        {ServerSystem::Unix,
         "-rw-r--r--   1 user     group          12 15.07.2004 11:05 german order", "german order"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group          25 09-26 2000 mmdd", "mmdd"},
        {ServerSystem::Unix, "-rw-r--r--   1 user     group          25 Jan  7 00:0 minute",
         "minute"},
        {ServerSystem::Unix,
         "-rw-r--r--   1 user     group         418  4\xbf\xf9 18\xc0\xcf 10:20 euckr", "euckr"},
        {ServerSystem::NonStop,
         "EMSLOG        101O        1,048,576  1-Mar-04 10:15:00 255,255 \"NUNU\"", "EMSLOG"},
        {ServerSystem::Vms, "NOTIME.TXT;1          4  12-MAR-2004  [SYSTEM]  (RWED,RWED,RE,RE)",
         "NOTIME.TXT;1"},
        {ServerSystem::Vms, "HIDDEN.DAT;1     ******   1-FEB-2010 12:00:00.00 [SYSTEM] (RWED,RE,,)",
         "HIDDEN.DAT;1"},
    };
    const auto trimmed = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        return s;
    };
    // Reads one line alone, in its server's reading; the name, or nullopt when refused.
    const auto read = [](ServerSystem system,
                         const std::string& line) -> std::optional<std::string> {
        ListingReader reader(system, Now);
        ListEntry e;
        if (!reader.Line(line, e))
            return std::nullopt;
        return e.name;
    };
    // Blanks are taken away but not added: a blank splits a field in two, and what the
    // halves say is then the line's to tell ("17:07" as "17:0 7").
    const std::string alphabet = "x7:-/.,";
    size_t parsed = 0, tried = 0;
    for (const Seed& s : seeds) {
        const std::string line = s.line;
        const std::string name = s.name;
        SCOPED_TRACE(line);
        ASSERT_EQ(read(s.system, line), name);
        // The fields around the name: before it where it ends the line, after it where it
        // starts it.
        const bool last = line.size() >= name.size() &&
                          line.compare(line.size() - name.size(), name.size(), name) == 0;
        const size_t from = last ? 0 : name.size();
        const size_t to = last ? line.size() - name.size() : line.size();
        const auto expect = [&](const std::string& mutated, bool cut) {
            ++tried;
            const auto got = read(s.system, mutated);
            if (!got)
                return;
            ++parsed;
            // A line cut inside a field may end in that field's remains as a name of one
            // word: that is how the line reads. More than one word is the fields' text.
            if (cut && got->find_first_of(" \t") == std::string::npos &&
                line.find(*got) != std::string::npos)
                return;
            EXPECT_EQ(trimmed(*got), trimmed(name)) << "from: " << mutated;
        };
        // In the blanks next to the name a character is the name's own in layouts of fixed
        // columns: there only blanks are taken away.
        size_t gapFrom = to, gapTo = from;
        while (last && gapFrom > 0 && line[gapFrom - 1] == ' ')
            --gapFrom;
        while (!last && gapTo < line.size() && line[gapTo] == ' ')
            ++gapTo;
        for (size_t at = from; at < to; ++at) {
            // Not inside a character of several bytes: that is another encoding's garbage.
            if (at > 0 && static_cast<unsigned char>(line[at - 1]) >= 0x80)
                continue;
            expect(line.substr(0, at) + line.substr(at + 1), false);
            if (last ? at >= gapFrom : at <= gapTo)
                continue;
            for (char ch : alphabet) {
                expect(line.substr(0, at) + ch + line.substr(at), false);
                std::string changed = line;
                changed[at] = ch;
                expect(changed, false);
            }
            if (last)
                expect(line.substr(0, at), true);
        }
    }
    // The run must reach the parsers' accepting paths, or it tried only garbage.
    EXPECT_GT(parsed, tried / 10);
}

// Random bytes, and real lines with random bytes changed, never crash either parser and
// never give an entry without a name. The sanitizer build runs this too.
TEST(ListingParser, RandomBytesNeverCrash)
{
    // One or more lines for each family, so that small changes reach deep into its parser, where
    // purely random bytes would mostly be refused at the first column. A new family should get a
    // line here as well.
    const std::vector<std::string> seeds = {
        "drwxr-xr-x    2 1000     1000         4096 Sep  5 17:07 pub",
        "crw-rw-rw-   1 root     root       1,   3 Sep  5  1999 null",
        "lrwxrwxrwx   1 root     root            7 Feb 10  2022 bin -> usr/bin",
        "d [R----F--] supervisor            512       Jan 16 18:53    login",
        "09-05-99  05:07PM       <DIR>          www",
        "09-05-1999  17:07 PM           1,234,567 a",
        "+i8388621.48594,m825718503,r,s280,up444,\tdjb.html",
        "type=file;size=5000000000;modify=20240105170700.123;perm=radfw; big.iso",
        "-rw-r--r-- 1 u g 33.5k 26. Juli, 20:10 x",
        "-rw-r--r-- 1 u g 10 2005-06-07 21:22:33.250000000 +0200 y",
        "  123 8 -rw-r--r-- 1 u g 10 12\xe6\x9c\x88 31\xe6\x97\xa5 2004\xe5\xb9\xb4 z",
        "2002-09-02  19:06                9.730 name",
        " 1123      A    07-14-99   12:37  name",
        "206876  Apr 04, 2000 21:06 name",
        "     512        12/27/2004  11:30:24   stuff           <DIR>",
        "  0.0     05/06/20 1310  d-ewrewr     4A8       160 CMDS",
        "00README.TXT;1   2/3   2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)",
        "WYOSPT 3420   2003/08/16  1  200  FB      80  8053  PO  SYS1.DATA",
        "MEMBER1   01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID",
        "QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/",
        "ALTLOG        101           28672  18-Feb-99 08:58:22 255,255 \"NUNU\"",
        "README   TXT      F         80        123          3 2004-05-21 09:00:00 A0",
        "type=file;size=12;\tmy file",
    };
    // A fixed seed makes a failure repeatable with the same build. Another standard library may
    // give other values, since the distributions, unlike the generator, are not laid down exactly.
    std::mt19937 rng(20240615);
    // An int distribution, because the standard does not allow one over a character type. Both
    // bounds are included, so all 256 byte values occur.
    std::uniform_int_distribution<int> byte(0, 255);
    // The characters that the formats are made of: digits, separators, brackets, letters of months
    // and AM/PM, and two bytes of a Japanese month sign. Changes drawn from here give lines that
    // are nearly right, which test more than arbitrary bytes would.
    const char alphabet[] = " \t0123456789:-,;=+/<>DIRrwxdlbc.PMAMJanSepFeb\r\n*[]()\xe6\x9c";
    // The upper bound is included and sizeof counts the closing NUL of the literal, hence 2 less:
    // the last index that can be drawn is the final \x9c.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    // Counts successes of ParseListLine alone, not those of the reader or the MLSD parser. About
    // 200000 of the rounds start from a real line, so the 10000 asked for at the end leave ample
    // room for lines broken by the changes.
    int entries = 0;
    // Unknown goes by the form of the line; the other three have states or layouts of their own
    // that a single line does not reach.
    const ServerSystem systems[] = {ServerSystem::Unknown, ServerSystem::Vms, ServerSystem::Mvs,
                                    ServerSystem::Os400};
    ListingReader reader(ServerSystem::Unknown, Now);
    for (int round = 0; round < 300000; ++round) {
        // Starts a new listing every 5000 rounds. That gives 60 readers in all, 15 for each
        // system. Ending the old one first also tries Finish in whatever state the random lines
        // left it, such as a name still waiting.
        if (round % 5000 == 0) {
            reader.Finish();
            reader = ListingReader(systems[(round / 5000) % 4], Now);
        }
        std::string line;
        if (round % 3 == 0) {
            // Lengths from 0 to 119, so empty lines are tried too.
            const size_t length = static_cast<size_t>(byte(rng)) % 120;
            for (size_t i = 0; i < length; ++i)
                line.push_back(static_cast<char>(byte(rng)));
        } else {
            // Rounds divisible by 3 never get here. The 23 seeds share no factor with 3, so every
            // seed still has its turn; with a number of seeds divisible by 3, those at index 0, 3,
            // 6 and so on would never be picked. Keep this in mind when adding lines.
            line = seeds[static_cast<size_t>(round) % seeds.size()];
            const int changes = 1 + byte(rng) % 4;
            // An erase or a cut may leave the line empty. The check must come before the next
            // position is drawn, as the remainder by a size of 0 is undefined.
            for (int k = 0; k < changes && !line.empty(); ++k) {
                const size_t at = static_cast<size_t>(byte(rng) * 257 + byte(rng)) % line.size();
                switch (byte(rng) % 4) {
                case 0:
                    line[at] = alphabet[pick(rng)];
                    break;
                case 1:
                    // Removes 1 to 8 bytes. Near the end of the line erase takes just what is
                    // left, so the count needs no check here.
                    line.erase(at, 1 + static_cast<size_t>(byte(rng)) % 8);
                    break;
                case 2:
                    line.insert(at, 1, alphabet[pick(rng)]);
                    break;
                default:
                    // Cuts the line off at this point, as a broken transfer would. At position 0
                    // nothing remains and the loop ends.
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
        // The same lines as one listing, in every system's reading, with the wrapped-entry
        // and header states carried from line to line.
        if (reader.Line(line, e)) {
            ASSERT_FALSE(e.name.empty()) << line;
        }
        if (ParseMlsdLine(line, e)) {
            ASSERT_FALSE(e.name.empty()) << line;
        }
    }
    // Ends the last listing, which the loop leaves open because its last round is not a multiple
    // of 5000.
    reader.Finish();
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
    // A pattern with a wildcard ignores case and one without does not: "*.txt" matches notes.TXT,
    // but "readme.txt" does not match README.TXT. The part up to the last slash is dropped before
    // comparing. "*.*" takes names without a dot, and the ".*" of "readme.*" may match nothing at
    // all, yet readme2 fails because only a dot or the end may follow. A star may stand for no
    // characters, while "?" needs exactly one byte, so "a?c" does not match ac. An empty pattern
    // matches any name.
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
        // Shows both strings, as the same pattern stands in several rows with different results.
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match);
    }
}

// Many stars against a long name that almost matches must not take exponential time.
TEST(Wildcards, ManyStarsStayFast)
{
    // A matcher that tried every length for every star would run through a vast number of
    // combinations before giving up. The 40 a's make it worse: each starting point in the name
    // matches for a long way and fails only at the "b".
    const std::string pattern = std::string(30, '*') + std::string(40, 'a') + "b";
    const std::string name(5000, 'a');
    // The failing case is the slow one, since all possibilities must be ruled out before the
    // answer is no. There is no time limit here; a matcher that backtracks without bound would
    // show as a test that does not end.
    EXPECT_FALSE(WildcardMatch(pattern, name));
    // The same pattern does match once the name ends in "b", so the quick no above cannot come
    // from simply giving up on long input.
    EXPECT_TRUE(WildcardMatch(pattern, name + "b"));
}

} // namespace
