#pragma once
// The operations of inet/wininet.h under internal names. libskwinet.so exports them
// with a prefix (inet/export.cpp); the inet tests link this core directly.
#include "inet/wininettypes.h"

#include <string>

namespace skwinet {

constexpr DWORD ERROR_FILE_EXISTS = 80;

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);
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
BOOL InternetWriteFile(HINTERNET file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten);
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength);
BOOL InternetCloseHandle(HINTERNET handle);
DWORD GetLastError();
void SetLastError(DWORD error);

// How long the library waits, in milliseconds. Tests shorten them to reach the
// timeout paths quickly; values <= 0 keep the current setting.
struct Timeouts
{
    int connectMs = 20000;   // TCP connect of the control and passive data connections
    int replyMs = 60000;     // a server reply, and a stalled data connection
    int activeDataMs = 5000; // an active-mode data connection to arrive before falling back
};
void SetTimeouts(const Timeouts& timeouts);
Timeouts CurrentTimeouts();

// Per-thread state: the last error and the server's last reply text.
void SetLastResponse(std::string text);
void AppendLastResponse(const std::string& text);

} // namespace skwinet
