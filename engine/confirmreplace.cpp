/*
 * Asks whether an existing destination file may be replaced, and gathers the facts about both
 * files that the question shows. A transfer enters through one of the two AskReplace methods,
 * which return without a question when the lookup of the existing file fails. Otherwise they
 * construct the dialog, fill it and run it with ask. The result comes back through the dialog's
 * reference to m_answer, not through a return value. The server's facts are read from a folder
 * listing over the caller's connection.
 */
#include "engine/confirmreplace.h"

#include "common/fileinfo.h"
#include "common/jobstring.h"
#include "common/numform.h"
#include "common/paths.h"
#include "common/sizetext.h"
#include "engine/elidedlabel.h"
#include "engine/names.h"
#include "inet/lastreply.h"
#include "engine/localfile.h"
#include "engine/filemover.h"
#include "engine/udfiles.h"
#include "platform/icontable.h"
#include "platform/testseam.h"
#include "platform/twips.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace {

constexpr int DialogWidth = 6255;
constexpr int DialogHeight = 3390;
constexpr int ButtonLefts[4] = {840, 2160, 3480, 4800};
// An index means the same button here, in ButtonLefts, in cmd and in the constructor's captions,
// so all four must keep one order. The caller receives these strings, not the captions: button 1
// shows "Yes to &All" but answers "Yes To All".
constexpr const char* Answers[4] = {"Yes", "Yes To All", "No", "Cancel"};

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QLabel* AddLabel(QWidget* parent, const DesignScale& d, const char* name, const QString& text,
                 int left, int top, QLabel* label = nullptr)
{
    if (!label)
        label = new QLabel(parent);
    label->setText(text);
    label->setObjectName(QString::fromLatin1(name));
    label->move(d.X(left), d.Y(top));
    // Runs to 120 twips short of the dialog's right edge, so that a longer text set later has
    // room: from left 1620 that is 6255 - 120 - 1620 = 4515 twips.
    label->resize(d.X(DialogWidth - 120 - left), label->sizeHint().height());
    return label;
}

void MakeBlue(QLabel* label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
}

} // namespace

// The sample texts set here fix the label heights; fill must put in the real ones before ask. The
// string behind answer has to outlive the dialog.
ConfirmReplaceUpDn::ConfirmReplaceUpDn(QWidget* engineWindow, QString& answer)
    : QDialog(engineWindow), m_engine(engineWindow), m_answer(answer)
{
    setObjectName(QStringLiteral("ConfirmReplaceUpDn"));
    setWindowTitle(QStringLiteral("Confirm File Replace"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    // The markers before the file pictures and the button captions set the scale; the
    // file name after the first line is elided to what is left of it.
    const QString firstLine = QStringLiteral("This folder already contains a file named ");
    {
        const QFontMetrics fm(font());
        // fit can only raise the scale, so the greater need of the two calls wins. The marker has
        // 1140 - 120 = 1020 twips, a caption the button's 1170. If the greater need is 1.2 times
        // its room, the dialog becomes 6255 * 1.2 = 7506 twips wide.
        m_scale.fit(fm, QStringLiteral("Remote"), 120, 1140);
        m_scale.fit(fm, QStringLiteral("  Yes to All  "), 0, 1170);
    }
    const DesignScale& d = m_scale;
    setFixedSize(d.X(DialogWidth), d.Y(DialogHeight));

    auto* imgReplace = new QLabel(this);
    imgReplace->setObjectName(QStringLiteral("imgReplace"));
    imgReplace->setGeometry(d.X(240), d.Y(240), Px(480), Px(480));
    imgReplace->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(Px(480)));

    auto* lbl2 = AddLabel(this, d, "lbl(2)", firstLine, 900, 240);
    // AddLabel stretched this label to the right margin; cut back to its text, its right edge
    // tells where the file name can begin.
    lbl2->resize(lbl2->sizeHint());
    lblFName = AddLabel(this, d, "lblFName", QStringLiteral("test.html"), 3810, 240,
                        new ElidedLabel(this));
    QFont bold = lblFName->font();
    bold.setBold(true);
    lblFName->setFont(bold);
    // The name follows the first line's text, whatever width the font gives it, and is
    // shortened in the middle where it is longer than the rest of the line.
    lblFName->move(std::max(d.X(3810), lbl2->geometry().right() + 1), d.Y(240));
    lblFName->resize(width() - lblFName->x() - d.X(60), lblFName->sizeHint().height());
    AddLabel(this, d, "lbl(1)", QStringLiteral("Would you like to replace the existing file"),
             1080, 900);
    // The Dest labels form the upper row and the Src labels the lower one for both directions;
    // fill moves the pictures and markers instead.
    lblSizeDest = AddLabel(this, d, "lblSizeDest", QStringLiteral("88.8 KB"), 1620, 1260);
    lblDateDest = AddLabel(this, d, "lblDateDest", QStringLiteral("modified on "), 1620, 1440);
    AddLabel(this, d, "lbl(4)", QStringLiteral("with this one?"), 1080, 1860);
    lblSizeSrc = AddLabel(this, d, "lblSizeSrc", QStringLiteral("88.8 KB"), 1620, 2160);
    lblDateSrc = AddLabel(this, d, "lblDateSrc", QStringLiteral("modified on "), 1620, 2340);
    lblLocal = AddLabel(this, d, "lblLocal", QStringLiteral("Local"), 120, 1320);
    lblRemote = AddLabel(this, d, "lblRemote", QStringLiteral("Remote"), 120, 2220);
    for (QLabel* l : {lblLocal, lblRemote}) {
        MakeBlue(l);
        // At AddLabel's width the markers would lie across the pictures and sizes; from 120 they
        // now end at 1120, short of the server picture at 1140.
        l->resize(d.X(1000), l->height());
    }

    imgLocalFile = new QLabel(this);
    imgLocalFile->setObjectName(QStringLiteral("imgLocalFile"));
    imgLocalFile->resize(Px(300), Px(300));
    imgLocalFile->setScaledContents(true);
    picServerFile = new QLabel(this);
    picServerFile->setObjectName(QStringLiteral("picServerFile"));
    picServerFile->resize(Px(480), Px(480));
    QIcon server = QIcon::fromTheme(QStringLiteral("network-server"));
    if (server.isNull())
        server = style()->standardIcon(QStyle::SP_DriveNetIcon);
    picServerFile->setPixmap(server.pixmap(Px(480)));
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->resize(Px(240), Px(240));
    picIcon->hide();

    const QString captions[4] = {QStringLiteral("Yes"), QStringLiteral("Yes to &All"),
                                 QStringLiteral("No"), QStringLiteral("Cancel")};
    for (int i = 0; i < 4; ++i) {
        cmd[i] = new QPushButton(captions[i], this);
        cmd[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
        cmd[i]->setGeometry(d.X(ButtonLefts[i]), d.Y(2880), d.X(1170), d.Y(360));
        connect(cmd[i], &QPushButton::clicked, this, [this, i] { answerWith(i); });
    }
    cmd[0]->setDefault(true);
}

// The answer is stored before accept ends the modal loop. Esc or the title bar's close goes
// through reject instead, which leaves m_answer with its earlier value.
void ConfirmReplaceUpDn::answerWith(int index)
{
    m_answer = QString::fromLatin1(Answers[index]);
    accept();
}

// Call it once, between construction and ask: the buttons hidden for a single file are not brought
// back by a later call.
void ConfirmReplaceUpDn::fill(const QString& FName, const std::string& sizeDest,
                              const std::string& dateDest, const std::string& sizeSrc,
                              const std::string& dateSrc, bool upperIsLocal,
                              const QString& localPath, bool singleFile)
{
    lblFName->setText(QLatin1Char('\'') + FName + QLatin1Char('\''));
    lblSizeDest->setText(Q(sizeDest));
    lblDateDest->setText(Q(dateDest));
    lblSizeSrc->setText(Q(sizeSrc));
    lblDateSrc->setText(Q(dateSrc));

    // The file's small icon, drawn into picIcon and taken by imgLocalFile; no icon
    // and no message when the desktop has none for it.
    const QIcon icon = LocalFileIcon(localPath);
    const QPixmap drawn = icon.isNull() ? QPixmap() : icon.pixmap(picIcon->size());
    picIcon->setPixmap(drawn);
    imgLocalFile->setPixmap(drawn);

    QLabel* localRow = upperIsLocal ? lblSizeDest : lblSizeSrc;
    QLabel* serverRow = upperIsLocal ? lblSizeSrc : lblSizeDest;
    const DesignScale& d = m_scale;
    // Each picture follows the size label of its own row. In a download the server row is the
    // lower one, at 2160, so its picture goes to about 2100 and the local icon to about 1290; in
    // an upload they go to about 1200 and 2190.
    picServerFile->move(d.X(1140), serverRow->y() - d.Y(60));
    imgLocalFile->move(d.X(1230), localRow->y() + d.Y(30));
    lblLocal->move(d.X(120), d.Y(upperIsLocal ? 1320 : 2220));
    lblRemote->move(d.X(120), d.Y(upperIsLocal ? 2220 : 1320));

    if (singleFile) {
        cmd[1]->hide();
        cmd[3]->hide();
        // Yes takes No's place and No takes Cancel's, so the pair ends where the full row did. The
        // indices, and with them the answers, do not change.
        cmd[0]->move(d.X(ButtonLefts[2]), cmd[0]->y());
        cmd[2]->move(d.X(ButtonLefts[3]), cmd[2]->y());
    }
}

void ConfirmReplaceUpDn::noteResume(const QString& text)
{
    if (!lblResume) {
        lblResume = AddLabel(this, m_scale, "lblResume", text, 240, 2580);
        MakeBlue(lblResume);
    }
    lblResume->setText(text);
    lblResume->show();
}

void ConfirmReplaceUpDn::ask()
{
    const QRect engine = m_engine->frameGeometry();
    // Half the difference in size is added to the engine's corner: at x 100 and 900 wide, with a
    // dialog of 417, that is 100 + 241 = 341.
    move(engine.x() + (engine.width() - width()) / 2,
         engine.y() + (engine.height() - height()) / 2);
    exec();
}

void ConfirmReplaceUpDn::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!TestSeam::active())
        return;
    // Put off until the event loop runs, when the show is complete and isVisible holds for the
    // buttons. With this as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        recordForSeam();
        const auto answer = TestSeam::nextAnswer();
        for (int i = 0; answer && i < 4; ++i) {
            // A hidden button cannot be chosen: for a single file, "Cancel" finds no visible
            // button and ends in the reject below. Without an answer from the seam the dialog
            // stays open.
            if (*answer == QLatin1String(Answers[i]) && cmd[i]->isVisible()) {
                cmd[i]->click();
                return;
            }
        }
        if (answer)
            reject(); // "Close", or a button this dialog does not show
    });
}

void ConfirmReplaceUpDn::recordForSeam() const
{
    QStringList buttons;
    // Visible buttons are written as caption@left in twips, so the record shows the moves fill
    // made.
    for (int i = 0; i < 4; ++i)
        if (cmd[i]->isVisible())
            buttons << cmd[i]->text() + QLatin1Char('@') + QString::number(Twips(cmd[i]->x()));
    TestSeam::record(QStringLiteral("replace"),
                     {{QStringLiteral("title"), windowTitle()},
                      {QStringLiteral("lblFName"), lblFName->text()},
                      {QStringLiteral("lblSizeDest"), lblSizeDest->text()},
                      {QStringLiteral("lblDateDest"), lblDateDest->text()},
                      {QStringLiteral("lblSizeSrc"), lblSizeSrc->text()},
                      {QStringLiteral("lblDateSrc"), lblDateSrc->text()},
                      {QStringLiteral("lblLocal.top"), QString::number(Twips(lblLocal->y()))},
                      {QStringLiteral("lblRemote.top"), QString::number(Twips(lblRemote->y()))},
                      {QStringLiteral("icon"),
                       imgLocalFile->pixmap().isNull() ? QStringLiteral("0") : QStringLiteral("1")},
                      {QStringLiteral("buttons"), buttons.join(QLatin1Char(','))},
                      {QStringLiteral("lblResume"), lblResume ? lblResume->text() : QString()},
                      {QStringLiteral("lblResume.fits"),
                       lblResume && lblResume->sizeHint().width() <= lblResume->width()
                           ? QStringLiteral("1")
                           : QStringLiteral("0")}});
}

// The question shows only "Yes" and "No" for a job of one file, where "Yes To All" and
// "Cancel" would mean nothing more; not so for one folder's job of a folder transfer,
// whose answers reach the folders that follow.
bool OneFileJob(const TransferJob& job)
{
    // Only the exact value "1" counts; when it is unset or different, the number of files alone
    // decides.
    const char* folderTransfer = std::getenv(JobFolderTransferVariable);
    const bool partOfFolders = folderTransfer && std::string(folderTransfer) == "1";
    return job.files.size() == 1 && !partOfFolders;
}

std::string ServerDateText(uint64_t fileTime)
{
    static const char* const months[12] = {"Jan",  "Feb", "Mar",  "Apr", "May", "June",
                                           "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
    // 100-ns intervals since 1601-01-01, shown as they are: no change of time zone.
    constexpr uint64_t unixEpoch = 116444736000000000ULL;
    // Both counts become signed seconds before the subtraction, so a date before 1970 comes out
    // negative instead of wrapping round. 116444736010000000 gives 11644473601 - 11644473600 = 1.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000ULL) -
                            static_cast<int64_t>(unixEpoch / 10000000ULL);
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm
    {
    };
    if (!gmtime_r(&t, &tm))
        return std::string();
    // Hours 0 and 12 both leave 0 and are shown as 12, while 17 leaves 5; am or pm is taken from
    // the 24-hour value.
    int hour12 = tm.tm_hour % 12;
    if (hour12 == 0)
        hour12 = 12;
    char minutes[3];
    std::snprintf(minutes, sizeof minutes, "%02d", tm.tm_min);
    return std::string(months[tm.tm_mon]) + ' ' + std::to_string(tm.tm_mday) + ", " +
           std::to_string(tm.tm_year + 1900) + ' ' + NumberText(hour12) + ':' + minutes +
           (tm.tm_hour < 12 ? " am" : " pm");
}

// Changes the connection's current folder on the server and does not set it back, so later
// commands need full paths. False means that the folder could not be entered, the listing could
// not be begun or the name was not in it; size and fileTime are then untouched.
bool ServerFileFind(HINTERNET connection, const std::string& path, int lowerCase, uint64_t& size,
                    uint64_t& fileTime)
{
    std::string folder, name;
    SplitPath_Remote(path, folder, name);
    if (folder.empty())
        folder = "/";
    if (!FtpSetCurrentDirectoryA(connection, folder.c_str()))
        return false;
    // Only the sought name is lowered and the comparison below is exact, so the listed name must
    // itself be in lower case to match.
    if (lowerCase != 0)
        name = LowerCaseName(name);
    WIN32_FIND_DATAA data{};
    HINTERNET find = FtpFindFirstFileA(connection, "*.*", &data,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find)
        return false;
    bool found = false;
    do {
        if (name == std::string(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName))) {
            // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1
            // and low 5 give 4294967296 + 5 = 4294967301 bytes.
            size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            fileTime = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime;
            found = true;
            break;
        }
    } while (InternetFindNextFileA(find, &data));
    // The break leaves just the loop, so the handle is closed here whether or not the name was
    // found.
    InternetCloseHandle(find);
    return found;
}

bool ServerFileLookup(HINTERNET connection, const std::string& path, int lowerCase,
                      std::string& sizeText, std::string& dateText)
{
    uint64_t size = 0, time = 0;
    if (!ServerFileFind(connection, path, lowerCase, size, time))
        return false;
    sizeText = SizeText(size);
    dateText = ServerDateText(time);
    return true;
}

void UDFiles::AskReplace_Download(const std::string& FName)
{
    const std::string localPath = JoinPath_Local(m_job.destFolder, FName);
    std::string sizeDest, dateDest;
    if (!GetFileInfo(localPath, sizeDest, dateDest))
        return;
    std::string sizeSrc, dateSrc;
    // The result is not tested: the local file exists, so the question is due even if the server
    // lookup fails, and the source size and date are then shown empty.
    ServerFileLookup(lookupConnection(), JoinPath_Remote(m_job.sourceFolder, FName), m_job.lowerCase,
                     sizeSrc, dateSrc);
    setBusy(false);
    ConfirmReplaceUpDn dialog(this, m_answer);
    dialog.fill(ShownName(FName), sizeDest, dateDest, sizeSrc, dateSrc, true, Q(localPath),
                OneFileJob(m_job));
    // Set before ask, so code run from the dialog's modal loop already sees it; it stays set even
    // when the dialog is closed without an answer.
    m_asked = true;
    dialog.ask();
}

// The mirror of AskReplace_Download: the server's file is the existing one here, so its lookup
// decides whether to ask and fills the upper row.
void UDFiles::AskReplace_Upload(const std::string& FName)
{
    std::string sizeDest, dateDest;
    if (!ServerFileLookup(lookupConnection(), JoinPath_Remote(m_job.destFolder, FName), m_job.lowerCase,
                          sizeDest, dateDest))
        return;
    setBusy(false);
    const std::string localPath = JoinPath_Local(m_job.sourceFolder, FName);
    std::string sizeSrc, dateSrc;
    GetFileInfo(localPath, sizeSrc, dateSrc);
    ConfirmReplaceUpDn dialog(this, m_answer);
    dialog.fill(ShownName(FName), sizeDest, dateDest, sizeSrc, dateSrc, false, Q(localPath),
                OneFileJob(m_job));
    // The part an upload left when it was cut off: Yes goes on from it (FileMover::upload
    // checks that it is the start of this file first).
    int64_t localSize = 0, localTime = 0;
    // Must match the name FileMover::upload builds, lowered first and the suffix added after, or
    // the note would speak of another file.
    const std::string part = JoinPath_Remote(
        m_job.destFolder, (m_job.lowerCase != 0 ? LowerCaseName(FName) : FName) + UploadPartSuffix);
    // The order matters: LocalFileState fills localSize, and the server is asked only about a file
    // long enough for upload to look for its part.
    if (LocalFileState(m_job.sourceFolder, FName, localSize, localTime) &&
        localSize >= FileMover::ResumeWorth &&
        FtpCommandA(lookupConnection(), FALSE, 0, ("SIZE " + part).c_str(), 0, nullptr)) {
        // Read straight after SIZE, before another command replaces the reply. One that is not 213
        // with a number gives -1, which the next test drops.
        const int64_t partSize = SizeOfReply(LastReply());
        // Strictly shorter: for a file of 1000000 bytes a part of 300000 brings the note, but one
        // of 1000000 does not, since no bytes are left to send.
        if (partSize > 0 && partSize < localSize)
            dialog.noteResume(QStringLiteral("Yes resumes it from the %1 already sent.")
                                  .arg(Q(SizeText(static_cast<uint64_t>(partSize))).trimmed()));
    }
    m_asked = true;
    dialog.ask();
}
