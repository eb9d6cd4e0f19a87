/*
 * Carries out the local menu commands on the rows and nodes selected in the window. A file's path
 * is the folder in lblLocalPath joined with its row's name, while a folder's path is its node's
 * key. Deleting and renaming go through ShellDelete and ShellRename, where zero means done; after
 * that the views are loaded again or the node is made to follow. Renaming takes two steps: the
 * click handlers only open the label editor, and renameFile or renameFolder does the work when the
 * edit ends.
 */
#include "client/commands/localcommands.h"

#include "client/commands/commandtexts.h"
#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/shell/mainwindow.h"
#include "common/paths.h"
#include "common/settings.h"
#include "platform/busyguard.h"
#include "platform/desktop.h"
#include "platform/inputbox.h"
#include "platform/msgbox.h"
#include "platform/properties.h"
#include "platform/shell.h"
#include "platform/nametext.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

namespace {

// The path functions work on byte strings and the widgets on QString, so both parts are converted
// on the way in and the result on the way out.
QString Join(const QString& folder, const QString& name)
{
    return NameText(JoinPath_Local(NameBytes(folder), NameBytes(name)));
}

// The spellings of a path worth comparing: as given (cleaned) and with its links and
// ".." resolved, both in lower case.
QStringList Spellings(const QString& path)
{
    // For a link /home/a/Link that points to /opt/App the list holds /home/a/link and /opt/app.
    QStringList out{QDir::cleanPath(path).toLower()};
    // Qt returns an empty string here for a path that does not exist; the cleaned spelling is then
    // the only one.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        out << canonical.toLower();
    return out;
}

} // namespace

LocalCommands::LocalCommands(Main& main) : m_main(main), m_panes(main.panes()) {}

uint16_t LocalCommands::confirmFlag() const
{
    // A value of 0 leaves the shell's own question on; the flag suppresses it.
    return m_main.zConfirmDelete->isChecked() ? 0 : Shell::FOF_NOCONFIRMATION;
}

QTreeWidgetItem* LocalCommands::selectedRow() const
{
    // The focused row when it is selected, else the first selected one.
    QTreeWidget* list = m_main.ListView1;
    // Focus and selection are separate in Qt: a Ctrl+click can deselect a row that keeps the
    // focus, so the current item alone is not enough.
    QTreeWidgetItem* current = list->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem*> rows = list->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

bool LocalCommands::HoldsProgramFolder(const QString& path)
{
    const QString program = NameText(ProgramFolder());
    if (program.isEmpty() || path.isEmpty())
        return false;
    // Each side has one or two spellings, so at most four pairs are tried and one match is enough.
    // With the program in /opt/app/bin, the path /opt/app matches because it holds that folder.
    for (const QString& p : Spellings(program))
        for (const QString& k : Spellings(path))
            if (KeyWithin(p, k))
                return true;
    return false;
}

void LocalCommands::zLocalFiles_Open_Click()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        MsgBox::exclaim(CommandTexts::SelectToOpen, CommandTexts::Title, &m_main);
        return;
    }
    Desktop::OpenDocument(Join(m_main.lblLocalPath->text(), RowNameText(row)));
}

void LocalCommands::zLocalFiles_Delete_Click()
{
    QTreeWidget* list = m_main.ListView1;
    const QString folder = m_main.lblLocalPath->text();
    QStringList paths;
    // The paths are collected as strings in display order, so nothing below depends on the rows,
    // which the reload at the end replaces.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            paths << Join(folder, RowNameText(list->topLevelItem(i)));
    if (paths.isEmpty() || folder.isEmpty())
        return;
    // The guard lives to the end of the method and so covers the reload as well as the deletion.
    BusyGuard busy(&m_main);
    const bool permanent = Desktop::ShiftHeld();
    ShellDelete(paths, permanent, confirmFlag());
    // The list is read again whatever ShellDelete returned, so a deletion that was only partly
    // done shows as it is on disk.
    m_panes.LoadFiles_Local(folder);
}

void LocalCommands::zLocalSubs_Delete_Click()
{
    // Shift is read before the checks and any question, because the user may let go of it in the
    // meantime.
    const bool permanent = Desktop::ShiftHeld();
    QTreeWidget* tree = m_main.TView1;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    QTreeWidgetItem* node = selected.isEmpty() ? nullptr : selected.first();
    const int slot = NodeSlot(node);
    if (slot != SlotFolder && slot != SlotFolderOpen)
        return; // volumes and the root are never deleted
    const QString key = NodeKey(node);
    // This test comes before the shell is asked, so the refusal holds whatever the confirmation
    // setting or the Shift key say.
    if (HoldsProgramFolder(key)) {
        MsgBox::exclaim(CommandTexts::ProgramFolder, CommandTexts::Title, &m_main);
        return;
    }
    BusyGuard busy(&m_main);
    if (ShellDelete(QStringList{key}, permanent, confirmFlag()))
        return; // declined, cancelled or failed: the folder is still there
    // The folder is gone: its node goes, and the folder that held it is listed.
    QTreeWidgetItem* parent = node->parent();
    // Deleting the item takes it and its children out of the tree, so its parent had to be fetched
    // before this.
    delete node;
    if (parent) {
        tree->setCurrentItem(parent);
        parent->setSelected(true);
    }
    // The label must stop naming the deleted folder before the refresh runs; without a parent it
    // is cleared.
    m_main.lblLocalPath->setText(parent ? NodeKey(parent) : QString());
    m_panes.localTree().zLocalSubs_Refresh_Click();
}

void LocalCommands::zLocalFiles_Rename_Click()
{
    // editItem only opens the editor and returns. The file itself is renamed later, in renameFile.
    if (QTreeWidgetItem* row = selectedRow())
        m_main.ListView1->editItem(row, 0);
}

void LocalCommands::zLocalSubs_Rename_Click()
{
    const QList<QTreeWidgetItem*> selected = m_main.TView1->selectedItems();
    if (!selected.isEmpty())
        m_main.TView1->editItem(selected.first(), 0);
}

bool LocalCommands::renameFile(QTreeWidgetItem* row, const QString& newName)
{
    const QString folder = m_main.lblLocalPath->text();
    if (!row || folder.isEmpty())
        return false;
    // The row must still carry its old name at this point, since the source path is built from it.
    const QString oldPath = Join(folder, RowNameText(row));
    // The rename itself refuses a name that is no plain name, with its own message.
    return ShellRename(oldPath, Join(folder, newName), 0) == 0;
}

bool LocalCommands::renameFolder(QTreeWidgetItem* node, const QString& newName)
{
    if (!node)
        return false;
    const QString oldKey = NodeKey(node);
    const QString oldText = node->text(0);
    // The label shows the new name while the rename runs and is set back to oldText if it fails.
    node->setText(0, newName);
    // The new key keeps the old parent: /home/a/docs renamed to "notes" splits into /home/a and
    // docs and gives /home/a/notes.
    std::string parent, name;
    SplitPath_Local(NameBytes(oldKey), parent, name);
    const QString parentKey = NameText(parent);
    const QString storedKey = Join(parentKey, newName);
    if (ShellRename(oldKey, storedKey, 0) != 0) {
        node->setText(0, oldText);
        return false;
    }
    // Reached only after a successful rename. The node, the last path and the path label may all
    // still hold the old path, so all three are passed along with both keys.
    FollowRename(node, oldKey, storedKey, JoinPath_Local, m_panes.state.LastPath_Local,
                 m_main.lblLocalPath);
    return true;
}

void LocalCommands::zLocalSubs_New_Click()
{
    const QString name =
        InputBox::ask(CommandTexts::NewFolderPrompt, CommandTexts::Title, QString(), &m_main);
    // An empty answer ends the command without a message.
    if (name.isEmpty())
        return;
    const QString folder = m_main.lblLocalPath->text();
    int error = 0;
    const QString path = Join(folder, name);
    // The order counts: || stops at the first true test, so CreateFolder runs only with a listed
    // folder and a name that PlainName accepts.
    if (folder.isEmpty() || !PlainName(name) || !Desktop::CreateFolder(path, error)) {
        MsgBox::exclaim(CommandTexts::NewFolderFailed, CommandTexts::NewFolderTitle, &m_main);
        return;
    }
    // The folder exists on disk from here on; if its parent has no node, there is nothing in the
    // tree to update.
    QTreeWidgetItem* parent = FindNode(m_main.TView1, folder);
    if (!parent)
        return;
    // A fetched parent already has its other subfolders as nodes, so adding the new one completes
    // it.
    if (NodeFetched(parent))
        AddNode(m_main.TView1, parent, path, name, SlotFolder);
    else
        m_panes.localTree().LoadSubs_Local(folder); // finds the new folder with the rest
    parent->setExpanded(true);
    m_panes.state.NodeExpanded = false; // no click follows to clear it
}

void LocalCommands::zLocalSubs_Properties_Click()
{
    // The listed folder comes first; the selected node counts only when no folder is listed.
    QString path = m_main.lblLocalPath->text();
    if (path.isEmpty()) {
        const QList<QTreeWidgetItem*> selected = m_main.TView1->selectedItems();
        if (!selected.isEmpty())
            path = NodeKey(selected.first());
    }
    // An empty path, or a key that is not an absolute path, shows nothing.
    if (path.startsWith(QLatin1Char('/')))
        Properties::Show(path, &m_main);
}

void LocalCommands::zLocalFiles_Properties_Click()
{
    QTreeWidgetItem* row = selectedRow();
    const QString folder = m_main.lblLocalPath->text();
    if (row && !folder.isEmpty())
        Properties::Show(Join(folder, RowNameText(row)), &m_main);
}
