#pragma once
#include <cstdint>
#include <string>

// "999 ", "1.536 KB", "999.9 MB", ... : cut to five characters, never rounded.
std::string SizeText(uint64_t n);
