#include "client/transfer/transfersubs.h"

#include "client/panes/locallist.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotelist.h"
#include "client/shell/layout.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "client/transfer/transfers.h"
#include "client/transfer/transfertexts.h"
#include "common/jobstring.h"
#include "common/numform.h"
#include "common/paths.h"
#include "common/saturate.h"
#include "common/settings.h"
#include "inet/wininet.h"
#include "platform/desktop.h"
#include "platform/msgbox.h"
#include "platform/sound.h"
#include "platform/nametext.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr float DesignWidth = 5400;
constexpr float DesignHeight = 2895;
constexpr float ButtonWidth = 1215;
constexpr float ButtonHeight = 390;
constexpr float ValueRight = 5340; // value labels end short of the right edge
constexpr const char* YesToAll = "Yes To All";

QString Q(const std::string& s)
{
    return NameText(s);
}

// True when each part between slashes is a real name; an empty part, "." or ".." could lead the
// joined target path elsewhere. The loop also runs with start equal to the size, which catches an
// ending slash: "a/b" passes, but "a/" leaves an empty last part and fails, as does an empty path.
bool PlainComponents(const std::string& relative)
{
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t slash = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace

// Each folder keeps its place below the parent. With parent "/htdocs" and destination "/home/u",
// skip is 8, "/htdocs/img/a" leaves "img/a" and its target is "/home/u/img/a"; the top folder
// "/htdocs/img" becomes "/home/u/img". Folders that do not fit are left out, so the result can be
// shorter than the input, in the same order.
std::vector<std::pair<std::string, std::string>> FolderPairs(
    const std::vector<std::string>& folders, const std::string& parent,
    const std::string& destination, bool upload)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // The relative path starts after the parent and its separator; a parent that
    // already ends in one ("/") is followed by the relative path at once.
    const bool parentEndsInSeparator = !parent.empty() && parent.back() == '/';
    const size_t skip = parent.size() + (parentEndsInSeparator ? 0 : 1);
    for (const std::string& folder : folders) {
        // The length is tested first, which keeps folder[parent.size()] inside the string. That
        // character must be the separator, or "/htdocs2/x" would count as lying under "/htdocs".
        if (folder.size() <= skip || folder.compare(0, parent.size(), parent) != 0 ||
            (!parentEndsInSeparator && folder[parent.size()] != '/'))
            continue;
        const std::string relative = folder.substr(skip);
        if (!PlainComponents(relative))
            continue;
        pairs.emplace_back(folder, upload ? JoinPath_Remote(destination, relative)
                                          : JoinPath_Local(destination, relative));
    }
    return pairs;
}

TransferSubs::TransferSubs(Main& main, Transfers& transfers)
    : QDialog(&main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_main(main), m_transfers(transfers)
{
    setObjectName(QStringLiteral("TransferSubs"));
    setWindowTitle(TransferTexts::FoldersCaption);
    setModal(true);
    UseProgramFont(this);
    const float tpp = main.twipsPerPixel();
    const auto px = [tpp](float t) { return ToPixels(t, tpp); };
    setFixedSize(px(DesignWidth), px(DesignHeight));

    const auto label = [&](const char* name, const QString& text, float left, float top,
                           bool blue) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        if (blue) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::blue);
            l->setPalette(pal);
            // Values run to the right edge, so long paths are not cut short early.
            l->setGeometry(px(left), px(top), px(ValueRight - left), l->sizeHint().height());
        } else {
            l->move(px(left), px(top));
            l->adjustSize();
        }
        return l;
    };
    // A value never starts inside its caption, whatever the font's widths.
    const auto follow = [&](QLabel* caption, QLabel* value) {
        const int x = std::max(value->x(), caption->x() + caption->sizeHint().width() + 3);
        value->setGeometry(x, value->y(), std::max(1, px(ValueRight) - x), value->height());
    };

    lbl0 = label("lbl(0)", QStringLiteral("Copying Folder -"), 60, 120, false);
    lblSubName = label("lblSubName", QStringLiteral("junk"), 1320, 120, true);
    {
        // Right-aligned up to where the folder's name begins: a caption wider in this
        // font than designed grows to the left.
        lbl0->setAlignment(Qt::AlignRight | Qt::AlignTop);
        const int right = px(1320) - 3;
        const int width = std::max(right - px(60), lbl0->sizeHint().width());
        // It keeps the design's margin from the frame; the name then moves right.
        lbl0->setGeometry(std::max(px(60), right - width), px(120), width,
                          lbl0->sizeHint().height());
    }
    follow(lbl0, lblSubName);
    lbl11 = label("lbl(11)", QStringLiteral("Including inside folders -"), 420, 330, false);
    lblInsideSubs = label("lblInsideSubs", QStringLiteral("15"), 2160, 330, true);
    lbl10 = label("lbl(10)", QStringLiteral("Files -"), 420, 540, false);
    lblNFiles = label("lblNFiles", QStringLiteral("15"), 840, 540, true);
    lbl3 = label("lbl(3)", QStringLiteral("Total bytes to transfer -"), 390, 750, false);
    lblTaggedBytes = label("lblTaggedBytes", QStringLiteral("120 KB"), 2040, 750, true);
    lbl4 = label("lbl(4)", QStringLiteral("From -"), 120, 1110, false);
    lblSrcPath = label("lblSrcPath", QStringLiteral("/htdocs"), 630, 1110, true);
    lbl5 = label("lbl(5)", QStringLiteral("To -"), 120, 1320, false);
    lblDestPath = label("lblDestPath", QStringLiteral("D:\\123"), 480, 1320, true);
    follow(lbl11, lblInsideSubs);
    follow(lbl10, lblNFiles);
    follow(lbl3, lblTaggedBytes);
    follow(lbl4, lblSrcPath);
    follow(lbl5, lblDestPath);
    lblToLCase1 = label("lblToLCase1", TransferTexts::ToLCaseOn, 1140, 1560, false);
    lblToLCase2 = label("lblToLCase2", TransferTexts::ToLCaseHint, 1620, 1740, false);

    lblProgress = new QLabel(QStringLiteral("Uploading folder 1 of 22"), this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    {
        QFont bold = lblProgress->font();
        bold.setPointSizeF(9.75);
        bold.setBold(true);
        lblProgress->setFont(bold);
    }
    lblProgress->setGeometry(ToPixels(TwipsRect{1200, 2040, 3015, 240}, tpp));

    const auto button = [&](const char* name, const QString& text, float left) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(ToPixels(TwipsRect{left, 2400, ButtonWidth, ButtonHeight}, tpp));
        b->setAutoDefault(false);
        return b;
    };
    cmdTransfer = button("cmdTransfer", QStringLiteral("Download"), 1380);
    cmdClose = button("cmdClose", QStringLiteral("Close"), 2100);
    cmdCancel = button("cmdCancel", QStringLiteral("Cancel"), 2820);
    cmdClose->setDefault(true);
    connect(cmdTransfer, &QPushButton::clicked, this, &TransferSubs::cmdTransfer_Click);
    connect(cmdClose, &QPushButton::clicked, this, &TransferSubs::cmdClose_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &TransferSubs::cmdCancel_Click);

    LVTransferSpec = new QListWidget(this);
    LVTransferSpec->setObjectName(QStringLiteral("LVTransferSpec"));
    LVTransferSpec->hide();

    tmrTransfer = new QTimer(this);
    tmrTransfer->setObjectName(QStringLiteral("tmrTransfer"));
    tmrTransfer->setInterval(10);
    connect(tmrTransfer, &QTimer::timeout, this, &TransferSubs::tmrTransfer_Timer);
}

// Decides what starts the copying: with the switch on the user clicks, otherwise the timer does
// and the window closes by itself afterwards.
bool TransferSubs::confirmTransfer() const
{
    return m_main.zConfirmUD && m_main.zConfirmUD->isChecked();
}

void TransferSubs::addPair(const std::string& source, const std::string& destination)
{
    // Both paths share one text and pair() cuts at the first separator, so the source must be free
    // of it, while the destination may contain it.
    LVTransferSpec->addItem(Q(source) + QLatin1Char(JobSeparator) + Q(destination));
}

std::pair<QString, QString> TransferSubs::pair(int row) const
{
    const QListWidgetItem* item = LVTransferSpec->item(row);
    if (!item)
        return {};
    // The source is a walked folder and holds no "*" (a job could not carry it).
    const QString text = item->text();
    const qsizetype star = text.indexOf(QLatin1Char(JobSeparator));
    return {text.left(star), text.mid(star + 1)};
}

void TransferSubs::Form_Load()
{
    const float tpp = m_main.twipsPerPixel();
    const auto px = [tpp](float t) { return ToPixels(t, tpp); };
    const float left = m_main.windowLeft() + (m_main.windowWidth() - DesignWidth) / 2;
    move(px(left), px(m_main.windowTop()));

    cmdClose->setVisible(false);
    if (confirmTransfer()) {
        cmdTransfer->setVisible(true);
        cmdCancel->setVisible(true);
        // While the window waits for the user, Enter starts the transfer (Close, the
        // default once it is done, is hidden until then); Esc is Cancel.
        cmdTransfer->setDefault(true);
    } else {
        // The button row is cut off; Cancel moves up beside the summary.
        setFixedHeight(px(DesignHeight - (ButtonHeight + 180)));
        cmdCancel->move(px(3960), px(360));
    }

    const bool upload = cmdTransfer->text().startsWith(QLatin1String("Up"));
    if (upload) {
        const bool lower = m_main.zToLCase && m_main.zToLCase->isChecked();
        lblToLCase1->setText(lower ? TransferTexts::ToLCaseOn : TransferTexts::ToLCaseOff);
        lblToLCase1->adjustSize();
    } else {
        lblToLCase1->hide();
        lblToLCase2->hide();
    }
}

void TransferSubs::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Offscreen and under some window managers a modal window is never activated:
    // being shown counts as becoming active.
    if (!m_activated) {
        // Set once, so hiding and showing the window again does not start a second run. The timer
        // puts the start off until showEvent has returned and events are processed again.
        m_activated = true;
        if (!confirmTransfer())
            tmrTransfer->start();
    }
}

bool TransferSubs::event(QEvent* e)
{
    // While the folders go, neither Esc nor the close box ends the window under them.
    if (m_running && e->type() == QEvent::Close) {
        e->ignore();
        return true;
    }
    return QDialog::event(e);
}

void TransferSubs::tmrTransfer_Timer()
{
    // Stopped first: the copying lets events run, and a second tick would find cmdTransfer_Click
    // returning at once and go on to accept(), closing the window in the middle of the run.
    tmrTransfer->stop();
    cmdTransfer_Click();
    accept();
}

void TransferSubs::cmdCancel_Click()
{
    if (!m_running)
        reject();
}

void TransferSubs::cmdClose_Click()
{
    if (!m_running)
        accept();
}

void TransferSubs::cmdTransfer_Click()
{
    if (m_running)
        return;
    m_running = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmdTransfer->setEnabled(false);

    bool cancelled = false;
    const QString caption = cmdTransfer->text();
    if (caption.startsWith(QLatin1String("Up")))
        UploadSubs(cancelled);
    else if (caption.startsWith(QLatin1String("Do")))
        DownloadSubs(cancelled);

    if (!cancelled && confirmTransfer()) {
        cmdTransfer->hide();
        cmdCancel->hide();
        cmdClose->show();
        cmdClose->setDefault(true);
        setWindowTitle(windowTitle() + TransferTexts::Finished);
        PlayProgramSound();
    }
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    m_running = false;
    if (!cancelled)
        reportUnread();
    else
        reject(); // "Cancel" in a replace question ends the folder transfer at once
}

void TransferSubs::reportUnread()
{
    if (unread.isEmpty() && skipped.isEmpty() && leftOutCount == 0 && stopped.isEmpty())
        return;
    for (const QString& folder : unread)
        m_main.serverLog().insertReply(TransferTexts::UnreadFolderLog(folder));
    for (const QString& entry : skipped)
        m_main.serverLog().insertReply(TransferTexts::SkippedEntryLog(entry));
    for (const QString& entry : leftOut)
        m_main.serverLog().insertReply(TransferTexts::LeftOutLog(entry));
    QString text;
    if (!unread.isEmpty() || !skipped.isEmpty())
        text = TransferTexts::LeftOut(unread, skipped);
    const QString walk = TransferTexts::WalkLeftOut(stopped, leftOut, leftOutCount);
    if (!walk.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\r\r")) + walk;
    MsgBox::exclaim(text, TransferTexts::Title, this);
}

void TransferSubs::UploadSubs(bool& cancelled)
{
    transferSubs(true, cancelled);
}

void TransferSubs::DownloadSubs(bool& cancelled)
{
    transferSubs(false, cancelled);
}

// Makes the target folder on the receiving side and, when it is new, adds it to that side's tree.
// The caller gets no result: a folder that could not be made, perhaps because it exists already,
// does not stop its job.
void TransferSubs::makeFolder(bool upload, const QString& folder)
{
    const std::string path = NameBytes(folder);
    std::string parent, name;
    QTreeWidget* tree = upload ? m_main.TView2 : m_main.TView1;
    bool made = false;
    if (upload) {
        SplitPath_Remote(path, parent, name);
        made = FtpCreateDirectoryA(m_main.session().ConnectionHandle, path.c_str());
        m_main.LogLastReply();
    } else {
        SplitPath_Local(path, parent, name);
        int error = 0;
        made = Desktop::CreateFolder(folder, error); // an error is the engine's to meet
    }
    if (!made)
        return;
    // A parent fetched later keeps this node instead of adding the folder again.
    QTreeWidgetItem* parentNode = FindNode(tree, Q(parent));
    // Without a parent node there is nothing to hang the folder on, and a node already there must
    // not appear twice.
    if (!parentNode || FindNode(tree, folder))
        return;
    QTreeWidgetItem* node = AddNode(tree, parentNode, folder, QString::fromUtf8(name), SlotFolder);
    MarkFetched(node); // nothing more to fetch: it was just made empty
}

// Shows the source folder in the main window and so loads its files into the list that
// runFolderJob reads, which is why it has to come before that call. A folder without a tree node
// is still listed.
bool TransferSubs::listSource(bool upload, const QString& folder)
{
    Panes& panes = m_main.panes();
    QTreeWidget* tree = upload ? m_main.TView1 : m_main.TView2;
    if (QTreeWidgetItem* node = FindNode(tree, folder)) {
        tree->setCurrentItem(node);
        tree->scrollToItem(node);
    }
    if (upload) {
        const bool listed = panes.LoadFiles_Local(folder);
        panes.state.LastPath_Local = folder;
        // The path label must name this folder as well: a list still holding another folder's
        // files would otherwise be sent as this folder's.
        return listed && m_main.lblLocalPath->text() == folder;
    }
    bool failure = false;
    panes.LoadFiles_Remote(folder, failure);
    panes.state.LastPath_Remote = folder;
    return !failure && m_main.lblServerPath->text() == folder;
}

bool TransferSubs::runFolderJob(bool upload, const QString& folder, const QString& destination,
                                QString& remembered)
{
    const QTreeWidget* list = upload ? m_main.ListView1 : m_main.ListView2;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    uint64_t sum = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        const uint64_t size = TagBytes(row);
        const std::string name = RowName(row);
        // A file whose target another file of the paste takes is not sent.
        if (m_transfers.skipSources.count(upload ? JoinPath_Local(NameBytes(folder), name)
                                                 : JoinPath_Remote(NameBytes(folder), name)))
            continue;
        // A server file the local file system cannot hold never goes to the engine: it
        // is named at the end, with the reason, rather than failed there file by file.
        if (!upload) {
            if (const std::string why = LocalPathProblem(NameBytes(destination), name);
                !why.empty()) {
                ++leftOutCount;
                if (leftOut.size() < PaneTexts::LeftOutShown)
                    leftOut << Q(JoinPath_Remote(NameBytes(folder), name)) + QStringLiteral(" (") +
                                   QString::fromStdString(why) + QLatin1Char(')');
                continue;
            }
        }
        names.push_back(name);
        sizes.push_back(size);
        sum = SaturatingAdd(sum, size);
    }
    // Empty folders, and folders of empty files only, are only made.
    if (sum == 0)
        return true;

    TransferJob job;
    m_transfers.fillSite(job);
    job.lowerCase = upload && m_main.zToLCase->isChecked() ? -1 : 0;
    job.lowerCaseForm = upload ? FlagForm::Classic : FlagForm::BareZero;
    job.direction = upload ? JobUpload : JobDownload;
    job.confirmTransfer = 0;
    job.confirmTransferForm = FlagForm::BareZero;
    job.sourceFolder = NameBytes(folder);
    job.destFolder = NameBytes(destination);

    // A folder of more files than one command line takes goes in several jobs, one
    // after the other, each as the next folder's job would go.
    size_t first = 0;
    while (first < names.size()) {
        if (remembered == QLatin1String(YesToAll)) {
            job.confirmOverwrite = 0;
            job.confirmOverwriteForm = FlagForm::BareZero;
        } else {
            job.confirmOverwrite = m_main.zConfirmOW->isChecked() ? -1 : 0;
            job.confirmOverwriteForm = FlagForm::Classic;
        }
        job.files.assign(1, names[first]);
        std::string jobString, message;
        if (BuildJobString(job, jobString, message) != JobError::None) {
            // A name the job cannot carry: said at once; the other folders go on.
            MsgBox::exclaim(Q(message), TransferTexts::Title, this);
            return true;
        }
        size_t length = jobString.size();
        size_t last = first + 1;
        while (last < names.size() &&
               length + 1 + names[last].size() <= Transfers::MaxJobLength) {
            length += 1 + names[last].size();
            ++last;
        }
        job.files.assign(names.begin() + static_cast<std::ptrdiff_t>(first),
                         names.begin() + static_cast<std::ptrdiff_t>(last));
        job.totalBytes = 0;
        for (size_t i = first; i < last; ++i)
            job.totalBytes = SaturatingAdd(job.totalBytes, sizes[i]);
        if (BuildJobString(job, jobString, message) != JobError::None) {
            MsgBox::exclaim(Q(message), TransferTexts::Title, this);
            return true;
        }
        first = last;

        m_transfers.RunTransferAndWait(Transfers::EngineCommandLine(jobString), true);
        if (m_transfers.TransferCancelled) {
            m_transfers.TransferCancelled = false;
            return false;
        }
        std::string answer;
        ReadSetting(JobHandBackSection, JobHandBackKey, answer, "");
        // "Yes To All" holds for the rest of the folder transfer: the jobs sent after
        // it ask nothing and so hand back nothing, which must not undo it. A Cancel
        // (the engine's own button) still ends it.
        if (remembered != QLatin1String(YesToAll) || answer == "Cancel")
            remembered = Q(answer);
        // Cleared again after an answer, so that a run that hands back nothing (an
        // engine that could not start) is never taken to have answered the same.
        if (!answer.empty())
            WriteSetting(JobHandBackSection, JobHandBackKey, "");
        if (remembered == QLatin1String("Cancel") || remembered == TransferTexts::ConnectionLost)
            return false;
    }
    return true;
}

void TransferSubs::transferSubs(bool upload, bool& cancelled)
{
    cancelled = false;
    WriteSetting(JobHandBackSection, JobHandBackKey, "");
    lblProgress->setVisible(true);
    QString remembered;
    const int n = LVTransferSpec->count();
    const QString verb = upload ? QStringLiteral("Uploading folder")
                                : QStringLiteral("Downloading folder");
    for (int j = 1; j <= n; ++j) {
        lblProgress->setText(verb + Q(NumberText(j)) + QStringLiteral(" of") +
                             Q(NumberText(n)));
        lblProgress->repaint();
        const auto [source, destination] = pair(j - 1);
        makeFolder(upload, destination);
        if (!listSource(upload, source)) {
            // Its files were counted by the walk but cannot be had now.
            if (!unread.contains(source))
                unread << source;
            continue;
        }
        if (!runFolderJob(upload, source, destination, remembered)) {
            cancelled = true;
            // The engine's one box has named its files; the folders after it go to the
            // server log, so a second box does not repeat the failure.
            if (remembered == TransferTexts::ConnectionLost)
                for (int k = j + 1; k <= n; ++k)
                    m_main.serverLog().insertReply(TransferTexts::NotTriedFolderLog(pair(k - 1).first));
            break;
        }
    }
    // The top folder is shown again, with what it holds now.
    if (n > 0)
        listSource(upload, pair(0).first);
}
