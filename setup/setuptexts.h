#pragma once
// The setup's own texts in one place, so that tests compare against the words the
// window and its messages show. CR inside a text is a line break.
#include <QString>
#include <QStringList>

namespace SetupTexts {
inline const QString Caption = QStringLiteral("Skerrow FTP Setup");
inline const QString Marker = QStringLiteral(">");
inline const QStringList Steps = {
    QStringLiteral("Installing Program files"), QStringLiteral("Testing System Compatibility"),
    QStringLiteral("Installing library files"),
    QStringLiteral("Placing program on Applications menu"), QStringLiteral("Cleanup")};

inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString GroupName = QStringLiteral("Skerrow FTP");
inline const QString GroupFile = QStringLiteral("SkerrowFTP.Grp");
inline const QString ClientCaption = QStringLiteral("Skerrow FTP");
inline const QString UninstallCaption = QStringLiteral("Uninstall");
inline const QString LicenseCaption = QStringLiteral("License Agreement");
// The desktop shortcut, and the name an older uninstaller looked for.
inline const QString Shortcut = QStringLiteral("Skerrow FTP.desktop");
inline const QString OldShortcut = QStringLiteral("SkerrowFTP.desktop");
inline const QString ShortcutQuestion =
    QStringLiteral("Do you want a shortcut icon on your desktop?");

// The Qt and other system libraries the client needs, missing: names joined by ", ".
inline const QString RuntimeTitle = QStringLiteral("Warning");
inline QString RuntimeMissing(const QStringList& names, const QString& support)
{
    const QString verb = names.size() > 1 ? QStringLiteral(" are") : QStringLiteral(" is");
    return names.join(QStringLiteral(", ")) + verb +
           QStringLiteral(" missing from your system.\r"
                          "After this setup, if Skerrow doesn't run,\r"
                          "    1) Install the Qt 6 run-time libraries (on Debian: apt-get install "
                          "libqt6widgets6 libqt6multimedia6 libsodium23)\r"
                          "    2) Start Skerrow FTP again.\r"
                          "\r"
                          "If Skerrow still won't run, please email ") +
           support + QStringLiteral("\r\rThis installation will continue...");
}

// The Internet library of the program folder: lines end with CR LF. why is empty when
// the file is missing, else what made it fail to load.
inline const QString LibraryTitle = QStringLiteral("Skerrow FTP - Setup");
inline QString LibraryMissing(const QString& folder, const QString& why, const QString& support)
{
    const QString first = why.isEmpty() ? QStringLiteral("libskwinet.so not found.")
                                        : QStringLiteral("libskwinet.so cannot be loaded: ") + why;
    return first +
           QStringLiteral("\r\nThis file is needed by Skerrow FTP.\r\n"
                          "It is part of the Skerrow FTP distribution: unpack the distribution "
                          "again.\r\nCopy it to your ") +
           folder + QStringLiteral(" folder.\r\nIf you need assistance, contact ") + support +
           QStringLiteral(".");
}

inline const QString Complete = QStringLiteral("The installation is complete!\r");
inline const QString OnMenu = QStringLiteral("Skerrow FTP - is on your 'Applications' menu.\r");
inline QString NotOnMenu(const QString& why)
{
    return QStringLiteral("    (except that Skerrow FTP could not be put on your menu: ") + why +
           QStringLiteral(")\r");
}
inline const QString LicenseIcon = QStringLiteral("text-x-generic");
inline QString NoIcons(const QString& why)
{
    return QStringLiteral("    (except that the icons could not be installed: ") + why +
           QStringLiteral(")\r");
}
inline QString ForeignShortcut(const QString& path)
{
    return path + QStringLiteral(" is there already and is not a Skerrow FTP shortcut: it was "
                                 "left as it is");
}
inline QString NoShortcut(const QString& why)
{
    return QStringLiteral("    (except that the desktop shortcut could not be made: ") + why +
           QStringLiteral(")\r");
}
} // namespace SetupTexts
