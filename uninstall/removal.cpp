#include "uninstall/removal.h"

#include "cleanup/cleanup.h"
#include "common/localio.h"
#include "common/paths.h"
#include "setup/icons.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The staging folder of older clients held one staged file at a time; a folder of far
// more entries is not theirs, and its reading stays bounded.
constexpr size_t StagingEntriesRead = 10000;

// Removes name from the folder open as fd unless it is a folder; a link goes itself.
void unlinkFile(int fd, const std::string& name)
{
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(fd, name.c_str(), 0);
}

// True when the entry at fd/name is the root of a mount of its own (a bind mount on the
// same file system included, which st_dev does not tell apart).
bool mountRoot(int fd, const char* name)
{
    struct statx sx{};
    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The files judged in the staging folder open as fd, when they are still regular files
// of this user, then the folder: a file that came since keeps it.
void emptyStagingFolder(int installFd, int fd, const std::vector<std::string>& judged)
{
    for (const std::string& name : judged) {
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::unlinkat(installFd, StagingFolderName, AT_REMOVEDIR);
}

// The verdict on the staging folder open as fd (see the header), install being the
// install folder's own status; judged gets the names found when it may go.
std::string stagingVerdict(int installFd, int fd, const struct stat& install,
                           std::vector<std::string>& judged)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return std::strerror(errno);
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((st.st_mode & 07777) != 0700)
        return "its permissions are not those the program gives it (only you may use it)";
    if (st.st_dev != install.st_dev || mountRoot(installFd, StagingFolderName))
        return "it is a file system mounted there";
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return std::strerror(errno);
    }
    std::vector<std::string> names;
    bool tooMany = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (names.size() >= StagingEntriesRead) {
            tooMany = true;
            break;
        }
        names.push_back(name);
    }
    ::closedir(dir);
    if (tooMany)
        return "it holds more files than the program ever staged there";
    // The first name that is not the program's, in the order of the names, so that the
    // same folder always gets the same words.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat item{};
        if (::fstatat(fd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
            return name + ": " + std::strerror(errno);
        if (!S_ISREG(item.st_mode))
            return "it holds " + name + ", which is no file the program made there";
        if (item.st_uid != ::geteuid())
            return "it holds " + name + ", which belongs to another user";
    }
    judged = std::move(names);
    return {};
}

// Opens the staging folder of the install folder open as install into fd (-1 when it
// cannot be opened as a folder) and judges it.
std::string judgeStaging(int install, int& fd, std::vector<std::string>& judged)
{
    fd = ::openat(install, StagingFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? "it is no folder but a link or a file"
                                                  : std::strerror(errno);
    struct stat folder{};
    if (::fstat(install, &folder) != 0)
        return std::strerror(errno);
    return stagingVerdict(install, fd, folder, judged);
}

// Waits up to ms for the clean-up program's one-byte answer on fd.
bool awaitAnswer(int fd, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char answer = 0;
        const ssize_t got = ::recv(fd, &answer, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 && answer == CleanupAnswer;
    }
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
    // The shipped files, the settings file and its temporary file, the setup's record,
    // by their exact names.
    static const std::vector<InstalledFile> files = [] {
        std::vector<InstalledFile> table = {
            {"SkwSetup"},       {"SkerrowFTP"},  {"Transfer"},       {"libskwinet.so"},
            {"SkerrowFTP.Ini"}, {"License.Txt"}, {"SkerrowFTP.Bmp"}, {"SkerrowFTP.Wav"},
            {"Temp.Ini"},       {"NoDrop.Ico"},  {"DragFldr.Ico"},   {"Drag1Pg.Ico"},
            {"Drag2Pg.Ico"},    {"Drag3Pg.Ico"}, {Icons::FoldersRecordName}};
        for (const int size : Icons::Sizes())
            table.push_back({Icons::ShippedName(size)});
        return table;
    }();
    return files;
}

std::string StagingFolderVerdict(int installFd)
{
    int fd = -1;
    std::vector<std::string> judged;
    const std::string verdict = judgeStaging(installFd, fd, judged);
    if (fd >= 0)
        ::close(fd);
    return verdict;
}

std::vector<std::string> DeleteInstalledFiles(const std::string& installFolder)
{
    std::vector<std::string> notes;
    const int install = ::open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (install < 0)
        return notes;
    for (const InstalledFile& file : InstalledFiles())
        unlinkFile(install, file.name);

    struct stat st{};
    if (::fstatat(install, StagingFolderName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        int fd = -1;
        std::vector<std::string> judged;
        const std::string verdict = judgeStaging(install, fd, judged);
        // The folder emptied is the one judged: both go through the same descriptor.
        if (verdict.empty())
            emptyStagingFolder(install, fd, judged);
        else
            notes.push_back(std::string("The folder ") + StagingFolderName +
                            " was left as it is: " + verdict + ".");
        if (fd >= 0)
            ::close(fd);
    }
    ::close(install);
    return notes;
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

bool CleanupHandOver::start(const std::string& installFolder,
                            const std::vector<std::string>& notes, std::string& why)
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
    // A socket pair rather than a pipe: its peer's credentials name this process as
    // the one that made it, and the clean-up program answers on it.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Above 3, so that the child's dup2 onto 3 clears close-on-exec there.
    const int childEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    if (childEnd < 0) {
        why = std::strerror(errno);
        ::close(ends[1]);
        return false;
    }
    // The greeting waits in the socket until the program reads it.
    std::string hello = CleanupGreeting;
    hello.push_back('\0');
    hello += installFolder;
    hello.push_back('\0');
    for (const std::string& note : notes) {
        if (note.empty())
            continue;
        hello += note;
        hello.push_back('\0');
    }
    hello.push_back('\0');
    if (hello.size() > CleanupGreetingLimit ||
        ::send(ends[1], hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(hello.size())) {
        why = std::string("the hand-over to ") + CleanupName + " could not be written";
        ::close(childEnd);
        ::close(ends[1]);
        return false;
    }

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SKW_UNINSTALLER_FD=", 19) != 0)
            env.emplace_back(*e);
    env.emplace_back("SKW_UNINSTALLER_FD=3");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = m_path;
    std::string commandLine = installFolder + "," + m_path;
    char* argv[] = {program.data(), commandLine.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Its own session: closing the uninstaller's terminal does not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    const int error = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    if (error != 0) {
        why = m_path + ": " + std::strerror(error);
        ::close(ends[1]);
        m_pid = -1;
        // Nothing of it stays behind in the private folder.
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
        return false;
    }
    m_writeEnd = ends[1];
    // It checks who started it while this process is still there to be checked, and
    // says so; without its word it has not taken over.
    if (!awaitAnswer(m_writeEnd, CleanupAnswerMs)) {
        why = std::string(CleanupName) + " did not take over the removal";
        return false;
    }
    return true;
}
