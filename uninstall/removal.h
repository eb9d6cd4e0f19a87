#pragma once
// What the uninstaller removes, and the hand-over to the clean-up program.
//
// Only the files of the table are deleted, each by its exact name (Linux names are
// case-sensitive: "license.txt" beside "License.Txt" is the user's own file), never a
// folder's contents below it, and never through a symbolic link: a link in the table's
// place is removed itself. The staging folder "Temp" that older clients left is emptied
// only when it is plainly theirs (see StagingFolderVerdict); otherwise it stays, named.
#include <string>
#include <sys/types.h>
#include <vector>

// One row of the table: a file of the install folder.
struct InstalledFile
{
    std::string name;
};
// The table, in the order the files are deleted; the "Temp" folder comes after it.
const std::vector<InstalledFile>& InstalledFiles();
constexpr const char* StagingFolderName = "Temp";
constexpr const char* CleanupName = "Cleanup";
constexpr const char* UninstallerName = "SkwUnins";

// Empty when the folder "Temp" of the install folder open as installFd may be emptied
// and removed: a real folder (no link) of exactly that name, of this user, mode 0700,
// on the install folder's own file system and no mount of its own, holding only
// regular files of this user, as a server copy of older clients staged them. Else the
// reason it stays, in words ("it belongs to another user").
std::string StagingFolderVerdict(int installFd);

// Deletes the table's files, then, when the verdict allows, the files of "Temp" and the
// folder itself. A file that is missing or cannot be deleted is passed over. Returns
// what the user is to be told: a "Temp" that was left, and why.
std::vector<std::string> DeleteInstalledFiles(const std::string& installFolder);

// The clean-up program, moved out of the install folder into a new folder of the user's
// own (mode 0700 under $XDG_RUNTIME_DIR, or /tmp without one) and started there with the
// command line "<install folder>,<its own path>". Its file descriptor 3 (named by
// SKW_UNINSTALLER_FD) is one end of a socket pair this process made, which is the
// clean-up program's proof that the uninstaller started it (cleanup/cleanup.h has the
// exchange on it). It learns that the uninstaller has ended when that socket reaches its
// end: when this object closes its own end, which the uninstaller's exit does at the
// latest.
class CleanupHandOver
{
public:
    CleanupHandOver() = default;
    ~CleanupHandOver();
    CleanupHandOver(const CleanupHandOver&) = delete;
    CleanupHandOver& operator=(const CleanupHandOver&) = delete;

    // Moves "Cleanup" of the install folder into the new folder. False with why.
    bool move(const std::string& installFolder, std::string& why);
    // Starts the moved program with "/" as its current folder, hands it the notes for
    // its closing message and waits (bounded) until it has taken the hand-over. False
    // with why.
    bool start(const std::string& installFolder, const std::vector<std::string>& notes,
               std::string& why);
    // Tells the clean-up program that the uninstaller is done.
    void release();

    const std::string& path() const { return m_path; }
    pid_t pid() const { return m_pid; }

private:
    std::string m_folder;
    std::string m_path;
    pid_t m_pid = -1;
    int m_writeEnd = -1;
};
