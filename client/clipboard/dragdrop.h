#pragma once
// Dragging files and folders between and within the four views of the main window,
// and dropping local files and folders from the desktop on the server views.
//
// A drag of the views writes the internal clipboard `lstClipBoard` at its start and
// carries only a private type of this program, so no other program is handed paths.
// While it passes over the views the pointer shows the drag icon where a drop would be
// taken and "NoDrop.Ico" where not, and a folder tree highlights the folder under the
// pointer. The drop writes the operation and the destination into the clipboard and
// carries it out with the commands a paste uses; every drop empties the clipboard.
#include "client/clipboard/droptable.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class Clipboard;
class Main;
class Panes;
class QDrag;
class QDropEvent;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

class DragDrop : public QObject
{
public:
    explicit DragDrop(Main& main);
    ~DragDrop() override;

    // The private type of a drag of the views; its data names this process and drag.
    static const QString MimeType;
    // The icon files in the program folder.
    static const QString DragFldr, Drag1Pg, Drag2Pg, Drag3Pg, NoDrop;

    // The verdict of the last drag-over of a view: true, a drop there is refused.
    bool DropRefused = false;

    // Drag starts (MouseMove of the views). buttons: the buttons held; pos: the
    // pointer in the view's viewport. True when a drag began.
    bool ListMouseMove(DragView list, Qt::MouseButtons buttons, const QPoint& pos);
    bool TreeMouseMove(DragView tree, Qt::MouseButtons buttons, const QPoint& pos);

    // Drag over: the verdict for a drag from source at y (viewport pixels) of a view.
    void ListDragOver(DragView target, DragView source);
    void TreeDragOver(DragView target, DragView source, int y);

    // Drops. highlighted: the key of the tree's drop highlight when the drop came;
    // refused: DropRefused then. dropped: what the desktop dropped (Desktop source).
    void ListView1_DragDrop(DragView source);
    void ListView2_DragDrop(DragView source, const QStringList& dropped = {});
    void TView1_DragDrop(DragView source, const QString& highlighted, bool refused);
    void TView2_DragDrop(DragView source, const QString& highlighted, bool refused,
                         const QStringList& dropped = {});

    // No drop highlight on any of the four views.
    void ClearDropHighLights();
    // The node a view highlights as the drop target, or null.
    QTreeWidgetItem* dropHighlight(const QTreeWidget* view) const;
    // tmrTVDragScroll: the dragged folder's tree scrolls while the pointer rests on the
    // strip above or below it.
    void tmrTVDragScroll_Timer();

    // The icon file the drag shows now ("Drag2Pg.Ico", "NoDrop.Ico"), and the one
    // chosen at its start (the picture a drag-over puts back after a refusal).
    QString dragIcon() const { return m_showing; }
    QString startIcon() const { return m_startIcon; }
    // The data of the last drag begun, as a drop would carry it.
    QMimeData* lastDragData() const;
    // The source of a drag's data: a view by the clipboard's row 1 for a drag of ours,
    // Desktop for local files and folders, None for anything else.
    DragView SourceOf(const QMimeData* data) const;
    // Local file and folder paths of a drop from the desktop; false when it holds
    // anything else (another scheme, a remote host, no path).
    static bool LocalPathsOf(const QMimeData* data, QStringList& paths);

    // Test seams: the pointer's screen position and the left button as the scroll
    // timer reads them; how a begun drag is run (default: QDrag::exec).
    std::function<QPoint()> cursorPos;
    std::function<bool()> leftButtonDown;
    std::function<void(QDrag* drag)> execDrag;

    // A cell whose commands are all there (the folder transfers are joined to the
    // pastes by the folder transfer commands).
    bool Available(DropAction action) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTreeWidget* viewOf(DragView view) const;
    DragView viewAt(const QObject* viewport) const;
    void beginDrag(QTreeWidget* view, const QString& icon);
    void showIcon(bool refused);
    void setHighlight(QTreeWidget* view, QTreeWidgetItem* node);
    QTreeWidgetItem* rowNode(QTreeWidget* tree, int y) const;
    bool treeRefuses(DragView target, DragView source, QTreeWidgetItem* node) const;
    void dragOver(QObject* viewport, QDropEvent* e, bool enter);
    void drop(QObject* viewport, QDropEvent* e);
    bool connected() const;
    Clipboard& clip() const;
    void setOperation(const QString& operation);
    void uploadDropped(const QStringList& paths, const QString& destination);
    void afterDrag(QTreeWidget* source);

    Main& m_main;
    Panes& m_panes;
    QString m_startIcon; // the picture of `picIcon` during a drag
    QString m_showing;
    QString m_highlight[4]; // keys of the drop highlights, by view
    quint64 m_dragSerial = 0;
    // The press that may become a drag: its view, place and whether it hit a row.
    QObject* m_pressViewport = nullptr;
    QPoint m_pressPos;
    bool m_pressOnRow = false;
    bool m_swallowRelease = false;
};
