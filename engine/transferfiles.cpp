// The transfer work of the engine window: its own session and connection, the file
// loop with the replace check, and the block loops of one download or upload.
#include "engine/udfiles.h"

#include "common/numform.h"
#include "common/paths.h"
#include "common/pause.h"
#include "common/settings.h"
#include "common/sizetext.h"
#include "engine/testseam.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>

namespace {

constexpr DWORD BlockSize = 1024;
constexpr const char* AgentName = "Tollbrook";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The second part of a failure box: two carriage returns, then the reason.
QString Reason(const std::string& why)
{
    return QStringLiteral("\r\r") + Q(why);
}

std::string LocalReason(int error)
{
    return std::strerror(error);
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
        MsgBox::show(Reason(loadError.empty() ? LastReply() : loadError), MsgBox::OK,
                     MsgBox::Exclamation, QStringLiteral("Can't Connect To Internet"), this);
    } else {
        m_connection = InternetConnectA(m_session, m_job.server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                                        m_job.userId.c_str(), m_job.password.c_str(),
                                        INTERNET_SERVICE_FTP, 0, 0);
        if (!m_connection && !m_cancelled) {
            setBusy(false);
            MsgBox::show(Q(m_job.server) + Reason(LastReply()), MsgBox::OK, MsgBox::Exclamation,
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
            lblFName->setText(Q(name));
            ++fileNumber;
            lblProgress->setText(
                (upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading")) +
                Q(NumberText(fileNumber)) + QStringLiteral(" of"));
            lblProgress->repaint();

            if (m_job.confirmOverwrite != 0 && remembered != QLatin1String("Yes To All")) {
                if (upload)
                    AskReplace_Upload(name);
                else
                    AskReplace_Download(name);
                repaint();
                setBusy(true);
                remembered = m_answer;
                m_answer.clear();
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

void UDFiles::Download1File(const std::string& FName, int64_t& TotalBytesSent)
{
    const std::string serverPath = JoinPath_Remote(m_job.sourceFolder, FName);

    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile) {
        if (!m_cancelled)
            failBox(QStringLiteral("Can't Open File"), Q(FName) + Reason(LastReply()));
        return;
    }
    // The file is created inside the destination folder itself and nowhere else.
    if (const int err = m_localFile.OpenFileToWrite(m_job.destFolder, FName)) {
        InternetCloseHandle(m_serverFile);
        m_serverFile = nullptr;
        failBox(QStringLiteral("Can't Write To File"),
                Q(JoinPath_Local(m_job.destFolder, FName)) + Reason(LocalReason(err)));
        return;
    }

    startFile();
    int64_t ptr = 1;
    char block[BlockSize];
    DWORD got = 0;
    int writeError = 0;
    do {
        got = 0;
        if (!InternetReadFile(m_serverFile, block, BlockSize, &got))
            got = 0; // a failed read or a dropped connection ends the file here
        if (got > 0 && !writeError)
            writeError = m_localFile.AddToFile(block, got, ptr);
        TotalBytesSent += got;
        m_fileCounter += got;
        afterBlock(TotalBytesSent, got != BlockSize || writeError != 0);
    } while (got == BlockSize && !writeError);

    const int closeError = m_localFile.CloseActiveFile();
    if (m_serverFile) {
        InternetCloseHandle(m_serverFile);
        m_serverFile = nullptr;
    }
    if (const int err = writeError ? writeError : closeError)
        failBox(QStringLiteral("Can't Write To File"),
                Q(JoinPath_Local(m_job.destFolder, FName)) + Reason(LocalReason(err)));
}

void UDFiles::Upload1File(std::string& FName, int64_t& TotalBytesSent)
{
    const std::string localName = FName;
    if (m_job.lowerCase != 0)
        FName = Q(FName).toLower().toStdString();
    const std::string serverPath = JoinPath_Remote(m_job.destFolder, FName);

    int64_t fileSize = 0;
    // A local file that cannot be read never opens the server file, so an existing
    // server file is not replaced by an empty one.
    if (const int err = m_localFile.OpenFileToRead(m_job.sourceFolder, localName, fileSize)) {
        failBox(QStringLiteral("Can't Open File"),
                Q(JoinPath_Local(m_job.sourceFolder, localName)) + Reason(LocalReason(err)));
        return;
    }
    m_serverFile =
        FtpOpenFileA(m_connection, serverPath.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!m_serverFile) {
        m_localFile.CloseActiveFile();
        if (!m_cancelled)
            failBox(QStringLiteral("Can't Open File"), Q(FName) + Reason(LastReply()));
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
            failBox(QStringLiteral("Can't Open File"),
                    Q(JoinPath_Local(m_job.sourceFolder, localName)) + Reason(LocalReason(err)));
            failed = true;
            break;
        }
        DWORD written = 0;
        if (!InternetWriteFile(m_serverFile, block, static_cast<DWORD>(got), &written)) {
            if (!m_cancelled)
                failBox(QStringLiteral("Can't Write To File"), Q(FName) + Reason(LastReply()));
            failed = true;
            break;
        }
        BytesLeft -= written;
        TotalBytesSent += written;
        m_fileCounter += written;
        afterBlock(TotalBytesSent, ptr > fileSize);
    }
    m_localFile.CloseActiveFile();
    if (fileSize == 0)
        afterBlock(TotalBytesSent, true);
    if (m_serverFile) {
        // Closing ends the data connection; the server's final reply says whether it
        // kept the file (RFC 959, 4.2: 226 or 250, else a 4xx/5xx).
        const BOOL closed = InternetCloseHandle(m_serverFile);
        m_serverFile = nullptr;
        if (!closed && !failed && !m_cancelled)
            failBox(QStringLiteral("Can't Write To File"), Q(FName) + Reason(LastReply()));
    }
}
