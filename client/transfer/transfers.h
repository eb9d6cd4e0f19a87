#pragma once
// The client's side of file transfers: the job handed to the engine `Transfer`, the
// wait on its window title (`RunTransferAndWait`, `tmrTransfer`), the Cancel request,
// and the commands Download Files and Upload Files with their check for files that
// did not arrive whole.
#include "client/transfer/processwindow.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class Main;
class CancelTransfer;
struct TransferJob;

class Transfers : public QObject
{
public:
    explicit Transfers(Main& main);
    ~Transfers() override;

    // State of a running job: set by a cancel request, cleared at the start of each
    // run (and by the upload command once it has read it).
    bool TransferCancelled = false;

    // The engine's command line: the program "Transfer" of the program folder and the
    // job string as one argument.
    // Bytes, so that names that are not UTF-8 reach the engine unchanged.
    static std::vector<std::string> EngineCommandLine(const std::string& jobString);

    // Starts the engine and returns once it is done, has been ended on cancel, or could
    // not be started. The main window is disabled in between.
    void RunTransferAndWait(const std::vector<std::string>& commandLine);
    void RunTransferAndWait(const QStringList& commandLine);
    // The 500 ms tick of `tmrTransfer`.
    void tmrTransfer_Timer();
    // `cmdCancel` of the Cancel window.
    void CancelRequest();
    bool running() const { return m_running; }
    // The engine of the running job (0 when none) and its window's title.
    qint64 enginePid() const { return m_pid; }
    QString engineTitle() const { return WindowTitle(m_window); }
    // The Cancel window while a file command runs, else null.
    CancelTransfer* cancelWindow() const { return m_cancelWindow; }

    // Remote Files > Download Files and Local Files > Upload Files.
    void zRemoteFiles_Download_Click();
    void zLocalFiles_Upload_Click();
    // The checks after the run; positions are 1-based rows of the source list.
    void CheckIncomplete_Download(const std::vector<int>& positions);
    void CheckIncomplete_Upload(const std::vector<int>& positions);

private:
    // Remote Files > Download Files and Local Files > Upload Files run the commands.
    void connectMenuEntries();
    // The command of either direction; upload false is the download.
    void transferSelected(bool upload);
    // Fills the site, the switches and the folders of a job. Without a selected site
    // the server fields stay empty and the engine reports that it cannot connect.
    void fillJob(TransferJob& job, bool upload) const;
    QString destinationOverride() const;

    Main& m_main;
    ProcessWindow m_window;
    CancelTransfer* m_cancelWindow = nullptr;
    bool m_done = false;
    bool m_running = false;
    qint64 m_pid = 0;
};
