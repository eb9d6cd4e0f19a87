#pragma once
#include <cstdint>
#include <string>

// Words for an error code of the Internet library (the Windows library's numbers, which
// the callers test) or of the system, for a message box: "The server did not answer in
// time", "The server closed the connection", ... An unknown code reads "Error <n>".
// A local-file error of the library (ERROR_LOCAL_FILE with an errno) reads as the
// system's own text.
std::string ErrorText(uint32_t code);

// The system's words for an errno value ("No space left on device").
std::string LocalErrorText(int error);

// The words of a box: `cause`, then the server's last reply (line ends made plain, at
// most a few lines) when there is one. An empty cause never reaches the user: it reads
// as the words of "no reason given".
std::string ErrorWithReply(const std::string& cause, const std::string& lastReply);

// The last reply of a call's replies (the library keeps all of one call's, such as the
// whole log-in): its one line, or its lines from the "ddd-" that opened it (RFC 959
// section 4.2). Empty for an empty text.
std::string FinalReply(const std::string& replies);

// ErrorText(code) combined with the last reply, the common case of a failed call.
std::string ErrorBoxText(uint32_t code, const std::string& lastReply);
