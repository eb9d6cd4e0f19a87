/*
 * Supports pasting files between the local disk and the server, above all the decision whether a
 * source may be deleted after its copy. PasteItems turns paths into items, and MarkSharedTargets
 * flags those that would land on the same target. TransferItems then records the state of each
 * source folder before moving its files in one job per folder. The state functions describe files
 * on either side so that ArrivedWhole can compare source and copy. DeleteArrivedItems removes only
 * sources its caller's test accepts and reports the rest as kept.
 */
#include "client/clipboard/arrivals.h"

#include "client/clipboard/pastetexts.h"
#include "client/panes/panes.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "client/transfer/transfers.h"
#include "common/paths.h"
#include "platform/localfs.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <algorithm>
#include <set>

// Folders are left out, so looking up a folder's name finds nothing. A folder that cannot be
// listed gives the same empty result as one without files.
FolderState LocalFolderState(const QString& folder)
{
    FolderState out;
    std::vector<platform::LocalEntry> entries;
    if (folder.isEmpty() || !platform::LocalFs().listFolder(NameBytes(folder), entries))
        return out;
    for (const platform::LocalEntry& e : entries)
        if (!(e.attributes & platform::AttrDirectory))
            out[NameText(e.name)] = CopyState{true, e.size, e.lastWrite};
    return out;
}

namespace {

// A folder whose path is longer than this is a link loop, not a tree.
constexpr qsizetype LongestFolderPath = 4096;

QString JoinLocal(const QString& folder, const std::string& name)
{
    return NameText(JoinPath_Local(NameBytes(folder), name));
}

} // namespace

QStringList LocalFolders(const QString& top)
{
    QStringList folders{top};
    // The list grows while it is walked, which gives a breadth-first order with parents before
    // their children. The index is needed because appending can move the elements and would
    // invalidate an iterator.
    for (qsizetype r = 0; r < folders.size(); ++r) {
        std::vector<platform::LocalEntry> entries;
        // A folder that cannot be read stays in the list but adds no children.
        if (!platform::LocalFs().listFolder(NameBytes(folders.at(r)), entries))
            continue;
        for (const platform::LocalEntry& e : entries) {
            const QString child = JoinLocal(folders.at(r), e.name);
            // The length limit is what ends the walk when a link leads back to a folder above it,
            // as each round makes the path longer.
            if ((e.attributes & platform::AttrDirectory) && child.size() <= LongestFolderPath)
                folders << child;
        }
    }
    return folders;
}

std::map<QString, CopyState> LocalTreeState(const QString& top)
{
    std::map<QString, CopyState> out;
    // The keys are full paths, so files of the same name in different folders stay apart.
    for (const QString& folder : LocalFolders(top))
        for (const auto& [name, state] : LocalFolderState(folder))
            out[JoinLocal(folder, NameBytes(name))] = state;
    return out;
}

FolderState ServerFolderState(Main& main, const QString& folder)
{
    FolderState out;
    if (folder.isEmpty() || !main.panes().connected())
        return out;
    DWORD error = 0;
    // The error is not passed on: the result holds whatever records were delivered, and a file
    // missing from it looks the same as one that does not exist.
    main.panes().remoteTree().ListFolder(
        NameBytes(folder),
        [&](const WIN32_FIND_DATAA& record, const std::string& name) {
            if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                return;
            // The two 32-bit halves of the FILETIME are joined into one 64-bit count, the high
            // half shifted up by 32 bits.
            const uint64_t time =
                (static_cast<uint64_t>(record.ftLastWriteTime.dwHighDateTime) << 32) |
                record.ftLastWriteTime.dwLowDateTime;
            out[NameText(name)] = CopyState{true, RecordSize(record), time};
        },
        error);
    return out;
}

CopyState StateOf(const FolderState& folder, const QString& name)
{
    // find is used instead of operator[], since the folder is const and an unknown name must not
    // add an entry.
    const auto it = folder.find(name);
    return it == folder.end() ? CopyState{} : it->second;
}

bool ArrivedWhole(bool reported, const CopyState& source, const CopyState& copy)
{
    // A file left as it was (the replace question answered No, a transfer that never
    // reached it) may have the source's size by chance: only the engine's report of
    // this very file tells that it was written.
    return reported && source.exists && copy.exists && copy.size == source.size;
}

std::vector<PasteItem> PasteItems(const std::vector<std::string>& paths, bool remote)
{
    std::vector<PasteItem> out;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        // Duplicates are recognised by their exact bytes, and the first occurrence keeps its place
        // in the order.
        if (path.empty() || !seen.insert(path).second)
            continue;
        PasteItem item;
        item.path = path;
        item.name = path;
        if (remote)
            SplitPath_Remote(path, item.folder, item.name);
        else
            SplitPath_Local(path, item.folder, item.name);
        out.push_back(std::move(item));
    }
    return out;
}

bool MarkSharedTargets(Main& main, std::vector<PasteItem>& items,
                       const std::function<QString(const PasteItem&)>& key)
{
    std::map<QString, size_t> first;
    QStringList shared;
    for (size_t i = 0; i < items.size(); ++i) {
        PasteItem& item = items[i];
        // emplace leaves an existing entry alone, so the map keeps the index of the first item for
        // each key. If items 0, 2 and 5 have one key, 2 and 5 are both compared with 0.
        const auto [at, added] = first.emplace(key(item), i);
        item.shared = !added;
        if (item.shared) {
            // Both sides are kept: the later item is not transferred, and the earlier one's copy
            // stands for only one of the two sources.
            item.keep = items[at->second].keep = true;
            shared << PasteTexts::SharesTargetWith(NameText(item.path),
                                                    NameText(items[at->second].path));
        }
    }
    if (shared.isEmpty())
        return true;
    // Only Yes lets the paste go on. The marks in items stay set whatever the answer.
    return MsgBox::show(PasteTexts::SharedTargetsQuestion(shared), MsgBox::YesNo,
                        MsgBox::Question, PasteTexts::Title, &main) == MsgBox::AnsYes;
}

std::vector<std::string> ItemFolders(const std::vector<PasteItem>& items)
{
    std::vector<std::string> out;
    // A folder whose items are all shared is left out, so each folder returned has at least one
    // file to transfer.
    for (const PasteItem& item : items)
        if (!item.shared && std::find(out.begin(), out.end(), item.folder) == out.end())
            out.push_back(item.folder);
    return out;
}

void ReportKept(Main& main, const QStringList& kept)
{
    if (kept.isEmpty())
        return;
    for (const QString& item : kept)
        main.serverLog().insertReply(QStringLiteral("Kept, its copy did not arrive whole: ") +
                                     item + QStringLiteral("\r\n"));
    MsgBox::exclaim(PasteTexts::KeptMessage(kept), PasteTexts::Title, &main);
}


std::map<std::string, FolderState> TransferItems(Main& main, const std::vector<PasteItem>& items,
                                                 bool upload, const std::string& dest)
{
    std::map<std::string, FolderState> sources;
    Transfers& transfers = main.transfers();
    transfers.beginArrivals();
    for (const std::string& folder : ItemFolders(items)) {
        // The sources are listed before the transfer, so later comparisons use their state from
        // before it. The reference stays valid while further folders are added, since std::map
        // does not move its elements.
        const FolderState& listed = sources[folder] = upload
                                                          ? LocalFolderState(NameText(folder))
                                                          : ServerFolderState(main, NameText(folder));
        Transfers::NamedFiles job;
        job.upload = upload;
        job.sourceFolder = folder;
        job.destFolder = dest;
        for (const PasteItem& item : items) {
            if (item.shared || item.folder != folder)
                continue;
            job.names.push_back(item.name);
            job.totalBytes += static_cast<int64_t>(StateOf(listed, NameText(item.name)).size);
        }
        // Folders after a failed or cancelled job get no entry in sources, so a caller finds no
        // source state for their items.
        if (!transfers.transferNamed(job) || transfers.TransferCancelled)
            break;
    }
    // Cleared after the loop so that this cancellation does not stop the next transfer that tests
    // the flag.
    transfers.TransferCancelled = false;
    return sources;
}

void DeleteArrivedItems(Main& main, const std::vector<PasteItem>& items,
                        const std::function<bool(const PasteItem&)>& whole,
                        const std::function<void(const PasteItem&)>& remove)
{
    QStringList kept;
    for (const PasteItem& item : items) {
        // keep is tested first, so such an item is never passed to whole or remove, even if its
        // own copy arrived.
        if (item.keep)
            kept << NameText(item.path) + PasteTexts::KeptSharedTarget;
        else if (whole(item))
            remove(item);
        else
            kept << NameText(item.path);
    }
    // Called after the loop, so the user gets one message for all kept items instead of one for
    // each.
    ReportKept(main, kept);
}
