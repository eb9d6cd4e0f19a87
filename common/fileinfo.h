#pragma once
#include <string>

// True when path names an existing file that is not a folder (links followed);
// fills the size and date texts then.
bool GetFileInfo(const std::string& path, std::string& sizeText, std::string& dateText);
// True when the folder can be opened and entered; the process's current folder never changes.
bool FolderExists(const std::string& path);
