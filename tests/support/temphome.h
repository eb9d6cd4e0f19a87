#pragma once
// A home of its own for a test of what the setup and the uninstaller touch: HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME point into a temporary folder, and its
// user-dirs.dirs names a desktop folder "Work Desk" (not the default "Desktop", as on
// a desktop in another language). The variables are restored when it goes.
#include "tests/support/temptree.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    TempTree& tree() { return m_tree; }
    std::string home() const { return m_tree.path(); }
    std::string config() const { return m_tree.file(".config"); }
    std::string data() const { return m_tree.file(".local/share"); }
    std::string desktop() const { return m_tree.file("Work Desk"); }
    // The files of the menu group "Skerrow FTP".
    std::string menuFile() const { return config() + "/menus/applications-merged/skerrow-ftp.menu"; }
    std::string directoryFile() const
    {
        return data() + "/desktop-directories/skerrow-ftp.directory";
    }
    std::string itemFolder() const { return data() + "/applications/skerrow-ftp"; }

    // Sets a variable until the home goes (an empty value unsets it).
    void setVariable(const std::string& name, const std::string& value);

private:
    TempTree m_tree;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Copies the named files of one folder into another (made when missing), keeping
// their modes; false when one of them is missing.
bool CopyFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names);

// Every file below folder, as paths relative to it, sorted; folders end with "/".
std::vector<std::string> FilesBelow(const std::string& folder);
