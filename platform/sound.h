#pragma once
// Starts "SkerrowFTP.Wav" of the program folder and returns at once; the desktop's
// beep when the file or a sound output is missing.
void PlayProgramSound();
// Whether the last call played the file (false: it beeped).
bool LastSoundPlayedFile();
