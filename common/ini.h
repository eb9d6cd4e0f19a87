#pragma once
// Private-profile (INI) files: sections and keys found without regard to case,
// values trimmed of blanks and one pair of enclosing quotes, existing keys rewritten
// in place, new ones appended. Every write replaces the file atomically through
// "Temp.Ini" in the file's folder.
#include <string>

constexpr int IniBufferSize = 1000;

// The value of key in section, or defaultValue when absent; cut to bufferSize - 1 characters.
std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue, int bufferSize = IniBufferSize);
// Writes key = value in section; false when the file could not be replaced.
bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value);
