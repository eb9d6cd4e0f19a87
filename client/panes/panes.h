#pragma once
// The four views of the main window: the local folder tree `TView1`, the local file
// list `ListView1`, the server folder tree `TView2` and the server file list
// `ListView2`, each driven by its own pane class. Panes holds them, the state the
// views share with the drag and drop, and the hooks through which the popup menus
// and the file commands join in.
#include "client/panes/paneitems.h"

#include <QString>

#include <functional>
#include <memory>

class Main;
class QTreeWidgetItem;
class LocalTree;
class LocalList;
class RemoteTree;
class RemoteList;

// Main-window state shared by the views and drag and drop.
struct PaneState
{
    int LastMouseButton = 0; // 1 left, 2 right, 0 after a key
    bool ItemClicked = false;
    bool NodeExpanded = false;
    bool NodeCollapsed = false;
    // The node under the pointer at the last press on a tree (key and tree; the node
    // itself through Panes::MouseNode, so it never dangles).
    QString MouseNodeKey;
    const void* MouseNodeTree = nullptr;
    qint64 MouseDownTick = 0;
    QString LastPath_Local;
    QString LastPath_Remote;
    int RestoreTicks_LV1 = 0;
    int RestoreTicks_LV2 = 0;
};

// What the menus and the file commands plug in. An empty hook does nothing.
struct PaneHooks
{
    using Action = std::function<void()>;
    using Renamed = std::function<bool(QTreeWidgetItem* item, const QString& newText)>;
    // Menu configuration, run before a popup shows and before Delete and label edits.
    Action MenuSubsConfig_Local, MenuFilesConfig_Local;
    Action MenuSubsConfig_Remote, MenuFilesConfig_Remote;
    // The popups: the folder menus from their timers, the file menus at once.
    Action showLocalSubsPopup, showLocalFilesPopup;
    Action showRemoteSubsPopup, showRemoteFilesPopup;
    // Commands the keys and the double-click run.
    Action zLocalSubs_Delete, zLocalFiles_Delete, zLocalFiles_Open;
    Action zRemoteSubs_Delete, zRemoteFiles_Delete;
    // The end of a label edit; true keeps the new text.
    Renamed localSubsRenamed, localFilesRenamed, remoteSubsRenamed, remoteFilesRenamed;
};

class Panes
{
public:
    explicit Panes(Main& main);
    ~Panes();

    Main& main() { return m_main; }
    PaneState state;
    PaneHooks hooks;

    LocalTree& localTree() { return *m_localTree; }
    LocalList& localList() { return *m_localList; }
    RemoteTree& remoteTree() { return *m_remoteTree; }
    RemoteList& remoteList() { return *m_remoteList; }

    // Closes an open rename box in any of the four views without applying it, and
    // forgets a rename still to come: a command acts on the names as they stand.
    void cancelRenames();
    // Both handles of the session are open.
    bool connected() const;
    // The node of the last press on a tree, or null.
    QTreeWidgetItem* MouseNode() const;
    // Milliseconds of a monotonic clock.
    static qint64 TickCount();

    // What the shell calls at start-up and when a session begins.
    void LoadDrives_Local();
    void SetPath_Local(const QString& path);
    bool LoadFiles_Local(const QString& path);
    QTreeWidgetItem* AddRoot_Remote(const QString& key, const QString& text);
    void LoadSubs_Remote(QTreeWidgetItem* node);
    void LoadSubs_Remote(const QString& path);
    void SetPath_Remote(const QString& path);
    void LoadFiles_Remote(const QString& ftpPath, bool& failure);

private:
    Main& m_main;
    std::unique_ptr<LocalTree> m_localTree;
    std::unique_ptr<LocalList> m_localList;
    std::unique_ptr<RemoteTree> m_remoteTree;
    std::unique_ptr<RemoteList> m_remoteList;
};
