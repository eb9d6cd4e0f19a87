#pragma once
// The server folders' listings of one session and the look-ahead that fetches them.
//
// A folder is listed once per visit: the listing the look-ahead fetched to learn whether
// a folder has subfolders is the one the file list shows when the folder is clicked, and
// it is kept for the session. A listing is dropped when the program changes its folder
// (and by Refresh), so the next visit asks the server again.
//
// The look-ahead runs behind the windows: over extra connections of its own (up to the
// "Connections" setting, each with a thread that lists one folder at a time), or, where
// the server admits none, over the session's own connection between the user's requests.
// Its results come back to the windows' thread, which alone touches the tree.
#include "inet/wininettypes.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// One listed entry, in less room than a find record: a session keeps many listings.
struct ServerEntry
{
    std::string name;
    std::string link; // the target of a link, when the listing named it
    uint64_t size = 0;
    uint64_t written = 0;
    uint64_t created = 0;
    uint64_t accessed = 0;
    DWORD attributes = 0;
    DWORD reserved0 = 0;
};

struct ServerListing
{
    std::vector<ServerEntry> entries; // as the server listed them; none for an empty folder
    // More entries than MaxKeptEntries: only the folders among them are here, and the
    // listing is not kept.
    bool foldersOnly = false;
};

ServerEntry EntryOf(const WIN32_FIND_DATAA& record, const std::string& name);
void FillRecord(const ServerEntry& entry, WIN32_FIND_DATAA& record);

// An entry of a listing as the library gives it, its name cut at its first NUL.
using RecordFn = std::function<void(const WIN32_FIND_DATAA& record, const std::string& name)>;

// Listings of more entries than this are not kept (a folder of a million files would hold
// its memory for the session); such a folder is listed again on each visit.
constexpr size_t MaxKeptEntries = 200000;

// Lists a folder over connection (the folder named in the command, no change of folder
// before it). each, when set, sees every entry with a usable name as it comes. True when
// the folder was listed, an empty one too (error is then ERROR_NO_MORE_FILES); kept then
// holds the entries (only the folders among them when they are more than MaxKeptEntries).
bool FetchListing(HINTERNET connection, const std::string& folder, const RecordFn& each,
                  DWORD& error, std::shared_ptr<ServerListing>& kept);

// The number of extra connections the look-ahead may open: the "Connections" setting of
// the transfers (section "Transfer"), 4 when it is not set, 1 to 16.
int LookAheadConnections();

// The listings of one session by folder path (the path's bytes). Used on the windows'
// thread; only the epoch is read by the look-ahead's threads.
class ListingCache
{
public:
    std::shared_ptr<const ServerListing> find(const std::string& folder) const;
    void store(const std::string& folder, std::shared_ptr<const ServerListing> listing);
    // Drops the folder's listing and (below) those of every folder below it.
    void drop(const std::string& folder, bool below = true);
    void clear();
    // Counts the drops: a listing begun before a drop may show what the drop was for, and
    // is not kept.
    uint64_t epoch() const { return m_epoch.load(); }

private:
    std::unordered_map<std::string, std::shared_ptr<const ServerListing>> m_listings;
    std::atomic<uint64_t> m_epoch{0};
};

// Where the look-ahead's extra connections log in: the session's own site.
struct LookAheadSite
{
    HINTERNET session = nullptr;
    std::string host;
    std::string user;
    std::string password;
    DWORD flags = 0;
    int connections = 0; // extra connections at most; 0 lists over the session's own
};

class LookAhead : public QObject
{
public:
    // A folder's listing arrived (listed false: the server gave none; error then says
    // why, ERROR_NO_MORE_FILES for an empty folder). reply: the server's replies to it.
    using Arrived = std::function<void(const std::string& folder,
                                       std::shared_ptr<const ServerListing> listing, DWORD error,
                                       const std::string& reply)>;
    // Lists a folder over the session's own connection, for a server that admits no
    // further connection; the listing is then in the cache (or the folder failed).
    using ListOnMain = std::function<void(const std::string& folder)>;
    // Whether the session's own connection is free (no request of the user under way).
    using MainFree = std::function<bool()>;

    LookAhead(ListingCache& cache, Arrived arrived, ListOnMain listOnMain, MainFree mainFree);
    ~LookAhead() override;

    // A session begins: extra connections go to its site.
    void begin(const LookAheadSite& site);
    // The session ends (or the tree is rebuilt): nothing more is listed, the threads end
    // and their connections close.
    void end();
    // Folders to list; first puts them before those already waiting (the folder the user
    // just opened). Folders listed already, waiting or under way are passed over.
    void want(const std::vector<std::string>& folders, bool first);
    // Forgets the folders waiting (those under way finish, but are not kept when dropped).
    void cancel();
    // The folder is being listed on an extra connection right now.
    bool underWay(const std::string& folder) const;
    // Waits (serving the windows, bounded by ms) until the folder's listing under way has
    // arrived; true when it has.
    bool await(const std::string& folder, int ms);
    // Nothing waits and nothing is under way.
    bool idle() const;
    // Extra connections logged in now, and whether the server refused one this session.
    int connectionsOpen() const;
    bool refused() const;

private:
    struct Job
    {
        std::string folder;
    };
    struct Result
    {
        std::string folder;
        bool listed = false;
        std::shared_ptr<ServerListing> listing; // when listed
        DWORD error = 0;
        std::string reply;
        uint64_t epoch = 0;
    };
    class Worker;

    void startWorkers();
    void deliver(Result result);
    void serveOnMain();
    void scheduleMain(int ms);
    bool takeJob(std::string& folder, bool block, const std::atomic<bool>* stop);
    void giveBack(const std::string& folder);

    ListingCache& m_cache;
    Arrived m_arrived;
    ListOnMain m_listOnMain;
    MainFree m_mainFree;
    LookAheadSite m_site;
    bool m_active = false;
    bool m_servingMain = false;
    bool m_mainScheduled = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;     // guarded by m_mutex
    std::set<std::string> m_underWay;     // guarded by m_mutex (taken, not yet delivered)
    int m_ready = 0;                       // workers logged in, guarded by m_mutex
    bool m_refused = false;                // guarded by m_mutex
    std::vector<std::unique_ptr<Worker>> m_workers; // windows' thread only
};
