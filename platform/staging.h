#pragma once
// Private folders of the client: one made afresh for each server-side copy (where a
// server file waits between its download and its upload) and for each engine job (the
// file in which the engine names the files that arrived whole).
//
// Such a folder is this user's alone (mode 0700, made by mkdtemp under the user's
// runtime folder, or the cache folder where there is none), never a folder that was
// there before, and holds only what the client put in it; it is removed when its work
// ends. A name that comes from a server is used in it only when it stays a plain name.
#include <cstddef>
#include <string>

namespace Staging {

// Makes "<base>/SkerrowFTP-<purpose>-XXXXXX" with mkdtemp, base being $XDG_RUNTIME_DIR
// when it is a folder of this user, else $XDG_CACHE_HOME or ~/.cache (made, mode 0700,
// where missing). Returns its path, or empty with the errno value in error.
std::string MakePrivateFolder(const std::string& purpose, int& error);

// Removes such a folder: the regular files in it, then the folder itself. Nothing is
// followed (a link or a folder in it stays, and keeps the folder). Returns 0 or the
// errno value of what stayed.
int RemovePrivateFolder(const std::string& folder);

// Makes the empty file name in such a folder (mode 0600, never over something that is
// there). Its path, or empty.
std::string CreatePrivateFile(const std::string& folder, const std::string& name);
// Reads a file of such a folder whole (not through a link), up to limit bytes; false
// when it cannot be read or is longer.
bool ReadPrivateFile(const std::string& path, std::string& bytes, size_t limit);

// The size of a regular file (no link followed), -1 when there is none.
long long StagedSize(const std::string& path);

// The path in folder for a file of that name; empty when the name is no plain name
// (empty, ".", "..", holding "/" or NUL), so that no server's name leads elsewhere.
std::string StagingFile(const std::string& folder, const std::string& name);

// A private folder for the span of one piece of work: made on construction, removed
// on every way out.
class PrivateFolder
{
public:
    explicit PrivateFolder(const std::string& purpose) : m_path(MakePrivateFolder(purpose, m_error))
    {
    }
    ~PrivateFolder()
    {
        if (!m_path.empty())
            RemovePrivateFolder(m_path);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Empty when it could not be made; error() says why.
    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

private:
    int m_error = 0;
    std::string m_path;
};

} // namespace Staging
