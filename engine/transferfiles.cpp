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
#include "engine/earlyconnect.h"
#include "engine/names.h"
#include "engine/sitesecurity.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "platform/msgbox.h"
#include "platform/netwait.h"
#include "platform/testseam.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

namespace {


QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QString Reason(const QString& why)
{
    return QStringLiteral("\r\r") + why;
}

} // namespace

bool DistinctTargets(const TransferJob& job)
{
    // Two files of a job that land on one name (README.TXT and readme.txt uploaded with
    // lower-casing) would be written at once over two connections and mix; such a job
    // goes over one, where the later file replaces the earlier as it always has.
    std::set<std::string> targets;
    for (const std::string& name : job.files)
        if (!targets.insert(job.direction == JobUpload && job.lowerCase != 0 ? LowerCaseName(name)
                                                                             : name)
                 .second)
            return false;
    return true;
}

double TimeLeftSeconds(int64_t jobTotal, int64_t jobDone, double bytesPerMs)
{
    // What the job has still to move, at the speed it moves now: never the job total
    // less one file's bytes, which near the end of a job of many files still counts
    // the files already done, and after failed files runs to millions of seconds.
    if (bytesPerMs <= 0)
        return 0;
    const int64_t left = std::max<int64_t>(0, jobTotal - jobDone);
    return static_cast<double>(left) / (1000.0 * bytesPerMs);
}

bool WorthResuming(int64_t bytesLeft, int filesLeft)
{
    // The job's figures bound what is still to come: where its files average less than
    // a resume is worth, none of them is asked its date before it starts.
    return filesLeft > 0 && bytesLeft / filesLeft >= FileMover::ResumeWorth;
}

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

    // A job that starts at once began its log-in as the engine started (its outcome,
    // with the log-in's last error and reply, is taken here); any other connects now.
    EarlyConnect::Outcome early = EarlyConnect::Take();
    std::string loadError = early.loadError;
    if (!early.begun) {
        if (!InternetLibraryLoaded())
            LoadInternetLibrary(ProgramFile(InternetLibraryName), loadError);
        m_session = InternetOpenA(EarlyConnect::AgentName, INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                  nullptr, 0);
    } else if (!m_cancelled) {
        m_session = early.session;
        m_early = std::move(early.opened);
    } else if (early.session) {
        InternetCloseHandle(early.session);
    }
    const auto failure = [&] {
        // The error before the reply: asking for the reply sets an error of its own.
        const DWORD error = early.begun ? early.error : GetLastError();
        return std::make_pair(error, early.begun ? early.reply : LastReply());
    };
    if (m_cancelled) {
        // Nothing more to do: the Cancel ended the log-in.
    } else if (!m_session) {
        const auto [error, reply] = failure();
        setBusy(false);
        MsgBox::show(Reason(Q(loadError.empty() ? ErrorBoxText(error, reply) : loadError)),
                     MsgBox::OK,
                     MsgBox::Exclamation, QStringLiteral("Can't Connect To Internet"), this);
    } else {
        m_connection = early.begun ? early.connection : connectToServer(m_session);
        if (!m_connection && !m_cancelled) {
            const auto [error, reply] = failure();
            setBusy(false);
            MsgBox::show(ShownName(m_job.server) + Reason(Q(ErrorBoxText(error, reply))) +
                             Q(SecurityNote(error)),
                         MsgBox::OK, MsgBox::Exclamation,
                         QStringLiteral("Can't Connect To Server"), this);
        }
    }

    const int lanes = DistinctTargets(m_job)
                          ? std::min(Connections(), static_cast<int>(m_job.files.size()))
                          : 1;
    if (m_connection && lanes > 1) {
        TransferInLanes(lanes);
    } else if (m_connection) {
        m_answer.clear();
        QString remembered;
        int fileNumber = 0;
        const bool upload = m_job.direction == JobUpload;
        Reconnect::Budget budget;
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
                    remembered = OneFileJob(m_job) ? QStringLiteral("No")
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
            const bool dateUpFront =
                !upload && WorthResuming(m_job.totalBytes - TotalBytesSent,
                                         static_cast<int>(m_job.files.size()) - fileNumber + 1);
            if (!moveOverConnection(name, TotalBytesSent, dateUpFront, budget)) {
                if (!m_cancelled)
                    showGone(std::vector<std::string>(
                        m_job.files.begin() + (fileNumber - 1), m_job.files.end()));
                break;
            }
        }
    }

    // Opened ahead and not taken (a Cancel came first): closed before its connection.
    if (HINTERNET file = std::exchange(m_early.file, nullptr))
        InternetCloseHandle(file);
    // Nothing is left to do, whatever the job's files came to.
    if (lblTimeLeft->text() != QLatin1String("---------"))
        lblTimeLeft->setText(TimeLeftText(0));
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
    // The labels change here and are painted together by the events served after it: one
    // pass over the window, not one per label.
    lblBytesSent->setText(Q(SizeText(static_cast<uint64_t>(TotalBytesSent))));
    if (m_fileCounter != 0) {
        const uint64_t elapsed = TickCount() - m_fileStart;
        if (elapsed > 500) {
            // Bytes per millisecond read as thousands of bytes per second.
            const double speed = static_cast<double>(m_fileCounter) / static_cast<double>(elapsed);
            lbSpeed->setText(SpeedText(speed));
            if (speed > 0)
                lblTimeLeft->setText(
                    TimeLeftText(TimeLeftSeconds(m_job.totalBytes, TotalBytesSent, speed)));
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
    const auto service = [this, TotalBytesSent] {
        showProgress(TotalBytesSent);
        serviceRunningSeam();
        QApplication::processEvents();
    };
    if (lastBlock) {
        NetWait::runPending();
        service();
    } else {
        // Painted while the next block moves, not between the two.
        NetWait::duringNextCall(service);
    }
}

void UDFiles::serviceRunningSeam()
{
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
}

std::optional<FileFailure> UDFiles::runFile(std::string& FName, int64_t& TotalBytesSent,
                                            bool dateUpFront)
{
    FileMover::Hooks hooks;
    hooks.started = [&](int64_t offset) {
        startFile();
        TotalBytesSent = SaturatingAdd(TotalBytesSent, static_cast<uint64_t>(offset));
    };
    hooks.moved = [&](uint64_t bytes, bool last) {
        TotalBytesSent = SaturatingAdd(TotalBytesSent, bytes);
        m_fileCounter += static_cast<int64_t>(bytes);
        afterBlock(TotalBytesSent, last);
    };
    FileMover mover(m_job, m_connection, m_serverFile, m_localFile, m_cancelled, std::move(hooks));
    auto failure = m_job.direction == JobUpload ? mover.upload(FName)
                                                : mover.download(FName, dateUpFront, &m_early);
    // A file that ended without its last block (a failed write) leaves no figures behind.
    NetWait::runPending();
    return failure;
}

bool UDFiles::moveOverConnection(std::string& FName, int64_t& TotalBytesSent, bool dateUpFront,
                                 Reconnect::Budget& budget)
{
    const std::string original = FName;
    const int64_t before = TotalBytesSent;
    for (;;) {
        const auto failure = runFile(FName, TotalBytesSent, dateUpFront);
        if (!failure || m_cancelled)
            return true;
        DWORD error = 0;
        std::string reply;
        if (!Reconnect::Lost(m_connection, error, reply)) {
            failBox(failure->caption, failure->text);
            return true;
        }
        // The file again over a new connection, from its part where it has one; its
        // bytes so far are counted again by the new attempt.
        m_connection = reopen(m_connection, budget, true, error, reply);
        if (!m_connection)
            return false;
        FName = original;
        TotalBytesSent = before;
    }
}

HINTERNET UDFiles::reopen(HINTERNET lost, Reconnect::Budget& budget, bool windowThread,
                          DWORD lossError, const std::string& lossReply)
{
    InternetCloseHandle(lost);
    {
        std::lock_guard lock(m_failuresMutex);
        m_goneError = lossError;
        m_goneReply = lossReply;
        m_goneAttempts = budget.used();
    }
    const auto pause = [this, windowThread](int ms) {
        const uint64_t start = TickCount();
        while (!m_cancelled && TickCount() - start < static_cast<uint64_t>(ms)) {
            if (windowThread) {
                // The window stays live (Cancel, Esc) while it waits.
                QEventLoop wait;
                QTimer::singleShot(20, &wait, &QEventLoop::quit);
                wait.exec();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    };
    while (budget.next(m_cancelled, pause)) {
        if (HINTERNET fresh = connectToServer(m_session))
            return fresh;
        // The error before the reply: asking for the reply sets an error of its own.
        const DWORD error = GetLastError();
        const std::string reply = LastReply();
        {
            std::lock_guard lock(m_failuresMutex);
            m_goneError = error;
            m_goneReply = reply;
            m_goneAttempts = budget.used();
        }
        if (!Reconnect::WorthAnother(error))
            break;
    }
    return nullptr;
}

void UDFiles::showGone(const std::vector<std::string>& left)
{
    m_lastOverwriteChoice = Reconnect::HandBack;
    DWORD error = 0;
    std::string reply;
    int attempts = 0;
    {
        std::lock_guard lock(m_failuresMutex);
        error = m_goneError;
        reply = m_goneReply;
        attempts = m_goneAttempts;
    }
    failBox(Reconnect::GoneCaption, Reconnect::GoneText(m_job.server, attempts, error, reply, left));
}

void UDFiles::Download1File(const std::string& FName, int64_t& TotalBytesSent, bool dateUpFront)
{
    std::string name = FName;
    if (const auto failure = runFile(name, TotalBytesSent, dateUpFront))
        failBox(failure->caption, failure->text);
}

void UDFiles::Upload1File(std::string& FName, int64_t& TotalBytesSent)
{
    if (const auto failure = runFile(FName, TotalBytesSent, false))
        failBox(failure->caption, failure->text);
}
