#pragma once
// A job's control connection that the server closed or let time out (421, end of the
// connection, reset) between two commands is logged in again, and the job goes on with
// the file it was at; a file cut in the middle resumes from its part. The attempts are
// bounded per job and connection, so a server that keeps refusing ends the job with one
// box that names the files left, never one per file.
#include "inet/wininet.h"

#include <QString>

#include <atomic>
#include <string>
#include <vector>

namespace Reconnect {

// New log-ins one connection of a job may make, and the pause before each after its
// first.
constexpr int MaxReconnects = 3;
constexpr int PauseMs = 1000;
// Names the end box shows of the files left; the rest are counted.
constexpr size_t NamesShown = 10;

// Whether the connection a call just failed on is gone: a NOOP (RFC 959 section 4.1.3)
// that gets no answer, or gets "421" (the server is closing it). A server that answers
// it otherwise still talks to us, and the failure was the file's own.
// error and reply: what the NOOP met, for the end box.
bool Lost(HINTERNET connection, DWORD& error, std::string& reply);

// The connection's budget and the one pause rule, for one connection of one job.
class Budget
{
public:
    // False once MaxReconnects log-ins were made, or the user cancelled; otherwise waits
    // the pause (from the second attempt on) and counts the attempt. pause is how a wait
    // is made on the calling thread (events served on the windows' thread).
    template <typename PauseFn> bool next(const std::atomic<bool>& cancelled, PauseFn pause)
    {
        if (cancelled || m_used >= MaxReconnects)
            return false;
        if (m_used > 0)
            pause(PauseMs);
        if (cancelled)
            return false;
        ++m_used;
        return true;
    }
    int used() const { return m_used; }

private:
    int m_used = 0;
};

// Whether a failed new log-in is worth another attempt: a refused user name or password
// is the server's answer, and repeating it is what lock-out rules punish.
bool WorthAnother(DWORD error);

// The text of the one box for a job whose connection is gone for good: the cause (the
// last attempt's error and reply), how many files were not transferred and the first of
// their names.
QString GoneText(const std::string& server, int attempts, DWORD error, const std::string& reply,
                 const std::vector<std::string>& left);
inline const QString GoneCaption = QStringLiteral("Can't Connect To Server");

// The hand-back answer of a job that ended so: a folder transfer stops its remaining
// folders on it, as on "Cancel".
inline const QString HandBack = QStringLiteral("Connection Lost");

} // namespace Reconnect
