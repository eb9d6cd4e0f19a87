#pragma once
// Loads libskwinet.so with dlopen. The operations of inet/wininet.h, as linked into
// the client and the engine, call through the table this fills.
#include <string>

constexpr const char* InternetLibraryName = "libskwinet.so";

// Loads the library from the file at path. On failure error says why (missing file,
// not a library, an operation missing) and every operation keeps failing cleanly.
bool LoadInternetLibrary(const std::string& path, std::string& error);
bool InternetLibraryLoaded();

// Runs call(context) and returns once it has finished. A program with windows installs
// one that runs the call on another thread while its own thread keeps serving the
// windows (platform/netwait.h); without one every call runs where it is made.
using CallRunner = void (*)(void (*call)(void* context), void* context);
void SetCallRunner(CallRunner runner);
// Whether a call handed to the runner is under way (the caller's thread is serving its
// windows meanwhile). InternetCloseHandle made then runs at once, so that it can
// interrupt that call.
bool CallAside();
// Called after each operation of this process that changes the server's folders (create,
// remove, delete, rename, put, a file opened for writing), with the server path it named
// (both paths of a rename), whether it succeeded or not: a program that keeps listings
// drops those the change may have made out of date. Null for none.
using ServerChangeHook = void (*)(const char* path);
void SetServerChangeHook(ServerChangeHook hook);
// Makes reply this thread's last reply, as calls made for it on another thread left it
// there (the engine opens a job's file ahead on the thread of its log-in).
void GiveLastReply(const std::string& reply);
