// The exports the host looks up by name. On 32-bit x86 the six are the register-convention stubs
// of RegisterCallStubs.cpp; elsewhere there is no register convention and they are plain C functions
// taking pointer-sized arguments in the platform's own C calling convention. Outside Windows the
// module also exports the wide-string allocator, so a host can free the texts it receives.
#include <cstdint>

#include "host/EntryPoints.h"
#include "platform/app/WideString.h"

#if defined(_WIN32)
#define KALVO_EXPORT __declspec(dllexport)
#else
#define KALVO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

#if !defined(__i386__)
KALVO_EXPORT void CallProc(const char* caption, std::intptr_t parentWindow, std::int32_t token, std::int32_t reserved4,
                           const char* databaseName, const char* userName, const char* password,
                           const char* reserved8) {
    KalvoCallProcEntry(caption, parentWindow, token, reserved4, databaseName, userName, password, reserved8);
}

KALVO_EXPORT void Description(kalvo::BSTR* result) { KalvoDescriptionEntry(result); }
KALVO_EXPORT void Category(kalvo::BSTR* result) { KalvoCategoryEntry(result); }
KALVO_EXPORT std::int32_t CategoryIcon() { return KalvoCategoryIconEntry(); }
KALVO_EXPORT std::int32_t SelectIcon() { return KalvoSelectIconEntry(); }
KALVO_EXPORT void NewPosition() { KalvoNewPositionEntry(); }
#endif

#if !defined(_WIN32)
// Same layout as OLE's BSTR: a zero-terminated UTF-16 text with its byte length before it.
KALVO_EXPORT kalvo::BSTR SysAllocString(const kalvo::TWideChar* text) {
    if (!text) return nullptr;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return kalvo::WideStringAlloc(std::u16string_view(text, length));
}

KALVO_EXPORT void SysFreeString(kalvo::BSTR value) { kalvo::WideStringFree(value); }
#endif

} // extern "C"
