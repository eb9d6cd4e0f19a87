#pragma once
// What the local and the server file list share: the sort key and direction, the
// column click, the selection summary and the selection kept during a drag.
#include "client/panes/paneview.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class Main;
class Panes;
class QTimer;

class FileList : public PaneView
{
public:
    FileList(Panes& panes, QTreeWidget* view, QTimer* restoreTimer);

    // The sort key (a column, 0-based) and direction; one sort by them.
    int sortKey() const { return m_sortKey; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void sortList();
    // Puts rows not yet in the list in the order sortList gives, and shows that order
    // in the header: the one sort of a listing, without the list's per-row overhead.
    void sortRows(QList<QTreeWidgetItem*>& rows) const;
    // A click on a column's header: sort by it, the direction switched.
    void ColumnClick(int column);

    // Selected rows and the sum of their Tags.
    int selectedCount(uint64_t& total) const;
    // Selects every row.
    void selectAll();
    // The list's label editing: automatic (a slow click on a selected row) or manual.
    void setAutomaticLabelEdit(bool automatic);

protected:
    bool MouseDown(Qt::MouseButton button, const QPoint& pos) override;
    void MouseUp(Qt::MouseButton button, QTreeWidgetItem* pressedItem) override;
    // The Click of the list (after an item click, if any).
    virtual void Click() = 0;
    // The list's folder and joining, for the selection kept during a drag.
    virtual QString listedFolder() const = 0;
    virtual QString joinPath(const QString& folder, const QString& name) const = 0;
    // One tick of the restore timer.
    void restoreTick(int& ticks);
    // The selection summary in the status bar: count rows, total bytes.
    virtual void summary(int count, uint64_t total) = 0;
    // The list's Click: a click on no row clears the selection; the summary shows;
    // after a right click the file menu is configured and pops up.
    void clickRows(const std::function<void()>& configure, const std::function<void()>& popup);
    // Select All: every row selected and all of them summed up.
    void selectAllRows();

    Panes& m_panes;
    Main& m_main;
    QTimer* m_restoreTimer;
    // Set while a listing replaces the rows: its own status text stands.
    bool m_listing = false;

private:
    int m_sortKey = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
