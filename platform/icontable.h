#pragma once
// The process-wide icon table that stands in for the system image list: an index is
// the position of an icon's MIME-type icon name in the table, so files of one type
// share one index for the life of the process. Icons come from the icon theme, with
// built-in pictures when the theme has none.
#include <QIcon>
#include <QString>
#include <QStringList>

class IconTable
{
public:
    static IconTable& instance();

    // The index of the icon for the local file or folder at path (by its content and
    // name, as the desktop's file manager would choose it); the entry is added if new.
    int indexOfFile(const QString& path);
    // The index of an icon name, added if new.
    int indexOfIconName(const QString& iconName);

    int count() const { return static_cast<int>(m_names.size()); }
    QString iconName(int index) const;
    // The icon at index; a null icon for an index outside the table.
    QIcon icon(int index) const;

private:
    IconTable();
    QIcon resolve(const QString& iconName) const;

    QStringList m_names;
    QList<QIcon> m_icons;
};

// The icon of a local file (the small shell icon of the file lists and dialogs).
QIcon LocalFileIcon(const QString& path);
