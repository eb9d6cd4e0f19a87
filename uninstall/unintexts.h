#pragma once
// The uninstaller's own texts in one place. CR inside a text is a line break.
#include <QString>

namespace UninsTexts {
inline const QString Caption = QStringLiteral("Tollbrook Computer Products");
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString Removing = QStringLiteral("Removing The Installation At:");
inline const QString Uninstall = QStringLiteral("&Uninstall");
inline const QString Exit = QStringLiteral("&Exit");
inline const QString GroupName = QStringLiteral("Skerrow FTP");
// The setup's desktop shortcut, and the name older setups gave it.
inline const QString Shortcut = QStringLiteral("Skerrow FTP.desktop");
inline const QString OldShortcut = QStringLiteral("SkerrowFTP.desktop");

inline const QString LastChanceTitle = QStringLiteral("Last Chance");
inline QString LastChance(const QString& folder)
{
    // For "/opt/app" the first line reads "Deleting the files in /opt/app", the question follows
    // below.
    return QStringLiteral("Deleting the files in ") + folder +
           QStringLiteral("\rDo you wish to continue ?");
}

inline QString NoCleanup(const QString& why, const QString& folder)
{
    return QStringLiteral("The clean-up program could not be started: ") + why +
           QStringLiteral("\rThe uninstaller SkwUnins and the folder ") + folder +
           QStringLiteral(" remain: delete them yourself.");
}
} // namespace UninsTexts
