#pragma once
// The security the engine connects with: the "Security" of the client's site for the
// job's server and user, read from the settings file that the job names. The engine
// connects with the same choice as the client, and never with a weaker one.
#include <string>

// The stored value (inet/sitesecurity.h) of the site; of several sites that fit, the
// strictest. "TLS if offered" when none fits.
std::string SiteSecurityOf(const std::string& settingsFile, const std::string& server,
                           const std::string& userId);
