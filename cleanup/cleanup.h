#pragma once
// Cleanup: finishes an uninstallation, removing what the uninstaller SkwUnins cannot
// remove while it runs. The uninstaller moves this program out of the install folder
// into a new folder of the user's own (mkdtemp, mode 0700) and starts it there as
//
//     <its own path> "<install folder>,<its own path>"
//
// with SKW_UNINSTALLER_FD naming a file descriptor that holds one end of a Unix socket
// pair the uninstaller made. That socket is the proof that the uninstaller started it:
// its peer's credentials (SO_PEERCRED) must name this program's parent process and
// this user, and the greeting waiting in it must be CleanupGreeting and the install
// folder of the command line, each ended by NUL, then the notes for the closing message
// (one NUL-ended text each) and an empty field. Any other start (by hand, from a file
// manager, through a pipe) removes nothing: it says so and ends with exit status 2.
// Once satisfied it answers CleanupAnswer on the socket, then
//  1. waits until the uninstaller has ended: the socket reaches its end (at most 30 s;
//     after that it goes on, since a running program's file can be deleted here too);
//  2. deletes the uninstaller's file "SkwUnins" of the install folder;
//  3. removes the install folder, only when it is empty: never anything inside it;
//  4. deletes its own file, and its folder when that is one the uninstaller made
//     ("SkerrowFTP-Cleanup-" and six more characters, empty once the file is gone);
//  5. when the install folder is still there, or a note came, says so in a message box
//     (on standard error without a display): which files and folders remain in it (at
//     most 20 names, then how many more; a folder's name ends with "/"), or why it could
//     not be removed, then the notes.
// Every step is bounded: the waits by their time, the reading of the folder by a count
// of entries.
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

constexpr const char* CleanupGreeting = "SkwUnins";
constexpr size_t CleanupGreetingLimit = 64 * 1024;
constexpr char CleanupAnswer = 'y';
// How long the uninstaller waits for the answer: the program may be slow to load.
constexpr int CleanupAnswerMs = 30000;

// Splits "<install folder>,<own path>": false unless it ends with "," + ownPath and
// names an absolute folder.
bool ParseCleanupCommandLine(const std::string& argument, const std::string& ownPath,
                             std::string& installFolder);
// Checks the proof on fd (see above) for installFolder and reads the notes; false with
// why. On success the answer is sent.
bool AcceptHandOver(int fd, const std::string& installFolder, std::vector<std::string>& notes,
                    std::string& why);
// The descriptor SKW_UNINSTALLER_FD names, or -1.
int HandOverDescriptor();
// Steps 1 to 4; fd is the accepted socket, closed here.
CleanupOutcome RunCleanup(const std::string& installFolder, const std::string& ownPath, int fd);
// The message of step 5, lines separated by CR; empty when the folder is gone and there
// is no note.
std::string CleanupMessage(const std::string& installFolder, const CleanupOutcome& outcome,
                           const std::vector<std::string>& notes = {});
// What a start without the uninstaller's proof says.
std::string RefusalMessage(const std::string& why);
