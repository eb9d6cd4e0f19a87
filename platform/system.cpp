#include "platform/system.h"

#include "common/settings.h"

namespace platform {
std::string systemFolder() { return ProgramFolder(); }
} // namespace platform
