#pragma once
#include <string>

namespace platform {
// The folder that holds the Internet library: the program folder.
std::string systemFolder();
// The folder the system lives in: the root of the file system.
std::string windowsFolder();
// The kind of system, as the setup tells them apart: "NT", a desktop of one user's own.
std::string windowsKind();
} // namespace platform
