#pragma once
// Loads libskwinet.so with dlopen. The operations of inet/wininet.h, as linked into
// the client and the engine, call through the table this fills.
#include <string>

constexpr const char* InternetLibraryName = "libskwinet.so";

// Loads the library from the file at path. On failure error says why (missing file,
// not a library, an operation missing) and every operation keeps failing cleanly.
bool LoadInternetLibrary(const std::string& path, std::string& error);
bool InternetLibraryLoaded();
