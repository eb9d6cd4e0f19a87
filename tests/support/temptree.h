#pragma once
// A temporary folder for a test, removed with everything in it when the test ends.
#include <string>

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& path() const { return m_path; }
    // path() joined with a relative name.
    std::string file(const std::string& relative) const;
    // Writes a file (creating its folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& content);
    // Creates a folder (and its parents) and returns its full path.
    std::string mkdir(const std::string& relative);
    // The content of a file, or an empty text when it cannot be read.
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string m_path;
};
