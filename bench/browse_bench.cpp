// skwbrowse-bench: browses a server folder with a real `Main` (offscreen), driven by
// mouse clicks, and prints the wall time of each step in milliseconds:
//
//   skwbrowse-bench HOST:PORT USER PASSWORD FOLDER
//
// Steps, one line each ("<step> <ms>"):
//   connect   the Connect button clicked until the window takes input with "/" shown
//   expand-input  FOLDER's expand button clicked until the window takes input again
//   expand-all    ... until every child's expand button is right (its listing arrived)
//   click-listed  a click on a child the look-ahead listed, until its files are shown
//   click-new     a child of another child clicked right after that child was expanded
//                 (its listing not there yet), until its files are shown
// BENCH_SHOT names a PNG file for a picture of the window after click-listed.
// The Connections setting of the program folder's settings file applies (the driver's
// caller writes it).
#include "bench/offscreenclient.h"
#include "client/panes/panes.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/shell/sitetable.h"
#include "common/ini.h"
#include "inet/sitesecurity.h"
#include "platform/busyguard.h"
#include "platform/nametext.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

// Until the condition holds, serving the windows; false after limitMs.
bool Until(const std::function<bool()>& done, double limitMs = 60000)
{
    const double start = ClockMs();
    while (!done()) {
        if (ClockMs() - start > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool TakesInput(Main& m)
{
    return m.isEnabled() && BusyGuard::active() == 0;
}

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node)
{
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// The expand button: left of the node's text, in the indentation.
void ClickExpander(QTreeWidget* tree, QTreeWidgetItem* node)
{
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree->indentation() / 2, r.center().y()));
}

bool AllKnown(QTreeWidgetItem* node)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (!NodeFetched(node->child(i)))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD FOLDER\n", argv[0]);
        return 2;
    }
    QTemporaryDir folder;
    OffscreenEnvironment(folder);
    QApplication app(argc, argv);
    if (!OffscreenClientReady(folder))
        return 1;
    // The look-ahead's connections: BENCH_CONNECTIONS, else the program's default.
    if (const char* n = std::getenv("BENCH_CONNECTIONS"))
        IniWrite(SettingsFilePath(), "Transfer", "Connections", n);

    Main m;
    m.resize(1000, 800);
    m.show();
    m.LoadSettings();
    if (m.placeholderShown())
        m.cmb->clear();
    const int row = m.cmb->count();
    m.sites.at(Name, row) = QStringLiteral("Bench");
    m.sites.at(URL, row) = QString::fromLocal8Bit(argv[1]);
    m.sites.at(UserID, row) = QString::fromLocal8Bit(argv[2]);
    m.sites.at(Password, row) = QString::fromLocal8Bit(argv[3]);
    m.sites.at(RemotePath, row) = QStringLiteral("/");
    // The benchmark's server speaks plain FTP, as the peers do: no question about it.
    m.sites.security(row) = SecurityNone;
    m.cmb->addItem(QStringLiteral("Bench"));
    m.cmb->setCurrentIndex(row);
    m.cmdConnect->setEnabled(true);
    QTreeWidget* tree = m.TView2;
    const QString wide = QString::fromLocal8Bit(argv[4]);

    double t0 = ClockMs();
    QTest::mouseClick(m.cmdConnect, Qt::LeftButton);
    if (!Until([&] { return TakesInput(m) && m.panes().connected() &&
                            m.lblServerPath->text() == QStringLiteral("/") &&
                            FindNode(tree, wide); })) {
        std::fprintf(stderr, "the connect did not show %s\n", argv[4]);
        return 1;
    }
    std::printf("connect %.1f\n", ClockMs() - t0);
    // The look-ahead of the root's children ends before the next step.
    Until([&] { return m.panes().remoteTree().lookAhead().idle(); });

    QTreeWidgetItem* node = FindNode(tree, wide);
    t0 = ClockMs();
    ClickExpander(tree, node);
    Until([&] { return node->isExpanded() && TakesInput(m); });
    std::printf("expand-input %.1f\n", ClockMs() - t0);
    if (!Until([&] { return AllKnown(node); })) {
        std::fprintf(stderr, "the children of %s did not all learn their subfolders\n", argv[4]);
        return 1;
    }
    std::printf("expand-all %.1f\n", ClockMs() - t0);

    if (node->childCount() < 2) {
        std::fprintf(stderr, "%s needs two subfolders\n", argv[4]);
        return 1;
    }
    QTreeWidgetItem* listed = node->child(node->childCount() / 2);
    const QString listedKey = NodeKey(listed);
    t0 = ClockMs();
    ClickNode(tree, listed);
    Until([&] { return m.lblServerPath->text() == listedKey && TakesInput(m); });
    std::printf("click-listed %.1f\n", ClockMs() - t0);
    // BENCH_SHOT: a picture of the window as it stands now (the tree open, the list shown).
    if (const char* shot = std::getenv("BENCH_SHOT"); shot && *shot)
        m.grab().save(QString::fromLocal8Bit(shot));

    // Another child opened, and its first child clicked at once.
    QTreeWidgetItem* other = node->child(0);
    ClickExpander(tree, other);
    if (other->childCount() == 0) {
        std::fprintf(stderr, "%s has no subfolder\n", NodeKey(other).toStdString().c_str());
        return 1;
    }
    QTreeWidgetItem* fresh = other->child(0);
    const QString freshKey = NodeKey(fresh);
    t0 = ClockMs();
    ClickNode(tree, fresh);
    Until([&] { return m.lblServerPath->text() == freshKey && TakesInput(m); });
    std::printf("click-new %.1f\n", ClockMs() - t0);
    std::printf("rows %d\n", m.ListView2->topLevelItemCount());

    m.session().cmdDisconnect_Click();
    return 0;
}
