#include "common/kbdround.h"

#include "common/protect.h"

#include <cstdio>

namespace {

constexpr const char* Lead = "Keyboard-interactive ";
constexpr const char* ServerField = "server";
constexpr const char* UserField = "user";
constexpr const char* NameField = "name";
constexpr const char* InstructionField = "instruction";
constexpr const char* HiddenField = "prompt hidden";
constexpr const char* ShownField = "prompt shown";

std::string escaped(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool unescaped(const std::string& value, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return false;
        switch (value[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            std::string byte;
            if (i + 2 >= value.size() || !FromHex(value.substr(i + 1, 2), byte))
                return false;
            out += byte;
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void line(std::string& text, const char* field, const std::string& value)
{
    text += std::string(Lead) + field + ": " + escaped(value) + "\r\n";
}

} // namespace

std::string KeyboardRoundText(const KeyboardRound& r)
{
    std::string text;
    line(text, ServerField, r.server);
    line(text, UserField, r.user);
    line(text, NameField, r.name);
    line(text, InstructionField, r.instruction);
    for (const KeyboardPrompt& p : r.prompts)
        line(text, p.echo ? ShownField : HiddenField, p.text);
    return text;
}

bool KeyboardRoundFromText(const std::string& text, KeyboardRound& round)
{
    KeyboardRound r;
    bool found = false;
    bool damaged = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.rfind(Lead, 0) != 0)
            continue;
        l.erase(0, std::string(Lead).size());
        const size_t colon = l.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string field = l.substr(0, colon);
        std::string value;
        const bool ok = unescaped(l.substr(colon + 2), value);
        if (field == ServerField) {
            // A new description begins: only the last one counts.
            r = KeyboardRound{};
            found = true;
            damaged = !ok;
            r.server = value;
            continue;
        }
        if (!found)
            continue;
        damaged = damaged || !ok;
        if (field == UserField)
            r.user = value;
        else if (field == NameField)
            r.name = value;
        else if (field == InstructionField)
            r.instruction = value;
        else if (field == HiddenField || field == ShownField)
            r.prompts.push_back({value, field == ShownField});
    }
    if (!found || damaged || r.server.empty() || r.prompts.empty() ||
        r.prompts.size() > MaxKeyboardPrompts)
        return false;
    round = std::move(r);
    return true;
}

std::string JoinKeyboardAnswers(const std::vector<std::string>& answers)
{
    std::string bytes;
    for (const std::string& a : answers) {
        bytes += a;
        bytes += '\0';
    }
    return bytes;
}

bool SplitKeyboardAnswers(const char* bytes, size_t length, size_t count,
                          std::vector<std::string>& answers)
{
    answers.clear();
    if (!bytes && length)
        return false;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\0') {
            answers.emplace_back(bytes + start, i - start);
            start = i + 1;
        }
    }
    if (start != length || answers.size() != count) {
        answers.clear();
        return false;
    }
    return true;
}
