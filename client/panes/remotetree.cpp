#include "client/panes/remotetree.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotelist.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "common/datetext.h"
#include "common/paths.h"
#include "common/saturate.h"
#include "common/sizetext.h"
#include "inet/lastreply.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>

namespace {

// A folder whose path is longer than a local path may be could never be stored by a
// download.
constexpr size_t LongestFolderPath = 4096;


std::string NameOf(const WIN32_FIND_DATAA& record)
{
    return std::string(record.cFileName, strnlen(record.cFileName, sizeof record.cFileName));
}

QString Q(const std::string& s)
{
    return NameText(s);
}

} // namespace

bool IsFolder(const WIN32_FIND_DATAA& record)
{
    return (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

uint64_t RecordSize(const WIN32_FIND_DATAA& record)
{
    return (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
}

uint64_t RecordTime(const WIN32_FIND_DATAA& record)
{
    return (static_cast<uint64_t>(record.ftLastWriteTime.dwHighDateTime) << 32) |
           record.ftLastWriteTime.dwLowDateTime;
}

std::string ServerDateText(const WIN32_FIND_DATAA& record)
{
    return FileDateTextUtc(RecordTime(record));
}

RemoteTree::RemoteTree(Panes& panes)
    : FolderTree(panes, panes.main().TView2, panes.main().ListView2, panes.main().lblServerPath,
                 panes.main().tmrRemoteSubsPopup, panes.hooks.MenuSubsConfig_Remote,
                 panes.hooks.showRemoteSubsPopup)
{
    labelEdit().after = [this](const QModelIndex& index, const QString& text) {
        QTreeWidgetItem* node = FindNode(m_main.TView2, index.data(KeyRole).toString());
        return node && m_panes.hooks.remoteSubsRenamed &&
               m_panes.hooks.remoteSubsRenamed(node, text);
    };
}

bool RemoteTree::FolderSelected() const
{
    QTreeWidgetItem* node = selectedNode();
    return node && node != m_main.TView2->topLevelItem(0);
}

QTreeWidgetItem* RemoteTree::AddRoot(const QString& key, const QString& text)
{
    return AddNode(m_main.TView2, nullptr, key, text, SlotServerRoot);
}

bool RemoteTree::ListFolder(const std::string& folder, const EntryFn& each, DWORD& error)
{
    error = ERROR_SUCCESS;
    HINTERNET connection = m_main.session().ConnectionHandle;
    FtpSetCurrentDirectoryA(connection, folder.c_str());
    m_main.LogLastReply();
    // The folder is named in the search too: should the change of folder fail, the
    // listing is still that of the folder asked for, never of the previous one.
    const std::string pattern = JoinPath_Remote(folder, "*.*");
    WIN32_FIND_DATAA record{};
    HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &record,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    error = find ? ERROR_SUCCESS : GetLastError();
    m_main.LogLastReply();
    if (!find)
        return false;
    do {
        const std::string name = NameOf(record);
        if (UsableName(name))
            each(record, name);
    } while (InternetFindNextFileA(find, &record));
    InternetCloseHandle(find);
    return true;
}

void RemoteTree::LoadSubs_Remote(const QString& path)
{
    if (QTreeWidgetItem* node = FindNode(m_main.TView2, path))
        loadSubs(node);
}

bool RemoteTree::readSubs(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& children)
{
    if (!m_panes.connected())
        return false;
    BusyGuard busy(&m_main);
    const std::string folder = NameBytes(NodeKey(node));
    DWORD& error = m_readError;
    const bool listed = ListFolder(
        folder,
        [&](const WIN32_FIND_DATAA& record, const std::string& name) {
            if (!IsFolder(record))
                return;
            auto* item = new PaneItem(QStringList{QString::fromUtf8(name)});
            item->setData(0, KeyRole, Q(JoinPath_Remote(folder, name)));
            item->setData(0, ImageRole, int(SlotFolder));
            item->setIcon(0, TreeImage(SlotFolder));
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            children << item;
        },
        error);
    // A folder with nothing in it gives no handle: no subfolders is what it has.
    return listed || error == ERROR_NO_MORE_FILES;
}

void RemoteTree::loadSubs(QTreeWidgetItem* node)
{
    if (NodeFetched(node))
        return;
    QList<QTreeWidgetItem*> children;
    // No handle, also for an empty folder: tried again at the next expansion.
    if (!readSubs(node, children) || m_readError != ERROR_SUCCESS)
        return;
    // A folder a transfer made and added before this fetch keeps its node.
    MergeChildren(node, children);
    MarkFetched(node);
}

void RemoteTree::Expand(QTreeWidgetItem* node)
{
    m_panes.state.NodeExpanded = true;
    BusyGuard busy(&m_main);
    for (int i = 0; i < node->childCount(); ++i)
        loadSubs(node->child(i));
}

void RemoteTree::NodeClick(QTreeWidgetItem* node)
{
    PaneState& s = m_panes.state;
    s.ItemClicked = true;
    const QString key = NodeKey(node);
    if (key == s.LastPath_Remote && m_main.ListView2->topLevelItemCount() > 0)
        return;
    bool failure = false;
    const QString shown = m_main.lblServerPath->text();
    m_panes.remoteList().LoadFiles_Remote(key, failure);
    s.LastPath_Remote = key;
    if (!failure)
        return;
    // A broken connection ends the session through the lost-connection path, which
    // names the cause. A folder the server refuses to list (550 and the like) is no
    // reason to end a session that still works: the refusal is shown, and the tree and
    // the list go back to the folder listed before.
    if (m_main.session().lost())
        return;
    const DWORD error = GetLastError(); // before LastReply, which sets it again
    const std::string reply = LastReply();
    if (!ListingCapped(error)) // already said by the listing
        MsgBox::exclaim(Session::WithCause(PaneTexts::CannotRead, error, reply),
                        PaneTexts::ErrorTitle, &m_main);
    if (!shown.isEmpty() && shown != key) {
        if (QTreeWidgetItem* back = FindNode(m_main.TView2, shown)) {
            m_main.TView2->setCurrentItem(back);
            bool again = false;
            m_panes.remoteList().LoadFiles_Remote(shown, again);
            s.LastPath_Remote = shown;
        }
    }
}

void RemoteTree::Collapse(QTreeWidgetItem* node)
{
    m_panes.state.NodeCollapsed = true;
    const QString selected = NodeKey(selectedNode());
    const QString key = NodeKey(node);
    if (key.contains(selected)) {
        m_main.TView2->setCurrentItem(node);
        bool failure = false;
        m_panes.remoteList().LoadFiles_Remote(key, failure);
    }
}

void RemoteTree::Click()
{
    clickEnd();
}

bool RemoteTree::followsListed() const
{
    return !m_main.cmdConnect->isEnabled(); // connected
}

bool RemoteTree::KeyDown(QKeyEvent* e)
{
    m_keyBefore = NodeKey(m_main.TView2->currentItem());
    return e->key() == Qt::Key_Delete; // acted on at its release
}

void RemoteTree::KeyUp(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Delete)
        return;
    if (m_panes.hooks.MenuSubsConfig_Remote)
        m_panes.hooks.MenuSubsConfig_Remote();
    if (FolderSelected() && m_panes.hooks.zRemoteSubs_Delete)
        m_panes.hooks.zRemoteSubs_Delete();
}

void RemoteTree::SetPath_Remote(const QString& ftpStartPath)
{
    QTreeWidget* tree = m_main.TView2;
    QString path = ftpStartPath;
    QString sizeText, dateText;
    if (!GetServerFileInfo(path, sizeText, dateText))
        path = NodeKey(tree->topLevelItem(0));
    BusyGuard busy(&m_main);
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path.at(i) != QLatin1Char('/'))
            continue;
        // Folders above the log-in folder have no nodes: passed over.
        if (QTreeWidgetItem* node = FindNode(tree, path.left(i)))
            node->setExpanded(true);
    }
    if (QTreeWidgetItem* node = FindNode(tree, path)) {
        tree->setCurrentItem(node);
        tree->scrollToItem(node);
        bool failure = false;
        const QString key = NodeKey(node);
        m_panes.remoteList().LoadFiles_Remote(key, failure);
        if (!failure)
            m_main.lblServerPath->setText(key);
    }
    m_panes.state.ItemClicked = false;
    m_panes.state.NodeExpanded = false;
}

bool RemoteTree::GetServerFileInfo(const QString& path, QString& sizeText, QString& dateText)
{
    if (!m_panes.connected())
        return false;
    std::string folder, name;
    SplitPath_Remote(NameBytes(path), folder, name);
    bool found = false;
    DWORD error = 0;
    ListFolder(
        folder,
        [&](const WIN32_FIND_DATAA& record, const std::string& entry) {
            if (found || entry != name)
                return;
            found = true;
            sizeText = Q(SizeText(RecordSize(record)));
            dateText = Q(ServerDateText(record));
        },
        error);
    return found;
}

bool RemoteTree::RemoteSubTree_Get(const QString& ParentPath, int32_t& NFiles, int64_t& FSize)
{
    if (!m_panes.connected()) {
        MsgBox::info(PaneTexts::NotConnected, PaneTexts::Title, &m_main);
        return false;
    }
    BusyGuard busy(&m_main);
    m_main.setStatusMessage(PaneTexts::Sending);
    QListWidget* rows = m_main.lstSubTree;
    rows->clear();
    SubTreeUnread.clear();
    constexpr int DepthRole = Qt::UserRole + 1;
    auto addRow = [rows](const QString& path, int depth) {
        auto* row = new QListWidgetItem(path);
        row->setData(Qt::UserRole, -1);
        row->setData(DepthRole, depth);
        rows->addItem(row);
    };
    addRow(ParentPath, 0);
    rows->setCurrentRow(0);
    // A server can list folders without end (a loop through the server's own links
    // shown as folders, or a generated tree): the walk is bounded in depth and entries.
    size_t entries = 0;
    QString stopped;
    // Rows are searched in the order they were added: all folders of one depth
    // before any of the next.
    for (int r = 0; r < rows->count() && stopped.isEmpty(); ++r) {
        if (m_main.session().lost())
            break;
        const int depth = rows->item(r)->data(DepthRole).toInt();
        const QString current = rows->item(r)->text();
        if (QTreeWidgetItem* node = FindNode(m_main.TView2, current)) {
            if (node->isExpanded())
                Expand(node);
            else
                node->setExpanded(true);
        }
        const std::string folder = NameBytes(current);
        DWORD error = 0;
        const bool listed = ListFolder(
            folder,
            [&](const WIN32_FIND_DATAA& record, const std::string& name) {
                if (!stopped.isEmpty())
                    return;
                if (++entries > MaxListingEntries) {
                    stopped = PaneTexts::WalkTooLarge(ParentPath, MaxListingEntries);
                    return;
                }
                if (IsFolder(record)) {
                    if (depth >= PaneTexts::MaxWalkDepth) {
                        stopped = PaneTexts::WalkTooDeep(ParentPath);
                        return;
                    }
                    const std::string child = JoinPath_Remote(folder, name);
                    if (child.size() <= LongestFolderPath)
                        addRow(Q(child), depth + 1);
                } else {
                    NFiles += 1;
                    FSize = SaturatingAdd(FSize, RecordSize(record));
                }
            },
            error);
        // An empty folder gives no listing either; any other failure leaves the
        // folder's files and sub-folders out of the walk.
        if (!listed && error != ERROR_NO_MORE_FILES)
            SubTreeUnread << current;
        rows->item(r)->setData(Qt::UserRole, 0);
        rows->setCurrentRow(r + 1 < rows->count() ? r + 1 : r);
    }
    m_panes.state.NodeExpanded = false;
    if (!stopped.isEmpty())
        MsgBox::exclaim(stopped, PaneTexts::Title, &m_main);
    return stopped.isEmpty() && !m_main.session().lost();
}

void RemoteTree::GetAllFiles_Remote()
{
    if (!m_panes.connected()) {
        MsgBox::info(PaneTexts::NotConnected, PaneTexts::Title, &m_main);
        return;
    }
    BusyGuard busy(&m_main);
    m_main.setStatusMessage(PaneTexts::Sending);
    QListWidget* clip = m_main.lstClipBoard;
    QListWidget* rows = m_main.lstSubTree;
    int counter = 3;
    for (int r = 0; r < rows->count(); ++r) {
        const std::string folder = NameBytes(rows->item(r)->text());
        DWORD error = 0;
        ListFolder(
            folder,
            [&](const WIN32_FIND_DATAA& record, const std::string& name) {
                if (IsFolder(record))
                    return;
                while (clip->count() <= counter)
                    clip->addItem(QString());
                // The row keeps the path's bytes, in its text and beside it.
                const std::string path = JoinPath_Remote(folder, name);
                const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
                clip->item(counter)->setText(NameText(path));
                clip->item(counter)->setData(Qt::UserRole, bytes);
                ++counter;
            },
            error);
    }
}

void RemoteTree::zRemoteSubs_Refresh_Click()
{
    QTreeWidget* tree = m_main.TView2;
    if (!selectedNode()) {
        if (QTreeWidgetItem* root = tree->topLevelItem(0)) {
            const QString key = NodeKey(root);
            m_main.lblServerPath->setText(key);
            tree->clear();
            QTreeWidgetItem* fresh = AddRoot(key, m_main.lblURL->text());
            loadSubs(fresh);
            fresh->setExpanded(true);
            m_panes.state.NodeExpanded = false; // no click follows to clear it
        }
    } else {
        // The selected folder's subfolders too, as the server has them now.
        reloadSubs(selectedNode());
    }
    m_panes.remoteList().zRemoteFiles_Refresh_Click();
}
