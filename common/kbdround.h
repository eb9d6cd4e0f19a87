#pragma once
// One round of an SSH server's keyboard-interactive questions (RFC 4256) that the library
// could not answer by itself: the library describes it in the last reply, the client reads
// it back for its dialog and hands the user's answers to the library for the connect it
// makes again. The description is also what the answers are kept under, so they only
// ever go to the same questions of the same server and user.
#include <string>
#include <vector>

struct KeyboardPrompt
{
    std::string text;
    bool echo = false; // the answer may be shown as it is typed
};

struct KeyboardRound
{
    std::string server; // host:port, as known_hosts names it ("[host]:port" off 22)
    std::string user;
    std::string name;
    std::string instruction;
    std::vector<KeyboardPrompt> prompts;
};

// A server's texts are cut to this many bytes and a round to this many prompts before
// they are described, so that no server can make the dialog or the log unbounded.
constexpr size_t MaxKeyboardText = 512;
constexpr size_t MaxKeyboardPrompts = 16;

// Lines "Keyboard-interactive <field>: <value>\r\n"; a value's line breaks, backslashes and
// other control bytes are written as \n, \r, \\ and \xHH, so one value stays one line.
std::string KeyboardRoundText(const KeyboardRound& round);
// The last round described in a text (a reply may hold earlier lines); false when the text
// describes none, or one without a server or without prompts.
bool KeyboardRoundFromText(const std::string& text, KeyboardRound& round);
// The answers for a round, each ended by a NUL, as they cross the library's C boundary.
std::string JoinKeyboardAnswers(const std::vector<std::string>& answers);
// False when the bytes do not hold exactly `count` answers.
bool SplitKeyboardAnswers(const char* bytes, size_t length, size_t count,
                          std::vector<std::string>& answers);
