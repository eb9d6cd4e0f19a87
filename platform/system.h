#pragma once
#include <string>

namespace platform {
// The folder that holds the Internet library: the program folder.
std::string systemFolder();
} // namespace platform
