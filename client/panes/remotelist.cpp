#include "client/panes/remotelist.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "common/paths.h"
#include "common/sizetext.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>

namespace {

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

void RemoteList::LoadFiles_Remote(const QString& ftpPath, bool& failure)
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
    QList<QTreeWidgetItem*> rows;
    DWORD error = 0;
    const bool listed = m_panes.remoteTree().ListFolder(
        NameBytes(ftpPath),
        [&](const WIN32_FIND_DATAA& record, const std::string& name) {
            if (IsFolder(record))
                return;
            const uint64_t size = RecordSize(record);
            auto* row = new PaneItem(QStringList{QString(), QString::fromStdString(SizeText(size)),
                                                 QString::fromStdString(ServerDateText(record))});
            SetRowName(row, name);
            SetRowKeys(row, size, RecordTime(record));
            if (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                MarkLink(row, record);
            row->setFlags(row->flags() | Qt::ItemIsEditable);
            rows << row;
        },
        error);
    if (listed) {
        // The folder's listing is known now: its node counts as fetched.
        if (QTreeWidgetItem* node = FindNode(m.TView2, ftpPath))
            MarkFetched(node);
    } else if (error != ERROR_NO_MORE_FILES) {
        // The server answers an empty folder with no entries at all; anything else
        // is a listing that failed, and the folder is not named as shown.
        failure = true;
        m.setStatusMessage(QString());
        return;
    }
    sortRows(rows);
    list->addTopLevelItems(rows);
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
