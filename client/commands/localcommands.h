#pragma once
// The commands of the Local Folders and Local Files menus that work on the local side
// alone: Open, Delete (to the trash unless Shift is held), Rename by label editing,
// New Folder and Properties.
#include <QString>

class Main;
class Panes;
class QTreeWidgetItem;

class LocalCommands
{
public:
    explicit LocalCommands(Main& main);

    // Local Files > Open (also Enter and a double-click on the list).
    void zLocalFiles_Open_Click();
    // Local Files > Delete (also the Delete key in the list).
    void zLocalFiles_Delete_Click();
    // Local Folders > Delete (also the Delete key in the tree).
    void zLocalSubs_Delete_Click();
    // Local Files > Rename and Local Folders > Rename: start editing the label.
    void zLocalFiles_Rename_Click();
    void zLocalSubs_Rename_Click();
    // The end of a label edit; true keeps the new name on screen.
    bool renameFile(QTreeWidgetItem* row, const QString& newName);
    bool renameFolder(QTreeWidgetItem* node, const QString& newName);
    // Local Folders > New Folder.
    void zLocalSubs_New_Click();
    // Local Folders > Properties and Local Files > Properties.
    void zLocalSubs_Properties_Click();
    void zLocalFiles_Properties_Click();

    // True when path is the program's own folder or holds it, whatever the letter
    // case and however the path is spelled (links, "..").
    static bool HoldsProgramFolder(const QString& path);

private:
    QTreeWidgetItem* selectedRow() const;
    uint16_t confirmFlag() const;

    Main& m_main;
    Panes& m_panes;
};
