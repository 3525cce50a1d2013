/*
 * Builds registry values from UTF-8 text, numbers or raw bytes and reads the text ones back. Text
 * crosses to code page 1252 on the way in and returns to UTF-8 on the way out, so callers work in
 * UTF-8.
 */
#include "platform/registry/RegistryValue.h"

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"

namespace kalvo {

TRegistryValue TRegistryValue::String(std::string_view utf8, std::uint32_t type) {
    TRegistryValue value;
    value.Type = type;
    value.Data = Utf8ToCp1252(utf8);
    // The terminator is stored as data, so even an empty text holds one byte and does not read
    // back as nothing.
    value.Data.push_back('\0');
    return value;
}

TRegistryValue TRegistryValue::Dword(std::uint32_t number) {
    TRegistryValue value;
    value.Type = regDword;
    // Lowest byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) value.Data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return value;
}

TRegistryValue TRegistryValue::Binary(std::string_view bytes) {
    TRegistryValue value;
    value.Type = regBinary;
    value.Data.assign(bytes);
    return value;
}

std::optional<std::string> RegistryValueText(const TRegistryValue& value, const std::string& name) {
    // The platform asks for the data size first: no data reads as nothing, whatever the type.
    if (value.Data.empty()) return std::nullopt;
    if (value.Type != regString && value.Type != regExpandString)
        throw ERegistryException("Tipo de dado inválido para '" + name + "'");
    const std::string_view bytes(value.Data);
    // Cuts at the first NUL; without one, find gives npos and substr takes the whole data.
    return Cp1252ToUtf8(bytes.substr(0, bytes.find('\0')));
}

} // namespace kalvo
