#pragma once
// One table of the operations per protocol: FTP's (inet/core/) and SFTP's (inet/sftp/).
// The exported operations (inet/core/guarded.cpp) pick the table by what a call names:
// a connect by its server name ("sftp://host" is SFTP, anything else FTP), every other
// call by the kind of its handle. Nothing above the library asks which protocol a
// connection speaks.
#include "inet/wininettypes.h"

namespace skwinet {

struct Operations
{
#define X(result, name, parameters, arguments, failure) result(*name) parameters;
#include "inet/operations.def"
#undef X
};

const Operations& FtpOperations();
const Operations& SftpOperations();

// The scheme that makes a server name an SFTP site's.
inline constexpr const char* SftpScheme = "sftp://";

// The table for a call on handle: SFTP's for the SFTP kinds, FTP's (which also serves
// the sessions and the find handles of both) otherwise.
const Operations& OperationsOf(HINTERNET handle);

// The routes of the calls by their first argument.
const Operations& Route(HINTERNET session, const char* serverName, INTERNET_PORT port,
                        const char* userName, const char* password, DWORD service, DWORD flags,
                        DWORD_PTR context);
template <typename... Rest> const Operations& Route(HINTERNET handle, Rest...)
{
    return OperationsOf(handle);
}
template <typename First, typename... Rest> const Operations& Route(First*, Rest...)
{
    return FtpOperations();
}

} // namespace skwinet
