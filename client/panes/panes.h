#pragma once
// What the shell asks of the four views: filling the local tree at start, opening
// folders on either side, and building the server tree when a session begins.
#include <QString>

class Main;
class QTreeWidgetItem;

// Tree node and list row data: the node's key and its tag ("-1" once its subfolders
// have been fetched; a list row's size in bytes).
constexpr int KeyRole = 0x0100;     // Qt::UserRole
constexpr int TagRole = 0x0100 + 1; // Qt::UserRole + 1

class Panes {
public:
    explicit Panes(Main& main);

    // The local tree's drives.
    void LoadDrives_Local();
    // Opens a local folder in the tree and lists its files.
    void SetPath_Local(const QString& path);

    // The root node of the server tree: key = the log-in folder, text = the site's URL.
    QTreeWidgetItem* AddRoot_Remote(const QString& key, const QString& text);
    // Lists the subfolders of a server folder under its node.
    void LoadSubs_Remote(QTreeWidgetItem* node);
    // Opens a server folder: ancestors expanded, selected, its files listed; the root
    // folder when it does not exist on the server.
    void SetPath_Remote(const QString& path);

private:
    Main& m_main;
};
