/*
 * Gives fixed answers, except the system folder, which follows ProgramFolder.
 */
#include "platform/system.h"

#include "common/settings.h"

namespace platform {
std::string systemFolder() { return ProgramFolder(); }
std::string windowsFolder() { return "/"; }
std::string windowsKind() { return "NT"; }
} // namespace platform
