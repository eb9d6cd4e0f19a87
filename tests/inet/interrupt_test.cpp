// Closing a handle from another thread ends a call that waits on the server: on the
// control connection, on a data connection, and while the log-in is still going on.
#include "inet/core/api.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <future>

namespace skwinet {
namespace {

class Interrupt : public ::testing::Test
{
protected:
    // Long waits: only the interrupt can end the calls before the test's own bound.
    void SetUp() override
    {
        SetTimeouts({.connectMs = 20000, .replyMs = 20000, .activeDataMs = 300});
        session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        InternetCloseHandle(session);
        SetTimeouts(Timeouts{});
    }
    HINTERNET connect(FakeFtpServer& fake)
    {
        return InternetConnectA(session, fake.hostPort().c_str(), 21, "user", "secret",
                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    }
    // Runs call on a thread; once the server has seen count commands, closes handle from
    // this thread. The call must then end with the cancelled error, long before any time-out.
    template <class Call>
    void closeDuring(FakeFtpServer& fake, size_t count, HINTERNET handle, Call call)
    {
        auto result = std::async(std::launch::async, [&] {
            const bool ok = call();
            return std::make_pair(ok, GetLastError());
        });
        ASSERT_TRUE(fake.waitForCommands(count));
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        // The handle goes whatever the close reports (a transfer cut off fails it).
        InternetCloseHandle(handle);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto [ok, error] = result.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
    }
    HINTERNET session = nullptr;
};

TEST_F(Interrupt, ClosingTheConnectionEndsAWaitForAReply)
{
    auto script = FakeFtpServer::login();
    script.push_back({.command = "PWD", .silence = true});
    FakeFtpServer fake(script);
    HINTERNET connection = connect(fake);
    ASSERT_NE(connection, nullptr);
    closeDuring(fake, 5, connection, [&] {
        char buf[MAX_PATH];
        DWORD len = sizeof buf;
        return FtpGetCurrentDirectoryA(connection, buf, &len) != FALSE;
    });
    // The handle is gone; nothing more was sent (no QUIT on a conversation out of step).
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(fake.waitForEnd());
    EXPECT_EQ(fake.verbs(), (std::vector<std::string>{"USER", "PASS", "SYST", "FEAT", "TYPE", "PWD"}));
}

TEST_F(Interrupt, ClosingTheFileEndsAReadOfAStalledDataConnection)
{
    auto script = FakeFtpServer::login();
    script.push_back(
        {.command = "EPSV", .reply = "229 Extended passive (|||{port}|)\r\n", .passive = true});
    script.push_back({.command = "RETR", .reply = "150 Here.\r\n", .data = FakeData::Stall});
    FakeFtpServer fake(script);
    HINTERNET connection = connect(fake);
    ASSERT_NE(connection, nullptr);
    HINTERNET file = FtpOpenFileA(connection, "f", GENERIC_READ, 0, 0);
    ASSERT_NE(file, nullptr);
    closeDuring(fake, 6, file, [&] {
        char block[1024];
        DWORD n = 0;
        return InternetReadFile(file, block, sizeof block, &n) != FALSE;
    });
    InternetCloseHandle(connection);
    EXPECT_TRUE(fake.waitForEnd());
}

TEST_F(Interrupt, ClosingTheSessionEndsALogInInProgress)
{
    FakeFtpServer fake({{.command = "USER", .silence = true}});
    closeDuring(fake, 1, session, [&] { return connect(fake) != nullptr; });
    session = nullptr;
    EXPECT_TRUE(fake.waitForEnd());
}

} // namespace
} // namespace skwinet
