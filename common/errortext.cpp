#include "common/errortext.h"

#include <cstring>
#include <vector>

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
    {80, "The file exists"},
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
    {12045, "The server's certificate is not trusted"},
    {12111, "The transfer was dropped"},
    {12113, "No data connection could be made: the server could not connect to this computer "
            "(active mode), and passive mode failed too"},
    {12152, "The server's reply could not be understood"},
    {12157, "No secure (TLS) connection could be made with the server"},
    // The library's caps of one listing (MaxListingEntries, MaxListingBytes).
    {12250, "The folder's listing holds more than 2000000 entries, the most one listing may "
            "hold"},
    {12251, "The folder's listing is larger than 256 MiB, the most one listing may hold"},
    {12253, "The server does not offer encryption (TLS): the password was not sent in clear "
            "text"},
    {12254, "The server used encryption (TLS) before and now refuses it: the connection may be "
            "intercepted"},
    // SFTP sites' host keys (inet/sftp/).
    {12260, "The server's host key is not known"},
    {12261, "The server's host key has changed since you chose to trust it; the connection "
            "was refused before any password was sent"},
    {12262, "The server takes your SSH key, which needs its passphrase"},
    {12263, "The server asks questions to log in that only you can answer"},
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
    // Blank lines are skipped without being counted, so the limit is six lines with text in them.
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
    // At most one mark is added. Text over 600 bytes is cut and ends in "..." directly; otherwise
    // a seventh line with text puts "..." on a line of its own. Leftover blanks and line ends add
    // no mark.
    if (out.size() > MaxReplyBytes) {
        out.resize(MaxReplyBytes);
        out += "...";
    } else if (start < reply.size() && reply.find_first_not_of("\r\n ", start) != std::string::npos) {
        out += "\n...";
    }
    return out;
}

} // namespace

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "ddd" followed by sep at the start of line.
bool opens(const std::string& line, char sep)
{
    // The length is tested first so that line[3] exists; a bare "226" opens nothing.
    return line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) &&
           line[3] == sep;
}

} // namespace

// Splits the text into lines, takes the last one that is not blank and walks back to the line that
// opened it. From "220 Hi", "230-Welcome" and "230 Done" it returns the last two.
std::string FinalReply(const std::string& replies)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < replies.size();) {
        size_t end = replies.find('\n', start);
        // Each line keeps its own line end, so joining the lines later gives back the same bytes.
        end = end == std::string::npos ? replies.size() : end + 1;
        lines.push_back(replies.substr(start, end - start));
        start = end;
    }
    while (!lines.empty() && lines.back().find_first_not_of("\r\n ") == std::string::npos)
        lines.pop_back();
    if (lines.empty())
        return {};
    size_t first = lines.size() - 1;
    const std::string code = lines.back().substr(0, 3);
    // Back to the line that opened a multi-line reply, not past the end of another one.
    for (size_t i = lines.size() - 1; i-- > 0;) {
        if (opens(lines[i], ' '))
            break;
        if (opens(lines[i], '-') && lines[i].compare(0, 3, code) == 0) {
            first = i;
            break;
        }
    }
    std::string out;
    for (size_t i = first; i < lines.size(); ++i)
        out += lines[i];
    return out;
}

std::string ErrorText(uint32_t code)
{
    // The library's mark of a failing local file (ERROR_LOCAL_FILE of inet/wininettypes.h)
    // with the errno in its low bits: the system's own words, "No space left on device".
    constexpr uint32_t LocalFileMark = 0x20000000u;
    if ((code & 0xffff0000u) == LocalFileMark)
        return LocalErrorText(static_cast<int>(code & 0xffffu));
    for (const auto& w : Table) {
        if (w.code == code)
            return w.text;
    }
    return "Error " + std::to_string(code);
}

std::string LocalErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text && *text ? std::string(text) : "Error " + std::to_string(error);
}

std::string ErrorWithReply(const std::string& cause, const std::string& lastReply)
{
    std::string text = cause.empty() ? std::string("No reason was given") : cause;
    const std::string reply = plainReply(lastReply);
    // Tested after shortening, so a reply of blanks alone adds no heading. The period is added
    // here, which is why the table's texts end without one.
    if (!reply.empty())
        text += ".\n\nThe server's last reply:\n" + reply;
    return text;
}

std::string ErrorBoxText(uint32_t code, const std::string& lastReply)
{
    return ErrorWithReply(ErrorText(code), lastReply);
}
