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
constexpr const char* PartSuffix = ".part";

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
    if (LocalFileState(m_job.destFolder, FName + PartSuffix, partSize, partTime) && partSize > 0)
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
    // The data go to <name>.part beside the target; the target is replaced only by a
    // whole file, so a download that breaks off never costs the old file a byte.
    const std::string part = FName + PartSuffix;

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
    const std::string part = FName + PartSuffix;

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
    if (const int err = RenameInFolder(m_job.destFolder, part, FName))
        return Failure("Can't Write To File", localShown + Reason(LocalReason(err)));
    Arrivals::Note(serverPath);
    return std::nullopt;
}

std::optional<FileFailure> FileMover::upload(std::string& FName)
{
    const std::string localName = FName;
    if (m_job.lowerCase != 0)
        FName = LowerCaseName(FName);
    const std::string serverPath = JoinPath_Remote(m_job.destFolder, FName);
    const QString shown = ShownName(FName);
    const QString localShown = ShownName(JoinPath_Local(m_job.sourceFolder, localName));

    int64_t fileSize = 0;
    // A local file that cannot be read never opens the server file, so an existing
    // server file is not replaced by an empty one.
    if (const int err = m_localFile.OpenFileToRead(m_job.sourceFolder, localName, fileSize))
        return Failure("Can't Open File", localShown + Reason(LocalReason(err)));
    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (cancelled())
        closeServerFile();
    if (!m_serverFile) {
        m_localFile.CloseActiveFile();
        if (cancelled())
            return std::nullopt;
        return Failure("Can't Open File", shown + LastErrorCause());
    }

    const int64_t firstBlock = UploadBlockSize(fileSize);
    int64_t blockSize = firstBlock;
    int64_t BytesLeft = fileSize;
    int64_t ptr = 1;
    m_hooks.started(0);
    bool failed = false;
    std::optional<FileFailure> failure;
    BlockPacer pacer(firstBlock);
    while (ptr <= fileSize) {
        // The block's size follows how fast the last one went.
        if (ptr > 1)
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
    if (fileSize == 0)
        m_hooks.moved(0, true);
    HINTERNET file = m_serverFile.exchange(nullptr);
    if (!file)
        return failure;
    // Closing ends the data connection; the server's final reply says whether it kept
    // the file (RFC 959, 4.2: 226 or 250, else a 4xx/5xx).
    const BOOL closed = InternetCloseHandle(file);
    if (failed || cancelled())
        return failure;
    if (!closed)
        return Failure("Can't Write To File",
                       shown + ServerCause(QStringLiteral("The server did not keep the whole file"),
                                          LastReply()));
    // Where the server offers SIZE, what it holds must be what was sent.
    if (FtpCommandA(m_connection, FALSE, 0, ("SIZE " + serverPath).c_str(), 0, nullptr)) {
        const int64_t held = SizeOfReply(LastReply());
        if (held >= 0 && held != fileSize)
            return Failure("Can't Write To File",
                           shown + ServerCause(QStringLiteral("The server holds %1 of the %2 bytes sent")
                                                   .arg(Count(held), Count(fileSize)),
                                              LastReply()));
    }
    Arrivals::Note(JoinPath_Local(m_job.sourceFolder, localName));
    return std::nullopt;
}
