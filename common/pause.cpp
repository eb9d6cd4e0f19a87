#include "common/pause.h"

#include <chrono>

uint64_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Pause(uint16_t ms)
{
    // A tight loop on purpose: nothing else runs while the caller waits.
    const uint64_t start = TickCount();
    while (TickCount() - start < ms) {
    }
}
