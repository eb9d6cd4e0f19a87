#pragma once
// The four views' own texts, in one place so that tests compare the same words.
#include <QString>

#include <cstdint>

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
// A server walk as a whole, and the names of what it left out a message shows.
inline constexpr int MaxWalkFolders = 100000;
inline constexpr int64_t MaxWalkFiles = 2000000;
inline constexpr int LeftOutShown = 20;
inline QString WalkBounds(const QString& folder)
{
    return QStringLiteral("The folders below \"") + folder +
           QStringLiteral("\" hold more than %1 folders or %2 files, the most one walk takes; "
                          "the walk stopped there.")
               .arg(MaxWalkFolders)
               .arg(MaxWalkFiles);
}
inline QString WalkLoop(const QString& same)
{
    return QStringLiteral("it lists the same names, sizes and dates as ") + same +
           QStringLiteral(", a loop");
}
inline QString WalkLoopStopped(const QString& folder, const QString& same)
{
    return QStringLiteral("The folder \"") + folder +
           QStringLiteral("\" lists the same names, sizes and dates as \"") + same +
           QStringLiteral("\", a loop; the walk stopped there.");
}
inline QString WalkDeeper()
{
    return QStringLiteral("deeper than %1 levels").arg(MaxWalkDepth);
}
inline QString WalkNotWalked()
{
    return QStringLiteral("not walked: the walk stopped at its bound");
}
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
// Whether a status message tells of the server side ("Server: ...", "Remote: ..."), which
// goes with the server's views when the session ends.
inline bool TellsOfServer(const QString& message)
{
    return message.startsWith(QStringLiteral("Server: ")) ||
           message.startsWith(QStringLiteral("Remote: "));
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
