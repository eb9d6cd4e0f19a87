#include "engine/earlyconnect.h"

#include "common/fileinfo.h"
#include "common/settings.h"
#include "engine/sitesecurity.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/sitesecurity.h"

#include "platform/netwait.h"

#include <atomic>
#include <thread>

namespace EarlyConnect {

namespace {

struct State
{
    bool begun = false;
    std::thread thread;
    std::atomic<bool> abandoned{false};
    std::atomic<HINTERNET> session{nullptr};
    Outcome outcome; // written by the thread before it ends
};

// Never destroyed: a thread still logging in when the program ends takes nothing down.
State& state()
{
    static State* s = new State;
    return *s;
}

void logIn(TransferJob job, std::string settingsFile)
{
    State& s = state();
    Outcome& o = s.outcome;
    if (!InternetLibraryLoaded())
        LoadInternetLibrary(ProgramFile(InternetLibraryName), o.loadError);
    HINTERNET session = InternetOpenA(AgentName, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    s.session = session;
    // A Cancel that came before the session existed finds it here.
    HINTERNET connection = nullptr;
    if (session && !s.abandoned)
        connection = ConnectForJob(session, job, settingsFile);
    // The error before the reply: asking for the reply sets an error of its own.
    o.error = GetLastError();
    o.reply = LastReply();
    o.connection = connection;
    std::fill(job.password.begin(), job.password.end(), '\0');
}

} // namespace

HINTERNET ConnectForJob(HINTERNET session, const TransferJob& job, const std::string& settingsFile)
{
    // The client's choice for the site, and only what the client trusted: the engine
    // never asks about a certificate on its own.
    const DWORD security = SecurityFlags(SiteSecurityOf(settingsFile, job.server, job.userId));
    return InternetConnectA(session, job.server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                            job.userId.c_str(), job.password.c_str(), INTERNET_SERVICE_FTP,
                            security, 0);
}

void Begin(const std::string& commandLine)
{
    // The window's start-up checks all of this again and reports what is wrong; here a job
    // that would not start at once is simply not begun.
    const std::string word = JobProgramWordOf(commandLine);
    if (commandLine.empty() || !IsTransferableName(word))
        return;
    const std::string settingsFile = ProgramFile(word + ".INI");
    std::string sizeText, dateText, message;
    TransferJob job;
    if (!GetFileInfo(settingsFile, sizeText, dateText) ||
        ParseJobString(commandLine, job, message) != JobError::None || job.confirmTransfer != 0)
        return;
    State& s = state();
    s.begun = true;
    s.thread = std::thread(logIn, std::move(job), settingsFile);
}

Outcome Take()
{
    State& s = state();
    if (!s.begun)
        return {};
    // As any wait on the server: the window is served meanwhile, and its Cancel (or Esc)
    // ends the log-in through Abandon.
    NetWait::awaitAside([&s] { s.thread.join(); });
    s.begun = false;
    Outcome o = std::move(s.outcome);
    o.begun = true;
    o.session = s.session.exchange(nullptr);
    return o;
}

void Abandon()
{
    State& s = state();
    s.abandoned = true;
    if (HINTERNET session = s.session.exchange(nullptr))
        InternetCloseHandle(session); // ends the log-in under way, and its connection
}

} // namespace EarlyConnect
