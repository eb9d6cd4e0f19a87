#pragma once
// The pauses of the setup and the uninstaller, which let the user see each step. The
// windows keep painting through them but take no input.

// Returns after ms milliseconds.
void PauseMs(int ms);
// Ten rounds of letting events run, each followed by 20 ms: about 200 ms in all.
void ShortPause();
