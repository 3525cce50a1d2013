#pragma once
// One registry value as the registry keeps it: a type number and raw bytes. Text types hold
// code page 1252 bytes ending in NUL, a dword four little-endian bytes, as on Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo {

// Type numbers of the Windows registry.
enum TRegType : std::uint32_t {
    regNone = 0,
    regString = 1,       // REG_SZ
    regExpandString = 2, // REG_EXPAND_SZ
    regBinary = 3,       // REG_BINARY
    regDword = 4,        // REG_DWORD
    regMultiString = 7,  // REG_MULTI_SZ
    regQword = 11,       // REG_QWORD
};

struct TRegistryValue {
    std::uint32_t Type = regString;
    std::string Data;

    static TRegistryValue String(std::string_view utf8, std::uint32_t type = regString);
    static TRegistryValue Dword(std::uint32_t value);
    static TRegistryValue Binary(std::string_view bytes);
    friend bool operator==(const TRegistryValue&, const TRegistryValue&) = default;
};

// The platform reader's view of a value as text: nullopt when it holds no data; the text (UTF-8)
// when it is a string type; ERegistryException "Tipo de dado inválido para 'name'" otherwise.
std::optional<std::string> RegistryValueText(const TRegistryValue& value, const std::string& name);

} // namespace kalvo
