#pragma once
// The handle table: callers get opaque ids, never pointers. A call holds its object
// by a shared pointer, so a handle closed meanwhile makes that call fail cleanly
// instead of leaving it a dangling pointer.
#include "inet/core/findlist.h"
#include "inet/core/ftpconnection.h"
#include "inet/wininettypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace skwinet {

// SftpConnection and SftpFile are the objects of inet/sftp/; they close themselves.
enum class Kind { Session, Connection, Find, File, SftpConnection, SftpFile };

struct Object
{
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
    uintptr_t id = 0;
    uintptr_t parent = 0;
    std::vector<uintptr_t> children; // guarded by the table's lock
    std::atomic<bool> closed{false};
    // For the kinds of another protocol (inet/sftp/): the handle is closed (its close
    // call's result in ok), or a call in progress on another thread is to fail at once.
    virtual void close(bool& ok) { ok = true; }
    virtual void interrupt() {}
};

struct ConnectionObject : Object
{
    ConnectionObject() : Object(Kind::Connection) {}
    FtpConnection ftp;
    uintptr_t openFile = 0; // guarded by ftp.mutex
};

struct SessionObject : Object
{
    SessionObject() : Object(Kind::Session) {}
    std::string agent;
    // Connections still logging in, which have no handle yet: closing the session
    // interrupts them.
    std::mutex pendingMutex;
    std::vector<std::shared_ptr<ConnectionObject>> pending;
    std::vector<std::shared_ptr<Object>> pendingOther; // of the other protocols
};

struct FindObject : Object
{
    FindObject() : Object(Kind::Find) {}
    FindList entries;
    size_t next = 0;
};

struct FileObject : Object
{
    FileObject() : Object(Kind::File) {}
    std::shared_ptr<ConnectionObject> connection;
    Transfer transfer; // guarded by connection->ftp.mutex
    // A download whose size neither SIZE before it nor its opening reply gave: SIZE of
    // this path once its data have ended.
    std::string sizeAfter;
};

// Adds an object under parent (0 for none); returns its handle.
HINTERNET AddHandle(std::shared_ptr<Object> object, uintptr_t parent);
// A finished listing handed to the caller: its first entry into findData (when given) and a
// find handle under the connection; null with ERROR_NO_MORE_FILES when it holds nothing.
HINTERNET HandOutFind(const std::shared_ptr<FindObject>& find, uintptr_t connectionId,
                      WIN32_FIND_DATAA* findData);
// The live object of a handle and kind, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<Object> FindHandle(HINTERNET handle, Kind kind);
// The object of a handle of any kind, or null; the last error is left alone.
std::shared_ptr<Object> PeekHandle(HINTERNET handle);
// Removes a handle and all its descendants from the table and hands them back,
// children before their parents, each marked closed.
std::vector<std::shared_ptr<Object>> RemoveHandle(HINTERNET handle);

template <typename T> std::shared_ptr<T> Lookup(HINTERNET handle, Kind kind)
{
    return std::static_pointer_cast<T>(FindHandle(handle, kind));
}

} // namespace skwinet
