#pragma once
// The types, constants and error codes of the Internet-library operations, without
// the operations themselves (the library core declares its own, see inet/core/api.h).
#include <cstddef>
#include <cstdint>

using DWORD = uint32_t;
using BOOL = int;
using DWORD_PTR = uintptr_t;
using INTERNET_PORT = uint16_t;
using HINTERNET = void*;
using LPVOID = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr int MAX_PATH = 260;
// The find data carry a listed name whole up to this size, NUL included (the longest
// path the platform takes at all); longer names are left out of a listing.
constexpr int FIND_NAME_SIZE = 4096;

// Ours: the most entries one listing may hold, and the most a walk of a server folder
// tree gathers; a server that lists more is producing, not listing.
constexpr size_t MaxListingEntries = 2'000'000;
// Ours: the most bytes one listing may send. 2,000,000 entries of a Unix LIST line or an
// MLSD line with a name of some 60 bytes fit; what a listing keeps is never more.
constexpr size_t MaxListingBytes = size_t(256) << 20;

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[FIND_NAME_SIZE];
    char cAlternateFileName[14];
    // Ours: where the entry is a symbolic link (FILE_ATTRIBUTE_REPARSE_POINT) and the
    // listing names its target, the target up to its first NUL; empty otherwise, and
    // empty when the target is longer than the field.
    char cLinkTarget[MAX_PATH];
};

// Attribute bits.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link; dwReserved0 then holds IO_REPARSE_TAG_SYMLINK, as on Windows.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// InternetOpenA access types.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
// Ours: the port of an SFTP site ("sftp://host") whose server name gives none.
constexpr INTERNET_PORT INTERNET_DEFAULT_SFTP_PORT = 22;
constexpr DWORD INTERNET_SERVICE_FTP = 1;

// Flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
// FTP over TLS (RFC 4217) for InternetConnectA: SECURE logs in only over TLS; TLS_IF_OFFERED
// uses TLS when the server takes AUTH TLS and goes on without it only on this machine's
// loopback (ERROR_FTP_CLEAR_TEXT_LOGIN elsewhere). Neither: no TLS. Under either flag a
// server that negotiated TLS before is never logged in to without it.
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_TLS_IF_OFFERED = 0x00000100;
// Ours, for InternetConnectA: a control connection the server closed while it was idle
// (its time-out's "421", or the end of the connection, before the next command went out)
// is made again before that command, logged in, back in its folder with TYPE I.
constexpr DWORD INTERNET_FLAG_RECONNECT_IDLE = 0x00000200;
constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 0x00000001;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 0x00000002;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

// Error codes, as the callers test them.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
constexpr DWORD ERROR_FTP_DROPPED = 12111;
// The library's own number beside the FTP ones: no data connection could be made, neither
// by the server (active mode) nor to it (passive mode).
constexpr DWORD ERROR_FTP_NO_DATA_CONNECTION = 12113;
// A reply that breaks the protocol: no code, a code out of range, a line or a reply over
// its cap, preliminary replies without end.
constexpr DWORD ERROR_INTERNET_BAD_REPLY = 12152;
// The server's certificate is not trusted by the system nor by the user; the last reply
// then describes it (common/truststore.h, ReportFromText).
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
// No TLS where the site requires it, or a TLS handshake that failed.
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
// Ours: under INTERNET_FLAG_TLS_IF_OFFERED a server that is not on this machine's loopback
// does not offer TLS; nothing of the log-in was sent. The caller asks the user and, with
// the user's consent, connects again without TLS.
constexpr DWORD ERROR_FTP_CLEAR_TEXT_LOGIN = 12253;
// Ours: a server (host and port) that negotiated TLS before refused AUTH TLS, PBSZ or
// PROT P; nothing of the log-in was sent (common/truststore.h, TlsServerKnown).
constexpr DWORD ERROR_FTP_TLS_DOWNGRADE = 12254;
// The local file of InternetReadFileToFile or InternetWriteFileFromFile failed; the
// errno follows in the low bits (bit 29 marks an application's own error codes).
constexpr DWORD ERROR_LOCAL_FILE = 0x20000000u;
constexpr bool IsLocalFileError(DWORD error)
{
    return (error & 0xffff0000u) == ERROR_LOCAL_FILE;
}
constexpr int LocalFileErrno(DWORD error)
{
    return static_cast<int>(error & 0xffffu);
}
// Ours, for SFTP sites: the server's host key is in none of the user's known_hosts files
// (the last reply then describes it, common/truststore.h HostKeyReportFromText), or it
// differs from the key trusted for the host (refused before any credential is sent).
constexpr DWORD ERROR_INTERNET_SERVER_KEY_UNKNOWN = 12260;
constexpr DWORD ERROR_INTERNET_SERVER_KEY_CHANGED = 12261;
// Ours: the server takes a key of ~/.ssh that cannot be opened without its passphrase,
// and nothing else logged in (SetKeyPassphrase, inet/wininet.h).
constexpr DWORD ERROR_INTERNET_KEY_PASSPHRASE_NEEDED = 12262;
// Ours: the server asks keyboard-interactive questions that only the user can answer (the
// last reply describes them, common/kbdround.h; SetKeyboardAnswers, inet/wininet.h).
constexpr DWORD ERROR_INTERNET_KEYBOARD_QUESTIONS = 12263;
// Ours: a listing stopped at MaxListingEntries entries, or at MaxListingBytes bytes.
constexpr DWORD ERROR_FTP_LISTING_TOO_MANY_ENTRIES = 12250;
constexpr DWORD ERROR_FTP_LISTING_TOO_LARGE = 12251;
