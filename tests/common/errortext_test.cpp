/*
 * Pins the exact texts a user sees for an error: words for a code, and a box text that joins a
 * cause with the server's last reply. ErrorBoxText is expected to give what ErrorText and
 * ErrorWithReply give together, while FinalReply cuts the last reply out of a run of them. Tables
 * of inputs and expected strings drive the checks, with no connection involved.
 */
#include "common/errortext.h"
#include "inet/wininettypes.h"

#include <gtest/gtest.h>

TEST(ErrorText, CodesReadAsWordsUnknownOnesByNumber)
{
    struct Case
    {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {12002, "The server did not answer in time"},
        {12030, "The server closed the connection"},
        {12029, "The server could not be reached"},
        {12015, "The server refused the user name or password"},
        {12007, "The server name could not be resolved"},
        {6, "The connection is no longer open"},
        {54321, "Error 54321"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// The words of a stopped listing name the cap that stopped it, as the library has it.
TEST(ErrorText, ListingCapsAreNamed)
{
    // The expected number comes from the constant, so a changed cap passes only if the message
    // changes with it.
    EXPECT_NE(ErrorText(ERROR_FTP_LISTING_TOO_MANY_ENTRIES).find(std::to_string(MaxListingEntries) +
                                                                 " entries"),
              std::string::npos);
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
    // Twenty lines are well over what the box shows: six lines, then "..." for the rest.
    for (int i = 0; i < 20; ++i)
        banner += "230-line " + std::to_string(i) + "\r\n";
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
    // 12003 supplies the cause, so code and reply together give the same layout as the second case
    // above.
    EXPECT_EQ(ErrorBoxText(12003, "550 Denied.\r\n"),
              "The server refused the request.\n\nThe server's last reply:\n550 Denied.");
}

TEST(ErrorText, FinalReplyIsTheLastOfACallsReplies)
{
    // In the third case " 230 inner" starts with a space, so it does not end the reply opened by
    // "230-Welcome"; "230 In." does, and the blank line after it is dropped.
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
