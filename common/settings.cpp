#include "settings.h"

#include "fileinfo.h"
#include "ini.h"
#include "paths.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_folderMutex;
std::string g_folderOverride;

std::string ExecutableFolder()
{
    std::string target(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return ".";
    target.resize(static_cast<size_t>(n));
    std::string parent, name;
    SplitPath_Local(target, parent, name);
    return parent.empty() ? "." : parent;
}

bool EqualsNoCaseAscii(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

std::string ProgramFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_folderMutex);
        if (!g_folderOverride.empty())
            return g_folderOverride;
    }
    static const std::string folder = ExecutableFolder();
    return folder;
}

void SetProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_folderMutex);
    g_folderOverride = folder;
}

std::string ProgramFile(const std::string& name)
{
    const std::string folder = ProgramFolder();
    const std::string exact = JoinPath_Local(folder, name);
    struct stat st
    {
    };
    if (lstat(exact.c_str(), &st) == 0)
        return exact;

    // Names in the program folder are matched as the installation spells them whatever
    // letter case a caller uses ("SkerrowFTP.INI" finds "SkerrowFTP.Ini").
    std::vector<std::string> matches;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string entryName = entry->d_name;
            if (EqualsNoCaseAscii(entryName, name))
                matches.push_back(entryName);
        }
        closedir(dir);
    }
    if (matches.empty())
        return exact;
    // Several spellings of one name: take the same one every time.
    return JoinPath_Local(folder, *std::min_element(matches.begin(), matches.end()));
}

std::string SettingsFilePath()
{
    return ProgramFile(SettingsFileName);
}

void ReadSetting(const std::string& section, const std::string& key, std::string& value,
                 const std::string& defaultValue)
{
    value = IniRead(SettingsFilePath(), section, key, defaultValue, IniBufferSize);
    if (value.empty() || value == "Error")
        value = defaultValue;
}

void WriteSetting(const std::string& section, const std::string& key, const std::string& value)
{
    // Write failures (read-only file, full disk) are not reported; the program goes on.
    IniWrite(SettingsFilePath(), section, key, value);
}

void RecoverSettingsFile()
{
    const std::string folder = ProgramFolder();
    // Keep out a writer of another process that is between its Temp.Ini and its rename.
    IniFolderLock lock(folder);
    const std::string settings = ProgramFile(SettingsFileName);
    const std::string temp = ProgramFile(TempSettingsFileName);
    std::string sizeText, dateText;
    if (GetFileInfo(settings, sizeText, dateText)) {
        // The settings file survived: the left-over is an unfinished copy.
        unlink(temp.c_str());
    } else if (GetFileInfo(temp, sizeText, dateText)) {
        // The old file was gone when the write stopped: Temp.Ini is the only copy.
        std::rename(temp.c_str(), JoinPath_Local(folder, SettingsFileName).c_str());
    }
}
