/*
 * Lists server folders, keeps their listings by path and fetches more of them behind the windows.
 * want() queues folders, a Worker thread takes one with takeJob and runs FetchListing on its own
 * connection, and the Result is posted to the windows' thread, where deliver stores and reports
 * it. When no Worker can serve the queue, serveOnMain hands folders one by one to the session's
 * own connection. The threads share the queue, the folders under way and the login state under
 * m_mutex, and the cache's epoch tells which results are stale. want() does nothing before
 * begin().
 */
#include "client/panes/remotelisting.h"

#include "client/panes/paneitems.h"
#include "client/panes/remotetree.h"
#include "client/shell/session.h"
#include "common/ini.h"
#include "common/numform.h"
#include "common/paths.h"
#include "common/settings.h"
#include "inet/lastreply.h"
#include "inet/wininet.h"
#include "platform/netwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// An extra connection with nothing to list for this long is closed (a server drops idle
// sessions on its own after a few minutes anyway); the next look-ahead opens it again.
constexpr auto IdleClose = std::chrono::seconds(60);

// High half times 2^32 plus low half: high 1 and low 2 give 4294967298. Split undoes it exactly.
uint64_t Join(const FILETIME& t)
{
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME Split(uint64_t v)
{
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Cuts text to size - 1 bytes so that the NUL has room. size must be at least 1, or the
// subtraction wraps.
void Copy(char* field, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The same test as IsFolder makes on a record: a link marked as a directory does not count as a
// folder.
bool EntryIsFolder(const ServerEntry& e)
{
    return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

ServerEntry EntryOf(const WIN32_FIND_DATAA& record, const std::string& name)
{
    ServerEntry e;
    e.name = name;
    // strnlen stops at the end of the field, so a target that fills it without a NUL is not read
    // past.
    e.link.assign(record.cLinkTarget, strnlen(record.cLinkTarget, sizeof record.cLinkTarget));
    e.size = (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
    e.written = Join(record.ftLastWriteTime);
    e.created = Join(record.ftCreationTime);
    e.accessed = Join(record.ftLastAccessTime);
    e.attributes = record.dwFileAttributes;
    e.reserved0 = record.dwReserved0;
    return e;
}

void FillRecord(const ServerEntry& e, WIN32_FIND_DATAA& record)
{
    // Cleared first, so the fields a ServerEntry does not carry are zero and not left from the
    // record filled before.
    record = WIN32_FIND_DATAA{};
    record.dwFileAttributes = e.attributes;
    record.dwReserved0 = e.reserved0;
    record.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    record.nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    record.ftLastWriteTime = Split(e.written);
    record.ftCreationTime = Split(e.created);
    record.ftLastAccessTime = Split(e.accessed);
    Copy(record.cFileName, sizeof record.cFileName, e.name);
    Copy(record.cLinkTarget, sizeof record.cLinkTarget, e.link);
}

bool FetchListing(HINTERNET connection, const std::string& folder, const RecordFn& each,
                  DWORD& error, std::shared_ptr<ServerListing>& kept)
{
    kept.reset();
    // The folder is named in the search: no change of folder is needed, and none could
    // make it list another folder than the one asked for.
    const std::string pattern = JoinPath_Remote(folder, "*.*");
    WIN32_FIND_DATAA record{};
    HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &record,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    error = find ? ERROR_SUCCESS : GetLastError();
    if (!find) {
        // An empty folder comes back as no handle with this error. It yields a listing without
        // entries, which can be cached, while error still tells the caller that nothing was there.
        if (error != ERROR_NO_MORE_FILES)
            return false;
        kept = std::make_shared<ServerListing>();
        return true;
    }
    auto listing = std::make_shared<ServerListing>();
    do {
        const std::string name(record.cFileName, strnlen(record.cFileName, sizeof record.cFileName));
        // continue goes to the loop's condition, so the next record is still fetched.
        if (!UsableName(name))
            continue;
        if (each)
            each(record, name);
        // With 200000 entries held, the next usable one switches the listing over: the files are
        // erased and from then on just folders are added. The switch is made once, and each still
        // sees the files.
        if (!listing->foldersOnly && listing->entries.size() == MaxKeptEntries) {
            listing->foldersOnly = true;
            std::erase_if(listing->entries, [](const ServerEntry& e) { return !EntryIsFolder(e); });
        }
        if (!listing->foldersOnly || IsFolder(record))
            listing->entries.push_back(EntryOf(record, name));
    } while (InternetFindNextFileA(find, &record));
    InternetCloseHandle(find);
    kept = std::move(listing);
    // Set again after the close, which may change the thread's last error.
    SetLastError(error);
    return true;
}

int LookAheadConnections()
{
    constexpr int Default = 4, Most = 16;
    const std::string text = IniRead(SettingsFilePath(), "Transfer", "Connections", "");
    // Only digits and spaces pass, so "-3" or "2.5" gives the default of 4.
    if (text.empty() || text.find_first_not_of(" 0123456789") != std::string::npos)
        return Default;
    const double value = NumberValue(text);
    // Limited while still a double, so a very long number cannot overflow the int: 0 becomes 1 and
    // 99 becomes 16.
    return value < 1 ? 1 : value > Most ? Most : static_cast<int>(value);
}

// ---- the cache ----

std::shared_ptr<const ServerListing> ListingCache::find(const std::string& folder) const
{
    auto it = m_listings.find(folder);
    // Null means not known; an empty folder gives a listing without entries. The caller shares
    // ownership, so a drop meanwhile does not free what it is reading.
    return it == m_listings.end() ? nullptr : it->second;
}

void ListingCache::store(const std::string& folder, std::shared_ptr<const ServerListing> listing)
{
    // A cut listing also removes an older full one, which would otherwise go on being shown for
    // the folder.
    if (!listing || listing->foldersOnly) {
        m_listings.erase(folder);
        return;
    }
    m_listings[folder] = std::move(listing);
}

void ListingCache::drop(const std::string& folder, bool below)
{
    // Raised even when nothing is cached for the folder, because a Worker may be listing it at
    // this moment.
    ++m_epoch;
    if (!below) {
        m_listings.erase(folder);
        return;
    }
    // The closing slash keeps neighbours out: dropping "/a" takes "/a/b" but leaves "/ab". The
    // root "/" already ends in one.
    const std::string inside = folder.ends_with('/') ? folder : folder + "/";
    std::erase_if(m_listings, [&](const auto& kept) {
        return kept.first == folder || kept.first.starts_with(inside);
    });
}

void ListingCache::clear()
{
    ++m_epoch;
    m_listings.clear();
}

// ---- the look-ahead's extra connections ----

class LookAhead::Worker
{
public:
    Worker(LookAhead& owner, const LookAheadSite& site)
        : m_owner(owner), m_site(site), m_thread([this] { run(); })
    {
    }
    ~Worker()
    {
        stop();
        // The thread reads m_site while it logs in, so the password is overwritten only after the
        // join.
        m_thread.join();
        std::fill(m_site.password.begin(), m_site.password.end(), '\0');
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Ends the listing under way (its connection closed) and the thread's loop.
    void stop()
    {
        m_stop = true;
        m_owner.m_wake.notify_all();
        // stop() and run() both take the handle by exchange, so just one of them gets it and it is
        // closed once.
        if (HINTERNET c = m_connection.exchange(nullptr)) {
            NetWait::DirectScope direct;
            InternetCloseHandle(c);
        }
    }
    bool finished() const { return m_finished; }

private:
    void run()
    {
        HINTERNET c = InternetConnectA(m_site.session, m_site.host.c_str(),
                                       INTERNET_DEFAULT_FTP_PORT, m_site.user.c_str(),
                                       m_site.password.c_str(), INTERNET_SERVICE_FTP,
                                       m_site.flags, 0);
        if (!c) {
            {
                std::lock_guard lock(m_owner.m_mutex);
                // The server admits no further connection (or none now): the session's own
                // serves the look-ahead from here on.
                if (!m_stop)
                    m_owner.m_refused = true;
            }
            wakeOwner();
            m_finished = true;
            return;
        }
        m_connection = c;
        {
            std::lock_guard lock(m_owner.m_mutex);
            ++m_owner.m_ready;
        }
        // stop() may have run before the handle was stored and found nothing to close; the
        // connection is then closed here.
        if (m_stop) {
            if (HINTERNET mine = m_connection.exchange(nullptr))
                InternetCloseHandle(mine);
        }
        std::string folder;
        while (!m_stop && m_owner.takeJob(folder, true, &m_stop)) {
            Result result;
            result.folder = folder;
            // Read before the listing starts, so that a drop during it shows as a difference in
            // deliver.
            result.epoch = m_owner.m_cache.epoch();
            const bool listed = FetchListing(c, folder, nullptr, result.error, result.listing);
            result.reply = LastReply();
            result.listed = listed;
            if (!listed && (m_stop || Session::ConnectionBroken(result.error, result.reply))) {
                // This connection is gone, not the folder: another lists it.
                m_owner.giveBack(folder);
                break;
            }
            // A folder the server refused is posted too: deliver must take it out of m_underWay,
            // or await would wait out its time.
            post(std::move(result));
        }
        {
            std::lock_guard lock(m_owner.m_mutex);
            --m_owner.m_ready;
        }
        if (HINTERNET mine = m_connection.exchange(nullptr))
            InternetCloseHandle(mine);
        wakeOwner();
        m_finished = true;
    }

    // Qt::QueuedConnection runs deliver from the event loop of the thread LookAhead belongs to, so
    // the tree and the cache's map are not touched from here.
    void post(Result result)
    {
        LookAhead* owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, r = std::move(result)]() mutable { owner->deliver(std::move(r)); },
            Qt::QueuedConnection);
    }
    // The windows' thread looks at the queue again (the session's own connection may have
    // to serve it now).
    void wakeOwner()
    {
        LookAhead* owner = &m_owner;
        QMetaObject::invokeMethod(owner, [owner] { owner->scheduleMain(0); },
                                  Qt::QueuedConnection);
    }

    LookAhead& m_owner;
    LookAheadSite m_site;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<HINTERNET> m_connection{nullptr};
    // Declared last, so that the flags and the handle run() uses are initialised before the thread
    // starts.
    std::thread m_thread;
};

LookAhead::LookAhead(ListingCache& cache, Arrived arrived, ListOnMain listOnMain, MainFree mainFree)
    : m_cache(cache), m_arrived(std::move(arrived)), m_listOnMain(std::move(listOnMain)),
      m_mainFree(std::move(mainFree))
{
}

LookAhead::~LookAhead()
{
    end();
}

void LookAhead::begin(const LookAheadSite& site)
{
    // Joins the Workers of the session before, so no thread reads m_site while it is replaced.
    end();
    m_site = site;
    m_active = true;
    std::lock_guard lock(m_mutex);
    m_refused = false;
}

void LookAhead::end()
{
    // Results and timers that reach the windows' thread before the next begin() find this false
    // and do nothing.
    m_active = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    // All are told to stop before the first is joined, so their endings overlap and the waits do
    // not add up.
    for (auto& w : m_workers)
        w->stop();
    m_workers.clear(); // joins
    std::lock_guard lock(m_mutex);
    m_underWay.clear();
    std::fill(m_site.password.begin(), m_site.password.end(), '\0');
    m_site = LookAheadSite{};
}

void LookAhead::cancel()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

void LookAhead::want(const std::vector<std::string>& folders, bool first)
{
    if (!m_active || folders.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> fresh;
        for (const std::string& f : folders) {
            if (m_cache.find(f) || m_underWay.count(f))
                continue;
            auto it = std::find(m_queue.begin(), m_queue.end(), f);
            if (it != m_queue.end()) {
                // A folder already waiting keeps its place, unless first moves it forward.
                if (!first)
                    continue;
                m_queue.erase(it);
            }
            fresh.push_back(f);
        }
        // Inserted as one block to keep the caller's order: c and b wanted first with a, b waiting
        // gives c, b, a.
        if (first)
            m_queue.insert(m_queue.begin(), fresh.begin(), fresh.end());
        else
            m_queue.insert(m_queue.end(), fresh.begin(), fresh.end());
        if (m_queue.empty())
            return;
    }
    m_wake.notify_all();
    startWorkers();
    scheduleMain(0);
}

void LookAhead::startWorkers()
{
    // Workers that ended, after idling or losing their connection, make room for new ones.
    std::erase_if(m_workers, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
    size_t queued;
    {
        std::lock_guard lock(m_mutex);
        if (m_refused)
            return;
        queued = m_queue.size();
    }
    if (!m_site.session || m_site.connections <= 0 || queued == 0)
        return;
    // All of them at the first look-ahead: they are opened once per session, and the
    // next expansion then finds them logged in.
    const size_t wanted = static_cast<size_t>(m_site.connections);
    while (m_workers.size() < wanted)
        m_workers.push_back(std::make_unique<Worker>(*this, m_site));
}

// Workers call this with block set and wait up to IdleClose; false ends their loop. serveOnMain
// does not wait.
bool LookAhead::takeJob(std::string& folder, bool block, const std::atomic<bool>* stop)
{
    std::unique_lock lock(m_mutex);
    if (block) {
        const bool got = m_wake.wait_for(lock, IdleClose, [&] {
            return (stop && stop->load()) || !m_queue.empty();
        });
        if (!got || (stop && stop->load()))
            return false;
    } else if (m_queue.empty()) {
        return false;
    }
    folder = std::move(m_queue.front());
    m_queue.pop_front();
    // Not marked for the session's own connection: ListFolder awaits a folder that is under way,
    // and would there wait for itself.
    if (block)
        m_underWay.insert(folder);
    return true;
}

void LookAhead::giveBack(const std::string& folder)
{
    // Both changes are made under one lock, so idle() cannot see the folder as neither waiting nor
    // under way.
    std::lock_guard lock(m_mutex);
    m_underWay.erase(folder);
    m_queue.push_front(folder);
}

void LookAhead::deliver(Result result)
{
    {
        std::lock_guard lock(m_mutex);
        // Taken out first, since want() below passes over folders under way.
        m_underWay.erase(result.folder);
    }
    if (!m_active)
        return;
    // A drop of any folder counts: a listing begun at epoch 7 and delivered at 8 is fetched again.
    if (result.listed && result.epoch != m_cache.epoch()) {
        // The folder may have changed while it was listed: listed again.
        want({result.folder}, false);
        return;
    }
    // A listing the user's own request fetched meanwhile is as new, and stays.
    if (result.listed && !m_cache.find(result.folder))
        m_cache.store(result.folder, result.listing);
    if (!result.listed)
        result.listing.reset();
    m_arrived(result.folder, result.listing, result.error, result.reply);
}

void LookAhead::scheduleMain(int ms)
{
    // One timer at a time; a call while one is pending adds nothing.
    if (!m_active || m_mainScheduled)
        return;
    m_mainScheduled = true;
    QTimer::singleShot(ms, this, [this] {
        m_mainScheduled = false;
        serveOnMain();
    });
}

void LookAhead::serveOnMain()
{
    if (!m_active || m_servingMain)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return;
        // Extra connections serve it, or are logging in and will.
        const bool workersComing =
            !m_refused && m_site.connections > 0 &&
            std::any_of(m_workers.begin(), m_workers.end(),
                        [](const std::unique_ptr<Worker>& w) { return !w->finished(); });
        if (m_ready > 0 || workersComing)
            return;
    }
    // A request of the user has the connection: the look-ahead waits for its end.
    if (!m_mainFree()) {
        scheduleMain(20);
        return;
    }
    std::string folder;
    if (!takeJob(folder, false, nullptr))
        return;
    // ListFolder can process events while it waits, and a timer firing then must not start a
    // second listing on the same connection.
    m_servingMain = true;
    m_listOnMain(folder);
    m_servingMain = false;
    // One folder per turn of the event loop, so the user's requests get in between.
    scheduleMain(0);
}

bool LookAhead::underWay(const std::string& folder) const
{
    std::lock_guard lock(m_mutex);
    return m_underWay.count(folder) > 0;
}

// Must run on the windows' thread, whose events deliver the result. True also when the folder was
// not under way or its listing failed, so the caller looks in the cache again.
bool LookAhead::await(const std::string& folder, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (underWay(folder)) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(std::min<qint64>(left, 100)));
    }
    return true;
}

bool LookAhead::idle() const
{
    std::lock_guard lock(m_mutex);
    // A folder served by the session's own connection is in neither container; m_servingMain
    // stands for it.
    return m_queue.empty() && m_underWay.empty() && !m_servingMain;
}

int LookAhead::connectionsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_ready;
}

bool LookAhead::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}
