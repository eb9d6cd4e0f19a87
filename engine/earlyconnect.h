#pragma once
// The log-in of a job that starts at once, begun on a thread of its own as the engine
// starts: its round trips with the server then overlap the loading of Qt, the fonts and
// the window, which a one-file job would otherwise wait for first (a third of such a
// job's time was the log-in after the window was up).
#include "common/jobstring.h"
#include "engine/filemover.h"
#include "inet/wininet.h"

#include <string>

namespace EarlyConnect {

constexpr const char* AgentName = "Tollbrook";

// The connection to the job's server as the engine makes it: with the site's security
// choice from the settings file.
HINTERNET ConnectForJob(HINTERNET session, const TransferJob& job,
                        const std::string& settingsFile);

// Begins, on the log-in's thread, reading the job and, when the command line holds a
// valid job that is to start without a question, loading the library, the session and
// the log-in; nothing else otherwise (the window's start-up then says what is wrong, or
// waits for the user's click).
void Begin(const std::string& commandLine);

struct Outcome
{
    bool begun = false;
    std::string loadError;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    DWORD error = ERROR_SUCCESS; // the failure's last error on the log-in's thread
    std::string reply;           // and its last reply
    // A job of one download that asks nothing first: its file opened on the log-in's
    // thread as well, so that its data are on the way while the window comes up (empty
    // name: not opened).
    FileMover::Opened opened;
};
// Waits for the log-in while the windows are served and hands it over, once; begun is
// false when none was begun (or it was handed over already).
Outcome Take();
// Ends a log-in under way, as a Cancel does: its session is closed.
void Abandon();

} // namespace EarlyConnect
