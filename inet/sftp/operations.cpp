// The Internet-library operations of SFTP sites, on SftpConnection and the one handle
// table. Sessions, find handles, the last response and closing are shared with FTP.
#include "common/datetext.h"
#include "inet/core/api.h"
#include "inet/core/handles.h"
#include "inet/core/listparse.h"
#include "inet/core/localparts.h"
#include "inet/core/protocols.h"
#include "inet/core/unguarded.h"
#include "inet/sftp/sftpconnection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace skwinet {

namespace {

// The connection's lock, taken at once, or after making the call of another thread that
// holds it fail (a Cancel closing the handle of a stalled transfer).
std::unique_lock<std::mutex> lockInterrupting(SftpConnection& sftp)
{
    // interrupt() is called without the mutex, because the thread that holds it may be stuck in a
    // network call. Waiting for the lock first would mean waiting for the very transfer that is to
    // be stopped.
    std::unique_lock lock(sftp.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        sftp.interrupt();
        lock.lock();
    }
    return lock;
}

// One SFTP log-in in the handle table. At most one file is open on it at a time, and sftp.mutex is
// held over each use of the connection and of the state kept beside it; only interrupt() goes
// without it.
struct SftpConnectionObject : Object
{
    SftpConnectionObject() : Object(Kind::SftpConnection) {}
    SftpConnection sftp;
    // The id of the SftpFileObject that has the connection, 0 for none. While it is set,
    // holdConnection refuses every other operation, and holdFile accepts only the file with this
    // id.
    uintptr_t openFile = 0;  // guarded by sftp.mutex
    int64_t restart = -1;    // a "REST n" for the next open file
    std::string copySource;  // a "SITE CPFR path" for the next "SITE CPTO"
    // The attributes of the last "MDTM" or "SIZE", for the other of the two when it
    // follows at once (callers ask both of one file; the server is asked once), or of an
    // upload as its close left it; a question answered from them once is asked anew.
    // A rename of the file takes them along; any other operation forgets them.
    std::string statPath;
    // One flag for each question, so both can be answered once from the same stat: SIZE, then MDTM
    // costs one request, while SIZE, MDTM, MDTM costs two.
    bool statSizeAnswered = false;
    bool statDateAnswered = false;
    SftpAttributes statAttributes;
    void close(bool& ok) override
    {
        // The lock is held while quitting so that no other thread is in the middle of a request on
        // the connection when it ends.
        auto lock = lockInterrupting(sftp);
        sftp.quit();
        ok = true;
    }
    // Takes no lock: it has to reach a connection whose mutex another thread holds.
    void interrupt() override { sftp.interrupt(); }
};

// A file open for reading or writing through its own handle. Its transfer runs over the
// connection's channel, so it is guarded by the connection's mutex and has none of its own.
struct SftpFileObject : Object
{
    SftpFileObject() : Object(Kind::SftpFile) {}
    // Shared ownership keeps the connection object, and with it the mutex that close() locks,
    // alive as long as the file object exists.
    std::shared_ptr<SftpConnectionObject> connection;
    SftpTransfer transfer; // guarded by connection->sftp.mutex
    void close(bool& ok) override
    {
        auto lock = lockInterrupting(connection->sftp);
        // A file that is no longer the connection's open one has nothing to finish, and ok then
        // stays as the caller set it.
        if (connection->openFile == id) {
            ok = connection->sftp.finish(transfer);
            // Cleared even when finish() failed, since otherwise every later operation on the
            // connection would be refused as a transfer in progress.
            connection->openFile = 0;
            // An upload's SIZE that follows (the caller's check) is answered with the
            // attributes the server gave behind the last write.
            if (ok && transfer.closedAttributesKnown) {
                connection->statPath = transfer.path;
                // Both flags are reset, so one SIZE and one MDTM after the upload can each be
                // answered without a request.
                connection->statSizeAnswered = connection->statDateAnswered = false;
                connection->statAttributes = transfer.closedAttributes;
            }
        }
    }
};

// A connection locked for the length of one operation. The lock is declared after the object, so
// it is released before the reference that keeps the mutex alive. If an exception leaves the
// scope, the connection is broken off while still locked, as a request may be half sent or its
// answer half read.
struct Held
{
    std::shared_ptr<SftpConnectionObject> object;
    std::unique_lock<std::mutex> lock;
    SftpConnection* operator->() { return &object->sftp; }
    ~Held()
    {
        if (lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
            object->sftp.breakOff();
    }
    // The count at construction is compared, not just tested for zero, so that a Held made while
    // some earlier exception is already unwinding does not break the connection off without cause.
    int m_uncaught = std::uncaught_exceptions();
};

// Looks up and locks the connection and checks that it can take a new operation. On false the
// caller returns at once with the error set here or below, and Held's destructor releases the lock
// if it was taken. With keepStat the caller must take statPath itself and decide whether it is
// still valid.
bool holdConnection(HINTERNET handle, Held& held, bool keepStat = false)
{
    held.object = Lookup<SftpConnectionObject>(handle, Kind::SftpConnection);
    if (!held.object)
        return false;
    SetLastResponse({});
    held.lock = std::unique_lock(held.object->sftp.mutex);
    if (!keepStat)
        held.object->statPath.clear();
    // Checked only once the lock is held: another thread may have closed the handle while this one
    // was waiting.
    if (held.object->closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (held.object->openFile) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return false;
    }
    return held.object->sftp.usable();
}

// On failure the error is left as the failing call set it; on success it is cleared, so that an
// older error does not linger.
BOOL done(bool ok)
{
    if (!ok)
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Turns an SFTP entry into the form the shared find handles keep. Attributes the server left out
// become 0 or false: no size gives 0, no times gives 0, no permissions means not read-only.
ListEntry entryOf(const SftpEntry& e)
{
    ListEntry out;
    out.name = e.name;
    const SftpAttributes& a = e.attributes;
    out.isDir = a.isDir();
    out.size = a.hasSize ? a.size : 0;
    out.lastWrite = a.hasTimes ? FileTimeFromUnix(a.mtime) : 0;
    // Octal 0200 is the owner's write bit: mode 0444 is read-only, 0644 is not.
    out.readOnly = a.hasPermissions && (a.permissions & 0200) == 0;
    if (a.isLink()) {
        // A link shows what it points at (a folder opens as one) and names its target.
        out.isLink = true;
        out.linkTarget = e.linkTarget;
        // A link that could not be followed keeps its own size and is not shown as a folder.
        if (e.hasFollowed) {
            out.isDir = e.followed.isDir();
            out.size = e.followed.hasSize ? e.followed.size : 0;
        }
    }
    if (out.isDir)
        out.size = 0;
    return out;
}

bool hasWildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// Formats the time in UTC, as MDTM replies need, so 86400 becomes "19700102000000". gmtime_r fills
// a local tm, so threads do not share a buffer.
std::string mdtmText(uint32_t mtime)
{
    const time_t t = static_cast<time_t>(mtime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

} // namespace

namespace sftp {

// Opens the connection before any handle for it exists. Until then it is reachable only through
// the session's pendingOther list, so it is entered there before the blocking open and taken out
// afterwards. The session's closed flag is tested before the open, after a failure and after a
// success.
HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD, DWORD, DWORD_PTR)
{
    SetLastResponse({});
    auto s = Lookup<SessionObject>(session, Kind::Session);
    if (!s)
        return nullptr;
    std::string host, user, pass;
    if (!CleanArgument(serverName, host) || !CleanArgument(userName ? userName : "", user, true) ||
        !CleanArgument(password ? password : "", pass, true))
        return nullptr;
    // Removes as many characters as the scheme has without comparing them, so serverName must
    // begin with SftpScheme.
    host.erase(0, std::strlen(SftpScheme));
    // A port the caller names counts where the site's text gives none; FTP's default port
    // stands for "the protocol's own".
    std::string h;
    uint16_t p = 0;
    // With port 2222, "host" becomes "host:2222", while "host:22" stays as it is. Port 0 and the
    // FTP default add nothing.
    if (port != 0 && port != INTERNET_DEFAULT_FTP_PORT && SplitSftpHost(host, h, p) &&
        host.find(':') == std::string::npos)
        host += ":" + std::to_string(port);
    auto c = std::make_shared<SftpConnectionObject>();
    {
        std::lock_guard lock(s->pendingMutex);
        s->pendingOther.push_back(c);
    }
    // Tested after the entry in the list: a close that came before it would not have found this
    // connection there to interrupt.
    if (s->closed)
        c->sftp.interrupt();
    bool ok = c->sftp.open(host, user, pass);
    {
        std::lock_guard lock(s->pendingMutex);
        std::erase(s->pendingOther, std::static_pointer_cast<Object>(c));
    }
    std::fill(pass.begin(), pass.end(), '\0');
    if (!ok) {
        // The error is read before quit(), which may set another. If the session was closed
        // meanwhile, the failure is reported as an invalid handle instead of as a network error.
        const DWORD error = GetLastError();
        c->sftp.quit();
        SetLastError(s->closed ? ERROR_INVALID_HANDLE : error);
        return nullptr;
    }
    // The open may succeed just as the session closes. No handle is handed out then, since its
    // session is already gone.
    if (s->closed) {
        c->sftp.quit();
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HINTERNET handle = AddHandle(c, reinterpret_cast<uintptr_t>(session));
    SetLastError(ERROR_SUCCESS);
    return handle;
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
    const std::string& path = c->folder();
    // The reply has the form of FTP's answer to PWD, for example: 257 "/pub" is the current
    // folder.
    AppendLastResponse("257 \"" + path + "\" is the current folder\r\n");
    return CopyPathOut(path, directory, length);
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, const char* directory)
{
    std::string dir;
    if (!CleanArgument(directory, dir))
        return FALSE;
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    // SFTP has no request for changing folders. The current folder is only a path kept on this
    // side and joined to relative names by absolute(), so it is checked with a stat before it is
    // set.
    const std::string path = c->absolute(dir);
    SftpAttributes a;
    if (!c->stat(path, a, true))
        return FALSE;
    if (!a.isDir()) {
        AppendLastResponse("550 " + path + ": not a folder\r\n");
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    c->setFolder(path);
    AppendLastResponse("250 The current folder is " + path + "\r\n");
    return done(true);
}

// Splits the search into a folder and a name, then either asks for the one name or lists the
// folder in batches. Both ways pass their entries through keep, which fills the find object. A
// listing that reaches a cap fails as a whole and is not handed out cut short.
HINTERNET FtpFindFirstFileA(HINTERNET connection, const char* searchFile,
                            WIN32_FIND_DATAA* findData, DWORD, DWORD_PTR)
{
    std::string pattern;
    if (!CleanArgument(searchFile ? searchFile : "", pattern, true))
        return nullptr;
    Held c;
    if (!holdConnection(connection, c))
        return nullptr;
    std::string folder, name = pattern;
    if (size_t slash = pattern.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : pattern.substr(0, slash);
        name = pattern.substr(slash + 1);
    }
    if (name.empty())
        name = "*";
    folder = c->absolute(folder.empty() ? "." : folder);
    auto find = std::make_shared<FindObject>();
    const size_t capEntries = CurrentListingCaps().entries;
    size_t skipped = 0;
    bool capped = false;
    // Returns false only to stop the listing at a cap. A name that is skipped returns true, so the
    // entries after it are still read.
    const auto keep = [&](const SftpEntry& e) {
        // A name of FIND_NAME_SIZE bytes would leave no room for the terminating null, and a null
        // inside a name would end it early.
        if (e.name.size() >= static_cast<size_t>(FIND_NAME_SIZE) ||
            e.name.find('\0') != std::string::npos) {
            // Never a cut name: download, delete and rename would act on another file.
            if (++skipped <= 5)
                AppendLastResponse("Skipped a listed name of " + std::to_string(e.name.size()) +
                                   " bytes that cannot be carried whole.\r\n");
            return true;
        }
        // Tested before adding, so a folder with exactly capEntries entries is listed whole and
        // only one more makes the call fail.
        if (find->entries.size() == capEntries) {
            capped = true;
            return false;
        }
        const ListEntry entry = entryOf(e);
        if (!find->entries.add(entry)) {
            capped = true;
            return false;
        }
        return true;
    };
    if (!hasWildcard(name)) {
        // One name: its attributes alone, not the whole folder's listing.
        std::vector<SftpEntry> one(1);
        one[0].name = name;
        // The root already ends in a slash; without this case the path would become "//name".
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        if (!c->stat(path, one[0].attributes, false)) {
            // A connection that broke keeps its own error. On one that still works, a failed stat
            // is reported as nothing found, the way a listing without a match is.
            if (!c->usable())
                return nullptr;
            SetLastError(ERROR_NO_MORE_FILES);
            return nullptr;
        }
        SetLastResponse({});
        if (!c->lookUpLinks(folder, one))
            return nullptr;
        keep(one[0]);
    } else {
        // "*.*" matches everything, as on Windows, including names without a dot.
        const bool every = name == "*" || name == "*.*";
        // The batch is filtered before its links are looked up, so links that do not match cost no
        // requests.
        const bool listed = c->list(folder, [&](std::vector<SftpEntry>& batch) {
            if (!every)
                std::erase_if(batch, [&](const SftpEntry& e) { return !WildcardMatch(name, e.name); });
            if (!c->lookUpLinks(folder, batch))
                return false;
            for (const SftpEntry& e : batch)
                if (!keep(e))
                    return false;
            return true;
        });
        if (!listed)
            return nullptr;
    }
    if (capped) {
        AppendLastResponse("The listing was stopped at " + std::to_string(capEntries) +
                           " entries, the most one listing may hold.\r\n");
        SetLastError(ERROR_FTP_LISTING_TOO_MANY_ENTRIES);
        return nullptr;
    }
    return HandOutFind(find, c.object->id, findData);
}

BOOL FtpCreateDirectoryA(HINTERNET connection, const char* directory)
{
    std::string dir;
    if (!CleanArgument(directory, dir))
        return FALSE;
    Held c;
    // done() is reached only when the connection was held, so a refusal by holdConnection keeps
    // its own error. The remove and delete operations below work the same way.
    return holdConnection(connection, c) && done(c->makeFolder(c->absolute(dir)));
}

BOOL FtpRemoveDirectoryA(HINTERNET connection, const char* directory)
{
    std::string dir;
    if (!CleanArgument(directory, dir))
        return FALSE;
    Held c;
    return holdConnection(connection, c) && done(c->removeFolder(c->absolute(dir)));
}

BOOL FtpDeleteFileA(HINTERNET connection, const char* fileName)
{
    std::string name;
    if (!CleanArgument(fileName, name))
        return FALSE;
    Held c;
    return holdConnection(connection, c) && done(c->remove(c->absolute(name)));
}

BOOL FtpRenameFileA(HINTERNET connection, const char* existing, const char* newName)
{
    std::string from, to;
    if (!CleanArgument(existing, from) || !CleanArgument(newName, to))
        return FALSE;
    Held c;
    if (!holdConnection(connection, c, true))
        return FALSE;
    // The attributes a SIZE or MDTM of the old name just gave are the new name's once it
    // is renamed (a rename keeps the file and its times): an upload's MFMT, which follows
    // its SIZE and its rename, needs no stat of its own.
    const std::string statPath = std::exchange(c.object->statPath, {});
    const std::string source = c->absolute(from), target = c->absolute(to);
    // The old attributes were already dropped from the connection, so after a failed rename the
    // next question is put to the server.
    if (!c->rename(source, target))
        return done(false);
    // Only the path changes; the attributes and the answered flags stay. After SIZE of "/a.part"
    // and a rename to "/a", an MFMT of "/a" finds its attributes here.
    if (statPath == source)
        c.object->statPath = target;
    return done(true);
}

// Downloads into a part file beside the target and puts it in place only when complete, so a
// failed download leaves an existing local file alone. The connection's lock is held throughout,
// so other operations wait for the end and are not refused, and openFile is not needed.
BOOL FtpGetFileA(HINTERNET connection, const char* remoteFile, const char* newFile,
                 BOOL failIfExists, DWORD, DWORD, DWORD_PTR)
{
    std::string remote, local;
    if (!CleanArgument(remoteFile, remote) || !CleanArgument(newFile, local))
        return FALSE;
    struct stat st;
    // lstat also sees a link that points nowhere. Testing here saves the transfer; ReplaceWithPart
    // is given failIfExists again, as the file may appear while the download runs.
    if (failIfExists && ::lstat(local.c_str(), &st) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    Held c;
    if (!holdConnection(connection, c))
        return FALSE;
    SftpTransfer t;
    // The remote file is opened first, so a missing one leaves no part file behind.
    if (!c->openFile(c->absolute(remote), false, 0, t))
        return FALSE;
    std::string part;
    const int fd = MakePartFile(local, part);
    if (fd < 0) {
        // errno is read before finish(), whose own system calls may overwrite it.
        const DWORD e = ErrnoToError(errno);
        c->finish(t);
        SetLastError(e);
        return FALSE;
    }
    bool ok = true;
    DWORD error = ERROR_SUCCESS;
    // Moves up to 4 MiB (4 << 20 = 4194304 bytes) in each round until the transfer reports its
    // end.
    while (!t.finished) {
        size_t got = 0;
        int localError = 0;
        if (!c->readToFile(t, fd, 4u << 20, got, localError)) {
            ok = false;
            // A nonzero localError means the local file failed; otherwise the connection's last
            // error counts. Either is kept before finish() can replace it.
            error = localError ? ErrnoToError(localError) : GetLastError();
            c->finish(t);
            break;
        }
    }
    // close() can be the first to report a write that failed late, as on a full network drive. An
    // earlier error takes precedence over it.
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
    return done(true);
}

BOOL FtpPutFileA(HINTERNET connection, const char* localFile, const char* newRemoteFile, DWORD,
                 DWORD_PTR)
{
    std::string local, remote;
    if (!CleanArgument(localFile, local) || !CleanArgument(newRemoteFile, remote))
        return FALSE;
    struct stat st;
    // The local file is opened before the connection is touched, so a missing source does not
    // leave an empty or truncated remote file.
    const int fd = OpenUploadSource(local, st);
    if (fd < 0)
        return FALSE;
    Held c;
    SftpTransfer t;
    if (!holdConnection(connection, c) || !c->openFile(c->absolute(remote), true, 0, t)) {
        ::close(fd);
        return FALSE;
    }
    size_t sent = 0;
    int localError = 0;
    // The amount is the size taken when the source was opened; bytes appended to the file later
    // are not asked for.
    const bool ok = c->writeFromFile(t, fd, static_cast<size_t>(st.st_size), sent, localError);
    const DWORD error = localError ? ErrnoToError(localError) : GetLastError();
    ::close(fd);
    if (!ok) {
        c->finish(t);
        SetLastError(error);
        return FALSE;
    }
    // The upload counts as done only if finishing it succeeds too, because the server may refuse
    // the file as late as its close.
    return done(c->finish(t));
}

HINTERNET FtpOpenFileA(HINTERNET connection, const char* fileName, DWORD access, DWORD, DWORD_PTR)
{
    std::string name;
    if (!CleanArgument(fileName, name))
        return nullptr;
    const bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    // Exactly one of reading and writing must be asked for; both or neither is refused.
    if (read == write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Held c;
    if (!holdConnection(connection, c))
        return nullptr;
    auto file = std::make_shared<SftpFileObject>();
    file->connection = c.object;
    const uint64_t offset = c.object->restart > 0 ? static_cast<uint64_t>(c.object->restart) : 0;
    // The restart position is used up by this open even if it fails, so it cannot carry over to a
    // different file.
    c.object->restart = -1;
    if (!c->openFile(c->absolute(name), write, offset, file->transfer))
        return nullptr;
    HINTERNET h = AddHandle(file, c.object->id);
    // Set while the mutex is still held. A thread that already uses the new handle waits in
    // holdFile and then finds its id here.
    c.object->openFile = file->id;
    SetLastError(ERROR_SUCCESS);
    return h;
}

namespace {

// The counterpart of Held for a file handle: it locks the mutex of the file's connection and
// breaks that connection off if an exception leaves the scope.
struct HeldFile
{
    std::shared_ptr<SftpFileObject> object;
    std::unique_lock<std::mutex> lock;
    SftpConnection& sftp() { return object->connection->sftp; }
    ~HeldFile()
    {
        if (lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
            object->connection->sftp.breakOff();
    }
    int m_uncaught = std::uncaught_exceptions();
};

// Sets the count to 0 before anything can fail, so a refused call never leaves an old number with
// the caller. A null buffer is allowed only with a count of 0. The last response is not cleared
// here, unlike in holdConnection.
bool holdFile(HINTERNET handle, const void* buffer, DWORD count, DWORD* doneCount, HeldFile& held)
{
    if (doneCount)
        *doneCount = 0;
    held.object = Lookup<SftpFileObject>(handle, Kind::SftpFile);
    if (!held.object)
        return false;
    if (!doneCount || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    held.lock = std::unique_lock(held.object->connection->sftp.mutex);
    // Both tests need the lock, as the handle may have been closed while this thread waited for
    // it.
    if (held.object->closed || held.object->connection->openFile != held.object->id) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

} // namespace

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead)
{
    HeldFile file;
    if (!holdFile(handle, buffer, bytesToRead, bytesRead, file))
        return FALSE;
    if (file.object->transfer.upload) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size_t got = 0;
    if (!file.sftp().read(file.object->transfer, static_cast<char*>(buffer), bytesToRead, got))
        return FALSE;
    *bytesRead = static_cast<DWORD>(got);
    return done(true);
}

BOOL InternetWriteFile(HINTERNET handle, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten)
{
    HeldFile file;
    if (!holdFile(handle, buffer, bytesToWrite, bytesWritten, file))
        return FALSE;
    // The write counts in full or not at all: on failure the caller's count stays at the 0 set by
    // holdFile.
    if (!file.sftp().write(file.object->transfer, static_cast<const char*>(buffer), bytesToWrite))
        return FALSE;
    *bytesWritten = bytesToWrite;
    return done(true);
}

BOOL InternetReadFileToFile(HINTERNET handle, int fd, DWORD bytesToRead, DWORD* bytesRead)
{
    HeldFile file;
    // The address of fd only satisfies the test for a null buffer; the descriptor itself is tested
    // below.
    if (!holdFile(handle, &fd, bytesToRead, bytesRead, file))
        return FALSE;
    if (fd < 0 || file.object->transfer.upload) {
        SetLastError(fd < 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size_t moved = 0;
    int localError = 0;
    // The count is passed on even when the call fails, so the caller learns how much was moved
    // before the failure.
    const bool ok = file.sftp().readToFile(file.object->transfer, fd, bytesToRead, moved, localError);
    *bytesRead = static_cast<DWORD>(moved);
    return done(ok);
}

BOOL InternetWriteFileFromFile(HINTERNET handle, int fd, DWORD bytesToWrite, DWORD* bytesWritten)
{
    HeldFile file;
    if (!holdFile(handle, &fd, bytesToWrite, bytesWritten, file))
        return FALSE;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t moved = 0;
    int localError = 0;
    const bool ok =
        file.sftp().writeFromFile(file.object->transfer, fd, bytesToWrite, moved, localError);
    *bytesWritten = static_cast<DWORD>(moved);
    return done(ok);
}

// A failure gives 0xffffffff in both halves. The local count exists only because holdFile insists
// on one.
DWORD FtpGetFileSize(HINTERNET handle, DWORD* sizeHigh)
{
    HeldFile file;
    DWORD none = 0;
    if (!holdFile(handle, nullptr, 0, &none, file)) {
        if (sizeHigh)
            *sizeHigh = 0xffffffffu;
        return 0xffffffffu;
    }
    return SplitSize(file.object->transfer.expected, sizeHigh);
}

// The FTP commands that callers send outside the operations, answered by their SFTP
// equivalents with replies of FTP's form, so that a caller reads both kinds alike.
BOOL FtpCommandA(HINTERNET connection, BOOL expectResponse, DWORD, const char* command,
                 DWORD_PTR, HINTERNET* ftpCommand)
{
    if (ftpCommand)
        *ftpCommand = nullptr;
    std::string line;
    if (!CleanArgument(command, line))
        return FALSE;
    // A command that expects a response would need a data handle to read it from, which is not
    // offered here.
    if (expectResponse) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Held c;
    if (!holdConnection(connection, c, true))
        return FALSE;
    // Takes the remembered path away from the connection at once. Only SIZE and MDTM put it back,
    // so every other command forgets the attributes, even when it fails.
    const std::string statPath = std::exchange(c.object->statPath, {});
    // Only the first blank separates, so "size my file.txt" gives the verb SIZE and the argument
    // "my file.txt". Without a blank the whole line is the verb.
    const size_t blank = line.find(' ');
    std::string verb = line.substr(0, blank);
    for (char& ch : verb)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
    // A refusal sets ERROR_INTERNET_EXTENDED_ERROR, which tells the caller to look for the reason
    // in the last response.
    const auto reply = [](const std::string& text, bool ok) {
        AppendLastResponse(text + "\r\n");
        if (!ok) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    };
    // Asks for the real path of "." and gives the 200 reply only if that worked, so the answer
    // says something about the connection.
    if (verb == "NOOP") {
        std::string here;
        if (!c->realPath(".", here))
            return FALSE;
        return reply("200 NOOP ok", true);
    }
    if (verb == "REST") {
        // stoull throws on text without digits and on values too large for 64 bits. Nineteen
        // digits always fit, while twenty may not.
        if (arg.empty() || arg.size() > 19 || arg.find_first_not_of("0123456789") != std::string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        c.object->restart = static_cast<int64_t>(std::stoull(arg));
        return reply("350 Restarting at " + arg, true);
    }
    if ((verb == "SIZE" || verb == "MDTM") && !arg.empty()) {
        const std::string path = c->absolute(arg);
        SftpConnectionObject& o = *c.object;
        // A reference to the flag of the question asked. After SIZE of a new path only the size
        // flag is set, so an MDTM of the same path uses the kept attributes. A second MDTM finds
        // its flag set, asks the server and starts both flags afresh.
        bool& answered = verb == "SIZE" ? o.statSizeAnswered : o.statDateAnswered;
        SftpAttributes a = o.statAttributes;
        if (statPath != path || answered) {
            if (!c->stat(path, a, true))
                return FALSE;
            o.statAttributes = a;
            o.statSizeAnswered = o.statDateAnswered = false;
        }
        o.statPath = path;
        answered = true;
        if (verb == "SIZE") {
            if (!a.isRegular() || !a.hasSize)
                return reply("550 " + path + ": not a plain file", false);
            return reply("213 " + std::to_string(a.size), true);
        }
        if (!a.hasTimes)
            return reply("550 " + path + ": the server gives no date", false);
        return reply("213 " + mdtmText(a.mtime), true);
    }
    if (verb == "MFMT") {
        // draft-somers-ftp-mfxx: "MFMT YYYYMMDDHHMMSS path" (UTC) sets the file's date;
        // the access time is kept where the server gives it.
        const size_t gap = arg.find(' ');
        const std::string stamp = arg.substr(0, gap);
        std::tm tm{};
        // Checked before the fields are cut out, as stoi would throw on anything but digits and
        // substr on a text that is too short.
        const bool digits = stamp.size() == 14 &&
                            stamp.find_first_not_of("0123456789") == std::string::npos;
        if (digits) {
            // "20240131123000" gives the year 124 (counted from 1900), the month 0 (counted from
            // zero), the day 31 and the time 12:30:00.
            const auto field = [&](size_t at, size_t n) { return std::stoi(stamp.substr(at, n)); };
            tm.tm_year = field(0, 4) - 1900;
            tm.tm_mon = field(4, 2) - 1;
            tm.tm_mday = field(6, 2);
            tm.tm_hour = field(8, 2);
            tm.tm_min = field(10, 2);
            tm.tm_sec = field(12, 2);
        }
        const time_t when = digits ? timegm(&tm) : time_t(-1);
        // The times are sent as unsigned 32-bit seconds, so dates before 1970 or after early 2106
        // are refused, as is a stamp with no path behind it.
        if (gap == std::string::npos || gap + 1 >= arg.size() || when < 0 ||
            static_cast<uint64_t>(when) > UINT32_MAX)
            return reply("501 MFMT wants YYYYMMDDHHMMSS and a path", false);
        const std::string path = c->absolute(arg.substr(gap + 1));
        SftpAttributes a = c.object->statAttributes;
        // The stat is skipped when the kept attributes belong to this path; they are needed only
        // for the access time.
        if (statPath != path && !c->stat(path, a, true))
            return FALSE;
        const auto modified = static_cast<uint32_t>(when);
        // Both times are set together, so without a known access time the new date is used for
        // both.
        if (!c->setTimes(path, a.hasTimes ? a.atime : modified, modified))
            return FALSE;
        return reply("213 Modify=" + stamp + "; " + path, true);
    }
    if (verb == "SITE") {
        const size_t sub = arg.find(' ');
        std::string what = arg.substr(0, sub);
        for (char& ch : what)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        const std::string path = sub == std::string::npos ? "" : arg.substr(sub + 1);
        if ((what == "CPFR" || what == "CPTO") && !path.empty()) {
            if (!c->hasCopyData())
                return reply("502 The server does not copy files itself (no copy-data).", false);
            if (what == "CPFR") {
                SftpAttributes a;
                const std::string from = c->absolute(path);
                if (!c->stat(from, a, true))
                    return FALSE;
                if (!a.isRegular())
                    return reply("550 " + from + ": not a plain file", false);
                // Kept as an absolute path, so a change of folder between CPFR and CPTO does not
                // alter which file is copied.
                c.object->copySource = from;
                return reply("350 Ready to copy " + from, true);
            }
            if (c.object->copySource.empty())
                return reply("503 SITE CPFR comes first", false);
            // The source is used up by this attempt, so a second CPTO needs a new CPFR even if the
            // copy fails.
            const std::string from = std::exchange(c.object->copySource, {});
            const std::string to = c->absolute(path);
            // The copy goes to a new name first and replaces the target whole, so a copy
            // that fails leaves the target as it was.
            const std::string part = to + PartSuffix();
            if (!c->copy(from, part)) {
                // The error of the copy is kept, because removing the part file may set another.
                // On a broken connection the removal is not tried.
                const DWORD error = GetLastError();
                if (c->usable()) {
                    c->remove(part);
                }
                SetLastError(error);
                return FALSE;
            }
            if (!c->rename(part, to)) {
                const DWORD error = GetLastError();
                if (c->usable())
                    c->remove(part);
                SetLastError(error);
                return FALSE;
            }
            return reply("250 Copied " + from + " to " + to, true);
        }
    }
    // A SITE command with another subcommand, or without a path, ends here too and is answered as
    // "500 SITE is not available on an SFTP site".
    return reply("500 " + verb + " is not available on an SFTP site", false);
}

} // namespace sftp

// The table is built once, on first use, and C++ makes that initialization thread-safe for a local
// static. It starts as a copy of FTP's, so an operation not assigned below runs FTP's version on
// SFTP sites; a new SFTP operation must be entered here to take effect.
const Operations& SftpOperations()
{
    static const Operations table = [] {
        // Sessions, find handles, the last response and closing are FTP's.
        Operations t = FtpOperations();
        t.InternetConnectA = &sftp::InternetConnectA;
        t.FtpGetCurrentDirectoryA = &sftp::FtpGetCurrentDirectoryA;
        t.FtpSetCurrentDirectoryA = &sftp::FtpSetCurrentDirectoryA;
        t.FtpFindFirstFileA = &sftp::FtpFindFirstFileA;
        t.FtpCreateDirectoryA = &sftp::FtpCreateDirectoryA;
        t.FtpRemoveDirectoryA = &sftp::FtpRemoveDirectoryA;
        t.FtpDeleteFileA = &sftp::FtpDeleteFileA;
        t.FtpRenameFileA = &sftp::FtpRenameFileA;
        t.FtpGetFileA = &sftp::FtpGetFileA;
        t.FtpPutFileA = &sftp::FtpPutFileA;
        t.FtpOpenFileA = &sftp::FtpOpenFileA;
        t.InternetReadFile = &sftp::InternetReadFile;
        t.InternetWriteFile = &sftp::InternetWriteFile;
        t.InternetReadFileToFile = &sftp::InternetReadFileToFile;
        t.InternetWriteFileFromFile = &sftp::InternetWriteFileFromFile;
        t.FtpGetFileSize = &sftp::FtpGetFileSize;
        t.FtpCommandA = &sftp::FtpCommandA;
        return t;
    }();
    return table;
}

} // namespace skwinet
