// Every operation fails with an error code rather than throw: a C caller cannot catch,
// and an exception leaving the library would end the program that called it. Each call
// goes to the operations of its protocol (inet/core/protocols.h).
#include "inet/core/api.h"
#include "inet/core/protocols.h"

#include <new>

namespace skwinet {

#define X(result, name, parameters, arguments, failure)                                            \
    result name parameters                                                                         \
    {                                                                                              \
        try {                                                                                      \
            return Route arguments.name arguments;                                                 \
        } catch (const std::bad_alloc&) {                                                          \
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);                                                 \
        } catch (...) {                                                                            \
            SetLastError(ERROR_INTERNET_INTERNAL_ERROR);                                           \
        }                                                                                          \
        return failure;                                                                            \
    }
#include "inet/operations.def"
#undef X

} // namespace skwinet
