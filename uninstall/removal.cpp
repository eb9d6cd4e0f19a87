/*
 * Deletes the installation's files by a fixed table of names and puts the clean-up program to work
 * from outside the install folder. Deletion works through open folder descriptors and bare names
 * and reports nothing, while the hand-over returns false with a reason. CleanupHandOver needs
 * move() before start(), as start() runs the path that move() stored. The writing end of a pipe
 * then stays open in the object, and closing it, by release() or the destructor, is the signal the
 * started program gets.
 */
#include "uninstall/removal.h"

#include "common/asciicase.h"
#include "common/localio.h"
#include "common/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The names in the folder open as fd.
std::vector<std::string> namesIn(int fd)
{
    // The list is complete before the caller deletes anything, so no deletion disturbs a folder
    // still being read.
    std::vector<std::string> names;
    // closedir() also closes the descriptor it reads from, so it gets a copy and the caller can go
    // on using fd. Both share one reading position: a second call on the same fd would start where
    // the first one stopped.
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Removes name from the folder open as fd unless it is a folder; a link goes itself.
void unlinkFile(int fd, const std::string& name)
{
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(fd, name.c_str(), 0);
}

// The regular files directly in the staging folder, then the folder when that empties it.
void deleteStagingFolder(int installFd, const std::string& name)
{
    // O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on a plain file, so both are left
    // as they are.
    const int fd = ::openat(installFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // From here closedir() closes fd as well; a separate close is needed only when fdopendir()
    // fails. Subfolders and links are skipped, and one that remains makes the final AT_REMOVEDIR
    // fail, which keeps the folder.
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat st{};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(fd, entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(installFd, name.c_str(), AT_REMOVEDIR);
}

// A folder of this user's own that no one else may enter.
bool privateFolder(const char* path)
{
    // lstat() does not follow a link, so a link to a suitable folder is refused too. The mask 077
    // covers the rights of group and others: mode 0700 gives 0 and passes, 0750 gives 050 and
    // fails.
    struct stat st{};
    return path && path[0] == '/' && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Copies a program across file systems, where it cannot be renamed.
bool copyProgram(const std::string& from, const std::string& to, std::string& why)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        why = from + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL refuses a name that already exists, so nothing is overwritten or written through a
    // link. Mode 0700 keeps the copy executable, which start() relies on.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (out < 0) {
        why = to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    char block[64 * 1024];
    int error = 0;
    for (;;) {
        // Zero is the end of the file and a negative result an error; errno is taken at once,
        // before the closing calls can change it.
        const long got = ReadSome(in, block, sizeof block);
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        if ((error = WriteFully(out, block, static_cast<size_t>(got))) != 0)
            break;
    }
    ::close(in);
    // Closing can report a write error that came late. It counts only when nothing failed earlier,
    // so the first cause is the one told.
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        why = to + ": " + std::strerror(error);
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

} // namespace

const std::vector<InstalledFile>& InstalledFiles()
{
    using F = InstalledFile;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Cleanup and SkwUnins are not in it: the former is moved away by CleanupHandOver, the
    // latter is not deleted here.
    static const std::vector<InstalledFile> files = {
        {F::InstallFolder, "SkwSetup"},           {F::InstallFolder, "SkerrowFTP"},
        {F::InstallFolder, "Transfer"},           {F::InstallFolder, "libskwinet.so"},
        {F::InstallFolder, "SkerrowFTP.Ini"},     {F::InstallFolder, "License.Txt"},
        {F::InstallFolder, "SkerrowFTP.Bmp"},     {F::InstallFolder, "SkerrowFTP.Wav"},
        {F::DesktopFolder, "SkerrowFTP.desktop"}, {F::DesktopFolder, "Skerrow FTP.desktop"},
        {F::InstallFolder, "Temp.Ini"},           {F::InstallFolder, "NoDrop.Ico"},
        {F::InstallFolder, "DragFldr.Ico"},       {F::InstallFolder, "Drag1Pg.Ico"},
        {F::InstallFolder, "Drag2Pg.Ico"},        {F::InstallFolder, "Drag3Pg.Ico"}};
    return files;
}

void DeleteInstalledFiles(const std::string& installFolder, const std::string& desktopFolder)
{
    const int install = ::open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int desktop = ::open(desktopFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the install folder cannot be opened the list is empty and both loops over it do nothing;
    // the desktop files are still handled.
    const std::vector<std::string> names = install >= 0 ? namesIn(install) : std::vector<std::string>();
    for (const InstalledFile& file : InstalledFiles()) {
        if (file.where == InstalledFile::DesktopFolder) {
            // Exactly the setup's names: the desktop holds the user's own files.
            if (desktop >= 0)
                unlinkFile(desktop, file.name);
            continue;
        }
        // There is no stop at the first match: where the folder holds both "Temp.Ini" and
        // "TEMP.INI", both go.
        for (const std::string& name : names)
            if (EqualsNoCase(name, file.name))
                unlinkFile(install, name);
    }
    for (const std::string& name : names)
        if (EqualsNoCase(name, StagingFolderName))
            deleteStagingFolder(install, name);
    if (install >= 0)
        ::close(install);
    if (desktop >= 0)
        ::close(desktop);
}

CleanupHandOver::~CleanupHandOver()
{
    release();
}

void CleanupHandOver::release()
{
    // The -1 marks the end as closed, so a call of release() followed by the destructor does not
    // close a number that may by then belong to another file.
    if (m_writeEnd >= 0) {
        ::close(m_writeEnd);
        m_writeEnd = -1;
    }
}

bool CleanupHandOver::move(const std::string& installFolder, std::string& why)
{
    const std::string source = JoinPath_Local(installFolder, CleanupName);
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(CleanupName) + " is missing from " + installFolder;
        return false;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // mkdtemp() replaces the six X in this string itself and creates the folder with mode 0700, so
    // folder holds the real name afterwards.
    std::string folder = std::string(privateFolder(runtime) ? runtime : "/tmp") +
                         "/SkerrowFTP-Cleanup-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string target = JoinPath_Local(folder, CleanupName);
    if (::rename(source.c_str(), target.c_str()) != 0) {
        // Saved first, because building the message could change errno. EXDEV means that the two
        // folders lie on different file systems, the one case where copying helps.
        const int error = errno;
        if (error != EXDEV) {
            why = source + ": " + std::strerror(error);
            ::rmdir(folder.c_str());
            return false;
        }
        // A failed copy removes its own partial file, so the new folder is empty again and rmdir()
        // can take it.
        if (!copyProgram(source, target, why)) {
            ::rmdir(folder.c_str());
            return false;
        }
        ::unlink(source.c_str());
    }
    // Set only after full success: an empty m_path is how start() knows that nothing was moved.
    m_folder = folder;
    m_path = target;
    return true;
}

bool CleanupHandOver::start(const std::string& installFolder, std::string& why)
{
    if (m_path.empty()) {
        why = std::string(CleanupName) + " was not moved out of " + installFolder;
        return false;
    }
    // The install folder is no longer in use by this process.
    if (::chdir("/") != 0) {
        why = std::string("/: ") + std::strerror(errno);
        return false;
    }
    int ends[2];
    // Close-on-exec matters most for the writing end: if the child inherited it, the child would
    // hold its own pipe open and never see the end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Above 3, so that the child's dup2 onto 3 clears close-on-exec there.
    const int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    if (readEnd < 0) {
        why = std::strerror(errno);
        ::close(ends[1]);
        return false;
    }

    // An inherited SKW_UNINSTALLER_FD is dropped so that the variable occurs once; 19 is its
    // length with the equals sign.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SKW_UNINSTALLER_FD=", 19) != 0)
            env.emplace_back(*e);
    env.emplace_back("SKW_UNINSTALLER_FD=3");
    // The pointers are taken only when env is complete, since adding to it could move the strings
    // they point to.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = m_path;
    // For "/opt/app" the argument reads "/opt/app,<folder>/Cleanup": one argument, parted by the
    // comma.
    std::string commandLine = installFolder + "," + m_path;
    char* argv[] = {program.data(), commandLine.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked, whatever the calling thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Its own session: closing the uninstaller's terminal does not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn() returns the error number itself, so errno is not consulted.
    const int error = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(readEnd);
    if (error != 0) {
        why = m_path + ": " + std::strerror(error);
        ::close(ends[1]);
        // After a failure the value of m_pid is not defined, so it is set back to "no process".
        m_pid = -1;
        // Nothing of it stays behind in the private folder.
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
        return false;
    }
    // Kept open on purpose: closing it here would tell the child at once that the uninstaller is
    // done.
    m_writeEnd = ends[1];
    return true;
}
