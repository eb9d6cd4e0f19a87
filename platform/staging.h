#pragma once
// The staging folder of a server-side copy: a folder of the program's own where a
// server file waits between its download and its upload.
//
// It is this user's alone (mode 0700, never a link), it is emptied of its regular
// files only (nothing is followed: a link or a folder in it stays untouched), and a
// name that comes from a server is used in it only when it stays a plain name there.
#include <string>

namespace Staging {

// Makes the folder (mode 0700) or takes the one that is there: it must be a real
// folder of this user, not a link, and its mode becomes 0700. Then removes the
// regular files in it. Returns 0, or the errno value of what went wrong (ENOTDIR
// for a link or another kind of item, EPERM for a folder of another user).
int PrepareStagingFolder(const std::string& folder);

// The path in folder for a file of that name; empty when the name is no plain name
// (empty, ".", "..", holding "/" or NUL), so that no server's name leads elsewhere.
std::string StagingFile(const std::string& folder, const std::string& name);

} // namespace Staging
