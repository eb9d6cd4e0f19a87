#pragma once
// Sums of sizes a server gives: a listing can claim any size, and a sum that wrapped
// around would show a small total for a huge job. They stop at the largest value.
#include <cstdint>
#include <limits>

inline uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

// A signed total (the job string's byte count) stays at the largest int64_t; a negative
// total is taken as 0.
inline int64_t SaturatingAdd(int64_t total, uint64_t bytes)
{
    const uint64_t base = total < 0 ? 0 : static_cast<uint64_t>(total);
    const uint64_t sum = SaturatingAdd(base, bytes);
    constexpr auto top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(sum > top ? top : sum);
}
