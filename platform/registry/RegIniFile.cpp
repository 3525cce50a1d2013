/*
 * Offers INI-style typed reads and writes over a registry backend opened for one root key.
 * Integers and booleans are stored as strings: WriteBool passes through WriteInteger to
 * WriteString, and ReadBool comes back through ReadInteger. Reads fall back to the caller's
 * default when the value is missing or does not convert. Expandable strings, DWORDs and binary
 * data go to the backend under their own types.
 */
#include "platform/registry/RegIniFile.h"

#include <limits>

#include "platform/app/FormatSettings.h"
#include "platform/registry/RegistryBackend.h"

namespace kalvo {

// FBackend opens from FRootKey because the parameter has been moved from; FRootKey must therefore
// stay declared before FBackend.
TRegIniFile::TRegIniFile(std::string rootKey) : FRootKey(std::move(rootKey)), FBackend(OpenCurrentUserKey(FRootKey)) {}

TRegIniFile::~TRegIniFile() = default;

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
    const auto value = FBackend->Query(section, ident);
    if (!value) return defaultValue;
    const auto text = RegistryValueText(*value, ident);
    // A value that has no text form reads as the default, the same as a missing one.
    return text ? *text : defaultValue;
}

int TRegIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) {
    const auto value = FBackend->Query(section, ident);
    if (!value) return defaultValue;
    const auto text = RegistryValueText(*value, ident);
    // Wider than int so that 2147483648 fails the range check and gives the default, where a bare
    // cast would change the number.
    long long number = 0;
    if (!text || !TryStrToInt(*text, number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(number);
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
    // Nonzero integers count as true, so a stored 2 or -1 does too.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    FBackend->Store(section, ident, TRegistryValue::String(value));
}

void TRegIniFile::WriteExpandString(const std::string& section, const std::string& ident, const std::string& value) {
    FBackend->Store(section, ident, TRegistryValue::String(value, regExpandString));
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    // Stores 42 as the string "42"; WriteDword is the way to get a numeric registry type.
    WriteString(section, ident, std::to_string(value));
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteInteger(section, ident, value ? 1 : 0);
}

void TRegIniFile::WriteDword(const std::string& section, const std::string& ident, std::uint32_t value) {
    FBackend->Store(section, ident, TRegistryValue::Dword(value));
}

void TRegIniFile::WriteBinary(const std::string& section, const std::string& ident, std::string_view bytes) {
    FBackend->Store(section, ident, TRegistryValue::Binary(bytes));
}

bool TRegIniFile::SectionExists(const std::string& section) { return FBackend->SectionExists(section); }

// Looks only for presence: a value that ReadString cannot turn into text still exists here.
bool TRegIniFile::ValueExists(const std::string& section, const std::string& ident) {
    return FBackend->Query(section, ident).has_value();
}

std::vector<std::string> TRegIniFile::ReadSections() { return FBackend->Sections(); }

std::vector<std::string> TRegIniFile::ReadSection(const std::string& section) { return FBackend->ValueNames(section); }

// Deletes a single value, not a registry key, and drops the backend's answer on whether it was
// there. EraseSection removes the key.
void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) { FBackend->Remove(section, ident); }

void TRegIniFile::EraseSection(const std::string& section) { FBackend->EraseSection(section); }

} // namespace kalvo
