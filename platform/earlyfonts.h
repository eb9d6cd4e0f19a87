#pragma once
// The system's font configuration is read once per process, on the first text a window
// lays out: some dozens of configuration files and the font caches, about as long as
// the rest of a window's start. Read on a thread of its own from the start of main, it
// is ready, or nearly, when the first window needs it.
namespace EarlyFonts {

// Starts the reading; call once, before QApplication.
void Begin();
// Waits until it is done; call before the first window is made.
void Ready();

} // namespace EarlyFonts
