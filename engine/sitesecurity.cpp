/*
 * Scans the settings file's site sections for the job's server, keeping the strictest value for
 * the same user apart from the strictest for other users.
 */
#include "engine/sitesecurity.h"

#include "common/ini.h"
#include "common/numform.h"
#include "inet/sitesecurity.h"

namespace {

// The site table's size (client/shell/sitetable.h).
constexpr int MaxSites = 50;

// A value that is neither constant ranks lowest.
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
    const double names = NumberValue(IniRead(settingsFile, "Site List", "Names", "0"));
    std::string sameUser, sameServer;
    for (int i = 0; i < names && i < MaxSites; ++i) {
        const std::string section = "Item" + NumberText(i);
        if (IniRead(settingsFile, section, "URL", "") != server)
            continue;
        const std::string value = SecurityValue(IniRead(settingsFile, section, SecurityKey, ""));
        std::string& best =
            IniRead(settingsFile, section, "UserID", "") == userId ? sameUser : sameServer;
        // The empty test lets a first value of rank 0 in; on a tie the earlier site stays.
        if (best.empty() || strictness(value) > strictness(best))
            best = value;
    }
    // The user's own site decides, even at rank 0 against another user's rank 2.
    if (!sameUser.empty())
        return sameUser;
    return sameServer.empty() ? std::string(SecurityIfOffered) : sameServer;
}
