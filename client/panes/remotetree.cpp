#include "client/panes/remotetree.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotelist.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "common/datetext.h"
#include "common/paths.h"
#include "common/saturate.h"
#include "common/sizetext.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"
#include "platform/netwait.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// How long a request of the user waits for the look-ahead's listing of the same folder
// (the library's own reply timeout bounds that listing first).
constexpr int LookAheadWaitMs = 90000;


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
    m_lookAhead = std::make_unique<LookAhead>(
        m_listings,
        [this](const std::string& folder, std::shared_ptr<const ServerListing> listing,
               DWORD error, const std::string& reply) {
            lookAheadArrived(folder, std::move(listing), error, reply);
        },
        [this](const std::string& folder) { lookAheadOnMain(folder); },
        [] { return NetWait::waiting() == 0 && BusyGuard::active() == 0; });
}

RemoteTree::~RemoteTree()
{
    EndSession();
}

namespace {

// The tree whose listings the library's change hook keeps in step (the one of the session
// on line; a program has one).
RemoteTree* g_changes = nullptr;

void ServerChanged(const char* path)
{
    if (g_changes && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_changes->serverChanged(path);
}

} // namespace

void RemoteTree::BeginSession(const LookAheadSite& site)
{
    m_listings.clear();
    m_lookAhead->begin(site);
    g_changes = this;
    SetServerChangeHook(&ServerChanged);
}

void RemoteTree::EndSession()
{
    m_lookAhead->end();
    m_listings.clear();
    if (g_changes == this) {
        g_changes = nullptr;
        SetServerChangeHook(nullptr);
    }
}

void RemoteTree::serverChanged(const std::string& path)
{
    if (path.empty() || path.front() != '/') {
        m_listings.clear(); // relative to a folder not known here
        return;
    }
    std::string parent, name;
    SplitPath_Remote(path, parent, name);
    m_listings.drop(path);
    m_listings.drop(parent.empty() ? "/" : parent, false);
}

void RemoteTree::DropListing(const QString& folder, bool below)
{
    m_listings.drop(NameBytes(folder), below);
}

void RemoteTree::applySubs(QTreeWidgetItem* node, const ServerListing& listing)
{
    const std::string folder = NameBytes(NodeKey(node));
    QList<QTreeWidgetItem*> children;
    for (const ServerEntry& e : listing.entries) {
        WIN32_FIND_DATAA record;
        FillRecord(e, record);
        if (!IsFolder(record))
            continue;
        auto* item = new PaneItem(QStringList{QString::fromUtf8(e.name)});
        item->setData(0, KeyRole, Q(JoinPath_Remote(folder, e.name)));
        item->setData(0, ImageRole, int(SlotFolder));
        item->setIcon(0, TreeImage(SlotFolder));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        children << item;
    }
    // A folder a transfer made and added before this fetch keeps its node.
    MergeChildren(node, children);
    MarkFetched(node);
}

bool RemoteTree::TakeKnownSubs(QTreeWidgetItem* node)
{
    if (!node || NodeFetched(node))
        return false;
    const auto listing = m_listings.find(NameBytes(NodeKey(node)));
    if (!listing)
        return false;
    applySubs(node, *listing);
    return true;
}

void RemoteTree::lookAheadArrived(const std::string& folder,
                                  std::shared_ptr<const ServerListing> listing, DWORD,
                                  const std::string& reply)
{
    // The replies of the extra connections go to the log too; their failures are theirs,
    // not the session's.
    if (!reply.empty())
        m_main.serverLog().insertReply(QString::fromStdString(reply));
    if (!listing || !m_panes.connected())
        return;
    // No handle, also for an empty folder: tried again at the next expansion.
    QTreeWidgetItem* node = FindNode(m_main.TView2, Q(folder));
    if (node && !NodeFetched(node))
        applySubs(node, *listing);
}

void RemoteTree::lookAheadOnMain(const std::string& folder)
{
    if (!m_panes.connected())
        return;
    DWORD error = 0;
    ListFolder(folder, nullptr, error, Listing::Kept);
    // Whatever came meanwhile: the node is looked up again.
    TakeKnownSubs(FindNode(m_main.TView2, Q(folder)));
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

bool RemoteTree::ListFolder(const std::string& folder, const EntryFn& each, DWORD& error,
                            Listing mode)
{
    error = ERROR_SUCCESS;
    std::shared_ptr<const ServerListing> listing;
    if (mode == Listing::Kept) {
        listing = m_listings.find(folder);
        // The look-ahead is listing it on a connection of its own: that listing serves.
        if (!listing && m_lookAhead->underWay(folder) &&
            m_lookAhead->await(folder, LookAheadWaitMs))
            listing = m_listings.find(folder);
    }
    if (!listing) {
        std::shared_ptr<ServerListing> kept;
        const bool listed =
            FetchListing(m_main.session().ConnectionHandle, folder, each, error, kept);
        SetLastError(error);
        m_main.LogLastReply();
        if (listed)
            m_listings.store(folder, kept);
        return listed && error == ERROR_SUCCESS;
    }
    WIN32_FIND_DATAA record;
    for (const ServerEntry& e : listing->entries) {
        FillRecord(e, record);
        if (each)
            each(record, e.name);
    }
    error = listing->entries.empty() ? ERROR_NO_MORE_FILES : ERROR_SUCCESS;
    return !listing->entries.empty();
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
        error, Listing::Kept);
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
    // The children show at once; whether each has subfolders of its own comes behind
    // them, from listings known already or from the look-ahead, and the window takes
    // input meanwhile.
    std::vector<std::string> wanted;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (!NodeFetched(child) && !TakeKnownSubs(child))
            wanted.push_back(NameBytes(NodeKey(child)));
    }
    m_lookAhead->want(wanted, true);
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
    m_panes.remoteList().LoadFiles_Remote(key, failure, true);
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
        m_panes.remoteList().LoadFiles_Remote(key, failure, true);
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
    if (!GetServerFileInfo(path, sizeText, dateText, Listing::Kept))
        path = NodeKey(tree->topLevelItem(0));
    BusyGuard busy(&m_main);
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path.at(i) != QLatin1Char('/'))
            continue;
        // Folders above the log-in folder have no nodes: passed over. Each folder on the
        // way is fetched before it opens, so that the next one has its node; the
        // look-ahead tells the others behind.
        if (QTreeWidgetItem* node = FindNode(tree, path.left(i))) {
            loadSubs(node);
            node->setExpanded(true);
        }
    }
    if (QTreeWidgetItem* node = FindNode(tree, path)) {
        tree->setCurrentItem(node);
        tree->scrollToItem(node);
        bool failure = false;
        const QString key = NodeKey(node);
        m_panes.remoteList().LoadFiles_Remote(key, failure, true);
        if (!failure)
            m_main.lblServerPath->setText(key);
    }
    m_panes.state.ItemClicked = false;
    m_panes.state.NodeExpanded = false;
}

bool RemoteTree::GetServerFileInfo(const QString& path, QString& sizeText, QString& dateText,
                                   Listing mode)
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
        error, mode);
    return found;
}

namespace {

// One listing as the walk compares it: the entries' names, kinds, sizes and dates in
// name order, hashed (FNV-1a), with their count beside the hash.
struct ListingPrint
{
    uint64_t hash = 1469598103934665603ULL;
    size_t entries = 0;
    bool operator==(const ListingPrint&) const = default;
};

struct WalkEntry
{
    std::string name;
    bool folder = false;
    uint64_t size = 0;
    uint64_t time = 0;
};

ListingPrint PrintOf(std::vector<WalkEntry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; });
    ListingPrint p;
    const auto mix = [&p](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            p.hash = (p.hash ^ bytes[i]) * 1099511628211ULL;
    };
    for (const WalkEntry& e : entries) {
        mix(e.name.data(), e.name.size());
        const unsigned char kind = e.folder ? 1 : 0;
        mix(&kind, 1);
        mix(&e.size, sizeof e.size);
        mix(&e.time, sizeof e.time);
    }
    p.entries = entries.size();
    return p;
}

} // namespace

void FolderTree::noteLeftOut(const QString& path, const QString& why)
{
    ++SubTreeLeftOutCount;
    if (SubTreeLeftOut.size() < static_cast<qsizetype>(PaneTexts::LeftOutShown))
        SubTreeLeftOut << path + QStringLiteral(" (") + why + QLatin1Char(')');
}

bool RemoteTree::RemoteSubTree_Get(const QString& ParentPath, int32_t& NFiles, int64_t& FSize,
                                   const WalkTarget* target)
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
    SubTreeLeftOut.clear();
    SubTreeLeftOutCount = 0;
    SubTreeStopped.clear();
    constexpr int DepthRole = Qt::UserRole + 1;
    constexpr int ParentRole = Qt::UserRole + 2; // the parent folder's row, -1 for the top
    constexpr int DropRole = Qt::UserRole + 3;   // left out of the walk after all
    std::vector<ListingPrint> prints; // per row, once listed
    auto addRow = [rows](const QString& path, int depth, int parent) {
        auto* row = new QListWidgetItem(path);
        row->setData(Qt::UserRole, -1);
        row->setData(DepthRole, depth);
        row->setData(ParentRole, parent);
        rows->addItem(row);
    };
    // Where a folder download puts a server folder: its path after the server parent,
    // below the local destination (as the transfer's folder pairs have it).
    const auto localOf = [target](const std::string& serverFolder) {
        const std::string& parent = target->serverParent;
        const size_t skip = parent.size() + (!parent.empty() && parent.back() == '/' ? 0 : 1);
        return JoinPath_Local(target->localDestination,
                              serverFolder.size() > skip ? serverFolder.substr(skip) : "");
    };
    addRow(ParentPath, 0, -1);
    rows->setCurrentRow(0);
    // A server can list folders without end (a loop through the server's own links shown
    // as folders, or a generated tree): the walk is bounded as a whole, in folders and in
    // files, and a folder that lists as one above it is a loop and is not entered.
    QString stopped;
    // Rows are searched in the order they were added: all folders of one depth
    // before any of the next.
    int r = 0;
    for (; r < rows->count() && stopped.isEmpty(); ++r) {
        if (m_main.session().lost())
            break;
        QListWidgetItem* item = rows->item(r);
        const int depth = item->data(DepthRole).toInt();
        const QString current = item->text();
        if (QTreeWidgetItem* node = FindNode(m_main.TView2, current)) {
            if (node->isExpanded())
                Expand(node);
            else
                node->setExpanded(true);
        }
        const std::string folder = NameBytes(current);
        std::vector<WalkEntry> entries;
        DWORD error = 0;
        const bool listed = ListFolder(
            folder,
            [&](const WIN32_FIND_DATAA& record, const std::string& name) {
                entries.push_back({name, IsFolder(record), RecordSize(record), RecordTime(record)});
            },
            error);
        prints.push_back(PrintOf(entries));
        // The walk's listing tells the folder's node its subfolders too.
        TakeKnownSubs(FindNode(m_main.TView2, current));
        item->setData(Qt::UserRole, 0);
        rows->setCurrentRow(r + 1 < rows->count() ? r + 1 : r);
        // An empty folder gives no listing either; any other failure leaves the
        // folder's files and sub-folders out of the walk.
        if (!listed) {
            if (error != ERROR_NO_MORE_FILES)
                SubTreeUnread << current;
            continue;
        }
        bool loop = false;
        // A listing of one folder alone is never taken for a loop: a chain of folders of
        // one name made together ("d/d/d") lists the same at every level, names, sizes
        // and dates; the depth and folder bounds end a true loop of that kind.
        for (int up = item->data(ParentRole).toInt(); entries.size() > 1 && up >= 0 && !loop;
             up = rows->item(up)->data(ParentRole).toInt()) {
            if (prints[static_cast<size_t>(up)] == prints.back()) {
                loop = true;
                item->setData(DropRole, true);
                noteLeftOut(current, PaneTexts::WalkLoop(rows->item(up)->text()));
                // A walk for anything but a download (a delete) takes the whole tree or
                // nothing.
                if (!target)
                    stopped = PaneTexts::WalkLoopStopped(current, rows->item(up)->text());
            }
        }
        if (loop)
            continue;
        int32_t files = 0;
        int64_t bytes = 0;
        for (const WalkEntry& e : entries)
            if (!e.folder) {
                if (target && !LocalPathProblem(localOf(folder), e.name).empty())
                    continue; // named when its folder's job leaves it out
                ++files;
                bytes = SaturatingAdd(bytes, e.size);
            }
        if (static_cast<int64_t>(NFiles) + files > PaneTexts::MaxWalkFiles) {
            stopped = PaneTexts::WalkBounds(ParentPath);
            break; // this folder is left out with the rest
        }
        NFiles += files;
        FSize = SaturatingAdd(FSize, bytes);
        for (const WalkEntry& e : entries) {
            if (!e.folder)
                continue;
            const std::string child = JoinPath_Remote(folder, e.name);
            if (depth >= PaneTexts::MaxWalkDepth) {
                stopped = PaneTexts::WalkTooDeep(ParentPath);
                noteLeftOut(Q(child), PaneTexts::WalkDeeper());
                continue;
            }
            if (target) {
                if (const std::string why = LocalPathProblem(localOf(folder), e.name);
                    !why.empty()) {
                    noteLeftOut(Q(child), QString::fromStdString(why));
                    continue;
                }
            }
            if (rows->count() >= PaneTexts::MaxWalkFolders) {
                stopped = PaneTexts::WalkBounds(ParentPath);
                noteLeftOut(Q(child), PaneTexts::WalkNotWalked());
                continue;
            }
            addRow(Q(child), depth + 1, r);
        }
    }
    // Past a bound: the folders not listed yet are left out, not half transferred.
    for (int rest = r; !stopped.isEmpty() && rest < rows->count(); ++rest) {
        rows->item(rest)->setData(DropRole, true);
        noteLeftOut(rows->item(rest)->text(), PaneTexts::WalkNotWalked());
    }
    for (int i = rows->count(); i-- > 1;)
        if (rows->item(i)->data(DropRole).toBool())
            delete rows->takeItem(i);
    m_panes.state.NodeExpanded = false;
    SubTreeStopped = stopped;
    // A folder download names the bound in its one message at the end.
    if (!stopped.isEmpty() && !target)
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
    QString fetched; // the folder listed anew here
    if (!selectedNode()) {
        if (QTreeWidgetItem* root = tree->topLevelItem(0)) {
            const QString key = NodeKey(root);
            fetched = key;
            m_main.lblServerPath->setText(key);
            // Every listing of the session is asked for again.
            m_lookAhead->cancel();
            m_listings.clear();
            tree->clear();
            QTreeWidgetItem* fresh = AddRoot(key, m_main.lblURL->text());
            loadSubs(fresh);
            fresh->setExpanded(true);
            m_panes.state.NodeExpanded = false; // no click follows to clear it
        }
    } else {
        // The selected folder's subfolders too, as the server has them now.
        fetched = NodeKey(selectedNode());
        m_listings.drop(NameBytes(fetched), false);
        reloadSubs(selectedNode());
    }
    // One listing serves both: the list takes the one just fetched for its folder, and
    // asks again for any other.
    const QString listed = m_main.lblServerPath->text();
    if (listed.isEmpty())
        return;
    bool failure = false;
    m_panes.remoteList().LoadFiles_Remote(listed, failure,
                                          listed == fetched);
}
