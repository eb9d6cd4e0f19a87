// skwfolders-bench: one folder transfer through the client's own command, as a user
// starts it: a real `Main` (offscreen) in a program folder that holds the engine, on
// line with the server, confirmations off, the source folder listed on its side and
// the destination folder on the other; then Upload Folder or Download Folder.
//
//   skwfolders-bench PROGRAM-FOLDER HOST:PORT USER PASSWORD up   LOCAL-FOLDER SERVER-FOLDER
//   skwfolders-bench PROGRAM-FOLDER HOST:PORT USER PASSWORD down SERVER-FOLDER LOCAL-FOLDER
//
// Output: "<direction> <wall-ms> <engine-runs>", the time of the command alone (the
// client's start-up and log-in are not in it).
#include "bench/offscreenclient.h"
#include "client/commands/commands.h"
#include "client/commands/menus.h"
#include "client/panes/panes.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/transfer/transfers.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "platform/msgbox.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s PROGRAM-FOLDER HOST:PORT USER PASSWORD up|down SOURCE DEST\n",
                     argv[0]);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetProgramFolder(argv[1]);
    std::string why;
    if (!LoadInternetLibrary(ProgramFile("libskwinet.so"), why)) {
        std::fprintf(stderr, "cannot load the Internet library: %s\n", why.c_str());
        return 1;
    }
    int messages = 0;
    MsgBox::setHook([&messages](const MsgBox::Call& c) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", c.text.toStdString().c_str());
        return MsgBox::AnsOK;
    });
    const bool upload = std::string(argv[5]) == "up";
    const QString source = QString::fromLocal8Bit(argv[6]);
    const QString dest = QString::fromLocal8Bit(argv[7]);

    Main m;
    m.LoadSettings();
    m.resize(900, 700);
    m.show();
    // The site as the Add dialog enters it; its starting folder is the server side's.
    if (m.placeholderShown())
        m.cmb->clear();
    m.sites.at(Name, 0) = QStringLiteral("Bench");
    m.sites.at(URL, 0) = QString::fromLocal8Bit(argv[2]);
    m.sites.at(UserID, 0) = QString::fromLocal8Bit(argv[3]);
    m.sites.at(Password, 0) = QString::fromLocal8Bit(argv[4]);
    m.sites.at(RemotePath, 0) = upload ? dest : source;
    m.cmb->addItem(QStringLiteral("Bench"));
    m.cmb->setCurrentIndex(0);
    m.cmdConnect->setEnabled(true);
    m.zConfirmUD->setChecked(false);
    m.zConfirmOW->setChecked(false);
    m.zToLCase->setChecked(false);
    m.panes().LoadDrives_Local();
    m.cmdConnect->click();
    if (!m.panes().connected()) {
        std::fprintf(stderr, "cannot connect to %s\n", argv[2]);
        return 1;
    }
    m.panes().SetPath_Local(upload ? source : dest);
    const QString serverShown = m.lblServerPath->text();
    if (m.lblLocalPath->text() != (upload ? source : dest) || serverShown != (upload ? dest : source)) {
        std::fprintf(stderr, "the folders are not shown: local %s, server %s\n",
                     m.lblLocalPath->text().toStdString().c_str(),
                     serverShown.toStdString().c_str());
        return 1;
    }

    int runs = 0;
    QTimer count;
    qint64 lastPid = 0;
    QObject::connect(&count, &QTimer::timeout, [&] {
        const qint64 pid = m.transfers().enginePid();
        if (pid != 0 && pid != lastPid) {
            ++runs;
            lastPid = pid;
        }
    });
    count.start(1);
    Transfers& t = m.transfers();
    const double t0 = ClockMs();
    if (upload)
        t.zLocalSubs_Upload_Click();
    else
        t.zRemoteSubs_Download_Click();
    const double wall = ClockMs() - t0;
    count.stop();
    std::printf("%s %.1f %d\n", upload ? "up" : "down", wall, runs);
    m.session().cmdDisconnect_Click();
    return messages == 0 ? 0 : 1;
}
