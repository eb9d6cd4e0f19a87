/*
 * Turns the raw Qt events of one tree widget into the ordered calls a pane overrides. A press is
 * reported before the control acts on it. A release or an unclaimed key press is sent to the
 * control from inside the filter, so that `MouseUp` and `AfterKey` find the control's work done.
 */
#include "client/panes/paneview.h"

#include "client/panes/paneitems.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>

PaneView::PaneView(QTreeWidget* view) : m_view(view)
{
    m_gate = new LabelEditGate(view);
    view->setItemDelegate(m_gate);
    // Label editing starts with a slow second click on the selected item, or F2.
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
}

// A label editor has the focus: its keys reach the view only when the editor lets
// them through, and they are the editor's.
bool PaneView::editing() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != m_view && m_view->isAncestorOf(focus);
}

bool PaneView::eventFilter(QObject* watched, QEvent* e)
{
    // The event sent on below comes through this filter again; letting it pass stops an endless
    // recursion.
    if (m_forwarding)
        return false;
    QWidget* viewport = m_view->viewport();
    const auto type = e->type();
    if (watched == viewport && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pos = me->position().toPoint();
        // Recorded even when `MouseDown` keeps the press, since the release is still matched
        // against it.
        m_pressed = m_view->itemAt(pos);
        return MouseDown(me->button(), pos);
    }
    if (watched == viewport && type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const Qt::MouseButton button = me->button();
        QTreeWidgetItem* pressed = m_pressed;
        m_pressed = nullptr;
        // Let the control finish the click first, then run Click.
        QPointer<QTreeWidget> alive(m_view);
        m_forwarding = true;
        QApplication::sendEvent(viewport, e);
        m_forwarding = false;
        // Handlers run by the release may have destroyed the view, so nothing of it may be touched
        // before this test.
        if (!alive)
            return true;
        QTreeWidgetItem* now = m_view->itemAt(me->position().toPoint());
        // `pressed` is only compared, never dereferenced, as its item may be gone by now. Pressing
        // on one row and releasing on another gives null.
        MouseUp(button, pressed && pressed == now ? now : nullptr);
        return true;
    }
    if (watched == viewport && type == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Qt sends this event in place of the second press, so the item is recorded here for the
        // release that follows.
        m_pressed = m_view->itemAt(me->position().toPoint());
        if (me->button() == Qt::LeftButton)
            DblClick();
        return false;
    }
    if (watched == m_view && type == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (editing())
            return false;
        if (KeyDown(ke))
            return true;
        m_forwarding = true;
        QApplication::sendEvent(m_view, e);
        m_forwarding = false;
        AfterKey(ke);
        return true;
    }
    if (watched == m_view && type == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Auto-repeat sends releases while a key is held; skipping them runs `KeyUp` once, at the
        // real release.
        if (!editing() && !ke->isAutoRepeat())
            KeyUp(ke);
        return false;
    }
    return false;
}
