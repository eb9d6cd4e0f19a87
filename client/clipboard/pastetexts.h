#pragma once
// The texts of the pastes, the replace dialog and the copy window, in one place so
// that tests compare the same words.
#include <QString>
#include <QStringList>

namespace PasteTexts {
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString ErrorTitle = QStringLiteral("Error");

// ConfirmReplaceFTP.
inline const QString ReplaceCaption = QStringLiteral("Confirm File Replace");
inline const QString MovingCaption = QStringLiteral("Moving - Confirm File Replace");
inline const QString CopyingCaption = QStringLiteral("Copying - Confirm File Replace");
inline const QString AlreadyContains = QStringLiteral("This folder already contains a file named ");
inline const QString WouldReplace = QStringLiteral("Would you like to replace the existing file");
inline const QString WithThisOne = QStringLiteral("with this one?");
inline const QString ButtonYes = QStringLiteral("Yes");
inline const QString ButtonYesToAll = QStringLiteral("Yes to &All");
inline const QString ButtonNo = QStringLiteral("No");
inline const QString ButtonCancel = QStringLiteral("Cancel");
inline const QString AnswerYes = QStringLiteral("Yes");
inline const QString AnswerYesToAll = QStringLiteral("Yes To All");
inline const QString AnswerNo = QStringLiteral("No");
inline const QString AnswerCancel = QStringLiteral("Cancel");

// FTPCopy.
inline const QString CopyCaption = QStringLiteral("Copying Server Files");
inline const QString From = QStringLiteral("From -");
inline const QString To = QStringLiteral("To -");
inline const QString File = QStringLiteral("File -");
inline const QString Size = QStringLiteral("Size");
inline const QString PleaseWait = QStringLiteral("Please Wait...");

// Local folder pastes that cannot go ahead.
inline const QString ErrorMoving = QStringLiteral("Error Moving File");
inline const QString ErrorCopying = QStringLiteral("Error Copying File");
inline QString FolderRefused(bool cut, const QString& name, bool inside)
{
    return (cut ? QStringLiteral("Cannot move ") : QStringLiteral("Cannot copy ")) + name +
           (inside ? QStringLiteral(": The destination folder is a subfolder of the source folder.")
                   : QStringLiteral(": The destination folder is the same as the source folder."));
}

inline const QString CannotDeleteFile = QStringLiteral("Cannot delete file");

// A Cut whose copies did not all arrive whole: the sources that were kept.
inline QString KeptMessage(const QStringList& kept)
{
    return QStringLiteral("These items were not deleted, because their copies did not arrive "
                          "whole:\r") +
           kept.join(QLatin1Char('\r'));
}
// A server copy whose upload the server holds at another size.
inline const QString CopyNotWhole =
    QStringLiteral("The server does not hold the whole copy; the file that was there is kept.");
// Server items on the clipboard whose session has ended (a Disconnect, another site).
inline QString ServerItemsGone(const QString& site)
{
    return QStringLiteral("The server items on the clipboard were taken from ") +
           (site.isEmpty() ? QStringLiteral("a session") : QLatin1Char('"') + site + QLatin1Char('"')) +
           QStringLiteral(", and that session has ended. Nothing was pasted: cut or copy them "
                          "again.");
}
// One item of SharedTargetsQuestion: it and the item before it of the same target.
inline QString SharesTargetWith(const QString& item, const QString& first)
{
    return item + QStringLiteral(" (the same name as ") + first + QLatin1Char(')');
}
// Behind a source in KeptMessage that shared its target with another.
inline const QString KeptSharedTarget =
    QStringLiteral(" (one of several items of the same name)");
// Items of one paste that would land on the name another item takes.
inline QString SharedTargetsQuestion(const QStringList& items)
{
    return QStringLiteral("These items would land on the same name as an item before them:\r") +
           items.join(QLatin1Char('\r')) +
           QStringLiteral("\r\rOnly the first item of each name is transferred, and every one "
                          "of them stays where it is. Go on?");
}
// Server files that a paste did not copy or move, each with the server's reply.
inline QString NotPastedMessage(bool cut, const QStringList& failed)
{
    return (cut ? QStringLiteral("These files were not moved:\r")
                : QStringLiteral("These files were not copied:\r")) +
           failed.join(QLatin1Char('\r'));
}
// The staging folder of a server-side copy cannot be used.
inline QString StagingFailed(const QString& reason)
{
    return QStringLiteral("No private folder for server copies could be made:\r\r") + reason;
}
} // namespace PasteTexts
