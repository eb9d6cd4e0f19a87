/*
 * Carries out bracketed text commands such as "[CreateGroup(Tools,x)]" by writing desktop menu
 * files under the user's configuration and data folders. ProgManCommand splits a command into verb
 * and fields and hands them to createGroup, showGroup, addItem or deleteGroup. A group's menu file
 * records its items and their order, while each item is a .desktop file in the group's own folder.
 * AddItem names no group: it uses the one an earlier CreateGroup or ShowGroup of the same process
 * made current. Functions with an error parameter return false on failure and put the reason there
 * if the pointer is not null.
 */
#include "platform/progman.h"

#include "common/settings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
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

QMap<QString, QString> entryKeys(const QString& path);
bool directoryHasIcon(const QString& path);

// The group that AddItem adds to: the one created or shown last in this process, as
// Program Manager adds to its active group.
QString& currentGroup()
{
    // Lives only in memory, so a new process starts without a current group even when groups exist
    // on disk.
    static QString group;
    return group;
}

struct Folders
{
    QString menus;       // the merged .menu files
    QString directories; // the submenus' .directory files
    // Holds one subfolder per group with the items' .desktop files.
    QString applications;
};

// Worked out anew at each call and not cached here; nothing is created.
Folders folders()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {config + QStringLiteral("/menus/applications-merged"),
            data + QStringLiteral("/desktop-directories"), data + QStringLiteral("/applications")};
}

QString menuPath(const QString& group)
{
    // File names come from FileStem, so "My Tools" and "my-tools" both mean my-tools.menu and are
    // the same group on disk.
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
    // Group "My Tools" with "editor.desktop" gives "my-tools-editor.desktop", which stands for
    // applications/my-tools/editor.desktop. itemExists takes the same prefix off again, so the two
    // must change together.
    return FileStem(group) + QLatin1Char('-') + itemFile;
}

// The result is false in every case, so that a caller can report and return in one statement.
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
    // mkpath also makes missing parents and succeeds when the folder is already there.
    if (QDir().mkpath(path))
        return true;
    return fail(error, path + QStringLiteral(": the folder cannot be created"));
}

bool writeFile(const QString& path, const QByteArray& content, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or short
    // write leaves an earlier file at path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit())
        return fail(error, path + QStringLiteral(": ") + file.errorString());
    return true;
}

bool removeFile(const QString& path, QString* error)
{
    // A file that is already gone counts as removed, so a deletion can be repeated. If path is a
    // link, the link goes and not its target.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    return fail(error, systemError(path, errno));
}

// A desktop-entry string value: backslash, line breaks and tabs escaped, and a leading
// blank kept as "\s" since readers drop the blanks after "=".
QString escapeValue(const QString& value)
{
    QString out;
    // Only the blank at index 0 is escaped: "  a" becomes "\s a", and the second blank is then no
    // longer a leading one.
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
    // A menu file that cannot be opened gives an empty list; one with broken XML gives the ids
    // read before the error.
    QStringList ids;
    QFile file(menuPath(group));
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    QXmlStreamReader xml(&file);
    // writeMenu puts the same ids in Filename elements under Layout too. Without this flag each
    // item would be read twice.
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
    // An id without the group's prefix, such as one added by hand for another program, counts as
    // not existing and is dropped when the menu is rewritten.
    const QString prefix = FileStem(group) + QLatin1Char('-');
    return id.startsWith(prefix) &&
           QFileInfo::exists(itemFolder(group) + QLatin1Char('/') + id.mid(prefix.size()));
}

// The submenu of the applications menu: the group's directory file, its items by id,
// laid out in the order they were added (a menu sorts by name without a Layout).
bool writeMenu(const QString& group, const QStringList& ids, QString* error)
{
    // The file is replaced as a whole: from an earlier version only what the caller passes in ids
    // lives on. Callers therefore start from menuItems.
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">"));
    // The outer element bears the root menu's name so that the file merges into it; the inner one
    // is the group and appears as its submenu.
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
    // Lets entries the Layout does not name still appear, after the named ones.
    xml.writeEmptyElement(QStringLiteral("Merge"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("all"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return writeFile(menuPath(group), text, error);
}

bool writeDirectory(const QString& group, const QString& icon, QString* error)
{
    QString directory = QStringLiteral("[Desktop Entry]\nType=Directory\nName=") +
                        escapeValue(group) + QLatin1Char('\n');
    // Without an icon the key is left out altogether, which is what directoryHasIcon tests for.
    if (!icon.isEmpty())
        directory += QStringLiteral("Icon=") + escapeValue(icon) + QLatin1Char('\n');
    return writeFile(directoryPath(group), directory.toUtf8(), error);
}

// True when a file (or a link) is at path.
bool present(const QString& path)
{
    struct stat st{};
    // lstat does not follow links, so a dangling link still counts as present and its name is not
    // taken as free.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The number of entries of one item a group takes: one per installation.
constexpr int MaxInstallations = 32;

// The file name in the group's folder for an item that starts commandLine: the one that
// already starts it, else the first that is free or starts a file that is gone; empty
// when every name is another installation's.
QString itemFileFor(const QString& group, const QString& caption, const QString& commandLine)
{
    const QString stem = FileStem(caption);
    // The first name that could be used is only remembered, since a later one may already start
    // commandLine. If editor.desktop starts another existing program, editor-2.desktop is free and
    // editor-3.desktop starts commandLine, the answer is editor-3.desktop; stopping at the free
    // name would give the program a second entry.
    QString usable;
    for (int n = 1; n <= MaxInstallations; ++n) {
        const QString file = n == 1 ? stem + QStringLiteral(".desktop")
                                    : stem + QLatin1Char('-') + QString::number(n) +
                                          QStringLiteral(".desktop");
        const QString path = itemFolder(group) + QLatin1Char('/') + file;
        if (!present(path)) {
            if (usable.isEmpty())
                usable = file;
            continue;
        }
        const QString target = EntryTarget(path);
        if (target == commandLine)
            return file;
        // An empty target means an entry that cannot be read or is not of the form EntryText
        // writes. It is left alone and its name counts as taken.
        if (usable.isEmpty() && !target.isEmpty() && !present(target))
            usable = file;
    }
    return usable;
}

bool createGroup(const QString& group, QString* error)
{
    const Folders f = folders();
    if (!makeFolder(f.menus, error) || !makeFolder(f.directories, error) ||
        !makeFolder(itemFolder(group), error))
        return false;
    // The directory file is written without an icon, for an existing group too; the next AddItem
    // that brings an icon supplies one.
    if (!writeDirectory(group, QString(), error))
        return false;
    // Creating a group that exists keeps its items in their order, except those whose file is
    // gone.
    QStringList ids;
    for (const QString& id : menuItems(group))
        if (itemExists(group, id))
            ids << id;
    if (!writeMenu(group, ids, error))
        return false;
    // Set only once all files are written, so after a failure the previous group stays current.
    currentGroup() = group;
    return true;
}

bool addItem(const QString& commandLine, const QString& caption, const QString& icon,
             QString* error)
{
    const QString group = currentGroup();
    if (group.isEmpty())
        return fail(error, QStringLiteral("No group to add \"") + caption +
                               QStringLiteral("\" to: create or show one first"));
    // The whole text is taken as one file path. A command with arguments fails here unless a file
    // of exactly that name exists.
    if (!QFileInfo::exists(commandLine))
        return fail(error, commandLine + QStringLiteral(": no such file"));
    if (!makeFolder(itemFolder(group), error))
        return false;
    const QString file = itemFileFor(group, caption, commandLine);
    if (file.isEmpty())
        return fail(error, QStringLiteral("The group \"") + group +
                               QStringLiteral("\" holds \"") + caption +
                               QStringLiteral("\" of too many other installations"));
    // The entry is written before the menu names it, so a failure here leaves the menu without an
    // id that leads nowhere. An entry that already starts this file is overwritten with the new
    // caption and icon.
    if (!WriteEntry(itemFolder(group) + QLatin1Char('/') + file, caption, commandLine, false,
                    error, icon))
        return false;
    // The submenu shows the icon of its first item that has one.
    if (!icon.isEmpty() && !directoryHasIcon(directoryPath(group)) &&
        !writeDirectory(group, icon, error))
        return false;
    // An id already listed keeps its place, so adding the same program again does not move it to
    // the end.
    QStringList ids = menuItems(group);
    if (!ids.contains(itemId(group, file)))
        ids << itemId(group, file);
    return writeMenu(group, ids, error);
}

// Opens no window: it only makes an existing group the one that AddItem adds to.
bool showGroup(const QString& group, QString* error)
{
    if (!QFileInfo::exists(menuPath(group)))
        return fail(error, QStringLiteral("There is no group \"") + group + QStringLiteral("\""));
    currentGroup() = group;
    return true;
}

// Removes the group's entries that start a file of installFolder (regular files of its
// own folder, never following a link, nothing below it); the submenu's files and its
// folder go once no entry of the menu is left (the folder only when empty).
bool deleteGroup(const QString& group, const QString& installFolder, QString* error)
{
    // A failure is noted but does not stop the rest of the work; error then holds the latest
    // reason.
    bool ok = true;
    const QString folder = itemFolder(group);
    const QByteArray native = QFile::encodeName(folder);
    // With O_NOFOLLOW a group folder that is itself a link is not opened but reported as an error.
    // A missing folder is no error, and the menu files are still dealt with.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // fdopendir takes over fd, and closedir then closes it. Only when fdopendir fails must fd
        // be closed directly.
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const QString name = QFile::decodeName(entry->d_name);
                struct stat st{};
                // The tests on name and type come first, so that only regular .desktop files are
                // opened and read by EntryStartsFileIn.
                if (!name.endsWith(QStringLiteral(".desktop")) ||
                    ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode) ||
                    !EntryStartsFileIn(folder + QLatin1Char('/') + name, installFolder))
                    continue;
                if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT)
                    ok = fail(error, systemError(folder + QLatin1Char('/') + name, errno));
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    } else if (errno != ENOENT) {
        ok = fail(error, systemError(folder, errno));
    }
    // Looked up after the removals, so it holds the menu's items that belong to other
    // installations or could not be deleted.
    QStringList left;
    for (const QString& id : menuItems(group))
        if (itemExists(group, id))
            left << id;
    // writeMenu stands first in the condition so that it runs even when an earlier removal failed.
    // The group stays current in this case.
    if (!left.isEmpty())
        return writeMenu(group, left, error) && ok;
    // Files of the user's own stay, and so does the folder that holds them.
    ::rmdir(native.constData());
    // The menu file goes last and only if the directory file is gone; GroupExists looks at the
    // menu file, so until then the group still counts as existing.
    if (!removeFile(directoryPath(group), error) || !removeFile(menuPath(group), error))
        ok = false;
    if (currentGroup() == group)
        currentGroup().clear();
    return ok;
}

// The Exec value's words, as the desktop-entry format reads them: the string escapes
// first, then the quoting ("\"...\"" with \\ before " ` $ \\), then "%%" as "%".
// Empty when a quote is not closed.
QStringList execWords(const QString& value)
{
    // First pass, the string escapes. In the value "\\$5" with its quotes, the double backslash
    // becomes one here, and the second pass then reads \$ as a plain $, giving $5.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            // An unknown escape keeps both characters, and a lone backslash at the end is kept
            // too.
            const QChar n = value.at(++i);
            if (n == QLatin1Char('s'))
                text += QLatin1Char(' ');
            else if (n == QLatin1Char('n'))
                text += QLatin1Char('\n');
            else if (n == QLatin1Char('t'))
                text += QLatin1Char('\t');
            else if (n == QLatin1Char('r'))
                text += QLatin1Char('\r');
            else if (n == QLatin1Char('\\'))
                text += QLatin1Char('\\');
            else
                text += c, text += n;
        } else {
            text += c;
        }
    }
    QStringList words;
    qsizetype i = 0;
    // Second pass, the quoting. Only blanks separate words, and a quote counts as one only at the
    // start of a word: a"b stays a single word with the quote in it.
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString word;
        if (text.at(i) == QLatin1Char('"')) {
            bool closed = false;
            // Starts behind the opening quote. An empty pair of quotes still yields a word, so
            // empty arguments survive.
            for (++i; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                    QStringLiteral("\"`$\\").contains(text.at(i + 1)))
                    word += text.at(++i);
                else
                    word += c;
            }
            // No words at all are returned, not those read so far, so a damaged entry never passes
            // for one with a shorter command.
            if (!closed)
                return {};
        } else {
            while (i < text.size() && text.at(i) != QLatin1Char(' '))
                word += text.at(i++);
        }
        // Undone last, on the finished word: "100%%" becomes "100%". A single field code such as
        // %f stays in the word.
        words << word.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return words;
}

// The keys of the "Desktop Entry" group of a small regular file at path (no link).
QMap<QString, QString> entryKeys(const QString& path)
{
    QMap<QString, QString> keys;
    struct stat st{};
    // Checked before opening, since opening a FIFO could block. More than 65536 bytes, like a
    // missing file, gives an empty map.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > 64 * 1024)
        return keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // A further group, such as one for an extra action, ends the reading of keys, so its
            // Exec is not mistaken for the entry's own.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // This is -1 for a line without "=" and 0 for one without a key; both are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys counts. Values are stored with their escapes still in
        // them; execWords resolves those for Exec.
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool directoryHasIcon(const QString& path)
{
    return !entryKeys(path).value(QStringLiteral("Icon")).isEmpty();
}

struct Command
{
    QString verb;
    // Split at every comma and not trimmed. There is at least one field, possibly empty, since
    // splitting an empty text gives one.
    QStringList args;
};

bool parse(const QString& text, Command& command)
{
    const QString s = text.trimmed();
    // The first "(" ends the verb and only the closing ")]" ends the fields, so a name may contain
    // parentheses.
    const qsizetype open = s.indexOf(QLatin1Char('('));
    if (!s.startsWith(QLatin1Char('[')) || !s.endsWith(QStringLiteral(")]")) || open < 0)
        return false;
    command.verb = s.mid(1, open - 1).trimmed();
    // In "[ShowGroup(Tools,1)]", of 20 characters, the parenthesis is at 10, so 20 - 10 - 3 = 7
    // characters from 11 on are taken: "Tools,1".
    command.args = s.mid(open + 1, s.size() - open - 3).split(QLatin1Char(','));
    return true;
}

// The fields before the last keep: the ones a name or a path with commas was split into.
QString joinedHead(const QStringList& args, qsizetype keep)
{
    // "A", "B", "1" with keep 1 gives "A,B". Callers check the number of fields first, so keep is
    // never larger than it.
    return args.mid(0, args.size() - keep).join(QLatin1Char(','));
}

// A run of the event loop and the wait pointer around each command, as the
// conversation with Program Manager had them.
class Hourglass
{
public:
    Hourglass()
    {
        // The cast gives null without an application or with one that has no windows, where a
        // pointer cannot be set.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
        // Keys and clicks are held back, so the user cannot start another command from here;
        // timers and other events are still handled and can run code of the program.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~Hourglass()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    // Not copyable, since a second destructor would take an override cursor off the stack that
    // this object did not set.
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    bool m_set = false;
};

} // namespace

QString FileStem(const QString& name)
{
    QString stem;
    // Each run of other characters becomes one dash, with none at the start: "My  Tools (2)" gives
    // "my-tools-2". Letters outside a to z count as other characters.
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            stem += c;
        else if (!stem.isEmpty() && !stem.endsWith(QLatin1Char('-')))
            stem += QLatin1Char('-');
    }
    while (stem.endsWith(QLatin1Char('-')))
        stem.chop(1);
    // A name without a usable character still needs a file, so all such names share "item". The
    // result never holds "/" or ".", so it is one plain path component.
    return stem.isEmpty() ? QStringLiteral("item") : stem;
}

QString ExecValue(const QStringList& argv)
{
    // The characters that make an argument need quotes ("The Exec key"), and CR, which
    // some readers take for a separator.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    QStringList words;
    for (const QString& arg : argv) {
        // An empty argument must be quoted, or it would vanish between two blanks.
        bool quote = arg.isEmpty();
        for (const QChar c : arg)
            quote = quote || reserved.contains(c);
        QString word;
        if (quote) {
            word += QLatin1Char('"');
            for (const QChar c : arg) {
                // These four keep a special meaning inside quotes. The path /opt/$x becomes
                // "/opt/\$x" here, and the final escapeValue doubles the backslash; execWords
                // undoes both steps in reverse order.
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

QString EntryText(const QString& caption, const QString& target, const QString& icon)
{
    const QFileInfo info(target);
    // A target that can be executed starts itself; a document, a folder or a missing file goes to
    // xdg-open. The choice is fixed when the entry is written. EntryTarget recognises exactly
    // these two forms, so a new form must be added there too.
    const QStringList argv = info.isFile() && info.isExecutable()
                                 ? QStringList{target}
                                 : QStringList{QStringLiteral("xdg-open"), target};
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=") +
                   escapeValue(caption) + QStringLiteral("\nExec=") + ExecValue(argv) +
                   QStringLiteral("\nTerminal=false\n");
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeValue(icon) + QLatin1Char('\n');
    return text;
}

QStringList EntryCommand(const QString& path)
{
    const QMap<QString, QString> keys = entryKeys(path);
    // A missing or unreadable file has no Type and so ends here as well, with no words.
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return {};
    return execWords(keys.value(QStringLiteral("Exec")));
}

QString EntryTarget(const QString& path)
{
    const QStringList argv = EntryCommand(path);
    QString target;
    if (argv.size() == 1)
        target = argv.at(0);
    else if (argv.size() == 2 && argv.at(0) == QLatin1String("xdg-open"))
        target = argv.at(1);
    // Only an absolute path counts. An entry for a bare command name, or one with further
    // arguments, therefore has no target: itemFileFor does not overwrite it and deleteGroup leaves
    // it in place.
    return target.startsWith(QLatin1Char('/')) ? target : QString();
}

bool EntryStartsFileIn(const QString& path, const QString& folder)
{
    // The path is tidied as text only, so "/opt/app/../app/run" is compared as "/opt/app/run";
    // symbolic links are not resolved.
    const QString target = QDir::cleanPath(EntryTarget(path));
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    if (target.isEmpty() || slash < 0 || slash + 1 == target.size())
        return false;
    // For a file directly under the root the part before the slash is empty, so "/" is put in.
    // Only the immediate parent counts: /opt/app/bin/run is not a file of /opt/app.
    const QString parent = slash == 0 ? QStringLiteral("/") : target.left(slash);
    return parent == QDir::cleanPath(folder);
}

QStringList GroupFolders(const QString& group)
{
    const Folders f = folders();
    // Only names the paths; some of them may not exist yet.
    return {f.menus, f.directories, f.applications, itemFolder(group)};
}

bool GroupExists(const QString& group)
{
    // The menu file alone decides; the group's folder or its items may be missing.
    return present(menuPath(group));
}

bool DeleteGroupOf(const QString& group, const QString& installFolder, QString* error)
{
    Hourglass hourglass;
    // Does the work of the DeleteGroup command, but for a folder the caller names instead of the
    // program's own.
    return deleteGroup(group, installFolder, error);
}

bool WriteEntry(const QString& path, const QString& caption, const QString& target,
                bool executable, QString* error, const QString& icon)
{
    if (!writeFile(path, EntryText(caption, target, icon).toUtf8(), error))
        return false;
    // The permissions are set after the file is in place, so when this fails the entry exists
    // although false is returned.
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
    // The text after the last comma is dropped and the rest is the name: "[CreateGroup(A,B,1)]"
    // makes the group "A,B". With a single field the verb does not match, and the command ends as
    // unknown.
    if (c.verb.compare(QStringLiteral("CreateGroup"), Qt::CaseInsensitive) == 0 && a.size() >= 2)
        return createGroup(joinedHead(a, 1).trimmed(), error);
    if (c.verb.compare(QStringLiteral("ShowGroup"), Qt::CaseInsensitive) == 0 && a.size() >= 2)
        return showGroup(joinedHead(a, 1).trimmed(), error);
    // Has no extra field, so the whole text is the name and its commas are put back.
    if (c.verb.compare(QStringLiteral("DeleteGroup"), Qt::CaseInsensitive) == 0)
        return deleteGroup(a.join(QLatin1Char(',')).trimmed(),
                           QFile::decodeName(QByteArray::fromStdString(ProgramFolder())), error);
    if (c.verb.compare(QStringLiteral("AddItem"), Qt::CaseInsensitive) == 0 && a.size() >= 2) {
        // "command line,caption,icon,," : the two empty fields after the icon (itself
        // empty or not) tell where a command line with commas ends.
        const bool trailing = a.size() >= 5 && a.at(a.size() - 1).isEmpty() &&
                              a.at(a.size() - 2).isEmpty();
        // "/opt/a,b,Editor,edit,," splits into six fields. The last four are caption, icon and the
        // two empty ones, so the first two join to "/opt/a,b".
        if (trailing)
            return addItem(joinedHead(a, 4), a.at(a.size() - 4).trimmed(),
                           a.at(a.size() - 3).trimmed(), error);
        // Without the two empty fields the first is the command line and the second the caption;
        // further fields are ignored, an icon among them.
        return addItem(a.at(0), a.at(1).trimmed(), QString(), error);
    }
    return fail(error, QStringLiteral("Not a command: ") + command);
}
