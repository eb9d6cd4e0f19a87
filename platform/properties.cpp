/*
 * Shows one path's kind, dates, mode, owner and size in a dialog, and for a folder totals its
 * whole tree without blocking the event loop. Show refuses a path that lstat cannot find;
 * otherwise the constructor fills the fields from stat data. For a folder it also opens the root
 * and starts a timer whose ticks run countSlice on the same thread. Each tick resumes from the
 * stack of open folders and the running totals, and showCount prints them until the stack is empty
 * and countFinished goes out.
 */
#include "platform/properties.h"

#include "common/sizetext.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

// The folders still to count, each open without following a link: the count stays in
// the folder's own tree, whatever a name is swapped for meanwhile.
struct PropertiesWalk
{
    // A stack for a depth-first count: the last stream is the folder being read and those before
    // it are its parents, so the descriptors held grow with the depth of the tree, not its size.
    // Each stream is owned here until countSlice closes and pops it.
    std::vector<DIR*> open;
    ~PropertiesWalk()
    {
        // Streams are left here only when the dialog goes away in the middle of a count.
        for (DIR* d : open)
            ::closedir(d);
    }
};

namespace {

// Entries counted per timer tick: small enough that the window stays live.
constexpr int SliceEntries = 2000;

// Bits 8 to 0 go left to right, and (8 - bit) % 3 picks the letter: mode 0644 gives "rw-r--r--
// (644)". The octal part is padded to three digits, so 0044 shows as 044.
QString ModeText(mode_t mode)
{
    QString letters;
    const char* const rwx = "rwx";
    for (int bit = 8; bit >= 0; --bit)
        letters += (mode >> bit) & 1 ? QLatin1Char(rwx[(8 - bit) % 3]) : QLatin1Char('-');
    return letters + QStringLiteral(" (%1)").arg(mode & 0777, 3, 8, QLatin1Char('0'));
}

QString DateText(const struct timespec& when)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(when.tv_sec) * 1000 + when.tv_nsec / 1000000);
    return QLocale().toString(at.toLocalTime(), QLocale::LongFormat);
}

QString BytesText(quint64 bytes)
{
    return QString::fromStdString(SizeText(bytes)).trimmed() +
           QStringLiteral(" (%1 bytes)").arg(QLocale().toString(bytes));
}

std::string NameOf(const std::string& path)
{
    // Without a slash the whole path is the name; "/" gives an empty name, which the constructor
    // replaces with the path itself.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/etc" has its only slash at 0, where the plain cut would give an empty string instead of
    // "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A regular file's type by its name and its first bytes.
QString FileKind(const std::string& path)
{
    QByteArray head;
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO with no writer since it
    // was found to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        head.resize(4096);
        const ssize_t n = ::read(fd, head.data(), static_cast<size_t>(head.size()));
        // A failed read returns -1, which must not become a length; the data is then empty.
        head.resize(n > 0 ? n : 0);
        ::close(fd);
    }
    return QMimeDatabase().mimeTypeForFileNameAndData(ShownName(NameText(NameOf(path))), head)
        .comment();
}

QString KindText(const std::string& path, const struct stat& link, const struct stat* target)
{
    QString kind = QStringLiteral("Special file");
    if (target && S_ISDIR(target->st_mode))
        kind = QStringLiteral("Folder");
    else if (target && S_ISREG(target->st_mode))
        kind = FileKind(path);
    if (!S_ISLNK(link.st_mode))
        return kind;
    // Some file systems, such as /proc, report a link size of 0, so 256 spare bytes are added.
    // readlink writes no terminating zero; its return value sets the length.
    std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return QStringLiteral("Link to %1 (%2)").arg(ShownName(NameText(to)), kind);
}

QString OwnerText(uid_t uid, gid_t gid)
{
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* user = nullptr;
    // An unknown uid is no error: the call returns 0 and leaves user null, so both are tested. The
    // strings of pw lie in buffer, which must outlive the copy into name.
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) != 0 || !user)
        return QString::number(uid);
    const QString name = QString::fromUtf8(user->pw_name);
    std::vector<char> more(16384);
    struct group gr;
    struct group* group = nullptr;
    if (::getgrgid_r(gid, &gr, more.data(), more.size(), &group) != 0 || !group)
        return name + QLatin1Char(':') + QString::number(gid);
    return name + QLatin1Char(':') + QString::fromUtf8(group->gr_name);
}

} // namespace

PropertiesDialog::PropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent), m_path(path)
{
    setObjectName(QStringLiteral("Properties"));
    // Closing deletes the dialog, so it must be created with new, and a pointer from Show is good
    // only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    const std::string bytes = NameBytes(path);
    struct stat link {};
    struct stat target {};
    ::lstat(bytes.c_str(), &link);
    const bool exists = ::stat(bytes.c_str(), &target) == 0;
    // For a link, the dates, mode and owner are those of its target; a dangling link falls back to
    // its own.
    const struct stat& shown = exists ? target : link;
    const std::string last = NameOf(bytes);
    const QString name = ShownName(NameText(last.empty() ? bytes : last));
    setWindowTitle(name + QStringLiteral(" Properties"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The form has to be the first item of the outer layout and be in place before the first
    // addField, which finds it at index 0.
    layout->addLayout(form);
    setLayout(layout);

    addField(QStringLiteral("Name"))->setText(name);
    addField(QStringLiteral("Kind"))->setText(KindText(bytes, link, exists ? &target : nullptr));
    addField(QStringLiteral("Location"))->setText(ShownName(NameText(ParentOf(bytes))));
    m_size = addField(QStringLiteral("Size"));
    // Tested on the link's own data, so a link to a folder is not counted and gets no Contains
    // field.
    const bool folder = S_ISDIR(link.st_mode);
    if (folder)
        m_contains = addField(QStringLiteral("Contains"));
    addField(QStringLiteral("Modified"))->setText(DateText(shown.st_mtim));
    addField(QStringLiteral("Accessed"))->setText(DateText(shown.st_atim));
    addField(QStringLiteral("Permissions"))->setText(ModeText(shown.st_mode));
    addField(QStringLiteral("Owner"))->setText(OwnerText(shown.st_uid, shown.st_gid));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    if (m_contains) {
        m_counted = false;
        m_walk = new PropertiesWalk;
        const int fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // fdopendir takes over the descriptor, so it is closed by hand only when that fails. If
        // the root cannot be opened the stack stays empty and the first tick finishes with zero
        // totals.
        if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr)
            m_walk->open.push_back(dir);
        else if (fd >= 0)
            ::close(fd);
        m_timer = new QTimer(this);
        // A zero interval fires once the waiting events are handled, so input and painting get
        // their turn between slices.
        m_timer->setInterval(0);
        connect(m_timer, &QTimer::timeout, this, &PropertiesDialog::countSlice);
        showCount(false);
        m_timer->start();
    } else {
        // A link shows the size of what it points to; a dangling one has none.
        m_size->setText(BytesText(exists ? static_cast<quint64>(target.st_size) : 0));
    }
}
PropertiesDialog::~PropertiesDialog()
{
    delete m_walk;
}

QLabel* PropertiesDialog::addField(const QString& caption)
{
    auto* form = static_cast<QFormLayout*>(layout()->itemAt(0)->layout());
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lbl") + caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption + QLatin1Char(':'), label);
    return label;
}

// Takes a caption without its colon: "Size" finds the label "lblSize". An unknown caption gives an
// empty string.
QString PropertiesDialog::value(const QString& field) const
{
    const auto* label = findChild<QLabel*>(QStringLiteral("lbl") + field);
    return label ? label->text() : QString();
}

void PropertiesDialog::countSlice()
{
    std::vector<DIR*>& open = m_walk->open;
    // Dot entries and the closing of a folder use up turns too. A folder of three files takes
    // three turns for them, two for "." and "..", one for the end and one to find the stack empty,
    // so it finishes in the first tick.
    for (int i = 0; i < SliceEntries; ++i) {
        if (open.empty()) {
            m_timer->stop();
            m_counted = true;
            showCount(true);
            // Sent last, with the timer stopped and the totals shown, so a receiver can read final
            // values.
            emit countFinished();
            return;
        }
        DIR* dir = open.back();
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ::closedir(dir);
            open.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        // Following "." would descend into the same folder without end, and ".." would leave the
        // tree.
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // An entry that vanished after readdir gave its name is left out of the totals.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The link itself is what the folder holds; what it points to may be
        // anywhere, even the folder itself.
        if (!S_ISDIR(st.st_mode)) {
            // Links, sockets and devices count as files but add no bytes. A file with two names in
            // the tree counts twice, bytes included.
            ++m_files;
            if (S_ISREG(st.st_mode))
                m_bytes += static_cast<quint64>(st.st_size);
            continue;
        }
        // Counted before it is opened, so a folder that may not be read still appears in the
        // number of folders.
        ++m_folders;
        const int fd =
            ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (DIR* sub = fd >= 0 ? ::fdopendir(fd) : nullptr)
            open.push_back(sub);
        else if (fd >= 0)
            ::close(fd);
    }
    showCount(false);
}

// Writes to m_contains unchecked, so it may be called only for a folder's dialog.
void PropertiesDialog::showCount(bool done)
{
    const QString more = done ? QString() : QStringLiteral(" (counting...)");
    m_size->setText(BytesText(m_bytes) + more);
    m_contains->setText(QStringLiteral("%1 files, %2 folders").arg(m_files).arg(m_folders) + more);
}

namespace Properties {

PropertiesDialog* Show(const QString& path, QWidget* parent)
{
    struct stat st;
    // lstat lets a dangling link through, so its properties can still be shown.
    if (path.isEmpty() || ::lstat(NameBytes(path).c_str(), &st) != 0) {
        MsgBox::exclaim(QStringLiteral("The item \"%1\" cannot be found.").arg(ShownName(path)),
                        QStringLiteral("Properties"), parent);
        return nullptr;
    }
    auto* dialog = new PropertiesDialog(path, parent);
    dialog->setWindowFlag(Qt::Dialog);
    dialog->show();
    return dialog;
}

} // namespace Properties
