#pragma once
// Which copies of a Cut arrived whole. The transfer commands report no per-file
// outcome, so each item is compared with its copy: the plain files of the copy's
// folder are read before the transfer and after it, and a copy counts as whole when
// it has the source's size and this transfer wrote it (it was not there before with
// that very size and time). A source is deleted only when its copy is whole; the
// others are kept and named in one message and in the server log.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

class Main;

struct CopyState
{
    bool exists = false;
    uint64_t size = 0;
    uint64_t time = 0; // last write, as the side reports it
};
// The plain files of one folder by name.
using FolderState = std::map<QString, CopyState>;

// The plain files of a local folder (empty when it cannot be read).
FolderState LocalFolderState(const QString& folder);
// The plain files of a server folder, on the session's connection (empty when it
// cannot be listed, as for a folder that does not exist yet).
FolderState ServerFolderState(Main& main, const QString& folder);

// A local folder and every folder below it, breadth first (top first).
QStringList LocalFolders(const QString& top);
// The plain files of a local tree by their full paths.
std::map<QString, CopyState> LocalTreeState(const QString& top);

// The state of name in a folder state; a missing name is a state that does not exist.
CopyState StateOf(const FolderState& folder, const QString& name);
// A copy is whole when it exists with the source's size and was written by the
// transfer: it did not exist before, or its size or its time changed.
bool ArrivedWhole(const CopyState& source, const CopyState& before, const CopyState& after);

// After a Cut: for each source, whole(source) tells whether its copy arrived whole;
// remove(source) deletes such a source (and reports its own failures). The sources
// kept are named in one message and in the server log.
void DeleteArrived(Main& main, const QStringList& sources,
                   const std::function<bool(const QString& source)>& whole,
                   const std::function<void(const QString& source)>& remove);
// The message and the log lines for sources kept after a Cut; nothing when none.
void ReportKept(Main& main, const QStringList& kept);
