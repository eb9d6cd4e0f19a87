#include "engine/earlyconnect.h"

#include "common/fileinfo.h"
#include "common/paths.h"
#include "common/settings.h"
#include "engine/sitesecurity.h"
#include "engine/udfiles.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/sitesecurity.h"

#include "platform/netwait.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace EarlyConnect {

namespace {

struct State
{
    bool started = false; // the thread, which decides whether a log-in is begun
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

// A job that would not start at once is not begun: the window's start-up checks all of
// this again and reports what is wrong, or waits for the user's click.
bool StartsAtOnce(const std::string& commandLine, TransferJob& job, std::string& settingsFile)
{
    const std::string word = JobProgramWordOf(commandLine);
    if (commandLine.empty() || !IsTransferableName(word))
        return false;
    settingsFile = ProgramFile(word + ".INI");
    std::string sizeText, dateText, message;
    return GetFileInfo(settingsFile, sizeText, dateText) &&
           ParseJobString(commandLine, job, message) == JobError::None && job.confirmTransfer == 0;
}

// A job of one download whose target is not there, or is replaced without a question:
// the window's loop would open its server file first thing.
bool OpensAtOnce(const TransferJob& job)
{
    if (job.direction != JobDownload || job.files.size() != 1)
        return false;
    std::string sizeText, dateText;
    return job.confirmOverwrite == 0 ||
           !GetFileInfo(JoinPath_Local(job.destFolder, job.files.front()), sizeText, dateText);
}

void logIn(std::string commandLine)
{
    State& s = state();
    Outcome& o = s.outcome;
    // The Internet library (with its TLS libraries) loads beside the reading of the job,
    // which starts the library the password is protected with: each takes milliseconds.
    std::string loadError;
    std::thread loader([&loadError] {
        if (!InternetLibraryLoaded())
            LoadInternetLibrary(ProgramFile(InternetLibraryName), loadError);
    });
    TransferJob job;
    std::string settingsFile;
    const bool startsAtOnce = StartsAtOnce(commandLine, job, settingsFile);
    loader.join();
    if (!startsAtOnce)
        return;
    o.begun = true;
    o.loadError = loadError;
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
    if (connection && !s.abandoned && OpensAtOnce(job)) {
        // Its data are then on the way while the window comes up.
        LocalFile unused;
        std::atomic<HINTERNET> file{nullptr};
        FileMover mover(job, connection, file, unused, s.abandoned, {});
        mover.open(job.files.front(), WorthResuming(job.totalBytes, 1), o.opened);
    }
}

} // namespace

HINTERNET ConnectForJob(HINTERNET session, const TransferJob& job, const std::string& settingsFile)
{
    // The client's choice for the job, and only what the client trusted: the engine
    // never asks about a certificate or a log-in in clear text on its own.
    const DWORD security = SecurityFlags(EngineSecurityOf(settingsFile, job.server, job.userId));
    // The passphrases the client was given go to the library once, before the first
    // log-in of the run (the library is loaded by now), and leave the engine's own copy.
    static std::once_flag keysGiven;
    std::call_once(keysGiven, [] {
        for (KeyPassphrase& k : TakeClientKeys()) {
            SetKeyPassphrase(k.keyFile.c_str(), k.passphrase.c_str());
            std::fill(k.passphrase.begin(), k.passphrase.end(), '\0');
        }
        for (KeyboardAnswers& a : TakeClientAnswers()) {
            SetKeyboardAnswers(a.round.c_str(), a.answers.data(),
                               static_cast<DWORD>(a.answers.size()));
            std::fill(a.answers.begin(), a.answers.end(), '\0');
        }
    });
    return InternetConnectA(session, job.server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                            job.userId.c_str(), job.password.c_str(), INTERNET_SERVICE_FTP,
                            security, 0);
}

void Begin(const std::string& commandLine)
{
    if (commandLine.empty())
        return;
    State& s = state();
    s.started = true;
    s.thread = std::thread(logIn, commandLine);
}

Outcome Take()
{
    State& s = state();
    if (!s.started)
        return {};
    // The window that has just been shown paints first, while the log-in and the opening
    // of the file go on (its first paint, with the fonts' first use, takes longer than a
    // log-in on a near server). As any wait on the server, the window is served meanwhile,
    // and its Cancel (or Esc) ends the log-in through Abandon.
    QCoreApplication::processEvents();
    NetWait::awaitAside([&s] { s.thread.join(); });
    s.started = false;
    Outcome o = std::move(s.outcome);
    o.session = s.session.exchange(nullptr);
    if (!o.begun)
        return {};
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
