#pragma once
// The menu and desktop entries as the desktop's own tools read them, so that a test
// checks what a desktop makes of the files rather than their text: the freedesktop menu
// parser (pyxdg), GLib's launcher (gio launch) and desktop-file-validate.
#include "tests/support/temphome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fstream>
#include <ostream>
#include <sys/stat.h>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// The applications menu as a desktop builds it from a base menu that merges the user's
// files: "menu <name> | <directory name>" for a submenu, then "entry <id> | <Name>" for
// each of its entries in the menu's order.
inline QStringList ResolvedMenu(TempHome& home)
{
    const std::string base = home.tree().mkdir("etc/menus");
    std::ofstream(base + "/applications.menu")
        << "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
           "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
           "<DefaultMergeDirs/></Menu>\n";
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QString::fromStdString(home.tree().file("etc")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(home.tree().mkdir("none")));
    python.setProcessEnvironment(env);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import xdg.Menu
def walk(menu):
    for e in menu.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            print("menu", e.getName(), "|", e.Directory.DesktopEntry.getName() if e.Directory else "")
            walk(e)
        else:
            print("entry", e.DesktopFileID, "|", e.DesktopEntry.getName())
walk(xdg.Menu.parse())
)")});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {QStringLiteral("pyxdg failed: ") + QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The file a desktop finds for the icon name at size in the "hicolor" theme, the user's
// data folder first (pyxdg's icon theme lookup, the system's index.theme); empty when
// none is found.
inline QString ResolvedIcon(TempHome& home, const QString& name, int size,
                            const QString& extension = QStringLiteral("png"))
{
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.data()));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    python.setProcessEnvironment(env);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import sys, xdg.IconTheme
print(xdg.IconTheme.getIconPath(sys.argv[1], int(sys.argv[2]), "hicolor", [sys.argv[3]]) or "")
)"),
                  name, QString::number(size), extension});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("pyxdg failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Starts a desktop entry as GLib's launcher does; empty when it started. The program
// writes to the test's own output: a pipe that closed with gio would end it (SIGPIPE).
inline QString LaunchEntry(const QString& file, const QProcessEnvironment& env)
{
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.setProcessChannelMode(QProcess::ForwardedChannels);
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), file});
    if (!gio.waitForFinished(30000))
        return QStringLiteral("gio launch did not end");
    if (gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0)
        return QStringLiteral("gio launch failed (its words are in the test's output)");
    return {};
}

// desktop-file-validate's complaints about a desktop entry or directory file.
inline QString ValidationErrors(const QString& file)
{
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not end");
    const QString out = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    return validate.exitCode() == 0 ? QString() : out;
}

// An executable at path that appends its $0 and arguments, one per line, to record.
inline void WriteRecorder(const std::string& path, const std::string& record)
{
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" << record << "'\n";
    ::chmod(path.c_str(), 0755);
}

inline QString ReadText(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
