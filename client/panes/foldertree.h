#pragma once
// What the local and the server folder tree share: the wiring of the tree's node
// events and of the folder menu's popup timer, and the rules of a press, a release,
// the end of a click and a key that moves the selection.
#include "client/panes/paneview.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class Main;
class Panes;
class QLabel;
class QTimer;

// The bound of the local sub-tree walk in entries (folders and files) met in all, beside
// its depth bound PaneTexts::MaxWalkDepth: a tree beyond them cannot keep a walk going
// for ever.
constexpr int64_t SubTreeEntryLimit = 2000000;

class FolderTree : public PaneView
{
public:
    // The tree's events.
    virtual void NodeClick(QTreeWidgetItem* node) = 0;
    virtual void Expand(QTreeWidgetItem* node) = 0;
    virtual void Collapse(QTreeWidgetItem* node) = 0;
    virtual void Click() = 0;
    // A folder is selected that Delete and Rename apply to.
    virtual bool FolderSelected() const = 0;

    // The folders the last sub-tree walk could not read (a listing that failed, or a
    // folder past the walk's bounds): their files, and the folders below them, are
    // not in the walk's rows and counts, so a caller can say what it left out.
    QStringList SubTreeUnread;
    // The entries the last sub-tree walk met and left out, by path: links to folders
    // (never followed) and what is neither a file nor a folder (sockets, FIFOs,
    // devices, dangling links), so that a caller can name what it did not transfer.
    QStringList SubTreeSkipped;
    // What the last server walk left out, each "path (why)": a loop, a folder past a
    // bound, one the local side could not hold; at most PaneTexts::LeftOutShown of them,
    // and their number in all. SubTreeStopped: the bound it stopped at, in words.
    QStringList SubTreeLeftOut;
    int64_t SubTreeLeftOutCount = 0;
    QString SubTreeStopped;
    void noteLeftOut(const QString& path, const QString& why);

protected:
    // list and pathLabel: the side's file list and path label. popupTimer: the folder
    // menu's timer; its timeout shows showPopup. menuConfig runs before the menu and
    // before a label edit. Both hooks are the Panes' own, filled in later.
    FolderTree(Panes& panes, QTreeWidget* tree, QTreeWidget* list, QLabel* pathLabel,
               QTimer* popupTimer, const std::function<void()>& menuConfig,
               const std::function<void()>& showPopup);

    // A press notes the button and the node under the pointer, and puts the selection
    // back on the listed folder's node when followsListed; a right press beside the
    // nodes leaves nothing selected. A right press never reaches the control: the menu
    // that follows applies to the listed folder, or to none.
    bool MouseDown(Qt::MouseButton button, const QPoint& pos) override;
    // A right click on a node picks that folder, as a left click does, so that the
    // menu that follows applies to it.
    void MouseUp(Qt::MouseButton button, QTreeWidgetItem* pressedItem) override;
    // Moving the selection with the keys picks a folder as a click on it does.
    void AfterKey(QKeyEvent* e) override;
    virtual bool followsListed() const { return true; }
    // The node's subfolders as new nodes, read from the folder; false when the folder
    // could not be read.
    virtual bool readSubs(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& children) = 0;
    // Fetches a node's subfolders once (Tag "-1" from then on).
    virtual void loadSubs(QTreeWidgetItem* node) = 0;
    // Refresh of a listed folder: its subfolders read again and merged into the tree
    // (MergeChildren); under an expanded node the new ones are fetched one level ahead
    // like their siblings. A node never fetched is simply fetched.
    void reloadSubs(QTreeWidgetItem* node);
    // The end of Click: a click on no node (nor an expansion or a collapse) clears the
    // selection, the file list and the path label; after a right click the folder
    // menu is configured and its popup timer started.
    void clickEnd();
    QTreeWidgetItem* selectedNode() const;

    Panes& m_panes;
    Main& m_main;
    QString m_keyBefore; // the current node's key before a key press

private:
    QTreeWidget* m_list;
    QLabel* m_pathLabel;
    QTimer* m_popupTimer;
    const std::function<void()>& m_menuConfig;
};
