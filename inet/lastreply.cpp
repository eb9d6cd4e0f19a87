#include "inet/lastreply.h"

#include "inet/wininet.h"

#include <vector>

std::string LastReply()
{
    DWORD error = 0;
    DWORD length = 0;
    // First ask for the length the text needs, then fetch it into length + 1 bytes.
    InternetGetLastResponseInfoA(&error, nullptr, &length);
    if (length == 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    DWORD size = length + 1;
    if (!InternetGetLastResponseInfoA(&error, buffer.data(), &size))
        return {};
    return std::string(buffer.data());
}
