#include "client/shell/outergeometry.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {
// How long after a show the frame is looked at again: some window managers set it
// without moving or sizing the window (2 s in steps of 50 ms).
constexpr int WatchInterval = 50;
constexpr int WatchTicks = 40;
} // namespace

OuterGeometry::OuterGeometry(QWidget* window)
    : QObject(window), m_window(window), m_outer(window->frameGeometry()), m_frame(frame()),
      m_watch(new QTimer(this))
{
    window->installEventFilter(this);
    m_watch->setInterval(WatchInterval);
    connect(m_watch, &QTimer::timeout, this, [this] {
        follow();
        if (++m_watchTicks >= WatchTicks)
            m_watch->stop();
    });
}

void OuterGeometry::setPlace(const QPoint& topLeft)
{
    m_outer.moveTopLeft(topLeft);
    // For a top-level window the place moved to is that of its frame.
    m_window->move(topLeft);
}

void OuterGeometry::setSize(const QSize& size)
{
    m_outer.setSize(size);
    apply();
}

QMargins OuterGeometry::frame() const
{
    const QRect f = m_window->frameGeometry();
    const QRect g = m_window->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

void OuterGeometry::apply()
{
    // resize() and move() can send their events at once; the guard keeps follow() from recording
    // the rectangle between the two.
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_frame = frame();
    m_window->resize(std::max(1, m_outer.width() - m_frame.left() - m_frame.right()),
                     std::max(1, m_outer.height() - m_frame.top() - m_frame.bottom()));
    if (m_window->frameGeometry().topLeft() != m_outer.topLeft())
        m_window->move(m_outer.topLeft());
}

void OuterGeometry::follow()
{
    // A maximised window is the window manager's to place; its outer rectangle stays
    // the one it comes back to.
    if (m_applying || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    if (frame() != m_frame) {
        apply();
        return;
    }
    if (m_window->isVisible() && !m_window->isMinimized())
        m_outer = m_window->frameGeometry();
}

bool OuterGeometry::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_window) {
        switch (e->type()) {
        case QEvent::Show:
            m_watchTicks = 0;
            m_watch->start();
            follow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, e);
}
