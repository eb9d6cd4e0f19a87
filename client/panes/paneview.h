#pragma once
// The event plumbing shared by the four views. The views' events arrive in the order
// the panes' rules are written for: MouseDown before the control acts on a press,
// the node and item events while it acts, and Click once the release is done.
#include <QObject>
#include <QPoint>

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

    bool eventFilter(QObject* watched, QEvent* e) override;
    bool editing() const;

private:
    QTreeWidget* m_view;
    LabelEditGate* m_gate;
    QTreeWidgetItem* m_pressed = nullptr;
    bool m_forwarding = false;
};
