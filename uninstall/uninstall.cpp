#include "uninstall/uninstall.h"

#include "common/settings.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "platform/twips.h"
#include "setup/icons.h"
#include "setup/pauses.h"
#include "setup/setup.h"
#include "uninstall/unintexts.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Design size of the window, in twips.
constexpr int WindowWidth = 5400;
constexpr int WindowHeight = 3300;

// Decodes the path's bytes as Qt does for file names, so that names outside ASCII show properly.
// Deleting uses m_installFolder itself, not this text.
QString native(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

Uninstall::Uninstall()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      m_installFolder(ProgramFolder())
{
    setObjectName(QStringLiteral("Uninstall"));
    setWindowTitle(UninsTexts::Caption);
    // Sizes are given in twips and turned into pixels by Px(); the picture in paintEvent() is
    // drawn unscaled.
    setFixedSize(Px(WindowWidth), Px(WindowHeight));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // A missing picture leaves the plain background.
    m_picture.load(native(ProgramFile("SkerrowFTP.Bmp")));

    lblRemoving = new QLabel(UninsTexts::Removing, this);
    lblRemoving->setObjectName(QStringLiteral("lblRemoving"));
    lblRemoving->setGeometry(Px(360), Px(1260), Px(WindowWidth - 720), Px(300));
    // Only this label turns black; lblFolder keeps the white text it inherits from the window's
    // palette.
    QPalette black = lblRemoving->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lblRemoving->setPalette(black);

    lblFolder = new QLabel(native(m_installFolder), this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    QFont big = lblFolder->font();
    big.setPointSizeF(12);
    big.setBold(true);
    lblFolder->setFont(big);
    lblFolder->setAlignment(Qt::AlignCenter);
    lblFolder->setWordWrap(true);
    lblFolder->setGeometry(Px(120), Px(1560), Px(WindowWidth - 240), Px(780));

    cmdUninstall = new QPushButton(UninsTexts::Uninstall, this);
    cmdUninstall->setObjectName(QStringLiteral("cmdUninstall"));
    cmdUninstall->setGeometry(Px(1200), Px(2520), Px(1335), Px(420));
    cmdExit = new QPushButton(UninsTexts::Exit, this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(Px(2865), Px(2520), Px(1335), Px(420));
    connect(cmdUninstall, &QPushButton::clicked, this, [this] { cmdUninstall_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });

    // The centre of the free screen area minus the window's own centre gives its top left corner.
    // Without a screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Uninstall::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    if (!m_picture.isNull())
        painter.drawPixmap(0, 0, m_picture);
    // The title twice, white at 5,5 pixels and dark grey at 5,5 points, which leaves a
    // white edge above and left of it like a shadow.
    QFont title = font();
    title.setPointSizeF(24);
    title.setBold(true);
    title.setItalic(true);
    painter.setFont(title);
    const QString text = UninsTexts::Title;
    const QRect pixels(5, 5, width(), height());
    painter.setPen(Qt::white);
    painter.drawText(pixels, Qt::AlignLeft | Qt::AlignTop, text);
    // A point is 1/72 inch: at 96 dpi this is 5 * 96 / 72 = 6.67, rounded to 7 pixels, so the grey
    // text lies 2 pixels right of and below the white. At 72 dpi both would coincide and no edge
    // would show.
    const int points = qRound(5 * logicalDpiY() / 72.0);
    painter.setPen(QColor(128, 128, 128));
    painter.drawText(QRect(points, points, width(), height()), Qt::AlignLeft | Qt::AlignTop, text);
}

void Uninstall::cmdUninstall_Click()
{
    const QString folder = native(m_installFolder);
    if (MsgBox::show(UninsTexts::LastChance(folder), MsgBox::YesNo, MsgBox::Exclamation,
                     UninsTexts::LastChanceTitle, this) != MsgBox::AnsYes)
        return;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    cmdUninstall->setEnabled(false);
    cmdExit->setEnabled(false);

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QStringList madeFolders = Icons::ReadFoldersRecord(m_installFolder);
    ProgManCommand(QStringLiteral("[DeleteGroup(") + UninsTexts::GroupName + QStringLiteral(")]"));
    PauseMs(400);

    // The desktop shortcut goes only when it starts a program of this installation: a
    // shortcut of another installation, or a file of the user's own, stays.
    for (const QString& name : {UninsTexts::Shortcut, UninsTexts::OldShortcut}) {
        const QString path = desktop + QLatin1Char('/') + name;
        if (ProgMan::EntryStartsFileIn(path, folder))
            ::unlink(QFile::encodeName(path).constData());
    }
    // The icons serve every installation of this user: they go with the last one.
    if (!ProgMan::GroupExists(UninsTexts::GroupName) &&
        !Setup::IsOurShortcut(desktop + QLatin1Char('/') + UninsTexts::Shortcut))
        Icons::Remove(m_installFolder);

    // From here on a failure passes the file over; the clean-up program says at the end
    // what is left in the install folder.
    std::string why;
    bool handedOver = m_handOver.move(m_installFolder, why);
    const std::vector<std::string> notes = DeleteInstalledFiles(m_installFolder);
    // The folders the setup made for the menu and the icons, when they are empty now.
    Icons::RemoveRecordedFolders(madeFolders);
    PauseMs(1000);
    QGuiApplication::restoreOverrideCursor();
    handedOver = handedOver && m_handOver.start(m_installFolder, notes, why);
    if (!handedOver) {
        QString text = UninsTexts::NoCleanup(QString::fromLocal8Bit(why.c_str()), folder);
        for (const std::string& note : notes)
            text += QStringLiteral("\r\r") + QString::fromLocal8Bit(note.c_str());
        MsgBox::show(text, MsgBox::OK, MsgBox::Exclamation, UninsTexts::Title, this);
    }
    close();
}
