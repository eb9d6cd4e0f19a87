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

// Holds the exclusive lock that every writer of an INI file in folder takes around its
// read-modify-write (an flock on the folder itself, so no lock file is left behind).
// All writers of one folder share its "Temp.Ini", hence one lock per folder.
class IniFolderLock
{
public:
    explicit IniFolderLock(const std::string& folder);
    ~IniFolderLock();
    IniFolderLock(const IniFolderLock&) = delete;
    IniFolderLock& operator=(const IniFolderLock&) = delete;

    bool locked() const { return m_locked; }
    // The open folder, for an fsync after a rename; -1 when it could not be opened.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_locked = false;
};
