#pragma once
// What the uninstaller removes, and the hand-over to the clean-up program.
//
// Only the files of the table are deleted, each by its name (in any letter case, as the
// programs look their files up), never a folder's contents below it, and never through a
// symbolic link: a link in the table's place is removed itself, a "Temp" that is a link
// is left alone. The install folder, the user's desktop shortcut and the clean-up
// program's own private folder are the only places touched.
#include <string>
#include <sys/types.h>
#include <vector>

// One row of the table: a file of the install folder or of the desktop folder.
struct InstalledFile
{
    enum Where { InstallFolder, DesktopFolder } where;
    const char* name;
};
// The table, in the order the files are deleted; the "Temp" folder comes after it.
const std::vector<InstalledFile>& InstalledFiles();
constexpr const char* StagingFolderName = "Temp";
constexpr const char* CleanupName = "Cleanup";
constexpr const char* UninstallerName = "SkwUnins";

// Deletes the table's files, then the regular files of "Temp" and the folder itself. A
// file that is missing or cannot be deleted is passed over.
void DeleteInstalledFiles(const std::string& installFolder, const std::string& desktopFolder);

// The clean-up program, moved out of the install folder into a new folder of the user's
// own (mode 0700 under $XDG_RUNTIME_DIR, or /tmp without one) and started there with the
// command line "<install folder>,<its own path>". It learns that the uninstaller has
// ended when the pipe whose reading end it gets as file descriptor 3 (named by
// SKW_UNINSTALLER_FD) reaches its end: when this object closes the writing end, which
// the uninstaller's exit does at the latest.
class CleanupHandOver
{
public:
    CleanupHandOver() = default;
    ~CleanupHandOver();
    CleanupHandOver(const CleanupHandOver&) = delete;
    CleanupHandOver& operator=(const CleanupHandOver&) = delete;

    // Moves "Cleanup" of the install folder into the new folder. False with why.
    bool move(const std::string& installFolder, std::string& why);
    // Starts the moved program with "/" as its current folder. False with why.
    bool start(const std::string& installFolder, std::string& why);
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
