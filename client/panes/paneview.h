#pragma once
// The event plumbing shared by the four views. The views' events arrive in the order
// the panes' rules are written for: MouseDown before the control acts on a press,
// the node and item events while it acts, and Click once the release is done.
#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QKeyEvent;
class QMouseEvent;
class LabelEditGate;

class PaneView : public QObject
{
public:
    explicit PaneView(QTreeWidget* view);
    QTreeWidget* view() const { return m_view; }
    LabelEditGate& labelEdit() const { return *m_gate; }

    // A key the menus act on (their shortcuts in this view); true when it acted and
    // the view must not see it. Set by the menus.
    std::function<bool(QKeyEvent*)> commandKey;
    // Enter and a double-click on an item: true when the menus acted on it.
    std::function<bool()> activate;

    // The rename box opens only on a deliberate second click: a left click on the item
    // the last click already selected, after the double-click interval has passed since
    // then, and only when no double-click, press or key follows within that interval.
    void setClickRename(bool on) { m_clickRename = on; }
    bool clickRename() const { return m_clickRename; }
    bool clickRenamePending() const { return m_renameTimer.isActive(); }
    // Closes an open rename box without applying its text, and forgets a pending one.
    void cancelRename();

protected:
    // Before the control sees a press; true keeps the press from the control.
    virtual bool MouseDown(Qt::MouseButton button, const QPoint& pos) = 0;
    // After the control has handled a release. pressedItem: the item under the
    // pointer at the press when the release is over the same item, else null.
    virtual void MouseUp(Qt::MouseButton button, QTreeWidgetItem* pressedItem) = 0;
    // Before the control sees a key; true keeps the key from the control.
    virtual bool KeyDown(QKeyEvent* e)
    {
        (void)e;
        return false;
    }
    // After the control has handled a key press.
    virtual void AfterKey(QKeyEvent* e) { (void)e; }
    virtual void KeyUp(QKeyEvent* e) { (void)e; }
    virtual void DblClick() {}
    // The last double-click was on an item, not beside the items.
    bool dblClickOnItem() const { return m_dblOnItem; }

    bool eventFilter(QObject* watched, QEvent* e) override;
    bool editing() const;

private:
    QTreeWidget* m_view;
    LabelEditGate* m_gate;
    QTreeWidgetItem* m_pressed = nullptr;
    bool m_pressSeen = false; // a press reached the view and its release is still to come
    bool m_forwarding = false;

    void clickForRename(QTreeWidgetItem* item);
    bool m_clickRename = true;
    bool m_dblOnItem = false;
    bool m_pressedSelected = false; // the item under the press was selected before it
    QPersistentModelIndex m_lastClicked;
    QElapsedTimer m_lastClickTime;
    QPersistentModelIndex m_renameIndex;
    QTimer m_renameTimer;
};
