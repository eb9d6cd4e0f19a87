/*
 * Copies the shipped icon files into the user's icon theme, takes them out again, and keeps a list
 * of created folders on disk. Install and Remove walk the same Sizes list and pair ShippedName
 * with ThemeFile, so a size added there needs a shipped file as well. For the folder list,
 * MissingFolders must run before the folders are made, since afterwards it finds nothing missing;
 * AddToFoldersRecord then stores them for ReadFoldersRecord and RemoveRecordedFolders.
 */
#include "setup/icons.h"

#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace Icons {
namespace {

QString native(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The content of a small regular file (no link), or nothing.
bool readSmallFile(const QString& path, QByteArray& content)
{
    struct stat st{};
    // A file of exactly 4 MiB still passes. On this path content is left as the caller gave it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > 4 * 1024 * 1024)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return true;
}

} // namespace

const std::vector<int>& Sizes()
{
    static const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256, 0};
    return sizes;
}

std::string ShippedName(int size)
{
    return size == 0 ? "SkerrowFTP.svg" : "SkerrowFTP-" + std::to_string(size) + ".png";
}

QString ThemeFile(int size)
{
    const QString theme = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/icons/hicolor/");
    if (size == 0)
        return theme + QStringLiteral("scalable/apps/") + ThemeName + QStringLiteral(".svg");
    // Both %1 take the same number, so 48 gives "48x48/apps/" before the name is added.
    return theme + QStringLiteral("%1x%1/apps/").arg(size) + ThemeName + QStringLiteral(".png");
}

bool Install(const std::string& installFolder, QString* error)
{
    for (const int size : Sizes()) {
        const QString shipped = native(JoinPath_Local(installFolder, ShippedName(size)));
        QByteArray content;
        // Read before the target is looked at, so a missing shipped file fails the call even when
        // the theme already has that size. Sizes handled earlier stay in place.
        if (!readSmallFile(shipped, content)) {
            if (error)
                *error = shipped + QStringLiteral(": the icon is missing");
            return false;
        }
        const QString target = ThemeFile(size);
        struct stat st{};
        // lstat also succeeds on a link that points nowhere, so such a link counts as taken and is
        // not replaced.
        if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
            continue; // ours already, or a file of someone else's that stays
        if (!QDir().mkpath(QFileInfo(target).path())) {
            if (error)
                *error = QFileInfo(target).path() + QStringLiteral(": the folder cannot be created");
            return false;
        }
        // QSaveFile writes to a temporary file and puts it at the target only on commit, so a
        // failed write leaves no partial icon there.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
            !file.commit()) {
            if (error)
                *error = target + QStringLiteral(": ") + file.errorString();
            return false;
        }
    }
    return true;
}

// Compares byte for byte with the files in the install folder, so it has to run while those still
// exist. A shipped or theme file that cannot be read leaves the theme file alone.
void Remove(const std::string& installFolder)
{
    for (const int size : Sizes()) {
        QByteArray shipped, there;
        const QString target = ThemeFile(size);
        if (readSmallFile(native(JoinPath_Local(installFolder, ShippedName(size))), shipped) &&
            readSmallFile(target, there) && there == shipped)
            ::unlink(QFile::encodeName(target).constData());
    }
}

QStringList MissingFolders(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    QStringList missing;
    // Climbs from path to the first folder that exists, is a link or is not below home. With home
    // /home/u and only /home/u/.local present, /home/u/.local/share/icons gives .local/share, then
    // .local/share/icons. The added slash keeps /home/u2 from matching.
    for (QString folder = QDir::cleanPath(path);
         folder.startsWith(home + QLatin1Char('/')) && !QFileInfo(folder).isSymLink() &&
         !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path())
        missing.prepend(folder);
    return missing;
}

QStringList ReadFoldersRecord(const std::string& installFolder)
{
    QByteArray content;
    if (!readSmallFile(native(JoinPath_Local(installFolder, FoldersRecordName)), content))
        return {};
    QStringList folders;
    // Each path is written with a NUL after it, so the split ends in an empty piece; the test for
    // a leading slash drops it, along with relative paths.
    for (const QByteArray& path : content.split('\0'))
        if (path.startsWith('/'))
            folders << QFile::decodeName(path);
    return folders;
}

bool AddToFoldersRecord(const std::string& installFolder, const QStringList& folders)
{
    // The file is rewritten whole, so the earlier entries are read in first and kept ahead of the
    // new ones. A folder already listed is not added twice.
    QStringList all = ReadFoldersRecord(installFolder);
    for (const QString& folder : folders)
        if (!all.contains(folder))
            all << folder;
    QByteArray content;
    for (const QString& folder : all)
        content += QFile::encodeName(folder) + '\0';
    QSaveFile file(native(JoinPath_Local(installFolder, FoldersRecordName)));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

void RemoveRecordedFolders(const QStringList& folders)
{
    QStringList deepestFirst = folders;
    // A folder has more slashes in its path than its parent: /a/b/c has three and goes before /a/b
    // with two, which may be empty by then.
    std::sort(deepestFirst.begin(), deepestFirst.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    // rmdir removes only an empty folder, and never through a link.
    for (const QString& folder : deepestFirst)
        ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace Icons
