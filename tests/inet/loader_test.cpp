// The loader as the client and the engine use it: the public operation names,
// forwarded to libskwinet.so of the program folder.
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/wininet.h"
#include "tests/support/ftpserver.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

namespace {

// One test: the library can be loaded only once per process, so the refusals come
// first and the real load last.
TEST(InternetLibraryLoader, RefusesBrokenLibrariesThenLoadsTheRealOne)
{
    // Before a load the forwarding functions answer by themselves: an open gives null with
    // ERROR_INVALID_HANDLE, a command gives FALSE, and the last reply is empty text.
    ASSERT_FALSE(InternetLibraryLoaded());
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(nullptr, "/"));
    EXPECT_EQ(LastReply(), "");

    TempTree tree;
    const std::string text = tree.write("libskwinet.so", "not a library\n");
    struct Case
    {
        std::string path;
        std::string says;
    };
    // Four ways to be refused: no file at the path, a directory instead of a file (also reported
    // as not found), a file that is plain text, and a library without one of the operations, which
    // the message names.
    const Case cases[] = {
        {tree.file("missing/libskwinet.so"), "is not found"},
        {tree.path(), "is not found"},
        {text, "is not a usable library"},
        {SKW_INCOMPLETE_LIBRARY, "lacks the operation InternetConnectA"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadInternetLibrary(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A refusal must leave nothing half loaded, or the next case and the real load below would
        // not start from the same state.
        EXPECT_FALSE(InternetLibraryLoaded());
    }
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0), nullptr);

    std::string error;
    ASSERT_TRUE(LoadInternetLibrary(SKW_PROGRAM_DIR "/libskwinet.so", error)) << error;
    EXPECT_TRUE(InternetLibraryLoaded());

    TempTree root;
    root.write("a.txt", "x");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start()) << server.error();
    HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET connection = InternetConnectA(session, server.hostPort().c_str(), 21, "user",
                                            "secret", INTERNET_SERVICE_FTP, 0, 0);
    ASSERT_NE(connection, nullptr) << GetLastError();
    // The last reply after a connect holds the whole log-in, from the 220 greeting to the 230 that
    // accepts the user.
    EXPECT_EQ(LastReply().substr(0, 4), "220 ");
    EXPECT_NE(LastReply().find("230 "), std::string::npos);
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_STREQ(d.cFileName, "a.txt");
    // The root holds a.txt alone, so the search's first result is also its last.
    EXPECT_FALSE(InternetFindNextFileA(find, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    SetLastError(0);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "/missing"));
    EXPECT_EQ(LastReply().substr(0, 4), "550 ");
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(session));
}

} // namespace
