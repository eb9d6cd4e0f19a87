#pragma once
// The family parsers of LIST lines, each given the line and its blank-separated fields.
// Each reads one layout whole or not at all: on false the entry holds nothing to use.
#include "inet/core/listfields.h"

namespace listfields {

// What one line of a listing is.
enum class LineKind {
    Entry,      // read whole into the entry
    NoEntry,    // a known line that names no entry (a total, a header, "." of a folder)
    Pending,    // the first line of an entry whose details follow (VMS)
    Unreadable, // no family reads it
    Broken,     // an entry's line by its form, but a field of it cannot be read in full
};

// Unix and the servers that mimic ls (listunix.cpp).
bool ParseUnix(string_view line, const Tokens& t, int64_t nowUnix, ListEntry& entry);
// "ls -i" and "ls -s": the inode or the block count (or both) before the mode.
bool ParseNumberedUnix(string_view line, const Tokens& t, int64_t nowUnix, ListEntry& entry);
// A numeric mode, owner, group, size and Unix time.
bool ParseNumericMode(string_view line, const Tokens& t, ListEntry& entry);
// Whether a field is a mode of one of the forms ParseUnix reads.
bool UnixModeLike(string_view s);

// MS-DOS, OS/2 and the small systems whose lines start with a number (listpc.cpp).
bool ParseDos(string_view line, const Tokens& t, ListEntry& entry);
bool DosDateLike(string_view s);
bool ParseOs2(string_view line, const Tokens& t, ListEntry& entry);
bool ParseSizeMonthDayYear(string_view line, const Tokens& t, ListEntry& entry);
bool ParseVxWorks(string_view line, const Tokens& t, ListEntry& entry);
bool ParseOs9(string_view line, const Tokens& t, ListEntry& entry);
bool ParseWfFtp(const Tokens& t, ListEntry& entry);

// VMS, the IBM systems and HP NonStop (listhost.cpp).
bool VmsName(string_view s);
bool ParseVms(const Tokens& t, ListEntry& entry);
bool ParseAs400(string_view line, const Tokens& t, ListEntry& entry);
bool ParseNonStop(const Tokens& t, bool expected, ListEntry& entry);
bool ParseZvm(const Tokens& t, ListEntry& entry);
bool ParseMvsDataSet(const Tokens& t, bool expected, ListEntry& entry);
bool ParsePdsMember(const Tokens& t, bool expected, ListEntry& entry);
bool ParseLoadModule(const Tokens& t, ListEntry& entry);

// EPLF and MLSD facts (listfacts.cpp): an entry, no entry ("." or a folder's own and its
// parent's facts), or a line of that form that cannot be read whole (Broken), or none of
// it (Unreadable).
LineKind ParseEplf(string_view line, ListEntry& entry);
LineKind ParseMlsdFacts(string_view line, ListEntry& entry);
// Whether a LIST line is MLSD facts ("Type=file;Size=1; name").
bool MlsdLike(string_view line);

} // namespace listfields
