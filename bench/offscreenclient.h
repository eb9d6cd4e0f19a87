#pragma once
// What the drivers that run a real Main offscreen share: no display needed, a private
// runtime and program folder, the build's Internet library, and message boxes printed
// instead of shown (answered Cancel).
#include "common/settings.h"
#include "inet/loader.h"
#include "platform/msgbox.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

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
