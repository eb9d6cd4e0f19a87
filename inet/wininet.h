#pragma once
// The Internet-library operations the client and the engine call. They are provided
// by libskwinet.so, loaded at start by LoadInternetLibrary (inet/loader.h); before a
// successful load every operation fails with ERROR_INVALID_HANDLE.
#include "inet/wininettypes.h"

extern "C" {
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
// Beyond the Windows library, for the engine's block loops: as InternetReadFile and
// InternetWriteFile, with the open local file fd (at its offset, which advances) in
// place of the memory block. The kernel moves the bytes where it can (splice, sendfile)
// and they are copied where it cannot. *bytesRead counts what reached the file also on a
// failure (the partial file holds it); a read returns fewer bytes than asked only at the
// end of the data, once the server's final reply said the file is whole. A failure of
// the local file sets the last error ERROR_LOCAL_FILE with its errno (LocalFileErrno).
BOOL InternetReadFileToFile(HINTERNET file, int fd, DWORD bytesToRead, DWORD* bytesRead);
BOOL InternetWriteFileFromFile(HINTERNET file, int fd, DWORD bytesToWrite, DWORD* bytesWritten);
// The size of an open download as the server gave it (SIZE, or its opening reply);
// 0xFFFFFFFF with *sizeHigh 0xFFFFFFFF when it gave none.
DWORD FtpGetFileSize(HINTERNET file, DWORD* sizeHigh);
// One command without a data connection; TRUE when the reply is 2xx or 3xx. "REST n"
// is kept for the next transfer and refused on a server without REST STREAM.
BOOL FtpCommandA(HINTERNET connection, BOOL expectResponse, DWORD flags, const char* command,
                 DWORD_PTR context, HINTERNET* ftpCommand);
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength);
BOOL InternetCloseHandle(HINTERNET handle);
// Beyond the Windows library: the passphrase of an SSH key file (SFTP sites), kept in
// this process's memory only, for the connects after it; an empty one forgets it. A
// connect that needs one fails with ERROR_INTERNET_KEY_PASSPHRASE_NEEDED and names the
// key in the last response ("SSH key needing its passphrase: <path>").
void SetKeyPassphrase(const char* keyFile, const char* passphrase);
// Beyond it too: the answers to the keyboard-interactive questions that stopped a connect
// with ERROR_INTERNET_KEYBOARD_QUESTIONS, for the connects after it (memory only): `round`
// is the description the last reply gave, `answers` one NUL-ended answer per question.
void SetKeyboardAnswers(const char* round, const char* answers, DWORD length);
// The calling thread's last error of the library.
DWORD GetLastError();
void SetLastError(DWORD error);
}
