// Per-thread last error and last server reply (each handle is used by the thread that
// opened it; the reply text belongs to that thread's last call).
#include "inet/core/api.h"
#include "inet/core/unguarded.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace skwinet {

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local std::string t_lastResponse;

std::atomic<int> g_connectMs{Timeouts{}.connectMs};
std::atomic<int> g_replyMs{Timeouts{}.replyMs};
std::atomic<int> g_activeDataMs{Timeouts{}.activeDataMs};
} // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

void SetLastResponse(std::string text)
{
    t_lastResponse = std::move(text);
}

void AppendLastResponse(const std::string& text)
{
    // The replies of one call, capped: what a caller shows is the end of it, so the
    // oldest lines go first.
    constexpr size_t Cap = 64 * 1024;
    t_lastResponse += text;
    if (t_lastResponse.size() > Cap) {
        size_t cut = t_lastResponse.size() - Cap;
        size_t nl = t_lastResponse.find('\n', cut);
        t_lastResponse.erase(0, nl == std::string::npos ? cut : nl + 1);
    }
}

std::string LastResponseText()
{
    return t_lastResponse;
}

BOOL unguarded::InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* bufferLength)
{
    if (!bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (error)
        *error = t_lastError;
    const std::string& text = t_lastResponse;
    // The text needs its length plus the terminating NUL; a smaller buffer learns the
    // length of the text itself.
    if (!buffer || *bufferLength < text.size() + 1) {
        *bufferLength = static_cast<DWORD>(text.size());
        if (text.empty() && buffer && *bufferLength >= 1)
            buffer[0] = '\0';
        if (!buffer || !text.empty()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        return TRUE;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *bufferLength = static_cast<DWORD>(text.size());
    return TRUE;
}

void SetTimeouts(const Timeouts& t)
{
    if (t.connectMs > 0)
        g_connectMs = t.connectMs;
    if (t.replyMs > 0)
        g_replyMs = t.replyMs;
    if (t.activeDataMs > 0)
        g_activeDataMs = t.activeDataMs;
}

Timeouts CurrentTimeouts()
{
    return {g_connectMs.load(), g_replyMs.load(), g_activeDataMs.load()};
}

} // namespace skwinet
