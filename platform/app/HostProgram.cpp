#include "platform/app/HostProgram.h"

#include "platform/app/Application.h"
#include "platform/app/FpuControl.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kalvo {

namespace {
#if defined(__i386__)
// One integer argument in EAX: regparm(1) is exactly the Pascal register convention for it.
using THostExport = void(__attribute__((regparm(1))) *)(std::int32_t);
#else
using THostExport = void (*)(std::int32_t);
#endif

#if defined(_WIN32)
class TProgramHandle {
public:
    TProgramHandle() : FHandle(LoadLibraryA(Application().ExeName().c_str())) {}
    ~TProgramHandle() {
        if (FHandle) FreeLibrary(FHandle);
    }
    TProgramHandle(const TProgramHandle&) = delete;
    TProgramHandle& operator=(const TProgramHandle&) = delete;
    void* Find(const std::string& name) const {
        return FHandle ? reinterpret_cast<void*>(GetProcAddress(FHandle, name.c_str())) : nullptr;
    }

private:
    HMODULE FHandle;
};
#else
// The C library refuses to dlopen a running executable by its path; a null name gives the main program.
class TProgramHandle {
public:
    TProgramHandle() : FHandle(dlopen(nullptr, RTLD_NOW)) {}
    ~TProgramHandle() {
        if (FHandle) dlclose(FHandle);
    }
    TProgramHandle(const TProgramHandle&) = delete;
    TProgramHandle& operator=(const TProgramHandle&) = delete;
    void* Find(const std::string& name) const { return FHandle ? dlsym(FHandle, name.c_str()) : nullptr; }

private:
    void* FHandle;
};
#endif
} // namespace

bool CallHostExport(const std::string& name, std::int32_t token) noexcept {
    try {
        TProgramHandle program;
        auto* function = reinterpret_cast<THostExport>(program.Find(name));
        if (!function) return false;
        // The host runs with its own floating-point control words; give them back for the call.
        TFpuHostCall hostCall;
        function(token);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace kalvo
