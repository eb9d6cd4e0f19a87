#include "client/panes/paneview.h"

#include "client/panes/paneitems.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>

#include <utility>

PaneView::PaneView(QTreeWidget* view) : m_view(view)
{
    m_gate = new LabelEditGate(view);
    view->setItemDelegate(m_gate);
    // Label editing starts by a deliberate second click (clickForRename) or by the
    // Rename command (F2): never by the control's own triggers, whose delayed edit
    // also opens on the click that selected the item and lets the next keys in.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    m_renameTimer.setSingleShot(true);
    QObject::connect(&m_renameTimer, &QTimer::timeout, view, [this] {
        const QPersistentModelIndex index = m_renameIndex;
        m_renameIndex = QPersistentModelIndex();
        QTreeWidgetItem* item = m_view->itemFromIndex(index);
        if (!item || !item->isSelected() || m_view->currentItem() != item ||
            !m_view->isEnabled() || !m_view->isVisible())
            return;
        if (QApplication::mouseButtons() != Qt::NoButton)
            return;
        m_view->editItem(item, 0);
    });
    // Anything that moves the current item ends a rename that was still to come.
    QObject::connect(view, &QTreeWidget::currentItemChanged, view,
                     [this] { m_renameTimer.stop(); });
}

void PaneView::clickForRename(QTreeWidgetItem* item)
{
    const QPersistentModelIndex index(item ? m_view->indexFromItem(item) : QModelIndex());
    const int interval = QApplication::doubleClickInterval();
    const bool second = item && m_pressedSelected && index == m_lastClicked &&
                        m_lastClickTime.isValid() && m_lastClickTime.elapsed() >= interval;
    m_lastClicked = index;
    m_lastClickTime.start();
    if (!second || !m_clickRename || editing())
        return;
    // Wait out the double-click interval once more: a double-click, a press or a key
    // that follows says the click was not meant as a rename.
    m_renameIndex = index;
    m_renameTimer.start(interval);
}

void PaneView::cancelRename()
{
    m_renameTimer.stop();
    m_renameIndex = QPersistentModelIndex();
    m_gate->cancel();
}

// A label editor has the focus: its keys reach the view only when the editor lets
// them through, and they are the editor's.
bool PaneView::editing() const
{
    if (m_gate->editorOpen())
        return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != m_view && m_view->isAncestorOf(focus);
}

bool PaneView::eventFilter(QObject* watched, QEvent* e)
{
    if (m_forwarding)
        return false;
    QWidget* viewport = m_view->viewport();
    const auto type = e->type();
    // A busy window (a long operation disables it) takes no click, as the control
    // itself takes none: filters see the buttons all the same, and a click acted on
    // here meanwhile would change the selection under the operation and clear the pane
    // it is filling. A press held then ends there.
    if (watched == viewport && !m_view->isEnabled() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick)) {
        m_pressSeen = false;
        m_pressed = nullptr;
        return false;
    }
    if (watched == viewport && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pos = me->position().toPoint();
        m_pressSeen = true;
        m_pressed = m_view->itemAt(pos);
        m_renameTimer.stop();
        // A press on the expand arrow (the branch area left of the label, which
        // visualRect leaves out) opens or closes the node: it is no rename click.
        const QModelIndex at = m_view->indexAt(pos);
        m_pressedSelected = m_pressed && m_pressed->isSelected() &&
                            m_view->currentItem() == m_pressed &&
                            m_view->visualRect(at).contains(pos) &&
                            me->button() == Qt::LeftButton && me->modifiers() == Qt::NoModifier;
        return MouseDown(me->button(), pos);
    }
    if (watched == viewport && type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const Qt::MouseButton button = me->button();
        QTreeWidgetItem* pressed = m_pressed;
        m_pressed = nullptr;
        // The release of a press the view never had (made while the window was busy,
        // the release coming after the wait) is no click either: the control would take
        // it for one on the item it was last pressed on, and Click for a click beside
        // the items, which empties the pane the wait has just filled.
        if (!std::exchange(m_pressSeen, false))
            return true;
        // Let the control finish the click first, then run Click.
        QPointer<QTreeWidget> alive(m_view);
        m_forwarding = true;
        QApplication::sendEvent(viewport, e);
        m_forwarding = false;
        if (!alive)
            return true;
        QTreeWidgetItem* now = m_view->itemAt(me->position().toPoint());
        QTreeWidgetItem* clicked = pressed && pressed == now ? now : nullptr;
        if (button == Qt::LeftButton)
            clickForRename(clicked);
        MouseUp(button, clicked);
        return true;
    }
    if (watched == viewport && type == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        m_pressSeen = true; // the second press of a double-click
        m_pressed = m_view->itemAt(me->position().toPoint());
        m_renameTimer.stop();
        m_pressedSelected = false;
        m_dblOnItem = m_pressed != nullptr;
        if (me->button() == Qt::LeftButton)
            DblClick();
        return false;
    }
    if (watched == m_view && type == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (editing()) {
            // A command key closes the rename box unapplied and acts; every other key
            // edits the name.
            if (!LabelEditGate::isCommandKey(ke))
                return false;
            cancelRename();
            if (commandKey)
                commandKey(ke);
            return true;
        }
        m_renameTimer.stop();
        m_lastClicked = QPersistentModelIndex();
        if (commandKey && commandKey(ke))
            return true;
        if (KeyDown(ke))
            return true;
        m_forwarding = true;
        QApplication::sendEvent(m_view, e);
        m_forwarding = false;
        AfterKey(ke);
        return true;
    }
    // The user went elsewhere: a rename still to come is not wanted any more.
    if (watched == m_view && type == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
        m_renameTimer.stop();
    if (watched == m_view && type == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (!editing() && !ke->isAutoRepeat())
            KeyUp(ke);
        return false;
    }
    return false;
}
