/*
 * Decides, after a transfer, which sources of a Cut may be deleted. Folder listings of either side
 * become maps from name to size and time; StateOf looks a file up in such a map, and ArrivedWhole
 * weighs the source against the copy's states before and after. The "before" state must therefore
 * be read ahead of the transfer. DeleteArrived applies the caller's verdict to each source and
 * hands those that failed it to ReportKept.
 */
#include "client/clipboard/arrivals.h"

#include "client/clipboard/pastetexts.h"
#include "client/panes/panes.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "common/paths.h"
#include "platform/localfs.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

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
    // The list serves as its own queue: folders found are appended while r moves on, which gives
    // breadth-first order and needs size() read anew each round. A folder that cannot be read
    // stays in the list but adds no children.
    QStringList folders{top};
    for (qsizetype r = 0; r < folders.size(); ++r) {
        std::vector<platform::LocalEntry> entries;
        if (!platform::LocalFs().listFolder(NameBytes(folders.at(r)), entries))
            continue;
        for (const platform::LocalEntry& e : entries) {
            const QString child = JoinLocal(folders.at(r), e.name);
            // A link back to a parent makes each level's path longer, so the length limit is what
            // ends such a walk.
            if ((e.attributes & platform::AttrDirectory) && child.size() <= LongestFolderPath)
                folders << child;
        }
    }
    return folders;
}

// Keys are full paths, so files of the same name in different folders stay apart. Each folder is
// listed twice, once for the walk and once for its files.
std::map<QString, CopyState> LocalTreeState(const QString& top)
{
    std::map<QString, CopyState> out;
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
    main.panes().remoteTree().ListFolder(
        NameBytes(folder),
        [&](const WIN32_FIND_DATAA& record, const std::string& name) {
            if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                return;
            // The two 32-bit halves form one number: high 1 and low 2 give 4294967298.
            const uint64_t time =
                (static_cast<uint64_t>(record.ftLastWriteTime.dwHighDateTime) << 32) |
                record.ftLastWriteTime.dwLowDateTime;
            out[NameText(name)] = CopyState{true, RecordSize(record), time};
        },
        error);
    // The error is not passed on, so a failed listing looks like an empty folder. Read as the
    // "after" state, that makes every copy count as missing and keeps its source.
    return out;
}

// Uses find, as the map is const and a lookup must not add an entry.
CopyState StateOf(const FolderState& folder, const QString& name)
{
    const auto it = folder.find(name);
    return it == folder.end() ? CopyState{} : it->second;
}

// For a source of 500 bytes, a copy of 200 fails at once. One of 500 passes if nothing was there
// before, or if 300 bytes were; if 500 bytes with the same time were there, it fails. The source's
// own time is not compared.
bool ArrivedWhole(const CopyState& source, const CopyState& before, const CopyState& after)
{
    if (!source.exists || !after.exists || after.size != source.size)
        return false;
    // A file left as it was (the replace question answered No, a transfer that never
    // reached it) may have the source's size by chance: it proves nothing.
    return !before.exists || before.size != after.size || before.time != after.time;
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

// Each source is judged just before its own removal, and the report waits until all are done. A
// failure inside remove does not put the source among the kept.
void DeleteArrived(Main& main, const QStringList& sources,
                   const std::function<bool(const QString& source)>& whole,
                   const std::function<void(const QString& source)>& remove)
{
    QStringList kept;
    for (const QString& source : sources) {
        if (whole(source))
            remove(source);
        else
            kept << source;
    }
    ReportKept(main, kept);
}
