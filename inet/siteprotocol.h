#pragma once
// A site's "Protocol" setting and the server name it connects with. A site is SFTP when
// its URL is written "sftp://host" or its "Protocol" is "SFTP"; files without the key
// (older ones) read as FTP. The server name of an SFTP site always begins with
// "sftp://": the library speaks SFTP for such a name, and the transfer engine, which
// gets the name in its job string, does too.
#include <string>

inline constexpr const char* ProtocolKey = "Protocol";
inline constexpr const char* ProtocolFtp = "FTP";
inline constexpr const char* ProtocolSftp = "SFTP";
inline constexpr const char* SftpUrlScheme = "sftp://";

inline bool HasSftpScheme(const std::string& url)
{
    const std::string scheme = SftpUrlScheme;
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

inline std::string ProtocolValue(const std::string& stored)
{
    return stored == ProtocolSftp ? ProtocolSftp : ProtocolFtp;
}

inline bool IsSftpSite(const std::string& url, const std::string& protocol)
{
    return HasSftpScheme(url) || ProtocolValue(protocol) == ProtocolSftp;
}

// What the client and the engine pass to InternetConnectA for the site.
inline std::string SiteServerName(const std::string& url, const std::string& protocol)
{
    if (HasSftpScheme(url))
        return SftpUrlScheme + url.substr(std::char_traits<char>::length(SftpUrlScheme));
    return ProtocolValue(protocol) == ProtocolSftp ? SftpUrlScheme + url : url;
}
