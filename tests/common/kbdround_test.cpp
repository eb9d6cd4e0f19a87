// The description of a keyboard-interactive round: what a hostile server can put in its
// texts stays inside one value, and the answers cross the C boundary as they were typed.
#include "common/kbdround.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardRound, DescriptionsReadBackAsWritten)
{
    const KeyboardRound cases[] = {
        {"[files.example]:2222", "ann", "", "", {{"Password: ", false}}},
        {"files.example", "b\xc3\xa9la", "Two-step log-in",
         "Type the code from your phone.\nIt changes every 30 s.\r\n\\ \x1b[31m\x7f",
         {{"Password: ", false}, {"Code (shown): ", true}, {"Keyboard-interactive server: x", false}}},
        {"h", "u", "Keyboard-interactive server: [evil]:1\r\nKeyboard-interactive prompt shown: x",
         "", {{"\\x41\\", false}}},
    };
    for (const KeyboardRound& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = KeyboardRoundText(c);
        // One line per field, whatever the server's texts hold.
        size_t lines = 0;
        // The comparison adds 1 for each line end and 0 for any other character.
        for (char ch : text)
            lines += ch == '\n';
        // Server, user, name and instruction take a line each even when empty, and each prompt
        // adds one: the first case gives 5 lines, the second 7. A raw line end in a value would
        // raise the count and could start a forged field.
        EXPECT_EQ(lines, 4 + c.prompts.size()) << text;
        KeyboardRound back;
        // Other words stand before and after the description, so the reader has to find its lines
        // among unrelated ones.
        ASSERT_TRUE(KeyboardRoundFromText("Connected to x.\r\n" + text + "More words.\r\n", back));
        EXPECT_EQ(back.server, c.server);
        EXPECT_EQ(back.user, c.user);
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.instruction, c.instruction);
        ASSERT_EQ(back.prompts.size(), c.prompts.size());
        for (size_t i = 0; i < c.prompts.size(); ++i) {
            EXPECT_EQ(back.prompts[i].text, c.prompts[i].text);
            EXPECT_EQ(back.prompts[i].echo, c.prompts[i].echo);
        }
        // Writing the parsed round again must give the same bytes, so nothing is lost or escaped
        // twice.
        EXPECT_EQ(KeyboardRoundText(back), text);
    }
}

TEST(KeyboardRound, OnlyTheLastWholeDescriptionCounts)
{
    const KeyboardRound first{"one", "u", "", "", {{"A: ", false}}};
    const KeyboardRound second{"two", "u", "", "", {{"B: ", true}}};
    KeyboardRound back;
    // Two descriptions in one text must not be merged: the prompt of the first round is gone,
    // leaving one.
    ASSERT_TRUE(KeyboardRoundFromText(KeyboardRoundText(first) + KeyboardRoundText(second), back));
    EXPECT_EQ(back.server, "two");
    ASSERT_EQ(back.prompts.size(), 1u);
    EXPECT_EQ(back.prompts[0].text, "B: ");

    // The last two fail on their escapes: \q is not a known one, and \x4 has one hex digit where
    // two are needed.
    const char* refused[] = {
        "",
        "The server refused the log-in.\r\n",
        "Keyboard-interactive server: h\r\nKeyboard-interactive user: u\r\n", // no question
        "Keyboard-interactive user: u\r\nKeyboard-interactive prompt hidden: P\r\n", // no server
        "Keyboard-interactive server: h\r\nKeyboard-interactive prompt hidden: \\q\r\n",
        "Keyboard-interactive server: h\r\nKeyboard-interactive prompt hidden: \\x4\r\n",
    };
    for (const char* text : refused)
        EXPECT_FALSE(KeyboardRoundFromText(text, back)) << text;

    // The writer does not enforce the limit on prompts, so a description with one too many can be
    // made here; it is the reader that refuses it.
    KeyboardRound many{"h", "u", "", "", {}};
    many.prompts.assign(MaxKeyboardPrompts + 1, {"Q: ", false});
    EXPECT_FALSE(KeyboardRoundFromText(KeyboardRoundText(many), back));
}

TEST(KeyboardRound, AnswersSplitOnlyIntoTheRoundsCount)
{
    // An empty answer and bytes that are not valid UTF-8 must survive, since answers are passed on
    // as typed.
    const std::vector<std::string> answers{"pa:ss word", "", "\xff\xfe"};
    const std::string joined = JoinKeyboardAnswers(answers);
    std::vector<std::string> back;
    ASSERT_TRUE(SplitKeyboardAnswers(joined.data(), joined.size(), 3, back));
    EXPECT_EQ(back, answers);
    // Three answers do not fit a round of two, and the failed call also leaves the output empty
    // instead of holding the earlier answers.
    EXPECT_FALSE(SplitKeyboardAnswers(joined.data(), joined.size(), 2, back));
    EXPECT_TRUE(back.empty());
    // Without its last byte the final answer has no end mark, so a cut-off buffer is refused
    // rather than taken as a shorter answer.
    EXPECT_FALSE(SplitKeyboardAnswers(joined.data(), joined.size() - 1, 3, back)); // unended
    // A null pointer is accepted only with length 0, which is a valid round of no questions.
    EXPECT_FALSE(SplitKeyboardAnswers(nullptr, 4, 1, back));
    EXPECT_TRUE(SplitKeyboardAnswers(nullptr, 0, 0, back));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
