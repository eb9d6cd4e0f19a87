/*
 * Builds the four popup menus under the window's two top menus and works out, from the selection,
 * the path labels, the connection buttons and the clipboard list, which entries are enabled. That
 * state is computed on demand and goes stale afterwards, so a configuration method must run before
 * a menu shows or a key triggers an entry. Opening a top menu or pressing a window shortcut does
 * so here, while popUp leaves it to its caller. What an entry does is connected to its action
 * outside this class.
 */
#include "client/commands/menus.h"

#include "client/commands/commandtexts.h"
#include "client/commands/panekeys.h"
#include "client/panes/panes.h"
#include "client/panes/paneitems.h"
#include "client/shell/mainwindow.h"
#include "common/paths.h"
#include "platform/nametext.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

namespace {

// The menu owns the action it creates, so the pointers kept in Menus are never deleted there. The
// object name lets Qt's child lookup find the entry whatever its caption says at the moment.
QAction* Entry(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

QMenu* SubMenu(QMenu* top, const char* name, const QString& caption)
{
    QMenu* menu = top->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// Each configuration starts with this, so an entry added later without a rule of its own stays
// disabled instead of keeping an old state.
void DisableAll(QMenu* menu)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            a->setEnabled(false);
}

// Null when nothing is selected. The current item would not do, as a tree can have one that is not
// selected.
QTreeWidgetItem* Selected(const QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> nodes = tree->selectedItems();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

// True when the server path's folder is another than folder.
bool OutsideFolder(const QString& remotePath, const QString& folder)
{
    // Only the direct parent is compared: an item lying in a subfolder of folder counts as
    // outside, an item lying in folder itself does not.
    std::string parent, name;
    SplitPath_Remote(NameBytes(remotePath), parent, name);
    return NameText(parent) != folder;
}

} // namespace

// The window's two top menus must exist already, as the submenus are hung into them.
Menus::Menus(Main& main) : m_main(main)
{
    build();
}

void Menus::build()
{
    using namespace MenuTexts;
    // m is moved on to each new menu in turn, and entries appear in the order they are created
    // here.
    QMenu* m = zLocalSubs = SubMenu(m_main.zEditLocal, "zLocalSubs", LocalSubs);
    zLocalSubs_Upload = Entry(m, "zLocalSubs_Upload", UploadFolder);
    m->addSeparator();
    zLocalSubs_Refresh = Entry(m, "zLocalSubs_Refresh", Refresh);
    m->addSeparator();
    zLocalSubs_Cut = Entry(m, "zLocalSubs_Cut", CutLocal);
    zLocalSubs_Copy = Entry(m, "zLocalSubs_Copy", CopyLocal);
    zLocalSubs_Paste = Entry(m, "zLocalSubs_Paste", PasteLocal);
    m->addSeparator();
    zLocalSubs_Delete = Entry(m, "zLocalSubs_Delete", DeleteLocal);
    zLocalSubs_Rename = Entry(m, "zLocalSubs_Rename", RenameLocal);
    m->addSeparator();
    zLocalSubs_New = Entry(m, "zLocalSubs_New", NewFolder);
    m->addSeparator();
    zLocalSubs_Properties = Entry(m, "zLocalSubs_Properties", Properties);

    m = zLocalFiles = SubMenu(m_main.zEditLocal, "zLocalFiles", LocalFiles);
    zLocalFiles_Open = Entry(m, "zLocalFiles_Open", Open);
    m->addSeparator();
    zLocalFiles_Upload = Entry(m, "zLocalFiles_Upload", UploadFile);
    m->addSeparator();
    zLocalFiles_Refresh = Entry(m, "zLocalFiles_Refresh", RefreshFiles);
    m->addSeparator();
    zLocalFiles_Cut = Entry(m, "zLocalFiles_Cut", CutLocal);
    zLocalFiles_Copy = Entry(m, "zLocalFiles_Copy", CopyLocal);
    zLocalFiles_Paste = Entry(m, "zLocalFiles_Paste", PasteLocal);
    m->addSeparator();
    zLocalFiles_Delete = Entry(m, "zLocalFiles_Delete", DeleteLocal);
    zLocalFiles_Rename = Entry(m, "zLocalFiles_Rename", RenameLocal);
    m->addSeparator();
    zLocalFiles_SelectAll = Entry(m, "zLocalFiles_SelectAll", SelectAll);
    zLocalFiles_Properties = Entry(m, "zLocalFiles_Properties", FileProperties);

    m = zRemoteSubs = SubMenu(m_main.zEditRemote, "zRemoteSubs", RemoteSubs);
    zRemoteSubs_Download = Entry(m, "zRemoteSubs_Download", DownloadFolder);
    m->addSeparator();
    zRemoteSubs_Refresh = Entry(m, "zRemoteSubs_Refresh", Refresh);
    m->addSeparator();
    zRemoteSubs_Cut = Entry(m, "zRemoteSubs_Cut", Cut);
    zRemoteSubs_Copy = Entry(m, "zRemoteSubs_Copy", Copy);
    zRemoteSubs_Paste = Entry(m, "zRemoteSubs_Paste", Paste);
    m->addSeparator();
    zRemoteSubs_Delete = Entry(m, "zRemoteSubs_Delete", DeleteFolder);
    zRemoteSubs_Rename = Entry(m, "zRemoteSubs_Rename", RenameFolder);
    m->addSeparator();
    zRemoteSubs_New = Entry(m, "zRemoteSubs_New", NewFolder);

    m = zRemoteFiles = SubMenu(m_main.zEditRemote, "zRemoteFiles", RemoteFiles);
    zRemoteFiles_Download = Entry(m, "zRemoteFiles_Download", DownloadFile);
    m->addSeparator();
    zRemoteFiles_Refresh = Entry(m, "zRemoteFiles_Refresh", Refresh);
    m->addSeparator();
    zRemoteFiles_Cut = Entry(m, "zRemoteFiles_Cut", Cut);
    zRemoteFiles_Copy = Entry(m, "zRemoteFiles_Copy", Copy);
    zRemoteFiles_Paste = Entry(m, "zRemoteFiles_Paste", Paste);
    m->addSeparator();
    zRemoteFiles_Delete = Entry(m, "zRemoteFiles_Delete", DeleteFile);
    zRemoteFiles_Rename = Entry(m, "zRemoteFiles_Rename", RenameFile);
    m->addSeparator();
    zRemoteFiles_SelectAll = Entry(m, "zRemoteFiles_SelectAll", SelectAll);

    // The keys show in the popups and act there; outside them the window's own
    // shortcuts below run the side's configuration first, so that a key acts on
    // fresh availability and a disabled entry does not act.
    const QKeySequence ctrlU(Qt::CTRL | Qt::Key_U);
    const QKeySequence ctrlD(Qt::CTRL | Qt::Key_D);
    zLocalSubs_Upload->setShortcut(ctrlU);
    // The widget context limits the key to the menu itself. With a window-wide context it would
    // clash with the QShortcut of the same key made below, and Qt runs neither of two ambiguous
    // shortcuts.
    zLocalSubs_Upload->setShortcutContext(Qt::WidgetShortcut);
    zRemoteFiles_Download->setShortcut(ctrlD);
    zRemoteFiles_Download->setShortcutContext(Qt::WidgetShortcut);
    uploadFolderKey = new QShortcut(ctrlU, &m_main);
    uploadFolderKey->setObjectName(QStringLiteral("zLocalSubs_UploadKey"));
    QObject::connect(uploadFolderKey, &QShortcut::activated, &m_main, [this] {
        // An open rename box is closed first, so the command does not start in the middle of a
        // label edit.
        m_main.panes().cancelRenames();
        if (!m_main.zEditLocal->isEnabled())
            return;
        // Brings the entry up to date with the present selection. Without it the test below would
        // judge by whatever was selected when the menu was last configured.
        zEditLocal_Click();
        if (zLocalSubs_Upload->isEnabled())
            zLocalSubs_Upload->trigger();
    });
    downloadFileKey = new QShortcut(ctrlD, &m_main);
    downloadFileKey->setObjectName(QStringLiteral("zRemoteFiles_DownloadKey"));
    QObject::connect(downloadFileKey, &QShortcut::activated, &m_main, [this] {
        m_main.panes().cancelRenames();
        // The whole remote menu is enabled only while on line.
        if (!m_main.zEditRemote->isEnabled())
            return;
        zEditRemote_Click();
        if (zRemoteFiles_Download->isEnabled())
            zRemoteFiles_Download->trigger();
    });
    for (QMenu* top : {m_main.zEditLocal, m_main.zEditRemote}) {
        // Covers the top menus only: a submenu shown by popUp does not open its top menu, so this
        // signal is not sent then.
        QObject::connect(top, &QMenu::aboutToShow, &m_main, [this, top] {
            if (top == m_main.zEditLocal)
                zEditLocal_Click();
            else
                zEditRemote_Click();
        });
    }
    // Nothing can be chosen until a first configuration has looked at the real state.
    for (QMenu* menu : {zLocalSubs, zLocalFiles, zRemoteSubs, zRemoteFiles})
        DisableAll(menu);
}

int Menus::clipRows() const
{
    return m_main.lstClipBoard->count();
}

// Rows count from 0. The configurations read row 1 as the name of the view the items came from and
// row 3 as the path of a server item. A row that is not there gives an empty text, which matches
// no view name.
QString Menus::clipRow(int row) const
{
    const QListWidgetItem* item = m_main.lstClipBoard->item(row);
    return item ? item->text() : QString();
}

// The window is disabled while a long operation runs; the buttons' own state is what
// tells whether a session is open.
bool Menus::connectEnabled() const
{
    // isEnabledTo looks at the button and the parents below the window, and leaves out the
    // window's own state.
    return m_main.cmdConnect->isEnabledTo(&m_main);
}
bool Menus::disconnectEnabled() const
{
    return m_main.cmdDisconnect->isEnabledTo(&m_main);
}

void Menus::MenuSubsConfig_Local()
{
    DisableAll(zLocalSubs);
    zLocalSubs_Refresh->setText(MenuTexts::Refresh);
    const int slot = NodeSlot(Selected(m_main.TView1));
    // F stands for a folder, in either of its two icon slots, and D for a drive. With a fixed disk
    // selected F is false and D true: Refresh, New Folder and Properties are enabled, and Paste
    // too if the clipboard has rows, while Cut, Copy, Delete, Rename and Upload stay off. With
    // neither, only Refresh remains, under its "all" caption.
    const bool F = slot == SlotFolder || slot == SlotFolderOpen;
    const bool D = slot == SlotRemovable || slot == SlotFixed || slot == SlotOptical;
    zLocalSubs_Upload->setEnabled(F && disconnectEnabled());
    zLocalSubs_Refresh->setEnabled(true);
    zLocalSubs_Refresh->setText(F || D ? MenuTexts::Refresh : MenuTexts::RefreshAll);
    zLocalSubs_Cut->setEnabled(F);
    zLocalSubs_Copy->setEnabled(F);
    // Any source view will do here, whereas the file list's Paste refuses folders.
    zLocalSubs_Paste->setEnabled(clipRows() > 0 && (F || D));
    zLocalSubs_Delete->setEnabled(F);
    zLocalSubs_Rename->setEnabled(F);
    zLocalSubs_New->setEnabled(F || D);
    zLocalSubs_Properties->setEnabled(F || D);
}

void Menus::MenuFilesConfig_Local()
{
    DisableAll(zLocalFiles);
    // With three files selected in a listed folder, Cut, Copy, Delete, Refresh and Select All are
    // enabled, and Upload during a session; Open, Rename and Properties need exactly one file, and
    // Paste needs none selected.
    const int n = static_cast<int>(m_main.ListView1->selectedItems().size());
    const bool listed = !m_main.lblLocalPath->text().isEmpty();
    zLocalFiles_Open->setEnabled(n == 1);
    zLocalFiles_Upload->setEnabled(n > 0 && disconnectEnabled());
    // With nothing selected the caption stays as it last was; the entry is disabled then anyway.
    if (n == 1)
        zLocalFiles_Upload->setText(MenuTexts::UploadFile);
    else if (n > 1)
        zLocalFiles_Upload->setText(MenuTexts::UploadFiles);
    zLocalFiles_Refresh->setEnabled(listed);
    zLocalFiles_Cut->setEnabled(n > 0);
    zLocalFiles_Copy->setEnabled(n > 0);
    const QString from = clipRow(1);
    // The two tree names mark a folder on the clipboard, which is pasted through the folder menus
    // instead.
    zLocalFiles_Paste->setEnabled(n == 0 && listed && clipRows() > 0 &&
                                  from != QLatin1String("TView1") &&
                                  from != QLatin1String("TView2"));
    zLocalFiles_Delete->setEnabled(n > 0);
    zLocalFiles_Rename->setEnabled(n == 1);
    zLocalFiles_SelectAll->setEnabled(listed);
    zLocalFiles_Properties->setEnabled(n == 1);
}

void Menus::MenuSubsConfig_Remote()
{
    DisableAll(zRemoteSubs);
    zRemoteSubs_Refresh->setText(MenuTexts::Refresh);
    const QTreeWidgetItem* node = Selected(m_main.TView2);
    const bool S = node != nullptr;
    // R excludes the first top-level node: the root of the server tree can be refreshed and given
    // new folders, but not downloaded, cut, copied, deleted or renamed.
    const bool R = S && node != m_main.TView2->topLevelItem(0);
    // C means a session is open, read from the Connect button being disabled.
    const bool C = !connectEnabled();
    const QString listed = m_main.lblServerPath->text();
    zRemoteSubs_Download->setEnabled(R);
    zRemoteSubs_Refresh->setEnabled(C);
    // On line, the root or no selection gives the "all" caption, and a folder below the root the
    // plain one.
    zRemoteSubs_Refresh->setText(R   ? MenuTexts::Refresh
                                 : C ? MenuTexts::RefreshAll
                                     : MenuTexts::Refresh);
    zRemoteSubs_Cut->setEnabled(C && R);
    zRemoteSubs_Copy->setEnabled(C && R);
    bool paste = false;
    // Paste goes by the folder named on the path label, not by the selected node, so it can be
    // enabled with no node selected.
    if (C && !listed.isEmpty() && clipRows() > 0) {
        const QString from = clipRow(1);
        if (from == QLatin1String("TView1") || from == QLatin1String("ListView1")) {
            // Local items cannot come from a server folder, so no comparison is needed.
            paste = true;
        } else if (from == QLatin1String("TView2") || from == QLatin1String("ListView2")) {
            // A server item is refused when it already lies in the listed folder, where the paste
            // would put it onto itself. An unknown source name leaves paste false.
            paste = OutsideFolder(clipRow(3), listed);
        }
    }
    zRemoteSubs_Paste->setEnabled(paste);
    zRemoteSubs_Delete->setEnabled(R);
    zRemoteSubs_Rename->setEnabled(R);
    zRemoteSubs_New->setEnabled(C && S);
}

void Menus::MenuFilesConfig_Remote()
{
    DisableAll(zRemoteFiles);
    const int n = static_cast<int>(m_main.ListView2->selectedItems().size());
    const bool C = !connectEnabled();
    const QString listed = m_main.lblServerPath->text();
    zRemoteFiles_Download->setEnabled(n > 0 && disconnectEnabled());
    if (n == 1)
        zRemoteFiles_Download->setText(MenuTexts::DownloadFile);
    else if (n > 1)
        zRemoteFiles_Download->setText(MenuTexts::DownloadFiles);
    zRemoteFiles_Refresh->setEnabled(C);
    zRemoteFiles_Cut->setEnabled(C);
    zRemoteFiles_Copy->setEnabled(C);
    // These conditions hold for every source; the two tests below can only take the permission
    // away again.
    bool paste = C && n == 0 && !listed.isEmpty() && clipRows() > 0;
    const QString from = clipRow(1);
    // Folders from either tree are refused here, as in the local file list.
    if (from == QLatin1String("TView1") || from == QLatin1String("TView2"))
        paste = false;
    // Files from the local list skip this test. For server files, row 3 stands for the whole
    // selection, since the items come from one folder.
    if (paste && from == QLatin1String("ListView2"))
        paste = OutsideFolder(clipRow(3), listed);
    zRemoteFiles_Paste->setEnabled(paste);
    zRemoteFiles_Delete->setEnabled(n > 0);
    zRemoteFiles_Rename->setEnabled(n == 1);
    // An empty list has nothing to select, so being on line is not enough.
    zRemoteFiles_SelectAll->setEnabled(C && m_main.ListView2->topLevelItemCount() > 0);
}

// Both menus of the side are refreshed together, because either submenu can be opened from the top
// menu once it shows.
void Menus::zEditLocal_Click()
{
    MenuSubsConfig_Local();
    MenuFilesConfig_Local();
}

void Menus::zEditRemote_Click()
{
    MenuSubsConfig_Remote();
    MenuFilesConfig_Remote();
}

// The entries are shown as they stand: the caller must have run the menu's configuration first.
void Menus::popUp(QMenu* menu)
{
    // The entries act on the names as they stand: a rename box still open is
    // closed without applying what it holds.
    m_main.panes().cancelRenames();
    // popup returns at once, without waiting for a choice; the chosen entry arrives later through
    // its triggered signal.
    menu->popup(QCursor::pos());
}
