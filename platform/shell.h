#pragma once
// The file operation of the desktop: copy, move, delete (to the trash or for good) and
// rename of local files and folders, with the classic operation codes and flags, its own
// questions before deleting and replacing, its own error messages and a progress dialog
// for operations that take longer than a moment.
//
// Symbolic links are never followed inside the trees it works on: a link is copied,
// moved or deleted as a link. A failed copy or move never loses its source, and a file
// whose copy did not complete is removed again.
//
// Questions go through MsgBox::show (whose hook answers them in tests) and the replace
// hook below; tests can also cancel between files and make file calls fail.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace Shell {

// Operation codes.
inline constexpr unsigned FO_MOVE = 0x0001;
inline constexpr unsigned FO_COPY = 0x0002;
inline constexpr unsigned FO_DELETE = 0x0003;
inline constexpr unsigned FO_RENAME = 0x0004;

// Flags (16-bit).
inline constexpr uint16_t FOF_SILENT = 0x0004;            // no progress dialog
inline constexpr uint16_t FOF_RENAMEONCOLLISION = 0x0008; // "name - Copy.ext" when taken
inline constexpr uint16_t FOF_NOCONFIRMATION = 0x0010;    // ask nothing: Yes to All
inline constexpr uint16_t FOF_ALLOWUNDO = 0x0040;         // delete to the trash
inline constexpr uint16_t FOF_SIMPLEPROGRESS = 0x0100;    // progress without file names
inline constexpr uint16_t FOF_NOERRORUI = 0x0400;         // no error messages

// The result of a user's cancel or refusal when nothing else failed.
inline constexpr int ResultCancelled = 1223;

struct FileOperation
{
    unsigned operation = 0;
    // FO_COPY, FO_MOVE, FO_DELETE: the items; FO_RENAME: the one item to rename.
    QStringList from;
    // FO_COPY, FO_MOVE: the destination folder (it must exist); FO_RENAME: the new path.
    QString to;
    uint16_t flags = 0;
    // Out: true when the user cancelled or declined any part of the operation.
    bool fAnyOperationsAborted = false;
};

// Carries out the operation. Returns 0 when everything asked for was done, else the
// errno value of the first failure (the operation stops there), ResultCancelled when
// the user cancelled or declined something, or EINVAL for a malformed request.
int fileOperation(FileOperation& op);

// The answer to "replace the existing item with the incoming one?".
enum class ReplaceAnswer { Yes, YesToAll, No, Cancel };
using ReplaceHook = std::function<ReplaceAnswer(const QString& existing, const QString& incoming)>;
// Answers the replace question instead of the dialog (empty: show the dialog again).
void setReplaceHook(ReplaceHook hook);

// Called before each file, folder or link is worked on, with its path; returning true
// cancels the operation there, as the Cancel button of the progress dialog does.
using StepHook = std::function<bool(const QString& path)>;
void setStepHook(StepHook hook);

// The file calls a test can make fail: a non-zero errno from the hook fails that call.
enum class Call { Read, Write, Rename, Remove };
using FaultHook = std::function<int(Call call, const QString& path)>;
void setFaultHook(FaultHook hook);

// How long an operation runs before its progress dialog appears (500 ms unless set).
void setProgressDelay(int milliseconds);

// The texts of the questions, so that callers and tests can compare them.
QString deleteQuestion(const QStringList& paths, bool toTrash);
QString copyName(const QString& name, bool isFolder, int attempt);

} // namespace Shell

// Deletes the items, to the trash unless permanent, with FOF_SILENT and
// FOF_SIMPLEPROGRESS plus the extra flags. Returns true when anything was not deleted
// (cancelled, declined or failed), false when everything is gone.
bool ShellDelete(const QStringList& paths, bool permanent, uint16_t extraFlags);

// Renames oldPath to newPath (same folder) with the given flags; 0 on success. An
// existing item of the new name is never replaced.
int ShellRename(const QString& oldPath, const QString& newPath, uint16_t flags);

// Copies or moves the items into destFolder. Returns true when anything was not done
// (cancelled, declined or failed), false when everything was copied or moved.
bool ShellCopyMoveFiles(bool move, const QStringList& sources, const QString& destFolder,
                        uint16_t flags);
