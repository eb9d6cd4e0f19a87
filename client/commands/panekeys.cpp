#include "client/commands/panekeys.h"

#include "client/commands/menus.h"
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include <vector>

namespace {

struct KeyEntry
{
    QKeySequence key;
    QAction* action;
    // The view's own handler acts on this key (Delete, as the panes' rules time it):
    // the entry only shows it.
    bool shownOnly = false;
};

bool Matches(const QKeyEvent* e, const QKeySequence& key)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    int k = e->key();
    if (k == Qt::Key_Enter)
        k = Qt::Key_Return;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(k))) == key;
}

// Runs the entry when its menu, configured now, enables it. The menu that holds the
// whole side is disabled while off line (the server side) or while a command runs.
bool Run(QMenu* top, const std::function<void()>& configure, QAction* action)
{
    if (!top->isEnabled())
        return false;
    configure();
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// Backspace: the listed folder's parent, picked as a click on its node picks it.
template <class Tree>
void ParentFolder(Tree& tree, QTreeWidget* view, QLabel* pathLabel, PaneState& state)
{
    QTreeWidgetItem* listed = FindNode(view, pathLabel->text());
    QTreeWidgetItem* parent = listed ? listed->parent() : nullptr;
    // The local root "Drives" lists nothing: a volume has no parent folder.
    if (!parent || NodeKey(parent) == PaneTexts::DrivesRoot)
        return;
    view->setCurrentItem(parent);
    view->scrollToItem(parent);
    tree.NodeClick(parent);
    state.ItemClicked = state.NodeExpanded = state.NodeCollapsed = false;
}

// Enter on a folder opens it: its node expanded and its files listed.
template <class Tree>
void OpenFolder(Tree& tree, QTreeWidget* view, PaneState& state)
{
    QTreeWidgetItem* node = view->currentItem();
    if (!node || !node->isSelected())
        return;
    node->setExpanded(true);
    tree.NodeClick(node);
    state.ItemClicked = state.NodeExpanded = state.NodeCollapsed = false;
}

// Enter on the row the keys went to acts on it, also when the keys left it unselected
// (the first arrow key in a list that had no current row only makes one current).
void SelectCurrent(QTreeWidget* list)
{
    QTreeWidgetItem* current = list->currentItem();
    if (current && list->selectedItems().isEmpty())
        current->setSelected(true);
}

} // namespace

void BindPaneKeys(Main& main, Menus& m)
{
    Panes& panes = main.panes();
    const QKeySequence copy(Qt::CTRL | Qt::Key_C), cut(Qt::CTRL | Qt::Key_X),
        paste(Qt::CTRL | Qt::Key_V), del(Qt::Key_Delete), rename(Qt::Key_F2),
        refresh(Qt::Key_F5);

    const std::vector<KeyEntry> localSubs = {
        {cut, m.zLocalSubs_Cut},         {copy, m.zLocalSubs_Copy},
        {paste, m.zLocalSubs_Paste},     {del, m.zLocalSubs_Delete, true},
        {rename, m.zLocalSubs_Rename},   {refresh, m.zLocalSubs_Refresh},
    };
    const std::vector<KeyEntry> localFiles = {
        {cut, m.zLocalFiles_Cut},       {copy, m.zLocalFiles_Copy},
        {paste, m.zLocalFiles_Paste},   {del, m.zLocalFiles_Delete, true},
        {rename, m.zLocalFiles_Rename}, {refresh, m.zLocalFiles_Refresh},
    };
    const std::vector<KeyEntry> remoteSubs = {
        {cut, m.zRemoteSubs_Cut},       {copy, m.zRemoteSubs_Copy},
        {paste, m.zRemoteSubs_Paste},   {del, m.zRemoteSubs_Delete, true},
        {rename, m.zRemoteSubs_Rename}, {refresh, m.zRemoteSubs_Refresh},
    };
    const std::vector<KeyEntry> remoteFiles = {
        {cut, m.zRemoteFiles_Cut},       {copy, m.zRemoteFiles_Copy},
        {paste, m.zRemoteFiles_Paste},   {del, m.zRemoteFiles_Delete, true},
        {rename, m.zRemoteFiles_Rename}, {refresh, m.zRemoteFiles_Refresh},
    };
    for (const auto* table : {&localSubs, &localFiles, &remoteSubs, &remoteFiles})
        for (const KeyEntry& k : *table) {
            // Shown in the popup, and acting there while it is open.
            k.action->setShortcut(k.key);
            k.action->setShortcutContext(Qt::WidgetShortcut);
        }
    // Enter on a file sends it up through this entry (the list's `activate` below); the
    // entry only shows the key. An open popup takes Return and Enter for its highlighted
    // entry before any shortcut is looked at, so this one never acts in the popup either.
    // Download File keeps Ctrl+D on show, which acts from anywhere in the window.
    m.zLocalFiles_Upload->setShortcut(QKeySequence(Qt::Key_Enter));
    m.zLocalFiles_Upload->setShortcutContext(Qt::WidgetShortcut);
    auto bind = [&panes](PaneView& view, QMenu* top, std::function<void()> configure,
                         std::vector<KeyEntry> table) {
        view.commandKey = [&panes, top, configure, table](QKeyEvent* e) {
            for (const KeyEntry& k : table) {
                if (!Matches(e, k.key))
                    continue;
                if (k.shownOnly)
                    return false;
                panes.cancelRenames();
                Run(top, configure, k.action);
                return true;
            }
            return false;
        };
    };
    bind(panes.localTree(), main.zEditLocal, [&m] { m.MenuSubsConfig_Local(); }, localSubs);
    bind(panes.localList(), main.zEditLocal, [&m] { m.MenuFilesConfig_Local(); }, localFiles);
    bind(panes.remoteTree(), main.zEditRemote, [&m] { m.MenuSubsConfig_Remote(); }, remoteSubs);
    bind(panes.remoteList(), main.zEditRemote, [&m] { m.MenuFilesConfig_Remote(); },
         remoteFiles);

    // Backspace and Enter, which no menu entry stands for in the trees.
    auto treeKeys = [&panes](auto& tree, QTreeWidget* view, QLabel* label) {
        std::function<bool(QKeyEvent*)> menuKeys = tree.commandKey;
        tree.commandKey = [&panes, &tree, view, label, menuKeys](QKeyEvent* e) {
            if (menuKeys && menuKeys(e))
                return true;
            if (e->modifiers() & ~Qt::KeypadModifier)
                return false;
            if (e->key() == Qt::Key_Backspace) {
                panes.cancelRenames();
                if (view->isEnabled() && !label->text().isEmpty())
                    ParentFolder(tree, view, label, panes.state);
                return true;
            }
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                panes.cancelRenames();
                OpenFolder(tree, view, panes.state);
                return true;
            }
            return false;
        };
    };
    treeKeys(panes.localTree(), main.TView1, main.lblLocalPath);
    treeKeys(panes.remoteTree(), main.TView2, main.lblServerPath);

    // Backspace in a list: the parent of the folder it lists.
    auto listParent = [&panes](PaneView& list, auto& tree, QTreeWidget* view, QLabel* label) {
        std::function<bool(QKeyEvent*)> menuKeys = list.commandKey;
        list.commandKey = [&panes, &tree, view, label, menuKeys](QKeyEvent* e) {
            if (menuKeys && menuKeys(e))
                return true;
            if (e->key() != Qt::Key_Backspace || (e->modifiers() & ~Qt::KeypadModifier))
                return false;
            panes.cancelRenames();
            if (view->isEnabled() && !label->text().isEmpty())
                ParentFolder(tree, view, label, panes.state);
            return true;
        };
    };
    listParent(panes.localList(), panes.localTree(), main.TView1, main.lblLocalPath);
    listParent(panes.remoteList(), panes.remoteTree(), main.TView2, main.lblServerPath);

    // Enter and a double-click on a file: to the other side with the menu's own
    // command. Off line the local file opens, as it always did.
    panes.localList().activate = [&m, &main, &panes] {
        panes.cancelRenames();
        SelectCurrent(main.ListView1);
        return Run(main.zEditLocal, [&m] { m.MenuFilesConfig_Local(); }, m.zLocalFiles_Upload);
    };
    panes.remoteList().activate = [&m, &main, &panes] {
        panes.cancelRenames();
        SelectCurrent(main.ListView2);
        Run(main.zEditRemote, [&m] { m.MenuFilesConfig_Remote(); }, m.zRemoteFiles_Download);
        return true;
    };
}
