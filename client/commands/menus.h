#pragma once
// The four popup menus of the views, under the hidden top menus `zEditLocal` and
// `zEditRemote`, and the procedures that decide before every popup which entries are
// enabled and which captions they carry.
#include <QString>

class Main;
class QAction;
class QMenu;
class QShortcut;

class Menus
{
public:
    explicit Menus(Main& main);

    // Local Folders, over TView1.
    QMenu* zLocalSubs = nullptr;
    QAction* zLocalSubs_Upload = nullptr;
    QAction* zLocalSubs_Refresh = nullptr;
    QAction* zLocalSubs_Cut = nullptr;
    QAction* zLocalSubs_Copy = nullptr;
    QAction* zLocalSubs_Paste = nullptr;
    QAction* zLocalSubs_Delete = nullptr;
    QAction* zLocalSubs_Rename = nullptr;
    QAction* zLocalSubs_New = nullptr;
    QAction* zLocalSubs_Properties = nullptr;

    // Local Files, over ListView1.
    QMenu* zLocalFiles = nullptr;
    QAction* zLocalFiles_Open = nullptr;
    QAction* zLocalFiles_Upload = nullptr;
    QAction* zLocalFiles_Refresh = nullptr;
    QAction* zLocalFiles_Cut = nullptr;
    QAction* zLocalFiles_Copy = nullptr;
    QAction* zLocalFiles_Paste = nullptr;
    QAction* zLocalFiles_Delete = nullptr;
    QAction* zLocalFiles_Rename = nullptr;
    QAction* zLocalFiles_SelectAll = nullptr;
    QAction* zLocalFiles_Properties = nullptr;

    // Remote Folders, over TView2.
    QMenu* zRemoteSubs = nullptr;
    QAction* zRemoteSubs_Download = nullptr;
    QAction* zRemoteSubs_Refresh = nullptr;
    QAction* zRemoteSubs_Cut = nullptr;
    QAction* zRemoteSubs_Copy = nullptr;
    QAction* zRemoteSubs_Paste = nullptr;
    QAction* zRemoteSubs_Delete = nullptr;
    QAction* zRemoteSubs_Rename = nullptr;
    QAction* zRemoteSubs_New = nullptr;

    // Remote Files, over ListView2.
    QMenu* zRemoteFiles = nullptr;
    QAction* zRemoteFiles_Download = nullptr;
    QAction* zRemoteFiles_Refresh = nullptr;
    QAction* zRemoteFiles_Cut = nullptr;
    QAction* zRemoteFiles_Copy = nullptr;
    QAction* zRemoteFiles_Paste = nullptr;
    QAction* zRemoteFiles_Delete = nullptr;
    QAction* zRemoteFiles_Rename = nullptr;
    QAction* zRemoteFiles_SelectAll = nullptr;

    // The availability of each menu, recomputed before it shows.
    void MenuSubsConfig_Local();
    void MenuFilesConfig_Local();
    void MenuSubsConfig_Remote();
    void MenuFilesConfig_Remote();

    // The hidden top menus: both configurations of their side, folders first.
    void zEditLocal_Click();
    void zEditRemote_Click();

    // Shows a menu as a popup menu at the pointer.
    void popUp(QMenu* menu);

    // The shortcut keys outside the popups: Ctrl+U and Ctrl+D.
    QShortcut* uploadFolderKey = nullptr;
    QShortcut* downloadFileKey = nullptr;

private:
    void build();
    QString clipRow(int row) const;
    int clipRows() const;
    bool connectEnabled() const;    // the Connect button, the window's state aside
    bool disconnectEnabled() const; // the Disconnect button, the window's state aside

    Main& m_main;
};
