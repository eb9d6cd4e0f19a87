#pragma once
// Cleanup: finishes an uninstallation, removing what the uninstaller SkwUnins cannot
// remove while it runs. The uninstaller moves this program out of the install folder
// into a new folder of the user's own (mkdtemp, mode 0700) and starts it there as
//
//     <its own path> "<install folder>,<its own path>"
//
// with SKW_UNINSTALLER_FD naming a file descriptor that holds the reading end of a pipe
// whose writing end only the uninstaller holds. It then
//  1. waits until the uninstaller has ended: the pipe reaches its end (at most 30 s;
//     after that it goes on, since a running program's file can be deleted here too;
//     without SKW_UNINSTALLER_FD there is nothing to wait for);
//  2. deletes the uninstaller's file "SkwUnins" of the install folder;
//  3. removes the install folder, only when it is empty: never anything inside it;
//  4. deletes its own file, and its folder when that is one the uninstaller made
//     ("SkerrowFTP-Cleanup-" and six more characters, empty once the file is gone);
//  5. when the install folder is still there, says so in a message box (on standard
//     error without a display): which files and folders remain in it (at most 20 names,
//     then how many more; a folder's name ends with "/"), or why it could not be removed.
// A command line of another form changes nothing: it says so on standard error and
// ends with exit status 2. Every step is bounded: the wait by its time, the reading of
// the folder by a count of entries.
#include <string>
#include <vector>

struct CleanupOutcome
{
    bool folderRemoved = false;
    // When the folder stays: the names it still holds, or the reason it could not go.
    std::vector<std::string> remaining;
    size_t moreRemaining = 0;
    std::string folderError;
};

// Splits "<install folder>,<own path>": false unless it ends with "," + ownPath and
// names an absolute folder.
bool ParseCleanupCommandLine(const std::string& argument, const std::string& ownPath,
                             std::string& installFolder);
// Steps 1 to 4.
CleanupOutcome RunCleanup(const std::string& installFolder, const std::string& ownPath);
// The message of step 5, lines separated by CR; empty when the folder is gone.
std::string CleanupMessage(const std::string& installFolder, const CleanupOutcome& outcome);
