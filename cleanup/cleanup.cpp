/*
 * Removes an install folder and the running program's own file once the process at the far end of
 * a pipe has ended. RunCleanup fixes the order: wait, unlink, rmdir, and read the folder only when
 * rmdir finds it not empty. Its CleanupOutcome then goes to CleanupMessage, which turns it into
 * text, or into an empty string when the folder is gone. ParseCleanupCommandLine has to succeed
 * first, since it supplies the folder both work on.
 */
#include "cleanup/cleanup.h"

#include "common/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 30000;
constexpr size_t NamesShown = 20;
constexpr size_t EntriesRead = 100000;
constexpr const char* FolderPrefix = "SkerrowFTP-Cleanup-";

// A missing, non-numeric or out-of-range descriptor number means no wait at all. A valid one is
// closed at the end, whichever way the loop is left.
void waitForUninstaller()
{
    const char* named = std::getenv("SKW_UNINSTALLER_FD");
    if (!named || !*named)
        return;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end || fd < 0 || fd > 1 << 20)
        return;
    // Each round works out the time left from this fixed deadline, so interruptions and stray
    // bytes cannot start the 30 seconds afresh.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{static_cast<int>(fd), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char byte[64];
        // Bytes that arrive are thrown away; a read of 0 comes only when the last writing end is
        // closed.
        const ssize_t got = ::read(static_cast<int>(fd), byte, sizeof byte);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            break; // the uninstaller has ended (or the descriptor is no pipe)
    }
    ::close(static_cast<int>(fd));
}

// The names left in the folder, sorted, folders marked by a trailing "/".
void listRemaining(const std::string& folder, CleanupOutcome& outcome)
{
    // O_NOFOLLOW makes the open fail when the folder's path is itself a link. After fdopendir
    // succeeds the descriptor belongs to dir, and closedir closes it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        outcome.folderError = std::strerror(errno);
        return;
    }
    std::vector<std::string> names;
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (++count > EntriesRead)
            break;
        struct stat st{};
        // The entry itself is examined, not what it points to, so a link to a folder gets no "/";
        // neither does an entry that cannot be examined.
        const bool folderEntry = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode);
        names.push_back(folderEntry ? name + "/" : name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.size() > NamesShown) {
        // With 23 entries, 20 names stay and this is 3. When the reading stops at its limit, the
        // number is only a lower bound.
        outcome.moreRemaining = count - NamesShown;
        names.resize(NamesShown);
    }
    outcome.remaining = std::move(names);
}

// True for "/tmp/SkerrowFTP-Cleanup-a1B2c3"; a longer or shorter ending is refused, so a program
// started from some other folder leaves that folder alone.
bool isOwnFolder(const std::string& folder)
{
    const std::string name = folder.substr(folder.rfind('/') + 1);
    const size_t prefix = std::strlen(FolderPrefix);
    return name.size() == prefix + 6 && name.compare(0, prefix, FolderPrefix) == 0;
}

} // namespace

bool ParseCleanupCommandLine(const std::string& argument, const std::string& ownPath,
                             std::string& installFolder)
{
    // Matching from the end lets the folder's name hold commas: "/opt/a,b,/tmp/x/Cleanup" with own
    // path "/tmp/x/Cleanup" gives "/opt/a,b". The root folder "/" is refused by the length test
    // below.
    const std::string tail = "," + ownPath;
    if (ownPath.empty() || argument.size() <= tail.size() ||
        argument.compare(argument.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    installFolder = argument.substr(0, argument.size() - tail.size());
    return installFolder.size() > 1 && installFolder[0] == '/';
}

CleanupOutcome RunCleanup(const std::string& installFolder, const std::string& ownPath)
{
    CleanupOutcome outcome;
    waitForUninstaller();
    ::unlink(JoinPath_Local(installFolder, "SkwUnins").c_str());
    // A folder that is already gone counts as removed. The unlink above is not checked, because a
    // file it leaves behind makes rmdir fail and shows up in the list.
    if (::rmdir(installFolder.c_str()) == 0 || errno == ENOENT)
        outcome.folderRemoved = true;
    else if (errno == ENOTEMPTY || errno == EEXIST)
        listRemaining(installFolder, outcome);
    else
        outcome.folderError = std::strerror(errno);

    ::unlink(ownPath.c_str());
    const std::string ownFolder = ownPath.substr(0, ownPath.rfind('/'));
    if (isOwnFolder(ownFolder))
        ::rmdir(ownFolder.c_str());
    return outcome;
}

std::string CleanupMessage(const std::string& installFolder, const CleanupOutcome& outcome)
{
    if (outcome.folderRemoved)
        return {};
    std::string text = "Skerrow FTP has been removed, but its folder\r" + installFolder + "\r";
    if (!outcome.folderError.empty())
        return text + "could not be removed: " + outcome.folderError + ".";
    text += "was kept, since it still holds:";
    for (const std::string& name : outcome.remaining)
        text += "\r    " + name;
    if (outcome.moreRemaining > 0)
        text += "\r    ... and " + std::to_string(outcome.moreRemaining) + " more";
    return text;
}
