#include "engine/udfiles.h"

#include "common/fileinfo.h"
#include "common/ini.h"
#include "common/numform.h"
#include "common/settings.h"
#include "common/sizetext.h"
#include "engine/earlyconnect.h"
#include "engine/elidedlabel.h"
#include "engine/names.h"
#include "engine/titlechannel.h"
#include "platform/msgbox.h"
#include "platform/testseam.h"
#include "platform/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Design sizes are in twips, 1440 to the inch, and become pixels only through X and Y. DesignWidth
// of 5400 is thus 3.75 inches before the font scale is applied.
constexpr int DesignWidth = 5400;
constexpr int DesignHeight = 2880;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 390;

// Reads the bytes as UTF-8. Bytes that are not valid UTF-8 are replaced and cannot be recovered,
// so the result is for text and not for opening a file; file names are displayed through ShownName
// instead.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

UDFiles::UDFiles(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UDFiles"));
    setWindowTitle(QStringLiteral("Transferring Files"));
    // Fixed single frame without minimise and maximise, above all other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // A job that starts at once is shown in front of the client without taking the
    // keyboard focus from it; one that waits for its button takes it (Startup).
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window was laid out for an 8-point face.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    // Must follow setFont and come before the first X or Y: it measures font(), and every position
    // and size below depends on the scale it sets.
    fitToFont();
    setFixedSize(X(DesignWidth), Y(DesignHeight));

    addLabel("lbl(0)", QStringLiteral("Total bytes to transfer -"), 90, 60, false);
    // The last two arguments are rightEdge and nextLeft: 0 means not right-aligned, and 3000 ends
    // the box where "Time remaining" begins.
    lblTotalBytes = addLabel("lblTotalBytes", QStringLiteral("120 KB"), 1740, 60, true, 0, 3000);
    addLabel("lbl(1)", QStringLiteral("Time remaining"), 3000, 60, false);
    lblTimeLeft = addLabel("lblTimeLeft", QStringLiteral("---------"), 4140, 60, true);
    addLabel("lbl(2)", QStringLiteral("Transferred -"), 420, 300, false);
    lblBytesSent = addLabel("lblBytesSent", QStringLiteral("0"), 1380, 300, true, 0, 3600);
    addLabel("lbl(3)", QStringLiteral("Speed"), 3600, 300, false);
    lbSpeed = addLabel("lbSpeed", QStringLiteral("---------"), 4140, 300, true);
    lblToLCase1 =
        addLabel("lblToLCase1", QStringLiteral("Converting file name characters to lower case"),
                 1120, 600, false);
    lblToLCase2 =
        addLabel("lblToLCase2", QStringLiteral("(see Settings Menu to change)"), 1650, 780, false);
    addLabel("lbl(4)", QStringLiteral("Copying File -"), 120, 1020, false, 1110);
    lblFName = addLabel("lblFName", QStringLiteral("file.txt"), 1140, 1020, true);
    addLabel("lbl(5)", QStringLiteral("From -"), 420, 1230, false, 900);
    lblSrcPath = addLabel("lblSrcPath", QStringLiteral("/htdocs"), 930, 1230, true);
    addLabel("lbl(6)", QStringLiteral("To -"), 420, 1440, false, 750);
    lblDestPath = addLabel("lblDestPath", QStringLiteral("D:\\123"), 780, 1440, true);
    // The right edge, 60 + 1575 = 1635, is the limit that longestTexts gives for this label, and
    // leaves a small gap before lblNFiles at 1680.
    lblProgress =
        addLabel("lblProgress", QStringLiteral("Uploading file 14 of"), 60, 1830, false, 60 + 1575);
    lblNFiles = addLabel("lblNFiles", QStringLiteral("15"), 1680, 1830, false);

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setGeometry(X(60), Y(2025), width() - 2 * X(60), Y(255));
    progress->setTextVisible(false);
    // This range stays in use when the job gives no positive total; m_progressMax starts at the
    // same 100.
    progress->setRange(0, 100);
    progress->setValue(0);

    cmdTransfer = addButton("cmdTransfer", QStringLiteral("Download"), 1440, 2400);
    cmdClose = addButton("cmdClose", QStringLiteral("Close"), 2160, 2400);
    cmdCancel = addButton("cmdCancel", QStringLiteral("Cancel"), 2820, 2400);
    cmdTransfer->setDefault(true);
    connect(cmdTransfer, &QPushButton::clicked, this, &UDFiles::cmdTransfer_Click);
    connect(cmdClose, &QPushButton::clicked, this, &UDFiles::cmdClose_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &UDFiles::cmdCancel_Click);
}

// The limits must be kept in step with the positions in the constructor. For a right-aligned
// caption the left value is 60, not the caption's own left, because addLabel starts those boxes at
// the margin: "lbl(4)" is placed at 120 but has the room from 60 to 1110.
const std::vector<UDFiles::LongestText>& UDFiles::longestTexts()
{
    // Each label's longest text and where the next thing on its row begins (twips):
    // sizes up to terabytes, speeds up to 9999999.9 KB/sec, close to four months of seconds; names
    // and folders are elided in the middle, so they set no width.
    static const std::vector<LongestText> texts = {
        {"lbl(0)", "Total bytes to transfer -", 90, 1740},
        {"lblTotalBytes", "999.9 MB", 1740, 3000},
        {"lbl(1)", "Time remaining", 3000, 4140},
        {"lblTimeLeft", "9999999 sec", 4140, DesignWidth - 60},
        {"lbl(2)", "Transferred -", 420, 1380},
        {"lblBytesSent", "999.9 MB", 1380, 3600},
        {"lbl(3)", "Speed", 3600, 4140},
        {"lbSpeed", "9999999.9 KB/sec", 4140, DesignWidth - 60},
        {"lblToLCase1", "Not converting file name characters to lower case", 1120,
         DesignWidth - 60},
        {"lblToLCase2", "(see Settings Menu to change)", 1650, DesignWidth - 60},
        {"lbl(4)", "Copying File -", 60, 1110},
        {"lbl(5)", "From -", 60, 900},
        {"lbl(6)", "To -", 60, 750},
        {"lblProgress", "Downloading file 9999 of", 60, 1635},
        {"lblNFiles", "99999", 1680, DesignWidth - 60},
    };
    return texts;
}

// Passes each longest text and its room to m_scale, so that a font wider than the design's is
// allowed for. A label or button text that grows longer has to be entered here or in longestTexts,
// or it goes unmeasured.
void UDFiles::fitToFont()
{
    const QFontMetrics fm(font());
    for (const LongestText& t : longestTexts())
        m_scale.fit(fm, QString::fromLatin1(t.text), t.left, t.nextLeft);
    // A button holds its caption with a margin of two blanks on either side.
    for (const char* caption : {"Download", "Cancel"})
        m_scale.fit(fm, QStringLiteral("    ") + QLatin1String(caption) + QStringLiteral("   "),
                    0, ButtonWidth);
    // The tightest rows are 210 twips apart ("From -", "To -").
    m_scale.fitRows(fm, 210);
}

int UDFiles::X(int twips) const
{
    return m_scale.X(twips);
}

int UDFiles::Y(int twips) const
{
    return m_scale.Y(twips);
}

// Closes handles that are still open when the window goes away. closeHandles sets each one to
// null, so a handle closed by an earlier cancel is not closed twice.
UDFiles::~UDFiles()
{
    closeHandles();
}

// Gives the label one of three boxes: from the margin to rightEdge, from left to nextLeft, or from
// left to the right margin. A caption with neither limit, such as "lbl(0)", has a box that runs on
// beneath the labels to its right.
QLabel* UDFiles::addLabel(const char* name, const QString& text, int left, int top, bool blue,
                          int rightEdge, int nextLeft)
{
    // Names and folders can be of any length: shown shortened in the middle.
    const QString objectName = QString::fromLatin1(name);
    // Eliding is chosen by object name, so renaming one of these labels in the constructor without
    // changing it here turns it into a plain label that cuts long names off.
    const bool elided = objectName == QLatin1String("lblFName") ||
                        objectName == QLatin1String("lblSrcPath") ||
                        objectName == QLatin1String("lblDestPath");
    QLabel* label = elided ? new ElidedLabel(text, this) : new QLabel(text, this);
    label->setObjectName(objectName);
    if (blue) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(pal);
    }
    // The height is taken once, from the first text, and setText does not change it later, so
    // later texts have to stay on one line.
    const int height = label->sizeHint().height();
    // For a right-aligned caption, left only takes part in this test; the box itself starts at the
    // margin, which gives a wider font room to grow leftwards.
    if (rightEdge > left) {
        // Right-aligned: a caption ends where the design ends it.
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setGeometry(X(60), Y(top), X(rightEdge) - X(60), height);
    } else {
        // Value labels reach the next thing on their row, or the right edge.
        const int right = nextLeft > left ? X(nextLeft) : width() - X(60);
        label->setGeometry(X(left), Y(top), right - X(left), height);
    }
    return label;
}

QPushButton* UDFiles::addButton(const char* name, const QString& text, int left, int top)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(X(left), Y(top), X(ButtonWidth), Y(ButtonHeight));
    // In a dialog an auto-default button takes over the Enter key when it gets the focus. With
    // this off, Enter stays with the button named by setDefault.
    button->setAutoDefault(false);
    return button;
}

// Titles that the client should see have to go through here; setWindowTitle alone changes the
// window but not the published title.
void UDFiles::setTitle(const QString& title)
{
    setWindowTitle(title);
    PublishTitle(title);
}

// Looks in the section named by the program word, so m_settingsFile and m_job.programWord must be
// set first. A missing or empty value gives the default, and so does the text "Error".
QString UDFiles::readKey(const QString& key, const QString& defaultValue) const
{
    const std::string value = IniRead(m_settingsFile, m_job.programWord, key.toStdString(), "");
    if (value.empty() || value == "Error")
        return defaultValue;
    return Q(value);
}

bool UDFiles::Startup(const std::string& commandLine)
{
    if (commandLine.empty()) {
        MsgBox::show(QStringLiteral("Cannot be run separately"), MsgBox::OK, MsgBox::NoIcon,
                     QStringLiteral("Transfer"));
        return false;
    }
    const std::string& jobString = commandLine;
    m_job.programWord = JobProgramWordOf(jobString);
    // The word names the settings file in this program's own folder, never elsewhere.
    if (!IsTransferableName(m_job.programWord)) {
        MsgBox::show(QStringLiteral("The transfer job names no settings file.\rStart transfers "
                                    "from Skerrow FTP."),
                     MsgBox::OK, MsgBox::NoIcon, QStringLiteral("Transfer"));
        return false;
    }
    m_settingsFile = ProgramFile(m_job.programWord + ".INI");
    std::string sizeText, dateText;
    if (!GetFileInfo(m_settingsFile, sizeText, dateText)) {
        MsgBox::show(ShownName(m_settingsFile) + QStringLiteral(" does not exist"), MsgBox::OK,
                     MsgBox::NoIcon, QStringLiteral("Transfer"));
        return false;
    }

    placeOverClient();

    std::string message;
    if (ParseJobString(jobString, m_job, message) != JobError::None) {
        // Refused before anything is shown or connected; nothing is handed back.
        MsgBox::show(Q(message), MsgBox::OK, MsgBox::Exclamation, QStringLiteral("Transfer"));
        return false;
    }
    m_started = true;

    lblTotalBytes->setText(
        Q(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, m_job.totalBytes)))));
    // The bar's range is an int: a 64-bit total is scaled down by a power of two.
    progress->setMinimum(0);
    progress->setValue(0);
    if (m_job.totalBytes > 0) {
        m_progressMax = m_job.totalBytes;
        m_progressShift = 0;
        while ((m_progressMax >> m_progressShift) > std::numeric_limits<int>::max())
            ++m_progressShift;
        progress->setMaximum(static_cast<int>(m_progressMax >> m_progressShift));
    }

    if (m_job.lowerCase == -1)
        lblToLCase1->setText(QStringLiteral("Converting file name characters to lower case"));
    else if (m_job.lowerCase == 0)
        lblToLCase1->setText(QStringLiteral("Not converting file name characters to lower case"));

    const int count = static_cast<int>(m_job.files.size());
    lblNFiles->setText(QString::number(count));
    lblFName->setText(count == 1 ? ShownName(m_job.files.front()) : QString());
    const QString noun = count == 1 ? QStringLiteral("File") : QStringLiteral("Files");
    const bool upload = m_job.direction == JobUpload;
    cmdTransfer->setText(upload ? QStringLiteral("Upload") : QStringLiteral("Download"));
    const QString verb = upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading");
    setTitle(verb + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + noun +
             QStringLiteral(" (Copying)"));
    lblProgress->setText(verb + QStringLiteral(" file 1 of"));
    lblToLCase1->setVisible(upload);
    lblToLCase2->setVisible(upload);
    lblSrcPath->setText(ShownName(m_job.sourceFolder));
    lblDestPath->setText(ShownName(m_job.destFolder));

    if (m_job.confirmTransfer == 0) {
        // The button row is cut off; Esc still reaches cmdCancel.
        setFixedHeight(Y(DesignHeight - (ButtonHeight + 180)));
    } else {
        cmdTransfer->setVisible(true);
        cmdCancel->setVisible(true);
    }
    cmdClose->setVisible(false);

    // A window that waits for its Upload/Download button is the user's next step: the
    // client's window is disabled meanwhile, so this one takes the keyboard focus,
    // and Enter presses the button, Esc cancels.
    const bool waits = m_job.confirmTransfer != 0;
    setAttribute(Qt::WA_ShowWithoutActivating, !waits);
    show();
    if (waits) {
        raise();
        activateWindow();
        cmdTransfer->setFocus(Qt::ActiveWindowFocusReason);
    }
    repaint();
    if (!waits)
        QTimer::singleShot(0, this, &UDFiles::cmdTransfer_Click);
    return true;
}

// Centres the window across the client's width and sets it 3360 twips below the client's top, all
// in twips until the final move. On a screen of 28800 by 16200 without stored values, Left is
// 11700 and Width 9120, so left is 11700 + 1860 = 13560; Top is 6660, so top is 10020.
void UDFiles::placeOverClient()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int screenW = Twips(area.width());
    const int screenH = Twips(area.height());
    const int myW = DesignWidth;
    const int myH = DesignHeight;
    const double L = NumberValue(
        readKey(QStringLiteral("Left"), QString::number((screenW - myW) / 2)).toStdString());
    const double T = NumberValue(
        readKey(QStringLiteral("Top"), QString::number((screenH - myH) / 2)).toStdString());
    const double W =
        NumberValue(readKey(QStringLiteral("Width"), QStringLiteral("9120")).toStdString());
    double left = L + std::trunc((W - myW) / 2);
    // Keeps the right edge on the screen: at a width of 28800 the largest left is 23400. The
    // bottom edge is held the same way below.
    if (left > screenW - myW)
        left = screenW - myW;
    double top = T + 3360;
    if (top > screenH - myH)
        top = screenH - myH;
    // Not clamped at the left or top edge: a client placed off the screen there
    // takes the engine with it.
    move(area.x() + Px(left), area.y() + Px(top));
}

void UDFiles::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!TestSeam::active() || m_seamShown)
        return;
    // A window can get more than one show event; the flag lets only the first one record and
    // answer.
    m_seamShown = true;
    // Queued from inside Startup's show(), and so ahead of the timer that starts an unconfirmed
    // transfer. Such a job takes no answer at this point because it starts by itself.
    QTimer::singleShot(0, this, [this] {
        recordState(QStringLiteral("shown"));
        if (m_job.confirmTransfer != 0)
            answerFromSeam(QStringLiteral("shown"));
    });
}

// Reads the widgets rather than m_job, so the record holds what is on display. Height and position
// are converted straight from pixels and not back through m_scale, so they give the real size
// rather than the design's. isVisible is true only once the window itself is shown.
void UDFiles::recordState(const QString& kind) const
{
    const auto yes = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    TestSeam::record(
        kind, {
                  {QStringLiteral("title"), windowTitle()},
                  {QStringLiteral("lblFName"), lblFName->text()},
                  {QStringLiteral("lblNFiles"), lblNFiles->text()},
                  {QStringLiteral("lblProgress"), lblProgress->text()},
                  {QStringLiteral("lblTotalBytes"), lblTotalBytes->text()},
                  {QStringLiteral("lblBytesSent"), lblBytesSent->text()},
                  {QStringLiteral("lblToLCase1"), lblToLCase1->text()},
                  {QStringLiteral("lblToLCase1.visible"), yes(lblToLCase1->isVisible())},
                  {QStringLiteral("lblSrcPath"), lblSrcPath->text()},
                  {QStringLiteral("lblDestPath"), lblDestPath->text()},
                  {QStringLiteral("cmdTransfer"), cmdTransfer->text()},
                  {QStringLiteral("cmdTransfer.visible"), yes(cmdTransfer->isVisible())},
                  {QStringLiteral("cmdCancel.visible"), yes(cmdCancel->isVisible())},
                  {QStringLiteral("cmdClose.visible"), yes(cmdClose->isVisible())},
                  {QStringLiteral("height"), QString::number(Twips(height()))},
                  {QStringLiteral("left"), QString::number(Twips(x()))},
                  {QStringLiteral("top"), QString::number(Twips(y()))},
                  {QStringLiteral("progress.max"), QString::number(progress->maximum())},
                  {QStringLiteral("screen.width"),
                   QString::number(Twips(QGuiApplication::primaryScreen()->geometry().width()))},
                  {QStringLiteral("screen.height"),
                   QString::number(Twips(QGuiApplication::primaryScreen()->geometry().height()))},
                  {QStringLiteral("progress.value"), QString::number(progress->value())},
              });
}

// Plays one scripted answer through the same paths a user would take. An answer that does not suit
// the point does nothing, such as "Transfer" once the job has finished.
void UDFiles::answerFromSeam(const QString& point)
{
    const auto answer = TestSeam::nextAnswer();
    if (!answer)
        return;
    if (*answer == QLatin1String("Transfer") && point == QLatin1String("shown"))
        cmdTransfer->click();
    else if (*answer == QLatin1String("Cancel"))
        cmdCancel_Click();
    else if (*answer == QLatin1String("Esc")) {
        // Sent as a real key press so that the dialog's own Esc handling leads to reject.
        // sendEvent returns only after delivery, so the event can live on the stack.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(this, &esc);
    } else if (*answer == QLatin1String("Close"))
        close();
}

void UDFiles::cmdTransfer_Click()
{
    if (m_running || m_closed)
        return;
    cmdTransfer->setEnabled(false);
    TransferFiles();
    if (m_closed)
        return;
    if (m_job.confirmTransfer != 0) {
        setTitle(windowTitle() + QStringLiteral(" - Finished"));
        cmdTransfer->setVisible(false);
        cmdCancel->setVisible(false);
        cmdClose->setVisible(true);
        cmdClose->setDefault(true);
        cmdClose->setFocus(Qt::OtherFocusReason);
        setBusy(false);
        if (TestSeam::active()) {
            recordState(QStringLiteral("finished"));
            answerFromSeam(QStringLiteral("finished"));
        }
    } else {
        setBusy(false);
        close();
    }
}

// Closes the file first, then the connection, then the session, so that no handle outlives the one
// it was opened from. It does not mark the job as cancelled; callers that stop a job set
// m_cancelled first.
void UDFiles::closeHandles()
{
    EarlyConnect::Abandon();
    // The block loop in progress finds its handle closed at its next call and stops.
    if (HINTERNET file = m_serverFile.exchange(nullptr))
        InternetCloseHandle(file);
    for (HINTERNET* h : {&m_connection, &m_session}) {
        if (*h)
            InternetCloseHandle(*h);
        *h = nullptr;
    }
}

void UDFiles::cmdCancel_Click()
{
    // A job the user stops hands back "Cancel", as the replace question's Cancel
    // does, so a folder transfer that runs one job per folder stops with it.
    if (m_running)
        m_lastOverwriteChoice = QStringLiteral("Cancel");
    // Set before the handles are closed, so that code whose call fails on a closed handle can
    // already see that the job was cancelled.
    m_cancelled = true;
    closeHandles();
    close();
}

void UDFiles::cmdClose_Click()
{
    close();
}

// QDialog::reject is not called, because cancelling also has to set m_cancelled, close the handles
// and leave the answer for closeEvent.
void UDFiles::reject()
{
    // Esc always cancels through cmdCancel, also when its row is cut off.
    cmdCancel_Click();
}

// Does not call QDialog::closeEvent, which would call reject and so lead back to close() through
// cmdCancel_Click.
void UDFiles::closeEvent(QCloseEvent* event)
{
    // A repeated close is accepted without further work, so the answer is written and the title
    // cleared only once.
    if (m_closed) {
        event->accept();
        return;
    }
    // Closing by the frame while a job runs stops it as Cancel does: the job ends
    // with the file in progress, and no further file is started.
    if (m_running) {
        m_lastOverwriteChoice = QStringLiteral("Cancel");
        m_cancelled = true;
        closeHandles();
    }
    m_closed = true;
    setBusy(false);
    // A refused job has no answer to give. For a started one, an empty choice is written too.
    if (m_started)
        IniWrite(m_settingsFile, JobHandBackSection, JobHandBackKey,
                 m_lastOverwriteChoice.toStdString());
    // The key is on disk before the title goes, so a client that sees the empty
    // title reads the new value.
    PublishTitle(QString());
    event->accept();
}

// Override cursors form a stack, and each one set needs exactly one restore. Comparing with m_busy
// keeps them paired even when several closing paths call this in turn.
void UDFiles::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Bytes per millisecond equal thousands of bytes per second, so no conversion is needed: 1536000
// bytes in 1000 ms are 1536, shown as "1536.0 KB/sec".
QString SpeedText(double bytesPerMs)
{
    return QString::number(bytesPerMs, 'f', 1) + QStringLiteral(" KB/sec");
}

// Rounds to the nearest second, halves away from zero: 90.4 gives "90 sec" and 2.5 gives "3 sec".
// The value must be finite and fit a long long, since llround has no defined result otherwise.
QString TimeLeftText(double seconds)
{
    return QString::number(static_cast<long long>(std::llround(seconds))) + QStringLiteral(" sec");
}
