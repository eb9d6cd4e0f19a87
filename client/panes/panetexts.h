#pragma once
// The four views' own texts, in one place so that tests compare the same words.
#include <QString>

namespace PaneTexts {
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString ErrorTitle = QStringLiteral("Error");
inline const QString DrivesRoot = QStringLiteral("Drives");
inline const QString NotYetTried = QStringLiteral("Not Yet Tried");
inline const QString NotReady = QStringLiteral("Not Ready");
inline const QString Sending = QStringLiteral("  > Sending request..., wait.");
inline const QString NotConnected = QStringLiteral("Not connected to a server");
inline const QString CannotRead = QStringLiteral("Cannot read server files");
// The sub-tree walk stopped at one of its bounds.
inline constexpr int MaxWalkDepth = 64;
inline QString WalkTooDeep(const QString& folder)
{
    return QStringLiteral("The folders below \"") + folder +
           QStringLiteral("\" go deeper than %1 levels; the walk stopped there.").arg(MaxWalkDepth);
}
inline QString WalkTooLarge(const QString& folder, size_t cap)
{
    return QStringLiteral("The folders below \"") + folder +
           QStringLiteral("\" hold more than %1 entries; the walk stopped there.").arg(cap);
}

// "Local: 12 Files in folder: /home/me"
inline QString LocalListed(int n, const QString& path)
{
    return QStringLiteral("Local: %1 Files in folder: ").arg(n) + path;
}
inline QString RemoteListed(int n, const QString& path)
{
    return QStringLiteral("Server: %1 Files in folder: ").arg(n) + path;
}
// "Local: 2 Files selected, 1.536 Kb"
inline QString LocalSelected(int n, const QString& kb)
{
    return QStringLiteral("Local: %1 Files selected, ").arg(n) + kb + QStringLiteral(" Kb");
}
inline QString RemoteSelected(int n, const QString& kb)
{
    return QStringLiteral("Remote: %1 Files selected, ").arg(n) + kb + QStringLiteral(" Kb");
}
// The tool tip of a server row that is a symbolic link: "bin -> usr/bin", or only
// "bin -> ?" when the listing does not name the target.
inline QString LinkTip(const QString& name, const QString& target)
{
    return name + QStringLiteral(" -> ") + (target.isEmpty() ? QStringLiteral("?") : target);
}
inline QString LocalRenaming(const QString& name)
{
    return QStringLiteral("Local: Renaming file: \"") + name + QLatin1Char('"');
}
inline QString RemoteRenaming(const QString& name)
{
    return QStringLiteral("Server: Renaming file: \"") + name + QLatin1Char('"');
}

// The drive readiness test's messages, by run-time error number.
inline QString DriveProblem(int error)
{
    switch (error) {
    case 32:
    case 70:
        return QStringLiteral("Permission denied.\r");
    case 57:
        return QStringLiteral("Device I/O error");
    case 61:
        return QStringLiteral("Disk full");
    case 67:
        return QStringLiteral("Too many files or disk full");
    case 68:
    case 71:
        return QStringLiteral("Disk not ready");
    case 72:
    case 74:
    case 76:
        return QStringLiteral("Bad Disk");
    default:
        return QStringLiteral("Unknown Drive problem");
    }
}
} // namespace PaneTexts
