// Listings through the library's find calls, served by the scripted fake server: what
// reaches the find records, and what reaches the last reply that the client logs.
#include "inet/core/api.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace skwinet {
namespace {

// One listing served in passive mode after the standard log-in.
std::vector<FakeFtpStep> listing(const std::string& verb, const std::string& payload,
                                 const std::string& features = "")
{
    auto script = FakeFtpServer::login(features);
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

} // namespace
} // namespace skwinet
