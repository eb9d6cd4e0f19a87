#pragma once
// The operations as written, which may throw (std::bad_alloc, a parser's range error).
// The operations of api.h wrap each of them so that nothing is thrown across the
// library's boundary: a call that throws fails with an error code instead.
#include "inet/wininettypes.h"

namespace skwinet::unguarded {

#define X(result, name, parameters, arguments, failure) result name parameters;
#include "inet/operations.def"
#undef X

} // namespace skwinet::unguarded
