// skwpanes-bench: lists a local folder through LoadFiles_Local and a server folder
// through LoadFiles_Remote of a real `Main` (offscreen), and prints the wall time and
// the process's own CPU time of the best of several runs, in milliseconds:
//
//   skwpanes-bench LOCAL-FOLDER HOST:PORT USER PASSWORD SERVER-FOLDER [RUNS]
//
// Output, one line each: "local <rows> <wall-ms> <cpu-ms>" and "remote ...".
#include "bench/offscreenclient.h"
#include "client/panes/panes.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "inet/wininet.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

struct Best
{
    double wall = 1e300;
    double cpu = 1e300;
};

Best Measure(int runs, const std::function<void()>& work)
{
    Best best;
    for (int i = 0; i < runs; ++i) {
        const double w0 = ClockMs(CLOCK_MONOTONIC), c0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
        work();
        best.wall = std::min(best.wall, ClockMs(CLOCK_MONOTONIC) - w0);
        best.cpu = std::min(best.cpu, ClockMs(CLOCK_PROCESS_CPUTIME_ID) - c0);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s LOCAL HOST:PORT USER PASSWORD SERVER-FOLDER [RUNS]\n",
                     argv[0]);
        return 2;
    }
    const int runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 5;
    QTemporaryDir folder;
    OffscreenEnvironment(folder);
    QApplication app(argc, argv);
    if (!OffscreenClientReady(folder))
        return 1;

    Main m;
    m.resize(900, 700);
    m.show();
    Panes& panes = m.panes();
    const QString local = QString::fromLocal8Bit(argv[1]);
    const Best l = Measure(runs, [&] { panes.LoadFiles_Local(local); });
    std::printf("local %d %.1f %.1f\n", m.ListView1->topLevelItemCount(), l.wall, l.cpu);

    Session& s = m.session();
    if (!OffscreenConnect(s, argv[2], argv[3], argv[4]))
        return 1;
    const QString remote = QString::fromLocal8Bit(argv[5]);
    bool failure = false;
    const Best r = Measure(runs, [&] { panes.LoadFiles_Remote(remote, failure); });
    std::printf("remote %d %.1f %.1f%s\n", m.ListView2->topLevelItemCount(), r.wall, r.cpu,
                failure ? " failed" : "");
    s.cmdDisconnect_Click();
    return failure ? 1 : 0;
}
