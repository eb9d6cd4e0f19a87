#pragma once
#include <cstdint>

// Milliseconds on a monotonic clock.
uint64_t TickCount();
// Returns after ms milliseconds; nothing else is processed meanwhile.
void Pause(uint16_t ms);
