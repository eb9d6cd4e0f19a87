#pragma once
// The event plumbing shared by the four views. The views' events arrive in the order
// the panes' rules are written for: MouseDown before the control acts on a press,
// the node and item events while it acts, and Click once the release is done.
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QKeyEvent;
class QMouseEvent;
class LabelEditGate;
struct PaneState;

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

// The rules the two folder trees share.
// A press on a tree: notes the button and the node under the pointer, and puts the
// selection back on the listed folder's node (listed empty: left alone); a right press
// beside the nodes leaves nothing selected. True for a right press, which the control
// never sees: the menu that follows applies to the listed folder, or to none.
bool TreeMouseDown(PaneState& s, QTreeWidget* tree, const QString& listed, Qt::MouseButton button,
                   const QPoint& pos);
// The end of a click on a tree: a click on no node (nor an expansion or a collapse)
// clears the selection, the file list and the path label; a right click configures
// the folder menu and starts its popup timer.
void TreeClick(PaneState& s, QTreeWidget* tree, QTreeWidget* list, QLabel* pathLabel,
               const std::function<void()>& menuConfig, QTimer* popupTimer);
