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
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace NetWait {

namespace {

// A call that returns within this time is waited for without serving the windows: far
// below what anyone sees, and most blocks of data arrive within it, so the common call
// costs two thread switches and not a turn of the event loop.
constexpr std::chrono::microseconds QuickCall{4000};

std::function<void()> g_escape;
std::function<void()> g_pending; // duringNextCall's work
int g_waiting = 0;
int g_direct = 0;

// A thread that carries calls and is kept for the next one: starting a thread for each
// call cost more than many of the calls themselves (a block of data that waits a moment
// for the server).
class Worker
{
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_task = std::move(task);
            m_busy = true;
        }
        m_wake.notify_all();
    }
    // Waits at most `limit` for the task to return; true when it has.
    bool finishWithin(std::chrono::microseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, limit, [this] { return !m_busy; });
    }
    // Until the task has returned (it may still be waking the caller when that sees it done).
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_busy; });
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || m_task != nullptr; });
                if (!m_task)
                    return;
                task = std::move(m_task);
                m_task = nullptr;
            }
            task();
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

// The workers not carrying a call; touched only on the windows' thread. A call made while
// another is under way takes another worker, or a new one.
std::vector<std::unique_ptr<Worker>>& idleWorkers()
{
    static std::vector<std::unique_ptr<Worker>> idle;
    return idle;
}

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
    // A thread per call under way: a call made from a timer while another waits gets its
    // own and waits for the connection's lock there, never for this thread.
    std::unique_ptr<Worker> worker;
    if (idleWorkers().empty()) {
        worker = std::make_unique<Worker>();
    } else {
        worker = std::move(idleWorkers().back());
        idleWorkers().pop_back();
    }
    std::atomic<bool> done{false};
    worker->start([&done, call, context, dispatcher] {
        call(context);
        done.store(true);
        dispatcher->wakeUp();
    });
    std::function<void()> pending = std::exchange(g_pending, nullptr);
    if (!pending && worker->finishWithin(QuickCall)) {
        idleWorkers().push_back(std::move(worker));
        return;
    }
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
    // The work left for this call, served as the windows are during a call.
    if (pending)
        pending();
    // Not a nested QEventLoop: quitting the application (the last window closed by a
    // Cancel) would end such a loop before the call is over.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    --g_waiting;
    app->removeEventFilter(&filter);
    worker->finish();
    idleWorkers().push_back(std::move(worker));
}

} // namespace

void install()
{
    SetCallRunner(&run);
}

void awaitAside(const std::function<void()>& blocking)
{
    run([](void* p) { (*static_cast<const std::function<void()>*>(p))(); },
        const_cast<std::function<void()>*>(&blocking));
}

void duringNextCall(std::function<void()> work)
{
    runPending();
    g_pending = std::move(work);
}

void runPending()
{
    if (std::function<void()> work = std::exchange(g_pending, nullptr))
        work();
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
