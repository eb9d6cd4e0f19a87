#pragma once
#include <string>

// The server's last reply on this thread as the Internet library keeps it, line ends
// included; empty when there is none.
std::string LastReply();
