// The Internet-library operations on top of FtpConnection and the handle table.
#include "inet/core/api.h"

#include "inet/core/handles.h"
#include "inet/core/listparse.h"
#include "inet/core/localparts.h"
#include "inet/core/unguarded.h"

#include <atomic>
#include <vector>
#include <algorithm>
#include <tuple>
#include <mutex>
#include <map>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace skwinet {

namespace {

std::atomic<size_t> g_capEntries{MaxListingEntries};
std::atomic<size_t> g_capBytes{MaxListingBytes};

// A connection ready for a command: held by pointer and locked for the call.
struct Held
{
    std::shared_ptr<ConnectionObject> object;
    std::unique_lock<std::mutex> lock;
    FtpConnection* operator->() { return &object->ftp; }
    // A call that throws leaves the conversation at an unknown point: given up.
    ~Held()
    {
        if (lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
            object->ftp.breakOff();
    }
    int m_uncaught = std::uncaught_exceptions();
};

bool holdConnection(HINTERNET handle, Held& held, bool talks = true)
{
    held.object = Lookup<ConnectionObject>(handle, Kind::Connection);
    if (!held.object)
        return false;
    if (talks)
        SetLastResponse({});
    held.lock = std::unique_lock(held.object->ftp.mutex);
    if (held.object->closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (held.object->openFile) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return false;
    }
    return held.object->ftp.usable();
}

// changesFolder: a CWD, which a control connection made anew (an active-mode fallback)
// repeats.
BOOL simpleCommand(HINTERNET connection, const char* verb, const char* argument,
                   bool changesFolder = false)
{
    std::string arg;
    if (!CleanArgument(argument, arg))
        return FALSE;
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    Reply r;
    if (!c->expect(std::string(verb) + " " + arg, r))
        return FALSE;
    if (changesFolder)
        c->folderChanged(arg);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The file's size by SIZE (RFC 3659 section 4) where the server offers it, -1 otherwise.
// Asked before RETR so that a transfer that ends early can be told from a whole file.
int64_t serverSize(FtpConnection& ftp, const std::string& path)
{
    if (!ftp.hasSize())
        return -1;
    Reply r;
    if (!ftp.command("SIZE " + path, r, false) || r.code != 213 || r.text.size() < 5)
        return -1;
    int64_t value = 0;
    size_t i = 4;
    for (; i < r.text.size() && r.text[i] >= '0' && r.text[i] <= '9' && value < (INT64_MAX / 10);
         ++i)
        value = value * 10 + (r.text[i] - '0');
    return i > 4 ? value : -1;
}

// What a download must come to: SIZE, else the 150 reply's count (which some servers give
// for the rest only after a REST, so it is not used then).
void setExpected(Transfer& t, int64_t size)
{
    t.expected = size >= 0 ? size : t.offset == 0 ? t.announced : -1;
}

bool hasWildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// A cap for the server log and the message: "2000000 entries", "256 MiB".
std::string capText(size_t value, const char* unit)
{
    if (std::string(unit) == "bytes" && value % (size_t(1) << 20) == 0)
        return std::to_string(value >> 20) + " MiB";
    return std::to_string(value) + " " + unit;
}

// Stops a listing at one of its caps: the reason goes to the reply text before the
// server's answer to the cut data connection, and the error is the cap's unless the
// connection itself failed meanwhile.
bool stopListing(FtpConnection& ftp, Transfer& t, DWORD error, size_t cap, const char* unit)
{
    AppendLastResponse("The listing was stopped at " + capText(cap, unit) +
                       ", the most one listing may hold.\r\n");
    if (ftp.finishTransfer(t))
        SetLastError(error);
    return false;
}

// The longest listing line read as a line; a longer one is passed over whole (no entry
// is made of a part of it: its name would be cut).
constexpr size_t MaxListingLine = 64 * 1024;

// Reads a listing and hands each line, without its line end, to onLine as soon as it has
// arrived: the parsing then runs while the server is still producing the rest, instead of
// after the whole listing. onLine(line) gives false to stop, and the caller then ends the
// transfer; overLong() is told of each line passed over. The listing's bytes are capped.
template <class OnLine, class OverLong>
bool readLines(FtpConnection& ftp, Transfer& t, OnLine onLine, OverLong overLong)
{
    std::vector<char> chunk(256 * 1024);
    std::string pending; // a line begun in an earlier chunk
    bool skipping = false; // within a line over MaxListingLine
    size_t total = 0;
    const size_t cap = g_capBytes.load();
    const auto line = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        return onLine(text);
    };
    for (;;) {
        size_t got = 0;
        if (!ftp.readTransfer(t, chunk.data(), chunk.size(), got))
            return false;
        total += got;
        if (total > cap)
            return stopListing(ftp, t, ERROR_FTP_LISTING_TOO_LARGE, cap, "bytes");
        const char* p = chunk.data();
        const char* const end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const size_t n = (nl ? nl : end) - p;
            if (!skipping && pending.size() + n > MaxListingLine) {
                skipping = true;
                pending.clear();
                overLong();
            }
            if (!nl) {
                if (!skipping)
                    pending.append(p, n);
                break;
            }
            bool go = true;
            if (skipping) {
                skipping = false;
            } else if (pending.empty()) {
                go = line(std::string_view(p, n));
            } else {
                pending.append(p, n);
                go = line(pending);
                pending.clear();
            }
            if (!go)
                return false;
            p = nl + 1;
        }
        if (got < chunk.size()) {
            return skipping || pending.empty() || line(pending);
        }
    }
}

// The connection's lock, taken at once, or after making the call of another thread that
// holds it fail (a Cancel closing the handle of a stalled transfer).
std::unique_lock<std::mutex> lockInterrupting(FtpConnection& ftp)
{
    std::unique_lock lock(ftp.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        ftp.interrupt();
        lock.lock();
    }
    return lock;
}

void closeFile(FileObject& file, bool& ok)
{
    auto& conn = *file.connection;
    auto lock = lockInterrupting(conn.ftp);
    if (conn.openFile == file.id) {
        ok = conn.ftp.finishTransfer(file.transfer);
        conn.openFile = 0;
    }
}

void closeObject(const std::shared_ptr<Object>& object, bool& ok)
{
    switch (object->kind) {
    case Kind::File:
        closeFile(static_cast<FileObject&>(*object), ok);
        break;
    case Kind::Connection: {
        auto& conn = static_cast<ConnectionObject&>(*object);
        auto lock = lockInterrupting(conn.ftp);
        conn.ftp.quit();
        break;
    }
    case Kind::Session: {
        auto& session = static_cast<SessionObject&>(*object);
        std::lock_guard lock(session.pendingMutex);
        for (const auto& c : session.pending)
            c->ftp.interrupt();
        for (const auto& c : session.pendingOther)
            c->interrupt();
        break;
    }
    case Kind::Find:
        break;
    case Kind::SftpConnection:
    case Kind::SftpFile:
        object->close(ok);
        break;
    }
}

// ---- listings by STAT with a path (RFC 959 section 4.1.3) ----

// What STAT gave for a server (ServerKey) in this process: 0 not yet checked, 1 the same
// entries as LIST, -1 given up (refused, or any difference).
std::mutex g_statMutex;
std::map<std::string, int> g_statVerdicts;

int StatVerdict(const std::string& key)
{
    std::lock_guard lock(g_statMutex);
    auto it = g_statVerdicts.find(key);
    return it == g_statVerdicts.end() ? 0 : it->second;
}

void SetStatVerdict(const std::string& key, int verdict)
{
    std::lock_guard lock(g_statMutex);
    g_statVerdicts[key] = verdict;
}

// A folder STAT may name: absolute, and nothing a server could read as a pattern or an
// option of its listing command.
bool StatablePath(const std::string& folder)
{
    return !folder.empty() && folder.front() == '/' &&
           folder.find_first_of("*?[]{}~\\") == std::string::npos;
}

// Name, folder or not, and a file's size: what a listing must agree on.
using Shape = std::vector<std::tuple<std::string, bool, uint64_t>>;

void AddShape(Shape& shape, const std::string& name, bool dir, uint64_t size)
{
    if (name == "." || name == "..")
        return;
    shape.emplace_back(name, dir, dir ? 0 : size);
}

// Once per server: the folder's STAT against the LIST (or MLSD) just read. The same
// entries make STAT the listing from then on; anything else, and STAT is never used.
void CheckStat(FtpConnection& ftp, const std::string& folder, const std::string& key,
               ServerSystem system, int64_t now, const FindList& listed)
{
    Shape fromList, fromStat;
    WIN32_FIND_DATAA data{};
    for (size_t i = 0; i < listed.size(); ++i) {
        listed.fill(i, data);
        const std::string name(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
        AddShape(fromList, name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                 (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    ListingReader reader(system, now, false);
    ListEntry e;
    bool tooMany = false;
    Reply r;
    const bool got = ftp.statListing(
        folder,
        [&](std::string_view line) {
            if (reader.Line(line, e) && e.name.size() < static_cast<size_t>(FIND_NAME_SIZE) &&
                e.name.find('\0') == std::string::npos)
                AddShape(fromStat, e.name, e.isDir && !e.isLink, e.size);
            tooMany = fromStat.size() > fromList.size() + 2;
            return !tooMany;
        },
        g_capBytes.load(), r);
    reader.Finish();
    std::sort(fromList.begin(), fromList.end());
    std::sort(fromStat.begin(), fromStat.end());
    const bool same = got && !tooMany && reader.Unreadable() == 0 && fromList == fromStat;
    SetStatVerdict(key, same ? 1 : -1);
}

// The end of a listing: the lines no parser read go to the reply text (the callers put it
// into their server log), and the find handle is made.
HINTERNET finishFind(uintptr_t connectionId, const std::shared_ptr<FindObject>& find,
                     ListingReader& reader, WIN32_FIND_DATAA* findData)
{
    reader.Finish();
    AppendLastResponse(reader.Report());
    return HandOutFind(find, connectionId, findData);
}

void skippedSummary(size_t skipped, size_t shown)
{
    if (skipped > shown)
        AppendLastResponse("Skipped " + std::to_string(skipped - shown) +
                           " more listed names that cannot be carried whole.\r\n");
}

// A STAT listing stopped at a cap: its reply was read whole, so the connection is in step.
HINTERNET stopListingAtCap(DWORD error, size_t cap, const char* unit)
{
    AppendLastResponse("The listing was stopped at " + capText(cap, unit) +
                       ", the most one listing may hold.\r\n");
    SetLastError(error);
    return nullptr;
}

} // namespace

namespace unguarded {

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char*, const char*, DWORD)
{
    SetLastResponse({});
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        // No proxy support: better a clear refusal than traffic that bypasses it.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<SessionObject>();
    s->agent = agent ? agent : "";
    HINTERNET h = AddHandle(s, 0);
    SetLastError(ERROR_SUCCESS);
    return h;
}

HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR)
{
    SetLastResponse({});
    auto s = Lookup<SessionObject>(session, Kind::Session);
    if (!s)
        return nullptr;
    std::string host, user, pass;
    if (service != INTERNET_SERVICE_FTP || !CleanArgument(serverName, host) ||
        !CleanArgument(userName ? userName : "", user, true) ||
        !CleanArgument(password ? password : "", pass, true)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (user.empty()) {
        // The anonymous log-in of RFC 1635.
        user = "anonymous";
        if (pass.empty())
            pass = "guest@";
    }
    auto c = std::make_shared<ConnectionObject>();
    {
        std::lock_guard lock(s->pendingMutex);
        s->pending.push_back(c);
    }
    if (s->closed)
        c->ftp.interrupt();
    const TlsMode tls = (flags & INTERNET_FLAG_SECURE)           ? TlsMode::Required
                        : (flags & INTERNET_FLAG_TLS_IF_OFFERED) ? TlsMode::IfOffered
                                                                 : TlsMode::Off;
    c->ftp.setReviveIdle((flags & INTERNET_FLAG_RECONNECT_IDLE) != 0);
    bool ok = c->ftp.open(host, port, user, pass, (flags & INTERNET_FLAG_PASSIVE) != 0, tls);
    {
        std::lock_guard lock(s->pendingMutex);
        std::erase(s->pending, c);
    }
    // The connection keeps the password for a new log-in (FtpConnection::open); this copy
    // goes.
    std::fill(pass.begin(), pass.end(), '\0');
    if (!ok) {
        c->ftp.quit();
        return nullptr;
    }
    if (s->closed) {
        c->ftp.quit();
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HINTERNET h = AddHandle(c, reinterpret_cast<uintptr_t>(session));
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FtpGetCurrentDirectoryA(HINTERNET connection, char* directory, DWORD* length)
{
    if (!directory || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    Reply r;
    if (!c->expect("PWD", r))
        return FALSE;
    // RFC 959 appendix II: 257 "dir" with a quote inside the name doubled.
    size_t open = r.text.find('"');
    if (r.code != 257 || open == std::string::npos) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    // Without its closing quote the name's end is unknown: no folder is better than a
    // wrong one that every later command would be sent to.
    std::string path;
    bool closed = false;
    for (size_t i = open + 1; i < r.text.size(); ++i) {
        if (r.text[i] == '"') {
            if (i + 1 < r.text.size() && r.text[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            closed = true;
            break;
        }
        if (r.text[i] == '\r' || r.text[i] == '\n')
            break;
        path += r.text[i];
    }
    if (!closed || path.empty()) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    return CopyPathOut(path, directory, length);
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, const char* directory)
{
    return simpleCommand(connection, "CWD", directory, true);
}

BOOL FtpCreateDirectoryA(HINTERNET connection, const char* directory)
{
    return simpleCommand(connection, "MKD", directory);
}

BOOL FtpRemoveDirectoryA(HINTERNET connection, const char* directory)
{
    return simpleCommand(connection, "RMD", directory);
}

BOOL FtpDeleteFileA(HINTERNET connection, const char* fileName)
{
    return simpleCommand(connection, "DELE", fileName);
}

BOOL FtpRenameFileA(HINTERNET connection, const char* existing, const char* newName)
{
    std::string from, to;
    if (!CleanArgument(existing, from) || !CleanArgument(newName, to))
        return FALSE;
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    Reply r;
    // RFC 959 section 4.1.3: RNFR answers 350, then RNTO does the rename.
    if (!c->command("RNFR " + from, r))
        return FALSE;
    if (r.code != 350) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    if (!c->expect("RNTO " + to, r))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINTERNET FtpFindFirstFileA(HINTERNET connection, const char* searchFile,
                            WIN32_FIND_DATAA* findData, DWORD, DWORD_PTR)
{
    std::string pattern;
    if (!CleanArgument(searchFile ? searchFile : "", pattern, true))
        return nullptr;
    Held c;
    if (!holdConnection(connection, c))
        return nullptr;
    // The folder part is listed; the last part is matched here, by the Windows
    // wildcard rules the callers expect, whatever the server would do with it.
    std::string folder, name = pattern;
    if (size_t slash = pattern.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : pattern.substr(0, slash);
        name = pattern.substr(slash + 1);
    }
    if (name.empty())
        name = "*";
    const bool mlsd = c->hasMlst();
    std::string command = mlsd ? "MLSD" : "LIST";
    if (!folder.empty())
        command += " " + folder;
    auto find = std::make_shared<FindObject>();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const bool wild = hasWildcard(name);
    // The callers' "*.*" (and "*") match every name: no test per entry.
    const bool every = name == "*" || name == "*.*";
    const size_t capEntries = g_capEntries.load();
    bool capped = false, full = false;
    // Names too long to carry whole: the first few named, the others counted.
    constexpr size_t ShownSkipped = 5;
    size_t skipped = 0;
    const auto skip = [&](const std::string& what) {
        if (++skipped <= ShownSkipped)
            AppendLastResponse("Skipped " + what + " that cannot be carried whole.\r\n");
    };
    ListEntry e;
    const auto take = [&](ListingReader& reader, std::string_view line) {
        if (!reader.Line(line, e))
            return true;
        if (!every && (wild ? !WildcardMatch(name, e.name) : e.name != name))
            return true;
        if (e.name.size() >= static_cast<size_t>(FIND_NAME_SIZE) ||
            e.name.find('\0') != std::string::npos) {
            // Never a cut name: download, delete and rename would act on another file.
            skip("a listed name of " + std::to_string(e.name.size()) + " bytes");
            return true;
        }
        if (find->entries.size() == capEntries) {
            capped = true;
            return false;
        }
        if (!find->entries.add(e)) {
            full = true;
            return false;
        }
        return true;
    };
    const ServerSystem system = SystemOfSyst(c->systemReply());
    const std::string key = c->serverKey();
    // Only where round trips count: on a short link the check would cost more than STAT saves.
    const bool statable = c->longLink() && StatablePath(folder);
    if (statable && StatVerdict(key) > 0) {
        ListingReader reader(system, now, false);
        Reply r;
        if (c->statListing(folder, [&](std::string_view line) { return take(reader, line); },
                           g_capBytes.load(), r)) {
            skippedSummary(skipped, ShownSkipped);
            if (capped)
                return stopListingAtCap(ERROR_FTP_LISTING_TOO_MANY_ENTRIES, capEntries, "entries");
            if (full)
                return stopListingAtCap(ERROR_FTP_LISTING_TOO_LARGE, g_capBytes.load(), "bytes");
            return finishFind(c.object->id, find, reader, findData);
        }
        if (r.code == 0)
            return nullptr; // the connection failed
        // Refused now: LIST from here on.
        SetStatVerdict(key, -1);
        find = std::make_shared<FindObject>();
        skipped = 0;
    }
    Transfer t;
    if (!c->openTransfer(command, false, t))
        return nullptr;
    ListingReader reader(system, now, mlsd);
    const bool listed = readLines(
        c.object->ftp, t, [&](std::string_view line) { return take(reader, line); },
        [&] { skip("a listing line of more than " + std::to_string(MaxListingLine) + " bytes"); });
    skippedSummary(skipped, ShownSkipped);
    if (capped)
        stopListing(c.object->ftp, t, ERROR_FTP_LISTING_TOO_MANY_ENTRIES, capEntries, "entries");
    else if (full)
        stopListing(c.object->ftp, t, ERROR_FTP_LISTING_TOO_LARGE, g_capBytes.load(), "bytes");
    if (!listed)
        return nullptr;
    // Not on a connection's first listing: the session's first one (its log-in folder) is
    // what the user waits for; the connections made after it check.
    if (every && statable && StatVerdict(key) == 0 && !capped && !full &&
        c->listingsMade()++ > 0)
        CheckStat(c.object->ftp, folder, key, system, now, find->entries);
    return finishFind(c.object->id, find, reader, findData);
}

BOOL InternetFindNextFileA(HINTERNET handle, void* findData)
{
    auto find = Lookup<FindObject>(handle, Kind::Find);
    if (!find)
        return FALSE;
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (findData)
        find->entries.fill(find->next, *static_cast<WIN32_FIND_DATAA*>(findData));
    ++find->next;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FtpGetFileA(HINTERNET connection, const char* remoteFile, const char* newFile,
                 BOOL failIfExists, DWORD, DWORD, DWORD_PTR)
{
    std::string remote, local;
    if (!CleanArgument(remoteFile, remote) || !CleanArgument(newFile, local))
        return FALSE;
    struct stat st;
    if (failIfExists && ::lstat(local.c_str(), &st) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    const int64_t size = serverSize(c.object->ftp, remote);
    Transfer t;
    if (!c->openTransfer("RETR " + remote, false, t))
        return FALSE;
    setExpected(t, size);

    // The data go to a new file beside the target, which replaces the target only once
    // the server confirmed the whole file: a failed download never leaves a torn file
    // under the real name, and an existing file survives it.
    std::string part;
    const int fd = MakePartFile(local, part);
    if (fd < 0) {
        DWORD e = ErrnoToError(errno);
        c->finishTransfer(t);
        SetLastError(e);
        return FALSE;
    }
    // The data go from the socket into the file, by the kernel where it can.
    bool ok = true;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        size_t got = 0;
        int localError = 0;
        if (!c->readTransferToFile(t, fd, FtpConnection::DataBufferSize, got, localError)) {
            ok = false;
            error = localError ? ErrnoToError(localError) : GetLastError();
            c->finishTransfer(t);
            break;
        }
        if (got < FtpConnection::DataBufferSize)
            break;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = ErrnoToError(errno);
    }
    if (!ok)
        ::unlink(part.c_str());
    if (!ok || !ReplaceWithPart(part, local, failIfExists, error)) {
        SetLastError(error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FtpPutFileA(HINTERNET connection, const char* localFile, const char* newRemoteFile, DWORD,
                 DWORD_PTR)
{
    std::string local, remote;
    if (!CleanArgument(localFile, local) || !CleanArgument(newRemoteFile, remote))
        return FALSE;
    // The local file is opened before anything is sent, so a missing file costs no
    // empty file on the server.
    struct stat st;
    const int fd = OpenUploadSource(local, st);
    if (fd < 0)
        return FALSE;
    Held c;
    if (!holdConnection(connection, c)) {
        ::close(fd);
        return FALSE;
    }
    Transfer t;
    if (!c->openTransfer("STOR " + remote, true, t)) {
        ::close(fd);
        return FALSE;
    }
    // The file goes from the disk into the socket, by the kernel where it can; a file
    // that shrinks while it is sent fails rather than leave a short file on the server.
    size_t sent = 0;
    int localError = 0;
    bool ok = c->writeTransferFromFile(t, fd, static_cast<size_t>(st.st_size), sent, localError);
    const DWORD error = localError ? ErrnoToError(localError) : GetLastError();
    ::close(fd);
    if (!ok) {
        // The server keeps what it got; the caller learns it is incomplete.
        c->finishTransfer(t);
        SetLastError(error);
        return FALSE;
    }
    if (!c->finishTransfer(t))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINTERNET FtpOpenFileA(HINTERNET connection, const char* fileName, DWORD access, DWORD, DWORD_PTR)
{
    std::string name;
    if (!CleanArgument(fileName, name))
        return nullptr;
    const bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    if (read == write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Held c;
    if (!holdConnection(connection, c))
        return nullptr;
    auto file = std::make_shared<FileObject>();
    file->connection = c.object;
    // One round trip less per file: most servers give the size in their opening reply
    // ("150 ... (1234 bytes)"), so SIZE goes first only for a restart, whose opening reply
    // may count the rest alone, and otherwise after the data where the reply gave none.
    const bool restart = c->restartPending();
    const int64_t size = read && restart ? serverSize(c.object->ftp, name) : -1;
    if (!c->openTransfer((read ? "RETR " : "STOR ") + name, write, file->transfer))
        return nullptr;
    if (read) {
        setExpected(file->transfer, size);
        if (file->transfer.expected < 0 && !restart && c->hasSize())
            file->sizeAfter = name;
    }
    HINTERNET h = AddHandle(file, c.object->id);
    c.object->openFile = file->id;
    SetLastError(ERROR_SUCCESS);
    return h;
}

namespace {

struct HeldFile
{
    std::shared_ptr<FileObject> object;
    std::unique_lock<std::mutex> lock;
    ~HeldFile()
    {
        if (lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
            object->connection->ftp.breakOff();
    }
    int m_uncaught = std::uncaught_exceptions();
};

// The open file behind handle for a read or a write of count bytes at buffer, its
// connection's lock held from here on; done is zeroed first. False with the error set
// when the arguments or the handle will not do.
bool holdFile(HINTERNET handle, const void* buffer, DWORD count, DWORD* done, HeldFile& held)
{
    if (done)
        *done = 0;
    held.object = Lookup<FileObject>(handle, Kind::File);
    if (!held.object)
        return false;
    if (!done || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    held.lock = std::unique_lock(held.object->connection->ftp.mutex);
    if (held.object->closed || held.object->connection->openFile != held.object->id) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// A download whose size came neither before it nor in its opening reply: once its data
// have ended with a 2xx, what the server holds says whether that was the whole file, as
// a SIZE before the RETR would have. False, with the error set, when it was not.
bool wholeBySizeAfter(FileObject& file)
{
    Transfer& t = file.transfer;
    if (!t.finished || file.sizeAfter.empty())
        return true;
    t.expected = serverSize(file.connection->ftp, file.sizeAfter);
    file.sizeAfter.clear();
    if (t.expected >= 0 && t.received < static_cast<uint64_t>(t.expected)) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    return true;
}

// The forms of InternetReadFile and InternetWriteFile with a local file: move is the
// connection's readTransferToFile or writeTransferFromFile.
using FileMove = bool (FtpConnection::*)(Transfer&, int, size_t, size_t&, int&);
BOOL moveWithFile(HINTERNET handle, int fd, DWORD count, DWORD* done, FileMove move)
{
    HeldFile file;
    if (!holdFile(handle, &fd, count, done, file))
        return FALSE;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t moved = 0;
    int localError = 0;
    const bool ok =
        (file.object->connection->ftp.*move)(file.object->transfer, fd, count, moved, localError);
    // What reached the file is counted on a failure too: the partial file holds it.
    *done = static_cast<DWORD>(moved);
    if (!ok || !wholeBySizeAfter(*file.object))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead)
{
    HeldFile file;
    if (!holdFile(handle, buffer, bytesToRead, bytesRead, file))
        return FALSE;
    size_t got = 0;
    FtpConnection& ftp = file.object->connection->ftp;
    Transfer& t = file.object->transfer;
    if (!ftp.readTransfer(t, static_cast<char*>(buffer), bytesToRead, got))
        return FALSE;
    if (!wholeBySizeAfter(*file.object))
        return FALSE; // the last block is refused with the failure, as readTransfer does
    *bytesRead = static_cast<DWORD>(got);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetWriteFile(HINTERNET handle, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten)
{
    HeldFile file;
    if (!holdFile(handle, buffer, bytesToWrite, bytesWritten, file))
        return FALSE;
    if (!file.object->connection->ftp.writeTransfer(file.object->transfer,
                                                    static_cast<const char*>(buffer), bytesToWrite))
        return FALSE;
    *bytesWritten = bytesToWrite;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetReadFileToFile(HINTERNET handle, int fd, DWORD bytesToRead, DWORD* bytesRead)
{
    return moveWithFile(handle, fd, bytesToRead, bytesRead, &FtpConnection::readTransferToFile);
}

BOOL InternetWriteFileFromFile(HINTERNET handle, int fd, DWORD bytesToWrite, DWORD* bytesWritten)
{
    return moveWithFile(handle, fd, bytesToWrite, bytesWritten,
                        &FtpConnection::writeTransferFromFile);
}

DWORD FtpGetFileSize(HINTERNET handle, DWORD* sizeHigh)
{
    HeldFile file;
    DWORD none = 0;
    if (!holdFile(handle, nullptr, 0, &none, file)) {
        if (sizeHigh)
            *sizeHigh = 0xffffffffu;
        return 0xffffffffu;
    }
    // -1: neither SIZE nor the server's opening reply gave it.
    return SplitSize(file.object->transfer.expected, sizeHigh);
}

BOOL FtpCommandA(HINTERNET connection, BOOL expectResponse, DWORD, const char* command,
                 DWORD_PTR, HINTERNET* ftpCommand)
{
    if (ftpCommand)
        *ftpCommand = nullptr;
    std::string line;
    if (!CleanArgument(command, line))
        return FALSE;
    // Commands with a data connection go through the file and find operations.
    if (expectResponse) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    // REST must immediately precede its RETR (RFC 959 section 4.1.3), after the data
    // connection's EPRT or EPSV: it is kept and sent by the next transfer.
    if (line.size() > 5 && (line.compare(0, 5, "REST ") == 0 || line.compare(0, 5, "rest ") == 0)) {
        const std::string digits = line.substr(5);
        if (digits.empty() || digits.size() > 19 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!c->hasRestStream()) {
            SetLastResponse("502 REST STREAM is not offered by this server.\r\n");
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return FALSE;
        }
        c->setRestart(std::stoull(digits));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    Reply r;
    if (!c->expect(line, r, true))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    if (!handle) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    auto objects = RemoveHandle(handle);
    if (objects.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A file handle's final reply belongs to this call.
    if (objects.back()->kind == Kind::File)
        SetLastResponse({});
    bool ok = true;
    for (const auto& object : objects) {
        bool own = true;
        closeObject(object, own);
        if (object == objects.back())
            ok = own;
    }
    if (!ok)
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace unguarded

void SetListingCaps(const ListingCaps& caps)
{
    if (caps.entries > 0)
        g_capEntries = caps.entries;
    if (caps.bytes > 0)
        g_capBytes = caps.bytes;
}

ListingCaps CurrentListingCaps()
{
    return {g_capEntries.load(), g_capBytes.load()};
}

bool ReadyAtOnce(HINTERNET handle, DWORD count)
{
    auto file = Lookup<FileObject>(handle, Kind::File);
    if (!file)
        return false;
    std::unique_lock lock(file->connection->ftp.mutex, std::try_to_lock);
    if (!lock.owns_lock() || file->closed || file->connection->openFile != file->id)
        return false;
    const Transfer& t = file->transfer;
    if (t.finished)
        return true;
    // A write that the buffer's room can hold never waits: what the socket does not take
    // at once is kept there.
    if (t.upload)
        return t.len - t.pos + count <= FtpConnection::DataBufferSize;
    // Strictly more than asked: taking the last buffered byte may end the data, and the
    // end waits for the server's final reply. Bytes the kernel already holds count too:
    // one recv then covers the read without a wait, so a refill of the buffer costs no
    // hand-over to another thread.
    const size_t buffered = t.len - t.pos;
    if (buffered > count)
        return true;
    // Over TLS the kernel's bytes are records: only bytes past a whole record of the
    // largest size (RFC 8446 section 5.2) are sure to give data without a wait.
    if (t.eof || !t.data.valid())
        return false;
    if (t.tls && buffered + t.tls->pending() > count)
        return true;
    const size_t record = t.tls ? (size_t(16) << 10) + 512 : 0;
    return buffered + QueuedBytes(t.data.fd()) > count + record;
}

} // namespace skwinet
