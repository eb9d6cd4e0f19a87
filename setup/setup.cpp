#include "setup/setup.h"

#include "common/paths.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "platform/system.h"
#include "platform/twips.h"
#include "setup/icons.h"
#include "setup/pauses.h"
#include "setup/setuptexts.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>

#include <dlfcn.h>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SKW_WEB_ADDRESS
// Stands in only when the build does not define the address itself.
#define SKW_WEB_ADDRESS "www.skerrowftp.example"
#endif
#ifndef SKW_SUPPORT_ADDRESS
#define SKW_SUPPORT_ADDRESS "support@skerrowftp.example"
#endif

namespace {

// Design size of the window and its rows, in twips.
constexpr int WindowWidth = 6900;
constexpr int WindowHeight = 4200;
constexpr int MarkerLeft = 1500;
constexpr int StepLeft = 1800;
// The five rows start at 900, 1350, 1800, 2250 and 2700 twips; the last ends at 3150, clear of the
// foot at 3600.
constexpr int FirstStepTop = 900;
constexpr int StepPitch = 450;
constexpr int FootTop = 3600;

// Paths travel as bytes in std::string; decodeName() turns them into text for display, and
// encodeName() is the way back.
QString native(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A message with the normal pointer over it, whatever the setup shows meanwhile.
MsgBox::Answer ask(QWidget* parent, const QString& text, MsgBox::Buttons buttons,
                   MsgBox::Icon icon, const QString& title)
{
    // Override cursors stack, so the restore below brings back the wait cursor of Run() rather
    // than clearing it. Each push needs one pop.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const MsgBox::Answer answer = MsgBox::show(text, buttons, icon, title, parent);
    QGuiApplication::restoreOverrideCursor();
    return answer;
}

// Empty when the library at path loads as the client loads it, else the loader's words.
bool libraryLoads(const std::string& path, QString& why)
{
    // RTLD_NOW binds the functions at once, so a missing symbol fails here and not at a later
    // call. A bare name is looked up on the loader's search path, a name with a slash is opened as
    // that file.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        why = QString::fromLocal8Bit(error ? error : "unknown error");
        return false;
    }
    dlclose(handle);
    return true;
}

} // namespace

Setup::Setup()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      m_kind(platform::windowsKind()), m_libraries(RuntimeLibraries())
{
    setObjectName(QStringLiteral("Setup"));
    setWindowTitle(SetupTexts::Caption);
    setFixedSize(Px(WindowWidth), Px(WindowHeight));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 128));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(10);
    for (int i = 0; i < 5; ++i) {
        // The offset is summed in twips and rounded once, so rounding errors do not add up from
        // row to row: row 4 is 900 + 4 * 450 = 2700 twips, 180 pixels at 96 DPI.
        const int top = Px(FirstStepTop + i * StepPitch);
        lblMarker[i] = new QLabel(SetupTexts::Marker, this);
        lblMarker[i]->setObjectName(QStringLiteral("lblMarker%1").arg(i));
        lblMarker[i]->setFont(bold);
        lblMarker[i]->setGeometry(Px(MarkerLeft), top, Px(StepLeft - MarkerLeft), Px(StepPitch));
        // Without an explicit hide() the marker would appear together with the window.
        lblMarker[i]->hide();
        lblStep[i] = new QLabel(SetupTexts::Steps.at(i), this);
        lblStep[i]->setObjectName(QStringLiteral("lblStep%1").arg(i));
        lblStep[i]->setFont(bold);
        lblStep[i]->setGeometry(Px(StepLeft), top, Px(WindowWidth - StepLeft - 120), Px(StepPitch));
    }
    lblWebAddress = new QLabel(QStringLiteral(SKW_WEB_ADDRESS), this);
    lblWebAddress->setObjectName(QStringLiteral("lblWebAddress"));
    lblWebAddress->setAlignment(Qt::AlignCenter);
    lblWebAddress->setGeometry(0, Px(FootTop), Px(WindowWidth), Px(WindowHeight - FootTop));

    // A missing picture leaves the plain background.
    m_picture.load(native(ProgramFile("SkerrowFTP.Bmp")));
}

QStringList Setup::RuntimeLibraries()
{
    return {QStringLiteral("libQt6Core.so.6"), QStringLiteral("libQt6Gui.so.6"),
            QStringLiteral("libQt6Widgets.so.6"), QStringLiteral("libQt6Multimedia.so.6"),
            QStringLiteral("libsodium.so.23")};
}

QString Setup::SupportAddress()
{
    return QStringLiteral(SKW_SUPPORT_ADDRESS);
}

// The picture is drawn unscaled from the top left corner; the labels are child widgets and paint
// over it.
void Setup::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_picture.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }
}

void Setup::closeEvent(QCloseEvent* event)
{
    // The steps are short and must not stop half-way.
    if (m_running)
        event->ignore();
    else
        event->accept();
}

// step must be 0 to 4. Earlier markers stay visible, so the column fills as the setup goes on.
void Setup::showMarker(int step)
{
    lblMarker[step]->show();
    // Paints at once, because the work that follows may block before the event loop gets another
    // turn.
    lblMarker[step]->repaint();
}

void Setup::Run()
{
    m_running = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    showMarker(0);
    PauseMs(400);
    const std::string kind = m_kind;

    // The install folder is the folder of this program, whatever folder it was started
    // from, so that the menu entries name the files that lie beside it.
    showMarker(1);
    const std::string windows = platform::windowsFolder();
    std::string system = platform::systemFolder();
    const std::string install = ProgramFolder();
    // Every path below is absolute: a folder that cannot be entered changes nothing.
    [[maybe_unused]] const int entered = ::chdir(install.c_str());
    if (system.find(windows) == std::string::npos)
        system = windows;
    PauseMs(400);

    showMarker(2);
    checkSystem(system);
    PauseMs(400);

    // There are no controls to register on this system: the step is the icons and the
    // menu. The folders made for them are kept in a record for the uninstaller.
    showMarker(3);
    QStringList missing;
    QStringList wanted = ProgMan::GroupFolders(SetupTexts::GroupName);
    for (const int size : Icons::Sizes())
        wanted << QFileInfo(Icons::ThemeFile(size)).path();
    for (const QString& folder : wanted)
        for (const QString& m : Icons::MissingFolders(folder))
            if (!missing.contains(m))
                missing << m;
    QString iconError;
    m_icon = Icons::Install(install, &iconError) ? Icons::ThemeName : QString();
    const QString menuError = placeOnMenu(install);
    QStringList made;
    for (const QString& folder : missing)
        if (QFileInfo(folder).isDir())
            made << folder;
    if (!made.isEmpty() && !Icons::AddToFoldersRecord(install, made) && iconError.isEmpty())
        iconError = QStringLiteral("the list of the folders it made could not be kept in ") +
                    native(JoinPath_Local(install, Icons::FoldersRecordName));

    showMarker(4);
    PauseMs(400);
    QString shortcutError;
    if (kind == "9x" || kind == "NT" || kind == "XP")
        shortcutError = offerShortcut(install);

    QString done = SetupTexts::Complete;
    done += menuError.isEmpty() ? SetupTexts::OnMenu : SetupTexts::NotOnMenu(menuError);
    if (!iconError.isEmpty())
        done += SetupTexts::NoIcons(iconError);
    if (!shortcutError.isEmpty())
        done += SetupTexts::NoShortcut(shortcutError);
    ask(this, done, MsgBox::OK, MsgBox::Information, SetupTexts::Title);

    QGuiApplication::restoreOverrideCursor();
    m_running = false;
    close();
}

// Shows at most two warnings: one naming all system libraries that fail to load, one for the
// Internet library in systemFolder. The setup goes on after either.
void Setup::checkSystem(const std::string& systemFolder)
{
    QStringList missing;
    for (const QString& name : m_libraries) {
        QString why;
        if (!libraryLoads(name.toStdString(), why))
            missing << name;
    }
    if (!missing.isEmpty())
        ask(this, SetupTexts::RuntimeMissing(missing, SupportAddress()), MsgBox::OK,
            MsgBox::Exclamation, SetupTexts::RuntimeTitle);

    const std::string library = JoinPath_Local(systemFolder, InternetLibraryName);
    struct stat st{};
    QString why;
    // stat() follows links, so a link to a regular file counts as present, while a folder of that
    // name does not.
    const bool present = ::stat(library.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A file that is absent is not loaded, and why then goes out empty, by which LibraryMissing()
    // words it as not found.
    if (!present || !libraryLoads(library, why))
        ask(this, SetupTexts::LibraryMissing(native(systemFolder), present ? why : QString(),
                                             SupportAddress()),
            MsgBox::OK, MsgBox::Exclamation, SetupTexts::LibraryTitle);
}

// The group and its three items; the first failure, or an empty text.
QString Setup::placeOnMenu(const std::string& install)
{
    QString firstError;
    auto command = [&firstError](const QString& text) {
        QString error;
        if (!ProgManCommand(text, &error) && firstError.isEmpty())
            firstError = error;
    };
    command(QStringLiteral("[CreateGroup(") + SetupTexts::GroupName + QLatin1Char(',') +
            SetupTexts::GroupFile + QStringLiteral(")]"));
    ShortPause();
    // The licence shows the desktop's icon for a text.
    const QString text = m_icon.isEmpty() ? QString() : SetupTexts::LicenseIcon;
    const std::tuple<const char*, QString, QString> items[] = {
        {"SkerrowFTP", SetupTexts::ClientCaption, m_icon},
        {"SkwUnins", SetupTexts::UninstallCaption, m_icon},
        {"License.Txt", SetupTexts::LicenseCaption, text}};
    for (const auto& [file, caption, icon] : items) {
        command(QStringLiteral("[AddItem(") + native(JoinPath_Local(install, file)) +
                QLatin1Char(',') + caption + QLatin1Char(',') + icon + QStringLiteral(",,)]"));
        command(QStringLiteral("[ShowGroup(") + SetupTexts::GroupName + QStringLiteral(", 1)]"));
    }
    ShortPause();
    return firstError;
}

// Deletes an older shortcut of ours, asks, and on Yes makes the new one; what went
// wrong, or an empty text. A file of that name that is no shortcut of ours is left, the
// question is not asked, and the final message says why.
QString Setup::offerShortcut(const std::string& install)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString shortcut = desktop + QLatin1Char('/') + SetupTexts::Shortcut;
    const QByteArray file = QFile::encodeName(shortcut);
    struct stat st{};
    if (::lstat(file.constData(), &st) == 0) {
        if (!IsOurShortcut(shortcut))
            return SetupTexts::ForeignShortcut(shortcut);
        ::unlink(file.constData());
    }
    if (ask(this, SetupTexts::ShortcutQuestion, MsgBox::YesNo, MsgBox::Question,
            SetupTexts::Title) != MsgBox::AnsYes)
        return {};
    if (!QDir().mkpath(desktop))
        return desktop + QStringLiteral(": the folder cannot be created");
    QString error;
    ProgMan::WriteEntry(shortcut, SetupTexts::ClientCaption,
                        native(JoinPath_Local(install, "SkerrowFTP")), true, &error, m_icon);
    return error;
}

bool Setup::IsOurShortcut(const QString& path)
{
    const QStringList argv = ProgMan::EntryCommand(path);
    return argv.size() == 1 && argv.at(0).startsWith(QLatin1Char('/')) &&
           argv.at(0).section(QLatin1Char('/'), -1) == QLatin1String("SkerrowFTP");
}
