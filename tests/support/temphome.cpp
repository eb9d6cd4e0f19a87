/*
 * Points the environment of a test at a temporary tree and puts it back afterwards. Each change
 * goes through setVariable(), which logs the earlier value in m_saved for the destructor to
 * replay. Two free functions copy files into such a tree and list what it holds.
 */
#include "tests/support/temphome.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TempHome::TempHome()
{
    setVariable("HOME", m_tree.path());
    setVariable("XDG_CONFIG_HOME", config());
    setVariable("XDG_DATA_HOME", data());
    fs::create_directories(config());
    fs::create_directories(data());
    std::ofstream(config() + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n";
}

TempHome::~TempHome()
{
    // Backwards, so a variable set twice ends at its first value: unset, then "1", then "2" is
    // undone to "1" and then to unset.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void TempHome::setVariable(const std::string& name, const std::string& value)
{
    const char* old = std::getenv(name.c_str());
    // Copied before setenv can invalidate old; nullopt keeps "was unset" apart from "was empty".
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

bool CopyFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const std::string& name : names) {
        fs::copy_file(fs::path(from) / name, fs::path(to) / name,
                      fs::copy_options::overwrite_existing, ec);
        if (ec)
            return false;
    }
    return true;
}

std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().lexically_relative(folder).string();
        // A link to a folder gets no "/" and is not entered.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
