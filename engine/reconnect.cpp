/*
 * Settles what follows a failed transfer call: Lost probes the control connection, WorthAnother
 * sorts the errors of a failed log-in, and GoneText words the closing box. No state is kept here.
 * The error and reply that Lost hands out travel through the caller, which replaces them with
 * those of each failed log-in, and end in GoneText.
 */
#include "engine/reconnect.h"

#include "common/errortext.h"
#include "engine/names.h"
#include "inet/lastreply.h"
#include "inet/loader.h"

namespace Reconnect {

bool Lost(HINTERNET connection, DWORD& error, std::string& reply)
{
    // Stands as the cause for a null connection, where no call is made that could set one. It also
    // stays set when the result is false, so error means something only after true.
    error = ERROR_INTERNET_CONNECTION_ABORTED;
    // The failed call's replies (a "421" among them) say why, where the NOOP meets a
    // connection already closed and gets none.
    reply = LastReply();
    if (!connection)
        return true;
    if (FtpCommandA(connection, FALSE, 0, "NOOP", 0, nullptr))
        return false;
    // The error before the reply: asking for the reply sets an error of its own.
    error = GetLastError();
    if (std::string noop = LastReply(); !noop.empty())
        reply = std::move(noop);
    // This error alone says that the server answered; after a timeout, for example, the connection
    // counts as lost whatever the reply holds.
    if (error != ERROR_INTERNET_EXTENDED_ERROR)
        return true;
    // A server that answers NOOP with "500" keeps its connection. An empty reply compares unequal
    // and counts as alive too.
    return FinalReply(reply).compare(0, 3, "421") == 0;
}

bool WorthAnother(DWORD error)
{
    return error != ERROR_INTERNET_LOGIN_FAILURE && error != ERROR_INTERNET_INVALID_CA &&
           error != ERROR_INTERNET_SECURITY_CHANNEL_ERROR &&
           error != ERROR_INTERNET_OPERATION_CANCELLED;
}

QString GoneText(const std::string& server, int attempts, DWORD error, const std::string& reply,
                 const std::vector<std::string>& left)
{
    QString cause = QString::fromStdString(ErrorText(error));
    cause += attempts == 1 ? QStringLiteral(" (after the connection was lost, 1 attempt to "
                                            "connect again)")
                           : QStringLiteral(" (after the connection was lost, %1 attempts to "
                                            "connect again)")
                                 .arg(attempts);
    QString files = left.size() == 1 ? QStringLiteral("1 file was not transferred: ")
                                     : QStringLiteral("%1 files were not transferred: ")
                                           .arg(static_cast<qulonglong>(left.size()));
    for (size_t i = 0; i < left.size() && i < NamesShown; ++i) {
        if (i > 0)
            files += QStringLiteral(", ");
        files += ShownName(left[i]);
    }
    // With 12 files left the loop names 10 and this adds " and 2 more"; with exactly 10 it adds
    // nothing.
    if (left.size() > NamesShown)
        files += QStringLiteral(" and %1 more").arg(static_cast<qulonglong>(left.size() - NamesShown));
    files += QLatin1Char('.');
    return ShownName(server) + QStringLiteral("\r\r") + files + QStringLiteral("\r\r") +
           QString::fromStdString(ErrorWithReply(cause.toStdString(), FinalReply(reply)));
}

} // namespace Reconnect
