// The operations of inet/wininet.h in the programs: forwarders through a table that
// LoadInternetLibrary fills from libskwinet.so. Until then they fail cleanly.
#include "inet/loader.h"

#include "inet/wininet.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Table
{
#define X(result, name, params, args, failure) result(*name) params = nullptr;
#include "inet/operations.def"
#undef X
    DWORD (*GetLastError)() = nullptr;
    void (*SetLastError)(DWORD) = nullptr;
};

Table g_table;
std::atomic<bool> g_loaded{false};
std::mutex g_loadMutex;
// The last error of the calls made while no library is loaded.
thread_local DWORD t_unloadedError = ERROR_SUCCESS;

template <typename F> bool bind(void* library, const char* name, F& slot, std::string& error)
{
    std::string symbol = std::string("skwinet_") + name;
    void* p = dlsym(library, symbol.c_str());
    if (!p) {
        error = "the library lacks the operation " + std::string(name);
        return false;
    }
    slot = reinterpret_cast<F>(p);
    return true;
}

} // namespace

bool LoadInternetLibrary(const std::string& path, std::string& error)
{
    std::lock_guard lock(g_loadMutex);
    if (g_loaded)
        return true;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not found.";
        return false;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = path + " is not a usable library: " + (why ? why : "unknown error");
        return false;
    }
    Table t;
    bool ok = true;
#define X(result, name, params, args, failure) ok = ok && bind(library, #name, t.name, error);
#include "inet/operations.def"
#undef X
    ok = ok && bind(library, "GetLastError", t.GetLastError, error) &&
         bind(library, "SetLastError", t.SetLastError, error);
    if (!ok) {
        error = path + ": " + error;
        dlclose(library);
        return false;
    }
    g_table = t;
    g_loaded.store(true, std::memory_order_release);
    return true;
}

bool InternetLibraryLoaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

extern "C" {

#define X(result, name, params, args, failure)                                                     \
    result name params                                                                             \
    {                                                                                              \
        if (!InternetLibraryLoaded()) {                                                            \
            t_unloadedError = ERROR_INVALID_HANDLE;                                                \
            return failure;                                                                        \
        }                                                                                          \
        return g_table.name args;                                                                  \
    }
#include "inet/operations.def"
#undef X

DWORD GetLastError()
{
    return InternetLibraryLoaded() ? g_table.GetLastError() : t_unloadedError;
}

void SetLastError(DWORD error)
{
    if (InternetLibraryLoaded())
        g_table.SetLastError(error);
    else
        t_unloadedError = error;
}
}
