#pragma once
// The classic number-to-text form of the settings file and the job string.
#include <string>

// Single-precision value: leading blank unless negative, at most 7 significant
// digits, no point for whole numbers, no zero before the point below 1 (" .47").
std::string NumberText(double value);
// Whole number in the same form (" 1", "-1", " 0").
std::string NumberText(long long value);
inline std::string NumberText(int value) { return NumberText(static_cast<long long>(value)); }
// Lenient reading: leading blanks skipped, the longest numeric prefix, otherwise 0.
double NumberValue(const std::string& text);
