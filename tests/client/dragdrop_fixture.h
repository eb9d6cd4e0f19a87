#pragma once
// The client shown offscreen with its drag icons in the program folder, real local
// folders, and (where a test starts it) the FTP test server with real engine runs.
// Drags are begun by real mouse events on the views; the platform's drag loop is
// replaced by a record of the drag, and the drag's passage over the views and its
// drop are the events the platform would send.
#include "client/clipboard/dragdrop.h"
#include "tests/client/transfer_fixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QApplication>
#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>

class DragDropTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        for (const char* icon :
             {"DragFldr.Ico", "Drag1Pg.Ico", "Drag2Pg.Ico", "Drag3Pg.Ico", "NoDrop.Ico"})
            std::filesystem::copy_file(std::string(SKW_PROGRAM_DIR) + "/" + icon, tree.file(icon));
    }

    // The client shown, off line, the local side on the folder local.
    Main& startShown()
    {
        Main& m = startPanes();
        m.panes().SetPath_Local(Q(local));
        show(m);
        return m;
    }
    void show(Main& m)
    {
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        DragDrop& d = m.dragDrop();
        d.execDrag = [this](QDrag* drag) {
            ++drags;
            dragCursor = drag->dragCursor(Qt::MoveAction);
            refusedCursor = drag->dragCursor(Qt::IgnoreAction);
            dragPixmap = drag->pixmap();
        };
    }

    static void mouse(QTreeWidget* view, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QWidget* vp = view->viewport();
        QMouseEvent e(type, pos, vp->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    static QPoint at(QTreeWidget* view, QTreeWidgetItem* item)
    {
        view->scrollToItem(item);
        return view->visualItemRect(item).center();
    }
    // Press on an item, move by distance pixels with the buttons held, release. The
    // tree's press time is set back so that the move comes late enough for a drag.
    void pressMove(QTreeWidget* view, QTreeWidgetItem* item, Qt::MouseButtons held,
                   int distance = 20, bool late = true)
    {
        const QPoint p = at(view, item);
        const Qt::MouseButton first = held & Qt::LeftButton ? Qt::LeftButton : Qt::RightButton;
        mouse(view, QEvent::MouseButtonPress, p, first, held);
        PaneState& s = main->panes().state;
        s.MouseDownTick = late ? Panes::TickCount() - 1000 : Panes::TickCount() + 60000;
        mouse(view, QEvent::MouseMove, p + QPoint(0, distance > 0 ? 1 : 0) + QPoint(distance, 0),
              Qt::NoButton, held);
        mouse(view, QEvent::MouseButtonRelease, p, first, Qt::NoButton);
    }
    // Drags the selected rows of a list (or a tree's node) as a user begins it.
    void dragFrom(QTreeWidget* view, QTreeWidgetItem* item)
    {
        pressMove(view, item, Qt::LeftButton);
    }

    // The drag passing over a view at a point: entry and move, as the platform sends
    // them. True when the view takes the drop there.
    bool over(QTreeWidget* view, QPoint pos, QMimeData* data = nullptr)
    {
        std::unique_ptr<QMimeData> own(data ? data : main->dragDrop().lastDragData());
        QWidget* vp = view->viewport();
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        return move.isAccepted();
    }
    bool over(QTreeWidget* view, QTreeWidgetItem* item, QMimeData* data = nullptr)
    {
        return over(view, at(view, item), data);
    }
    // The drop at a point; the drop's work runs once the event has returned.
    void dropOn(QTreeWidget* view, QPoint pos, QMimeData* data = nullptr)
    {
        std::unique_ptr<QMimeData> own(data ? data : main->dragDrop().lastDragData());
        QDropEvent e(pos, Qt::CopyAction | Qt::MoveAction, own.get(), Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Over the target and dropped there, as a user lets go.
    void dropOn(QTreeWidget* view, QTreeWidgetItem* item)
    {
        const QPoint p = at(view, item);
        over(view, p);
        dropOn(view, p);
    }
    void dropOnEmpty(QTreeWidget* view)
    {
        const QPoint p(view->viewport()->width() / 2, view->viewport()->height() - 2);
        over(view, p);
        dropOn(view, p);
    }

    static QMimeData* uris(const QStringList& urls)
    {
        auto* data = new QMimeData;
        QList<QUrl> list;
        for (const QString& u : urls)
            list << QUrl(u);
        data->setUrls(list);
        return data;
    }

    QStringList clipRows() const
    {
        QStringList rows;
        for (int i = 0; i < main->lstClipBoard->count(); ++i)
            rows << main->lstClipBoard->item(i)->text();
        return rows;
    }
    static QTreeWidgetItem* row(const QTreeWidget* list, const QString& name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* localNode(const std::string& path) const
    {
        return FindNode(main->TView1, Q(path));
    }
    QTreeWidgetItem* serverNode(const QString& path) const { return FindNode(main->TView2, path); }

    int drags = 0;
    QPixmap dragCursor, refusedCursor, dragPixmap;
};
