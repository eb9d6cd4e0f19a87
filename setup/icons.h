#pragma once
// The program's icon on the desktop, and what the setup made for the menu.
//
// The distribution ships the icon as "SkerrowFTP.svg" and "SkerrowFTP-<size>.png" for the
// sizes the freedesktop icon theme asks for; the setup puts them in the user's "hicolor"
// theme ($XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/skerrow-ftp.png and
// scalable/apps/skerrow-ftp.svg), where every desktop finds the icon that the menu
// entries and the shortcut name by its theme name. The uninstaller takes them away only
// when they are still the shipped files and no other installation's entry is left.
//
// The setup also keeps, in "SkwSetup.Folders" of the install folder, the folders it made
// for the menu and the icons (NUL-separated paths); the uninstaller removes those that
// are empty then, and no other folder.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace Icons {

inline const QString ThemeName = QStringLiteral("skerrow-ftp");
// The record of the folders the setup made.
constexpr const char* FoldersRecordName = "SkwSetup.Folders";

// The sizes in pixels; 0 stands for the scalable drawing.
const std::vector<int>& Sizes();
// The shipped file of a size, in the install folder.
std::string ShippedName(int size);
// Where the theme keeps it.
QString ThemeFile(int size);

// Copies the shipped files into the theme. A theme file that is there already and is not
// the same is left; false with error when the icons cannot be put in place (the entries
// then name no icon).
bool Install(const std::string& installFolder, QString* error);
// Removes the theme files that are the same as the shipped ones of the install folder.
void Remove(const std::string& installFolder);

// The folders path needs made (path itself and its missing parents, below the user's
// home), deepest last.
QStringList MissingFolders(const QString& path);
// The record of the install folder: read, and written with the folders added.
QStringList ReadFoldersRecord(const std::string& installFolder);
bool AddToFoldersRecord(const std::string& installFolder, const QStringList& folders);
// Removes the recorded folders that are empty, deepest first.
void RemoveRecordedFolders(const QStringList& folders);

} // namespace Icons
