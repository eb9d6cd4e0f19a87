// The operations of inet/wininet.h in the programs: forwarders through a table that
// LoadInternetLibrary fills from libskwinet.so. Until then they fail cleanly.
#include "inet/loader.h"

#include "common/settings.h"
#include "inet/wininet.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <sys/stat.h>

namespace {

// One pointer per operation, then the calls that operations.def does not list. Each of the latter
// needs its own bind line in LoadInternetLibrary and an export of the same name with the skwinet_
// prefix.
struct Table
{
#define X(result, name, params, args, failure) result(*name) params = nullptr;
#include "inet/operations.def"
#undef X
    DWORD (*GetLastError)() = nullptr;
    void (*SetLastError)(DWORD) = nullptr;
    void (*SetLastResponse)(const char*, DWORD) = nullptr;
    BOOL (*ReadyAtOnce)(HINTERNET, DWORD) = nullptr;
    void (*SetSettingsFile)(const char*) = nullptr;
    void (*SetKeyPassphrase)(const char*, const char*) = nullptr;
    void (*SetKeyboardAnswers)(const char*, const char*, DWORD) = nullptr;
};

Table g_table;
std::atomic<bool> g_loaded{false};
std::mutex g_loadMutex;
// The last error of the calls made while no library is loaded.
thread_local DWORD t_unloadedError = ERROR_SUCCESS;

// Looks up the exported name, so "InternetOpenA" is sought as "skwinet_InternetOpenA". On failure
// the slot stays as it was and error names the operation.
template <typename F> bool bind(void* library, const char* name, F& slot, std::string& error)
{
    std::string symbol = std::string("skwinet_") + name;
    void* p = dlsym(library, symbol.c_str());
    if (!p) {
        error = "the library lacks the operation " + std::string(name);
        return false;
    }
    // dlsym gives an address without a type, so nothing checks the signature here: the library and
    // the program must be built from the same operations.def.
    slot = reinterpret_cast<F>(p);
    return true;
}

} // namespace

bool LoadInternetLibrary(const std::string& path, std::string& error)
{
    std::lock_guard lock(g_loadMutex);
    // Once a library is loaded, later calls succeed without looking at their path.
    if (g_loaded)
        return true;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not found.";
        return false;
    }
    // RTLD_NOW resolves the library's function symbols here, so a missing one fails the load and
    // not some later call. RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = path + " is not a usable library: " + (why ? why : "unknown error");
        return false;
    }
    // Filled as a local copy, so that a library lacking one operation leaves g_table with its null
    // pointers.
    Table t;
    bool ok = true;
// After the first failure ok short-circuits the remaining lookups, so error keeps the name of the
// first missing operation.
#define X(result, name, params, args, failure) ok = ok && bind(library, #name, t.name, error);
#include "inet/operations.def"
#undef X
    ok = ok && bind(library, "GetLastError", t.GetLastError, error) &&
         bind(library, "SetLastError", t.SetLastError, error) &&
         bind(library, "SetLastResponse", t.SetLastResponse, error) &&
         bind(library, "ReadyAtOnce", t.ReadyAtOnce, error) &&
         bind(library, "SetSettingsFile", t.SetSettingsFile, error) &&
         bind(library, "SetKeyPassphrase", t.SetKeyPassphrase, error) &&
         bind(library, "SetKeyboardAnswers", t.SetKeyboardAnswers, error);
    if (!ok) {
        error = path + ": " + error;
        dlclose(library);
        return false;
    }
    // The table must be complete before the release store below: a thread that sees g_loaded
    // through the acquire load in InternetLibraryLoaded then sees every pointer too. The library
    // stays open from here on, since the table points into it.
    g_table = t;
    g_loaded.store(true, std::memory_order_release);
    return true;
}

bool InternetLibraryLoaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

namespace {

std::atomic<CallRunner> g_runner{nullptr};
// How many runAside calls this thread is waiting in; more than one when a call made during the
// wait goes aside as well.
thread_local int t_aside = 0;

// The calls that never wait on the server run where they are made.
constexpr bool RunsAside(std::string_view name)
{
    // Operations not named here go to the runner, so a new one in operations.def does so by
    // default.
    return name != "InternetOpenA" && name != "InternetFindNextFileA" &&
           name != "InternetGetLastResponseInfoA" && name != "FtpGetFileSize";
}

// Reads this thread's reply straight from the table. For a reply of 5 characters the first call
// gives length 5, the second fills 6 bytes and sets size to 5, and the resize drops the
// terminating NUL. The first call also leaves ERROR_INSUFFICIENT_BUFFER as the last error, so
// callers must save the error beforehand.
std::string lastResponse()
{
    DWORD length = 0, ignored = 0;
    g_table.InternetGetLastResponseInfoA(&ignored, nullptr, &length);
    std::string text(length + 1, '\0');
    DWORD size = length + 1;
    if (!g_table.InternetGetLastResponseInfoA(&ignored, text.data(), &size))
        return {};
    text.resize(size);
    return text;
}

// Runs call through the runner, then gives this thread the last error and the last reply
// that the call left on the runner's thread (they are per thread in the library). The
// runner's thread starts from this thread's, since some calls add to the reply text.
template <class Call> void runAside(Call& call)
{
    // Lives on the caller's stack, so the runner must not return before the trampoline has
    // finished. The braces below are evaluated left to right, which reads the last error before
    // lastResponse overwrites it.
    struct Context
    {
        Call* call;
        DWORD error = ERROR_SUCCESS;
        std::string response;
    } context{&call, g_table.GetLastError(), lastResponse()};
    // Captures nothing, so it converts to a plain function pointer; all it needs comes through p.
    auto trampoline = [](void* p) {
        auto* c = static_cast<Context*>(p);
        g_table.SetLastResponse(c->response.data(), static_cast<DWORD>(c->response.size()));
        g_table.SetLastError(c->error);
        (*c->call)();
        // Taken before the reply, because lastResponse changes the last error.
        c->error = g_table.GetLastError();
        c->response = lastResponse();
    };
    ++t_aside;
    g_runner.load()(trampoline, &context);
    --t_aside;
    g_table.SetLastResponse(context.response.data(), static_cast<DWORD>(context.response.size()));
    g_table.SetLastError(context.error);
}

// A read or write that the connection's buffer serves at once costs no thread: the
// engine's small blocks would otherwise pay a hand-over each.
template <class... A> bool readyAtOnce(std::string_view name, A... a)
{
    // This template is instantiated for the arguments of every operation, so the count and types
    // are tested at compile time and the name at run time.
    if constexpr (sizeof...(A) == 1) {
        // Closing no handle does nothing.
        if (name == "InternetCloseHandle")
            return ((a == nullptr) && ...);
    }
    if constexpr (sizeof...(A) == 4) {
        using Args = std::tuple<A...>;
        // Only a list with a handle first and a DWORD third can be passed to ReadyAtOnce; a read
        // of 4096 bytes asks it about that handle and 4096.
        if constexpr (std::is_same_v<std::tuple_element_t<0, Args>, HINTERNET> &&
                      std::is_same_v<std::tuple_element_t<2, Args>, DWORD>) {
            if (name == "InternetReadFile" || name == "InternetWriteFile" ||
                name == "InternetReadFileToFile" || name == "InternetWriteFileFromFile") {
                const Args t(a...);
                return g_table.ReadyAtOnce(std::get<0>(t), std::get<2>(t)) != FALSE;
            }
        }
    }
    return false;
}

// The library keeps what it learns of a server's data connections in the program's
// settings file, which is found from the program (tests move its folder): it is told the
// file before every connect.
void beforeCall(std::string_view name)
{
    if (name == "InternetConnectA")
        g_table.SetSettingsFile(SettingsFilePath().c_str());
}

std::atomic<ServerChangeHook> g_changeHook{nullptr};

// Runs on the calling thread before the forwarder returns. It is not given the result, so the hook
// hears of the path whether or not the call succeeded.
template <class... A> void afterCall(std::string_view name, A... a)
{
    const ServerChangeHook hook = g_changeHook.load();
    if (!hook)
        return;
    using Args = std::tuple<A...>;
    const Args t(a...);
    auto tell = [hook](const char* path) {
        if (path)
            hook(path);
    };
    if constexpr (sizeof...(A) >= 2) {
        // A rename reports both names: "a.txt" to "b.txt" tells the old one here and the new one
        // in the next block.
        if constexpr (std::is_same_v<std::tuple_element_t<1, Args>, const char*>) {
            if (name == "FtpCreateDirectoryA" || name == "FtpRemoveDirectoryA" ||
                name == "FtpDeleteFileA" || name == "FtpRenameFileA")
                tell(std::get<1>(t));
        }
    }
    if constexpr (sizeof...(A) >= 3) {
        if constexpr (std::is_same_v<std::tuple_element_t<2, Args>, const char*>) {
            // For FtpPutFileA the second argument is the local file, so only the third, the name
            // on the server, is told.
            if (name == "FtpRenameFileA" || name == "FtpPutFileA")
                tell(std::get<2>(t));
        }
        if constexpr (std::is_same_v<std::tuple_element_t<1, Args>, const char*> &&
                      std::is_same_v<std::tuple_element_t<2, Args>, DWORD>) {
            // An open for reading changes nothing on the server. For a write the hook is told at
            // the open, not again at the close.
            if (name == "FtpOpenFileA" && (std::get<2>(t) & GENERIC_WRITE))
                tell(std::get<1>(t));
        }
    }
}

// True when the runner has made the call; false leaves it to the forwarder to make it in place.
template <class Call> bool aside(std::string_view name, Call& call, bool atOnce)
{
    if (!g_runner.load() || !RunsAside(name) || atOnce)
        return false;
    // A close while a call is under way is what ends that call: it runs at once.
    if (name == "InternetCloseHandle" && t_aside > 0)
        return false;
    runAside(call);
    return true;
}

} // namespace

// With a null runner every forwarder makes its call on the thread it was called from.
void SetCallRunner(CallRunner runner)
{
    g_runner = runner;
}

void SetServerChangeHook(ServerChangeHook hook)
{
    g_changeHook = hook;
}

// Does nothing until loading has filled the table.
void GiveLastReply(const std::string& reply)
{
    if (g_table.SetLastResponse)
        g_table.SetLastResponse(reply.data(), static_cast<DWORD>(reply.size()));
}

// The count is per thread: true on the thread waiting for the runner, not on another thread that
// carries out the call.
bool CallAside()
{
    return t_aside > 0;
}

extern "C" {

// args is the parenthesised argument list, so writing it after a lambda calls that lambda at once
// with the operation's arguments. Without a library the forwarder returns failure before
// beforeCall and the hook. Whether a call can be served at once is asked only when a runner is
// set, since otherwise it is made in place anyway.
#define X(result, name, params, args, failure)                                                     \
    result name params                                                                             \
    {                                                                                              \
        if (!InternetLibraryLoaded()) {                                                            \
            t_unloadedError = ERROR_INVALID_HANDLE;                                                \
            return failure;                                                                        \
        }                                                                                          \
        beforeCall(#name);                                                                         \
        result r = failure;                                                                        \
        auto call = [&] { r = g_table.name args; };                                                \
        const bool atOnce = g_runner.load() && [&](auto... a) {                                    \
            return readyAtOnce(#name, a...);                                                       \
        } args;                                                                                    \
        if (!aside(#name, call, atOnce))                                                           \
            call();                                                                                \
        [&](auto... a) { afterCall(#name, a...); } args;                                           \
        return r;                                                                                  \
    }
#include "inet/operations.def"
#undef X

// An error recorded before loading is no longer returned afterwards, as the library keeps its own.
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

// Before loading, the passphrase is dropped and not kept for later, so the library must be loaded
// first.
void SetKeyPassphrase(const char* keyFile, const char* passphrase)
{
    if (InternetLibraryLoaded())
        g_table.SetKeyPassphrase(keyFile, passphrase);
}

// Answers given before loading are dropped in the same way.
void SetKeyboardAnswers(const char* round, const char* answers, DWORD length)
{
    if (InternetLibraryLoaded())
        g_table.SetKeyboardAnswers(round, answers, length);
}
}
