#include "client/transfer/transfers.h"

#include "client/commands/commands.h"
#include "client/commands/menus.h"
#include "client/panes/locallist.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/shell/mainwindow.h"
#include "client/transfer/canceltransfer.h"
#include "common/saturate.h"
#include "client/transfer/transfertexts.h"
#include "common/jobstring.h"
#include "common/settings.h"
#include "platform/msgbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Linux takes at most 32 pages (128 KiB, the final NUL included) in one argument; a
// longer job would fail to start, and the command would do nothing at all.
constexpr size_t MaxJobLength = 131072 - 1;

int SwitchValue(const QAction* a)
{
    return a && a->isChecked() ? -1 : 0;
}

// The main window is disabled for the run and enabled again on every way out.
class DisabledWhileRunning
{
public:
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
        bytes.push_back(a.toStdString());
    RunTransferAndWait(bytes);
}

void Transfers::RunTransferAndWait(const std::vector<std::string>& commandLine)
{
    TransferCancelled = false;
    if (commandLine.empty() || m_running)
        return;
    TitledProcess* engine = TitledProcess::start(
        commandLine.front(), std::vector<std::string>(commandLine.begin() + 1, commandLine.end()));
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

    m_main.tmrTransfer->stop();
    m_window = nullptr;
    m_running = false;
    m_pid = 0;
}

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

QString Transfers::destinationOverride() const
{
    const QListWidget* clip = m_main.lstClipBoard;
    if (!clip || clip->count() < 3)
        return QString();
    return clip->item(2)->text();
}

void Transfers::fillJob(TransferJob& job, bool upload) const
{
    const int row = m_main.cmb->currentIndex();
    if (row >= 0 && m_main.sites.validRow(row) && !m_main.placeholderShown()) {
        job.server = m_main.sites.at(URL, row).toStdString();
        job.userId = m_main.sites.at(UserID, row).toStdString();
        job.password = m_main.sites.at(Password, row).toStdString();
    }
    job.lowerCase = SwitchValue(m_main.zToLCase);
    job.direction = upload ? JobUpload : JobDownload;
    job.confirmTransfer = SwitchValue(m_main.zConfirmUD);
    job.confirmOverwrite = SwitchValue(m_main.zConfirmOW);
    const QString localPath = m_main.lblLocalPath->text();
    const QString serverPath = m_main.lblServerPath->text();
    QString destination = destinationOverride();
    if (destination.isEmpty())
        destination = upload ? serverPath : localPath;
    job.sourceFolder = (upload ? localPath : serverPath).toStdString();
    job.destFolder = destination.toStdString();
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

    // A job the engine could not take whole is refused here, before anything starts.
    std::string jobString, message;
    if (BuildJobString(job, jobString, message) != JobError::None) {
        MsgBox::exclaim(QString::fromStdString(message), TransferTexts::Title, &m_main);
        return;
    }
    if (jobString.size() > MaxJobLength) {
        MsgBox::exclaim(TransferTexts::TooManyFiles, TransferTexts::Title, &m_main);
        return;
    }

    std::unique_ptr<CancelTransfer> cancel(new CancelTransfer(m_main, [this] { CancelRequest(); }));
    m_cancelWindow = cancel.get();
    cancel->show();
    cancel->repaint();
    RunTransferAndWait(EngineCommandLine(jobString));
    cancel->close();
    m_cancelWindow = nullptr;
    cancel.reset();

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
        const QString part = name + QStringLiteral(".part");
        for (int i = 0; !matched && i < local->topLevelItemCount(); ++i) {
            if (local->topLevelItem(i)->text(0).compare(part, Qt::CaseInsensitive) != 0)
                continue;
            MsgBox::exclaim(TransferTexts::IncompleteMessage(name), TransferTexts::Title, &m_main);
            break;
        }
    }
}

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
