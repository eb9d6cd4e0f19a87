#pragma once
// One SFTP session: SSH (libssh) to the server, its host key checked against the user's
// trusted keys before any credential is sent, the log-in, and the SSH file transfer
// protocol version 3 (draft-ietf-secsh-filexfer-02) spoken over the session's "sftp"
// subsystem channel. Reads and writes of a file keep many requests in flight, so that a
// long round trip costs bandwidth, not time.
#include "inet/core/net.h"
#include "inet/wininettypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ssh_session_struct;
struct ssh_channel_struct;

namespace skwinet {

// The attributes of SFTP section 5 that the library uses.
struct SftpAttributes
{
    bool hasSize = false;
    bool hasPermissions = false;
    bool hasTimes = false;
    uint64_t size = 0;
    uint32_t permissions = 0; // st_mode bits, file type included
    uint32_t mtime = 0;       // seconds since 1970, UTC
    uint32_t atime = 0;
    bool isDir() const { return hasPermissions && (permissions & 0170000) == 0040000; }
    bool isLink() const { return hasPermissions && (permissions & 0170000) == 0120000; }
    bool isRegular() const { return !hasPermissions || (permissions & 0170000) == 0100000; }
};

struct SftpEntry
{
    std::string name; // the bytes the server gave
    SftpAttributes attributes;
    // For a link, once looked up (SftpConnection::lookUpLinks): its target and what it
    // points at, where the server could tell.
    std::string linkTarget;
    bool hasFollowed = false;
    SftpAttributes followed;
};

// The state of one open file: a download or an upload.
struct SftpTransfer
{
    std::string handle; // the server's handle of the open file
    std::string path;   // for messages
    bool upload = false;
    bool finished = false; // closed on the server
    bool eof = false;      // a download has handed out its last byte
    uint64_t offset = 0;   // where the transfer began (a restart)
    int64_t expected = -1; // the whole file's size when the server gave it
    uint64_t received = 0; // bytes handed out (download) or sent (upload) since offset
    // Requests in flight: id -> offset and length.
    struct Request
    {
        uint64_t offset;
        uint32_t length;
    };
    std::map<uint32_t, Request> inFlight;
    uint64_t nextOffset = 0; // of the next read or write request
    uint64_t endAt = UINT64_MAX; // where the server said the file ends (a download)
    // A download's data in the file's order from offset + received on: ready[readyPos...];
    // what arrived ahead of a gap waits in early, by offset.
    std::string ready;
    size_t readyPos = 0;
    std::map<uint64_t, std::string> early;
    bool failed = false; // a write was refused; the rest only drains
    // An upload's attributes as the server gave them after its last write, when they
    // came with the close (closedAttributesKnown).
    bool closedAttributesKnown = false;
    SftpAttributes closedAttributes;
};

class SftpConnection
{
public:
    SftpConnection();
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Connects to "host", "host:port" or "[v6]:port" (port 22 when the text names none),
    // checks the host key, logs in and starts SFTP; false with the thread's last error
    // and last response set. An unknown key fails with ERROR_INTERNET_SERVER_KEY_UNKNOWN
    // and its report (common/truststore.h) in the last response; a changed one with
    // ERROR_INTERNET_SERVER_KEY_CHANGED, before any credential was sent.
    bool open(const std::string& hostText, const std::string& user, const std::string& password);
    // Makes a call in progress on another thread fail at once; safe without the mutex.
    void interrupt();
    void quit();
    bool usable(); // sets the last error when it is not
    // Gives the session up (an operation could not finish).
    void breakOff() { m_broken = true; }

    // The session's folder (SFTP has none of its own: paths are made absolute here).
    const std::string& folder() const { return m_folder; }
    void setFolder(const std::string& absolute) { m_folder = absolute; }
    // path made absolute against the folder, "." and ".." resolved by name.
    std::string absolute(const std::string& path) const;

    bool realPath(const std::string& path, std::string& out);
    bool stat(const std::string& path, SftpAttributes& out, bool followLinks);
    bool readLink(const std::string& path, std::string& target);
    // The entries of a folder ("." and ".." left out), batch by batch as the server sends
    // them, to onBatch, which gives false to stop. Names are the server's bytes.
    bool list(const std::string& path,
              const std::function<bool(std::vector<SftpEntry>&)>& onBatch);
    // The targets and the followed attributes of the links among entries of folder: every
    // request goes out before the first answer is read, so a batch of links costs one
    // round trip, not two per link. False only when the session failed.
    bool lookUpLinks(const std::string& folder, std::vector<SftpEntry>& entries);
    // Sets a file's access and modification times (seconds since 1970, UTC).
    bool setTimes(const std::string& path, uint32_t accessed, uint32_t modified);
    bool makeFolder(const std::string& path);
    bool removeFolder(const std::string& path);
    bool remove(const std::string& path);
    // Replaces an existing target where the server offers posix-rename@openssh.com.
    bool rename(const std::string& from, const std::string& to);
    bool hasCopyData() const { return m_copyData; }
    // The server copies a file itself (the copy-data extension).
    bool copy(const std::string& from, const std::string& to);

    // Opens a file for a download or an upload beginning at offset (an upload from an
    // offset keeps what the file holds before it; one from 0 truncates it).
    bool openFile(const std::string& path, bool upload, uint64_t offset, SftpTransfer& t);
    // Up to want bytes; fewer only at the end of the file (got == 0 then).
    bool read(SftpTransfer& t, char* out, size_t want, size_t& got);
    bool readToFile(SftpTransfer& t, int fd, size_t want, size_t& done, int& localError);
    bool write(SftpTransfer& t, const char* in, size_t size);
    bool writeFromFile(SftpTransfer& t, int fd, size_t size, size_t& done, int& localError);
    // Waits for what is in flight and closes the file; an unfinished download is cut off.
    // False when the server refused a part of an upload or the close.
    bool finish(SftpTransfer& t);

    // How many requests of a transfer are kept in flight, and their sizes.
    size_t readLength() const { return m_readLength; }
    size_t writeLength() const { return m_writeLength; }

    std::mutex mutex; // one operation at a time

private:
    struct Packet
    {
        uint8_t type = 0;
        uint32_t id = 0;
        // After the type and id; it points into the input and lasts until the next
        // receive.
        std::string_view body;
    };

    bool connectSocket(const std::string& host, uint16_t port, int& fd);
    bool checkHostKey(const std::string& host, uint16_t port);
    bool logIn(const std::string& server, const std::string& user, const std::string& password);
    // One log-in request of libssh's (ssh_userauth_*) and the wait for its answer.
    int authAnswer(const std::function<int()>& request);
    bool startSftp();
    bool fail(DWORD error);
    bool sshFailure(const char* what);
    bool send(uint8_t type, uint32_t id, const std::string& payload);
    bool sendRaw(const std::string& wire);
    bool receive(Packet& packet);
    bool fillInput(size_t need);
    uint32_t nextId() { return ++m_lastId; }
    // One request and its reply; a STATUS reply of failure is a refusal (false, the
    // server's words in the last response) unless the reply's type is in accepted.
    bool call(uint8_t type, const std::string& payload, Packet& reply);
    // A request naming path whose answer must be a reply of type wanted.
    bool pathCall(uint8_t type, const std::string& path, uint8_t wanted, Packet& reply);
    bool firstName(uint8_t type, const std::string& path, std::string& out);
    bool badReply(); // the server broke the protocol: the session is given up
    bool expectStatus(uint8_t type, const std::string& payload, const std::string& path);
    bool refusal(const Packet& status, const std::string& path);
    bool openHandle(uint8_t type, const std::string& payload, const std::string& path,
                    std::string& handle);
    bool closeHandle(const std::string& handle, const std::string& path);
    bool readNames(const std::string& handle, std::vector<SftpEntry>& out, bool& end);
    // Download: sends reads until the window is full; takes one reply.
    bool requestReads(SftpTransfer& t);
    bool takeReadReply(SftpTransfer& t);
    bool fillReady(SftpTransfer& t);
    bool sendWrite(SftpTransfer& t, const char* data, size_t size);
    bool takeWriteReply(SftpTransfer& t);
    bool drain(SftpTransfer& t);

    ssh_session_struct* m_ssh = nullptr;
    ssh_channel_struct* m_channel = nullptr;
    std::mutex m_fdMutex; // guards m_fd against interrupt() on another thread
    // The socket, ours until quit(); libssh has a duplicate of its own, which it closes
    // as soon as the connection breaks.
    int m_fd = -1;
    bool m_waitTimedOut = false; // authAnswer ran out of time
    std::atomic<bool> m_interrupted{false};
    Waker m_waker; // woken by interrupt(): ends the TCP connect
    bool m_broken = false;
    std::string_view input() const { return {m_in.data() + m_inPos, m_inEnd - m_inPos}; }
    std::vector<char> m_in; // bytes of the channel: [m_inPos, m_inEnd) not yet taken
    size_t m_inPos = 0;
    size_t m_inEnd = 0;
    uint32_t m_lastId = 0;
    std::string m_folder = "/";
    bool m_posixRename = false;
    bool m_copyData = false;
    size_t m_readLength = 32768;
    size_t m_writeLength = 32768;
    size_t m_maxPacket = 34000;
    int m_timeoutMs = 60000;
    std::string m_host;
    uint16_t m_port = 0;
    std::string m_user;
};

// Splits the server name of an SFTP site ("sftp://" already taken off).
bool SplitSftpHost(const std::string& text, std::string& host, uint16_t& port);

} // namespace skwinet
