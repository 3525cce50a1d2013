// Stand-in entry points for the register-convention test: they record what arrived and the stack
// alignment they were called with, so the test host can check every argument the stubs passed on.
#include <cstdint>
#include <cstring>

#include "host/EntryPoints.h"

#if defined(_WIN32)
#define KALVO_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define KALVO_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct TEntryRecord {
    std::uint32_t Calls;
    std::uint32_t Args[8];
    std::uint32_t StackAligned; // 1 when the entry point saw a 16-byte aligned stack
};

namespace {
TEntryRecord Record;

__attribute__((noinline)) std::uint32_t StackIsAligned() {
    // The entry point's own frame: its saved frame pointer lies 8 bytes below a 16-byte boundary
    // exactly when the stub called it with an aligned stack.
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(1));
    return (frame + 8) % 16 == 0 ? 1 : 0;
}

void Remember(std::initializer_list<std::uint32_t> args) {
    ++Record.Calls;
    std::memset(Record.Args, 0, sizeof Record.Args);
    std::size_t i = 0;
    for (auto a : args) Record.Args[i++] = a;
}
} // namespace

KALVO_TEST_EXPORT TEntryRecord* LastEntryRecord() { return &Record; }

extern "C" {
void KalvoCallProcEntry(const char* caption, std::intptr_t parentWindow, std::int32_t token, std::int32_t reserved4,
                        const char* databaseName, const char* userName, const char* password, const char* reserved8) {
    Record.StackAligned = StackIsAligned();
    Remember({static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(caption)),
              static_cast<std::uint32_t>(parentWindow), static_cast<std::uint32_t>(token),
              static_cast<std::uint32_t>(reserved4),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(databaseName)),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(userName)),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(password)),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reserved8))});
}

void KalvoDescriptionEntry(kalvo::BSTR* result) {
    Record.StackAligned = StackIsAligned();
    Remember({static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result))});
}

void KalvoCategoryEntry(kalvo::BSTR* result) {
    Record.StackAligned = StackIsAligned();
    Remember({static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result)), 2});
}

std::int32_t KalvoCategoryIconEntry() {
    Record.StackAligned = StackIsAligned();
    Remember({});
    return 14;
}

std::int32_t KalvoSelectIconEntry() {
    Record.StackAligned = StackIsAligned();
    Remember({});
    return 23;
}

void KalvoNewPositionEntry() {
    Record.StackAligned = StackIsAligned();
    Remember({});
}
}
