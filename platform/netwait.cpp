#include "platform/netwait.h"

#include "inet/loader.h"
#include "platform/testseam.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

namespace NetWait {

namespace {

std::function<void()> g_escape;
int g_waiting = 0;
int g_direct = 0;

// Takes Esc from every window while a call is under way and a handler is set.
class EscapeFilter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !g_escape)
            return false;
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape)
            return false;
        std::function<void()> handler = g_escape;
        handler();
        return true;
    }
};

void run(void (*call)(void*), void* context)
{
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!app || !dispatcher || g_direct > 0 || QThread::currentThread() != app->thread()) {
        call(context);
        return;
    }
    // A thread per call: a call made from a timer while another waits gets its own and
    // waits for the connection's lock there, never for this thread.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call(context);
        done = true;
        dispatcher->wakeUp();
    });
    EscapeFilter filter;
    app->installEventFilter(&filter);
    ++g_waiting;
    // Test seam: a test of another process presses Esc while a call hangs on a server
    // that stalls ("Waiting:Esc", taken once the call has waited a moment).
    QTimer seam;
    if (TestSeam::active()) {
        seam.setSingleShot(true);
        QObject::connect(&seam, &QTimer::timeout, [] {
            const auto act = TestSeam::nextAnswer(QStringLiteral("Waiting"));
            if (!act || *act != QLatin1String("Esc"))
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(w, &esc);
                break;
            }
        });
        seam.start(300);
    }
    // Not a nested QEventLoop: quitting the application (the last window closed by a
    // Cancel) would end such a loop before the call is over.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    --g_waiting;
    app->removeEventFilter(&filter);
    worker.join();
}

} // namespace

void install()
{
    SetCallRunner(&run);
}

int waiting()
{
    return g_waiting;
}

DirectScope::DirectScope()
{
    ++g_direct;
}

DirectScope::~DirectScope()
{
    --g_direct;
}

EscapeScope::EscapeScope(std::function<void()> handler) : m_previous(std::move(g_escape))
{
    g_escape = std::move(handler);
}

EscapeScope::~EscapeScope()
{
    g_escape = std::move(m_previous);
}

} // namespace NetWait
