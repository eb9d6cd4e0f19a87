#pragma once
// One FTP control connection and its data connections (RFC 959, 2389, 2428, 3659).
#include "inet/core/kernelcopy.h"
#include "inet/core/net.h"
#include "inet/core/tls.h"
#include "inet/wininettypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace skwinet {

struct Reply
{
    int code = 0;
    std::string text; // every line, CRLF kept
    int kind() const { return code / 100; }
};

enum class FtpState { Unconnected, LoggingIn, Ready, Transfer, Broken, Closed };

// FTP over TLS (RFC 4217): never, when the server offers it, or no log-in without it.
enum class TlsMode { Off, IfOffered, Required };

// The data side of one RETR, STOR, LIST or MLSD.
struct Transfer
{
    Socket data;
    std::unique_ptr<TlsStream> tls; // on a protected connection; ends before data closes
    bool upload = false;
    bool finished = false;    // the final reply has been read
    bool eof = false;         // the server ended the data connection
    // False when the data connection's bytes are not the file's bytes as they stand (a
    // layer such as TLS sits between): the kernel's own copies (splice, sendfile) are
    // then never used, and every byte goes through recvData and sendData.
    bool plain = true;
    // Small reads and writes gather here (>= 1 MiB, made on first use); large ones move
    // between the socket and the caller's memory directly. Bytes [pos, len) wait in it.
    std::vector<char> buffer;
    size_t pos = 0;
    size_t len = 0;
    SplicePipe pipe;         // socket -> file, made on the first download to a file
    bool noSplice = false;   // the kernel refused: downloads to a file go by copy
    bool noSendfile = false; // the kernel refused, or the server is on this machine:
                             // uploads from a file go by copy
    bool sendfileChecked = false; // where the server is has been looked at
    uint64_t offset = 0;    // the REST offset the transfer began at
    int64_t announced = -1; // "(N bytes)" of the 150 reply, -1 when it gave none
    int64_t expected = -1;  // the whole file's size as the server gave it, -1 unknown
    uint64_t received = 0;  // data bytes that arrived
};

// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address.
bool SplitHostPort(const std::string& text, INTERNET_PORT defaultPort, std::string& host,
                   INTERNET_PORT& port);

class FtpConnection
{
public:
    static constexpr size_t MaxReplyLine = 8192;
    // A reply is read to its end up to MaxReply bytes (and within the reply time-out), so
    // a long welcome still logs in; of a reply over MaxKeptReply only the first part and
    // the last line are kept, with a line that says what was left out between them.
    static constexpr size_t MaxReply = size_t(16) << 20;
    static constexpr size_t MaxKeptReply = 32 * 1024;
    static constexpr size_t DataBufferSize = 1 << 20;
    // A read or write of at least this many bytes that finds the buffer empty goes
    // between the socket and the caller's memory without the copy through the buffer.
    static constexpr size_t DirectMin = 64 << 10;
    // Preliminary (1xx) replies taken before a command's final reply; a server that sends
    // more is looping, not working (RFC 959 section 4.2 expects one or two).
    static constexpr int MaxPreliminary = 32;

    ~FtpConnection();

    // Connects and logs in; false with the thread's last error set. The credentials are
    // kept in memory for as long as the connection lives, to log in again where a server
    // stops answering in the middle of an active-mode fallback (openTransfer).
    bool open(const std::string& serverName, INTERNET_PORT port, const std::string& user,
              const std::string& password, bool passive, TlsMode tls = TlsMode::Off);
    // Sends one command and reads its final reply, preliminary replies passed over, all
    // under one deadline. False when the connection failed (the last error says how); a
    // refusal by the server is a reply, not a failure.
    bool command(const std::string& line, Reply& reply, bool keep = true);
    // A command that must be answered with a 2xx (or 3xx when intermediate is set);
    // otherwise false with ERROR_INTERNET_EXTENDED_ERROR.
    bool expect(const std::string& line, Reply& reply, bool intermediate = false);

    // Opens the data connection for command (active, with the passive fallback, or
    // passive) and sends it; true once the server has begun the transfer.
    bool openTransfer(const std::string& command, bool upload, Transfer& t);
    // Fills out with up to want bytes, fewer only at the end of the data (got == 0
    // then). At the end the final reply is read, and a refused transfer is a failure.
    bool readTransfer(Transfer& t, char* out, size_t want, size_t& got);
    bool writeTransfer(Transfer& t, const char* in, size_t size);
    // The same with a local file at its offset as the other end: the kernel moves the
    // bytes where it can (splice, sendfile), and they are copied where it cannot. done
    // counts the bytes that reached the file (download) or the connection (upload), also
    // when the call fails; a failing local file fails the call with localError its errno
    // and ERROR_LOCAL_FILE as the last error.
    bool readTransferToFile(Transfer& t, int fd, size_t want, size_t& done, int& localError);
    bool writeTransferFromFile(Transfer& t, int fd, size_t size, size_t& done, int& localError);
    // Ends the transfer and reads the final reply. An unfinished download is cut off.
    bool finishTransfer(Transfer& t);
    // STAT with a path (RFC 959 section 4.1.3): the folder's listing over the control
    // connection, in one round trip. Every line between the reply's first and its last goes
    // to onLine as it comes (false from it: the rest is read and passed over). True for a
    // multi-line 211, 212 or 213 read whole; false with reply.code of any other answer, or
    // with reply.code 0 when the connection failed. More than capBytes of lines give the
    // connection up (it cannot be kept in step).
    bool statListing(const std::string& path, const std::function<bool(std::string_view)>& onLine,
                     size_t capBytes, Reply& reply);
    // The quickest reply took LongLinkMs or more: round trips are what a command costs.
    bool longLink() const;
    // Listings made on this connection so far (the caller counts them, under the mutex).
    int& listingsMade() { return m_listingsMade; }
    // The host and port as ServerKey names them.
    const std::string& serverKey() const { return m_key; }
    // QUIT (bounded) and close.
    void quit();
    // Makes calls in progress on another thread fail at once (closing a handle): safe to
    // call without the mutex, from any thread; the connection is unusable afterwards.
    void interrupt();
    bool interrupted() const { return m_interrupted; }
    // Gives the connection up (an operation that could not finish left it out of step).
    void breakOff() { setState(FtpState::Broken); }
    // A CWD to path succeeded: a new control connection goes back there.
    void folderChanged(const std::string& path);

    FtpState state() const { return m_state; }
    // Sets the last error when it is not; with setReviveIdle, a connection the server
    // closed while idle is made again first (reviveIdle).
    bool usable();
    void setReviveIdle(bool on) { m_reviveIdle = on; }
    bool hasMlst() const { return m_mlst; }
    bool hasSize() const { return m_size; }
    bool hasRestStream() const { return m_restStream; }
    // The offset of a REST the caller asked for: sent immediately before the next
    // transfer command (RFC 959 section 4.1.3), after the data connection's set-up.
    void setRestart(uint64_t offset) { m_restart = offset; }
    bool restartPending() const { return m_restart >= 0; }
    // The reply to SYST after the log-in ("215 UNIX Type: L8"), empty when refused.
    const std::string& systemReply() const { return m_system; }
    // Whether the control connection runs over TLS, and how many data connections
    // resumed its session or needed a handshake of their own.
    bool encrypted() const { return m_controlTls != nullptr; }
    int dataResumed() const { return m_dataResumed; }
    int dataFullHandshakes() const { return m_dataFull; }

    std::mutex mutex; // one operation at a time

private:
    // Fallback: the connection is in step and the other mode comes next; Reconnect: the
    // other mode comes next, through a new control connection (this one is out of step).
    enum class Attempt { Ok, Fallback, Reconnect, Failed };
    // How the data connections came to be passive, if they are.
    enum class Choice { Asked, Remembered, AddressRule, Learnt, LongLink };

    void setState(FtpState next);
    bool fail(DWORD error);
    bool transportFailure(NetResult r);
    bool readReply(Reply& reply, bool keep, int timeoutMs);
    bool readFinal(Reply& reply, bool keep, int timeoutMs);
    bool startCommand(const std::string& line, Reply& reply);
    bool readStart(Reply& reply, int preliminary);
    bool beginTransfer(Transfer& t, const Reply& r);
    bool netFailure(NetResult r);
    bool readLine(std::string& line, int timeoutMs);
    bool sendLine(const std::string& line);
    bool logInSequence();
    bool logIn(const std::string& user, const std::string& password);
    bool reconnect();
    bool closedWhileIdle();
    bool reviveIdle();
    int activeBound() const;
    void chooseMode(bool asked);
    NetResult replyWithin(int timeoutMs);
    // openTransfer's connection and command; the TLS of the data connection follows.
    bool openData(const std::string& command, bool upload, Transfer& t);
    bool startTls();
    bool checkCertificate();
    bool protectData(bool beforeLogIn, bool& later);
    bool refusedDowngrade(const char* command);
    bool secureData(Transfer& t);
    NetResult controlSend(const std::string& wire);
    NetResult controlRecv(char* data, size_t size, int timeoutMs, size_t& got);
    void readFeatures();
    bool askSystem();
    Attempt openActive(const std::string& command, Transfer& t);
    Attempt acceptActive(Socket& listener, int boundMs, Transfer& t);
    Attempt openPassive(const std::string& command, Transfer& t);
    Attempt abortAndResync(bool portPending);
    void noteFallback(const std::string& before);
    bool fillBuffer(Transfer& t);
    bool endOfData(Transfer& t);
    bool localFailure(int& localError, int error);
    bool sendRestart(Transfer& t);
    bool flushBuffer(Transfer& t);
    bool dataFailure(Transfer& t, NetResult r);
    bool sendFailure(Transfer& t, NetResult r);
    bool drainNow(Transfer& t);
    void makeRoom(Transfer& t, size_t size);
    // Every byte of a data connection passes these three, so a layer that is not the
    // plain socket (Transfer::plain false) takes its place here and nowhere else.
    // recvData waits for the first bytes, then hands over what has arrived (Closed at
    // the end of the data); sendData sends all, waiting as needed; sendDataNow sends
    // what the socket takes without waiting (0 is always a valid answer).
    NetResult recvData(Transfer& t, char* to, size_t size, size_t& got);
    NetResult sendData(Transfer& t, const char* from, size_t size);
    size_t sendDataNow(Transfer& t, const char* from, size_t size, NetResult& r);

    Waker m_waker;
    // What a new control connection needs (reconnect): never written to a trace or a log.
    std::string m_user;
    std::string m_password;
    std::string m_key;                  // ServerKey of the host and port
    std::vector<std::string> m_folders; // the CWDs since the log-in, the last absolute first
    int m_roundTripMs = -1;             // the quickest reply on the control connection
    Choice m_choice = Choice::Asked;
    std::string m_why; // why active mode failed, for the server log
    std::atomic<bool> m_interrupted{false};
    Socket m_control;
    std::unique_ptr<TlsContext> m_tlsContext;
    std::unique_ptr<TlsStream> m_controlTls; // while the control connection is TLS
    TlsMode m_tlsMode = TlsMode::Off;
    std::string m_host; // the host part of the site's text, as certificates are trusted
    INTERNET_PORT m_port = 0;
    std::string m_fingerprint; // of the control connection's certificate
    int m_dataResumed = 0;
    int m_dataFull = 0;
    Address m_peer;
    Address m_local;
    std::string m_in; // bytes read from the control connection, not yet used
    std::string m_closingReply; // the server's 421, once it has closed the connection
    bool m_reviveIdle = false;
    FtpState m_state = FtpState::Unconnected;
    bool m_passive = false;
    bool m_noEprt = false;
    bool m_noEpsv = false;
    // Passive mode for a long link was tried and did not work: active mode stays.
    bool m_longLinkFailed = false;
    // A passive data connection was made on this connection: the next one may be made
    // while its command travels.
    bool m_passiveWorked = false;
    int m_listingsMade = 0;
    bool m_mlst = false;
    bool m_utf8 = false;
    bool m_size = false;
    bool m_restStream = false;
    int64_t m_restart = -1;
    std::string m_system;
};

// The byte count of a 150 reply's "(N bytes)", -1 when it has none.
int64_t AnnouncedSize(const std::string& replyText);

} // namespace skwinet
