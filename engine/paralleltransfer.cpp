// A job of several files over several connections: the same files, questions and
// failures as the one-connection loop, with the connections kept busy in the job's order.
#include "engine/udfiles.h"

#include "common/ini.h"
#include "common/numform.h"
#include "common/pause.h"
#include "common/sizetext.h"
#include "engine/earlyconnect.h"
#include "engine/names.h"
#include "engine/sitesecurity.h"
#include "inet/sitesecurity.h"
#include "platform/testseam.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int DefaultConnections = 4;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

enum : uint8_t { FileWaiting = 0, FileMoving = 1, FileDone = 2 };

} // namespace

int UDFiles::Connections() const
{
    // Beside the window's three keys, the engine reads how many connections a job of
    // several files may use; 1 is the one-connection loop.
    const std::string text = IniRead(m_settingsFile, "Transfer", "Connections", "");
    if (text.empty() || text.find_first_not_of(" 0123456789") != std::string::npos)
        return DefaultConnections;
    const double value = NumberValue(text);
    if (value < 1)
        return 1;
    return value > MaxConnections ? MaxConnections : static_cast<int>(value);
}

HINTERNET UDFiles::connectToServer(HINTERNET session) const
{
    return EarlyConnect::ConnectForJob(session, m_job, m_settingsFile);
}

void UDFiles::TransferInLanes(int lanes)
{
    const size_t count = m_job.files.size();
    QAbstractEventDispatcher* windowThread = QAbstractEventDispatcher::instance();
    m_queue = std::make_unique<FileQueue>(count, [windowThread] { windowThread->wakeUp(); });
    m_fileStates = std::make_unique<std::atomic<uint8_t>[]>(count);
    m_jobBytes = 0;
    m_alive = 1;
    m_flowing = 0;
    m_jobStart = TickCount();
    m_lowestCursor = 0;
    m_shownFile = -1;
    if (m_job.confirmOverwrite == 0)
        m_queue->clearAll();
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<JobLane>();
        lane->id = i;
        lane->session = m_session;
        if (i == 0)
            lane->connection = m_connection;
        else
            lane->connecting = true;
        m_lanes.push_back(std::move(lane));
    }
    for (auto& lane : m_lanes)
        lane->thread = std::thread([this, l = lane.get()] { runLane(*l); });

    QTimer tick;
    tick.setInterval(static_cast<int>(ServiceInterval));
    connect(&tick, &QTimer::timeout, this, [this] {
        showJobProgress();
        serviceRunningSeam();
        serviceParallelSeam();
    });
    tick.start();

    m_answer.clear();
    QString remembered;
    while (!m_cancelled) {
        showFailures();
        if (m_cancelled || m_queue->done())
            break;
        int lane = -1;
        if (const auto next = m_queue->waitingFor(lane)) {
            askForNext(*next, lane, remembered);
            continue;
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
    m_queue->close();
    // Each connection says QUIT on its own thread, so the job's end costs one round trip
    // and not one per connection; then closing the session ends the log-ins still
    // waiting for a server that admits no more connections (and, after a Cancel, all).
    const auto settled = [this] {
        for (const auto& lane : m_lanes)
            if (!lane->ended && !lane->connecting)
                return false;
        return true;
    };
    while (!m_cancelled && !settled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_connection = nullptr; // lane 0 has closed it
    closeHandles();
    for (auto& lane : m_lanes)
        lane->thread.join();
    if (!m_cancelled)
        showFailures();
    if (m_gone && !m_cancelled) {
        std::vector<std::string> left;
        for (size_t i = 0; i < count; ++i)
            if (m_fileStates[i] != FileDone)
                left.push_back(m_job.files[i]);
        showGone(left);
    }
    showJobProgress();
    m_lanes.clear();
    m_queue.reset();
}

void UDFiles::askForNext(size_t index, int lane, QString& remembered)
{
    // The question is asked when a connection is free for the file, in the file order;
    // that connection, which waits meanwhile, looks up the server file.
    std::string name = m_job.files[index];
    m_lookup = m_lanes[static_cast<size_t>(lane)]->connection.load();
    m_asked = false;
    if (m_job.direction == JobUpload)
        AskReplace_Upload(name);
    else
        AskReplace_Download(name);
    m_lookup = nullptr;
    repaint();
    setBusy(true);
    remembered = m_answer;
    m_answer.clear();
    // Closed without a button, in a job of several files: the Cancel button's answer.
    if (remembered.isEmpty() && m_asked)
        remembered = QStringLiteral("Cancel");
    m_lastOverwriteChoice = remembered;
    if (m_cancelled)
        return;
    if (remembered == QLatin1String("No")) {
        m_fileStates[index] = FileDone;
        m_queue->clearNext(FileQueue::Gate::Skip);
    } else if (remembered == QLatin1String("Cancel")) {
        m_queue->clearNext(FileQueue::Gate::Stop);
    } else {
        m_queue->clearNext(FileQueue::Gate::Go);
        if (remembered == QLatin1String("Yes To All"))
            m_queue->clearAll();
    }
}

void UDFiles::showFailures()
{
    std::vector<FileFailure> failures;
    {
        std::lock_guard lock(m_failuresMutex);
        failures.swap(m_failures);
    }
    for (const FileFailure& f : failures) {
        if (m_cancelled)
            return;
        failBox(f.caption, f.text);
    }
}

void UDFiles::runLane(JobLane& lane)
{
    QAbstractEventDispatcher* windowThread = QAbstractEventDispatcher::instance(thread());
    const auto end = [&] {
        lane.ended = true;
        windowThread->wakeUp();
    };
    if (!lane.connection) {
        // A server that admits no more connections (421, 530 "too many", no answer in
        // time) leaves the job to the connections it has.
        HINTERNET connection = connectToServer(lane.session);
        lane.connecting = false;
        if (!connection)
            return end();
        lane.connection = connection;
        ++m_alive;
    }
    moveFiles(lane);
    if (!m_cancelled)
        InternetCloseHandle(lane.connection.exchange(nullptr));
    end();
}

void UDFiles::moveFiles(JobLane& lane)
{
    const bool upload = m_job.direction == JobUpload;
    const int count = static_cast<int>(m_job.files.size());
    FileMover::Hooks hooks;
    bool flowing = false;
    hooks.started = [this, &flowing](int64_t offset) {
        m_jobBytes += offset;
        if (!flowing) {
            flowing = true;
            ++m_flowing;
        }
    };
    int64_t attempt = 0; // the bytes the file's present attempt has counted
    hooks.moved = [this, &attempt](uint64_t bytes, bool) {
        m_jobBytes += static_cast<int64_t>(bytes);
        attempt += static_cast<int64_t>(bytes);
    };
    const auto started = hooks.started;
    hooks.started = [started, &attempt](int64_t offset) {
        attempt += offset;
        started(offset);
    };
    Reconnect::Budget budget;
    while (!m_cancelled) {
        const auto index = m_queue->take(lane.id);
        if (!index)
            break;
        const std::string original = m_job.files[*index];
        m_fileStates[*index] = FileMoving;
        std::optional<FileFailure> failure;
        bool gone = false;
        for (;;) {
            std::string name = original;
            attempt = 0;
            FileMover mover(m_job, lane.connection.load(), lane.serverFile, lane.localFile,
                            m_cancelled, hooks);
            failure = upload ? mover.upload(name)
                             : mover.download(name,
                                              WorthResuming(m_job.totalBytes - m_jobBytes.load(),
                                                            count - static_cast<int>(*index)));
            if (!failure || m_cancelled)
                break;
            DWORD error = 0;
            std::string reply;
            if (!Reconnect::Lost(lane.connection.load(), error, reply))
                break;
            // The file again over a new connection, from its part where it has one.
            m_jobBytes -= attempt;
            if (flowing) {
                flowing = false;
                --m_flowing;
            }
            HINTERNET fresh =
                reopen(lane.connection.exchange(nullptr), budget, false, error, reply);
            if (!fresh) {
                gone = !m_cancelled;
                failure.reset();
                break;
            }
            lane.connection = fresh;
        }
        if (flowing) {
            flowing = false;
            --m_flowing;
        }
        if (gone) {
            // The job ends here: the other connections finish the files they are moving,
            // and every file not done is named in the one end box.
            m_fileStates[*index] = FileWaiting;
            m_gone = true;
            m_queue->close();
            m_queue->finished();
            break;
        }
        m_fileStates[*index] = FileDone;
        if (failure && !m_cancelled) {
            std::lock_guard lock(m_failuresMutex);
            m_failures.push_back(*failure);
        }
        m_queue->finished();
    }
}

void UDFiles::serviceParallelSeam()
{
    // Test seam: "Parallel:Esc" presses Esc once the data of two files or more are
    // moving at once.
    if (!TestSeam::active() || m_flowing.load() < 2)
        return;
    if (const auto act = TestSeam::nextAnswer(QStringLiteral("Parallel"));
        act && *act == QLatin1String("Esc")) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(this, &esc);
    }
}

void UDFiles::showJobProgress()
{
    if (!m_fileStates)
        return;
    const int64_t bytes = m_jobBytes.load();
    lblBytesSent->setText(Q(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, bytes)))));
    // The file with the lowest number still moving names the job's progress.
    const size_t count = m_job.files.size();
    while (m_lowestCursor < count && m_fileStates[m_lowestCursor] == FileDone)
        ++m_lowestCursor;
    long long lowest = -1;
    for (size_t i = m_lowestCursor; i < count; ++i) {
        const uint8_t state = m_fileStates[i];
        if (state == FileMoving) {
            lowest = static_cast<long long>(i);
            break;
        }
        if (state == FileWaiting)
            break;
    }
    // A job that ran to its end names its last file, as the one-connection loop does,
    // rather than whichever file happened to finish last.
    if (lowest < 0 && m_lowestCursor == count && count > 0 && !m_cancelled)
        lowest = static_cast<long long>(count - 1);
    if (lowest >= 0 && lowest != m_shownFile) {
        m_shownFile = lowest;
        lblFName->setText(ShownName(m_job.files[static_cast<size_t>(lowest)]));
        lblProgress->setText((m_job.direction == JobUpload ? QStringLiteral("Uploading")
                                                           : QStringLiteral("Downloading")) +
                             Q(NumberText(static_cast<int>(lowest + 1))) + QStringLiteral(" of"));
        if (TestSeam::active())
            recordState(QStringLiteral("progress"));
    }
    // Speed and time left of the whole job.
    const uint64_t elapsed = TickCount() - m_jobStart;
    if (bytes > 0 && elapsed > 500) {
        const double speed = static_cast<double>(bytes) / static_cast<double>(elapsed);
        lbSpeed->setText(SpeedText(speed));
        lblTimeLeft->setText(TimeLeftText(TimeLeftSeconds(m_job.totalBytes, bytes, speed)));
    }
    const int64_t value = std::min(bytes, m_progressMax);
    progress->setValue(static_cast<int>(value >> m_progressShift));
}
