// The transfer work of the engine window: its own session and connection, the file
// loop with the replace check, and the block loops of one download or upload.
#include "engine/udfiles.h"

#include "common/errortext.h"
#include "common/numform.h"
#include "common/paths.h"
#include "common/pause.h"
#include "common/saturate.h"
#include "common/settings.h"
#include "common/sizetext.h"
#include "engine/confirmreplace.h"
#include "engine/names.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "platform/msgbox.h"
#include "platform/testseam.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr DWORD BlockSize = 1024;
constexpr const char* AgentName = "Tollbrook";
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

} // namespace

bool UDFiles::failBox(const QString& caption, const QString& text)
{
    setBusy(false);
    MsgBox::show(text, MsgBox::OK, MsgBox::Exclamation, caption, this);
    if (!m_cancelled)
        setBusy(true);
    return false;
}

void UDFiles::TransferFiles()
{
    m_running = true;
    setBusy(true);
    int64_t TotalBytesSent = 0;

    std::string loadError;
    if (!InternetLibraryLoaded())
        LoadInternetLibrary(ProgramFile(InternetLibraryName), loadError);
    m_session = InternetOpenA(AgentName, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!m_session) {
        setBusy(false);
        MsgBox::show(Reason(Q(loadError.empty() ? ErrorBoxText(GetLastError(), LastReply())
                                                 : loadError)),
                     MsgBox::OK,
                     MsgBox::Exclamation, QStringLiteral("Can't Connect To Internet"), this);
    } else {
        m_connection = InternetConnectA(m_session, m_job.server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                                        m_job.userId.c_str(), m_job.password.c_str(),
                                        INTERNET_SERVICE_FTP, 0, 0);
        if (!m_connection && !m_cancelled) {
            setBusy(false);
            MsgBox::show(ShownName(m_job.server) +
                             Reason(Q(ErrorBoxText(GetLastError(), LastReply()))),
                         MsgBox::OK, MsgBox::Exclamation,
                         QStringLiteral("Can't Connect To Server"), this);
        }
    }

    if (m_connection) {
        m_answer.clear();
        QString remembered;
        int fileNumber = 0;
        const bool upload = m_job.direction == JobUpload;
        for (std::string name : m_job.files) {
            if (m_cancelled)
                break;
            lblFName->setText(ShownName(name));
            ++fileNumber;
            lblProgress->setText(
                (upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading")) +
                Q(NumberText(fileNumber)) + QStringLiteral(" of"));
            lblProgress->repaint();

            if (m_job.confirmOverwrite != 0 && remembered != QLatin1String("Yes To All")) {
                m_asked = false;
                if (upload)
                    AskReplace_Upload(name);
                else
                    AskReplace_Download(name);
                repaint();
                setBusy(true);
                remembered = m_answer;
                m_answer.clear();
                if (remembered.isEmpty() && m_asked) {
                    // The question closed without a button (Esc, the close box) never
                    // replaces: "No" for a single file, and for several the desktop's
                    // rule that Esc is the Cancel button.
                    remembered = m_job.files.size() == 1 ? QStringLiteral("No")
                                                         : QStringLiteral("Cancel");
                }
                m_lastOverwriteChoice = remembered;
                if (m_cancelled)
                    break;
                if (remembered == QLatin1String("No"))
                    continue;
                if (remembered == QLatin1String("Cancel"))
                    break;
            }
            if (upload)
                Upload1File(name, TotalBytesSent);
            else
                Download1File(name, TotalBytesSent);
        }
    }

    setBusy(false);
    closeHandles();
    m_running = false;
}

void UDFiles::startFile()
{
    m_fileCounter = 0;
    m_fileStart = TickCount();
    m_lastService = m_fileStart;
}

void UDFiles::showProgress(int64_t TotalBytesSent)
{
    lblBytesSent->setText(Q(SizeText(static_cast<uint64_t>(TotalBytesSent))));
    lblBytesSent->repaint();
    if (m_fileCounter != 0) {
        const uint64_t elapsed = TickCount() - m_fileStart;
        if (elapsed > 500) {
            // Bytes per millisecond read as thousands of bytes per second.
            const double speed = static_cast<double>(m_fileCounter) / static_cast<double>(elapsed);
            lbSpeed->setText(SpeedText(speed));
            lbSpeed->repaint();
            if (speed > 0) {
                // As the job's figures define it: the job total less this file's bytes.
                const double left =
                    static_cast<double>(m_job.totalBytes - m_fileCounter) / (1000.0 * speed);
                lblTimeLeft->setText(TimeLeftText(left));
                lblTimeLeft->repaint();
            }
        }
    }
    const int64_t value = std::min(TotalBytesSent, m_progressMax);
    progress->setValue(static_cast<int>(value >> m_progressShift));
}

void UDFiles::afterBlock(int64_t TotalBytesSent, bool lastBlock)
{
    // Repainting after each of a thousand blocks per megabyte would hold a fast link
    // far below its speed: service at most every ServiceInterval ms, and after the
    // last block so the final figures always show.
    const uint64_t now = TickCount();
    if (!lastBlock && now - m_lastService < ServiceInterval)
        return;
    m_lastService = now;
    showProgress(TotalBytesSent);
    if (TestSeam::active()) {
        if (const auto act = TestSeam::nextAnswer(QStringLiteral("Running"))) {
            if (*act == QLatin1String("Esc")) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(this, &esc);
            } else if (*act == QLatin1String("Close")) {
                close();
            }
        }
    }
    QApplication::processEvents();
}

namespace {

// The server file's date by MDTM (RFC 3659 section 3: "213 YYYYMMDDHHMMSS[.sss]", UTC)
// in Unix seconds; 0 when the server gives none.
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

// "213 1234" of SIZE (RFC 3659 section 4); -1 when the reply is no size.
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

int64_t FileTimeSeconds(uint64_t fileTime)
{
    constexpr int64_t unixEpoch = 11644473600LL; // 1601-01-01 to 1970-01-01 in seconds
    return static_cast<int64_t>(fileTime / 10000000ULL) - unixEpoch;
}

QString Count(int64_t n)
{
    return QString::number(static_cast<long long>(n));
}

} // namespace

UDFiles::ServerFacts UDFiles::serverFacts(const std::string& serverPath, bool wantSize)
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

void UDFiles::listedFacts(const std::string& serverPath, ServerFacts& facts)
{
    // A server without MDTM or SIZE: a fresh listing of the folder gives both.
    uint64_t size = 0, time = 0;
    if (!ServerFileFind(m_connection, serverPath, 0, size, time))
        return;
    if (facts.mtime == 0)
        facts.mtime = FileTimeSeconds(time);
    if (facts.size < 0)
        facts.size = static_cast<int64_t>(size);
}

QString UDFiles::serverCause(const QString& cause)
{
    return QStringLiteral("\r\r") + Q(ErrorWithReply(cause.toStdString(), LastReply()));
}

void UDFiles::Download1File(const std::string& FName, int64_t& TotalBytesSent)
{
    const std::string serverPath = JoinPath_Remote(m_job.sourceFolder, FName);
    const QString shown = ShownName(FName);
    const QString localShown = ShownName(JoinPath_Local(m_job.destFolder, FName));
    // The data go to <name>.part beside the target; the target is replaced only by a
    // whole file, so a download that breaks off never costs the old file a byte.
    const std::string part = FName + PartSuffix;

    int64_t partSize = 0, partTime = 0;
    const bool havePart = LocalFileState(m_job.destFolder, part, partSize, partTime);
    const ServerFacts facts = serverFacts(serverPath, havePart && partSize > 0);

    // Resume only a part that belongs to this server file: its date is the server
    // file's and it is shorter. One attempt per file; otherwise it starts from byte 0.
    int64_t offset = 0;
    if (havePart && partSize > 0 && facts.mtime != 0 && partTime == facts.mtime &&
        facts.size > partSize &&
        FtpCommandA(m_connection, FALSE, 0, ("REST " + std::to_string(partSize)).c_str(), 0,
                    nullptr))
        offset = partSize;

    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile && offset > 0 && !m_cancelled) {
        // The server refused the restart itself: the whole file once more, no loop.
        offset = 0;
        m_serverFile = FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    }
    if (!m_serverFile) {
        if (!m_cancelled)
            failBox(QStringLiteral("Can't Open File"),
                    shown + serverCause(Q(ErrorText(GetLastError()))));
        return;
    }
    int64_t expected = facts.size;
    DWORD high = 0;
    const DWORD low = FtpGetFileSize(m_serverFile, &high);
    if (!(low == 0xffffffffu && high == 0xffffffffu))
        expected = static_cast<int64_t>((uint64_t(high) << 32) | low);

    const int openError = offset > 0 ? m_localFile.OpenFileToAppend(m_job.destFolder, part, offset)
                                     : m_localFile.OpenFileToWrite(m_job.destFolder, part);
    if (openError) {
        InternetCloseHandle(m_serverFile);
        m_serverFile = nullptr;
        failBox(QStringLiteral("Can't Write To File"),
                localShown + Reason(LocalReason(openError)));
        return;
    }
    if (facts.mtime != 0)
        m_localFile.StampWith(facts.mtime);

    startFile();
    TotalBytesSent = SaturatingAdd(TotalBytesSent, static_cast<uint64_t>(offset));
    int64_t ptr = 1 + offset;
    char block[BlockSize];
    DWORD got = 0;
    int writeError = 0;
    DWORD readError = 0;
    do {
        got = 0;
        if (!InternetReadFile(m_serverFile, block, BlockSize, &got)) {
            readError = GetLastError();
            if (readError == ERROR_SUCCESS)
                readError = ERROR_INTERNET_CONNECTION_ABORTED;
            got = 0;
        }
        if (got > 0 && !writeError)
            writeError = m_localFile.AddToFile(block, got, ptr);
        TotalBytesSent = SaturatingAdd(TotalBytesSent, uint64_t{got});
        m_fileCounter += got;
        afterBlock(TotalBytesSent, got != BlockSize || writeError != 0);
    } while (got == BlockSize && !writeError);
    const std::string reply = LastReply();

    const int closeError = m_localFile.CloseActiveFile();
    if (m_serverFile) {
        InternetCloseHandle(m_serverFile);
        m_serverFile = nullptr;
    }
    if (m_cancelled)
        return; // the part stays for the next run to resume
    if (const int err = writeError ? writeError : closeError) {
        failBox(QStringLiteral("Can't Write To File"), localShown + Reason(LocalReason(err)));
        return;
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
        failBox(QStringLiteral("Can't Read File"),
                shown + QStringLiteral("\r\r") + Q(ErrorWithReply(cause.toStdString(), reply)));
        return;
    }
    if (readError) {
        const QString cause = readError == ERROR_INTERNET_EXTENDED_ERROR
                                  ? QStringLiteral("The server broke off the transfer")
                                  : Q(ErrorText(readError));
        failBox(QStringLiteral("Can't Read File"),
                shown + QStringLiteral("\r\r") + Q(ErrorWithReply(cause.toStdString(), reply)));
        return;
    }
    if (const int err = RenameInFolder(m_job.destFolder, part, FName))
        failBox(QStringLiteral("Can't Write To File"), localShown + Reason(LocalReason(err)));
}

void UDFiles::Upload1File(std::string& FName, int64_t& TotalBytesSent)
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
    if (const int err = m_localFile.OpenFileToRead(m_job.sourceFolder, localName, fileSize)) {
        failBox(QStringLiteral("Can't Open File"), localShown + Reason(LocalReason(err)));
        return;
    }
    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile) {
        m_localFile.CloseActiveFile();
        if (!m_cancelled)
            failBox(QStringLiteral("Can't Open File"),
                    shown + serverCause(Q(ErrorText(GetLastError()))));
        return;
    }

    int64_t blockSize = UploadBlockSize(fileSize);
    int64_t BytesLeft = fileSize;
    int64_t ptr = 1;
    startFile();
    char block[BlockSize + 1];
    bool failed = false;
    while (ptr <= fileSize) {
        blockSize = NextUploadBlock(fileSize, BytesLeft, blockSize);
        size_t got = 0;
        if (const int err = m_localFile.ReadFromFile(block, static_cast<size_t>(blockSize),
                                                     fileSize, ptr, BytesLeft, got)) {
            failBox(QStringLiteral("Can't Open File"), localShown + Reason(LocalReason(err)));
            failed = true;
            break;
        }
        DWORD written = 0;
        if (!InternetWriteFile(m_serverFile, block, static_cast<DWORD>(got), &written)) {
            if (!m_cancelled)
                failBox(QStringLiteral("Can't Write To File"),
                        shown + serverCause(Q(ErrorText(GetLastError()))));
            failed = true;
            break;
        }
        BytesLeft -= written;
        TotalBytesSent = SaturatingAdd(TotalBytesSent, uint64_t{written});
        m_fileCounter += written;
        afterBlock(TotalBytesSent, ptr > fileSize);
    }
    m_localFile.CloseActiveFile();
    if (fileSize == 0)
        afterBlock(TotalBytesSent, true);
    if (!m_serverFile)
        return;
    // Closing ends the data connection; the server's final reply says whether it kept
    // the file (RFC 959, 4.2: 226 or 250, else a 4xx/5xx).
    const BOOL closed = InternetCloseHandle(m_serverFile);
    m_serverFile = nullptr;
    if (failed || m_cancelled)
        return;
    if (!closed) {
        failBox(QStringLiteral("Can't Write To File"),
                shown + serverCause(QStringLiteral("The server did not keep the whole file")));
        return;
    }
    // Where the server offers SIZE, what it holds must be what was sent.
    if (FtpCommandA(m_connection, FALSE, 0, ("SIZE " + serverPath).c_str(), 0, nullptr)) {
        const int64_t held = SizeOfReply(LastReply());
        if (held >= 0 && held != fileSize)
            failBox(QStringLiteral("Can't Write To File"),
                    shown + serverCause(QStringLiteral("The server holds %1 of the %2 bytes sent")
                                            .arg(Count(held), Count(fileSize))));
    }
}
