#include "client/panes/remotelist.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "common/datetext.h"
#include "common/paths.h"
#include "common/sizetext.h"
#include "inet/lastreply.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int ServerRowType = QTreeWidgetItem::UserType + 1;

// One row of the server list, lean because a folder may list a million files: the name
// and the two numbers it is made of, the size and date texts made when they are shown.
// The name's bytes are kept beside it (where the item keeps its other data: a link's
// target, its font, a drag's colours) only where they are not UTF-8 and the shown text
// has replacement marks; otherwise the text gives them back.
class ServerRow : public PaneItem
{
public:
    ServerRow(const std::string& name, uint64_t size, uint64_t time)
        : PaneItem(ServerRowType),
          m_name(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))),
          m_size(size), m_time(time)
    {
        if (!QUtf8StringView(name.data(), static_cast<qsizetype>(name.size())).isValidUtf8())
            PaneItem::setData(0, RawNameRole,
                              QByteArray(name.data(), static_cast<qsizetype>(name.size())));
        setFlags(flags() | Qt::ItemIsEditable);
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return m_name;
            case TagRole:
                return TagText(m_size);
            case TimeRole:
                return QVariant::fromValue<qulonglong>(m_time);
            }
        } else if (role == Qt::DisplayRole && (column == 1 || column == 2)) {
            return QString::fromStdString(column == 1 ? SizeText(m_size)
                                                      : FileDateTextUtc(m_time));
        }
        return PaneItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (column != 0 || (role != Qt::DisplayRole && role != Qt::EditRole &&
                            role != TagRole && role != TimeRole)) {
            PaneItem::setData(column, role, value);
            return;
        }
        if (role == TagRole)
            m_size = value.toString().trimmed().toULongLong();
        else if (role == TimeRole)
            m_time = value.toULongLong();
        else if (value.toString() != m_name) {
            // A new name (a rename): the listed bytes no longer belong to the row.
            m_name = value.toString();
            PaneItem::setData(0, RawNameRole, QVariant());
        }
        emitDataChanged();
    }

    // RowLess on the fields themselves: a listing's one sort compares some twenty million
    // pairs for a million rows.
    bool less(const ServerRow& other, int column) const
    {
        if (column == 1 && m_size != other.m_size)
            return m_size < other.m_size;
        if (column == 2 && m_time != other.m_time)
            return m_time < other.m_time;
        return PaneTextLess(m_name, other.m_name);
    }

    bool operator<(const QTreeWidgetItem& other) const override
    {
        if (other.type() != ServerRowType)
            return PaneItem::operator<(other);
        const QTreeWidget* tree = treeWidget();
        const int column = tree && tree->sortColumn() >= 0 ? tree->sortColumn() : 0;
        return less(static_cast<const ServerRow&>(other), column);
    }

private:
    QString m_name;
    uint64_t m_size;
    uint64_t m_time;
};

// A link is shown in italics, with its target in the tool tip, so that it is not taken
// for the file it points to.
void MarkLink(QTreeWidgetItem* row, const WIN32_FIND_DATAA& record)
{
    const QString target =
        QString::fromStdString(std::string(record.cLinkTarget, strnlen(record.cLinkTarget,
                                                                       sizeof record.cLinkTarget)));
    row->setData(0, LinkTargetRole, target);
    row->setToolTip(0, PaneTexts::LinkTip(row->text(0), target));
    QFont font = row->font(0);
    font.setItalic(true);
    row->setFont(0, font);
}

} // namespace

bool ListingCapped(DWORD error)
{
    return error == ERROR_FTP_LISTING_TOO_MANY_ENTRIES || error == ERROR_FTP_LISTING_TOO_LARGE;
}

RemoteList::RemoteList(Panes& panes)
    : FileList(panes, panes.main().ListView2, panes.main().tmrRestoreLV2Selections)
{
    QObject::connect(m_main.tmrRestoreLV2Selections, &QTimer::timeout, m_main.ListView2,
                     [this] { tmrRestoreLV2Selections_Timer(); });
    labelEdit().before = [this](const QModelIndex&) {
        BeforeLabelEdit();
        return true;
    };
    labelEdit().after = [this](const QModelIndex& index, const QString& text) {
        QTreeWidgetItem* row = m_main.ListView2->topLevelItem(index.row());
        return row && m_panes.hooks.remoteFilesRenamed &&
               m_panes.hooks.remoteFilesRenamed(row, text);
    };
}

void RemoteList::LoadFiles_Remote(const QString& ftpPath, bool& failure, bool kept)
{
    const QScopedValueRollback<bool> listing(m_listing, true);
    failure = false;
    Main& m = m_main;
    if (!m_panes.connected()) {
        MsgBox::info(PaneTexts::NotConnected, PaneTexts::Title, &m);
        return;
    }
    BusyGuard busy(&m);
    m.setStatusMessage(PaneTexts::Sending);
    m.StatusPanels[1]->repaint();
    QTreeWidget* list = m.ListView2;
    list->clear();
    std::vector<ServerRow*> rows;
    DWORD error = 0;
    const bool listed = m_panes.remoteTree().ListFolder(
        NameBytes(ftpPath),
        [&](const WIN32_FIND_DATAA& record, const std::string& name) {
            if (IsFolder(record))
                return;
            auto* row = new ServerRow(name, RecordSize(record), RecordTime(record));
            if (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                MarkLink(row, record);
            rows.push_back(row);
        },
        error, kept ? RemoteTree::Listing::Kept : RemoteTree::Listing::Fresh);
    if (listed) {
        // The folder's listing is known now: its node counts as fetched, with the
        // subfolders the same listing gave.
        if (QTreeWidgetItem* node = FindNode(m.TView2, ftpPath))
            if (!m_panes.remoteTree().TakeKnownSubs(node))
                MarkFetched(node);
    } else if (error != ERROR_NO_MORE_FILES) {
        // The server answers an empty folder with no entries at all; anything else
        // is a listing that failed, and the folder is not named as shown.
        failure = true;
        m.setStatusMessage(QString());
        // A listing stopped at one of the library's caps is said here, whoever asked
        // for it: no caller's own message covers it.
        if (ListingCapped(error))
            MsgBox::exclaim(Session::WithCause(PaneTexts::CannotRead, error, LastReply()),
                            PaneTexts::ErrorTitle, &m);
        SetLastError(error);
        return;
    }
    // The one sort of the listing, on the rows' own fields.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    const int column = sortKey();
    const auto before = [ascending, column](const ServerRow* a, const ServerRow* b) {
        return ascending ? a->less(*b, column) : b->less(*a, column);
    };
    // Servers mostly send their folders sorted already.
    if (!std::is_sorted(rows.begin(), rows.end(), before))
        std::stable_sort(rows.begin(), rows.end(), before);
    list->header()->setSortIndicator(column, sortOrder());
    list->addTopLevelItems(QList<QTreeWidgetItem*>(rows.begin(), rows.end()));
    list->clearSelection();
    list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    m.lblServerPath->setText(ftpPath);
    m.setStatusMessage(PaneTexts::RemoteListed(static_cast<int>(rows.size()), ftpPath));
}

void RemoteList::summary(int count, uint64_t total)
{
    m_main.setStatusMessage(PaneTexts::RemoteSelected(count, KbText(total)));
}

void RemoteList::Click()
{
    clickRows(m_panes.hooks.MenuFilesConfig_Remote, m_panes.hooks.showRemoteFilesPopup);
}

void RemoteList::zRemoteFiles_SelectAll_Click()
{
    selectAllRows();
}

void RemoteList::zRemoteFiles_Refresh_Click()
{
    const QString listed = m_main.lblServerPath->text();
    if (listed.isEmpty())
        return;
    bool failure = false;
    LoadFiles_Remote(listed, failure);
}

void RemoteList::BeforeLabelEdit()
{
    QTreeWidgetItem* row = m_main.ListView2->currentItem();
    m_main.setStatusMessage(PaneTexts::RemoteRenaming(row ? row->text(0) : QString()));
}

void RemoteList::tmrRestoreLV2Selections_Timer()
{
    restoreTick(m_panes.state.RestoreTicks_LV2);
}

bool RemoteList::KeyDown(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    if (activate)
        activate();
    return true;
}

void RemoteList::DblClick()
{
    if (dblClickOnItem() && activate)
        activate();
}

void RemoteList::KeyUp(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && m_panes.hooks.zRemoteFiles_Delete)
        m_panes.hooks.zRemoteFiles_Delete();
}

QString RemoteList::listedFolder() const
{
    return m_main.lblServerPath->text();
}

QString RemoteList::joinPath(const QString& folder, const QString& name) const
{
    return NameText(JoinPath_Remote(NameBytes(folder), NameBytes(name)));
}
