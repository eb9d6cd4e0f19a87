#pragma once
// The client's side of file transfers: the job handed to the engine `Transfer`, the
// wait on its window title (`RunTransferAndWait`, `tmrTransfer`), the Cancel request,
// and the commands Download Files and Upload Files with their check for files that
// did not arrive whole.
#include "client/transfer/processwindow.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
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

    // Linux takes at most 32 pages (128 KiB, the final NUL included) in one argument;
    // a longer job would fail to start.
    static constexpr size_t MaxJobLength = 131072 - 1;

    // The engine's command line: the program "Transfer" of the program folder and the
    // job string as one argument.
    // Bytes, so that names that are not UTF-8 reach the engine unchanged.
    static std::vector<std::string> EngineCommandLine(const std::string& jobString);

    // Starts the engine and returns once it is done, has been ended on cancel, or could
    // not be started. The main window is disabled in between.
    // partOfFolderTransfer: the job is one folder's of a folder transfer (the engine
    // is told so, JobFolderTransferVariable).
    void RunTransferAndWait(const std::vector<std::string>& commandLine,
                            bool partOfFolderTransfer = false);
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

    // The source paths (bytes) of the files that the engine put in place whole, as it
    // reports them after each run, gathered since the last beginArrivals(). Only
    // these may be deleted by a Cut.
    void beginArrivals() { m_arrived.clear(); }
    const std::set<std::string>& arrived() const { return m_arrived; }

    // Source paths (bytes) the folder transfers leave out: a paste's files whose
    // target an earlier file of it takes. The paste sets and clears it.
    std::set<std::string> skipSources;

    // A job of named files of one folder, as a paste takes them from the clipboard's
    // rows (never from what the lists select). False, after its message, when the job
    // could not be started; the caller then keeps every source.
    struct NamedFiles
    {
        bool upload = false;
        std::string sourceFolder;
        std::vector<std::string> names;
        int64_t totalBytes = 0;
        std::string destFolder;
    };
    bool transferNamed(const NamedFiles& files);

    // Remote Files > Download Files and Local Files > Upload Files.
    void zRemoteFiles_Download_Click();
    void zLocalFiles_Upload_Click();
    // The checks after the run; positions are 1-based rows of the source list.
    void CheckIncomplete_Download(const std::vector<int>& positions);
    void CheckIncomplete_Upload(const std::vector<int>& positions);

    // Local Folders > Upload Folder (Ctrl+U) and Remote Folders > Download Folder: the
    // source folder's whole tree, one engine job per folder, through `TransferSubs`.
    // Source and destination are clipboard rows 3 and 2 when row 2 is not empty (the
    // paste and the drops set them), else the current folders of the two sides.
    void zLocalSubs_Upload_Click();
    void zRemoteSubs_Download_Click();
    // The selected site's URL, user ID and password into a job; without a selected
    // site they stay empty and the engine reports that it cannot connect.
    void fillSite(TransferJob& job) const;

private:
    // Remote Files > Download Files and Local Files > Upload Files run the commands.
    void connectMenuEntries();
    // The command of either direction; upload false is the download.
    void transferSelected(bool upload);
    // The folder command of either direction.
    void transferFolder(bool upload);
    // Fills the site, the switches and the folders of a job.
    void fillJob(TransferJob& job, bool upload) const;
    // Builds the job string and runs it with the Cancel window; false (after its
    // message) when the job could not be built.
    bool runJob(const TransferJob& job);
    // The engine's file of arrived files after a run, into m_arrived.
    void readArrivals(const std::string& file);
    QString destinationOverride() const;
    // Row of the internal clipboard; empty when it does not exist.
    QString clipRow(int row) const;

    Main& m_main;
    ProcessWindow m_window;
    CancelTransfer* m_cancelWindow = nullptr;
    bool m_done = false;
    bool m_running = false;
    qint64 m_pid = 0;
    std::set<std::string> m_arrived;
};
