// Listings through the library's find calls, served by the scripted fake server: what
// reaches the find records, and what reaches the last reply that the client logs.
#include "inet/core/api.h"
#include "tests/inet/lastresponse.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace skwinet {
namespace {

// One listing served in passive mode after the standard log-in, with the given answer
// to SYST.
std::vector<FakeFtpStep> listing(const std::string& verb, const std::string& payload,
                                 const std::string& features = "",
                                 const std::string& syst = "215 UNIX Type: L8\r\n")
{
    auto script = FakeFtpServer::login(features);
    for (auto& step : script) {
        if (step.command == "SYST")
            step.reply = syst;
    }
    script.push_back({.command = "EPSV",
                      .reply = "229 Entering Extended Passive Mode (|||{port}|).\r\n",
                      .passive = true});
    script.push_back({.command = verb,
                      .reply = "150 Here it comes.\r\n",
                      .data = FakeData::Send,
                      .payload = payload,
                      .finalReply = "226 Done.\r\n"});
    return script;
}

class Listings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTimeouts({.connectMs = 2000, .replyMs = 2000, .activeDataMs = 300});
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        SetTimeouts(Timeouts{});
        SetListingCaps(ListingCaps{});
    }
    // Connects, lists "*.*" and gives every record; false when the search gave no handle.
    bool list(FakeFtpServer& fake, std::vector<WIN32_FIND_DATAA>& records)
    {
        connection = InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                      INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
        if (!connection)
            return false;
        WIN32_FIND_DATAA d;
        HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
        if (!find)
            return false;
        do
            records.push_back(d);
        while (InternetFindNextFileA(find, &d));
        InternetCloseHandle(find);
        return true;
    }
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
};

TEST_F(Listings, LinksCarryTheirFlagAndTarget)
{
    struct Case
    {
        const char* verb;
        const char* features;
        const char* payload;
    };
    const Case cases[] = {
        {"LIST", "",
         "lrwxrwxrwx   1 root root    7 Feb 10  2022 bin -> usr/bin\r\n"
         "lrwxrwxrwx   1 root root    7 Feb 10  2022 lost\r\n"
         "-rw-r--r--   1 root root    5 Feb 10  2022 plain\r\n"},
        {"MLSD", "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n",
         "type=OS.unix=slink:usr/bin;size=7; bin\r\n"
         "type=OS.unix=symlink;size=7; lost\r\n"
         "type=file;size=5; plain\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        FakeFtpServer fake(listing(c.verb, c.payload, c.features));
        std::vector<WIN32_FIND_DATAA> records;
        ASSERT_TRUE(list(fake, records)) << GetLastError();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_STREQ(records[0].cFileName, "bin");
        EXPECT_TRUE(records[0].dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(records[0].dwReserved0, IO_REPARSE_TAG_SYMLINK);
        EXPECT_STREQ(records[0].cLinkTarget, "usr/bin");
        EXPECT_STREQ(records[1].cFileName, "lost");
        EXPECT_TRUE(records[1].dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_STREQ(records[1].cLinkTarget, "");
        EXPECT_STREQ(records[2].cFileName, "plain");
        EXPECT_FALSE(records[2].dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(records[2].dwReserved0, 0u);
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

// SYST is asked once, after the log-in, and its reply decides the lines whose form does
// not: a bare member name is a member only on MVS.
TEST_F(Listings, TheSystemReplyGuidesTheParser)
{
    const std::string members = " Name     VV.MM   Created       Changed      Size  Init   Mod   Id\r\n"
                                "MEMBER1   01.03 2002/11/12 2002/11/12 11:12    17    17     0 USERID\r\n"
                                "NOSTATS\r\n";
    struct Case
    {
        const char* syst;
        size_t entries;
    };
    const Case cases[] = {
        {"215 MVS is the operating system of this server. FTP Server is running on z/OS.\r\n", 2},
        {"500 SYST not understood.\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syst);
        // Without the header the bare name stands alone.
        FakeFtpServer fake(listing("LIST", "NOSTATS\r\n" + members, "", c.syst));
        std::vector<WIN32_FIND_DATAA> records;
        const bool listed = list(fake, records);
        ASSERT_TRUE(listed) << GetLastError();
        EXPECT_EQ(records.size(), c.entries + 1);
        EXPECT_STREQ(records[0].cFileName, c.entries == 2 ? "NOSTATS" : "MEMBER1");
        const auto verbs = fake.verbs();
        EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "SYST"), 1);
        EXPECT_EQ(verbs[2], "SYST");
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

// A line no parser reads reaches the last reply, which the callers log after the search;
// the rest of the listing is read as ever, and a listing of nothing readable is empty.
TEST_F(Listings, UnreadableLinesGoToTheLastReply)
{
    std::string payload = "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n";
    for (int i = 1; i <= 8; ++i)
        payload += "?? strange line " + std::to_string(i) + "\r\n";
    payload += "-rw-r--r--   1 ftp ftp  6 Sep  5  2020 b.txt\r\n";
    FakeFtpServer fake(listing("LIST", payload));
    std::vector<WIN32_FIND_DATAA> records;
    ASSERT_TRUE(list(fake, records)) << GetLastError();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[1].cFileName, "b.txt");
    const std::string reply = lastResponse();
    EXPECT_NE(reply.find("226 Done.\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Could not read a listing line: ?? strange line 1\r\n"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("Could not read a listing line: ?? strange line 5\r\n"), std::string::npos);
    EXPECT_EQ(reply.find("strange line 6"), std::string::npos);
    EXPECT_NE(reply.find("Could not read 3 more listing lines.\r\n"), std::string::npos);
    InternetCloseHandle(connection);
    connection = nullptr;

    FakeFtpServer only(listing("LIST", "?? nothing else\r\n"));
    records.clear();
    EXPECT_FALSE(list(only, records));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_NE(lastResponse().find("Could not read a listing line: ?? nothing else"),
              std::string::npos);
}

// Servers of other families through LIST, with SYST answered as they answer it: the rows
// carry what the lines say (a folder's size where its line gives one), the lines that name
// no entry give no row, and a line of an entry that cannot be read is named in the reply
// together with the count of what the list does not show.
TEST_F(Listings, OtherFamiliesGiveTheirRowsAndSayWhatIsMissing)
{
    struct Row
    {
        const char* name;
        bool dir;
        uint64_t size;
    };
    struct Case
    {
        const char* syst;
        const char* payload;
        std::vector<Row> rows;
        const char* said; // in the last reply, or nullptr for no report at all
    };
    const Case cases[] = {
        {"215 VMS\r\n",
         "Directory DISK$PUB:[ANONYMOUS]\r\n\r\n"
         "README.TXT;1     2  2-JUL-2003 10:30:13.64  [SYSTEM]  (RWED,RWED,RE,RE)\r\n"
         "TOOLS.DIR;1      3  14-JUI-2005\r\n"
         "\r\nTotal of 2 files, 5 blocks.\r\n",
         {{"README.TXT;1", false, 1024}, {"TOOLS", true, 1536}},
         nullptr},
        {"215 MVS is the operating system of this server. FTP Server is running on z/OS.\r\n",
         "MEMBER1\r\nMEMBER2\r\n",
         {{"MEMBER1", false, 0}, {"MEMBER2", false, 0}},
         nullptr},
        {"215 UNIX Type: L8\r\n",
         "total 8\r\n"
         "Type=file;Modify=20240105170700;Size=5000; facts.txt\r\n"
         "type=cdir;modify=20240105170700; /pub\r\n"
         "-rw-r--r--   1 user  group  1234 3 29 03:26 README\r\n"
         "-rw-r--r--   1 user  group  1234 Jam 29 03:26 LOST\r\n",
         {{"facts.txt", false, 5000}, {"README", false, 1234}},
         "Could not read a listing line: -rw-r--r--   1 user  group  1234 Jam 29 03:26 LOST\r\n"
         "1 file or folder is not shown: its listing line could not be read.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        FakeFtpServer fake(listing("LIST", c.payload, "", c.syst));
        std::vector<WIN32_FIND_DATAA> records;
        ASSERT_TRUE(list(fake, records)) << GetLastError();
        ASSERT_EQ(records.size(), c.rows.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_STREQ(records[i].cFileName, c.rows[i].name);
            EXPECT_EQ((records[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.rows[i].dir);
            EXPECT_EQ((uint64_t(records[i].nFileSizeHigh) << 32) | records[i].nFileSizeLow,
                      c.rows[i].size);
        }
        const std::string reply = lastResponse();
        if (c.said)
            EXPECT_NE(reply.find(c.said), std::string::npos) << reply;
        else
            EXPECT_EQ(reply.find("Could not read"), std::string::npos) << reply;
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

// A listing that goes on past a cap is stopped there: no handle, the cap's own error and
// a line naming the cap before the server's answer to the cut data connection; the
// connection stays usable. A listing right at a cap is whole.
TEST_F(Listings, AListingStopsAtItsCapsAndNamesThem)
{
    const std::string mlst = "211-Features:\r\n MLST type*;size*;\r\n211 End\r\n";
    auto lines = [](const char* verb, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string(verb) == "MLSD"
                       ? "type=file;size=1; f" + std::to_string(i) + "\r\n"
                       : "-rw-r--r-- 1 u g 1 Jan  1  2020 f" + std::to_string(i) + "\r\n";
        return out;
    };
    struct Case
    {
        const char* name;
        const char* verb;
        int lines;           // entries listed
        ListingCaps caps;
        DWORD error;         // 0: listed whole
        const char* said;
    };
    // Each stopped listing is longer than the first chunk the library reads, so the cap
    // acts while data still come, as it does at the real caps.
    const Case cases[] = {
        {"entries, LIST", "LIST", 20000, {.entries = 3}, ERROR_FTP_LISTING_TOO_MANY_ENTRIES,
         "The listing was stopped at 3 entries, the most one listing may hold.\r\n"},
        {"entries, MLSD", "MLSD", 20000, {.entries = 3}, ERROR_FTP_LISTING_TOO_MANY_ENTRIES,
         "stopped at 3 entries"},
        {"entries, at the cap", "LIST", 3, {.entries = 3}, 0, nullptr},
        {"bytes", "LIST", 20000, {.bytes = 300000}, ERROR_FTP_LISTING_TOO_LARGE,
         "The listing was stopped at 300000 bytes, the most one listing may hold.\r\n"},
        {"bytes in MiB", "MLSD", 80000, {.bytes = 1 << 20}, ERROR_FTP_LISTING_TOO_LARGE,
         "stopped at 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetListingCaps(c.caps);
        const bool mlsd = std::string(c.verb) == "MLSD";
        auto script = listing(c.verb, lines(c.verb, c.lines), mlsd ? mlst : "");
        script.push_back({.command = "PWD", .reply = "257 \"/after\" is here.\r\n"});
        FakeFtpServer fake(script);
        std::vector<WIN32_FIND_DATAA> records;
        const bool listed = list(fake, records);
        if (c.error == 0) {
            ASSERT_TRUE(listed) << GetLastError();
            EXPECT_EQ(records.size(), static_cast<size_t>(c.lines));
        } else {
            EXPECT_FALSE(listed);
            EXPECT_EQ(GetLastError(), c.error);
            const std::string reply = lastResponse();
            const size_t said = reply.find(c.said);
            ASSERT_NE(said, std::string::npos) << reply;
            // The server's final reply comes last: it is what a message shows as the reply.
            EXPECT_NE(reply.find("226 Done.", said), std::string::npos) << reply;
        }
        char folder[MAX_PATH] = {};
        DWORD length = sizeof folder;
        EXPECT_TRUE(FtpGetCurrentDirectoryA(connection, folder, &length));
        EXPECT_STREQ(folder, "/after");
        SetListingCaps(ListingCaps{});
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

// The find records are written field by field from the compact list: a record read after
// a longer name or a link carries nothing of it. A line too long to be a listing line is
// passed over whole, and said so.
TEST_F(Listings, EachRecordCarriesOnlyItsOwnEntry)
{
    const std::string longName(FIND_NAME_SIZE - 1, 'n');
    const std::string payload =
        "lrwxrwxrwx   1 root root    7 Feb 10  2022 " + longName + " -> target/of/link\r\n"
        "-rw-r--r--   1 root root    7 Feb 10  2022 " + std::string(70000, 'x') + "\r\n"
        "-r--r--r--   1 root root 5000000000 Feb 10  2022 b\r\n"
        "drwxr-xr-x   2 root root 4096 Feb 10  2022 sub\r\n";
    FakeFtpServer fake(listing("LIST", payload));
    connection = InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                  INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    ASSERT_NE(connection, nullptr);
    WIN32_FIND_DATAA d;
    std::memset(&d, 0x7f, sizeof d);
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(std::string(d.cFileName), longName);
    EXPECT_STREQ(d.cLinkTarget, "target/of/link");
    EXPECT_EQ(d.cAlternateFileName[0], '\0');
    ASSERT_TRUE(InternetFindNextFileA(find, &d));
    EXPECT_STREQ(d.cFileName, "b");
    EXPECT_STREQ(d.cLinkTarget, "");
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(d.dwReserved0, 0u);
    EXPECT_EQ((uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow, 5000000000u);
    ASSERT_TRUE(InternetFindNextFileA(find, &d));
    EXPECT_STREQ(d.cFileName, "sub");
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(InternetFindNextFileA(find, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    InternetCloseHandle(find);
    EXPECT_NE(lastResponse().find("Skipped a listing line of more than 65536 bytes"),
              std::string::npos);
}


// Over a long link, STAT with the folder's path is checked once against the LIST of that
// folder (at a connection's second listing, the first being the one the user waits for): the same
// entries make it the listing from then on (one round trip, no data connection); a
// difference, a refusal or a reply that holds no listing keep LIST.
TEST_F(Listings, StatListsWhereItMatchesTheListAndIsGivenUpOtherwise)
{
    const std::string first = "drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 sub\r\n"
                              "-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n";
    const std::string second = "-rw-r--r--   1 ftp ftp  7 Sep  5  2020 b.txt\r\n";
    const auto stat = [](const std::string& lines) {
        return FakeFtpStep{.command = "STAT",
                           .reply = "213-Status follows:\r\n" + lines + "213 End of status.\r\n"};
    };
    const auto list = [](const std::string& payload) {
        return std::vector<FakeFtpStep>{
            {.command = "EPSV",
             .reply = "229 Entering Extended Passive Mode (|||{port}|).\r\n",
             .passive = true},
            {.command = "LIST",
             .reply = "150 Here it comes.\r\n",
             .data = FakeData::Send,
             .payload = payload,
             .finalReply = "226 Done.\r\n"}};
    };
    struct Case
    {
        const char* name;
        FakeFtpStep check; // the answer to the one STAT after the first LIST
        bool used;         // the second folder then comes by STAT
    };
    const Case cases[] = {
        {"the same entries", stat(first), true},
        {"a size differs", stat("drwxr-xr-x   2 ftp ftp  4096 Sep  5  2020 sub\r\n"
                                "-rw-r--r--   1 ftp ftp  6 Sep  5  2020 a.txt\r\n"),
         false},
        {"an entry missing", stat("-rw-r--r--   1 ftp ftp  5 Sep  5  2020 a.txt\r\n"), false},
        {"a line no parser reads", stat(first + "?? what is this\r\n"), false},
        {"refused", {.command = "STAT", .reply = "500 Unknown command.\r\n"}, false},
        {"no listing in it", {.command = "STAT", .reply = "211 All is well.\r\n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = FakeFtpServer::login();
        for (int i = 0; i < 2; ++i)
            for (auto& step : list(first))
                script.push_back(step);
        script.push_back(c.check);
        if (c.used) {
            script.push_back(stat(second));
        } else {
            for (auto& step : list(second))
                script.push_back(step);
        }
        // Over a long link: every reply a while coming.
        for (auto& step : script)
            step.delayMs = 25;
        FakeFtpServer fake(script);
        connection = InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                      INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
        ASSERT_NE(connection, nullptr);
        for (const auto& [folder, names] :
             {std::pair{"/d/*.*", std::vector<std::string>{"sub", "a.txt"}},
              std::pair{"/e/*.*", std::vector<std::string>{"sub", "a.txt"}},
              std::pair{"/f/*.*", std::vector<std::string>{"b.txt"}}}) {
            WIN32_FIND_DATAA d{};
            HINTERNET find = FtpFindFirstFileA(connection, folder, &d, 0, 0);
            ASSERT_NE(find, nullptr) << folder << " " << GetLastError() << " " << ::testing::PrintToString(fake.transcript());
            std::vector<std::string> got;
            do
                got.push_back(d.cFileName);
            while (InternetFindNextFileA(find, &d));
            InternetCloseHandle(find);
            EXPECT_EQ(got, names) << folder;
        }
        std::vector<std::string> verbs = fake.verbs();
        verbs.erase(verbs.begin(), verbs.begin() + 5); // the log-in
        const std::vector<std::string> expected =
            c.used ? std::vector<std::string>{"EPSV", "LIST", "EPSV", "LIST", "STAT", "STAT"}
                   : std::vector<std::string>{"EPSV", "LIST", "EPSV", "LIST", "STAT", "EPSV", "LIST"};
        EXPECT_EQ(verbs, expected);
        const std::vector<std::string> sent = fake.transcript();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "STAT /e"), sent.end());
        InternetCloseHandle(connection);
        connection = nullptr;
    }
}

} // namespace
} // namespace skwinet
