#pragma once
// The commands of the Remote Folders and Remote Files menus that change the server
// without transferring data: Delete File(s), Delete Folder with everything below it,
// Rename by label editing and New Folder.
#include <QString>

class Main;
class Panes;
class QTreeWidgetItem;

class RemoteCommands
{
public:
    explicit RemoteCommands(Main& main);

    // Remote Files > Delete File (also the Delete key over the list).
    void zRemoteFiles_Delete_Click();
    // Remote Folders > Delete Folder (also the Delete key over the tree).
    void zRemoteSubs_Delete_Click();
    // Remote Files > Rename File and Remote Folders > Rename Folder: start editing.
    void zRemoteFiles_Rename_Click();
    void zRemoteSubs_Rename_Click();
    // The end of a label edit; true keeps the new name on screen.
    bool renameFile(QTreeWidgetItem* row, const QString& newName);
    bool renameFolder(QTreeWidgetItem* node, const QString& newName);
    // Remote Folders > New Folder.
    void zRemoteSubs_New_Click();

private:
    bool confirmDelete() const;

    Main& m_main;
    Panes& m_panes;
};
