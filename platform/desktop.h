#pragma once
// What the desktop does for the file commands: open a file with the program its type
// is associated with, tell whether Shift is held, create a folder. Tests replace the
// opening and the key state through hooks.
#include <QString>
#include <functional>

namespace Desktop {

// Opens the file with the desktop's association for its type. False when the desktop
// could not start anything for it.
bool OpenDocument(const QString& path);
using OpenHook = std::function<bool(const QString& path)>;
void setOpenHook(OpenHook hook);

// The Shift key is down at this moment.
bool ShiftHeld();
// Answers ShiftHeld instead of the keyboard (empty: the keyboard again).
void setShiftHook(std::function<bool()> hook);

// Creates one folder (its parent must exist). False when it cannot be created or
// already exists; error is then the errno value.
bool CreateFolder(const QString& path, int& error);

} // namespace Desktop
