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
//   "[ShowGroup(" group ", 1)]"                 makes the group the one AddItem adds to
//   "[DeleteGroup(" group ")]"                   removes the submenu and its entries
// Names and paths stand in the string without quotes; a command line may hold commas.
// False when the command is not understood, has no group to work on, names a file that
// does not exist, or its files cannot be written or removed; error then says why.
bool ProgManCommand(const QString& command, QString* error = nullptr);

namespace ProgMan {

// The text of a desktop entry (Type=Application) captioned caption that starts the
// program target, or opens any other file target with the desktop's viewer.
QString EntryText(const QString& caption, const QString& target);

// Writes EntryText to path, replacing the file there as one step; executable gives
// it mode 0755, which desktops want before they start a launcher from the desktop
// folder. False with error when it cannot be written.
bool WriteEntry(const QString& path, const QString& caption, const QString& target,
                bool executable, QString* error = nullptr);

// The value of an Exec key that runs argv: each argument quoted where the desktop-entry
// format requires it, "%" doubled, then escaped as a string value.
QString ExecValue(const QStringList& argv);

// The name used for a group or an item in file names ("Skerrow FTP" -> "skerrow-ftp").
QString FileStem(const QString& name);

} // namespace ProgMan
