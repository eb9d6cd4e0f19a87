#include "protect.h"

#include "common/ini.h"
#include "common/localio.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t MacSize = crypto_secretbox_MACBYTES;
static_assert(std::char_traits<char>::length(ProtectedMarker) +
                      2 * (NonceSize + MacSize + MaxStoredPasswordBytes) <
                  static_cast<size_t>(IniBufferSize),
              "a stored password of the longest allowed length must read back whole");

// A key that wipes itself when it goes out of scope.
struct Key
{
    unsigned char bytes[KeySize];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}


// Creates path and any missing parents; new folders are private to the user.
// Why the key could not be used the last time this thread asked for it.
thread_local std::string t_keyProblem;

// Reads an existing key. absent is set only when there is no key file at all.
bool ReadKey(const std::string& path, Key& key, bool& absent)
{
    absent = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        absent = (errno == ENOENT);
        return false;
    }
    struct stat st
    {
    };
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(KeySize);
    // A key another user owns could have been planted to read what is sealed with it,
    // and one others may read or write is no secret: the first is refused, the second,
    // being the user's own, is made private again.
    if (ok && st.st_uid != geteuid()) {
        t_keyProblem = "The password key " + path + " belongs to another user (user id " +
                       std::to_string(st.st_uid) +
                       "), so it is not used: saved passwords cannot be read or saved until "
                       "the file is yours. They stay in the settings file as they are.";
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        t_keyProblem = "The password key " + path +
                       " can be read or changed by other users and could not be made "
                       "private, so it is not used. Saved passwords stay in the settings "
                       "file as they are.";
        ok = false;
    }
    size_t got = 0;
    while (ok && got < KeySize) {
        ssize_t n = read(fd, key.bytes + got, KeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

// Makes a new key file without ever exposing a half-written one: the key is written to a
// private temporary file and linked into place, which fails if another process won.
bool CreateKey(const std::string& folder, const std::string& path)
{
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    std::string temp = folder + "/key.XXXXXX";
    int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < KeySize) {
        ssize_t n = write(fd, key.bytes + done, KeySize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok)
        ok = fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    bool linked = ok && link(temp.c_str(), path.c_str()) == 0;
    bool lost = ok && !linked && errno == EEXIST;
    unlink(temp.c_str());
    if (linked) {
        int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return linked || lost;
}

// The current user's key, created when the user has none. An existing key file that
// cannot be used is never replaced: that would make every stored password unreadable.
bool UserKey(Key& key)
{
    if (!SodiumReady())
        return false;
    std::string home = ConfigHome();
    if (home.empty())
        return false;
    std::string folder = home + "/SkerrowFTP";
    std::string path = folder + "/key";
    t_keyProblem.clear();
    bool absent = false;
    if (ReadKey(path, key, absent))
        return true;
    if (!absent || !MakeFolders(folder) || !CreateKey(folder, path))
        return false;
    return ReadKey(path, key, absent);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string ConfigHome()
{
    // XDG Base Directory: a relative $XDG_CONFIG_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else {
        struct passwd pw
        {
        };
        struct passwd* result = nullptr;
        std::vector<char> buf(16384);
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
            pw.pw_dir && pw.pw_dir[0] == '/')
            base = pw.pw_dir;
    }
    if (base.empty())
        return "";
    return base + "/.config";
}

std::string KeyFileProblem()
{
    return t_keyProblem;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes)
{
    bytes.clear();
    if (hex.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>((hi << 4) | lo);
    }
    bytes = std::move(out);
    return true;
}

bool ProtectData(const std::string& plain, std::string& sealed)
{
    sealed.clear();
    Key key;
    if (!UserKey(key))
        return false;
    std::string out(NonceSize + MacSize + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, NonceSize);
    if (crypto_secretbox_easy(nonce + NonceSize,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                              nonce, key.bytes) != 0)
        return false;
    sealed = std::move(out);
    return true;
}

bool UnprotectData(const std::string& sealed, std::string& plain)
{
    plain.clear();
    if (sealed.size() < NonceSize + MacSize)
        return false;
    Key key;
    if (!UserKey(key))
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string out(sealed.size() - NonceSize - MacSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), nonce + NonceSize,
                                   sealed.size() - NonceSize, nonce, key.bytes) != 0)
        return false;
    plain = std::move(out);
    return true;
}

std::string ProtectPassword(const std::string& password)
{
    std::string sealed;
    if (!ProtectData(password, sealed))
        return "";
    return ProtectedMarker + ToHex(sealed);
}

StoredPassword PasswordFromStored(const std::string& stored, std::string& password)
{
    password.clear();
    const std::string_view marker = ProtectedMarker;
    if (stored.compare(0, marker.size(), marker) != 0) {
        password = stored;
        return StoredPassword::Plain;
    }
    std::string sealed;
    if (FromHex(stored.substr(marker.size()), sealed) && UnprotectData(sealed, password))
        return StoredPassword::Unprotected;
    password.clear();
    return StoredPassword::Refused;
}
