#pragma once
// The operations of inet/wininet.h under internal names. libskwinet.so exports them
// with a prefix (inet/export.cpp); the inet tests link this core directly.
#include "inet/wininettypes.h"

#include <string>
#include <vector>

namespace skwinet {

constexpr DWORD ERROR_FILE_EXISTS = 80;

// The operations, from the one list that the export and the loader use too.
#define X(result, name, parameters, arguments, failure) result name parameters;
#include "inet/operations.def"
#undef X
DWORD GetLastError();
void SetLastError(DWORD error);

// How long the library waits, in milliseconds. Tests shorten them to reach the
// timeout paths quickly; values <= 0 keep the current setting.
struct Timeouts
{
    int connectMs = 20000;   // TCP connect of the control and passive data connections
    int replyMs = 60000;     // a server reply, and a stalled data connection
    // The longest an active-mode data connection may take to arrive before the fallback to
    // passive mode; within it the bound is a few round trips (ActiveDataBound).
    int activeDataMs = 5000;
};
void SetTimeouts(const Timeouts& timeouts);
// Whether InternetReadFile or InternetWriteFile of count bytes on file would return
// without waiting on the network (it is served from the connection's buffer).
bool ReadyAtOnce(HINTERNET file, DWORD count);
Timeouts CurrentTimeouts();

// The caps of one listing; tests lower them to reach the caps quickly. Values of 0 keep
// the current setting.
struct ListingCaps
{
    size_t entries = MaxListingEntries;
    size_t bytes = MaxListingBytes;
};
void SetListingCaps(const ListingCaps& caps);
ListingCaps CurrentListingCaps();

// The passphrase of an SSH key file, for this process's SFTP log-ins (inet/sftp/).
void SetKeyPassphrase(const std::string& keyFile, const std::string& passphrase);
// The answers to a keyboard-interactive round as the last reply described it
// (common/kbdround.h), for this process's connects; answers that do not log in are
// forgotten, and a number of answers other than the round's questions forgets them too.
void SetKeyboardAnswers(const std::string& roundText, std::vector<std::string> answers);

// Per-thread state: the last error and the server's last reply text.
void SetLastResponse(std::string text);
void AppendLastResponse(const std::string& text);
std::string LastResponseText();

} // namespace skwinet
