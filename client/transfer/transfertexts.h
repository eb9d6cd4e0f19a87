#pragma once
// The texts of the transfer commands and of the Cancel window, in one place so that
// tests compare the same words.
#include <QString>
#include <QStringList>

namespace TransferTexts {
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString Cancel = QStringLiteral("Cancel");
// The engine's program file in the program folder.
inline const QString EngineProgram = QStringLiteral("Transfer");
// After the file name and two line breaks.
inline const QString Incomplete = QStringLiteral("Incomplete transfer\r\nTransfer again");
inline QString IncompleteMessage(const QString& name)
{
    return name + QStringLiteral("\r\n\r\n") + Incomplete;
}
// A job whose command line would pass the system's limit on one argument.
inline const QString TooManyFiles =
    QStringLiteral("Too many files are selected for one transfer.\rSelect fewer files and "
                   "transfer them in several steps.");

// The folder transfer window `TransferSubs`.
inline const QString FoldersCaption = QStringLiteral("Transferring Folders");
inline const QString Finished = QStringLiteral(" - Finished");
inline const QString ToLCaseOn = QStringLiteral("Converting file name characters to lower case");
inline const QString ToLCaseOff =
    QStringLiteral("Not converting file name characters to lower case");
inline const QString ToLCaseHint = QStringLiteral("(see Settings Menu to change)");
// The captions of cmdTransfer, each with its trailing blank; the click goes by the
// first two letters.
inline const QString UploadCaption = QStringLiteral("Upload ");
inline const QString DownloadCaption = QStringLiteral("Download ");
// "Uploading 3 Folders (Copying)", "Downloading 1 Folder (Moving)": the number
// without a blank.
inline QString FoldersTitle(bool upload, int folders, bool moving)
{
    return (upload ? QStringLiteral("Uploading ") : QStringLiteral("Downloading ")) +
           QString::number(folders) +
           (folders == 1 ? QStringLiteral(" Folder (") : QStringLiteral(" Folders (")) +
           (moving ? QStringLiteral("Moving") : QStringLiteral("Copying")) + QLatin1Char(')');
}
// The folders a folder transfer could not read, said once it has ended.
inline QString UnreadFolders(const QStringList& folders)
{
    constexpr int Shown = 10;
    QString text = folders.size() == 1
                       ? QStringLiteral("This folder could not be read, so what it holds was "
                                        "not transferred:\r")
                       : QStringLiteral("These folders could not be read, so what they hold "
                                        "was not transferred:\r");
    for (int i = 0; i < folders.size() && i < Shown; ++i)
        text += QLatin1Char('\r') + folders.at(i);
    if (folders.size() > Shown)
        text += QStringLiteral("\r... and %1 more (see the server log)").arg(folders.size() - Shown);
    return text;
}
// The server log's line for each of them.
inline QString UnreadFolderLog(const QString& folder)
{
    return QStringLiteral("Folder transfer: could not read ") + folder +
           QStringLiteral(", its files were not transferred.\r\n");
}
// The entries a folder upload's walk left out: links to folders, which it never
// follows, and what is neither file nor folder.
inline QString SkippedEntries(const QStringList& entries)
{
    constexpr int Shown = 10;
    QString text = entries.size() == 1
                       ? QStringLiteral("This was not transferred, since it is a link to a folder "
                                        "(never followed) or neither a file nor a folder:\r")
                       : QStringLiteral("These were not transferred, since each is a link to a "
                                        "folder (never followed) or neither a file nor a folder:\r");
    for (int i = 0; i < entries.size() && i < Shown; ++i)
        text += QLatin1Char('\r') + entries.at(i);
    if (entries.size() > Shown)
        text += QStringLiteral("\r... and %1 more (see the server log)").arg(entries.size() - Shown);
    return text;
}
inline QString SkippedEntryLog(const QString& entry)
{
    return QStringLiteral("Folder transfer: left out ") + entry +
           QStringLiteral(" (a link to a folder, or neither a file nor a folder).\r\n");
}
// The one message at the end of a folder transfer about what it did not transfer.
inline QString LeftOut(const QStringList& unread, const QStringList& skipped)
{
    if (skipped.isEmpty())
        return UnreadFolders(unread);
    if (unread.isEmpty())
        return SkippedEntries(skipped);
    return UnreadFolders(unread) + QStringLiteral("\r\r") + SkippedEntries(skipped);
}
// What a server walk or a folder's job left out, each "path (why)", of leftOutCount in
// all, and the bound the walk stopped at; empty when nothing was left out.
inline QString WalkLeftOut(const QString& stopped, const QStringList& leftOut, int64_t count)
{
    QString text = stopped;
    if (count > 0) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\r");
        text += count == 1 ? QStringLiteral("This was not transferred:\r")
                           : QStringLiteral("These %1 were not transferred:\r").arg(count);
        for (const QString& entry : leftOut)
            text += QLatin1Char('\r') + entry;
        if (count > leftOut.size())
            text += QStringLiteral("\r... and %1 more").arg(count - leftOut.size());
    }
    return text;
}
inline QString LeftOutLog(const QString& entry)
{
    return QStringLiteral("Folder transfer: not transferred: ") + entry + QStringLiteral("\r\n");
}
// The engine's hand-back answer of a job whose connection was lost for good (it has
// said so in its one box): the folders after it are not tried.
inline const QString ConnectionLost = QStringLiteral("Connection Lost");
inline QString NotTriedFolderLog(const QString& folder)
{
    return QStringLiteral("Folder transfer: the connection to the server was lost; ") + folder +
           QStringLiteral(" was not transferred.\r\n");
}
} // namespace TransferTexts
