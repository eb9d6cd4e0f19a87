#pragma once
// Which copies of a Cut arrived whole. The engine names the files it put in place
// whole (Transfers::arrived), and the destination must then hold the copy with the
// source's size: only such a source is deleted. The others are kept and named in one
// message and in the server log. The server's own renames and copies say themselves
// whether they happened.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
// A copy is whole when the engine reported it put in place (reported) and the
// destination holds it with the source's size.
bool ArrivedWhole(bool reported, const CopyState& source, const CopyState& copy);

// One file of a file paste, as bytes: its path as the clipboard holds it, its folder
// and its name.
struct PasteItem
{
    std::string path, folder, name;
    bool shared = false; // an item before it lands on its target: not transferred
    bool keep = false;   // one of several items of one target: never deleted
};
// The clipboard's item paths split into folder and name (server paths when remote);
// a path that is there twice is taken once.
std::vector<PasteItem> PasteItems(const std::vector<std::string>& paths, bool remote);
// Marks the items whose target key(item) an item before them has, and asks once
// whether to go on with the first of each. Every item of such a target is kept: the
// one copy stands for several sources. False when the answer is No: nothing may move
// then.
bool MarkSharedTargets(Main& main, std::vector<PasteItem>& items,
                       const std::function<QString(const PasteItem&)>& key);
// The folders of the items to transfer, each once, in the order they first come.
std::vector<std::string> ItemFolders(const std::vector<PasteItem>& items);
// Transfers the items (not the shared ones) to dest, one engine job per folder, and
// stops after a cancel. Returns the state of each source folder before its job, its
// files' sizes the sources' sizes. What arrived is in Transfers::arrived().
std::map<std::string, FolderState> TransferItems(Main& main, const std::vector<PasteItem>& items,
                                                 bool upload, const std::string& dest);
// After a Cut: each item goes by remove(item) when whole(item) and it is not one of
// several items of one target; the others are named in one message (ReportKept).
void DeleteArrivedItems(Main& main, const std::vector<PasteItem>& items,
                        const std::function<bool(const PasteItem&)>& whole,
                        const std::function<void(const PasteItem&)>& remove);

// The message and the log lines for sources kept after a Cut; nothing when none.
void ReportKept(Main& main, const QStringList& kept);
