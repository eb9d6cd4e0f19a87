#pragma once
// The engine's one window, "Transferring Files": takes the job, shows its progress,
// runs it on the Upload/Download button (or at once) and hands back the last replace
// answer when it closes.
#include "common/jobstring.h"
#include "engine/designscale.h"
#include "engine/filemover.h"
#include "engine/filequeue.h"
#include "engine/localfile.h"
#include "engine/reconnect.h"
#include "inet/wininet.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

class UDFiles : public QDialog
{
    Q_OBJECT
public:
    explicit UDFiles(QWidget* parent = nullptr);
    ~UDFiles() override;

    // The start-up steps up to showing the window. False when the job was refused:
    // its message has been shown and the program is to end without writing anything.
    // The job string is taken as bytes: names that are not UTF-8 keep every byte.
    bool Startup(const std::string& commandLine);

    void cmdTransfer_Click();
    void cmdCancel_Click();
    void cmdClose_Click();

    // The transfer work.
    void TransferFiles();
    // dateUpFront: see FileMover::download.
    void Download1File(const std::string& FName, int64_t& TotalBytesSent,
                       bool dateUpFront = true);
    void Upload1File(std::string& FName, int64_t& TotalBytesSent);
    // The replace questions; the answer lands in m_answer.
    void AskReplace_Download(const std::string& FName);
    void AskReplace_Upload(const std::string& FName);

    const TransferJob& job() const { return m_job; }
    static constexpr int MaxConnections = 16;
    const QString& LastOverwriteChoice() const { return m_lastOverwriteChoice; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Esc, also while the button row is cut off
    void showEvent(QShowEvent* event) override;

private:
    // A label at its design place (twips): right-aligned to rightEdge when given, else
    // reaching to nextLeft or the window's right edge.
    QLabel* addLabel(const char* name, const QString& text, int left, int top, bool blue,
                     int rightEdge = 0, int nextLeft = 0);
    QPushButton* addButton(const char* name, const QString& text, int left, int top);
    // The design scaled to the window's font: X and Y turn twips into pixels.
    void fitToFont();
    int X(int twips) const;
    int Y(int twips) const;
    DesignScale m_scale;

public:
    struct LongestText
    {
        const char* label;
        const char* text;
        int left;     // twips
        int nextLeft; // where the next thing on the row begins
    };
    // What each label must hold at most.
    static const std::vector<LongestText>& longestTexts();

private:
    void setTitle(const QString& title);
    QString readKey(const QString& key, const QString& defaultValue) const;
    void placeOverClient();
    void recordState(const QString& kind) const;
    void answerFromSeam(const QString& point);
    void closeHandles();
    void setBusy(bool busy);
    bool failBox(const QString& caption, const QString& text);

    // The job's files over several connections at once (the setting "Connections"):
    // the window's thread clears the files in order, asks the replace questions, shows
    // the failures and the whole job's progress; each connection's thread moves files.
    void TransferInLanes(int lanes);
    void runLane(JobLane& lane);
    void moveFiles(JobLane& lane);
    void askForNext(size_t index, int lane, QString& remembered);
    void showFailures();
    void showJobProgress();
    HINTERNET connectToServer(HINTERNET session) const;
    // The connections the setting asks for, 1 to MaxConnections.
    int Connections() const;
    // The connection the replace questions look up server files on.
    HINTERNET lookupConnection() const { return m_lookup ? m_lookup : m_connection; }

    // A connection lost between two commands (Reconnect::Lost) closed and logged in
    // anew on the job's session, within budget: the new one, or null when none was had
    // (the last attempt's error and reply are kept for the end box). On the windows'
    // thread the pause serves events; on a connection's thread it only waits.
    // lossError and lossReply: how it was lost (Reconnect::Lost).
    HINTERNET reopen(HINTERNET lost, Reconnect::Budget& budget, bool windowThread,
                     DWORD lossError, const std::string& lossReply);
    // The one box of a job whose connection is gone for good, naming the files left.
    void showGone(const std::vector<std::string>& left);
    // One file over the one-connection loop's connection, again over a new one where the
    // connection was lost: false when it is gone for good.
    bool moveOverConnection(std::string& FName, int64_t& TotalBytesSent, bool dateUpFront,
                            Reconnect::Budget& budget);

    // One file through FileMover on the job's connection, its progress shown here.
    std::optional<FileFailure> runFile(std::string& FName, int64_t& TotalBytesSent,
                                       bool dateUpFront);
    // The job's one download, opened on the log-in's thread (EarlyConnect), until its
    // loop takes it.
    FileMover::Opened m_early;

    // Progress: the labels, the bar and the event queue are serviced after a block
    // only when ServiceInterval ms have passed since the last servicing, and always
    // after a file's last block.
    static constexpr uint64_t ServiceInterval = 30;
    void startFile();
    void afterBlock(int64_t TotalBytesSent, bool lastBlock);
    void serviceRunningSeam();
    void serviceParallelSeam();
    void showProgress(int64_t TotalBytesSent);

    TransferJob m_job;
    std::string m_settingsFile;
    QString m_lastOverwriteChoice;
    QString m_answer;

    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
    std::atomic<HINTERNET> m_serverFile{nullptr};
    LocalFile m_localFile;

    // A parallel job's state, shared with its connections' threads.
    std::unique_ptr<FileQueue> m_queue;
    std::vector<std::unique_ptr<JobLane>> m_lanes;
    std::unique_ptr<std::atomic<uint8_t>[]> m_fileStates; // 0 waiting, 1 moving, 2 done
    std::atomic<int64_t> m_jobBytes{0};
    std::atomic<int> m_alive{0}; // connections logged in and usable
    std::atomic<int> m_flowing{0}; // files whose data have begun to move, not yet ended
    // The connection is gone for good: the job ends, its files left named in one box.
    std::atomic<bool> m_gone{false};
    DWORD m_goneError = 0;  // the last attempt's, under m_failuresMutex
    std::string m_goneReply;
    int m_goneAttempts = 0;
    std::mutex m_failuresMutex;
    std::vector<FileFailure> m_failures; // to show, in the order they came
    HINTERNET m_lookup = nullptr;
    uint64_t m_jobStart = 0;
    size_t m_lowestCursor = 0;
    long long m_shownFile = -1;

    bool m_started = false; // start-up got past the settings-file check
    bool m_running = false;
    std::atomic<bool> m_cancelled{false};
    bool m_closed = false;
    bool m_busy = false;
    bool m_seamShown = false;
    bool m_asked = false; // the replace question of this file was shown

    int64_t m_fileCounter = 0;
    uint64_t m_fileStart = 0;
    uint64_t m_lastService = 0;
    int64_t m_progressMax = 100;
    int m_progressShift = 0;

    QLabel* lblTotalBytes;
    QLabel* lblTimeLeft;
    QLabel* lblBytesSent;
    QLabel* lbSpeed;
    QLabel* lblToLCase1;
    QLabel* lblToLCase2;
    QLabel* lblFName;
    QLabel* lblSrcPath;
    QLabel* lblDestPath;
    QLabel* lblProgress;
    QLabel* lblNFiles;
    QProgressBar* progress;
    QPushButton* cmdTransfer;
    QPushButton* cmdClose;
    QPushButton* cmdCancel;
};

// Whether no two files of the job land on the same name, so they may move at once.
bool DistinctTargets(const TransferJob& job);

// Whether the files still to come may be large enough that each is asked its date before
// it starts (FileMover::download): the bytes and the files the job has left.
bool WorthResuming(int64_t bytesLeft, int filesLeft);

// "#0.0 KB/sec" of bytes per millisecond, and "###0 sec".
QString SpeedText(double bytesPerMs);
QString TimeLeftText(double seconds);
// The seconds a job has left: the bytes it has still to move at bytesPerMs.
double TimeLeftSeconds(int64_t jobTotal, int64_t jobDone, double bytesPerMs);
