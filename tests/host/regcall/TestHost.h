#pragma once
// What the 32-bit test hosts share: counted checks, the module's exports, and the Pascal-style caller.
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// PascalCall(fn, regs[3], stackArgs, stackCount, misalign, out[5]): see PascalCaller.S.
extern "C" void PascalCall(void* fn, const std::uint32_t* regs, const std::uint32_t* stackArgs,
                           std::uint32_t stackCount, std::uint32_t misalign, std::uint32_t* out);

namespace testhost {

inline int Passed = 0;
inline int Failed = 0;

inline void Check(bool ok, const std::string& what) {
    if (ok) {
        ++Passed;
    } else {
        ++Failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

inline void* LoadModule(const char* path) {
#if defined(_WIN32)
    return LoadLibraryA(path);
#else
    return dlopen(path, RTLD_NOW);
#endif
}

inline void* Symbol(void* module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

// The module named by the host's one argument; prints why and returns null when there is none.
inline void* LoadModuleOfArguments(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s MODULE\n", argv[0]);
        return nullptr;
    }
    void* module = LoadModule(argv[1]);
    if (!module) std::printf("cannot load %s\n", argv[1]);
    return module;
}

} // namespace testhost
