// Transfer: carries out one transfer job that the client hands over on the command
// line, in its window "Transferring Files", and ends.
#include "common/settings.h"
#include "engine/testseam.h"
#include "engine/udfiles.h"

#include <QApplication>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    TestSeam::install();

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

    UDFiles window;
    if (!window.Startup(commandLine))
        return 0;
    return app.exec();
}
