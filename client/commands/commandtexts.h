/*
 * Holds the captions that Menus::build gives the menu entries and the titles, prompts and messages
 * that LocalCommands and RemoteCommands hand to their boxes. The strings are inline constants, so
 * the sources that include the header share one object of each. An ampersand in a caption marks
 * the letter after it as the mnemonic key in a Qt menu. Some captions are swapped at run time,
 * when Menus configures a menu for the current selection.
 */
#pragma once
// The texts of the four popup menus and of the commands on one side, in one place so
// that tests compare the same words.
#include <QString>

namespace MenuTexts {
inline const QString LocalSubs = QStringLiteral("Local Folders");
inline const QString LocalFiles = QStringLiteral("Local Files");
inline const QString RemoteSubs = QStringLiteral("Remote Folders");
inline const QString RemoteFiles = QStringLiteral("Remote Files");

inline const QString UploadFolder = QStringLiteral("&Upload Folder...");
inline const QString Refresh = QStringLiteral("Refresh");
// Takes the place of Refresh in a folder menu when nothing is selected; on the server side also
// when the root is selected, and there only while a session is open.
inline const QString RefreshAll = QStringLiteral("Refresh All Folders");
inline const QString CutLocal = QStringLiteral("Cu&t");
inline const QString CopyLocal = QStringLiteral("&Copy");
inline const QString PasteLocal = QStringLiteral("&Paste...");
inline const QString DeleteLocal = QStringLiteral("&Delete...");
inline const QString RenameLocal = QStringLiteral("&Rename...");
inline const QString NewFolder = QStringLiteral("&New Folder...");
inline const QString Properties = QStringLiteral("Properties");

inline const QString Open = QStringLiteral("Open");
// Singular and plural are a pair: one selected file shows the first caption, two or more show the
// second.
inline const QString UploadFile = QStringLiteral("&Upload File...");
inline const QString UploadFiles = QStringLiteral("&Upload Files...");
inline const QString RefreshFiles = QStringLiteral("&Refresh");
inline const QString SelectAll = QStringLiteral("Select &All");
inline const QString FileProperties = QStringLiteral("&Properties");

inline const QString DownloadFolder = QStringLiteral("Download Folder...");
inline const QString Cut = QStringLiteral("Cut");
inline const QString Copy = QStringLiteral("Copy");
inline const QString Paste = QStringLiteral("Paste");
inline const QString DeleteFolder = QStringLiteral("Delete Folder...");
inline const QString RenameFolder = QStringLiteral("Rename Folder...");

inline const QString DownloadFile = QStringLiteral("&Download File...");
inline const QString DownloadFiles = QStringLiteral("&Download Files...");
inline const QString DeleteFile = QStringLiteral("&Delete File...");
inline const QString RenameFile = QStringLiteral("Ren&ame File...");
} // namespace MenuTexts

namespace CommandTexts {
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString ErrorTitle = QStringLiteral("Error");
inline const QString NewFolderTitle = QStringLiteral("Error Creating New Folder");

inline const QString SelectToOpen = QStringLiteral("Select item to open!");
inline const QString ProgramFolder = QStringLiteral("This program folder can't be removed!");
inline const QString NewFolderPrompt = QStringLiteral("Enter name of the new folder here");
// One text stands for several causes: no folder listed, a name that PlainName refuses, or a create
// call that failed.
inline const QString NewFolderFailed =
    QStringLiteral("Folder may already exist!\rOr - You may have entered illegal characters.");

inline const QString DeleteFilesQuestion = QStringLiteral("Delete selected files?");
inline const QString CannotDeleteFile = QStringLiteral("Cannot delete file");
// The delete commands show this text and the rename commands the next one. They differ only in the
// capital of Server, so they cannot be swapped where words are compared.
inline const QString NotConnectedDelete = QStringLiteral("Not connected to a Server!");
inline const QString NotConnectedRename = QStringLiteral("Not connected to a server!");
inline const QString RemoveFolderFailed = QStringLiteral("An error occured while removing folder!");
inline const QString CantRenameFile = QStringLiteral("Can't rename file.");
// Used when a lookup finds the new name in the folder, before any rename is sent.
inline const QString FileNameTaken =
    QStringLiteral("Can't rename file.\rA file with the same name already exist in this folder.");
inline const QString CantRenameFolder = QStringLiteral(
    "Can't rename folder.\rA folder with the same name may already exist in this folder.");

// The question before a server folder and everything below it is removed.
inline QString DeleteFolderQuestion(const QString& folderText, int subfolders)
{
    // For a folder "docs" with 2 subfolders the result reads "Folder: docs", a blank line, "This
    // folder contains 2 subfolders." and then the question.
    QString q = QStringLiteral("Folder: ") + folderText + QStringLiteral("\r\r");
    // arg works on this literal alone, before it is appended, so a folder name that contains "%1"
    // is left as it is.
    if (subfolders > 0)
        q += QStringLiteral("This folder contains %1 subfolders.\r").arg(subfolders);
    q += QStringLiteral("Are you sure you want to remove this folder");
    // With 0 subfolders both optional parts drop out and the question ends "remove this folder and
    // all it's files?".
    if (subfolders > 0)
        q += QStringLiteral(", it's subfolders");
    return q + QStringLiteral(" and all it's files?");
}
} // namespace CommandTexts
