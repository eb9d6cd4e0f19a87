/*
 * Turns local files and icon names into positions in one process-wide list of icons. A file is
 * first reduced to an icon name, by its MIME type or as a folder, and a name not yet in the list
 * is resolved to a picture and appended. Entries are not removed or reordered, so an index handed
 * out stays good.
 */
#include "platform/icontable.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

namespace {

constexpr const char* FolderIconName = "folder";

// Without a desktop (offscreen, a bare window manager) no theme is named: fall back
// to Adwaita, which the program's packages bring.
void EnsureTheme()
{
    // "hicolor" is the fallback theme of the icon theme standard, so finding it counts as having
    // no real theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains(QStringLiteral("/usr/share/icons")))
            paths << QStringLiteral("/usr/share/icons");
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

} // namespace

IconTable& IconTable::instance()
{
    static IconTable table;
    return table;
}

IconTable::IconTable()
{
    EnsureTheme();
}

int IconTable::indexOfIconName(const QString& iconName)
{
    const int at = static_cast<int>(m_names.indexOf(iconName));
    if (at >= 0)
        return at;
    // Both lists grow together, because one index reads the name from one and the picture from the
    // other.
    m_names << iconName;
    m_icons << resolve(iconName);
    return static_cast<int>(m_names.size()) - 1;
}

int IconTable::indexOfFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return indexOfIconName(QString::fromLatin1(FolderIconName));
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    return indexOfIconName(type.iconName());
}

QString IconTable::iconName(int index) const
{
    return index >= 0 && index < count() ? m_names.at(index) : QString();
}

QIcon IconTable::icon(int index) const
{
    return index >= 0 && index < count() ? m_icons.at(index) : QIcon();
}

QIcon IconTable::resolve(const QString& iconName) const
{
    QIcon icon = QIcon::fromTheme(iconName);
    if (!icon.isNull())
        return icon;
    // "text-x-csrc" has no picture in many themes while its generic "text-x-generic"
    // has. A MIME type's icon name is its name with the first "/" turned into "-".
    static const QMimeDatabase mimes;
    QString typeName = iconName;
    const auto dash = typeName.indexOf(QLatin1Char('-'));
    // Only the first dash is turned back: "text-x-csrc" becomes "text/x-csrc". "folder" has no
    // dash and skips the MIME lookup.
    if (dash > 0) {
        typeName[dash] = QLatin1Char('/');
        const QMimeType type = mimes.mimeTypeForName(typeName);
        if (type.isValid())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (!icon.isNull())
        return icon;
    // The style needs an application object; without one the null icon is returned, and the table
    // keeps it for that name.
    if (!qApp)
        return icon;
    const bool folder = iconName == QLatin1String(FolderIconName);
    return QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

QIcon LocalFileIcon(const QString& path)
{
    IconTable& table = IconTable::instance();
    return table.icon(table.indexOfFile(path));
}
