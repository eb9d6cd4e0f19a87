#include "common/errortext.h"

namespace {

struct Words
{
    uint32_t code;
    const char* text;
};

// The codes the Internet library sets, and the few system codes it passes on.
constexpr Words Table[] = {
    {0, "No error was reported"},
    {2, "The file was not found"},
    {5, "Access is denied"},
    {6, "The connection is no longer open"},
    {8, "There is not enough memory"},
    {18, "There are no more files"},
    {87, "A name or value was refused (it is too long or holds a line break)"},
    {122, "The name is too long for the buffer"},
    {12002, "The server did not answer in time"},
    {12003, "The server refused the request"},
    {12004, "An internal error occurred in the Internet library"},
    {12007, "The server name could not be resolved"},
    {12015, "The server refused the user name or password"},
    {12017, "The operation was cancelled"},
    {12029, "The server could not be reached"},
    {12030, "The server closed the connection"},
    {12031, "The connection to the server was reset"},
    {12110, "Another transfer is still in progress on this connection"},
    {12111, "The transfer was dropped"},
    {12152, "The server's reply could not be understood"},
};

constexpr size_t MaxReplyLines = 6;
constexpr size_t MaxReplyBytes = 600;

// The reply as lines without CR, trailing blank lines dropped, cut to a few lines so a
// long multi-line reply (a banner, a listing fragment) cannot fill the screen.
std::string plainReply(const std::string& reply)
{
    std::string out;
    size_t lines = 0;
    size_t start = 0;
    while (start < reply.size() && lines < MaxReplyLines) {
        size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        std::string line = reply.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        start = end + 1;
        if (line.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += line;
        ++lines;
    }
    if (out.size() > MaxReplyBytes) {
        out.resize(MaxReplyBytes);
        out += "...";
    } else if (start < reply.size() && reply.find_first_not_of("\r\n ", start) != std::string::npos) {
        out += "\n...";
    }
    return out;
}

} // namespace

std::string ErrorText(uint32_t code)
{
    for (const auto& w : Table) {
        if (w.code == code)
            return w.text;
    }
    return "Error " + std::to_string(code);
}

std::string ErrorWithReply(const std::string& cause, const std::string& lastReply)
{
    std::string text = cause.empty() ? std::string("No reason was given") : cause;
    const std::string reply = plainReply(lastReply);
    if (!reply.empty())
        text += ".\n\nThe server's last reply:\n" + reply;
    return text;
}

std::string ErrorBoxText(uint32_t code, const std::string& lastReply)
{
    return ErrorWithReply(ErrorText(code), lastReply);
}
