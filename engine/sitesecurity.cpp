/*
 * Works out which TLS setting the engine logs in with, and words the note for log-ins that fail
 * over it. TakeClientSecurity fills three values shared by the functions below, without a lock, so
 * it has to finish before another thread reads them. EngineSecurityOf prefers the client's value
 * and otherwise lets SiteSecurityOf search the settings file.
 */
#include "engine/sitesecurity.h"

#include "common/ini.h"
#include "common/numform.h"
#include "common/truststore.h"
#include "inet/sitesecurity.h"

#include <utility>

namespace {

// The site table's size (client/shell/sitetable.h).
constexpr int MaxSites = 50;

// Ranks the stored values so that two sites can be compared; any text other than the two tested
// ranks lowest.
int strictness(const std::string& value)
{
    if (value == SecurityRequired)
        return 2;
    if (value == SecurityIfOffered)
        return 1;
    return 0;
}

} // namespace

std::string SiteSecurityOf(const std::string& settingsFile, const std::string& server,
                           const std::string& userId)
{
    // A missing count reads as 0 and no site is searched; a count above MaxSites is cut by the
    // loop.
    const double names = NumberValue(IniRead(settingsFile, "Site List", "Names", "0"));
    std::string sameUser, sameServer;
    for (int i = 0; i < names && i < MaxSites; ++i) {
        const std::string section = "Item" + NumberText(i);
        if (IniRead(settingsFile, section, "URL", "") != server)
            continue;
        const std::string value = SecurityValue(IniRead(settingsFile, section, SecurityKey, ""));
        std::string& best =
            IniRead(settingsFile, section, "UserID", "") == userId ? sameUser : sameServer;
        // The first match is taken whatever its rank, and a later one replaces it only when
        // stricter, so a tie keeps the earlier site.
        if (best.empty() || strictness(value) > strictness(best))
            best = value;
    }
    // A site with the job's own user decides even against a stricter one of another user: rank 0
    // here wins over rank 2 in sameServer.
    if (!sameUser.empty())
        return sameUser;
    return sameServer.empty() ? std::string(SecurityIfOffered) : sameServer;
}

namespace {

// A static inside a function is built at its first use, so it doesn't depend on the order in which
// globals are initialised.
std::string& clientSecurity()
{
    static std::string value;
    return value;
}

std::vector<KeyPassphrase>& clientKeys()
{
    static std::vector<KeyPassphrase> keys;
    return keys;
}

std::vector<KeyboardAnswers>& clientAnswers()
{
    static std::vector<KeyboardAnswers> answers;
    return answers;
}

} // namespace

void TakeClientSecurity(const std::string& commandLine)
{
    const std::string value = TakeJobSecurity(RunningProgram(), commandLine);
    // One call fills both stores: the keys come as its result, the answers through the pointer.
    clientKeys() = TakeJobKeys(RunningProgram(), commandLine, &clientAnswers());
    // Only the three values mean anything; another text is as good as none.
    clientSecurity() = value == SecurityRequired || value == SecurityIfOffered ||
                               value == SecurityNone
                           ? value
                           : std::string();
}

const std::string& ClientSecurity()
{
    return clientSecurity();
}

std::vector<KeyboardAnswers> TakeClientAnswers()
{
    return std::exchange(clientAnswers(), {});
}

std::vector<KeyPassphrase> TakeClientKeys()
{
    // The exchange leaves an empty list behind, so a second call gets no passphrases.
    return std::exchange(clientKeys(), {});
}

std::string EngineSecurityOf(const std::string& settingsFile, const std::string& server,
                             const std::string& userId)
{
    if (!ClientSecurity().empty())
        return ClientSecurity();
    return SiteSecurityOf(settingsFile, server, userId);
}

std::string SecurityNote(uint32_t error)
{
    // Only the client's own word counts here; where the site's entry required TLS, a channel error
    // gets no note.
    const bool fromClient = ClientSecurity() == SecurityRequired;
    switch (error) {
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return fromClient ? "\r\rThe session of Skerrow FTP with this server is encrypted, so "
                            "the transfer logs in only over TLS too."
                          : std::string();
    case ERROR_FTP_CLEAR_TEXT_LOGIN:
        return "\r\rThe transfer never sends a password in clear text on its own: connect to "
               "the server in Skerrow FTP first and answer its question about encryption.";
    default:
        return {};
    }
}
