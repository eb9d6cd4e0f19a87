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

// The most a local file system here takes: a name of NAME_MAX bytes, a path of PATH_MAX
// bytes with its NUL.
constexpr size_t LocalNameMax = 255;
constexpr size_t LocalPathMax = 4095;
// Why `name` cannot be made in the local folder `folder`: a name over LocalNameMax bytes,
// or a path over LocalPathMax bytes, in words; empty when it can.
std::string LocalPathProblem(const std::string& folder, const std::string& name);

// The partial file a download writes beside its target: "<name>.part", or where that
// would pass LocalNameMax, the name's first bytes (cut at a character's start), "~", 16
// hexadecimal digits of a hash of the whole name and ".part": the same target always
// gets the same partial name, so a later run finds the part again and resumes it.
std::string DownloadPartName(const std::string& name);
