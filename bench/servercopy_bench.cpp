// skwcopy-bench: copies one server file to another path on the same server through
// CopyServerFile of a real `Main` (offscreen), as Remote Files > Paste does for each
// file, and prints the wall time of the copy in milliseconds:
//
//   skwcopy-bench HOST:PORT USER PASSWORD SOURCE TARGET
//
// Output: "copy <wall-ms> <ok|failed> <server|staged>". Where the server offers
// SITE CPFR / SITE CPTO the copy stays on the server; elsewhere the file goes through
// the staging folder (a download and an upload).
#include "bench/offscreenclient.h"
#include "client/clipboard/clipboard.h"
#include "client/clipboard/serverpaste.h"
#include "client/commands/commands.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "inet/wininet.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD SOURCE TARGET\n", argv[0]);
        return 2;
    }
    QTemporaryDir folder;
    OffscreenEnvironment(folder);
    QApplication app(argc, argv);
    if (!OffscreenClientReady(folder))
        return 1;

    Main m;
    m.resize(900, 700);
    m.show();
    Session& s = m.session();
    if (!OffscreenConnect(s, argv[1], argv[2], argv[3]))
        return 1;
    const QString source = QString::fromLocal8Bit(argv[4]);
    const QString target = QString::fromLocal8Bit(argv[5]);
    Clipboard& clip = m.commands().clipboard();
    clip.fill(ClipTexts::Copy, ClipTexts::ListView2, {source});
    clip.setDestination(target.left(target.lastIndexOf(QLatin1Char('/'))));
    const double t0 = ClockMs();
    const bool ok =
        m.commands().serverPaste().CopyServerFile(source.toStdString(), target.toStdString());
    const double wall = ClockMs() - t0;
    const bool onServer = m.serverLog().text().contains(QStringLiteral("250 Copy successful"));
    std::printf("copy %.1f %s %s\n", wall, ok ? "ok" : "failed", onServer ? "server" : "staged");
    s.cmdDisconnect_Click();
    return ok ? 0 : 1;
}
