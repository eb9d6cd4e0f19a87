#include "platform/progman.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProgMan {
namespace {

// The group that AddItem adds to: the one created or shown last in this process, as
// Program Manager adds to its active group.
QString& currentGroup()
{
    static QString group;
    return group;
}

struct Folders
{
    QString menus;       // the merged .menu files
    QString directories; // the submenus' .directory files
    QString applications;
};

Folders folders()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {config + QStringLiteral("/menus/applications-merged"),
            data + QStringLiteral("/desktop-directories"), data + QStringLiteral("/applications")};
}

QString menuPath(const QString& group)
{
    return folders().menus + QLatin1Char('/') + FileStem(group) + QStringLiteral(".menu");
}
QString directoryPath(const QString& group)
{
    return folders().directories + QLatin1Char('/') + FileStem(group) +
           QStringLiteral(".directory");
}
QString itemFolder(const QString& group)
{
    return folders().applications + QLatin1Char('/') + FileStem(group);
}
// The desktop-file id of an item: its path below applications/ with "/" as "-".
QString itemId(const QString& group, const QString& itemFile)
{
    return FileStem(group) + QLatin1Char('-') + itemFile;
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError(const QString& path, int err)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

bool makeFolder(const QString& path, QString* error)
{
    if (QDir().mkpath(path))
        return true;
    return fail(error, path + QStringLiteral(": the folder cannot be created"));
}

bool writeFile(const QString& path, const QByteArray& content, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit())
        return fail(error, path + QStringLiteral(": ") + file.errorString());
    return true;
}

bool removeFile(const QString& path, QString* error)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    return fail(error, systemError(path, errno));
}

// A desktop-entry string value: backslash, line breaks and tabs escaped, and a leading
// blank kept as "\s" since readers drop the blanks after "=".
QString escapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// The items of a group in the order of its menu file (our own file: the Filename
// elements of its Include).
QStringList menuItems(const QString& group)
{
    QStringList ids;
    QFile file(menuPath(group));
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    QXmlStreamReader xml(&file);
    bool inInclude = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Include"))
            inInclude = true;
        else if (xml.isEndElement() && xml.name() == QLatin1String("Include"))
            inInclude = false;
        else if (inInclude && xml.isStartElement() && xml.name() == QLatin1String("Filename"))
            ids << xml.readElementText();
    }
    return ids;
}

bool itemExists(const QString& group, const QString& id)
{
    const QString prefix = FileStem(group) + QLatin1Char('-');
    return id.startsWith(prefix) &&
           QFileInfo::exists(itemFolder(group) + QLatin1Char('/') + id.mid(prefix.size()));
}

// The submenu of the applications menu: the group's directory file, its items by id,
// laid out in the order they were added (a menu sorts by name without a Layout).
bool writeMenu(const QString& group, const QStringList& ids, QString* error)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">"));
    xml.writeStartElement(QStringLiteral("Menu"));
    xml.writeTextElement(QStringLiteral("Name"), QStringLiteral("Applications"));
    xml.writeStartElement(QStringLiteral("Menu"));
    xml.writeTextElement(QStringLiteral("Name"), group);
    xml.writeTextElement(QStringLiteral("Directory"), FileStem(group) + QStringLiteral(".directory"));
    xml.writeStartElement(QStringLiteral("Include"));
    for (const QString& id : ids)
        xml.writeTextElement(QStringLiteral("Filename"), id);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Layout"));
    for (const QString& id : ids)
        xml.writeTextElement(QStringLiteral("Filename"), id);
    xml.writeEmptyElement(QStringLiteral("Merge"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("all"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return writeFile(menuPath(group), text, error);
}

bool createGroup(const QString& group, QString* error)
{
    const Folders f = folders();
    if (!makeFolder(f.menus, error) || !makeFolder(f.directories, error) ||
        !makeFolder(itemFolder(group), error))
        return false;
    const QString directory = QStringLiteral("[Desktop Entry]\nType=Directory\nName=") +
                              escapeValue(group) + QLatin1Char('\n');
    if (!writeFile(directoryPath(group), directory.toUtf8(), error))
        return false;
    QStringList ids;
    for (const QString& id : menuItems(group))
        if (itemExists(group, id))
            ids << id;
    if (!writeMenu(group, ids, error))
        return false;
    currentGroup() = group;
    return true;
}

bool addItem(const QString& commandLine, const QString& caption, QString* error)
{
    const QString group = currentGroup();
    if (group.isEmpty())
        return fail(error, QStringLiteral("No group to add \"") + caption +
                               QStringLiteral("\" to: create or show one first"));
    if (!QFileInfo::exists(commandLine))
        return fail(error, commandLine + QStringLiteral(": no such file"));
    const QString file = FileStem(caption) + QStringLiteral(".desktop");
    if (!makeFolder(itemFolder(group), error) ||
        !WriteEntry(itemFolder(group) + QLatin1Char('/') + file, caption, commandLine, false,
                    error))
        return false;
    QStringList ids = menuItems(group);
    if (!ids.contains(itemId(group, file)))
        ids << itemId(group, file);
    return writeMenu(group, ids, error);
}

bool showGroup(const QString& group, QString* error)
{
    if (!QFileInfo::exists(menuPath(group)))
        return fail(error, QStringLiteral("There is no group \"") + group + QStringLiteral("\""));
    currentGroup() = group;
    return true;
}

// Removes the group's entries by name (the .desktop files of its own folder, never
// following a link to another folder, nothing below it), the folder when that leaves it
// empty, then the directory and menu files.
bool deleteGroup(const QString& group, QString* error)
{
    bool ok = true;
    const QString folder = itemFolder(group);
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const QString name = QFile::decodeName(entry->d_name);
                struct stat st{};
                if (!name.endsWith(QStringLiteral(".desktop")) ||
                    ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
                    continue;
                if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT)
                    ok = fail(error, systemError(folder + QLatin1Char('/') + name, errno));
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
        // Files of the user's own stay, and so does the folder that holds them.
        ::rmdir(native.constData());
    } else if (errno != ENOENT) {
        ok = fail(error, systemError(folder, errno));
    }
    if (!removeFile(directoryPath(group), error) || !removeFile(menuPath(group), error))
        ok = false;
    if (currentGroup() == group)
        currentGroup().clear();
    return ok;
}

struct Command
{
    QString verb;
    QStringList args;
};

bool parse(const QString& text, Command& command)
{
    const QString s = text.trimmed();
    const qsizetype open = s.indexOf(QLatin1Char('('));
    if (!s.startsWith(QLatin1Char('[')) || !s.endsWith(QStringLiteral(")]")) || open < 0)
        return false;
    command.verb = s.mid(1, open - 1).trimmed();
    command.args = s.mid(open + 1, s.size() - open - 3).split(QLatin1Char(','));
    return true;
}

// The fields before the last keep: the ones a name or a path with commas was split into.
QString joinedHead(const QStringList& args, qsizetype keep)
{
    return args.mid(0, args.size() - keep).join(QLatin1Char(','));
}

// A run of the event loop and the wait pointer around each command, as the
// conversation with Program Manager had them.
class Hourglass
{
public:
    Hourglass()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~Hourglass()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    bool m_set = false;
};

} // namespace

QString FileStem(const QString& name)
{
    QString stem;
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            stem += c;
        else if (!stem.isEmpty() && !stem.endsWith(QLatin1Char('-')))
            stem += QLatin1Char('-');
    }
    while (stem.endsWith(QLatin1Char('-')))
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("item") : stem;
}

QString ExecValue(const QStringList& argv)
{
    // The characters that make an argument need quotes ("The Exec key"), and CR, which
    // some readers take for a separator.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    QStringList words;
    for (const QString& arg : argv) {
        bool quote = arg.isEmpty();
        for (const QChar c : arg)
            quote = quote || reserved.contains(c);
        QString word;
        if (quote) {
            word += QLatin1Char('"');
            for (const QChar c : arg) {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                    c == QLatin1Char('\\'))
                    word += QLatin1Char('\\');
                word += c;
            }
            word += QLatin1Char('"');
        } else {
            word = arg;
        }
        // "%" starts a field code everywhere in the value, quoted or not.
        word.replace(QLatin1Char('%'), QStringLiteral("%%"));
        words << word;
    }
    // The string escapes apply before the quoting rules when the value is read.
    return escapeValue(words.join(QLatin1Char(' ')));
}

QString EntryText(const QString& caption, const QString& target)
{
    const QFileInfo info(target);
    const QStringList argv = info.isFile() && info.isExecutable()
                                 ? QStringList{target}
                                 : QStringList{QStringLiteral("xdg-open"), target};
    return QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=") +
           escapeValue(caption) + QStringLiteral("\nExec=") + ExecValue(argv) +
           QStringLiteral("\nTerminal=false\n");
}

bool WriteEntry(const QString& path, const QString& caption, const QString& target,
                bool executable, QString* error)
{
    if (!writeFile(path, EntryText(caption, target).toUtf8(), error))
        return false;
    if (executable && !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                       QFileDevice::ExeOther))
        return fail(error, path + QStringLiteral(": cannot be made executable"));
    return true;
}

} // namespace ProgMan

bool ProgManCommand(const QString& command, QString* error)
{
    using namespace ProgMan;
    Hourglass hourglass;
    Command c;
    if (!parse(command, c))
        return fail(error, QStringLiteral("Not a command: ") + command);
    const QStringList& a = c.args;
    if (c.verb.compare(QStringLiteral("CreateGroup"), Qt::CaseInsensitive) == 0 && a.size() >= 2)
        return createGroup(joinedHead(a, 1).trimmed(), error);
    if (c.verb.compare(QStringLiteral("ShowGroup"), Qt::CaseInsensitive) == 0 && a.size() >= 2)
        return showGroup(joinedHead(a, 1).trimmed(), error);
    if (c.verb.compare(QStringLiteral("DeleteGroup"), Qt::CaseInsensitive) == 0)
        return deleteGroup(a.join(QLatin1Char(',')).trimmed(), error);
    if (c.verb.compare(QStringLiteral("AddItem"), Qt::CaseInsensitive) == 0 && a.size() >= 2) {
        // "command line,caption,,," : the three empty fields after the caption tell
        // where a command line with commas ends.
        const bool trailing = a.size() >= 5 && a.at(a.size() - 1).isEmpty() &&
                              a.at(a.size() - 2).isEmpty() && a.at(a.size() - 3).isEmpty();
        if (trailing)
            return addItem(joinedHead(a, 4), a.at(a.size() - 4).trimmed(), error);
        return addItem(a.at(0), a.at(1).trimmed(), error);
    }
    return fail(error, QStringLiteral("Not a command: ") + command);
}
