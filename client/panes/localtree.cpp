/*
 * Fills and steers the local folder tree. Listings from platform::LocalFs become nodes in
 * readSubs, loadSubs merges them in and marks the parent fetched, and Expand does this for the
 * children of an opened node, so the tree stays one level ahead. A click ends in NodeClick, which
 * hands the node's key to the file list and keeps it in LastPath_Local. Which volume a path
 * belongs to is answered from the list cached in m_volumes, which LoadDrives_Local reads anew.
 * Code that expands or clicks nodes itself must clear the NodeExpanded and ItemClicked flags
 * afterwards, since no user click follows.
 */
#include "client/panes/localtree.h"

#include "client/panes/locallist.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/shell/mainwindow.h"
#include "common/paths.h"
#include "common/saturate.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// The last component of the mount path in brackets: "/media/usb" gives "(usb)". The root has
// nothing after its slash and would come out as "()", so it is answered first.
QString BaseText(const std::string& mountPath)
{
    if (mountPath == "/")
        return QStringLiteral("(/)");
    // Without any slash rfind gives npos, and npos + 1 wraps to 0: the whole string is taken.
    const auto slash = mountPath.rfind('/');
    return QLatin1Char('(') + QString::fromUtf8(mountPath.substr(slash + 1)) +
           QLatin1Char(')');
}

// ".Trash" and ".Trash-<uid>" hold the desktop's trash of a volume: only directly
// below the volume's root, any letter case.
bool IsTrashFolder(const std::string& name)
{
    // Folded by hand for ASCII letters only, so the result does not hang on the locale and the
    // bytes of UTF-8 sequences pass unchanged.
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == ".trash")
        return true;
    // Size 7 is the bare ".trash-". It must be refused here, because the digit search below finds
    // nothing wrong with an empty rest. ".Trash-1000" passes, ".Trash-old" does not.
    if (lower.rfind(".trash-", 0) != 0 || lower.size() == 7)
        return false;
    return lower.find_first_not_of("0123456789", 7) == std::string::npos;
}

} // namespace

LocalTree::LocalTree(Panes& panes)
    : FolderTree(panes, panes.main().TView1, panes.main().ListView1, panes.main().lblLocalPath,
                 panes.main().tmrLocalSubsPopup, panes.hooks.MenuSubsConfig_Local,
                 panes.hooks.showLocalSubsPopup)
{
    // The node is looked up by its key, not by its text, which is what the edit changes. A missing
    // node or hook counts as a refusal, and the gate then leaves the old text.
    labelEdit().after = [this](const QModelIndex& index, const QString& text) {
        QTreeWidgetItem* node = FindNode(m_main.TView1, index.data(KeyRole).toString());
        return node && m_panes.hooks.localSubsRenamed && m_panes.hooks.localSubsRenamed(node, text);
    };
}

// Reads the volumes on first use and afterwards gives the same list. The reference is to the
// member itself, so a LoadDrives_Local invalidates iterators a caller still holds.
const std::vector<platform::Volume>& LocalTree::volumes()
{
    if (!m_volumesRead) {
        m_volumes = platform::LocalFs().volumes();
        m_volumesRead = true;
    }
    return m_volumes;
}

// The longest mount path that holds the path wins. With volumes "/" and "/media/usb", both hold
// "/media/usb/a" and the second is returned.
QString LocalTree::VolumeOf(const QString& path)
{
    QString best;
    for (const platform::Volume& v : volumes()) {
        const QString key = NameText(v.mountPath);
        if (KeyWithin(path, key) && key.size() > best.size())
            best = key;
    }
    return best;
}

// An exact match of the mount path, unlike VolumeOf: a folder inside a volume gives false.
bool LocalTree::isVolumeKey(const QString& key)
{
    for (const platform::Volume& v : volumes())
        if (NameText(v.mountPath) == key)
            return true;
    return false;
}

QString LocalTree::DriveState(const QTreeWidgetItem* node)
{
    if (!node)
        return {};
    const QString base = node->data(0, BaseTextRole).toString();
    const QString text = node->text(0);
    // Folder nodes carry no base text and end here with an empty state. The blank is part of the
    // test, so a drive showing just its name has no state either.
    if (base.isEmpty() || !text.startsWith(base + QLatin1Char(' ')))
        return {};
    return text.mid(base.size() + 1);
}

bool LocalTree::FolderSelected() const
{
    const int slot = NodeSlot(selectedNode());
    return slot == SlotFolder || slot == SlotFolderOpen;
}

// The volume kind's number is used directly as a picture slot, so VolumeKind and TreeSlot must
// keep matching values. A path that is no volume gets the kind Unknown.
void LocalTree::DriveImage(const QString& DrvLetter, int& IconNumber)
{
    IconNumber = static_cast<int>(platform::VolumeKind::Unknown);
    for (const platform::Volume& v : volumes())
        if (NameText(v.mountPath) == DrvLetter)
            IconNumber = static_cast<int>(v.kind);
}

void LocalTree::LoadDrives_Local()
{
    QTreeWidget* tree = m_main.TView1;
    tree->clear();
    BusyGuard busy(&m_main);
    m_volumes = platform::LocalFs().volumes();
    // Set before the loop: DriveImage and isVolumeKey call volumes(), which would otherwise assign
    // m_volumes again while the loop is running over it.
    m_volumesRead = true;
    QTreeWidgetItem* root =
        AddNode(tree, nullptr, PaneTexts::DrivesRoot, PaneTexts::DrivesRoot, SlotDrives);
    for (const platform::Volume& v : m_volumes) {
        const QString key = NameText(v.mountPath);
        int slot = 0;
        DriveImage(key, slot);
        const QString base = BaseText(v.mountPath);
        QTreeWidgetItem* drive = AddNode(tree, root, key, base, slot);
        // The bare name is kept apart from the text, which may gain a state. DriveState, NodeClick
        // and CheckDriveReady go back to it.
        drive->setData(0, BaseTextRole, base);
        // Removable and optical drives are not listed here. They get the state text and stay
        // unfetched; the other volumes are listed at once.
        if (slot == SlotRemovable || slot == SlotOptical)
            drive->setText(0, base + QLatin1Char(' ') + PaneTexts::NotYetTried);
        else
            loadSubs(drive);
    }
    root->setExpanded(true);
    m_panes.state.NodeExpanded = false; // no click follows to clear it
}

void LocalTree::LoadSubs_Local(const QString& SearchPath)
{
    if (QTreeWidgetItem* node = FindNode(m_main.TView1, SearchPath))
        loadSubs(node);
}

// The new nodes belong to no tree yet: the caller owns them and must hand them on or delete them.
// On false, for a key that is no absolute path or a failed listing, children is left as it was.
bool LocalTree::readSubs(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& children)
{
    const QString path = NodeKey(node);
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    BusyGuard busy(&m_main);
    const std::string folder = NameBytes(path);
    std::vector<platform::LocalEntry> entries;
    if (!platform::LocalFs().listFolder(folder, entries))
        return false;
    // Settled once before the loop, as the trash folders are hidden only directly below a volume's
    // root.
    const bool volumeRoot = isVolumeKey(path);
    for (const platform::LocalEntry& e : entries) {
        if (!(e.attributes & platform::AttrDirectory) || !UsableName(e.name))
            continue;
        if (volumeRoot && IsTrashFolder(e.name))
            continue;
        const QString child = NameText(JoinPath_Local(folder, e.name));
        // A mounted volume is shown as a volume only, not again as a folder.
        if (isVolumeKey(child))
            continue;
        // The text is for showing and may hold replacement marks where the name is not UTF-8. The
        // key keeps the bytes, so NameBytes can turn it back into the real path.
        auto* item = new PaneItem(QStringList{QString::fromUtf8(e.name)});
        item->setData(0, KeyRole, child);
        item->setData(0, ImageRole, int(SlotFolder));
        item->setIcon(0, TreeImage(SlotFolder));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        children << item;
    }
    return true;
}

// Lists a folder once; the fetched mark on the node stops later calls. Keys that do not begin with
// a slash, such as the "Drives" root, are passed over.
void LocalTree::loadSubs(QTreeWidgetItem* node)
{
    if (NodeFetched(node))
        return;
    const QString path = NodeKey(node);
    if (!path.startsWith(QLatin1Char('/')))
        return;
    QList<QTreeWidgetItem*> children;
    if (readSubs(node, children)) {
        // A folder a transfer made and added before this fetch keeps its node.
        MergeChildren(node, children);
    } else if (isVolumeKey(path) && !node->text(0).contains(PaneTexts::NotReady)) {
        // Returning before MarkFetched leaves the volume unfetched, so the next call tries to list
        // it again.
        node->setText(0, node->text(0) + QLatin1Char(' ') + PaneTexts::NotReady);
        return;
    }
    // A plain folder that cannot be read arrives here too. It counts as fetched with the children
    // it has, so Expand does not list it again each time.
    MarkFetched(node);
}

void LocalTree::Expand(QTreeWidgetItem* node)
{
    m_panes.state.NodeExpanded = true;
    // The drives below the root were dealt with by LoadDrives_Local. Going on would list the
    // removable ones that were put off there.
    if (NodeKey(node) == PaneTexts::DrivesRoot)
        return;
    QTreeWidget* tree = m_main.TView1;
    // Many new nodes at once: no redrawing for every one of them.
    const bool quiet = node->childCount() > 15 && tree->updatesEnabled();
    // Switched off only when it was on, so that the end of this method does not turn on redrawing
    // which a caller had turned off.
    if (quiet)
        tree->setUpdatesEnabled(false);
    for (int i = 0; i < node->childCount(); ++i)
        loadSubs(node->child(i));
    if (quiet)
        tree->setUpdatesEnabled(true);
}

void LocalTree::NodeClick(QTreeWidgetItem* node)
{
    PaneState& s = m_panes.state;
    // Set ahead of the early return below, because Click tests it even when the folder is not
    // listed again.
    s.ItemClicked = true;
    const QString key = NodeKey(node);
    // A second click on the same folder does nothing while the list shows rows; with an empty list
    // it lists again.
    if (key == s.LastPath_Local && m_main.ListView1->topLevelItemCount() > 0)
        return;
    // The first click on a drive that was put off takes the state text away. Tag 0 is not "-1", so
    // the node counts as unfetched and loadSubs will list it.
    if (DriveState(node) == PaneTexts::NotYetTried) {
        node->setText(0, node->data(0, BaseTextRole).toString());
        node->setData(0, TagRole, 0);
    }
    m_panes.localList().LoadFiles_Local(key);
    s.LastPath_Local = key;
}

void LocalTree::Collapse(QTreeWidgetItem* node)
{
    m_panes.state.NodeCollapsed = true;
    const QString selected = NodeKey(selectedNode());
    const QString key = NodeKey(node);
    if (key.contains(selected)) {
        m_main.TView1->setCurrentItem(node);
        m_panes.localList().LoadFiles_Local(key);
    }
}

// A click on a drive that is not ready stops before clickEnd, and ItemClicked stays as NodeClick
// set it.
void LocalTree::Click()
{
    PaneState& s = m_panes.state;
    if (s.ItemClicked && DriveState(selectedNode()).startsWith(PaneTexts::NotReady))
        return;
    clickEnd();
}

bool LocalTree::KeyDown(QKeyEvent* e)
{
    m_panes.state.LastMouseButton = 0;
    // Taken before the key has moved the selection.
    m_keyBefore = NodeKey(m_main.TView1->currentItem());
    if (e->key() != Qt::Key_Delete)
        return false;
    if (m_panes.hooks.MenuSubsConfig_Local)
        m_panes.hooks.MenuSubsConfig_Local();
    if (FolderSelected() && m_panes.hooks.zLocalSubs_Delete)
        m_panes.hooks.zLocalSubs_Delete();
    // Delete is answered with true even when no folder was selected and nothing was deleted.
    return true;
}

void LocalTree::SetPath_Local(const QString& APath)
{
    BusyGuard busy(&m_main);
    QTreeWidget* tree = m_main.TView1;
    PaneState& s = m_panes.state;
    // Keys carry no doubled or closing slash and FindNode compares them exactly, so "/home/u/"
    // must become "/home/u" first.
    const QString path = APath.isEmpty() ? APath : QDir::cleanPath(APath);
    const QString volume = VolumeOf(path);
    bool opened = !volume.isEmpty();
    // Expanding is more than display: Expand fetches the next level, without which the prefixes
    // below would have no nodes to be found.
    if (QTreeWidgetItem* v = opened ? FindNode(tree, volume) : nullptr)
        v->setExpanded(true);
    else
        opened = false;
    // Opens every parent on the way, one per slash. For "/home/u/doc" on volume "/", i starts at
    // 1, and the slashes at 5 and 7 open "/home" and "/home/u"; the last folder is only selected
    // below. Starting at 1 skips the leading slash, whose prefix would be an empty key that
    // FindNode refuses.
    for (qsizetype i = volume.size() > 1 ? volume.size() : 1; opened && i < path.size(); ++i) {
        if (path.at(i) != QLatin1Char('/'))
            continue;
        QTreeWidgetItem* prefix = FindNode(tree, path.left(i));
        if (!prefix)
            opened = false;
        else
            prefix->setExpanded(true);
    }
    QTreeWidgetItem* node = opened ? FindNode(tree, path) : nullptr;
    if (!node) {
        // A folder that is gone: nothing listed, nothing named as listed.
        tree->clearSelection();
        tree->setCurrentItem(nullptr);
        m_main.lblLocalPath->setText(QString());
    } else {
        tree->setCurrentItem(node);
        tree->scrollToItem(node);
        NodeClick(node);
    }
    // The calls above set both flags as if the user had clicked. They are cleared so that the next
    // Click does not take them for its own.
    s.ItemClicked = false;
    s.NodeExpanded = false;
}

bool LocalTree::CheckDriveReady(const QString& path)
{
    if (path == PaneTexts::DrivesRoot)
        return false;
    const QString volume = VolumeOf(path);
    if (volume.isEmpty())
        return false;
    QTreeWidgetItem* drive = FindNode(m_main.TView1, volume);
    // A volume without a node still gets its name worked out, though there is then no text to
    // update.
    const QString base =
        drive ? drive->data(0, BaseTextRole).toString() : BaseText(NameBytes(volume));
    // Each Retry asks the volume anew. The loop ends when it answers without error or the user
    // chooses anything but Retry.
    for (;;) {
        const int error = platform::LocalFs().volumeError(NameBytes(volume));
        if (error == 0) {
            const QString state = DriveState(drive);
            // Only the two known states are taken off; other text on the drive stays.
            if (drive && (state == PaneTexts::NotReady || state == PaneTexts::NotYetTried))
                drive->setText(0, base);
            return true;
        }
        // Built from the base text each time, so repeated failures do not pile up states. It is
        // set before the message box, so the tree already shows the state while the box is open.
        if (drive)
            drive->setText(0, base + QLatin1Char(' ') + PaneTexts::NotReady);
        const MsgBox::Answer a = MsgBox::show(PaneTexts::DriveProblem(error), MsgBox::RetryCancel,
                                              MsgBox::Critical, ShownName(path), &m_main);
        if (a != MsgBox::AnsRetry)
            return false;
    }
}

// NFiles and FSize are added to, not reset: the caller must set them to zero first.
void LocalTree::LocalSubTree_Get(const QString& ParentPath, int32_t& NFiles, int64_t& FSize)
{
    BusyGuard busy(&m_main);
    QListWidget* rows = m_main.lstSubTree;
    rows->clear();
    SubTreeUnread.clear();
    SubTreeSkipped.clear();
    std::vector<int> depth; // of each row, below the top folder
    // Rows and depth grow together, so depth[r] belongs to row r. User data -1 marks a row not
    // walked yet; it becomes 0 once its folder has been dealt with, readable or not.
    auto addRow = [&](const QString& path, int level) {
        auto* row = new QListWidgetItem(path);
        row->setData(Qt::UserRole, -1);
        rows->addItem(row);
        depth.push_back(level);
    };
    addRow(ParentPath, 0);
    rows->setCurrentRow(0);
    int64_t entries = 0;
    std::vector<platform::LocalEntry> listing;
    // Rows are listed in the order they were added: all folders of one depth before
    // any of the next.
    for (int r = 0; r < rows->count(); ++r) {
        const QString current = rows->item(r)->text();
        // Tested between folders, so a folder once begun is counted to its end even if it passes
        // the limit.
        if (entries >= SubTreeEntryLimit) {
            // The folders not listed yet are left out whole: they are no rows, so no
            // caller takes them for walked folders without files.
            while (rows->count() > r) {
                // takeItem gives up ownership, so the row must be deleted here. Later rows move
                // up, which is why r stays the same.
                std::unique_ptr<QListWidgetItem> rest(rows->takeItem(r));
                SubTreeUnread << rest->text();
            }
            break;
        }
        // Qt signals no expansion for a node that is already open, so Expand is called directly to
        // fetch the level below its children.
        if (QTreeWidgetItem* node = FindNode(m_main.TView1, current)) {
            if (node->isExpanded())
                Expand(node);
            else
                node->setExpanded(true);
        }
        const std::string folder = NameBytes(current);
        if (!platform::LocalFs().listFolder(folder, listing)) {
            SubTreeUnread << current;
        } else {
            const int level = depth[static_cast<size_t>(r)];
            for (const platform::LocalEntry& e : listing) {
                if (!UsableName(e.name))
                    continue;
                // Files, folders and links with a usable name all count towards the limit.
                ++entries;
                if (e.attributes & platform::AttrDirectory) {
                    // A link to a folder is not followed: it may lead out of the
                    // tree, or back into it for ever.
                    const QString child = NameText(JoinPath_Local(folder, e.name));
                    if (e.attributes & platform::AttrReparsePoint) {
                        SubTreeSkipped << child;
                        continue;
                    }
                    // A folder at the greatest depth is still listed, but its subfolders are only
                    // noted as unread and get no row.
                    if (level >= PaneTexts::MaxWalkDepth)
                        SubTreeUnread << child;
                    else
                        addRow(child, level + 1);
                } else if (e.attributes & platform::AttrArchive) {
                    // Only entries with the archive attribute count as files; any others add to
                    // entries alone.
                    NFiles += 1;
                    FSize = SaturatingAdd(FSize, e.size);
                }
            }
            std::vector<std::string> leftOut;
            if (platform::LocalFs().listLeftOut(folder, leftOut))
                for (const std::string& name : leftOut)
                    SubTreeSkipped << NameText(JoinPath_Local(folder, name));
        }
        rows->item(r)->setData(Qt::UserRole, 0);
        // Moves the selection to the folder listed next. The test comes after this folder's own
        // subfolders were added, so it stays put only on the very last row.
        rows->setCurrentRow(r + 1 < rows->count() ? r + 1 : r);
    }
    m_panes.state.NodeExpanded = false;
}

// With no folder listed the whole tree is built again. Otherwise only the listed folder is read
// again, and the file list is reloaded even when the folder has no node.
void LocalTree::zLocalSubs_Refresh_Click()
{
    const QString listed = m_main.lblLocalPath->text();
    if (listed.isEmpty()) {
        LoadDrives_Local();
        return;
    }
    // The listed folder's subfolders too: a folder made or removed outside the
    // program shows at once, not only after a restart.
    if (QTreeWidgetItem* node = FindNode(m_main.TView1, listed))
        reloadSubs(node);
    m_panes.localList().LoadFiles_Local(listed);
}
