/*
 * Runs the delete, rename and new-folder commands on the server through the FTP calls on the
 * session's ConnectionHandle, then brings the tree and the list into line. Files are found through
 * lblServerPath and the row's name, folders through the node's key. Each command tests the
 * connection before its first request, and the server's reply is logged after every call that
 * changes something. The rename clicks only open the label editor; renameFile and renameFolder do
 * the work when the edit ends and return whether the new name stays. Deleting a folder rests on
 * the subtree walk that fills lstSubTree.
 */
#include "client/commands/remotecommands.h"

#include "client/commands/commandtexts.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "common/paths.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/inputbox.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>

#include <optional>

namespace {

// Takes the name as bytes, so a row's name reaches the server call without a detour through
// QString.
std::string Join(const QString& folder, const std::string& name)
{
    return JoinPath_Remote(NameBytes(folder), name);
}

std::string Join(const QString& folder, const QString& name)
{
    return Join(folder, NameBytes(name));
}

QString Q(const std::string& s)
{
    return NameText(s);
}

QTreeWidgetItem* Selected(const QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> nodes = tree->selectedItems();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

} // namespace

RemoteCommands::RemoteCommands(Main& main) : m_main(main), m_panes(main.panes()) {}

bool RemoteCommands::confirmDelete() const
{
    return m_main.zConfirmDelete->isChecked();
}

void RemoteCommands::zRemoteFiles_Delete_Click()
{
    QTreeWidget* list = m_main.ListView2;
    // The names are copied before the question and the requests, so the loop below does not depend
    // on the rows.
    std::vector<std::string> names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            names.push_back(RowName(list->topLevelItem(i)));
    const QString folder = m_main.lblServerPath->text();
    if (names.empty() || folder.isEmpty())
        return; // nothing to ask about
    if (!m_panes.connected()) {
        MsgBox::info(CommandTexts::NotConnectedDelete, CommandTexts::Title, &m_main);
        return;
    }
    // With the option off no box appears; with it on, any answer but Yes ends the command.
    if (confirmDelete() &&
        MsgBox::show(CommandTexts::DeleteFilesQuestion, MsgBox::YesNo, MsgBox::Question,
                     CommandTexts::Title, &m_main) != MsgBox::AnsYes)
        return;
    // Taken only after the question, so the window is not held busy while the box waits for an
    // answer.
    BusyGuard busy(&m_main);
    HINTERNET connection = m_main.session().ConnectionHandle;
    for (const std::string& name : names) {
        // The joined path is a temporary; it lives until the call returns, which is as long as
        // c_str is needed.
        const BOOL done = FtpDeleteFileA(connection, Join(folder, name).c_str());
        // Logged before the result is tested, so a refusal by the server is in the log too.
        m_main.LogLastReply();
        if (!done) {
            // Files deleted before stay deleted; the list shows the old listing.
            MsgBox::exclaim(CommandTexts::CannotDeleteFile, CommandTexts::ErrorTitle, &m_main);
            return;
        }
    }
    m_panes.remoteList().zRemoteFiles_Refresh_Click();
}

void RemoteCommands::zRemoteSubs_Delete_Click()
{
    if (!m_panes.connected()) {
        MsgBox::info(CommandTexts::NotConnectedDelete, CommandTexts::Title, &m_main);
        return;
    }
    QTreeWidget* tree = m_main.TView2;
    QTreeWidgetItem* node = Selected(tree);
    if (!node || !node->parent())
        return; // the root is never deleted
    // The keys and the text are copied now, because the node is deleted further down.
    const QString key = NodeKey(node);
    const QString parentKey = NodeKey(node->parent());
    const QString text = node->text(0);
    QListWidget* rows = m_main.lstSubTree;
    // An optional lets the guard be dropped before a box and taken again after it, which a plain
    // local guard cannot do.
    std::optional<BusyGuard> busy;
    busy.emplace(&m_main);
    int32_t files = 0;
    int64_t bytes = 0;
    // A walk that stopped at a bound (it said so) would empty only the deepest folders
    // it reached: nothing is deleted then.
    if (!m_panes.remoteTree().RemoteSubTree_Get(key, files, bytes))
        return;
    // The first row must be the folder itself; anything else means that the list is not the result
    // of this walk.
    if (rows->count() == 0 || rows->item(0)->text() != key)
        return; // the walk did not happen
    if (confirmDelete()) {
        busy.reset();
        // Row 0 is the folder itself, so 4 rows mean 3 subfolders.
        const QString question = CommandTexts::DeleteFolderQuestion(text, rows->count() - 1);
        if (MsgBox::show(question, MsgBox::YesNo, MsgBox::Question, CommandTexts::Title, &m_main) !=
            MsgBox::AnsYes)
            return;
        busy.emplace(&m_main);
    }
    // The folders were walked breadth first: from the last row back, every folder is
    // emptied and removed after all the folders below it.
    QStringList folders;
    // Copied out so that the loop below works from fixed strings while listings are loaded.
    for (int r = 0; r < rows->count(); ++r)
        folders << rows->item(r)->text();
    HINTERNET connection = m_main.session().ConnectionHandle;
    // The rows /a, /a/b, /a/c, /a/b/d are removed as /a/b/d, /a/c, /a/b, /a. The signed index lets
    // the loop end below 0.
    for (qsizetype r = folders.size() - 1; r >= 0; --r) {
        const QString folder = folders.at(r);
        bool failure = false;
        // Loading the folder into ListView2 is how its files are found; the rows are then deleted
        // one by one.
        m_panes.LoadFiles_Remote(folder, failure);
        // The files and the folder are named from the walk, never from the path
        // label, which keeps its old folder when a listing fails.
        if (!failure && m_main.lblServerPath->text() == folder) {
            QTreeWidget* list = m_main.ListView2;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                // The result is not tested here: a file that stays normally makes the removal of
                // its folder fail, and that is reported below.
                FtpDeleteFileA(connection, Join(folder, RowName(list->topLevelItem(i))).c_str());
                m_main.LogLastReply();
            }
        }
        const BOOL removed = FtpRemoveDirectoryA(connection, NameBytes(folder).c_str());
        m_main.LogLastReply();
        if (!removed) {
            busy.reset();
            MsgBox::exclaim(CommandTexts::RemoveFolderFailed, CommandTexts::Title, &m_main);
            return;
        }
        // Each node goes as soon as its folder is gone, so the tree stays right if a later folder
        // fails. Deleting null does nothing, so a folder without a node is no problem.
        delete FindNode(tree, folder);
    }
    // The parent is looked up by its key and becomes the selected and listed folder, since the old
    // selection no longer exists.
    if (QTreeWidgetItem* parent = FindNode(tree, parentKey)) {
        tree->setCurrentItem(parent);
        parent->setSelected(true);
        bool failure = false;
        m_panes.LoadFiles_Remote(parentKey, failure);
        m_panes.state.LastPath_Remote = parentKey;
    }
}

void RemoteCommands::zRemoteFiles_Rename_Click()
{
    if (!m_panes.connected()) {
        MsgBox::info(CommandTexts::NotConnectedRename, CommandTexts::Title, &m_main);
        return;
    }
    QTreeWidget* list = m_main.ListView2;
    QTreeWidgetItem* row = list->currentItem();
    // The same rule as for local files: the focused row if it is selected, else the first selected
    // one.
    if (!row || !row->isSelected()) {
        const QList<QTreeWidgetItem*> rows = list->selectedItems();
        row = rows.isEmpty() ? nullptr : rows.first();
    }
    if (row)
        list->editItem(row, 0);
}

void RemoteCommands::zRemoteSubs_Rename_Click()
{
    if (!m_panes.connected()) {
        MsgBox::info(CommandTexts::NotConnectedRename, CommandTexts::Title, &m_main);
        return;
    }
    if (QTreeWidgetItem* node = Selected(m_main.TView2))
        m_main.TView2->editItem(node, 0);
}

bool RemoteCommands::renameFile(QTreeWidgetItem* row, const QString& newName)
{
    const QString folder = m_main.lblServerPath->text();
    if (!row || folder.isEmpty() || !m_panes.connected())
        return false;
    // Refused before the name becomes part of a path or the server is asked.
    if (!PlainName(newName)) {
        MsgBox::exclaim(CommandTexts::CantRenameFile, CommandTexts::Title, &m_main);
        return false;
    }
    // The row must still carry its old name here, as the source path is built from it.
    const std::string oldPath = Join(folder, RowName(row));
    const std::string newPath = Join(folder, newName);
    QString sizeText, dateText;
    // Finding an entry under the new path means that the name is taken. The size and date are not
    // used.
    if (m_panes.remoteTree().GetServerFileInfo(Q(newPath), sizeText, dateText)) {
        MsgBox::exclaim(CommandTexts::FileNameTaken, CommandTexts::Title, &m_main);
        return false;
    }
    const BOOL done =
        FtpRenameFileA(m_main.session().ConnectionHandle, oldPath.c_str(), newPath.c_str());
    if (!done)
        MsgBox::exclaim(CommandTexts::CantRenameFile, CommandTexts::Title, &m_main);
    m_main.LogLastReply();
    return done;
}

bool RemoteCommands::renameFolder(QTreeWidgetItem* node, const QString& newName)
{
    if (!node || !m_panes.connected())
        return false;
    const QString oldKey = NodeKey(node);
    const QString oldText = node->text(0);
    // Shown before the checks; each refusal below has to go through refuse, which puts oldText
    // back.
    node->setText(0, newName);
    std::string parent, name;
    SplitPath_Remote(NameBytes(oldKey), parent, name);
    // Only the last part changes: /pub/old renamed to "new" gives /pub/new.
    const QString newKey = Q(JoinPath_Remote(parent, NameBytes(newName)));
    auto refuse = [&] {
        MsgBox::exclaim(CommandTexts::CantRenameFolder, CommandTexts::Title, &m_main);
        node->setText(0, oldText);
        return false;
    };
    if (!PlainName(newName))
        return refuse();
    // An entry of the new name would be replaced by some servers (an empty folder)
    // and would leave two nodes with one key: refused before the server is asked.
    QString sizeText, dateText;
    if (m_panes.remoteTree().GetServerFileInfo(newKey, sizeText, dateText))
        return refuse();
    const BOOL done = FtpRenameFileA(m_main.session().ConnectionHandle,
                                     NameBytes(oldKey).c_str(), NameBytes(newKey).c_str());
    // Logged before the result is acted on, so the reply to a failed rename is recorded before the
    // box opens.
    m_main.LogLastReply();
    if (!done)
        return refuse();
    // Runs only once the server has renamed the folder; the last path and the path label are
    // passed too, as they may still name the old one.
    FollowRename(node, oldKey, newKey, JoinPath_Remote, m_panes.state.LastPath_Remote,
                 m_main.lblServerPath);
    return true;
}

void RemoteCommands::zRemoteSubs_New_Click()
{
    const QString name =
        InputBox::ask(CommandTexts::NewFolderPrompt, CommandTexts::Title, QString(), &m_main);
    if (name.isEmpty())
        return;
    QString folder = m_main.lblServerPath->text();
    // The new folder goes into the listed folder; if that has no node, the selected node and its
    // key take over.
    QTreeWidgetItem* parent = FindNode(m_main.TView2, folder);
    if (!parent) {
        parent = Selected(m_main.TView2);
        folder = NodeKey(parent);
    }
    if (!parent || !m_panes.connected())
        return;
    const std::string path = Join(folder, name);
    BOOL done = FALSE;
    // For a refused name done stays FALSE: the server is not asked, no reply is logged, and the
    // user gets the same message as for a failed call.
    if (PlainName(name)) {
        done = FtpCreateDirectoryA(m_main.session().ConnectionHandle, path.c_str());
        m_main.LogLastReply();
    }
    if (!done) {
        MsgBox::exclaim(CommandTexts::NewFolderFailed, CommandTexts::NewFolderTitle, &m_main);
        return;
    }
    // A parent that was already fetched gets just the one new node; the rest of its subfolders are
    // in the tree.
    if (NodeFetched(parent))
        AddNode(m_main.TView2, parent, Q(path), name, SlotFolder);
    else
        m_panes.LoadSubs_Remote(folder); // finds the new folder with the rest
    parent->setExpanded(true);
    m_panes.state.NodeExpanded = false; // no click follows to clear it
}
