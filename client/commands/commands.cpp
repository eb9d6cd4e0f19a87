/*
 * Joins the user's input to the command objects: it builds the menus and the objects that act on
 * files, folders and the clipboard, then routes menu entries and view events to them. A chosen
 * entry goes from its action's triggered signal to a command method or, for refreshing and
 * selecting all, to the view concerned. View events take a second path, through the hooks shared
 * with the panes, which must be emptied before the command objects go. A key bound to an entry
 * triggers that entry's action and so takes the first path.
 */
#include "client/commands/commands.h"

#include "client/clipboard/clipboard.h"
#include "client/clipboard/localpaste.h"
#include "client/clipboard/serverpaste.h"
#include "client/commands/localcommands.h"
#include "client/commands/menus.h"
#include "client/commands/panekeys.h"
#include "client/commands/remotecommands.h"
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"

#include <QAction>
#include <QMenu>

// The initialisers run in the order in which the class declares its members, not the order written
// here. The clipboard must therefore stay declared before both pastes, and the server paste before
// the local one, because they receive references to those objects. The window's top menus and
// panes must exist by now.
Commands::Commands(Main& main)
    : m_main(main), m_menus(std::make_unique<Menus>(main)),
      m_local(std::make_unique<LocalCommands>(main)),
      m_remote(std::make_unique<RemoteCommands>(main)),
      m_clipboard(std::make_unique<Clipboard>(main)),
      m_serverPaste(std::make_unique<ServerPaste>(main, *m_clipboard)),
      m_localPaste(std::make_unique<LocalPaste>(main, *m_clipboard, *m_serverPaste))
{
    connectMenus();
    connectPanes();
}

// The views outlive this object by a moment while the window goes: they must not
// call into it then.
Commands::~Commands()
{
    // This body runs before the members are destroyed, so the plain pointers in the hooks are
    // dropped while the objects behind them still live.
    m_main.panes().hooks = PaneHooks{};
}

void Commands::connectMenus()
{
    Menus& m = *m_menus;
    Panes& panes = m_main.panes();
    // The signal carries a checked flag, which Qt lets these handlers leave out.
    auto on = [this](QAction* action, auto&& fn) {
        QObject::connect(action, &QAction::triggered, &m_main, fn);
    };
    // panes is itself a reference, so the capture binds the Panes object and stays valid after
    // this function returns.
    on(m.zLocalSubs_Refresh, [&panes] { panes.localTree().zLocalSubs_Refresh_Click(); });
    on(m.zLocalSubs_Delete, [this] { m_local->zLocalSubs_Delete_Click(); });
    on(m.zLocalSubs_Rename, [this] { m_local->zLocalSubs_Rename_Click(); });
    on(m.zLocalSubs_New, [this] { m_local->zLocalSubs_New_Click(); });
    on(m.zLocalSubs_Properties, [this] { m_local->zLocalSubs_Properties_Click(); });

    on(m.zLocalFiles_Open, [this] { m_local->zLocalFiles_Open_Click(); });
    on(m.zLocalFiles_Refresh, [&panes] { panes.localList().zLocalFiles_Refresh_Click(); });
    on(m.zLocalFiles_Delete, [this] { m_local->zLocalFiles_Delete_Click(); });
    on(m.zLocalFiles_Rename, [this] { m_local->zLocalFiles_Rename_Click(); });
    on(m.zLocalFiles_SelectAll, [&panes] { panes.localList().zLocalFiles_SelectAll_Click(); });
    on(m.zLocalFiles_Properties, [this] { m_local->zLocalFiles_Properties_Click(); });

    on(m.zRemoteSubs_Refresh, [&panes] { panes.remoteTree().zRemoteSubs_Refresh_Click(); });
    on(m.zRemoteSubs_Delete, [this] { m_remote->zRemoteSubs_Delete_Click(); });
    on(m.zRemoteSubs_Rename, [this] { m_remote->zRemoteSubs_Rename_Click(); });
    on(m.zRemoteSubs_New, [this] { m_remote->zRemoteSubs_New_Click(); });

    on(m.zRemoteFiles_Refresh, [&panes] { panes.remoteList().zRemoteFiles_Refresh_Click(); });
    on(m.zRemoteFiles_Delete, [this] { m_remote->zRemoteFiles_Delete_Click(); });
    on(m.zRemoteFiles_Rename, [this] { m_remote->zRemoteFiles_Rename_Click(); });
    on(m.zRemoteFiles_SelectAll, [&panes] { panes.remoteList().zRemoteFiles_SelectAll_Click(); });

    // Cut and Copy of all four views go to the one Clipboard that both paste objects refer to, so
    // what is cut on one side can be pasted on the other.
    Clipboard* clip = m_clipboard.get();
    on(m.zLocalFiles_Cut, [clip] { clip->zLocalFiles_Cut_Click(); });
    on(m.zLocalFiles_Copy, [clip] { clip->zLocalFiles_Copy_Click(); });
    on(m.zRemoteFiles_Cut, [clip] { clip->zRemoteFiles_Cut_Click(); });
    on(m.zRemoteFiles_Copy, [clip] { clip->zRemoteFiles_Copy_Click(); });
    on(m.zLocalSubs_Cut, [clip] { clip->zLocalSubs_Cut_Click(); });
    on(m.zLocalSubs_Copy, [clip] { clip->zLocalSubs_Copy_Click(); });
    on(m.zRemoteSubs_Cut, [clip] { clip->zRemoteSubs_Cut_Click(); });
    on(m.zRemoteSubs_Copy, [clip] { clip->zRemoteSubs_Copy_Click(); });
    // The destination alone picks the paste object; where the items came from is left for that
    // object to find out.
    on(m.zLocalFiles_Paste, [this] { m_localPaste->zLocalFiles_Paste_Click(); });
    on(m.zLocalSubs_Paste, [this] { m_localPaste->zLocalSubs_Paste_Click(); });
    on(m.zRemoteFiles_Paste, [this] { m_serverPaste->zRemoteFiles_Paste_Click(); });
    on(m.zRemoteSubs_Paste, [this] { m_serverPaste->zRemoteSubs_Paste_Click(); });
    // Upload and Download are joined by the transfer commands.
}

void Commands::connectPanes()
{
    // A reference to the panes' own set: each assignment takes effect at once.
    PaneHooks& h = m_main.panes().hooks;
    Menus* m = m_menus.get();
    LocalCommands* local = m_local.get();
    RemoteCommands* remote = m_remote.get();
    h.MenuSubsConfig_Local = [m] { m->MenuSubsConfig_Local(); };
    h.MenuFilesConfig_Local = [m] { m->MenuFilesConfig_Local(); };
    h.MenuSubsConfig_Remote = [m] { m->MenuSubsConfig_Remote(); };
    h.MenuFilesConfig_Remote = [m] { m->MenuFilesConfig_Remote(); };
    // Showing a popup does not work out its entries. The matching configuration hook above has to
    // run first, or the menu appears as its last configuration left it.
    h.showLocalSubsPopup = [m] { m->popUp(m->zLocalSubs); };
    h.showLocalFilesPopup = [m] { m->popUp(m->zLocalFiles); };
    h.showRemoteSubsPopup = [m] { m->popUp(m->zRemoteSubs); };
    h.showRemoteFilesPopup = [m] { m->popUp(m->zRemoteFiles); };
    // These call the command methods directly, without looking at the enabled state of the menu
    // entries.
    h.zLocalSubs_Delete = [local] { local->zLocalSubs_Delete_Click(); };
    h.zLocalFiles_Delete = [local] { local->zLocalFiles_Delete_Click(); };
    h.zLocalFiles_Open = [local] { local->zLocalFiles_Open_Click(); };
    h.zRemoteSubs_Delete = [remote] { remote->zRemoteSubs_Delete_Click(); };
    h.zRemoteFiles_Delete = [remote] { remote->zRemoteFiles_Delete_Click(); };
    h.localSubsRenamed = [local](QTreeWidgetItem* node, const QString& text) {
        return local->renameFolder(node, text);
    };
    h.localFilesRenamed = [local](QTreeWidgetItem* row, const QString& text) {
        return local->renameFile(row, text);
    };
    h.remoteSubsRenamed = [remote](QTreeWidgetItem* node, const QString& text) {
        return remote->renameFolder(node, text);
    };
    h.remoteFilesRenamed = [remote](QTreeWidgetItem* row, const QString& text) {
        return remote->renameFile(row, text);
    };
    // Needs the finished menus, since it puts keys on their entries and keeps pointers to them.
    BindPaneKeys(m_main, *m);
}
