// The module's start-up, stood in for the 32-bit builds where the Qt screen is not available: it
// records what the real entry points handed over (host strings read, floating-point control word
// in force) and makes the real call back into the host program, so the boundary code runs as built.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/ModuleStartup.h"
#include "platform/app/FpuControl.h"
#include "platform/app/HostProgram.h"
#include "tests/host/regcall/BoundaryRecord.h"

#if defined(_WIN32)
#define KALVO_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define KALVO_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
TBoundaryRecord Record;

void Copy(char* target, std::size_t size, const std::string& text) {
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}
} // namespace

KALVO_TEST_EXPORT TBoundaryRecord* LastBoundaryRecord() { return &Record; }

namespace kalvo {

TFormPrincipal* CallProc(const TCallProcArgs& args) noexcept {
    ++Record.CallProcCalls;
    Copy(Record.Caption, sizeof Record.Caption, args.Caption);
    Copy(Record.Database, sizeof Record.Database, args.DatabaseName);
    Copy(Record.User, sizeof Record.User, args.UserName);
    Copy(Record.Password, sizeof Record.Password, args.Password);
    Record.Parent = static_cast<std::uint32_t>(args.ParentWindow);
    Record.Token = args.Token;
    Record.X87Inside = SaveFpuState().X87ControlWord;
    Record.SetLibOpenFound = CallHostExport("SetLibOpen", args.Token) ? 1 : 0;
    return nullptr;
}

void NewPosition() noexcept { ++Record.NewPositionCalls; }

} // namespace kalvo
