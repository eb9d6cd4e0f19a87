#include "client/clipboard/serverpaste.h"

#include "client/clipboard/arrivals.h"
#include "client/clipboard/clipboard.h"
#include "client/clipboard/confirmreplaceftp.h"
#include "client/clipboard/ftpcopy.h"
#include "client/clipboard/pastetexts.h"
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/transfer/transfers.h"
#include "common/errortext.h"
#include "common/pause.h"
#include "common/paths.h"
#include "common/jobstring.h"
#include "common/settings.h"
#include "common/sizetext.h"
#include "inet/lastreply.h"
#include "inet/wininet.h"
#include "platform/busyguard.h"
#include "platform/localfs.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/staging.h"
#include "platform/nametext.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

// Paths change form here: the split and join functions and the FTP calls take bytes, while the
// clipboard rows and the tree keys are QString.
QString Q(const std::string& s)
{
    return NameText(s);
}

QString ParentOf_Remote(const QString& path)
{
    std::string parent, name;
    SplitPath_Remote(NameBytes(path), parent, name);
    return Q(parent);
}

QString NameOf_Remote(const QString& path)
{
    // name starts as the whole path, so a split that leaves it untouched still gives a usable
    // name; parent starts empty for the same case.
    std::string parent, name = NameBytes(path);
    SplitPath_Remote(NameBytes(path), parent, name);
    return Q(name);
}

std::string NameOf(const std::string& path)
{
    std::string parent, name = path;
    SplitPath_Remote(path, parent, name);
    return name;
}

std::string ParentOf(const std::string& path)
{
    std::string parent, name;
    SplitPath_Remote(path, parent, name);
    return parent;
}

// Bytes shown as text (replacement marks where they are no UTF-8).
QString Shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The server's final reply of the last call, for a message: a rename's last response
// also holds the 350 that came before the refusal.
QString ReplyText()
{
    // Example: "350 Ready" and "550 Denied" are both coded, so start moves from 0 to 1 and "550
    // Denied" is returned. With "550-First", "more", "550 End", the first line opens the reply and
    // the last one closes it without moving start, so all three lines are returned.
    const QStringList lines = QString::fromStdString(LastReply()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // RFC 959 section 4.2: a reply ends with the line "ddd text"; "ddd-" opens a
    // reply of several lines.
    qsizetype start = 0;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        // Four characters are required because the fourth is read below to tell "ddd-" from "ddd
        // ".
        const bool coded = l.size() >= 4 && l.at(0).isDigit() && l.at(1).isDigit() &&
                           l.at(2).isDigit();
        if (!inside && coded)
            start = i;
        if (coded)
            inside = l.at(3) == QLatin1Char('-');
    }
    return lines.mid(start).join(QLatin1Char('\r'));
}

int ReplyCode()
{
    // Reads the first three characters of the reply, unlike ReplyText, which looks for the last
    // reply in it. A reply shorter than that, or one that does not begin with a number, gives 0,
    // which matches none of the codes tested in serverCopy.
    const std::string reply = LastReply();
    if (reply.size() < 3)
        return 0;
    return std::atoi(reply.substr(0, 3).c_str());
}

} // namespace

ServerPaste::ServerPaste(Main& main, Clipboard& clipboard) : m_main(main), m_clip(clipboard) {}

// Defined here and not in the header, where FTPCopy is just declared: the unique_ptr needs the
// complete type to destroy the window.
ServerPaste::~ServerPaste() = default;

// ---- the two commands ----

void ServerPaste::zRemoteFiles_Paste_Click()
{
    ClipboardEmptier empty(m_clip);
    if (!m_clip.serverItemsUsable()) {
        m_clip.refuseServerItems();
        return;
    }
    const QString from = m_clip.source();
    const QString shown = m_main.lblServerPath->text();
    if (from == ClipTexts::ListView2) {
        m_clip.setDestination(shown);
        PasteServerFiles(shown);
        m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
    } else if (from == ClipTexts::ListView1) {
        uploadItems();
        if (!shown.isEmpty() && m_main.panes().connected()) {
            bool failure = false;
            m_main.panes().LoadFiles_Remote(shown, failure);
        }
    }
}

void ServerPaste::zRemoteSubs_Paste_Click()
{
    ClipboardEmptier empty(m_clip);
    if (!m_clip.serverItemsUsable()) {
        m_clip.refuseServerItems();
        return;
    }
    const QString shown = m_main.lblServerPath->text();
    m_clip.setDestination(shown);
    const QString from = m_clip.source();
    if (from == ClipTexts::ListView2) {
        PasteServerFiles(shown);
        m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
    } else if (from == ClipTexts::ListView1) {
        uploadItems();
    } else if (from == ClipTexts::TView2) {
        if (PasteServerFolder(shown))
            // The walks leave their "Sending request" in the status bar: the listing
            // of the folder shown says what is there now.
            m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
    } else if (from == ClipTexts::TView1) {
        pasteLocalFolder();
    }
}

bool ServerPaste::PasteServerFolder(const QString& destination)
{
    // Kept in a variable because the item rows are cleared further down, while the parent of this
    // folder is needed after that.
    const QString top = m_clip.firstItem();
    int32_t files = 0;
    int64_t bytes = 0;
    m_main.panes().remoteTree().RemoteSubTree_Get(top, files, bytes);
    const QStringList folders = m_clip.subTree();
    // A successful walk puts the top folder first. An empty list, or one that starts with another
    // folder, ends the paste before anything is created on the server.
    if (folders.isEmpty() || folders.first() != top)
        return false; // not connected: the walk said so
    // The folders come before the files, since a rename or an upload needs its target folder to
    // exist. This call also reads the first item row, so the rows may be cleared only after it.
    RemoteSubTree_Create(destination);
    m_clip.setItems({});
    // The item row held the folder itself; from here on the rows are the files found in the tree,
    // which PasteServerTree goes through.
    m_main.panes().remoteTree().GetAllFiles_Remote();
    // Paths are taken relative to the parent of the folder, so that its own name is kept: with top
    // "/a/b" and destination "/d", the file "/a/b/x" goes to "/d/b/x".
    PasteServerTree(ParentOf_Remote(top));
    // After renames nothing that moved is left in the old folders; a file whose
    // rename failed keeps its folder.
    if (m_clip.isCut())
        RemoteSubTree_Remove();
    return true;
}

void ServerPaste::pasteLocalFolder()
{
    const QString top = m_clip.firstItem();
    const std::string dest = NameBytes(m_clip.destination());
    const bool cut = m_clip.isCut();
    std::string parent, name;
    SplitPath_Local(NameBytes(top), parent, name);
    const QString localParent = Q(parent);
    // The server folder of a local folder of the tree, as the folder upload makes it.
    auto serverFolder = [&](const QString& local) {
        return Q(JoinPath_Remote(dest, NameBytes(RelativePart(local, localParent))));
    };
    if (!folderUpload)
        return; // no folder upload is joined: nothing was sent, nothing goes
    const bool lower = m_main.zToLCase->isChecked();
    // Two entries of one folder that would land on one server name (case folded: the
    // server may fold it, and lower-casing does): asked once; the first by its bytes
    // is sent, the others are not, and none of them is deleted.
    QSet<QString> shared;
    std::set<std::string> skip;
    if (cut) {
        for (const QString& folder : LocalFolders(top)) {
            std::vector<platform::LocalEntry> entries;
            if (!platform::LocalFs().listFolder(NameBytes(folder), entries))
                continue;
            std::map<QString, QStringList> byTarget;
            for (const platform::LocalEntry& e : entries)
                byTarget[Q(e.name).toCaseFolded()] << Q(JoinPath_Local(NameBytes(folder), e.name));
            for (auto& [target, paths] : byTarget) {
                if (paths.size() < 2)
                    continue;
                std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
                    return NameBytes(a) < NameBytes(b);
                });
                // The first goes; the others are not sent; none of them is deleted.
                for (qsizetype i = 0; i < paths.size(); ++i) {
                    shared.insert(paths.at(i));
                    if (i > 0)
                        skip.insert(NameBytes(paths.at(i)));
                }
            }
        }
        if (!shared.isEmpty()) {
            QStringList listed(shared.begin(), shared.end());
            listed.sort();
            if (MsgBox::show(PasteTexts::SharedTargetsQuestion(listed), MsgBox::YesNo,
                             MsgBox::Question, PasteTexts::Title, &m_main) != MsgBox::AnsYes)
                return;
        }
    }
    Transfers& transfers = m_main.transfers();
    transfers.beginArrivals();
    transfers.skipSources = skip;
    folderUpload();
    transfers.skipSources.clear();
    if (!cut)
        return;
    std::map<QString, FolderState> after, sources;
    LocalSubTree_Remove([&](const QString& path) {
        std::string folder, file;
        SplitPath_Local(NameBytes(path), folder, file);
        const QString local = Q(folder);
        if (RelativePart(path, localParent).isEmpty() || shared.contains(path))
            return false; // not a file the upload was to send, or one that shares its name
        const QString remote = serverFolder(local);
        if (!after.count(remote))
            after[remote] = ServerFolderState(m_main, remote);
        if (!sources.count(local))
            sources[local] = LocalFolderState(local);
        const QString fileName = Q(file);
        const QString sent = lower ? fileName.toLower() : fileName;
        return ArrivedWhole(transfers.arrived().count(NameBytes(path)) != 0,
                            StateOf(sources[local], fileName), StateOf(after[remote], sent));
    });
    if (QTreeWidgetItem* node = FindNode(m_main.TView1, localParent)) {
        m_main.TView1->setCurrentItem(node);
        node->setSelected(true);
    }
    m_main.panes().LoadFiles_Local(localParent);
}

void ServerPaste::uploadItems()
{
    const bool cut = m_clip.isCut();
    QString shownDest = m_clip.destination();
    if (shownDest.isEmpty())
        shownDest = m_main.lblServerPath->text();
    const std::string dest = NameBytes(shownDest);
    // The job is the clipboard's own items, whatever the local list shows now.
    std::vector<PasteItem> items = PasteItems(m_clip.itemPaths(), false);
    if (items.empty() || dest.empty() || !m_main.panes().connected())
        return;
    const bool lower = m_main.zToLCase->isChecked();
    // The server may fold case, and lower-casing does: names equal but for case land
    // on one server file.
    if (!MarkSharedTargets(m_main, items,
                           [](const PasteItem& i) { return Q(i.name).toCaseFolded(); }))
        return;
    std::map<std::string, FolderState> sources = TransferItems(m_main, items, true, dest);
    m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
    if (!cut)
        return;
    const FolderState after = ServerFolderState(m_main, shownDest);
    const std::set<std::string>& arrived = m_main.transfers().arrived();
    DeleteArrivedItems(
        m_main, items,
        [&](const PasteItem& item) {
            const QString sent = lower ? Q(item.name).toLower() : Q(item.name);
            return ArrivedWhole(arrived.count(item.path) != 0,
                                StateOf(sources[item.folder], Q(item.name)), StateOf(after, sent));
        },
        [](const PasteItem& item) {
            // Deleted outright; a file that cannot go is reported by the shell with
            // its reason, and the next one is tried.
            ShellDelete(QStringList{Q(item.path)}, true, Shell::FOF_NOCONFIRMATION);
        });
    m_main.panes().localList().zLocalFiles_Refresh_Click();
}

// ---- files and trees ----

bool ServerPaste::moveOrCopy(const std::string& source, const std::string& target)
{
    // Cleared first, so that a reason left by the previous file cannot be shown for this one.
    m_copyFailure.clear();
    if (!m_clip.isCut())
        return CopyServerFile(source, target);
    const BOOL done =
        FtpRenameFileA(m_main.session().ConnectionHandle, source.c_str(), target.c_str());
    // Taken at once, because the next FTP call puts its own reply in place of this one.
    if (!done)
        m_copyFailure = ReplyText();
    m_main.LogLastReply();
    return done;
}

// The caller keeps remembered for the whole loop. After "Yes To All" the later files are neither
// looked up nor asked about; any other answer holds for one file and is replaced by the next. An
// empty answer, from a target that does not exist, falls through to Go.
ServerPaste::Replace ServerPaste::askReplace(const std::string& source, const std::string& target,
                                             QString& remembered)
{
    if (remembered == PasteTexts::AnswerYesToAll)
        return Replace::Go;
    ConfirmServerReplace(source, target);
    // The answer is moved out of ReplaceAnswer, which is left empty for the next question.
    remembered = ReplaceAnswer;
    ReplaceAnswer.clear();
    if (remembered == PasteTexts::AnswerNo)
        return Replace::Skip;
    if (remembered == PasteTexts::AnswerCancel)
        return Replace::Stop;
    return Replace::Go;
}

// One failure does not end the loop: the names and reasons are collected and shown together.
// Cancel ends it early, but failures from before that are still reported.
void ServerPaste::PasteServerFiles(const QString& destination)
{
    QString remembered;
    QStringList failed;
    for (const std::string& item : m_clip.itemPaths()) {
        const std::string name = NameOf(item);
        const std::string target = JoinPath_Remote(NameBytes(destination), name);
        const Replace answer = askReplace(item, target, remembered);
        if (answer == Replace::Skip)
            continue;
        if (answer == Replace::Stop)
            break;
        if (!moveOrCopy(item, target))
            failed << Shown(name) + QStringLiteral(": ") + m_copyFailure;
    }
    // Closed before the message, so the copy window does not stand beside it while it waits for an
    // answer.
    closeCopyWindow();
    if (!failed.isEmpty())
        MsgBox::exclaim(PasteTexts::NotPastedMessage(m_clip.isCut(), failed), PasteTexts::Title,
                        &m_main);
}

bool ServerPaste::PasteServerTree(const QString& P)
{
    const std::string D = NameBytes(m_clip.destination());
    QString remembered;
    bool result = false;
    const std::string parent = NameBytes(P);
    for (const std::string& item : m_clip.itemPaths()) {
        // An empty relative path means the row does not lie below P. It has no place under the
        // destination and is passed over.
        const std::string relative = RelativePart(item, parent);
        if (relative.empty())
            continue;
        const std::string target = JoinPath_Remote(D, relative);
        const Replace answer = askReplace(item, target, remembered);
        if (answer == Replace::Skip)
            continue;
        if (answer == Replace::Stop)
            break;
        // A skipped file leaves the result of the one before it. With no rows, or with all of them
        // skipped, the initial false is returned.
        result = moveOrCopy(item, target);
        if (!result) {
            closeCopyWindow();
            MsgBox::exclaim(m_copyFailure, PasteTexts::ErrorTitle, &m_main);
            return false;
        }
    }
    closeCopyWindow();
    return result;
}

// Finds an entry by listing its parent folder and comparing names byte for byte, so "A.txt" does
// not match "a.txt". Each call costs a server listing. When nothing is found, size and dateText
// keep the caller's values, so they must be initialised.
bool ServerPaste::lookUp(const std::string& path, uint64_t& size, QString& dateText)
{
    if (!m_main.panes().connected())
        return false;
    const std::string name = NameOf(path);
    bool found = false;
    DWORD error = 0;
    m_main.panes().remoteTree().ListFolder(
        ParentOf(path),
        [&](const WIN32_FIND_DATAA& record, const std::string& entry) {
            // The first match is kept; the listing runs on, but later entries are ignored.
            if (found || entry != name)
                return;
            found = true;
            size = RecordSize(record);
            dateText = Q(ServerDateText(record));
        },
        error);
    return found;
}

void ServerPaste::ConfirmServerReplace(const std::string& source, const std::string& target)
{
    uint64_t targetSize = 0, sourceSize = 0;
    QString targetDate, sourceDate;
    // With no existing target there is nothing to ask. The empty answer left here is what
    // askReplace takes as Go.
    if (!lookUp(target, targetSize, targetDate)) {
        ReplaceAnswer.clear();
        return;
    }
    const bool sourceFound = lookUp(source, sourceSize, sourceDate);
    ConfirmReplaceFTP dialog(m_main);
    dialog.lblFName->setText(QLatin1Char('\'') + Shown(NameOf(source)) + QLatin1Char('\''));
    dialog.lblSizeSrc->setText(sourceFound ? Q(SizeText(sourceSize)) : QString());
    dialog.lblDateSrc->setText(sourceDate);
    dialog.lblSizeDest->setText(Q(SizeText(targetSize)));
    dialog.lblDateDest->setText(targetDate);
    dialog.setWindowTitle(m_clip.isCut() ? PasteTexts::MovingCaption : PasteTexts::CopyingCaption);
    // Item rows start at FirstItem, so this count means that exactly one item is being pasted.
    if (m_clip.rows() == ClipRows::FirstItem + 1)
        dialog.oneItem();
    ReplaceAnswer = dialog.ask();
    // Closed by its frame: nothing is replaced, and the paste goes on with the next.
    if (ReplaceAnswer.isEmpty())
        ReplaceAnswer = PasteTexts::AnswerNo;
}

// The copy takes two commands: CPFR names the source and must be answered with 350, then CPTO
// names the target. On false, CopyServerFile goes on with a download and an upload, whichever of
// the two commands failed.
bool ServerPaste::serverCopy(const std::string& source, const std::string& target)
{
    HINTERNET connection = m_main.session().ConnectionHandle;
    const BOOL asked =
        FtpCommandA(connection, FALSE, 0, ("SITE CPFR " + source).c_str(), 0, nullptr);
    const int code = ReplyCode();
    m_main.LogLastReply();
    if (!asked || code != 350) {
        // A server without the command says so once; a refusal of this one file
        // (550) leaves the command to be tried with the next.
        if (code == 500 || code == 501 || code == 502 || code == 504)
            m_noServerCopy = connection;
        return false;
    }
    const BOOL copied =
        FtpCommandA(connection, FALSE, 0, ("SITE CPTO " + target).c_str(), 0, nullptr);
    const int done = ReplyCode();
    m_main.LogLastReply();
    // Any reply of the 200 range counts as done: 250 / 100 is 2, while 550 / 100 is 5.
    return copied && done / 100 == 2;
}

bool ServerPaste::CopyServerFile(const std::string& source, const std::string& target)
{
    m_copyFailure.clear();
    // One private folder for the whole paste, made at its first copy that needs it.
    if (!m_staging)
        m_staging = std::make_unique<Staging::PrivateFolder>("copy");
    const std::string& T = m_staging->path();
    if (T.empty()) {
        m_copyFailure = PasteTexts::StagingFailed(
            QString::fromLocal8Bit(std::strerror(m_staging->error())));
        return false;
    }
    const std::string name = NameOf(source);
    std::string L = Staging::StagingFile(T, name);
    if (L.empty())
        L = Staging::StagingFile(T, "Copy");
    // The staged copy goes as soon as its upload has ended, whatever the outcome.
    struct Unstage
    {
        const std::string& path;
        ~Unstage() { ::unlink(path.c_str()); }
    } unstage{L};
    uint64_t size = 0;
    QString dateText;
    const QString sizeText = lookUp(source, size, dateText) ? Q(SizeText(size)) : QString();

    if (!m_copyWindow)
        m_copyWindow = std::make_unique<FTPCopy>(m_main);
    FTPCopy& w = *m_copyWindow;
    w.lblFName->setText(Shown(name));
    w.lblSrcPath->setText(Shown(ParentOf(source)));
    w.lblDestPath->setText(m_clip.destination());
    w.lblTaggedBytes->setText(sizeText);
    w.progress->setMaximum(2 * std::max(1, m_clip.rows() - ClipRows::FirstItem));
    w.show();
    // About 200 ms for the window to paint.
    for (int i = 0; i < 10; ++i) {
        Pause(20);
        QCoreApplication::processEvents();
    }

    HINTERNET connection = m_main.session().ConnectionHandle;
    const std::string& from = source;
    const std::string& to = target;
    w.progress->setValue(w.progress->value() + 1);
    if (m_noServerCopy != connection && serverCopy(from, to)) {
        w.progress->setValue(w.progress->value() + 1);
        return true;
    }
    const BOOL got = FtpGetFileA(connection, from.c_str(), L.c_str(), FALSE,
                                 FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY, 0);
    w.progress->setValue(w.progress->value() + 1);
    if (!got) {
        // Nothing is uploaded from a download that did not complete: the target
        // keeps what it holds. A staging file that failed says so in the system's
        // words; the server's reply would only tell that it sent the file.
        const DWORD error = GetLastError();
        m_copyFailure = IsLocalFileError(error) ? QString::fromStdString(ErrorText(error))
                                                : ReplyText();
        if (m_copyFailure.isEmpty())
            m_copyFailure = QStringLiteral("The file could not be read from the server.");
        m_main.LogLastReply();
        return false;
    }
    return putWhole(L, to);
}

bool ServerPaste::putWhole(const std::string& local, const std::string& target)
{
    HINTERNET connection = m_main.session().ConnectionHandle;
    // The copy is written beside the target and takes its name only once it is whole:
    // a copy that breaks off never costs the target a byte.
    const std::string part = target + UploadPartSuffix;
    const auto put = [&](const std::string& to) {
        const BOOL done =
            FtpPutFileA(connection, local.c_str(), to.c_str(), FTP_TRANSFER_TYPE_BINARY, 0);
        if (!done)
            m_copyFailure = ReplyText();
        m_main.LogLastReply();
        return done != FALSE;
    };
    if (m_noRenames != connection) {
        if (!put(part))
            return false;
        uint64_t size = 0;
        QString date;
        const long long staged = Staging::StagedSize(local);
        if (!lookUp(part, size, date) || staged < 0 || size != static_cast<uint64_t>(staged)) {
            m_copyFailure = PasteTexts::CopyNotWhole;
            return false;
        }
        const auto rename = [&] {
            const BOOL done = FtpRenameFileA(connection, part.c_str(), target.c_str());
            m_main.LogLastReply();
            return done != FALSE;
        };
        if (rename())
            return true;
        // RNFR's 350 heads the reply where only RNTO was refused (RFC 959 section
        // 4.1.3): a server that renames nothing onto a file. The old file goes only
        // now, with the whole copy beside it.
        const bool fromTaken = LastReply().compare(0, 3, "350") == 0;
        if (fromTaken && lookUp(target, size, date)) {
            const BOOL deleted = FtpDeleteFileA(connection, target.c_str());
            m_main.LogLastReply();
            if (deleted && rename())
                return true;
            m_copyFailure = ReplyText();
            return false;
        }
        // A server that renames nothing: the copy goes to its name as before.
        m_noRenames = connection;
        FtpDeleteFileA(connection, part.c_str());
        m_main.LogLastReply();
    }
    return put(target);
}

void ServerPaste::closeCopyWindow()
{
    // The paste has ended: its staging folder goes with it.
    m_staging.reset();
    if (m_copyWindow) {
        m_copyWindow->close();
        m_copyWindow.reset();
    }
}

// ---- folder trees ----

void ServerPaste::RemoteSubTree_Create(const QString& destination)
{
    BusyGuard busy(&m_main);
    const QString P = ParentOf_Remote(m_clip.firstItem());
    HINTERNET connection = m_main.session().ConnectionHandle;
    QTreeWidget* tree = m_main.TView2;
    // The list has to name a parent before its children, since each call creates a single level:
    // "/d/b" must exist before "/d/b/c".
    for (const QString& folder : m_clip.subTree()) {
        const QString relative = RelativePart(folder, P);
        if (relative.isEmpty())
            continue;
        const QString target =
            Q(JoinPath_Remote(NameBytes(destination), NameBytes(relative)));
        const BOOL created = FtpCreateDirectoryA(connection, NameBytes(target).c_str());
        m_main.LogLastReply();
        // A folder that could not be created, for example because it exists already, gets no new
        // node; the folders after it are still tried.
        if (!created)
            continue;
        const QString parentKey = ParentOf_Remote(target);
        QTreeWidgetItem* parent = FindNode(tree, parentKey);
        if (!parent)
            continue;
        // A parent already loaded gets the node added by hand, marked as fetched because a folder
        // just created has nothing to load. That mark also lets its own subfolders take this
        // branch later in the loop.
        if (NodeFetched(parent)) {
            if (QTreeWidgetItem* node = AddNode(tree, parent, target, NameOf_Remote(target),
                                                SlotFolder))
                MarkFetched(node);
        } else {
            m_main.panes().LoadSubs_Remote(parentKey); // finds the new folder with the rest
        }
    }
}

void ServerPaste::RemoteSubTree_Remove(const Arrived& arrived)
{
    BusyGuard busy(&m_main);
    HINTERNET connection = m_main.session().ConnectionHandle;
    const QStringList folders = m_clip.subTree();
    // Carries a kept folder upwards: if "/a/b/c" stays, "/a/b" is inserted; when the loop reaches
    // "/a/b" it stays too and inserts "/a".
    QSet<QString> keptBelow;
    QStringList keptFiles;
    for (qsizetype r = folders.size() - 1; r >= 0; --r) {
        const QString folder = folders.at(r);
        bool keep = keptBelow.contains(folder);
        // The files are collected first and deleted after the listing, because a WinINet FTP
        // connection handles one operation at a time.
        QList<std::pair<QString, uint64_t>> files;
        DWORD error = 0;
        const bool listed = m_main.panes().remoteTree().ListFolder(
            NameBytes(folder),
            [&](const WIN32_FIND_DATAA& record, const std::string& name) {
                if (!(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    files.append({Q(JoinPath_Remote(NameBytes(folder), name)),
                                  RecordSize(record)});
            },
            error);
        // ERROR_NO_MORE_FILES is how an empty folder answers, so it does not prevent the removal;
        // any other error does.
        if (!listed && error != ERROR_NO_MORE_FILES)
            keep = true; // what it holds is not known
        for (const auto& [path, size] : files) {
            if (arrived && arrived(path, size)) {
                const BOOL deleted = FtpDeleteFileA(connection, NameBytes(path).c_str());
                m_main.LogLastReply();
                if (deleted)
                    continue;
                MsgBox::exclaim(PasteTexts::CannotDeleteFile, PasteTexts::ErrorTitle, &m_main);
            } else if (arrived) {
                keptFiles << path;
            }
            // Reached by every file still on the server: no test was given, the test said no, or
            // the delete failed.
            keep = true;
        }
        if (!keep) {
            const BOOL removed = FtpRemoveDirectoryA(connection, NameBytes(folder).c_str());
            m_main.LogLastReply();
            if (removed)
                delete FindNode(m_main.TView2, folder);
            else
                keep = true;
        }
        if (keep)
            keptBelow.insert(ParentOf_Remote(folder));
    }
    ReportKept(m_main, keptFiles);
}

// Works backwards through the list as RemoteSubTree_Remove does, so a subfolder is dealt with
// before the folder that holds it.
void ServerPaste::LocalSubTree_Remove(const LocalArrived& arrived)
{
    const QStringList folders = m_clip.subTree();
    QSet<QString> keptBelow;
    QStringList keptFiles;
    for (qsizetype r = folders.size() - 1; r >= 0; --r) {
        const QString folder = folders.at(r);
        std::string parent, name;
        SplitPath_Local(NameBytes(folder), parent, name);
        bool keep = keptBelow.contains(folder);
        std::vector<platform::LocalEntry> entries;
        if (!platform::LocalFs().listFolder(NameBytes(folder), entries))
            keep = true;
        for (const platform::LocalEntry& e : entries) {
            // Subfolders had their own turn earlier in the loop; one that stayed has already
            // marked this folder in keptBelow.
            if (e.attributes & platform::AttrDirectory)
                continue;
            const QString path = Q(JoinPath_Local(NameBytes(folder), e.name));
            if (arrived && arrived(path)) {
                // Zero means the file was deleted, and the loop goes on. Any other result keeps
                // the folder, but the file is not added to keptFiles, which lists those that did
                // not pass the test.
                if (!ShellDelete(QStringList{path}, true, Shell::FOF_NOCONFIRMATION))
                    continue;
            } else {
                keptFiles << path;
            }
            keep = true;
        }
        // Only an emptied folder goes: whatever is still in it (a file that did not
        // arrive, an item the listing does not show) keeps it and those above it.
        if (!keep && platform::RemoveEmptyFolder(NameBytes(folder)) == 0)
            delete FindNode(m_main.TView1, folder);
        else
            keep = true;
        if (keep)
            keptBelow.insert(Q(parent));
    }
    ReportKept(m_main, keptFiles);
}
