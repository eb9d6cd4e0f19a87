#include "platform/shell.h"

#include "common/localio.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"
#include "platform/shelldialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Shell {
namespace {

struct Hooks
{
    StepHook step;
    FaultHook fault;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

std::string enc(const QString& s)
{
    return NameBytes(s);
}
QString dec(const std::string& s)
{
    return NameText(s);
}
// A name as the messages show it: a name of a few hundred characters would make a box
// wider than the screen and cut off its end, so a long one keeps its start and its end
// (where the extension is) around an ellipsis.
QString shown(const std::string& s)
{
    constexpr qsizetype Longest = 64, Kept = 30;
    const QString text = ShownName(NameText(s));
    if (text.size() <= Longest)
        return text;
    qsizetype head = Kept, tail = Kept;
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

// An open descriptor, closed when it goes.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// An absolute path without repeated or trailing slashes. "." and ".." components are
// kept for the kernel to resolve: resolving them by text would go wrong across links.
std::string normalise(const QString& path)
{
    std::string in = enc(path);
    if (in.empty() || in.front() != '/')
        in = enc(QDir::currentPath()) + "/" + in;
    std::string out;
    for (char c : in)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool validName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int injected(Call call, const std::string& path)
{
    return hooks().fault ? hooks().fault(call, dec(path)) : 0;
}

// rename(2) that never replaces an existing item (RENAME_NOREPLACE, with a check
// beforehand on file systems that lack it). Returns 0 or an errno value.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (int e = injected(Call::Rename, from))
        return e;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The names in the folder open at fd (which stays open), sorted, without "." and "..".
int listFolderAt(int fd, std::vector<std::string>& names);

// The names in a folder, sorted, without "." and "..". The folder is opened without
// following a link, so a folder swapped for a link is not walked into.
int listFolder(const std::string& path, std::vector<std::string>& names)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int e = listFolderAt(fd, names);
    ::close(fd);
    return e;
}

int listFolderAt(int folderFd, std::vector<std::string>& names)
{
    const int fd = ::dup(folderFd);
    if (fd < 0)
        return errno;
    ::lseek(fd, 0, SEEK_SET);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    names.clear();
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int e = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return e;
}

void copyTimes(int fd, const struct stat& st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

constexpr size_t BlockSize = 1 << 20;

class Operation
{
public:
    explicit Operation(FileOperation& op)
        : m_op(op), m_move(op.operation == FO_MOVE),
          m_progress(!(op.flags & FOF_SILENT), op.flags & FOF_SIMPLEPROGRESS, windowTitle(),
                     windowTitle() + QStringLiteral("..."))
    {
    }

    int run()
    {
        m_op.fAnyOperationsAborted = false;
        switch (m_op.operation) {
        case FO_COPY:
        case FO_MOVE:
            runCopyMove();
            break;
        case FO_DELETE:
            runDelete();
            break;
        case FO_RENAME:
            runRename();
            break;
        default:
            m_result = EINVAL;
            break;
        }
        if (m_result == 0 && m_op.fAnyOperationsAborted)
            m_result = ResultCancelled;
        return m_result;
    }

private:
    // The operation's words: the progress title, the verb of a failure and its title.
    struct Words
    {
        const char* title;
        const char* verb;
        const char* errorTitle;
    };
    const Words& words() const
    {
        static const Words copy{"Copying", "copy", "Error Copying File"};
        static const Words move{"Moving", "move", "Error Moving File"};
        static const Words remove{"Deleting", "delete", "Error Deleting File"};
        static const Words rename{"Renaming", "rename", "Error Renaming File"};
        switch (m_op.operation) {
        case FO_COPY:
            return copy;
        case FO_MOVE:
            return move;
        case FO_DELETE:
            return remove;
        default:
            return rename;
        }
    }
    QString windowTitle() const { return QLatin1String(words().title); }
    QString verb() const { return QLatin1String(words().verb); }
    QString errorTitle() const { return QLatin1String(words().errorTitle); }

    // Reports the failure on path (reason, or the text of err) and stops the operation.
    // Always returns false, so callers can return fail(...).
    bool fail(const std::string& path, int err, const QString& reason = {})
    {
        if (m_result == 0)
            m_result = err ? err : EIO;
        if (!(m_op.flags & FOF_NOERRORUI)) {
            const QString why =
                reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(err)) : reason;
            MsgBox::show(QStringLiteral("Cannot %1 '%2': %3").arg(verb(), shown(nameOf(path)), why),
                         MsgBox::OK, MsgBox::Critical, errorTitle());
        }
        return false;
    }

    bool cancel()
    {
        m_op.fAnyOperationsAborted = true;
        return false;
    }

    // Before each item: the test hook and the progress dialog may cancel here.
    bool step(const std::string& path)
    {
        if (hooks().step && hooks().step(dec(path)))
            return cancel();
        const QString label = QStringLiteral("%1 '%2'").arg(windowTitle(), shown(nameOf(path)));
        if (!m_progress.step(label))
            return cancel();
        return true;
    }

    bool advance(qint64 units) { return m_progress.advance(units) || cancel(); }

    // Paths from the caller, made absolute; false (reported) when one is unusable.
    bool takePaths(std::vector<std::string>& out)
    {
        for (const QString& p : m_op.from) {
            const std::string path = normalise(p);
            if (p.isEmpty() || p.contains(QChar(0)) || !validName(nameOf(path)))
                return fail(enc(p), EINVAL, QStringLiteral("The name is not valid."));
            out.push_back(path);
        }
        if (out.empty()) {
            m_result = EINVAL;
            return false;
        }
        return true;
    }

    // ---- delete ----------------------------------------------------------------------

    void runDelete()
    {
        std::vector<std::string> paths;
        if (!takePaths(paths))
            return;
        for (const auto& p : paths) {
            struct stat st;
            if (::lstat(p.c_str(), &st) != 0) {
                fail(p, errno);
                return;
            }
        }
        const bool toTrash = m_op.flags & FOF_ALLOWUNDO;
        if (!(m_op.flags & FOF_NOCONFIRMATION)) {
            QStringList qpaths;
            for (const auto& p : paths)
                qpaths << dec(p);
            const auto answer =
                MsgBox::show(deleteQuestion(qpaths, toTrash), MsgBox::YesNo,
                             toTrash ? MsgBox::Question : MsgBox::Exclamation,
                             paths.size() > 1 ? QStringLiteral("Confirm Multiple File Delete")
                             : isFolder(paths.front()) ? QStringLiteral("Confirm Folder Delete")
                                                       : QStringLiteral("Confirm File Delete"));
            if (answer != MsgBox::AnsYes) {
                cancel();
                return;
            }
        }
        if (toTrash) {
            m_progress.setTotal(static_cast<qint64>(paths.size()));
            for (const auto& p : paths)
                if (!trashItem(p))
                    return;
        } else {
            qint64 items = 0;
            for (const auto& p : paths)
                items += countItems(p);
            m_progress.setTotal(items);
            for (const auto& p : paths)
                if (!removeTree(p))
                    return;
        }
    }

    static bool isFolder(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    static qint64 countItems(const std::string& path)
    {
        qint64 n = 1;
        std::vector<std::string> names;
        if (isFolder(path) && listFolder(path, names) == 0)
            for (const auto& name : names)
                n += countItems(join(path, name));
        return n;
    }

    bool trashItem(const std::string& path)
    {
        if (!step(path))
            return false;
        if (int e = injected(Call::Remove, path))
            return fail(path, e);
        struct stat st;
        // QFile takes its path as UTF-8: a path that is not would name another item.
        const bool utf8 = QString::fromUtf8(QByteArray::fromStdString(path)).toStdString() == path;
        if (::lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || !utf8))
            return trashByHand(path) && advance(1);
        // The freedesktop trash keeps the item with its original path in a .trashinfo
        // file, so the desktop's trash can restore it. QFile makes the home trash only
        // inside an existing data folder; without one (a new account has no
        // ~/.local/share) it puts the item in "files" and "info" under the working
        // folder. The data folder is made first, which the freedesktop trash rules allow.
        if (!QDir().mkpath(dataHome()))
            return fail(path, EACCES,
                        QStringLiteral("It cannot be moved to the Trash (%1 cannot be made).")
                            .arg(dataHome()));
        QFile file(dec(path));
        if (!file.moveToTrash())
            return fail(
                path, EIO,
                QStringLiteral("It cannot be moved to the Trash (%1).").arg(file.errorString()));
        return advance(1);
    }

    // A link goes to the home trash as the link itself. QFile::moveToTrash looks at
    // what a link points to (and refuses a dangling one), and it cannot name a path that
    // is not UTF-8, so these are done here, by the freedesktop trash specification.
    // $XDG_DATA_HOME, or ~/.local/share where it is unset or not absolute.
    static QString dataHome()
    {
        const QString set = qEnvironmentVariable("XDG_DATA_HOME");
        return set.startsWith(QLatin1Char('/')) ? set : QDir::homePath() + QStringLiteral("/.local/share");
    }

    bool trashByHand(const std::string& path)
    {
        const std::string trash = enc(dataHome()) + "/Trash";
        QDir().mkpath(dataHome());
        for (const std::string& dir : {enc(dataHome()), trash, trash + "/files", trash + "/info"})
            if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                return fail(path, errno);
        struct stat here, there;
        if (::stat(parentOf(path).c_str(), &here) != 0 ||
            ::stat((trash + "/files").c_str(), &there) != 0)
            return fail(path, errno);
        if (here.st_dev != there.st_dev)
            return fail(path, EXDEV,
                        QStringLiteral("It cannot be moved to the Trash (the Trash is on "
                                       "another volume)."));
        // The info file is created first and exclusively: it reserves the name.
        const std::string name = nameOf(path);
        std::string slot;
        int fd = -1;
        for (int n = 1; fd < 0; ++n) {
            slot = n == 1 ? name : name + "." + std::to_string(n);
            fd = ::open((trash + "/info/" + slot + ".trashinfo").c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                return fail(path, errno);
        }
        const std::string info =
            "[Trash Info]\nPath=" +
            QByteArray::fromStdString(path).toPercentEncoding("/").toStdString() +
            "\nDeletionDate=" +
            QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toStdString() + "\n";
        const bool written =
            ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
        ::close(fd);
        const std::string infoPath = trash + "/info/" + slot + ".trashinfo";
        if (!written) {
            ::unlink(infoPath.c_str());
            return fail(path, EIO);
        }
        if (::rename(path.c_str(), (trash + "/files/" + slot).c_str()) != 0) {
            const int e = errno;
            ::unlink(infoPath.c_str());
            return fail(path, e);
        }
        return true;
    }

    // Deletes path for good, deepest items first; a link is removed, never followed.
    bool removeTree(const std::string& path) { return removeAll(path, true); }

    // Removes path and all below it, deepest items first; a link is removed, never
    // followed. counted: each item is a step that may cancel and advances the progress.
    bool removeAll(const std::string& path, bool counted)
    {
        const int parent =
            ::open(parentOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return fail(path, errno);
        const bool ok = removeAt(parent, nameOf(path), path, counted);
        ::close(parent);
        return ok;
    }

    // Removes the item name of the folder open at folderFd (path is its full path, for
    // the messages and the hooks). Every step works relative to the open folders and
    // follows no link, so a folder swapped for a link while the removal runs cannot
    // lead it outside the tree: what is removed is always inside the folders opened.
    bool removeAt(int folderFd, const std::string& name, const std::string& path, bool counted)
    {
        if (counted && !step(path))
            return false;
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(path, errno);
        if (S_ISDIR(st.st_mode)) {
            const int fd =
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return fail(path, errno);
            struct stat opened;
            // Swapped between the look and the open: not the folder that was looked at.
            if (::fstat(fd, &opened) != 0 || !sameItem(st, opened)) {
                ::close(fd);
                return fail(path, ENOTDIR);
            }
            std::vector<std::string> names;
            int e = listFolderAt(fd, names);
            for (size_t i = 0; !e && i < names.size(); ++i) {
                if (!removeAt(fd, names[i], join(path, names[i]), counted)) {
                    ::close(fd);
                    return false;
                }
            }
            ::close(fd);
            if (e)
                return fail(path, e);
        }
        int e = injected(Call::Remove, path);
        if (!e && ::unlinkat(folderFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            e = errno;
        if (e)
            return fail(path, e);
        return counted ? advance(1) : true;
    }

    // ---- rename ----------------------------------------------------------------------

    void runRename()
    {
        if (m_op.from.size() != 1 || m_op.to.isEmpty()) {
            m_result = EINVAL;
            return;
        }
        std::vector<std::string> paths;
        if (!takePaths(paths))
            return;
        const std::string& from = paths.front();
        const std::string to = normalise(m_op.to);
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            fail(from, errno);
            return;
        }
        // A rename stays in its folder: a new name holding "/" or being "." or ".."
        // would move the item elsewhere.
        if (m_op.to.contains(QChar(0)) || parentOf(to) != parentOf(from) ||
            !validName(nameOf(to))) {
            fail(from, EINVAL,
                 QStringLiteral("A name cannot be empty, '.' or '..', nor hold '/'."));
            return;
        }
        if (to == from)
            return;
        int e = renameNoReplace(from, to);
        struct stat other;
        if (e == EEXIST && ::lstat(to.c_str(), &other) == 0 && sameItem(st, other))
            // The same item under another letter case, on a volume blind to case.
            e = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (e == EEXIST || e == ENOTEMPTY)
            fail(from, e,
                 QStringLiteral("An item named '%1' already exists.").arg(shown(nameOf(to))));
        else if (e)
            fail(from, e);
    }

    // ---- copy and move ---------------------------------------------------------------
    //
    // Every item is reached relative to the folder open above it, and nothing is
    // followed: a folder of either tree swapped for a link while the operation runs
    // cannot lead it outside the trees it opened, to read from there or to write there.

    // An item: the folder open above it, its name there and its full path (for the
    // messages and the hooks only).
    struct At
    {
        int dir;
        std::string name;
        std::string path;
        At child(int fd, const std::string& childName) const
        {
            return At{fd, childName, join(path, childName)};
        }
    };

    // Opens the folder at a without following a link; when expected is given, it must
    // still be the item that was looked at (else ENOTDIR). A folder that is only written
    // into (pathOnly) needs no read permission: it is never listed.
    static int openFolderAt(const At& a, const struct stat* expected, int& err,
                            bool pathOnly = false)
    {
        const int fd = ::openat(a.dir, a.name.c_str(),
                                (pathOnly ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW |
                                    O_CLOEXEC);
        if (fd < 0) {
            err = errno == ELOOP ? ENOTDIR : errno;
            return -1;
        }
        struct stat opened;
        if (expected && (::fstat(fd, &opened) != 0 || !sameItem(*expected, opened))) {
            ::close(fd);
            err = ENOTDIR;
            return -1;
        }
        return fd;
    }

    void runCopyMove()
    {
        std::vector<std::string> paths;
        if (!takePaths(paths))
            return;
        if (m_op.to.isEmpty() || m_op.to.contains(QChar(0))) {
            fail(paths.front(), EINVAL, QStringLiteral("No destination folder was given."));
            return;
        }
        const std::string dest = normalise(m_op.to);
        // The destination is the folder the user chose, links on its way included.
        const Fd destFd(::open(dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!destFd.ok()) {
            fail(paths.front(), errno,
                 QStringLiteral("The destination folder '%1' does not exist.")
                     .arg(ShownName(NameText(dest))));
            return;
        }
        qint64 total = 0;
        std::vector<Fd> parents;
        for (const auto& p : paths) {
            // The folders above the items and the destination are only worked in, never
            // listed: opened for their path alone, they need no read permission.
            parents.emplace_back(::open(parentOf(p).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!parents.back().ok()) {
                fail(p, errno);
                return;
            }
            total += m_move ? 1 : countUnits(parents.back().get(), nameOf(p));
        }
        m_progress.setTotal(total);

        const std::string realDest = realPath(dest);
        for (size_t i = 0; i < paths.size(); ++i) {
            const At src{parents[i].get(), nameOf(paths[i]), paths[i]};
            struct stat st;
            if (::fstatat(src.dir, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(src.path, errno);
                return;
            }
            if (S_ISDIR(st.st_mode)) {
                const std::string realSrc = realPath(src.path);
                if (realDest == realSrc) {
                    fail(src.path, EINVAL,
                         QStringLiteral("The destination folder is the same as the source "
                                        "folder."));
                    return;
                }
                if (realDest.compare(0, realSrc.size() + 1, join(realSrc, "")) == 0) {
                    fail(src.path, EINVAL,
                         QStringLiteral("The destination folder is a subfolder of the "
                                        "source folder."));
                    return;
                }
            }
            if (!place(src, st, destFd.get(), dest, src.name))
                return;
            if (m_move && !advance(1))
                return;
        }
    }

    // Items and bytes at name in the folder open at dir, the units of a copy's progress.
    static qint64 countUnits(int dir, const std::string& name)
    {
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return 1;
        qint64 n = 1 + (S_ISREG(st.st_mode) ? st.st_size : 0);
        if (!S_ISDIR(st.st_mode))
            return n;
        int err = 0;
        const Fd fd(openFolderAt(At{dir, name, {}}, &st, err));
        std::vector<std::string> names;
        if (fd.ok() && listFolderAt(fd.get(), names) == 0)
            for (const auto& child : names)
                n += countUnits(fd.get(), child);
        return n;
    }

    // Puts src under the name in the folder open at folderFd (whose path is folder):
    // straight when the name is free, else by the rename-on-collision rule or the
    // user's answer to the replace question.
    bool place(const At& src, const struct stat& st, int folderFd, const std::string& folder,
               const std::string& name)
    {
        if (!step(src.path))
            return false;
        At dst{folderFd, name, join(folder, name)};
        struct stat dt;
        if (::fstatat(folderFd, name.c_str(), &dt, AT_SYMLINK_NOFOLLOW) == 0) {
            const bool same = sameItem(st, dt);
            if (same && m_move)
                return true; // already where it is to go
            if (m_op.flags & FOF_RENAMEONCOLLISION) {
                dst.name = freeName(folderFd, name, S_ISDIR(st.st_mode));
                dst.path = join(folder, dst.name);
            } else if (same) {
                return fail(src.path, EINVAL,
                            QStringLiteral("The source and destination are the same."));
            } else {
                const bool srcDir = S_ISDIR(st.st_mode);
                if (srcDir != S_ISDIR(dt.st_mode))
                    return fail(src.path, EEXIST,
                                srcDir ? QStringLiteral("A file of the same name exists "
                                                        "in the destination folder.")
                                       : QStringLiteral("A folder of the same name exists "
                                                        "in the destination folder."));
                ReplaceAnswer answer = ReplaceAnswer::YesToAll;
                if (!m_yesToAll && !(m_op.flags & FOF_NOCONFIRMATION))
                    answer = askReplace(NameText(dst.path), NameText(src.path), srcDir);
                switch (answer) {
                case ReplaceAnswer::Cancel:
                    return cancel();
                case ReplaceAnswer::No:
                    m_op.fAnyOperationsAborted = true;
                    return true;
                case ReplaceAnswer::YesToAll:
                    m_yesToAll = true;
                    break;
                case ReplaceAnswer::Yes:
                    break;
                }
                return srcDir ? merge(src, st, dst) : replace(src, st, dst);
            }
        }
        return m_move ? moveFresh(src, st, dst) : copyFresh(src, st, dst, false);
    }

    static std::string freeName(int folderFd, const std::string& name, bool isFolder)
    {
        const QString qname = NameText(name);
        for (int attempt = 1;; ++attempt) {
            const std::string candidate = NameBytes(copyName(qname, isFolder, attempt));
            struct stat st;
            if (::fstatat(folderFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return candidate;
        }
    }

    // A name not taken yet in the folder open at folderFd, for a temporary item beside
    // a target; the item is then made there exclusively.
    static std::string freshTempName(int folderFd)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".skw-part-";
            for (int i = 0; i < 8; ++i)
                name += letters[::arc4random_uniform(sizeof letters - 1)];
            struct stat st;
            if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                return name;
        }
        return {};
    }

    // A folder onto an existing folder: each item is placed in turn, asking again for
    // each that is taken. A moved folder is removed once it is empty.
    bool merge(const At& src, const struct stat& st, const At& dst)
    {
        int err = 0;
        const Fd from(openFolderAt(src, &st, err));
        if (!from.ok())
            return fail(src.path, err);
        const Fd into(openFolderAt(dst, nullptr, err, true));
        if (!into.ok())
            return fail(dst.path, err);
        std::vector<std::string> names;
        if (int e = listFolderAt(from.get(), names))
            return fail(src.path, e);
        for (const auto& name : names) {
            const At child = src.child(from.get(), name);
            struct stat cst;
            if (::fstatat(from.get(), name.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(child.path, errno);
            if (!place(child, cst, into.get(), dst.path, name))
                return false;
        }
        // Left in place when it still holds items the user chose not to replace.
        if (m_move && ::unlinkat(src.dir, src.name.c_str(), AT_REMOVEDIR) != 0 &&
            errno != ENOTEMPTY && errno != EEXIST)
            return fail(src.path, errno);
        return true;
    }

    // A file or link onto an existing file or link: the new content is written beside
    // it and renamed over it, so the existing one is never lost to a failed copy.
    bool replace(const At& src, const struct stat& st, const At& dst)
    {
        if (m_move) {
            int e = injected(Call::Rename, src.path);
            if (!e && ::renameat(src.dir, src.name.c_str(), dst.dir, dst.name.c_str()) != 0)
                e = errno;
            if (!e)
                return true;
            if (e != EXDEV)
                return fail(src.path, e);
        }
        const std::string tempName = freshTempName(dst.dir);
        if (tempName.empty())
            return fail(dst.path, EEXIST);
        const At temp{dst.dir, tempName, join(parentOf(dst.path), tempName)};
        if (!copyFresh(src, st, temp, true, dst.path))
            return false;
        if (::renameat(temp.dir, temp.name.c_str(), dst.dir, dst.name.c_str()) != 0) {
            const int e = errno;
            ::unlinkat(temp.dir, temp.name.c_str(), 0);
            return fail(dst.path, e);
        }
        return m_move ? removeSource(src) : true;
    }

    // Moves src to the free name dst: a rename within one file system; across file
    // systems a copy, and the source is deleted only after all of it was copied.
    bool moveFresh(const At& src, const struct stat& st, const At& dst)
    {
        const int e = renameNoReplaceAt(src, dst);
        if (e == 0)
            return true;
        if (e != EXDEV)
            return fail(src.path, e);
        if (!copyFresh(src, st, dst, true))
            return false;
        return removeSource(src);
    }

    // renameat2 that never replaces an existing item (RENAME_NOREPLACE, with a check
    // beforehand on file systems that lack it). Returns 0 or an errno value.
    static int renameNoReplaceAt(const At& from, const At& to)
    {
        if (int e = injected(Call::Rename, from.path))
            return e;
        if (::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE) ==
            0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        struct stat st;
        if (::fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        return ::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) == 0 ? 0 : errno;
    }

    // The copy of a moved item is complete: the source goes, deepest items first. No
    // cancel is taken here, since stopping half-way would leave parts in both places.
    bool removeSource(const At& src) { return removeAt(src.dir, src.name, src.path, false); }

    // Quietly removes what this operation made at name in the folder open at dir (a
    // copy that did not complete), so that the destination is as it was. Nothing is
    // followed: a link put in its place goes as a link.
    static void discard(int dir, const std::string& name)
    {
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            int err = 0;
            const Fd fd(openFolderAt(At{dir, name, {}}, &st, err));
            std::vector<std::string> names;
            if (fd.ok() && listFolderAt(fd.get(), names) == 0)
                for (const auto& child : names)
                    discard(fd.get(), child);
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }

    // Copies src to dst, which does not exist. With discardOnFailure everything made
    // at dst is removed again when the copy does not complete (a move keeps its source
    // whole and leaves no half copy). shownAs is the path errors and faults use for dst.
    bool copyFresh(const At& src, const struct stat& st, const At& dst, bool discardOnFailure,
                   const std::string& shownAs = {})
    {
        const std::string& shown = shownAs.empty() ? dst.path : shownAs;
        if (S_ISREG(st.st_mode))
            return copyFile(src, st, dst, shown);
        if (S_ISLNK(st.st_mode))
            return copyLink(src, st, dst, shown);
        if (!S_ISDIR(st.st_mode))
            return fail(src.path, EINVAL, QStringLiteral("It is not a file, folder or link."));

        if (::mkdirat(dst.dir, dst.name.c_str(), 0700) != 0)
            return fail(shown, errno);
        int err = 0;
        bool ok = true;
        const Fd into(openFolderAt(dst, nullptr, err));
        if (!into.ok())
            ok = fail(shown, err);
        const Fd from(ok ? openFolderAt(src, &st, err) : -1);
        if (ok && !from.ok())
            ok = fail(src.path, err);
        std::vector<std::string> names;
        if (ok)
            if (int e = listFolderAt(from.get(), names))
                ok = fail(src.path, e);
        for (size_t i = 0; ok && i < names.size(); ++i) {
            const At child = src.child(from.get(), names[i]);
            struct stat cst;
            if (::fstatat(from.get(), names[i].c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                ok = fail(child.path, errno);
            else
                ok = step(child.path) &&
                     copyFresh(child, cst, dst.child(into.get(), names[i]), false);
        }
        if (!ok) {
            if (discardOnFailure)
                discard(dst.dir, dst.name);
            return false;
        }
        ::fchmod(into.get(), st.st_mode & 07777);
        copyTimes(into.get(), st);
        return true;
    }

    bool copyLink(const At& src, const struct stat& st, const At& dst, const std::string& shown)
    {
        std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlinkat(src.dir, src.name.c_str(), target.data(), target.size());
            if (n < 0)
                return fail(src.path, errno);
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.c_str(), dst.dir, dst.name.c_str()) != 0)
            return fail(shown, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(dst.dir, dst.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return advance(1);
    }

    bool copyFile(const At& src, const struct stat& st, const At& dst, const std::string& shown)
    {
        // O_NONBLOCK: an item swapped for a FIFO meanwhile must not hang the open; it is
        // refused below as no regular file.
        const Fd in(::openat(src.dir, src.name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in.ok())
            return fail(src.path, errno == ELOOP ? EINVAL : errno);
        struct stat opened;
        if (::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            return fail(src.path, EINVAL, QStringLiteral("It is not a file, folder or link."));
        ::fcntl(in.get(), F_SETFL, 0);
        const int out = ::openat(dst.dir, dst.name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return fail(shown, errno);
        if (m_buffer.empty())
            m_buffer.resize(BlockSize);

        int err = 0;
        std::string errPath;
        bool cancelled = false;
        for (;;) {
            ssize_t n;
            if ((err = injected(Call::Read, src.path)) != 0) {
                errPath = src.path;
                break;
            }
            do
                n = ::read(in.get(), m_buffer.data(), m_buffer.size());
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                err = errno;
                errPath = src.path;
                break;
            }
            if (n == 0)
                break;
            if ((err = injected(Call::Write, shown)) != 0 ||
                (err = WriteFully(out, m_buffer.data(), static_cast<size_t>(n))) != 0) {
                errPath = shown;
                break;
            }
            if (!advance(n)) {
                cancelled = true;
                break;
            }
        }
        if (!err && !cancelled) {
            ::fchmod(out, st.st_mode & 0777);
            copyTimes(out, st);
        }
        // close() reports write errors that a network or full volume delays to the end.
        if (::close(out) != 0 && !err && !cancelled) {
            err = errno;
            errPath = shown;
        }
        if (err || cancelled) {
            ::unlinkat(dst.dir, dst.name.c_str(), 0);
            return cancelled ? false : fail(errPath, err);
        }
        return advance(1);
    }

    FileOperation& m_op;
    const bool m_move;
    int m_result = 0;
    bool m_yesToAll = false;
    Progress m_progress;
    std::vector<char> m_buffer;
};

} // namespace

void setStepHook(StepHook hook)
{
    hooks().step = std::move(hook);
}
void setFaultHook(FaultHook hook)
{
    hooks().fault = std::move(hook);
}

QString copyName(const QString& name, bool isFolder, int attempt)
{
    // The extension stays at the end, so the copy still opens with the same program;
    // a leading dot alone (".profile") is no extension.
    const qsizetype dot = isFolder ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString copy =
        attempt <= 1 ? QStringLiteral(" - Copy") : QStringLiteral(" - Copy (%1)").arg(attempt);
    return stem + copy + ext;
}

QString deleteQuestion(const QStringList& paths, bool toTrash)
{
    if (paths.size() != 1)
        return toTrash ? QStringLiteral("Are you sure you want to send these %1 items to the "
                                        "Trash?")
                             .arg(paths.size())
                       : QStringLiteral("Are you sure you want to permanently delete these "
                                        "%1 items?")
                             .arg(paths.size());
    const std::string path = normalise(paths.front());
    const QString name = shown(nameOf(path));
    struct stat st;
    const bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder)
        return toTrash ? QStringLiteral("Are you sure you want to send the folder '%1' and "
                                        "all its contents to the Trash?")
                             .arg(name)
                       : QStringLiteral("Are you sure you want to permanently delete the "
                                        "folder '%1' and all its contents?")
                             .arg(name);
    return toTrash ? QStringLiteral("Are you sure you want to send '%1' to the Trash?").arg(name)
                   : QStringLiteral("Are you sure you want to permanently delete '%1'?").arg(name);
}

int fileOperation(FileOperation& op)
{
    Operation operation(op);
    return operation.run();
}

} // namespace Shell

bool ShellDelete(const QStringList& paths, bool permanent, uint16_t extraFlags)
{
    Shell::FileOperation op;
    op.operation = Shell::FO_DELETE;
    op.from = paths;
    op.flags = Shell::FOF_SILENT | Shell::FOF_SIMPLEPROGRESS | extraFlags;
    if (!permanent)
        op.flags |= Shell::FOF_ALLOWUNDO;
    // A failure counts as not done too: the callers keep an item's node exactly when
    // this reports that not everything was deleted.
    const int result = Shell::fileOperation(op);
    return op.fAnyOperationsAborted || result != 0;
}

int ShellRename(const QString& oldPath, const QString& newPath, uint16_t flags)
{
    Shell::FileOperation op;
    op.operation = Shell::FO_RENAME;
    op.from = QStringList{oldPath};
    op.to = newPath;
    op.flags = flags;
    return Shell::fileOperation(op);
}

bool ShellCopyMoveFiles(bool move, const QStringList& sources, const QString& destFolder,
                        uint16_t flags)
{
    Shell::FileOperation op;
    op.operation = move ? Shell::FO_MOVE : Shell::FO_COPY;
    op.from = sources;
    op.to = destFolder;
    op.flags = flags;
    const int result = Shell::fileOperation(op);
    return op.fAnyOperationsAborted || result != 0;
}
