#pragma once
// Joining and splitting local (POSIX, "/") and server ("/") paths.
#include <string>

std::string JoinPath_Local(const std::string& folder, const std::string& name);
std::string JoinPath_Remote(const std::string& folder, const std::string& name);
// Fills parent and name; when the path holds no separator both keep what they held.
void SplitPath_Local(const std::string& path, std::string& parent, std::string& name);
void SplitPath_Remote(const std::string& path, std::string& parent, std::string& name);
// Removes the first blank of text (the argument changes too) and returns the result.
std::string RemoveFirstBlank(std::string& text);
