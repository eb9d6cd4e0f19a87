#pragma once
// The settings file "SkerrowFTP.Ini" of the program folder.
#include <string>

constexpr const char* SettingsFileName = "SkerrowFTP.Ini";
constexpr const char* TempSettingsFileName = "Temp.Ini";

// The folder that holds the running executable (from /proc/self/exe).
std::string ProgramFolder();
// Tests point the program folder elsewhere; an empty text returns to the executable's folder.
void SetProgramFolder(const std::string& folder);
// The program folder joined with a file name, the name found there without regard to case.
std::string ProgramFile(const std::string& name);
std::string SettingsFilePath();

// value = the stored value, or defaultValue when it is absent, empty or exactly "Error".
void ReadSetting(const std::string& section, const std::string& key, std::string& value,
                 const std::string& defaultValue);
void WriteSetting(const std::string& section, const std::string& key, const std::string& value);
// Start-up: completes or discards a write interrupted between "Temp.Ini" and the rename.
void RecoverSettingsFile();
