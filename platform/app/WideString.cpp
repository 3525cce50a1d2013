/*
 * Allocates, frees and measures BSTR strings, with the OLE calls on Windows and with a malloc
 * block elsewhere. In the malloc form the pointer handed out lies four bytes inside its block, so
 * a string must be released through WideStringFree, which steps back to the block's start.
 */
#include "platform/app/WideString.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#endif

namespace kalvo {

#ifdef _WIN32
BSTR WideStringAlloc(std::u16string_view text) {
    return reinterpret_cast<BSTR>(
        SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size())));
}
void WideStringFree(BSTR value) noexcept { SysFreeString(reinterpret_cast<::BSTR>(value)); }
std::uint32_t WideStringByteLength(BSTR value) noexcept { return SysStringByteLen(reinterpret_cast<::BSTR>(value)); }
#else
// Layout: [uint32 byte length][UTF-16 characters][0]; the BSTR points at the first character.
BSTR WideStringAlloc(std::u16string_view text) {
    const std::size_t bytes = text.size() * sizeof(TWideChar);
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(TWideChar)));
    if (!block) return nullptr;
    // The prefix counts bytes and leaves out the terminator: "abc" stores 6 in a block of 12.
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, sizeof length);
    auto* chars = reinterpret_cast<TWideChar*>(block + sizeof(std::uint32_t));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (bytes) std::memcpy(chars, text.data(), bytes);
    chars[text.size()] = 0;
    return chars;
}

void WideStringFree(BSTR value) noexcept {
    if (value) std::free(reinterpret_cast<unsigned char*>(value) - sizeof(std::uint32_t));
}

std::uint32_t WideStringByteLength(BSTR value) noexcept {
    if (!value) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(value) - sizeof(std::uint32_t), sizeof length);
    return length;
}
#endif

} // namespace kalvo
