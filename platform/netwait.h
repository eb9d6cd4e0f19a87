#pragma once
// No window freezes while the network waits: a library call made on the thread of the
// windows runs on a thread of its own, and the windows' thread keeps painting and
// handling keys and timers until the call has finished. The call's last error and last
// reply come back to the thread that made it (inet/loader.cpp), so callers see the
// library as before. A library call made while another is under way (from a timer, or
// InternetCloseHandle from a Cancel button) is served the same way, and a close made
// then interrupts the call it ends.
#include <functional>

namespace NetWait {

// Installs the runner for the library calls of this program (after QApplication).
void install();

// While it lives, Esc pressed in any window of the program during a library call runs
// the handler (a connect abandoned) instead of reaching the window.
class EscapeScope
{
public:
    explicit EscapeScope(std::function<void()> handler);
    ~EscapeScope();
    EscapeScope(const EscapeScope&) = delete;
    EscapeScope& operator=(const EscapeScope&) = delete;

private:
    std::function<void()> m_previous;
};

// Runs blocking on a thread of its own while the windows are served, as a library call
// made on the windows' thread is (Esc and the test seam act as there); returns once it
// has finished.
void awaitAside(const std::function<void()>& blocking);

// Work for the windows' thread that can wait for the next library call made there: it
// runs while that call is under way on its thread, so that the two overlap (the
// engine's progress painted between two blocks while the next block moves). Work left
// before that call has come runs first.
void duringNextCall(std::function<void()> work);
// Runs the work left by duringNextCall now, if there is any.
void runPending();

// Calls under way on the windows' thread (nested ones counted).
int waiting();

// While it lives, library calls of this thread run where they are made and no event is
// served meanwhile: for destructors, where the windows are half gone.
class DirectScope
{
public:
    DirectScope();
    ~DirectScope();
    DirectScope(const DirectScope&) = delete;
    DirectScope& operator=(const DirectScope&) = delete;
};

} // namespace NetWait
