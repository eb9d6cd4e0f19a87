// The operations as libskwinet.so exports them. The prefix keeps them apart from the
// loader's forwarders of the same operations in the programs that load the library.
#include "common/kbdround.h"
#include "inet/core/api.h"
#include "inet/core/datamode.h"

#define SKW_EXPORT extern "C" __attribute__((visibility("default")))

#define X(result, name, params, args, failure)                                                     \
    SKW_EXPORT result skwinet_##name params                                                        \
    {                                                                                              \
        return skwinet::name args;                                                                 \
    }
#include "inet/operations.def"
#undef X

SKW_EXPORT DWORD skwinet_GetLastError()
{
    return skwinet::GetLastError();
}

SKW_EXPORT void skwinet_SetLastError(DWORD error)
{
    skwinet::SetLastError(error);
}

// Whether a read or a write of count bytes on an open file handle is served from the
// connection's buffer without any wait, so the loader makes it where it is.
SKW_EXPORT BOOL skwinet_ReadyAtOnce(HINTERNET file, DWORD count)
{
    try {
        return skwinet::ReadyAtOnce(file, count) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

// The settings file of the program that loaded the library (inet/loader.cpp).
SKW_EXPORT void skwinet_SetSettingsFile(const char* path)
{
    try {
        skwinet::SetSettingsFile(path ? path : "");
    } catch (...) {
        skwinet::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The passphrase of an SSH key file for this process's SFTP log-ins (inet/wininet.h).
SKW_EXPORT void skwinet_SetKeyPassphrase(const char* keyFile, const char* passphrase)
{
    try {
        skwinet::SetKeyPassphrase(keyFile ? keyFile : "", passphrase ? passphrase : "");
    } catch (...) {
        skwinet::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The answers to a keyboard-interactive round (inet/wininet.h).
SKW_EXPORT void skwinet_SetKeyboardAnswers(const char* round, const char* answers, DWORD length)
{
    try {
        KeyboardRound described;
        std::vector<std::string> split;
        if (round && KeyboardRoundFromText(round, described) &&
            SplitKeyboardAnswers(answers, length, described.prompts.size(), split))
            skwinet::SetKeyboardAnswers(round, std::move(split));
    } catch (...) {
        skwinet::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The loader's calls made on another thread hand their reply text back to the thread
// that asked for them (inet/loader.cpp).
SKW_EXPORT void skwinet_SetLastResponse(const char* text, DWORD length)
{
    try {
        skwinet::SetLastResponse(text ? std::string(text, length) : std::string());
    } catch (...) {
        skwinet::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}
