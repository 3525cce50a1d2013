#pragma once
// The module's entry points as ordinary C functions. The exports (plain on x86-64, register-
// convention stubs on 32-bit x86) forward to these; each one masks floating-point exceptions and
// lets no exception out.
#include <cstdint>

#include "platform/app/WideString.h"

#if defined(_WIN32)
#define KALVO_ENTRY_VISIBILITY
#else
#define KALVO_ENTRY_VISIBILITY __attribute__((visibility("hidden")))
#endif

extern "C" {
// Host strings: pointer to the first character of a zero-terminated code page 1252 text, with its
// 32-bit length just before it; null is the empty text.
KALVO_ENTRY_VISIBILITY void KalvoCallProcEntry(const char* caption, std::intptr_t parentWindow, std::int32_t token,
                                               std::int32_t reserved4, const char* databaseName, const char* userName,
                                               const char* password, const char* reserved8);
KALVO_ENTRY_VISIBILITY void KalvoDescriptionEntry(kalvo::BSTR* result);
KALVO_ENTRY_VISIBILITY void KalvoCategoryEntry(kalvo::BSTR* result);
KALVO_ENTRY_VISIBILITY std::int32_t KalvoCategoryIconEntry();
KALVO_ENTRY_VISIBILITY std::int32_t KalvoSelectIconEntry();
KALVO_ENTRY_VISIBILITY void KalvoNewPositionEntry();
}
