/*
 * Establishes that the parent process really started this program, waits for that process to end,
 * then removes what is left of the install folder and finally the program's own file.
 * ParseCleanupCommandLine and HandOverDescriptor only take apart what the start supplied.
 * AcceptHandOver has to succeed on their results before RunCleanup is called, because RunCleanup
 * deletes without checking anything again. One socket serves the whole exchange: it brings the
 * greeting, takes the answer and, by reaching its end, tells that the parent is gone.
 * CleanupMessage then turns the outcome and the notes into text and touches no files.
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 30000;
constexpr int GreetingMs = 10000;
constexpr size_t NamesShown = 20;
constexpr size_t EntriesRead = 100000;
constexpr const char* FolderPrefix = "SkerrowFTP-Cleanup-";

// Waits until fd reaches its end (the uninstaller has ended), at most WaitMs.
void waitForUninstaller(int fd)
{
    if (fd < 0)
        return;
    // The deadline is fixed once on the steady clock, so interrupted polls and stray bytes use up
    // the remaining wait instead of starting it anew.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char byte[64];
        // Bytes that still arrive are read and dropped; left in the socket they would make poll
        // return at once in every round.
        const ssize_t got = ::read(fd, byte, sizeof byte);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            break; // the uninstaller has ended
    }
    ::close(fd);
}

// Reads NUL-ended fields from fd until an empty one, within GreetingMs and the limit.
bool readGreeting(int fd, std::vector<std::string>& fields)
{
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GreetingMs);
    for (;;) {
        // Complete when it ends with an empty field: "...\0\0", or "\0" alone.
        if (data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0')
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Tested before the next read and only while the greeting is incomplete, so data may pass
        // the limit by up to one block of 4096 bytes.
        if (left <= 0 || data.size() > CleanupGreetingLimit)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char block[4096];
        const ssize_t got = ::recv(fd, block, sizeof block, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // An end of stream here means the closing empty field never came, so a partial greeting is
        // refused rather than used.
        if (got <= 0)
            return false;
        data.append(block, static_cast<size_t>(got));
    }
    // Without the last NUL each field keeps just its own: "SkwUnins\0/opt/skw\0\0" loses one NUL
    // and the loop yields "SkwUnins" and "/opt/skw".
    data.pop_back(); // the empty field's end
    size_t at = 0;
    while (at < data.size()) {
        const size_t end = data.find('\0', at);
        if (end == std::string::npos)
            return false;
        fields.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// The names left in the folder, sorted, folders marked by a trailing "/".
void listRemaining(const std::string& folder, CleanupOutcome& outcome)
{
    // With O_NOFOLLOW a symbolic link in the folder's place fails to open, so the contents of its
    // target are not listed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // Once fdopendir succeeds the stream owns fd and closedir closes it; only when it failed
        // must fd be closed here.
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
        // The link itself is examined, not its target, so a link to a folder is shown without the
        // trailing "/".
        const bool folderEntry = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode);
        names.push_back(folderEntry ? name + "/" : name);
    }
    ::closedir(dir);
    // Sorting comes before the cut, so the names shown are the first in byte order and not
    // whichever readdir gave first.
    std::sort(names.begin(), names.end());
    if (names.size() > NamesShown) {
        // With 25 entries 20 names are kept and 5 are reported as more. Past EntriesRead the count
        // stops one above the limit, so the number is then a lower bound.
        outcome.moreRemaining = count - NamesShown;
        names.resize(NamesShown);
    }
    outcome.remaining = std::move(names);
}

bool isOwnFolder(const std::string& folder)
{
    // A path without "/" makes rfind return npos, and npos + 1 wraps to 0, so the whole string is
    // taken as the name.
    const std::string name = folder.substr(folder.rfind('/') + 1);
    const size_t prefix = std::strlen(FolderPrefix);
    // The prefix has 19 characters, so only a name of exactly 25 can match.
    return name.size() == prefix + 6 && name.compare(0, prefix, FolderPrefix) == 0;
}

} // namespace

bool ParseCleanupCommandLine(const std::string& argument, const std::string& ownPath,
                             std::string& installFolder)
{
    // Matching from the end keeps commas in the install folder intact: "/opt/a,b,/tmp/x/Cleanup"
    // with own path "/tmp/x/Cleanup" gives "/opt/a,b".
    const std::string tail = "," + ownPath;
    if (ownPath.empty() || argument.size() <= tail.size() ||
        argument.compare(argument.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    installFolder = argument.substr(0, argument.size() - tail.size());
    // The length test refuses "/" itself. installFolder has already been written when this returns
    // false, so callers must go by the result.
    return installFolder.size() > 1 && installFolder[0] == '/';
}

int HandOverDescriptor()
{
    const char* named = std::getenv("SKW_UNINSTALLER_FD");
    if (!named || !*named)
        return -1;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    // Trailing characters are refused, so "7x" gives -1 where "7" gives 7. A number too large for
    // long is clamped by strtol and fails the upper bound.
    if (*end || fd < 0 || fd > 1 << 20)
        return -1;
    return static_cast<int>(fd);
}

bool AcceptHandOver(int fd, const std::string& installFolder, std::vector<std::string>& notes,
                    std::string& why)
{
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        why = "it was not started by the uninstaller";
        return false;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // The parent must still be running at this point: once it has ended, getppid names another
    // process and the start is refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.pid != ::getppid() || peer.uid != ::getuid()) {
        why = "it was not started by the uninstaller";
        return false;
    }
    std::vector<std::string> fields;
    if (!readGreeting(fd, fields) || fields.size() < 2 || fields[0] != CleanupGreeting) {
        why = "the uninstaller's hand-over could not be read";
        return false;
    }
    if (fields[1] != installFolder) {
        why = "the uninstaller named another folder (" + fields[1] + ")";
        return false;
    }
    // Fields 0 and 1 are the greeting and the folder, checked above; whatever follows is a note,
    // possibly none.
    notes.assign(fields.begin() + 2, fields.end());
    const char answer = CleanupAnswer;
    // Sent last, so the other side gets the answer only after every check has passed. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the program.
    if (::send(fd, &answer, 1, MSG_NOSIGNAL) != 1) {
        why = std::string("the uninstaller could not be answered: ") + std::strerror(errno);
        return false;
    }
    return true;
}

CleanupOutcome RunCleanup(const std::string& installFolder, const std::string& ownPath, int fd)
{
    CleanupOutcome outcome;
    waitForUninstaller(fd);
    ::unlink(JoinPath_Local(installFolder, "SkwUnins").c_str());
    // rmdir refuses a folder that still has entries, which is what protects the user's files. A
    // folder that is already gone counts as removed.
    if (::rmdir(installFolder.c_str()) == 0 || errno == ENOENT)
        outcome.folderRemoved = true;
    else if (errno == ENOTEMPTY || errno == EEXIST)
        listRemaining(installFolder, outcome);
    else
        outcome.folderError = std::strerror(errno);

    ::unlink(ownPath.c_str());
    const std::string ownFolder = ownPath.substr(0, ownPath.rfind('/'));
    // The program's file has to go first, or its folder would not be empty. A folder with any
    // other name is left alone even if empty.
    if (isOwnFolder(ownFolder))
        ::rmdir(ownFolder.c_str());
    return outcome;
}

std::string CleanupMessage(const std::string& installFolder, const CleanupOutcome& outcome,
                           const std::vector<std::string>& notes)
{
    std::string text;
    if (!outcome.folderRemoved) {
        text = "Skerrow FTP has been removed, but its folder\r" + installFolder + "\r";
        if (!outcome.folderError.empty()) {
            text += "could not be removed: " + outcome.folderError + ".";
        } else {
            text += "was kept, since it still holds:";
            for (const std::string& name : outcome.remaining)
                text += "\r    " + name;
            if (outcome.moreRemaining > 0)
                text += "\r    ... and " + std::to_string(outcome.moreRemaining) + " more";
        }
    }
    // Notes are set apart by an empty line, but the first one gets none when the folder was
    // removed and text is still empty.
    for (const std::string& note : notes)
        text += (text.empty() ? "" : "\r\r") + note;
    return text;
}

std::string RefusalMessage(const std::string& why)
{
    return "Cleanup finishes an uninstallation of Skerrow FTP and works only when the "
           "uninstaller SkwUnins starts it.\rNothing was removed: " +
           why + ".";
}
