// A 32-bit test host: loads the module built with the register-convention stubs and calls each export
// as a Pascal host does, at several stack misalignments, checking arguments, popped bytes, preserved
// registers and results. Prints "N passed, N failed" and exits non-zero on any failure.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/host/regcall/TestHost.h"

// Checks the register-convention stubs by calling each export through PascalCall and then reading
// what the module's entry point recorded. This struct must match the module's own TEntryRecord
// field for field, because the two sides share only a pointer to it. main resolves the exports
// first, then repeats the calls for four stack offsets. Every call overwrites Args and
// StackAligned, so the checks of one call must come before the next.
struct TEntryRecord {
    std::uint32_t Calls;
    std::uint32_t Args[8];
    std::uint32_t StackAligned;
};

using namespace testhost;

namespace {

// out[1] to out[3] hold the three registers as found after the call; distinct patterns also reveal
// two that were swapped.
void CheckPreserved(const std::uint32_t* out, const std::string& what) {
    Check(out[1] == 0x11111111 && out[2] == 0x22222222 && out[3] == 0x33333333, what + ": EBX/ESI/EDI preserved");
}
} // namespace

int main(int argc, char** argv) {
    void* module = LoadModuleOfArguments(argc, argv);
    if (!module) return 2;
    auto* lastRecord = reinterpret_cast<TEntryRecord* (*)()>(Symbol(module, "LastEntryRecord"));
    const char* names[] = {"CallProc", "Description", "Category", "CategoryIcon", "SelectIcon", "NewPosition"};
    for (const char* name : names) Check(Symbol(module, name) != nullptr, std::string("export ") + name);
    // Going on with a missing export would mean calling a null pointer.
    if (!lastRecord || Failed) return 1;
    TEntryRecord* record = lastRecord();

    // These are all the positions a 4-byte aligned stack can have within 16 bytes, so the stub has
    // to align it itself.
    for (std::uint32_t misalign : {0u, 4u, 8u, 12u}) {
        const std::string at = " (misalign " + std::to_string(misalign) + ")";
        std::uint32_t out[5] = {};

        // Each argument has its own pattern, so one that is swapped, shifted or dropped shows up
        // in the comparison.
        const std::uint32_t regs[3] = {0xA1A1A1A1, 0xB2B2B2B2, 0x00C3C3C3};
        // Pushed in declaration order: arguments 4, 5, 6, 7, 8.
        const std::uint32_t stack[5] = {0x44444444, 0x55555555, 0x66666666, 0x77777777, 0x88888888};
        PascalCall(Symbol(module, "CallProc"), regs, stack, 5, misalign, out);
        // Arguments 1 to 3 come from registers and 4 to 8 from the stack. Pushing in declaration
        // order leaves argument 8 nearest the return address, the reverse of the C order.
        const std::uint32_t expected[8] = {regs[0], regs[1], regs[2], stack[0], stack[1], stack[2], stack[3], stack[4]};
        for (int i = 0; i < 8; ++i)
            Check(record->Args[i] == expected[i], "CallProc argument " + std::to_string(i + 1) + at);
        Check(out[0] == 20, "CallProc removes 20 bytes" + at);
        Check(record->StackAligned == 1, "CallProc entry sees an aligned stack" + at);
        CheckPreserved(out, "CallProc" + at);

        std::uint32_t variable = 0;
        const std::uint32_t oneArg[3] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&variable)), 0, 0};
        PascalCall(Symbol(module, "Description"), oneArg, nullptr, 0, misalign, out);
        Check(record->Args[0] == oneArg[0], "Description gets the variable's address in EAX" + at);
        Check(out[0] == 0 && record->StackAligned == 1, "Description stack" + at);
        CheckPreserved(out, "Description" + at);
        PascalCall(Symbol(module, "Category"), oneArg, nullptr, 0, misalign, out);
        // The 2 is a marker that Category's entry point adds; Description's leaves Args[1] at 0,
        // so a stub wired to the wrong entry is noticed.
        Check(record->Args[0] == oneArg[0] && record->Args[1] == 2, "Category gets the variable's address" + at);

        const std::uint32_t none[3] = {0, 0, 0};
        PascalCall(Symbol(module, "CategoryIcon"), none, nullptr, 0, misalign, out);
        Check(out[4] == 14 && out[0] == 0 && record->StackAligned == 1, "CategoryIcon returns 14 in EAX" + at);
        CheckPreserved(out, "CategoryIcon" + at);
        PascalCall(Symbol(module, "SelectIcon"), none, nullptr, 0, misalign, out);
        Check(out[4] == 23, "SelectIcon returns 23 in EAX" + at);
        // NewPosition has neither arguments nor a result, so only the growing count proves that it
        // ran.
        const std::uint32_t callsBefore = record->Calls;
        PascalCall(Symbol(module, "NewPosition"), none, nullptr, 0, misalign, out);
        Check(record->Calls == callsBefore + 1 && out[0] == 0, "NewPosition called" + at);
        CheckPreserved(out, "NewPosition" + at);
    }
    std::printf("%d passed, %d failed\n", Passed, Failed);
    return Failed ? 1 : 0;
}
