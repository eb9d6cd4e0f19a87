#include "platform/earlyfonts.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace EarlyFonts {

namespace {

std::thread& reader()
{
    static std::thread t;
    return t;
}

} // namespace

void Begin()
{
    // Qt's font database takes the configuration that FcInit makes current.
    if (!reader().joinable())
        reader() = std::thread([] { FcInit(); });
}

void Ready()
{
    if (reader().joinable())
        reader().join();
}

} // namespace EarlyFonts
