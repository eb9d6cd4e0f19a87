/*
 * Checks how error numbers become words for the user and how a server's reply text is added to
 * them. Numbers go through ErrorText, which has a numbered fallback for codes it does not know;
 * ErrorWithReply joins a cause to a tidied reply, and ErrorBoxText does both from a number.
 * FinalReply is checked on its own, cutting the last reply out of a run of several. The tests
 * share no state, so they can run in any order.
 */
#include "common/errortext.h"
#include "inet/wininettypes.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(ErrorText, CodesReadAsWordsUnknownOnesByNumber)
{
    struct Case
    {
        uint32_t code;
        const char* text;
    };
    // Local file errors carry the errno value in the same number as the ERROR_LOCAL_FILE mark, so
    // ENOSPC reads as the system's own words for it. A number without words, such as 54321, is
    // still shown so that the user can report it.
    const Case cases[] = {
        {12002, "The server did not answer in time"},
        {12030, "The server closed the connection"},
        {12029, "The server could not be reached"},
        {12015, "The server refused the user name or password"},
        {12007, "The server name could not be resolved"},
        {6, "The connection is no longer open"},
        {54321, "Error 54321"},
        {ERROR_LOCAL_FILE | ENOSPC, "No space left on device"},
        {ERROR_LOCAL_FILE | ENAMETOOLONG, "File name too long"},
        {ERROR_LOCAL_FILE | EACCES, "Permission denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
    // Every code the library sets has words of its own.
    const DWORD library[] = {ERROR_SUCCESS,
                             ERROR_FILE_NOT_FOUND,
                             ERROR_INVALID_HANDLE,
                             ERROR_NOT_ENOUGH_MEMORY,
                             ERROR_NO_MORE_FILES,
                             80, // ERROR_FILE_EXISTS of the library core
                             ERROR_INVALID_PARAMETER,
                             ERROR_INSUFFICIENT_BUFFER,
                             ERROR_INTERNET_TIMEOUT,
                             ERROR_INTERNET_EXTENDED_ERROR,
                             ERROR_INTERNET_INTERNAL_ERROR,
                             ERROR_INTERNET_NAME_NOT_RESOLVED,
                             ERROR_INTERNET_LOGIN_FAILURE,
                             ERROR_INTERNET_OPERATION_CANCELLED,
                             ERROR_INTERNET_CANNOT_CONNECT,
                             ERROR_INTERNET_CONNECTION_ABORTED,
                             ERROR_INTERNET_CONNECTION_RESET,
                             ERROR_FTP_TRANSFER_IN_PROGRESS,
                             ERROR_FTP_DROPPED,
                             ERROR_FTP_NO_DATA_CONNECTION,
                             ERROR_INTERNET_BAD_REPLY,
                             ERROR_INTERNET_INVALID_CA,
                             ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
                             ERROR_FTP_LISTING_TOO_MANY_ENTRIES,
                             ERROR_FTP_LISTING_TOO_LARGE};
    // rfind with position 0 can match only at the very start, so npos means that the text does not
    // begin with the numbered fallback. A code added to the library should be added to this list
    // too, or a lack of words for it goes unnoticed here.
    for (const DWORD code : library)
        EXPECT_EQ(ErrorText(code).rfind("Error ", 0), std::string::npos) << code;
}

// The words of a stopped listing name the cap that stopped it, as the library has it.
TEST(ErrorText, ListingCapsAreNamed)
{
    EXPECT_NE(ErrorText(ERROR_FTP_LISTING_TOO_MANY_ENTRIES).find(std::to_string(MaxListingEntries) +
                                                                 " entries"),
              std::string::npos);
    // The shift by 20 turns bytes into whole MiB: 1048576 >> 20 is 1. Both expected texts are
    // built from the constants, so words with an outdated number fail as soon as a cap changes.
    EXPECT_NE(ErrorText(ERROR_FTP_LISTING_TOO_LARGE).find(std::to_string(MaxListingBytes >> 20) +
                                                          " MiB"),
              std::string::npos);
}

TEST(ErrorText, BoxAddsTheLastReplyPlainAndShort)
{
    struct Case
    {
        const char* cause;
        std::string reply;
        const char* text;
    };
    std::string banner;
    for (int i = 0; i < 20; ++i)
        banner += "230-line " + std::to_string(i) + "\r\n";
    // The full stop after the cause comes only with a reply; without one the cause stays as it is.
    // A reply of nothing but line ends counts as none, so no heading appears above an empty space.
    // Carriage returns and trailing blank lines are dropped, while line breaks inside the reply
    // stay.
    const Case cases[] = {
        {"The server closed the connection", "", "The server closed the connection"},
        {"The server refused the request", "550 No such file.\r\n",
         "The server refused the request.\n\nThe server's last reply:\n550 No such file."},
        {"", "\r\n", "No reason was given"},
        {"X", "226-Done\r\n226 Bye\r\n\r\n", "X.\n\nThe server's last reply:\n226-Done\n226 Bye"},
        {"X", banner,
         "X.\n\nThe server's last reply:\n230-line 0\n230-line 1\n230-line 2\n230-line 3\n"
         "230-line 4\n230-line 5\n..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorWithReply(c.cause, c.reply), c.text) << c.cause;
    EXPECT_EQ(ErrorBoxText(12003, "550 Denied.\r\n"),
              "The server refused the request.\n\nThe server's last reply:\n550 Denied.");
}

TEST(ErrorText, FinalReplyIsTheLastOfACallsReplies)
{
    // A reply of several lines opens with its code and a hyphen and ends at the line with the same
    // code and a space. The indented " 230 inner" does not end it, so the whole welcome is
    // returned, without the blank line after it. Text with no code comes back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"220 Hi.\r\n331 Pass.\r\n530 No.\r\n", "530 No.\r\n"},
        {"220 Hi.\r\n230-Welcome\r\n 230 inner\r\n230 In.\r\n\r\n",
         "230-Welcome\r\n 230 inner\r\n230 In.\r\n"},
        {"150 Here.\r\n426-Cut\r\n426 off\r\n", "426-Cut\r\n426 off\r\n"},
        {"no code at all", "no code at all"},
    };
    for (const auto& [replies, last] : cases)
        EXPECT_EQ(FinalReply(replies), last) << replies;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
