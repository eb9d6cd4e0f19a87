// Names kept in QStrings give back their bytes exactly, and valid UTF-8 reads as the
// text it is.
#include "platform/nametext.h"

#include <gtest/gtest.h>

#include <string>

TEST(NameText, EveryByteStringComesBackWhole)
{
    struct Case
    {
        // Printed through SCOPED_TRACE, so a failure inside the loop tells which row it belongs
        // to.
        const char* what;
        std::string bytes;
        bool utf8;
    };
    // The overlong slash is written as two adjoining literals because b is a hex digit: in one
    // literal it would be read as part of the \xaf escape.
    const Case cases[] = {
        {"empty", "", true},
        {"plain", "/home/u/a b.txt", true},
        {"two-byte UTF-8", "caf\xc3\xa9.txt", true},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80.png", true},
        {"Latin-1 byte", "caf\xe9.txt", false},
        {"two Latin-1 bytes in a folder", "/tmp/d\xe9j\xe0/x", false},
        {"every high byte alone", [] {
             std::string s;
             // The counter is an int so that it can pass 0xff and end the loop; the string gets
             // 128 bytes, none of which starts a valid sequence with its successor.
             for (int b = 0x80; b <= 0xff; ++b)
                 s += static_cast<char>(b);
             return s;
         }(), false},
        {"overlong slash", "a\xc0\xaf" "b", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut sequence at the end", "x\xe2\x82", false},
        {"cut sequence before ASCII", "\xe2\x82z", false},
        {"valid then invalid", "\xc3\xa9\xe9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = NameText(c.bytes);
        EXPECT_EQ(NameBytes(text), c.bytes);
        const QString decoded = QString::fromUtf8(c.bytes.data(), qsizetype(c.bytes.size()));
        if (c.utf8) {
            EXPECT_EQ(text, decoded);
            EXPECT_EQ(ShownName(text), decoded);
        } else {
            // Plain decoding turns bad bytes into U+FFFD and loses them, so text that can give the
            // bytes back has to differ from it.
            EXPECT_NE(text, decoded);
            EXPECT_TRUE(ShownName(text).contains(QChar(QChar::ReplacementCharacter)));
        }
    }
    // Two names that differ only in a byte that is not UTF-8 stay two names.
    EXPECT_NE(NameText("caf\xe9"), NameText("caf\xe8"));
    // The bytes ef bf bd are U+FFFD itself in UTF-8, a valid name that must stay apart from a
    // stray e9.
    EXPECT_NE(NameText("caf\xe9"), NameText("caf\xef\xbf\xbd"));
}

TEST(NameText, TextAUserTypedIsItsUtf8)
{
    const QString typed = QStringLiteral("Caf\u00e9 \U0001F600 na\u00efve");
    EXPECT_EQ(NameBytes(typed), typed.toStdString());
    EXPECT_EQ(NameText(NameBytes(typed)), typed);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
