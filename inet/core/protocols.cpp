/*
 * Builds FTP's table and chooses between it and SFTP's: Route goes by the server name,
 * OperationsOf by the kind behind a handle.
 */
#include "inet/core/protocols.h"

#include "inet/core/handles.h"
#include "inet/core/unguarded.h"

#include <cstring>
#include <mutex>

namespace skwinet {

const Operations& FtpOperations()
{
    // Positional: the entries match the struct's fields because both expand the same list in the
    // same order.
    static const Operations table = {
#define X(result, name, parameters, arguments, failure) &unguarded::name,
#include "inet/operations.def"
#undef X
    };
    return table;
}

const Operations& OperationsOf(HINTERNET handle)
{
    // When PeekHandle finds nothing, FTP's table is used.
    const auto object = PeekHandle(handle);
    if (object && (object->kind == Kind::SftpConnection || object->kind == Kind::SftpFile))
        return SftpOperations();
    return FtpOperations();
}

const Operations& Route(HINTERNET, const char* serverName, INTERNET_PORT, const char*, const char*,
                        DWORD, DWORD, DWORD_PTR)
{
    if (serverName && std::strncmp(serverName, SftpScheme, std::strlen(SftpScheme)) == 0)
        return SftpOperations();
    return FtpOperations();
}

} // namespace skwinet
