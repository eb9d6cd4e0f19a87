#pragma once
// Parsing of directory listings: the LIST output of the server families met in practice
// (Unix and its variants, MS-DOS/IIS, EPLF, NetWare, OS/2, VxWorks, OS-9, VMS, MVS data
// sets and members, AS/400, HP NonStop, z/VM, Plan 9, routers' wfFtp and a few others) and
// MLSD facts (RFC 3659 section 7). Pure functions and a small reader, no I/O.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The server's system as its SYST reply names it (RFC 959 section 4.1.3), as far as it
// tells how to read lines whose form belongs to more than one family.
enum class ServerSystem { Unknown, Unix, Windows, Vms, Mvs, Vm, Os400, NonStop, Os2, Os9 };
// The whole reply text ("215 UNIX Type: L8"); Unknown for a refusal or anything else.
ServerSystem SystemOfSyst(std::string_view reply);

// One LIST line, of any family, without the server's system and without the lines around
// it. False for lines that are no entry ("total 12", blank lines, headers, garbage) and for
// lines of which a date, a size or a mode cannot be read in full (never an entry with part of
// its date in the name); the entry is then left as it was. A trailing CR or LF is dropped.
// nowUnix is the current time: a date without a year takes the nearest year not in the future,
// where up to one day ahead still counts as now (the server's zone may be ahead of ours).
// Unix names start after exactly one blank following the time or year (ls pads the year on
// its left); two-digit years below 70 are 20xx, the others 19xx.
bool ParseListLine(const std::string& line, int64_t nowUnix, ListEntry& entry);
// One MLSD line ("fact=value;fact=value; name"). False when it names no entry (no name, or
// the "cdir" and "pdir" facts of the folder itself and its parent) or when a fact lacks its
// "=" or a size or modify time cannot be read. A file whose perm fact lacks "w" is read-only.
bool ParseMlsdLine(std::string_view line, ListEntry& entry);

// A whole listing, line by line. Some families spread one entry over two lines (VMS) or
// announce the layout of the lines that follow in a header (MVS), and the server's system
// decides where a line's form is not enough. Lines that are neither an entry nor a known
// non-entry (a header, a total, a blank line) are counted as unreadable, and the first few
// of them kept for the report; those that have an entry's form are counted apart, as the
// files or folders the list does not show.
class ListingReader
{
public:
    static constexpr size_t ShownUnreadable = 5;
    static constexpr size_t ShownBytes = 300; // of one unreadable line

    // mlsd: the lines are MLSD facts lines, otherwise LIST lines of the given system.
    ListingReader(ServerSystem system, int64_t nowUnix, bool mlsd = false);
    // One line; true when it completed an entry.
    bool Line(std::string_view line, ListEntry& entry);
    // The end of the listing: a VMS name line still waiting for its details is unreadable.
    void Finish();
    size_t Unreadable() const { return m_unreadable; }
    // For the server log: one "Could not read a listing line: " line per kept line (control
    // bytes shown as "?"), then the count of the others, then how many files or folders are
    // not shown for it; empty when every line was read.
    std::string Report() const;

    // Inner state, for the family parsers.
    enum class Layout { Plain, MvsDataSets, MvsMembers, MvsLoadModules };

private:
    void unreadable(std::string_view line, bool entry);

    ServerSystem m_system;
    int64_t m_now;
    bool m_mlsd;
    Layout m_layout = Layout::Plain;
    std::string m_pending; // a VMS name line whose details follow on the next line
    ListEntry m_parsed;    // the room the lines are parsed into
    size_t m_unreadable = 0;
    size_t m_lost = 0; // unreadable lines that had an entry's form
    std::string m_shown;
};

// Windows wildcard rules: "*" any run, "?" one character, "*.*" matches every name
// (also names without a dot), case-insensitive for ASCII. A folder before the pattern
// ("/pub/*.*") is ignored; an empty pattern matches everything. A pattern without wildcards
// is an exact, case-sensitive match, as FTP servers tell "README" from "readme".
bool WildcardMatch(const std::string& pattern, const std::string& name);
