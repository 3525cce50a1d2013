/*
 * Turns the host's plain C calls into calls on the module's C++ code. Text arguments become
 * strings gathered in one TCallProcArgs, and text results leave as newly allocated BSTRs through
 * the caller's pointer. The two texts and the icon numbers are constants answered here, so asking
 * for them starts nothing.
 */
#include "host/EntryPoints.h"

#include "host/HostString.h"
#include "host/ModuleStartup.h"
#include "platform/app/FpuControl.h"

namespace {

constexpr char16_t DescriptionText[] = u"Estoque de Produtos";
constexpr char16_t CategoryText[] = u"Dire\u00e7\u00e3o";
constexpr std::int32_t CategoryIconNumber = 14;
constexpr std::int32_t SelectIconNumber = 23;

// The caller owns the string in its variable: release it, then hand over a new one.
void SetWideResult(kalvo::BSTR* result, std::u16string_view text) {
    if (!result) return;
    // The variable must arrive holding null or a valid BSTR, since its old value is freed. It is
    // nulled first so that, if the allocation throws, the caller keeps null and not a freed
    // pointer.
    kalvo::BSTR old = *result;
    *result = nullptr;
    kalvo::WideStringFree(old);
    *result = kalvo::WideStringAlloc(text);
}

} // namespace

extern "C" {

void KalvoCallProcEntry(const char* caption, std::intptr_t parentWindow, std::int32_t token, std::int32_t,
                        const char* databaseName, const char* userName, const char* password, const char*) {
    // Declared outside the try so that it outlives args and still stands while the catch runs.
    kalvo::TFpuMask mask;
    try {
        kalvo::TCallProcArgs args;
        args.Caption = kalvo::ReadHostString(caption);
        args.ParentWindow = static_cast<std::uintptr_t>(parentWindow);
        args.Token = token;
        args.DatabaseName = kalvo::ReadHostString(databaseName);
        args.UserName = kalvo::ReadHostString(userName);
        args.Password = kalvo::ReadHostString(password);
        kalvo::CallProc(args);
    } catch (...) {
        // Nothing crosses the boundary; CallProc has shown what it could.
    }
}

void KalvoDescriptionEntry(kalvo::BSTR* result) {
    kalvo::TFpuMask mask;
    try {
        SetWideResult(result, DescriptionText);
    } catch (...) {}
}

void KalvoCategoryEntry(kalvo::BSTR* result) {
    kalvo::TFpuMask mask;
    try {
        SetWideResult(result, CategoryText);
    } catch (...) {}
}

std::int32_t KalvoCategoryIconEntry() {
    kalvo::TFpuMask mask;
    return CategoryIconNumber;
}

std::int32_t KalvoSelectIconEntry() {
    kalvo::TFpuMask mask;
    return SelectIconNumber;
}

void KalvoNewPositionEntry() {
    kalvo::TFpuMask mask;
    kalvo::NewPosition();
}

} // extern "C"
