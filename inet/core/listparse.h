#pragma once
// Parsing of directory listings: LIST output of Unix, MS-DOS/IIS and EPLF servers, and
// MLSD facts (RFC 3659 section 7). Pure functions, no I/O.
#include <cstdint>
#include <string>

struct ListEntry {
    std::string name; // byte for byte, leading, inner and trailing blanks kept
    bool isDir = false;
    bool isLink = false;     // a symbolic link; name is without " -> target"
    std::string linkTarget;  // a link's target where the listing gives it, else empty
    uint64_t size = 0;
    // Last-write time as a file time (100-ns since 1601). The server's own clock fields
    // are kept as they are (no zone conversion), so the client shows the date the server
    // gives; 0 when the listing has no date.
    uint64_t lastWrite = 0;
    bool readOnly = false; // the listing says the user may not write it
};

// One LIST line. False for lines that are no entry ("total 12", blank lines, garbage); the
// entry is then left as it was. A trailing CR or LF is dropped.
// nowUnix is the current time: a date without a year takes the nearest year not in the future,
// where up to one day ahead still counts as now (the server's zone may be ahead of ours).
// Unix names start after exactly one blank following the time or year (ls pads the year on
// its left); MS-DOS two-digit years below 70 are 20xx, the others 19xx.
bool ParseListLine(const std::string& line, int64_t nowUnix, ListEntry& entry);
// One MLSD line ("fact=value;fact=value; name"). False when it names no entry (no name);
// "cdir" and "pdir" come back as "." and "..". A file whose perm fact lacks "w" is read-only.
bool ParseMlsdLine(const std::string& line, ListEntry& entry);
// Windows wildcard rules: "*" any run, "?" one character, "*.*" matches every name
// (also names without a dot), case-insensitive for ASCII. A folder before the pattern
// ("/pub/*.*") is ignored; an empty pattern matches everything. A pattern without wildcards
// is an exact, case-sensitive match, as FTP servers tell "README" from "readme".
bool WildcardMatch(const std::string& pattern, const std::string& name);
