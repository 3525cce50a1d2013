#pragma once
// OLE wide strings (BSTR). On Windows these are the system's SysAllocString/SysFreeString; elsewhere
// a stand-in with the same layout: a 32-bit byte length just before the first UTF-16 character and a
// terminating zero character, so a host can free what the module hands over.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/Utf8.h" // Utf8ToUtf16, Utf16ToUtf8

namespace kalvo {

using TWideChar = char16_t;
using BSTR = TWideChar*;

BSTR WideStringAlloc(std::u16string_view text); // null for an allocation failure
void WideStringFree(BSTR value) noexcept;       // null is fine
std::uint32_t WideStringByteLength(BSTR value) noexcept;

} // namespace kalvo
