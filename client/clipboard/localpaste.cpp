/*
 * Carries out pastes whose destination is a local folder. Items from the local views go through
 * one shell operation, and items from the server views are downloaded. The clipboard's source view
 * picks the branch and its cut flag decides whether the source goes as well. A cut from the server
 * keeps a fixed order: download, read the local folders, then delete just those server files that
 * the check finds arrived whole. The helpers read items, destination and cut flag from the
 * clipboard, so they must run while it is still filled.
 */
#include "client/clipboard/localpaste.h"

#include "client/clipboard/arrivals.h"
#include "client/clipboard/clipboard.h"
#include "client/clipboard/pastetexts.h"
#include "client/clipboard/serverpaste.h"
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/transfer/transfers.h"
#include "common/paths.h"
#include "inet/wininet.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/nametext.h"

#include <QLabel>

#include <map>
#include <QTreeWidget>

namespace {

QString Q(const std::string& s)
{
    return NameText(s);
}

} // namespace

LocalPaste::LocalPaste(Main& main, Clipboard& clipboard, ServerPaste& serverPaste)
    : m_main(main), m_clip(clipboard), m_serverPaste(serverPaste)
{
}

// Runs the clipboard's items through the shell in one operation, as a move for a cut and a copy
// otherwise. The flags are the caller's choice of what happens when a name is taken.
LocalPaste::Outcome LocalPaste::ShellCopyMove(const QString& destination, uint16_t flags)
{
    Shell::FileOperation op;
    op.operation = m_clip.isCut() ? Shell::FO_MOVE : Shell::FO_COPY;
    // The source list separates its paths with null characters. Empty parts are dropped, so a
    // closing null adds no empty path.
    op.from = m_clip.ClipboardSourceList().split(QChar(0), Qt::SkipEmptyParts);
    op.to = destination;
    op.flags = flags;
    const int result = Shell::fileOperation(op);
    Outcome out;
    out.aborted = op.fAnyOperationsAborted;
    // A cancel is not a failure, but both flags can be set at once, so callers test them
    // separately.
    out.failed = result != 0 && result != Shell::ResultCancelled;
    return out;
}

// Returns true when the paste was refused and the user told, and the caller must then stop. A
// folder can go neither into itself nor below itself.
bool LocalPaste::CheckFolderPasteTarget()
{
    const QString source = m_clip.firstItem();
    const QString dest = m_clip.destination();
    std::string parent, name;
    SplitPath_Local(NameBytes(source), parent, name);
    const bool cut = m_clip.isCut();
    // The closing slash keeps the test to whole names: for the source "/a/b", "/a/b/c" lies inside
    // but "/a/bc" does not. The root already ends with one.
    const QString within = source.endsWith(QLatin1Char('/')) ? source : source + QLatin1Char('/');
    const bool inside = dest.size() > source.size() && dest.startsWith(within);
    const bool same = dest == source;
    if (!inside && !same)
        return false;
    MsgBox::show(PasteTexts::FolderRefused(cut, Q(name), inside), MsgBox::OK, MsgBox::Critical,
                 cut ? PasteTexts::ErrorMoving : PasteTexts::ErrorCopying, &m_main);
    return true;
}

void LocalPaste::zLocalFiles_Paste_Click()
{
    // Declared first, so its destructor runs on every way out, the refusal included.
    ClipboardEmptier empty(m_clip);
    if (!m_clip.serverItemsUsable()) {
        m_clip.refuseServerItems();
        return;
    }
    const QString from = m_clip.source();
    if (from == ClipTexts::ListView1) {
        const QString shown = m_main.lblLocalPath->text();
        const Outcome out = ShellCopyMove(shown, Shell::FOF_RENAMEONCOLLISION);
        // After a failure part of it may be done: the list shows what is there.
        if (!out.aborted || out.failed)
            m_main.panes().LoadFiles_Local(shown);
    } else if (from == ClipTexts::ListView2) {
        downloadItems();
    }
}

void LocalPaste::zLocalSubs_Paste_Click()
{
    ClipboardEmptier empty(m_clip);
    if (!m_clip.serverItemsUsable()) {
        m_clip.refuseServerItems();
        return;
    }
    // The helpers below take the destination from the clipboard, so it must be set before any of
    // them runs.
    m_clip.setDestination(m_main.lblLocalPath->text());
    const QString dest = m_clip.destination();
    const QString from = m_clip.source();
    if (from == ClipTexts::ListView1) {
        // No rename on collision here: the shell asks before it replaces.
        const Outcome out = ShellCopyMove(dest, 0);
        if (!out.aborted || out.failed)
            m_main.panes().LoadFiles_Local(dest);
    } else if (from == ClipTexts::ListView2) {
        downloadItems();
    } else if (from == ClipTexts::TView2) {
        pasteServerFolder();
    } else if (from == ClipTexts::TView1) {
        pasteLocalFolder();
    }
}

void LocalPaste::downloadItems()
{
    const bool cut = m_clip.isCut();
    // A paste into the file list may come here without a destination having been set. The folder
    // on show then takes its place.
    QString shownDest = m_clip.destination();
    if (shownDest.isEmpty())
        shownDest = m_main.lblLocalPath->text();
    const std::string dest = NameBytes(shownDest);
    // The job is the clipboard's own items, whatever the server list shows now.
    std::vector<PasteItem> items = PasteItems(m_clip.itemPaths(), true);
    if (items.empty() || dest.empty() || !m_main.panes().connected())
        return;
    // Linux names are case-sensitive: only one name twice lands on one local file.
    if (!MarkSharedTargets(m_main, items, [](const PasteItem& i) { return NameText(i.name); }))
        return;
    std::map<std::string, FolderState> sources = TransferItems(m_main, items, false, dest);
    m_main.panes().localList().zLocalFiles_Refresh_Click();
    if (!cut)
        return;
    // Read only after the transfers have ended, so that it describes the finished files.
    const FolderState after = LocalFolderState(shownDest);
    const std::set<std::string>& arrived = m_main.transfers().arrived();
    DeleteArrivedItems(
        m_main, items,
        [&](const PasteItem& item) {
            // Both proofs count: the engine's record of the arrival, and the server file's state
            // set against the local one.
            return ArrivedWhole(arrived.count(item.path) != 0,
                                StateOf(sources[item.folder], Q(item.name)),
                                StateOf(after, Q(item.name)));
        },
        [&](const PasteItem& item) {
            const BOOL deleted =
                FtpDeleteFileA(m_main.session().ConnectionHandle, item.path.c_str());
            // Logged before the message box and for either result, so the server's reply is
            // recorded even when the delete worked.
            m_main.LogLastReply();
            if (!deleted)
                MsgBox::exclaim(PasteTexts::CannotDeleteFile, PasteTexts::ErrorTitle, &m_main);
        });
    m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
}

void LocalPaste::pasteLocalFolder()
{
    if (CheckFolderPasteTarget())
        return;
    const QString source = m_clip.firstItem();
    const QString dest = m_clip.destination();
    std::string parent, name;
    SplitPath_Local(NameBytes(source), parent, name);
    const Outcome out = ShellCopyMove(dest, Shell::FOF_RENAMEONCOLLISION);
    LocalTree& tree = m_main.panes().localTree();
    if (out.failed) {
        // Part of the folder may have arrived, and a failed move keeps its source:
        // the tree is read again instead of guessed.
        tree.zLocalSubs_Refresh_Click();
        return;
    }
    if (out.aborted)
        return;
    QTreeWidget* view = m_main.TView1;
    // The old node goes before the lookups below, so none of them can return it. The destination's
    // node survives, because a destination inside the source was refused above.
    if (m_clip.isCut())
        delete FindNode(view, source);
    const QString newPath = Q(JoinPath_Local(NameBytes(dest), name));
    QTreeWidgetItem* parentNode = FindNode(view, dest);
    // A node already at the new path means the name was taken, and the shell may have chosen
    // another one unknown here, so the tree is read again. A single node is added only under a
    // parent whose children were already fetched.
    if (!parentNode || FindNode(view, newPath))
        tree.zLocalSubs_Refresh_Click();
    else if (NodeFetched(parentNode))
        AddNode(view, parentNode, newPath, QString::fromUtf8(name), SlotFolder);
    else
        tree.LoadSubs_Local(dest); // finds the new folder with the rest
    tree.SetPath_Local(newPath);
}

void LocalPaste::pasteServerFolder()
{
    const QString top = m_clip.firstItem();
    const QString dest = m_clip.destination();
    const bool cut = m_clip.isCut();
    std::string P, name;
    SplitPath_Remote(NameBytes(top), P, name);
    if (!folderDownload)
        return; // no folder download is joined: nothing arrived, nothing goes
    Transfers& transfers = m_main.transfers();
    // Must precede the download, since the arrivals are consulted below to decide which server
    // files may go.
    transfers.beginArrivals();
    folderDownload();
    if (!cut)
        return;
    // Tree and list move up to the parent before the removal, so they do not stay on a folder that
    // is about to go.
    const QString parent = Q(P);
    if (QTreeWidgetItem* node = FindNode(m_main.TView2, parent)) {
        m_main.TView2->setCurrentItem(node);
        node->setSelected(true);
    }
    bool failure = false;
    m_main.panes().LoadFiles_Remote(parent, failure);
    // A server file goes only when the engine put this very file in place and its
    // local copy below the destination has its size.
    std::map<QString, FolderState> after;
    m_serverPaste.RemoteSubTree_Remove([&](const QString& path, uint64_t size) {
        // The path below the parent keeps the folder's own name: with parent "/pub" and
        // destination "/home/x", "/pub/docs/a.txt" is looked for at "/home/x/docs/a.txt". Without
        // a relative path the file stays on the server.
        const QString relative = RelativePart(path, parent);
        if (relative.isEmpty())
            return false;
        const QString local = Q(JoinPath_Local(NameBytes(dest), NameBytes(relative)));
        std::string folder, file;
        SplitPath_Local(NameBytes(local), folder, file);
        const QString f = Q(folder);
        // Each local folder is read once, when its first file is asked about, and the result
        // serves the others.
        if (!after.count(f))
            after[f] = LocalFolderState(f);
        return ArrivedWhole(transfers.arrived().count(NameBytes(path)) != 0,
                            CopyState{true, size, 0}, StateOf(after[f], Q(file)));
    });
}
