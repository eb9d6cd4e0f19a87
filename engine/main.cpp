// Transfer: carries out one transfer job that the client hands over on the command
// line, in its window "Transferring Files", and ends.
#include "common/settings.h"
#include "engine/earlyconnect.h"
#include "engine/localfile.h"
#include "engine/sitesecurity.h"
#include "engine/udfiles.h"
#include "platform/earlyfonts.h"
#include "platform/netwait.h"
#include "platform/testseam.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The client's Cancel ends the engine with SIGTERM: the partial file keeps the server
// file's date, so that the next run resumes it; nothing else is done or written.
void EndAtOnce(int)
{
    StampActiveFileOnSignal();
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction end
    {
    };
    end.sa_handler = EndAtOnce;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    // A data connection the server has closed fails the library's call; it must not end
    // the engine with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // The command line after the program's name, as one text of bytes, never decoded:
    // a file name that is not UTF-8 must reach the server and the disk as it is. The
    // client passes the job as one argument; typed by hand it may arrive split at its
    // blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    // The client's word on the job's security is read once, before any log-in.
    TakeClientSecurity(commandLine);
    // A job that starts at once logs in while Qt and the window come up.
    EarlyConnect::Begin(commandLine);
    EarlyFonts::Begin();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    NetWait::install();
    TestSeam::install();

    EarlyFonts::Ready();
    UDFiles window;
    const int rc = window.Startup(commandLine) ? app.exec() : 0;
    // Everything the job leaves is written by now: the hand-back key (replaced through a
    // synced temporary file) and the last title. Taking Qt and the libraries down would
    // add a few milliseconds to every job and write nothing (and would wait for no log-in
    // still under way).
    std::fflush(nullptr);
    _exit(rc);
}
