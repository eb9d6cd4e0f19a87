#include "engine/filemover.h"

#include "common/errortext.h"
#include "common/paths.h"
#include "engine/arrivals.h"
#include "engine/confirmreplace.h"
#include "engine/names.h"
#include "inet/lastreply.h"
#include "inet/loader.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// The open server file's size as the server gave it, -1 when unknown or no file is open.
int64_t OpenFileSize(HINTERNET file)
{
    if (!file)
        return -1;
    DWORD high = 0;
    const DWORD low = FtpGetFileSize(file, &high);
    if (low == 0xffffffffu && high == 0xffffffffu)
        return -1;
    return static_cast<int64_t>((uint64_t(high) << 32) | low);
}

constexpr DWORD BlockSize = static_cast<DWORD>(TransferBlockSize);

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The second part of a failure box: two carriage returns, then the reason.
QString Reason(const QString& why)
{
    return QStringLiteral("\r\r") + why;
}

QString LocalReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Two carriage returns, the cause in words and the server's last reply.
QString ServerCause(const QString& cause, const std::string& reply)
{
    return QStringLiteral("\r\r") + Q(ErrorWithReply(cause.toStdString(), reply));
}

// The same for the library's last error; taken before the reply, whose reading sets it.
QString LastErrorCause()
{
    const DWORD error = GetLastError();
    return ServerCause(Q(ErrorText(error)), LastReply());
}

int64_t FileTimeSeconds(uint64_t fileTime)
{
    constexpr int64_t unixEpoch = 11644473600LL; // 1601-01-01 to 1970-01-01 in seconds
    return static_cast<int64_t>(fileTime / 10000000ULL) - unixEpoch;
}

QString Count(int64_t n)
{
    return QString::number(static_cast<long long>(n));
}

FileFailure Failure(const char* caption, const QString& text)
{
    return FileFailure{QString::fromLatin1(caption), text};
}

std::string NameOf_Remote(const std::string& path)
{
    std::string parent, name = path;
    SplitPath_Remote(path, parent, name);
    return name;
}

// The engine runs one job: what its server refused is not asked again in the run, by
// any of the job's connections.
std::atomic<bool> g_mdtm{true};
std::atomic<FileMover::DateCommand> g_dateCommand{FileMover::DateCommand::Mfmt};

// A permanent negative reply (RFC 959, 4.2: 5yz).
bool RefusedCommand(const std::string& reply)
{
    return !reply.empty() && reply[0] == '5';
}

} // namespace

// The server file's date by MDTM (RFC 3659 section 3: "213 YYYYMMDDHHMMSS[.sss]", UTC).
int64_t MdtmSeconds(const std::string& reply)
{
    if (reply.size() < 18 || reply.compare(0, 4, "213 ") != 0)
        return 0;
    int v[6];
    if (std::sscanf(reply.c_str() + 4, "%4d%2d%2d%2d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5]) != 6)
        return 0;
    struct tm tm
    {
    };
    tm.tm_year = v[0] - 1900;
    tm.tm_mon = v[1] - 1;
    tm.tm_mday = v[2];
    tm.tm_hour = v[3];
    tm.tm_min = v[4];
    tm.tm_sec = v[5];
    const time_t t = timegm(&tm);
    return t > 0 ? static_cast<int64_t>(t) : 0;
}

// "213 1234" of SIZE (RFC 3659 section 4).
int64_t SizeOfReply(const std::string& reply)
{
    if (reply.size() < 5 || reply.compare(0, 4, "213 ") != 0)
        return -1;
    int64_t value = 0;
    size_t i = 4;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && value < INT64_MAX / 10; ++i)
        value = value * 10 + (reply[i] - '0');
    return i > 4 ? value : -1;
}

FileMover::FileMover(const TransferJob& job, HINTERNET connection,
                     std::atomic<HINTERNET>& serverFile, LocalFile& localFile,
                     const std::atomic<bool>& cancelled, Hooks hooks)
    : m_job(job), m_connection(connection), m_serverFile(serverFile), m_localFile(localFile),
      m_cancelled(cancelled), m_hooks(std::move(hooks))
{
}

FileMover::ServerFacts FileMover::serverFacts(const std::string& serverPath, bool wantSize)
{
    ServerFacts facts;
    if (FtpCommandA(m_connection, FALSE, 0, ("MDTM " + serverPath).c_str(), 0, nullptr))
        facts.mtime = MdtmSeconds(LastReply());
    if (wantSize && FtpCommandA(m_connection, FALSE, 0, ("SIZE " + serverPath).c_str(), 0, nullptr))
        facts.size = SizeOfReply(LastReply());
    if (facts.mtime == 0 || (wantSize && facts.size < 0))
        listedFacts(serverPath, facts);
    return facts;
}

void FileMover::listedFacts(const std::string& serverPath, ServerFacts& facts)
{
    // A server without MDTM or SIZE: a fresh listing of the folder gives both.
    uint64_t size = 0, time = 0;
    if (cancelled() || !ServerFileFind(m_connection, serverPath, 0, size, time))
        return;
    if (facts.mtime == 0)
        facts.mtime = FileTimeSeconds(time);
    if (facts.size < 0)
        facts.size = static_cast<int64_t>(size);
}

void FileMover::leaveBehind(const std::string& serverPath, const std::string& part, int64_t mtime)
{
    int64_t size = 0, time = 0;
    if (mtime != 0 || cancelled() || !LocalFileState(m_job.destFolder, part, size, time) ||
        size == 0)
        return;
    if (const int64_t date = serverFacts(serverPath, false).mtime)
        StampInFolder(m_job.destFolder, part, date);
}

void FileMover::closeServerFile()
{
    if (HINTERNET h = m_serverFile.exchange(nullptr))
        InternetCloseHandle(h);
}

bool FileMover::open(const std::string& FName, bool dateUpFront, Opened& out)
{
    int64_t partSize = 0, partTime = 0;
    if (LocalFileState(m_job.destFolder, DownloadPartName(FName), partSize, partTime) && partSize > 0)
        return false;
    const std::string serverPath = JoinPath_Remote(m_job.sourceFolder, FName);
    out = Opened{};
    out.name = FName;
    if (dateUpFront)
        out.facts = serverFacts(serverPath, false);
    out.file =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    // The error before the reply: asking for the reply sets an error of its own.
    if (!out.file && !cancelled())
        out.failure = Failure("Can't Open File", ShownName(FName) + LastErrorCause());
    out.reply = LastReply();
    return out.file || out.failure;
}

std::optional<FileFailure> FileMover::download(const std::string& FName, bool dateUpFront,
                                               Opened* early)
{
    if (early && early->name == FName && (early->file || early->failure)) {
        m_serverFile = std::exchange(early->file, nullptr);
        GiveLastReply(early->reply);
        if (cancelled())
            closeServerFile();
        if (!m_serverFile)
            return cancelled() ? std::nullopt : std::exchange(early->failure, std::nullopt);
        return receive(FName, early->facts, 0);
    }

    const std::string serverPath = JoinPath_Remote(m_job.sourceFolder, FName);
    const QString shown = ShownName(FName);
    const QString localShown = ShownName(JoinPath_Local(m_job.destFolder, FName));
    // The data go to <name>.part beside the target (a shorter form for a long name,
    // DownloadPartName); the target is replaced only by a whole file, so a download that
    // breaks off never costs the old file a byte.
    const std::string part = DownloadPartName(FName);

    int64_t partSize = 0, partTime = 0;
    const bool havePart =
        LocalFileState(m_job.destFolder, part, partSize, partTime) && partSize > 0;
    // Per file only the data connection's command and the RETR, unless a part is there
    // to resume (its date and size decide) or the file may be worth resuming later.
    ServerFacts facts;
    if (havePart || dateUpFront)
        facts = serverFacts(serverPath, havePart);

    // A part as long as the server file and of its date is that file whole: a run
    // cancelled after the last byte and before the rename left it. It takes the
    // target's place without a second transfer.
    if (havePart && facts.mtime != 0 && partTime == facts.mtime && facts.size == partSize) {
        m_hooks.started(partSize);
        m_hooks.moved(0, true);
        if (const int err = RenameInFolder(m_job.destFolder, part, FName))
            return Failure("Can't Write To File", localShown + Reason(LocalReason(err)));
        Arrivals::Note(serverPath);
        return std::nullopt;
    }

    // Resume only a part that belongs to this server file: its date is the server
    // file's and it is shorter. One attempt per file; otherwise it starts from byte 0.
    int64_t offset = 0;
    if (havePart && facts.mtime != 0 && partTime == facts.mtime && facts.size > partSize &&
        FtpCommandA(m_connection, FALSE, 0, ("REST " + std::to_string(partSize)).c_str(), 0,
                    nullptr))
        offset = partSize;

    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile && offset > 0 && !cancelled()) {
        // The server refused the restart itself: the whole file once more, no loop.
        offset = 0;
        m_serverFile = FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    }
    if (cancelled())
        closeServerFile();
    if (!m_serverFile) {
        if (cancelled())
            return std::nullopt;
        return Failure("Can't Open File", shown + LastErrorCause());
    }
    return receive(FName, facts, offset);
}

std::optional<FileFailure> FileMover::receive(const std::string& FName, const ServerFacts& facts,
                                              int64_t offset)
{
    const std::string serverPath = JoinPath_Remote(m_job.sourceFolder, FName);
    const QString shown = ShownName(FName);
    const QString localShown = ShownName(JoinPath_Local(m_job.destFolder, FName));
    const std::string part = DownloadPartName(FName);

    const int openError = offset > 0 ? m_localFile.OpenFileToAppend(m_job.destFolder, part, offset)
                                     : m_localFile.OpenFileToWrite(m_job.destFolder, part);
    if (openError) {
        closeServerFile();
        return Failure("Can't Write To File", localShown + Reason(LocalReason(openError)));
    }
    if (facts.mtime != 0)
        m_localFile.StampWith(facts.mtime);
    // A file of more than a block gets its room on the disk before its data arrive.
    if (offset == 0) {
        if (const int64_t size = OpenFileSize(m_serverFile.load()); size > TransferBlockSize)
            m_localFile.ReserveSpace(size);
    }

    m_hooks.started(offset);
    int64_t ptr = 1 + offset;
    DWORD want = BlockSize;
    DWORD got = 0;
    int writeError = 0;
    DWORD readError = 0;
    BlockPacer pacer(BlockSize);
    do {
        // After a whole block, the next one's size follows how fast it filled.
        if (got != 0)
            want = static_cast<DWORD>(pacer.next(want));
        got = 0;
        // The library puts the block into the file itself, by the kernel where it can.
        const int fd = m_localFile.WriteDescriptor(writeError);
        if (fd >= 0 && !InternetReadFileToFile(m_serverFile.load(), fd, want, &got)) {
            const DWORD e = GetLastError();
            if (IsLocalFileError(e))
                writeError = LocalFileErrno(e);
            else
                readError = e == ERROR_SUCCESS ? ERROR_INTERNET_CONNECTION_ABORTED : e;
        }
        // What arrived is in the file even when the read failed: the partial file keeps
        // it for the next run to resume from.
        m_localFile.AddedToFile(got, ptr);
        // A short block is the file's end (an empty one, after a file of whole blocks).
        m_hooks.moved(got, got != want || writeError != 0 || readError != 0);
    } while (got == want && !writeError && !readError);
    const std::string reply = LastReply();

    // The size the server gave: in its opening reply, by SIZE after the data where that
    // reply had none, or by SIZE before a restart.
    int64_t expected = facts.size;
    if (const int64_t size = OpenFileSize(m_serverFile.load()); size >= 0)
        expected = size;
    const int closeError = m_localFile.CloseActiveFile();
    closeServerFile();
    if (cancelled())
        return std::nullopt; // the part stays for the next run to resume
    if (const int err = writeError ? writeError : closeError) {
        leaveBehind(serverPath, part, facts.mtime);
        return Failure("Can't Write To File", localShown + Reason(LocalReason(err)));
    }
    const int64_t arrived = ptr - 1;
    if (expected < 0 && !readError) {
        ServerFacts listed;
        listedFacts(serverPath, listed);
        expected = listed.size;
    }
    if (expected >= 0 && arrived != expected) {
        const QString cause =
            arrived < expected
                ? QStringLiteral("Only %1 of the %2 bytes the server announced arrived")
                      .arg(Count(arrived), Count(expected))
                : QStringLiteral("The server sent %1 bytes, more than the %2 it announced")
                      .arg(Count(arrived), Count(expected));
        leaveBehind(serverPath, part, facts.mtime);
        return Failure("Can't Read File", shown + ServerCause(cause, reply));
    }
    if (readError) {
        const QString cause = readError == ERROR_INTERNET_EXTENDED_ERROR
                                  ? QStringLiteral("The server broke off the transfer")
                                  : Q(ErrorText(readError));
        leaveBehind(serverPath, part, facts.mtime);
        return Failure("Can't Read File", shown + ServerCause(cause, reply));
    }
    // The file keeps the server file's date. A small file was not asked its date
    // before it came: it is asked now, once it is whole (RFC 3659 section 3), where
    // the server has MDTM at all.
    if (facts.mtime == 0 && g_mdtm.load()) {
        if (FtpCommandA(m_connection, FALSE, 0, ("MDTM " + serverPath).c_str(), 0, nullptr)) {
            if (const int64_t date = MdtmSeconds(LastReply()))
                StampInFolder(m_job.destFolder, part, date);
        } else if (RefusedCommand(LastReply())) {
            g_mdtm = false;
        }
    }
    if (const int err = RenameInFolder(m_job.destFolder, part, FName))
        return Failure("Can't Write To File", localShown + Reason(LocalReason(err)));
    Arrivals::Note(serverPath);
    return std::nullopt;
}

// An upload in its place whole: the server file takes the local file's date, and the
// file counts as arrived.
void FileMover::placedWhole(const std::string& localName, const std::string& serverPath,
                            const std::string& localPath)
{
    int64_t localSize = 0, localTime = 0;
    if (LocalFileState(m_job.sourceFolder, localName, localSize, localTime))
        setServerDate(serverPath, localTime);
    Arrivals::Note(localPath);
}

// The server file takes the local file's date where the server can set one: MFMT
// (draft-somers-ftp-mfxx, "MFMT YYYYMMDDHHMMSS path", UTC), else ProFTPD's and
// others' "SITE UTIME YYYYMMDDHHMMSS path". A server that refuses both is not asked
// again in this job, and nothing is said: the file itself is whole.
void FileMover::setServerDate(const std::string& serverPath, int64_t seconds)
{
    if (seconds <= 0 || g_dateCommand.load() == DateCommand::None || cancelled())
        return;
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm
    {
    };
    if (!gmtime_r(&t, &tm))
        return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string mfmt = std::string("MFMT ") + stamp + " " + serverPath;
    const std::string utime = std::string("SITE UTIME ") + stamp + " " + serverPath;
    for (DateCommand kind = g_dateCommand.load(); kind != DateCommand::None;) {
        const std::string& command = kind == DateCommand::Mfmt ? mfmt : utime;
        if (FtpCommandA(m_connection, FALSE, 0, command.c_str(), 0, nullptr))
            return;
        // A 5xx says the command is not there; a 4xx or a dropped connection is no
        // reason to try the other one.
        if (!RefusedCommand(LastReply()))
            return;
        kind = kind == DateCommand::Mfmt ? DateCommand::SiteUtime : DateCommand::None;
        g_dateCommand = kind;
    }
}

namespace {

// A server that refused a rename with no file in the way renames nothing: the job's
// further uploads go to their names at once, as they did before parts.
std::atomic<bool> RenamesRefused{false};

// How many of a part's last bytes are compared with the local file before it is resumed.
constexpr int64_t PrefixCheck = 64 * 1024;

} // namespace

int64_t FileMover::resumableBytes(const std::string& partPath, int64_t fileSize)
{
    int64_t partSize = -1;
    if (FtpCommandA(m_connection, FALSE, 0, ("SIZE " + partPath).c_str(), 0, nullptr))
        partSize = SizeOfReply(LastReply());
    else if (LastReply().compare(0, 3, "550") == 0)
        return 0; // no plain file of that name (RFC 3659 section 4), as in ServerHas
    if (partSize < 0) {
        // A server without SIZE: its listing of the folder says.
        uint64_t size = 0, time = 0;
        if (cancelled() || !ServerFileFind(m_connection, partPath, 0, size, time))
            return 0;
        partSize = static_cast<int64_t>(size);
    }
    if (partSize <= 0 || partSize > fileSize || cancelled())
        return 0;
    // The part's last bytes, read back from the server, must be the local file's.
    const int64_t from = partSize - std::min(partSize, PrefixCheck);
    if (from > 0 && !FtpCommandA(m_connection, FALSE, 0, ("REST " + std::to_string(from)).c_str(),
                                 0, nullptr))
        return 0;
    HINTERNET part =
        FtpOpenFileA(m_connection, partPath.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!part)
        return 0;
    const size_t want = static_cast<size_t>(partSize - from);
    std::string server(want, '\0'), local(want, '\0');
    size_t have = 0;
    while (have < want) {
        DWORD got = 0;
        if (!InternetReadFile(part, server.data() + have, static_cast<DWORD>(want - have), &got) ||
            got == 0)
            break;
        have += got;
    }
    InternetCloseHandle(part);
    size_t read = 0;
    if (have != want || m_localFile.ReadAt(from, local.data(), want, read) != 0 || read != want)
        return 0;
    return server == local ? partSize : 0;
}

FileMover::Sent FileMover::send(const std::string& localName, const std::string& serverPath,
                                int64_t offset, std::optional<FileFailure>& failure)
{
    // The messages name the file as the user knows it, not its part.
    std::string name = NameOf_Remote(serverPath);
    if (name.size() > std::strlen(UploadPartSuffix) &&
        name.compare(name.size() - std::strlen(UploadPartSuffix), std::string::npos,
                     UploadPartSuffix) == 0)
        name.resize(name.size() - std::strlen(UploadPartSuffix));
    const QString shown = ShownName(name);
    const QString localShown = ShownName(JoinPath_Local(m_job.sourceFolder, localName));
    int64_t fileSize = 0;
    // A local file that cannot be read never opens the server file, so an existing
    // server file is not replaced by an empty one.
    if (const int err = m_localFile.OpenFileToRead(m_job.sourceFolder, localName, fileSize)) {
        failure = Failure("Can't Open File", localShown + Reason(LocalReason(err)));
        return Sent::Failed;
    }
    if (offset > fileSize ||
        (offset > 0 && !FtpCommandA(m_connection, FALSE, 0,
                                    ("REST " + std::to_string(offset)).c_str(), 0, nullptr)))
        offset = 0;
    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile && offset > 0 && !cancelled()) {
        // The server refused the restart itself: the whole file once more, no loop.
        offset = 0;
        m_serverFile = FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_WRITE,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    }
    if (cancelled())
        closeServerFile();
    if (!m_serverFile) {
        m_localFile.CloseActiveFile();
        if (cancelled())
            return Sent::Failed;
        failure = Failure("Can't Open File", shown + LastErrorCause());
        return Sent::Refused;
    }
    if (const int err = m_localFile.SeekRead(offset)) {
        closeServerFile();
        m_localFile.CloseActiveFile();
        failure = Failure("Can't Open File", localShown + Reason(LocalReason(err)));
        return Sent::Failed;
    }

    const int64_t firstBlock = UploadBlockSize(fileSize - offset);
    int64_t blockSize = firstBlock;
    int64_t BytesLeft = fileSize - offset;
    int64_t ptr = offset + 1;
    m_hooks.started(offset);
    bool failed = false;
    BlockPacer pacer(firstBlock);
    while (ptr <= fileSize) {
        // The block's size follows how fast the last one went.
        if (ptr > offset + 1)
            blockSize = pacer.next(blockSize);
        blockSize = NextUploadBlock(BytesLeft, blockSize);
        const DWORD want = static_cast<DWORD>(blockSize);
        // The library sends the block from the file itself, by the kernel where it can.
        const int fd = m_localFile.ReadDescriptor();
        DWORD written = 0;
        if (fd < 0 || !InternetWriteFileFromFile(m_serverFile.load(), fd, want, &written)) {
            const DWORD e = fd < 0 ? ERROR_LOCAL_FILE | EBADF : GetLastError();
            if (IsLocalFileError(e))
                failure = Failure("Can't Open File",
                                  localShown + Reason(LocalReason(LocalFileErrno(e))));
            else if (!cancelled())
                failure = Failure("Can't Write To File", shown + LastErrorCause());
            failed = true;
            break;
        }
        m_localFile.ReadByOther(written, fileSize, ptr);
        BytesLeft -= written;
        m_hooks.moved(written, ptr > fileSize);
    }
    m_localFile.CloseActiveFile();
    if (fileSize == offset)
        m_hooks.moved(0, true);
    HINTERNET file = m_serverFile.exchange(nullptr);
    if (!file)
        return Sent::Failed;
    // Closing ends the data connection; the server's final reply says whether it kept
    // the file (RFC 959, 4.2: 226 or 250, else a 4xx/5xx).
    const BOOL closed = InternetCloseHandle(file);
    if (failed || cancelled())
        return Sent::Failed;
    if (!closed) {
        failure = Failure("Can't Write To File",
                          shown + ServerCause(QStringLiteral("The server did not keep the whole file"),
                                              LastReply()));
        return Sent::Failed;
    }
    // Where the server offers SIZE, what it holds must be what was sent.
    if (FtpCommandA(m_connection, FALSE, 0, ("SIZE " + serverPath).c_str(), 0, nullptr)) {
        const int64_t held = SizeOfReply(LastReply());
        if (held >= 0 && held != fileSize) {
            failure = Failure("Can't Write To File",
                              shown + ServerCause(QStringLiteral("The server holds %1 of the %2 bytes sent")
                                                      .arg(Count(held), Count(fileSize)),
                                                  LastReply()));
            return Sent::Failed;
        }
    }
    return Sent::Whole;
}

bool FileMover::ServerHas(const std::string& serverPath)
{
    // SIZE answers 213 for a file and 550 for none (RFC 3659 section 4); a server
    // without it is asked by a listing.
    FtpCommandA(m_connection, FALSE, 0, ("SIZE " + serverPath).c_str(), 0, nullptr);
    const std::string reply = LastReply();
    if (reply.compare(0, 4, "213 ") == 0)
        return true;
    if (reply.compare(0, 3, "550") == 0)
        return false;
    uint64_t size = 0, time = 0;
    return ServerFileFind(m_connection, serverPath, 0, size, time);
}

FileMover::Placed FileMover::place(const std::string& partPath, const std::string& serverPath,
                                   QString& why)
{
    if (FtpRenameFileA(m_connection, partPath.c_str(), serverPath.c_str()))
        return Placed::Done;
    const std::string reply = LastReply();
    why = Q(reply);
    // RNFR's 350 (RFC 959 section 4.1.3) heads the reply when only RNTO was refused; a
    // server that refuses RNFR itself renames nothing at all.
    const bool fromTaken = reply.compare(0, 4, "350 ") == 0 || reply.compare(0, 4, "350-") == 0;
    if (!fromTaken || !ServerHas(serverPath))
        return Placed::NoRenames; // nothing of the user's is in the way
    // A server that renames nothing onto a file: the old file goes only now, with the
    // whole new one beside it.
    if (!FtpDeleteFileA(m_connection, serverPath.c_str())) {
        why = Q(LastReply());
        return Placed::Failed;
    }
    if (FtpRenameFileA(m_connection, partPath.c_str(), serverPath.c_str()))
        return Placed::Done;
    why = Q(LastReply());
    return Placed::Failed;
}

std::optional<FileFailure> FileMover::upload(std::string& FName)
{
    const std::string localName = FName;
    if (m_job.lowerCase != 0)
        FName = LowerCaseName(FName);
    const std::string serverPath = JoinPath_Remote(m_job.destFolder, FName);
    const QString shown = ShownName(FName);
    const std::string localPath = JoinPath_Local(m_job.sourceFolder, localName);
    std::optional<FileFailure> failure;

    if (RenamesRefused) {
        if (send(localName, serverPath, 0, failure) != Sent::Whole)
            return failure;
        placedWhole(localName, serverPath, localPath);
        return std::nullopt;
    }

    const std::string partPath = serverPath + UploadPartSuffix;
    int64_t fileSize = 0;
    if (const int err = m_localFile.OpenFileToRead(m_job.sourceFolder, localName, fileSize))
        return Failure("Can't Open File", ShownName(localPath) + Reason(LocalReason(err)));
    // A small file is sent whole: asking after its part would cost more than it saves.
    const int64_t kept = fileSize >= ResumeWorth ? resumableBytes(partPath, fileSize) : 0;
    m_localFile.CloseActiveFile();
    if (cancelled())
        return std::nullopt;
    // A part as long as the local file and ending in its bytes is the file whole: a run
    // ended after the last byte and before the rename left it.
    Sent sent = Sent::Whole;
    if (kept == fileSize && fileSize > 0) {
        m_hooks.started(kept);
        m_hooks.moved(0, true);
    } else {
        sent = send(localName, partPath, kept, failure);
    }
    if (sent == Sent::Refused) {
        // The server takes no file of the part's name: the file goes to its name at once.
        failure.reset();
        sent = send(localName, serverPath, 0, failure);
        if (sent != Sent::Whole)
            return failure;
        placedWhole(localName, serverPath, localPath);
        return std::nullopt;
    }
    if (sent != Sent::Whole)
        return failure; // the part stays for the next run to resume; the target is as it was
    QString why;
    switch (place(partPath, serverPath, why)) {
    case Placed::Done:
        placedWhole(localName, serverPath, localPath);
        return std::nullopt;
    case Placed::Failed:
        return Failure("Can't Write To File",
                       shown + ServerCause(QStringLiteral("The file arrived whole as %1, and the "
                                                          "server would not put it in the place "
                                                          "of the old one")
                                               .arg(ShownName(NameOf_Remote(partPath))),
                                           why.toStdString()));
    case Placed::NoRenames:
        break;
    }
    RenamesRefused = true;
    sent = send(localName, serverPath, 0, failure);
    FtpDeleteFileA(m_connection, partPath.c_str());
    if (sent != Sent::Whole)
        return failure;
    placedWhole(localName, serverPath, localPath);
    return std::nullopt;
}
