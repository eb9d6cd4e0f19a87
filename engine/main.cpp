// Transfer: carries out one transfer job that the client hands over on the command
// line, in its window "Transferring Files", and ends.
#include "common/settings.h"
#include "engine/testseam.h"
#include "engine/udfiles.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    TestSeam::install();

    // The command line after the program's name, as one text: the client passes the
    // job as one argument; typed by hand it may arrive split at its blanks.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const QString commandLine = words.join(QLatin1Char(' '));

    UDFiles window;
    if (!window.Startup(commandLine))
        return 0;
    return app.exec();
}
