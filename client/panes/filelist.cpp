/*
 * Handles sorting, the selection summary and the mouse for a file list, leaving the folder, the
 * click and the summary's wording to virtual methods. A press records its button in the shared
 * PaneState, the release notes whether a row was hit and calls Click, and clickRows reads both to
 * settle the selection, the summary and the menu. While a drag's selection is being restored,
 * timer ticks reselect the rows whose paths stand in lstClipBoard.
 */
#include "client/panes/filelist.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/shell/mainwindow.h"
#include "common/saturate.h"

#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionHeader>

#include <QListWidget>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace {

// The header's arrow points up over a list sorted ascending (A at the top) and down
// over one sorted descending, as users know it. The styles take Qt's "ascending" for
// their down arrow, so the arrow is drawn for the other direction.
class SortArrowStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option is const, so a copy is changed; an indicator that is neither up nor down
        // passes through as it is.
        QStyleOptionHeader flipped(*header);
        if (header->sortIndicator == QStyleOptionHeader::SortUp)
            flipped.sortIndicator = QStyleOptionHeader::SortDown;
        else if (header->sortIndicator == QStyleOptionHeader::SortDown)
            flipped.sortIndicator = QStyleOptionHeader::SortUp;
        QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
    }
};

} // namespace

FileList::FileList(Panes& panes, QTreeWidget* view, QTimer* restoreTimer)
    : PaneView(view), m_panes(panes), m_main(panes.main()), m_restoreTimer(restoreTimer)
{
    auto* arrows = new SortArrowStyle;
    // setStyle does not take ownership, so the header as parent is what deletes the style.
    arrows->setParent(view->header());
    view->header()->setStyle(arrows);
    // The list sorts once per listing, by our own rule; the header only reports clicks.
    view->setSortingEnabled(false);
    // These two must follow setSortingEnabled(false), which in Qt also turns off clickable
    // sections and the indicator.
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(true);
    view->header()->setSortIndicator(m_sortKey, m_sortOrder);
    QObject::connect(view->header(), &QHeaderView::sectionClicked, view,
                     [this](int column) { ColumnClick(column); });
    // The summary follows the selection whatever changed it: a click, the keys, the
    // view's own select-all (Ctrl+A), a drag's restore. A listing reports itself.
    QObject::connect(view, &QTreeWidget::itemSelectionChanged, view, [this] {
        if (m_listing)
            return;
        uint64_t total = 0;
        const int count = selectedCount(total);
        summary(count, total);
    });
}

void FileList::sortList()
{
    view()->sortItems(m_sortKey, m_sortOrder);
}

void FileList::sortRows(QList<QTreeWidgetItem*>& rows) const
{
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    const int column = m_sortKey;
    // Descending swaps the arguments instead of negating the result: a negated RowLess would put
    // equal rows before each other, which std::stable_sort does not allow. Equal rows keep their
    // incoming order in both directions.
    std::stable_sort(rows.begin(), rows.end(),
                     [ascending, column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return ascending ? RowLess(a, b, column) : RowLess(b, a, column);
                     });
    view()->header()->setSortIndicator(m_sortKey, m_sortOrder);
}

void FileList::ColumnClick(int column)
{
    // The direction flips even when the column changes: from the initial column 0 ascending, a
    // click on column 1 sorts it descending, a second click ascending.
    m_sortKey = column;
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortList();
    // The header's own click turned its arrow already; it shows this list's order.
    view()->header()->setSortIndicator(m_sortKey, m_sortOrder);
}

int FileList::selectedCount(uint64_t& total) const
{
    total = 0;
    const QList<QTreeWidgetItem*> rows = view()->selectedItems();
    for (const QTreeWidgetItem* row : rows)
        total = SaturatingAdd(total, TagBytes(row));
    return static_cast<int>(rows.size());
}

void FileList::selectAll()
{
    view()->selectAll();
}

void FileList::setAutomaticLabelEdit(bool automatic)
{
    setClickRename(automatic);
}

bool FileList::MouseDown(Qt::MouseButton button, const QPoint&)
{
    m_panes.state.LastMouseButton = button == Qt::RightButton  ? 2
                                    : button == Qt::LeftButton ? 1
                                                               : 4;
    return false;
}

void FileList::MouseUp(Qt::MouseButton, QTreeWidgetItem* pressedItem)
{
    if (pressedItem)
        m_panes.state.ItemClicked = true; // the item click
    Click();
}

void FileList::clickRows(const std::function<void()>& configure, const std::function<void()>& popup)
{
    PaneState& s = m_panes.state;
    // Without ItemClicked the release hit no row. The flag is cleared once read, so that a later
    // click on empty space is not taken for a row click.
    if (!s.ItemClicked)
        view()->clearSelection();
    s.ItemClicked = false;
    uint64_t total = 0;
    const int count = selectedCount(total);
    summary(count, total);
    if (s.LastMouseButton == 2) {
        if (configure)
            configure();
        if (popup)
            popup();
    }
}

void FileList::selectAllRows()
{
    selectAll();
    uint64_t total = 0;
    QTreeWidget* list = view();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        total = SaturatingAdd(total, TagBytes(list->topLevelItem(i)));
    // Written here as well, since no selection signal comes when every row was selected already.
    summary(list->topLevelItemCount(), total);
}

void FileList::restoreTick(int& ticks)
{
    setAutomaticLabelEdit(false);
    QSet<QString> dragged;
    QListWidget* clip = m_main.lstClipBoard;
    // The first three entries are skipped; from index 3 on the texts are matched as full paths.
    for (int i = 3; i < clip->count(); ++i)
        dragged.insert(clip->item(i)->text());
    const QString folder = listedFolder();
    QTreeWidget* list = view();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (dragged.contains(joinPath(folder, row->text(0))))
            row->setSelected(true);
    }
    // The check precedes the increment, so a run entered with ticks at 1 stops on its 50th tick;
    // the reset to 0 then becomes 1 for the next run.
    if (ticks == 50) {
        m_restoreTimer->stop();
        setAutomaticLabelEdit(true);
        ticks = 0;
    }
    ticks += 1;
}
