#pragma once
// Program Manager's group and item commands, carried out on the desktop's applications
// menu (the freedesktop menu and desktop-entry formats):
//  - a group is a submenu: "<group>.menu" in $XDG_CONFIG_HOME/menus/applications-merged
//    and its "<group>.directory" in $XDG_DATA_HOME/desktop-directories;
//  - an item is "<item>.desktop" in $XDG_DATA_HOME/applications/<group>/, so its
//    desktop-file id is "<group>-<item>.desktop";
// where <group> and <item> are the names in lower case with every run of other
// characters than letters and digits turned into one "-" ("Skerrow FTP" gives
// "skerrow-ftp"). A program is started by its entry; any other file is opened with the
// desktop's viewer for its type (xdg-open), as Program Manager opens a document.
#include <QString>
#include <QStringList>

// Carries out one command string with the hourglass pointer:
//   "[CreateGroup(" group "," group file ")]"   the submenu (an existing one keeps its items)
//   "[AddItem(" command line "," caption ",,,)]"  an entry in the group created or shown last
//   "[AddItem(" command line "," caption "," icon ",,)]"  the same with an icon (a theme
//                                                 icon's name, as the Icon key takes it)
//   "[ShowGroup(" group ", 1)]"                 makes the group the one AddItem adds to
//   "[DeleteGroup(" group ")]"                   removes the entries of this installation
// Several installations share one group: an item's entry replaces one that starts the
// same file or a file that is gone, never one that starts a file of another installation
// (that one stays and the new entry takes a numbered file name, "<item>-2.desktop").
// DeleteGroup removes only the entries that start a file of this installation's folder
// (the program folder of the running program), and the submenu once none is left.
// Names and paths stand in the string without quotes; a command line may hold commas.
// False when the command is not understood, has no group to work on, names a file that
// does not exist, or its files cannot be written or removed; error then says why.
bool ProgManCommand(const QString& command, QString* error = nullptr);

namespace ProgMan {

// The text of a desktop entry (Type=Application) captioned caption that starts the
// program target, or opens any other file target with the desktop's viewer; with an
// icon (a theme icon's name) when icon is not empty.
QString EntryText(const QString& caption, const QString& target, const QString& icon = QString());

// Writes EntryText to path, replacing the file there as one step; executable gives
// it mode 0755, which desktops want before they start a launcher from the desktop
// folder. False with error when it cannot be written.
bool WriteEntry(const QString& path, const QString& caption, const QString& target,
                bool executable, QString* error = nullptr, const QString& icon = QString());

// The words of the Exec line of the application entry at path (a regular file; a link is
// not followed), as the desktop-entry format reads them; empty for anything else.
QStringList EntryCommand(const QString& path);

// The file a desktop entry at path starts: the program its Exec line runs, or the file
// it opens through xdg-open, read as the desktop-entry format reads the Exec key. Empty
// when path is no regular file (a link is not followed), no application entry, or its
// Exec line is of another form.
QString EntryTarget(const QString& path);

// True when the entry at path starts a file that lies directly in folder.
bool EntryStartsFileIn(const QString& path, const QString& folder);

// The folders the group's files go in: the merged menus, the directory files, the
// applications and the group's own folder of entries.
QStringList GroupFolders(const QString& group);
// True when the group's submenu is there.
bool GroupExists(const QString& group);

// The DeleteGroup command for the installation in installFolder.
bool DeleteGroupOf(const QString& group, const QString& installFolder, QString* error = nullptr);

// The value of an Exec key that runs argv: each argument quoted where the desktop-entry
// format requires it, "%" doubled, then escaped as a string value.
QString ExecValue(const QStringList& argv);

// The name used for a group or an item in file names ("Skerrow FTP" -> "skerrow-ftp").
QString FileStem(const QString& name);

} // namespace ProgMan
