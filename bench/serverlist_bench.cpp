// skwserverlist-bench: one listing of a server folder in the server file list of a real
// `Main` (offscreen), as a click on the folder's node makes it, and what it cost:
//
//   skwserverlist-bench HOST:PORT USER PASSWORD SERVER-FOLDER
//
// Prints one line "rows <n> wall-ms <t> cpu-ms <c> rss-mb <before> peak-mb <peak>" (the
// process's resident memory before the listing and its peak), then "size-sort-ms <t>" for
// a click on the Size header, and the text of every message box on stderr ("message: ..."). One listing per process, so the peak is that
// of this listing. Run by bench/listparse-bench, not by ctest.
#include "bench/offscreenclient.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "inet/wininet.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// A line "Key:   123 kB" of /proc/self/status, in MB.
double StatusMb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD SERVER-FOLDER\n", argv[0]);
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
    QApplication::processEvents();
    Session& s = m.session();
    if (!OffscreenConnect(s, argv[1], argv[2], argv[3]))
        return 1;
    const QString path = QString::fromLocal8Bit(argv[4]);
    QTreeWidgetItem* root = m.panes().AddRoot_Remote(QStringLiteral("/"), QStringLiteral("bench"));
    QTreeWidgetItem* node = AddNode(m.TView2, root, path, path.mid(1), SlotFolder);
    const double rss = StatusMb("VmRSS");
    const double w0 = ClockMs(CLOCK_MONOTONIC), c0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    // The click on the folder's node (its parent's expansion, which fetches the folders
    // one level ahead, is not part of this listing).
    m.panes().remoteTree().NodeClick(node);
    // The list as the user sees it: laid out and painted once.
    m.ListView2->viewport()->repaint();
    const double wall = ClockMs(CLOCK_MONOTONIC) - w0, cpu = ClockMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
    std::printf("rows %d wall-ms %.1f cpu-ms %.1f rss-mb %.1f peak-mb %.1f\n",
                m.ListView2->topLevelItemCount(), wall, cpu, rss, StatusMb("VmHWM"));
    std::fflush(stdout);
    // A click on the Size header: the whole list sorted again, and painted.
    const double s0 = ClockMs(CLOCK_MONOTONIC);
    m.panes().remoteList().ColumnClick(1);
    m.ListView2->viewport()->repaint();
    std::printf("size-sort-ms %.1f\n", ClockMs(CLOCK_MONOTONIC) - s0);
    s.cmdDisconnect_Click();
    return 0;
}
