#pragma once
// The files of the job that arrived whole, handed back to the client: the client names
// a file of its own (in a private folder it made for this one job) in the environment
// variable JobArrivalsVariable, and the engine appends the source path of each file it
// has put in place, each path followed by one NUL. Paths are bytes and may hold any
// byte but NUL. A run ended from outside has written every record up to that moment.
#include <string>

namespace Arrivals {

// Appends path to the client's file; nothing when the client named none (a job typed
// by hand) or it cannot be written. Safe from several threads.
void Note(const std::string& sourcePath);

} // namespace Arrivals
