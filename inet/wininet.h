#pragma once
// The Internet-library operations the client and the engine call. They are provided
// by libskwinet.so, loaded at start by LoadInternetLibrary (inet/loader.h); before a
// successful load every operation fails with ERROR_INVALID_HANDLE.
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

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

// Attribute bits.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// InternetOpenA access types.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr DWORD INTERNET_SERVICE_FTP = 1;

// Flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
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
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
constexpr DWORD ERROR_FTP_DROPPED = 12111;

extern "C" {
HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service,
                           DWORD flags, DWORD_PTR context);
BOOL FtpGetCurrentDirectoryA(HINTERNET connection, char* directory, DWORD* length);
BOOL FtpSetCurrentDirectoryA(HINTERNET connection, const char* directory);
HINTERNET FtpFindFirstFileA(HINTERNET connection, const char* searchFile,
                            WIN32_FIND_DATAA* findData, DWORD flags, DWORD_PTR context);
BOOL InternetFindNextFileA(HINTERNET find, void* findData);
BOOL FtpCreateDirectoryA(HINTERNET connection, const char* directory);
BOOL FtpRemoveDirectoryA(HINTERNET connection, const char* directory);
BOOL FtpDeleteFileA(HINTERNET connection, const char* fileName);
BOOL FtpRenameFileA(HINTERNET connection, const char* existing, const char* newName);
BOOL FtpGetFileA(HINTERNET connection, const char* remoteFile, const char* newFile,
                 BOOL failIfExists, DWORD flagsAndAttributes, DWORD flags, DWORD_PTR context);
BOOL FtpPutFileA(HINTERNET connection, const char* localFile, const char* newRemoteFile,
                 DWORD flags, DWORD_PTR context);
HINTERNET FtpOpenFileA(HINTERNET connection, const char* fileName, DWORD access, DWORD flags,
                       DWORD_PTR context);
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
BOOL InternetWriteFile(HINTERNET file, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten);
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength);
BOOL InternetCloseHandle(HINTERNET handle);
// The calling thread's last error of the library.
DWORD GetLastError();
void SetLastError(DWORD error);
}
