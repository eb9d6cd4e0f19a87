#pragma once
// The library core's last reply on this thread, for the tests that call the core's names.
#include "inet/core/api.h"

#include <string>

namespace skwinet {

inline std::string lastResponse()
{
    DWORD error = 0, length = 0;
    InternetGetLastResponseInfoA(&error, nullptr, &length);
    std::string text(length + 1, '\0');
    DWORD size = length + 1;
    if (!InternetGetLastResponseInfoA(&error, text.data(), &size))
        return {};
    text.resize(size);
    return text;
}

} // namespace skwinet
