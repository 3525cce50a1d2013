/*
 * Finds the Firebird client library at run time and fills one process-wide table of its function
 * pointers. The platform branches supply the candidate names and thin loader wrappers, so the
 * search is written once. Each candidate is resolved completely before it is published; a failing
 * one is closed and the next tried.
 */
#include "platform/ib/FbClient.h"

#include <atomic>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kalvo {

namespace {

#if defined(_WIN32)
constexpr const char* LibraryNames[] = {"fbclient.dll", "gds32.dll"};
constexpr const char* MissingMessage =
    "A biblioteca cliente do Firebird (fbclient.dll ou gds32.dll) não foi encontrada. "
    "Instale o cliente do Firebird neste computador.";

void* OpenLibrary(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }
void* FindFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
constexpr const char* LibraryNames[] = {"libfbclient.so.2", "libfbclient.so"};
constexpr const char* MissingMessage = "A biblioteca cliente do Firebird (libfbclient.so.2) não foi encontrada. "
                                       "Instale o cliente do Firebird neste computador.";

// RTLD_NOW makes a library with unresolved symbols fail here, where it can be skipped, instead of
// at some later call.
void* OpenLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_GLOBAL); }
void* FindFunction(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

// Fills every entry from one library; false (and the name of the first absent function) when the
// library lacks one, so a half-usable client is never used.
bool Resolve(void* library, TFbClient& client, std::string& absent) {
#define KALVO_FB_CLIENT_RESOLVE(name)                                                                                  \
    client.name = reinterpret_cast<decltype(client.name)>(FindFunction(library, #name));                               \
    if (!client.name) {                                                                                                \
        absent = #name;                                                                                                \
        return false;                                                                                                  \
    }
    KALVO_FB_CLIENT_FUNCTIONS(KALVO_FB_CLIENT_RESOLVE)
#undef KALVO_FB_CLIENT_RESOLVE
    client.fb_get_master_interface =
        reinterpret_cast<decltype(client.fb_get_master_interface)>(FindFunction(library, "fb_get_master_interface"));
    // fb_get_master_interface may still be null here, so code that uses it has to test the pointer
    // first.
    return true;
}

} // namespace

const TFbClient& FbClient() {
    static std::mutex guard;
    static TFbClient client;
    // Read on every client call (per blob cell, too): after the first load no lock is taken.
    static std::atomic<bool> loaded{false};
    if (loaded.load(std::memory_order_acquire)) return client;
    const std::lock_guard lock(guard);
    // Another thread may have finished loading while this one waited for the lock.
    if (loaded.load(std::memory_order_relaxed)) return client;
    std::string absent;
    for (const char* name : LibraryNames) {
        void* library = OpenLibrary(name);
        if (!library) continue;
        TFbClient candidate;
        if (Resolve(library, candidate, absent)) {
            // Kept loaded for the life of the process: attachments may outlive any one caller.
            client = candidate;
            // Set only after the whole table is copied: the release store pairs with the acquire
            // load above, so a thread that sees true sees every pointer too.
            loaded.store(true, std::memory_order_release);
            return client;
        }
        CloseLibrary(library);
        // Kept across the loop for the final message, for example "gds32.dll não tem a função
        // fb_cancel_operation"; a later library that opens but also fails replaces it, one that
        // does not open leaves it.
        absent = std::string(name) + " não tem a função " + absent;
    }
    if (!absent.empty()) throw EFbClientMissing(std::string(MissingMessage) + " (" + absent + ")");
    throw EFbClientMissing(MissingMessage);
}

} // namespace kalvo
