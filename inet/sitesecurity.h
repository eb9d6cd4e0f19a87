#pragma once
// A site's "Security" setting and the connect flags it stands for. Sites of files that
// have no such key, or a value this version does not know, use TLS when the server
// offers it.
#include "inet/wininettypes.h"

#include <string>

inline constexpr const char* SecurityKey = "Security";
inline constexpr const char* SecurityIfOffered = "TLS if offered";
inline constexpr const char* SecurityRequired = "Require TLS";
inline constexpr const char* SecurityNone = "No TLS";

inline std::string SecurityValue(const std::string& stored)
{
    if (stored == SecurityRequired || stored == SecurityNone)
        return stored;
    return SecurityIfOffered;
}

inline DWORD SecurityFlags(const std::string& stored)
{
    const std::string value = SecurityValue(stored);
    if (value == SecurityRequired)
        return INTERNET_FLAG_SECURE;
    if (value == SecurityNone)
        return 0;
    return INTERNET_FLAG_TLS_IF_OFFERED;
}
