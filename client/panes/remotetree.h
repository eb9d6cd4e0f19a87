#pragma once
// The server folder tree `TView2`: the folders below the log-in folder, fetched one
// level ahead of what the user has opened, and the server look-ups other commands
// rely on: one entry's size and date, a whole sub-tree into `lstSubTree`, and every
// file of that sub-tree into `lstClipBoard`.
#include "client/panes/foldertree.h"
#include "client/panes/remotelisting.h"
#include "inet/wininettypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Main;
class Panes;

class RemoteTree : public FolderTree
{
public:
    explicit RemoteTree(Panes& panes);
    ~RemoteTree() override;

    // Fresh asks the server (and keeps what it gives for the next visit); Kept takes the
    // session's listing of the folder where there is one (waiting for the look-ahead's
    // when it is under way).
    enum class Listing { Fresh, Kept };

    // The root node: key = the log-in folder, text = the site's URL.
    QTreeWidgetItem* AddRoot(const QString& key, const QString& text);
    // Fetches the subfolders of the folder whose node has that key (once).
    void LoadSubs_Remote(const QString& path);
    // Opens the tree down to the starting folder (the root when it does not exist),
    // selects it and lists it.
    void SetPath_Remote(const QString& ftpStartPath);
    // Looks a server entry up in its folder's listing: found, its size and date texts.
    // Fresh unless mode says otherwise: a command that is about to change the server
    // judges by what the server holds now.
    bool GetServerFileInfo(const QString& path, QString& sizeText, QString& dateText,
                           Listing mode = Listing::Fresh);
    // Fills `lstSubTree` with ParentPath and every folder below it, breadth first;
    // adds the files found to NFiles and their bytes to FSize. Links are never entered
    // (a link is an entry of its folder, as a file is), nor a folder that lists as one
    // above it (same names, sizes and dates: a loop). The walk takes at most
    // PaneTexts::MaxWalkFolders folders, MaxWalkFiles files and MaxWalkDepth levels;
    // what it leaves out is in SubTreeLeftOut. False when it stopped at a bound (said
    // in a box, unless a target is given: a folder download says it at its end) or the
    // connection was lost: the list then does not hold the whole sub-tree.
    // target: where a folder download puts the folders; folders and files that the
    // local file system could not hold there are left out, named.
    struct WalkTarget
    {
        std::string serverParent;     // the parent of ParentPath
        std::string localDestination; // the local folder ParentPath goes into
    };
    bool RemoteSubTree_Get(const QString& ParentPath, int32_t& NFiles, int64_t& FSize,
                           const WalkTarget* target = nullptr);
    // Every file of the folders of `lstSubTree` into `lstClipBoard` from row 3 on.
    void GetAllFiles_Remote();
    // Remote Folders > Refresh.
    void zRemoteSubs_Refresh_Click();

    // The tree's events.
    void NodeClick(QTreeWidgetItem* node) override;
    void Expand(QTreeWidgetItem* node) override;
    void Collapse(QTreeWidgetItem* node) override;
    void Click() override;

    // A node other than the root is selected: Delete and Rename apply.
    bool FolderSelected() const override;

    // The entries of a server folder as the library lists them, each name cut at its
    // first NUL, "." and ".." and names that are no plain name left out. False when
    // the listing gave no handle; error is then the library's error code.
    using EntryFn = RecordFn;
    bool ListFolder(const std::string& folder, const EntryFn& each, DWORD& error,
                    Listing mode = Listing::Fresh);

    // The session's listings: a session begins and ends, and a folder the program changed
    // (with every folder below it) is listed anew at its next visit.
    void BeginSession(const LookAheadSite& site);
    void EndSession();
    void DropListing(const QString& folder, bool below = true);
    ListingCache& listings() { return m_listings; }
    LookAhead& lookAhead() { return *m_lookAhead; }
    // A node not yet fetched takes its subfolders from the session's listing of its
    // folder, if there is one; true when it did.
    bool TakeKnownSubs(QTreeWidgetItem* node);
    // The program changed the server at path (a file or a folder, or a rename's either
    // end): the listings that may show what was there go.
    void serverChanged(const std::string& path);

protected:
    bool followsListed() const override;
    bool KeyDown(QKeyEvent* e) override;
    void KeyUp(QKeyEvent* e) override;

    bool readSubs(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& children) override;
    void loadSubs(QTreeWidgetItem* node) override;

private:
    // The listing's subfolders become the node's children; it counts as fetched.
    void applySubs(QTreeWidgetItem* node, const ServerListing& listing);
    void lookAheadArrived(const std::string& folder, std::shared_ptr<const ServerListing> listing,
                          DWORD error, const std::string& reply);
    void lookAheadOnMain(const std::string& folder);

    DWORD m_readError = 0; // of the last readSubs
    ListingCache m_listings;
    std::unique_ptr<LookAhead> m_lookAhead;
};

// A real folder: never a link, even one the listing shows as a folder, so that a link
// cannot lead a walk (and the deletes that follow it) into another tree. A link is an
// entry of its folder like a file, and deleting it removes the link alone.
bool IsFolder(const WIN32_FIND_DATAA& record);
// A find record's size: the high and the low 32-bit words, both unsigned.
uint64_t RecordSize(const WIN32_FIND_DATAA& record);
// A find record's last-write time as a file time, and as the date text the server
// gave (no time-zone change).
uint64_t RecordTime(const WIN32_FIND_DATAA& record);
std::string ServerDateText(const WIN32_FIND_DATAA& record);
