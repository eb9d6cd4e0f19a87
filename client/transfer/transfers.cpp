#include "client/transfer/transfers.h"

#include "client/commands/commands.h"
#include "client/commands/menus.h"
#include "client/clipboard/localpaste.h"
#include "client/clipboard/serverpaste.h"
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/transfer/canceltransfer.h"
#include "client/transfer/transfersubs.h"
#include "client/transfer/transfertexts.h"
#include "common/jobstring.h"
#include "common/numform.h"
#include "common/paths.h"
#include "common/saturate.h"
#include "common/settings.h"
#include "common/sizetext.h"
#include "common/truststore.h"
#include "inet/siteprotocol.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"
#include "platform/staging.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Job switches are -1 for on and 0 for off. An action that does not exist counts as off.
int SwitchValue(const QAction* a)
{
    return a && a->isChecked() ? -1 : 0;
}

// The main window is disabled for the run and enabled again on every way out.
class DisabledWhileRunning
{
public:
    // The former state is kept, not assumed: a main window that was already disabled when the run
    // began stays disabled after it.
    explicit DisabledWhileRunning(Main& main) : m_main(main), m_was(main.isEnabled())
    {
        m_main.setEnabled(false);
    }
    ~DisabledWhileRunning()
    {
        m_main.repaint();
        m_main.setEnabled(m_was);
    }
    DisabledWhileRunning(const DisabledWhileRunning&) = delete;
    DisabledWhileRunning& operator=(const DisabledWhileRunning&) = delete;

private:
    Main& m_main;
    bool m_was;
};

} // namespace

Transfers::Transfers(Main& main) : m_main(main)
{
    setObjectName(QStringLiteral("Transfers"));
    connect(m_main.tmrTransfer, &QTimer::timeout, this, &Transfers::tmrTransfer_Timer);
    connectMenuEntries();
}

Transfers::~Transfers()
{
    delete m_cancelWindow;
}

void Transfers::connectMenuEntries()
{
    Menus& m = m_main.commands().menus();
    connect(m.zRemoteFiles_Download, &QAction::triggered, this,
            &Transfers::zRemoteFiles_Download_Click);
    connect(m.zLocalFiles_Upload, &QAction::triggered, this, &Transfers::zLocalFiles_Upload_Click);
    connect(m.zLocalSubs_Upload, &QAction::triggered, this, &Transfers::zLocalSubs_Upload_Click);
    connect(m.zRemoteSubs_Download, &QAction::triggered, this,
            &Transfers::zRemoteSubs_Download_Click);
    // Folder pastes and drops across the sides run the folder commands with the
    // clipboard's rows 2 and 3 set.
    m_main.commands().localPaste().folderDownload = [this] { zRemoteSubs_Download_Click(); };
    m_main.commands().serverPaste().folderUpload = [this] { zLocalSubs_Upload_Click(); };
}

std::vector<std::string> Transfers::EngineCommandLine(const std::string& jobString)
{
    return {ProgramFile(TransferTexts::EngineProgram.toStdString()), jobString};
}

// ---- the run ----

void Transfers::RunTransferAndWait(const QStringList& commandLine)
{
    std::vector<std::string> bytes;
    for (const QString& a : commandLine)
        bytes.push_back(NameBytes(a));
    RunTransferAndWait(bytes);
}

void Transfers::RunTransferAndWait(const std::vector<std::string>& commandLine,
                                   bool partOfFolderTransfer)
{
    TransferCancelled = false;
    if (commandLine.empty() || m_running)
        return;
    // The engine names the files it put in place whole in a file of a folder made for
    // this run alone; without one it runs all the same, and nothing counts as arrived.
    Staging::PrivateFolder handBack("job");
    std::vector<std::string> environment;
    std::string arrivals;
    if (!handBack.path().empty())
        arrivals = Staging::CreatePrivateFile(handBack.path(), "arrived");
    if (!arrivals.empty())
        environment.push_back(std::string(JobArrivalsVariable) + "=" + arrivals);
    // The engine logs in on its own, at least as protected as this session: it is told
    // so for this job beside the job string (which it joins from its arguments).
    std::string job;
    for (size_t i = 1; i < commandLine.size(); ++i)
        job += (i > 1 ? " " : "") + commandLine[i];
    const std::string security = m_main.session().JobSecurity();
    if (!security.empty())
        WriteJobSecurity(commandLine.front(), job, security);
    // The passphrases of keys the user gave this run, for an SFTP log-in by key alone.
    // The same for the answers to a server's questions that the user gave this run.
    const std::vector<KeyPassphrase>& keys = m_main.session().KeyPassphrases();
    const std::vector<KeyboardAnswers>& answers = m_main.session().KeyboardAnswersGiven();
    if (!keys.empty() || !answers.empty())
        WriteJobKeys(commandLine.front(), job, keys, answers);
    struct Forget
    {
        const std::string& program;
        const std::string& job;
        ~Forget() // an engine that never read them
        {
            TakeJobSecurity(program, job);
            ForgetJobKeys(program, job);
        }
    } forget{commandLine.front(), job};
    if (partOfFolderTransfer)
        environment.push_back(std::string(JobFolderTransferVariable) + "=1");
    TitledProcess* engine = TitledProcess::start(
        commandLine.front(), std::vector<std::string>(commandLine.begin() + 1, commandLine.end()),
        environment);
    if (!engine)
        return;

    // Disabled before the engine is looked for, so no second job can start while
    // the engine gets ready.
    DisabledWhileRunning disabled(m_main);
    m_running = true;
    m_pid = engine->processId();
    ProcessWindow process = engine;
    m_window = FindProcessWindow(m_pid, [this] { return TransferCancelled; });
    m_done = false;
    m_main.tmrTransfer->start();
    // Besides the tick, a title that changes and a window that goes are read at once:
    // a folder transfer runs one short job per folder and would otherwise wait about
    // half a tick after each of them.
    QMetaObject::Connection changed, ended;
    if (process) {
        changed = connect(process.data(), &TitledProcess::titleChanged, this,
                          &Transfers::tmrTransfer_Timer);
        ended = connect(process.data(), &TitledProcess::ended, this,
                        &Transfers::tmrTransfer_Timer);
    }

    while (true) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (TransferCancelled) {
            if (process)
                process->terminate();
            break;
        }
        if (m_done)
            break;
    }

    disconnect(changed);
    disconnect(ended);
    m_main.tmrTransfer->stop();
    m_window = nullptr;
    m_running = false;
    m_pid = 0;
    // The engine changes the server on a connection of its own (a folder upload makes
    // and fills folders below its destination): the session's listings are asked for
    // again at their next visit.
    m_main.panes().remoteTree().DropListing(QStringLiteral("/"));
    // A cancelled run has been ended by now (terminate() waits for it): what it
    // wrote up to then is complete.
    if (!arrivals.empty())
        readArrivals(arrivals);
}

void Transfers::readArrivals(const std::string& file)
{
    std::string bytes;
    // A job names at most MaxJobLength bytes of files; each record is its folder too.
    if (!Staging::ReadPrivateFile(file, bytes, size_t(64) << 20))
        return;
    // Records end with a NUL; a last one without its NUL was cut off and is dropped.
    size_t start = 0;
    for (size_t end = bytes.find('\0'); end != std::string::npos;
         start = end + 1, end = bytes.find('\0', start))
        if (end > start)
            m_arrived.insert(bytes.substr(start, end - start));
}

// Judges the run by the title alone: "Uploading 3 of 7" becomes "UPLOADING 3 OF 7" and the run
// goes on, whereas an empty title, a vanished window or other text sets m_done. The timer and the
// engine's two signals all lead here, so it may run several times for one change.
void Transfers::tmrTransfer_Timer()
{
    if (!m_running)
        return;
    const QString title = WindowTitle(m_window).toUpper();
    if (!title.startsWith(QLatin1String("UPLOADING ")) &&
        !title.startsWith(QLatin1String("DOWNLOADING ")))
        m_done = true;
}

void Transfers::CancelRequest()
{
    TransferCancelled = true;
    m_done = true;
}

// ---- the commands ----

QString Transfers::clipRow(int row) const
{
    const QListWidget* clip = m_main.lstClipBoard;
    const QListWidgetItem* item = clip ? clip->item(row) : nullptr;
    return item ? item->text() : QString();
}

QString Transfers::destinationOverride() const
{
    return clipRow(2);
}

void Transfers::fillSite(TransferJob& job) const
{
    const int row = m_main.cmb->currentIndex();
    if (row >= 0 && m_main.sites.validRow(row) && !m_main.placeholderShown()) {
        // "sftp://host" for an SFTP site: the engine connects by it as the client does.
        job.server = SiteServerName(m_main.sites.at(URL, row).toStdString(),
                                    m_main.sites.protocol(row));
        job.userId = m_main.sites.at(UserID, row).toStdString();
        job.password = m_main.sites.at(Password, row).toStdString();
    }
}

void Transfers::fillJob(TransferJob& job, bool upload) const
{
    fillSite(job);
    job.lowerCase = SwitchValue(m_main.zToLCase);
    job.direction = upload ? JobUpload : JobDownload;
    job.confirmTransfer = SwitchValue(m_main.zConfirmUD);
    job.confirmOverwrite = SwitchValue(m_main.zConfirmOW);
    const QString localPath = m_main.lblLocalPath->text();
    const QString serverPath = m_main.lblServerPath->text();
    // Row 2 replaces the destination only; the source is the folder shown on the sending side.
    // With "/htdocs" on the server side and "/home/u" on the local side, a download goes from the
    // first to the second, and with "/tmp" in row 2 it goes to "/tmp".
    QString destination = destinationOverride();
    if (destination.isEmpty())
        destination = upload ? serverPath : localPath;
    job.sourceFolder = NameBytes(upload ? localPath : serverPath);
    job.destFolder = NameBytes(destination);
}

bool Transfers::runJob(const TransferJob& job)
{
    // A job the engine could not take whole is refused here, before anything starts.
    std::string jobString, message;
    if (BuildJobString(job, jobString, message) != JobError::None) {
        MsgBox::exclaim(QString::fromStdString(message), TransferTexts::Title, &m_main);
        return false;
    }
    if (jobString.size() > MaxJobLength) {
        MsgBox::exclaim(TransferTexts::TooManyFiles, TransferTexts::Title, &m_main);
        return false;
    }

    std::unique_ptr<CancelTransfer> cancel(new CancelTransfer(m_main, [this] { CancelRequest(); }));
    m_cancelWindow = cancel.get();
    cancel->show();
    cancel->repaint();
    RunTransferAndWait(EngineCommandLine(jobString));
    cancel->close();
    m_cancelWindow = nullptr;
    cancel.reset();
    return true;
}

bool Transfers::transferNamed(const NamedFiles& files)
{
    if (m_running || files.names.empty())
        return false;
    TransferJob job;
    fillJob(job, files.upload);
    job.totalBytes = files.totalBytes;
    job.files = files.names;
    job.sourceFolder = files.sourceFolder;
    job.destFolder = files.destFolder;
    return runJob(job);
}

void Transfers::transferSelected(bool upload)
{
    if (m_running)
        return;
    const QTreeWidget* source = upload ? m_main.ListView1 : m_main.ListView2;
    TransferJob job;
    std::vector<int> positions;
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = source->topLevelItem(i);
        if (!row->isSelected())
            continue;
        job.totalBytes = SaturatingAdd(job.totalBytes, TagBytes(row));
        job.files.push_back(RowName(row));
        positions.push_back(i + 1);
    }
    if (positions.empty())
        return;
    fillJob(job, upload);
    if (!runJob(job))
        return;

    if (upload) {
        m_main.panes().remoteList().zRemoteFiles_Refresh_Click();
        if (TransferCancelled) {
            // A cancelled upload leaves a partial server file that is not reported.
            TransferCancelled = false;
            return;
        }
        CheckIncomplete_Upload(positions);
    } else {
        m_main.panes().localList().zLocalFiles_Refresh_Click();
        // Also after a cancelled run: the partial local file is reported.
        CheckIncomplete_Download(positions);
    }
}

void Transfers::zRemoteFiles_Download_Click()
{
    transferSelected(false);
}

void Transfers::zLocalFiles_Upload_Click()
{
    transferSelected(true);
}

void Transfers::CheckIncomplete_Download(const std::vector<int>& positions)
{
    const QTreeWidget* server = m_main.ListView2;
    const QTreeWidget* local = m_main.ListView1;
    for (const int pos : positions) {
        const QTreeWidgetItem* row = server->topLevelItem(pos - 1);
        if (!row)
            continue;
        const QString name = row->text(0);
        const uint64_t size = TagBytes(row);
        bool matched = false;
        for (int i = 0; i < local->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* match = local->topLevelItem(i);
            if (match->text(0).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            matched = true;
            if (TagBytes(match) != size)
                MsgBox::exclaim(TransferTexts::IncompleteMessage(name), TransferTexts::Title,
                                &m_main);
            break;
        }
        // The engine writes into <name>.part and renames it only once the file is whole:
        // a part left beside a missing file is a download that did not finish.
        const QString part = NameText(DownloadPartName(NameBytes(name)));
        for (int i = 0; !matched && i < local->topLevelItemCount(); ++i) {
            if (local->topLevelItem(i)->text(0).compare(part, Qt::CaseInsensitive) != 0)
                continue;
            MsgBox::exclaim(TransferTexts::IncompleteMessage(name), TransferTexts::Title, &m_main);
            break;
        }
    }
}

// Here the case must agree, so the name is lowered first when the switch is on: "Index.HTM" is
// looked for as "index.htm". A file missing on the server gives no message; only a size that
// differs does.
void Transfers::CheckIncomplete_Upload(const std::vector<int>& positions)
{
    const QTreeWidget* local = m_main.ListView1;
    const QTreeWidget* server = m_main.ListView2;
    const bool lower = m_main.zToLCase && m_main.zToLCase->isChecked();
    for (const int pos : positions) {
        const QTreeWidgetItem* row = local->topLevelItem(pos - 1);
        if (!row)
            continue;
        const uint64_t size = TagBytes(row);
        QString name = row->text(0);
        if (lower)
            name = name.toLower();
        for (int i = 0; i < server->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* match = server->topLevelItem(i);
            if (match->text(0) != name)
                continue;
            if (TagBytes(match) != size)
                MsgBox::exclaim(TransferTexts::IncompleteMessage(name), TransferTexts::Title,
                                &m_main);
            break;
        }
    }
}

// ---- the folder commands ----

void Transfers::zLocalSubs_Upload_Click()
{
    transferFolder(true);
}

void Transfers::zRemoteSubs_Download_Click()
{
    transferFolder(false);
}

void Transfers::transferFolder(bool upload)
{
    if (m_running)
        return;
    std::optional<BusyGuard> busy;
    if (upload)
        busy.emplace(&m_main); // the server walk disables the window itself
    QString destination = destinationOverride();
    QString source;
    if (!destination.isEmpty()) {
        source = clipRow(3);
    } else {
        source = (upload ? m_main.lblLocalPath : m_main.lblServerPath)->text();
        destination = (upload ? m_main.lblServerPath : m_main.lblLocalPath)->text();
    }
    if (source.isEmpty() || destination.isEmpty())
        return; // no folder on one of the sides
    const std::string sourcePath = NameBytes(source);
    std::string parent, name;
    if (upload)
        SplitPath_Local(sourcePath, parent, name);
    else
        SplitPath_Remote(sourcePath, parent, name);

    int32_t files = 0;
    int64_t bytes = 0;
    FolderTree* tree = nullptr;
    if (upload) {
        m_main.panes().localTree().LocalSubTree_Get(source, files, bytes);
        tree = &m_main.panes().localTree();
    } else {
        RemoteTree::WalkTarget target{parent, NameBytes(destination)};
        m_main.panes().remoteTree().RemoteSubTree_Get(source, files, bytes, &target);
        tree = &m_main.panes().remoteTree();
    }
    const QListWidget* rows = m_main.lstSubTree;
    if (rows->count() == 0 || rows->item(0)->text() != source)
        return; // the walk did not happen (off line)
    std::vector<std::string> folders;
    for (int r = 0; r < rows->count(); ++r)
        folders.push_back(NameBytes(rows->item(r)->text()));
    const int n = static_cast<int>(folders.size());

    TransferSubs window(m_main, *this);
    for (const auto& [from, to] : FolderPairs(folders, parent, NameBytes(destination), upload))
        window.addPair(from, to);
    window.unread = tree->SubTreeUnread;
    window.skipped = tree->SubTreeSkipped;
    if (!upload) {
        window.leftOut = tree->SubTreeLeftOut;
        window.leftOutCount = tree->SubTreeLeftOutCount;
        window.stopped = tree->SubTreeStopped;
    }
    window.lblSubName->setText(QString::fromUtf8(name));
    window.lblInsideSubs->setText(QString::fromStdString(NumberText(n - 1)));
    window.lblNFiles->setText(QString::fromStdString(NumberText(files)));
    window.lblSrcPath->setText(QString::fromUtf8(parent));
    window.lblDestPath->setText(ShownName(destination));
    window.lblTaggedBytes->setText(
        QString::fromStdString(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, bytes)))));
    const bool moving = !upload && clipRow(0) == QLatin1String("Cut");
    window.setWindowTitle(TransferTexts::FoldersTitle(upload, n, moving));
    window.lblProgress->setText((upload ? QStringLiteral("Uploading folder 1 of")
                                        : QStringLiteral("Downloading folder 1 of")) +
                                QString::fromStdString(NumberText(n)));
    window.cmdTransfer->setText(upload ? TransferTexts::UploadCaption
                                       : TransferTexts::DownloadCaption);
    window.Form_Load();
    busy.reset();
    window.exec();
}
