#pragma once
// What the drivers that run a real Main offscreen share: no display needed, a private
// runtime and program folder, the build's Internet library, and message boxes printed
// instead of shown (answered Cancel).
#include "client/shell/session.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "inet/wininet.h"
#include "platform/msgbox.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

// A clock's time in milliseconds (CLOCK_PROCESS_CPUTIME_ID for the processor time).
inline double ClockMs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Before the QApplication is made.
inline void OffscreenEnvironment(const QTemporaryDir& folder)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", folder.path().toUtf8().constData(), 1);
}

// After it; false (with the reason on stderr) when the library does not load.
inline bool OffscreenClientReady(const QTemporaryDir& folder)
{
    SetProgramFolder(folder.path().toStdString());
    std::string why;
    if (!LoadInternetLibrary(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so", why)) {
        std::fprintf(stderr, "cannot load the Internet library: %s\n", why.c_str());
        return false;
    }
    MsgBox::setHook([](const MsgBox::Call& c) {
        std::fprintf(stderr, "message: %s\n", c.text.toStdString().c_str());
        return MsgBox::AnsCancel;
    });
    return true;
}

// Opens the session's handles on a server (active data connections, as the client
// makes them); false, saying so on stderr, when the log-in fails.
inline bool OffscreenConnect(Session& s, const char* hostPort, const char* user,
                             const char* password)
{
    s.SessionHandle = InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    s.ConnectionHandle = InternetConnectA(s.SessionHandle, hostPort, 21, user, password,
                                          INTERNET_SERVICE_FTP, 0, 0);
    if (!s.ConnectionHandle)
        std::fprintf(stderr, "cannot connect to %s\n", hostPort);
    return s.ConnectionHandle != nullptr;
}
