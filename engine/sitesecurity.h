#pragma once
// The security the engine connects with: the "Security" of the client's site for the
// job's server and user, read from the settings file that the job names. The engine
// connects with the same choice as the client, and never with a weaker one.
#include <cstdint>
#include "common/truststore.h"

#include <string>
#include <vector>

// The stored value (inet/sitesecurity.h) of the site; of several sites that fit, the
// strictest. "TLS if offered" when none fits.
std::string SiteSecurityOf(const std::string& settingsFile, const std::string& server,
                           const std::string& userId);

// The client's word on the security of this job (common/truststore.h, JobSecurityPath),
// taken once as the engine starts, before any log-in begins. Empty when the client left
// none.
// The passphrases of SSH keys and the answers to a server's keyboard-interactive questions
// that the user gave the client (JobKeysPath) are taken with it, and kept for the library
// until TakeClientKeys and TakeClientAnswers hand them over.
void TakeClientSecurity(const std::string& commandLine);
const std::string& ClientSecurity();
std::vector<KeyPassphrase> TakeClientKeys();
std::vector<KeyboardAnswers> TakeClientAnswers();

// The security the engine connects with: the client's for this job, which is never less
// than the client's own session; without it, the site's. Either way the library never
// logs in without TLS where it or the client has seen the server use TLS, and the engine
// never asks the user: what the client did not allow fails.
std::string EngineSecurityOf(const std::string& settingsFile, const std::string& server,
                             const std::string& userId);

// For the box of a log-in that failed with error: why the engine would not log in
// without TLS, beginning with two CRs; empty for other errors.
std::string SecurityNote(uint32_t error);
