/*
 * Brings the client up, runs the event loop and returns the loop's exit code; when StartClient
 * yields no main object, the process ends with 1 and the loop is never entered.
 */
#include "client/shell/mainwindow.h"
#include "client/shell/startup.h"
#include "common/truststore.h"
#include "platform/earlyfonts.h"
#include "platform/netwait.h"
#include "platform/singleinstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    EarlyFonts::Begin();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("SkerrowFTP"));
    NetWait::install();
    EarlyFonts::Ready();
    Started started = StartClient();
    if (!started.main)
        return 1;
    const int code = app.exec();
    // "Trust this time" lasts as long as this run.
    ForgetSessionTrust();
    return code;
}
