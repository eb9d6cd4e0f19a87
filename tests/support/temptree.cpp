/*
 * Makes a uniquely named folder, resolves the names a test gives against it, and removes it in the
 * destructor. Names must be relative, as joining an absolute path would discard m_path.
 */
#include "temptree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempTree::TempTree()
{
    // mkdtemp replaces the six X in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "skwtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempTree::~TempTree()
{
    std::error_code ec;
    // Give back write permission a test may have taken away, so removal works.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A folder is visited before it is opened, so the added rights come in time. Links are
        // skipped because permissions() would change their target, perhaps outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

std::string TempTree::file(const std::string& relative) const
{
    return (fs::path(m_path) / relative).string();
}

std::string TempTree::write(const std::string& relative, const std::string& content)
{
    fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p.string();
}

std::string TempTree::mkdir(const std::string& relative)
{
    fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p);
    return p.string();
}

std::string TempTree::read(const std::string& relative) const
{
    // A file that cannot be opened puts nothing into s.
    std::ifstream in(fs::path(m_path) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempTree::exists(const std::string& relative) const
{
    std::error_code ec;
    return fs::exists(fs::path(m_path) / relative, ec);
}
