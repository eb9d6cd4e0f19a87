// The operations as libskwinet.so exports them. The prefix keeps them apart from the
// loader's forwarders of the same operations in the programs that load the library.
#include "inet/core/api.h"

#define SKW_EXPORT extern "C" __attribute__((visibility("default")))

#define X(result, name, params, args, failure)                                                     \
    SKW_EXPORT result skwinet_##name params                                                        \
    {                                                                                              \
        return skwinet::name args;                                                                 \
    }
#include "inet/operations.def"
#undef X

SKW_EXPORT DWORD skwinet_GetLastError()
{
    return skwinet::GetLastError();
}

SKW_EXPORT void skwinet_SetLastError(DWORD error)
{
    skwinet::SetLastError(error);
}
