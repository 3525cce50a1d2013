#pragma once
// The platform's registry ini reader: a key under HKEY_CURRENT_USER whose subkeys are sections and
// whose values are idents. Values are read as text and converted: a value stored as a number or as
// binary data is refused when it holds data. On Windows this is the real registry; elsewhere a
// REGEDIT4 file (see RegistryFile.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

class IRegistryBackend;

class TRegIniFile {
public:
    // Opens `rootKey` ("KRV\Config") with full access, creating it (and the file) when missing.
    explicit TRegIniFile(std::string rootKey);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // A missing section or value gives the default. A value that is not text but holds data raises
    // ERegistryException "Tipo de dado inválido para 'ident'"; one without data gives the default.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue);
    // Text that is not a 32-bit integer (decimal, or hexadecimal after '$' or "0x") gives the default.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    // False exactly when the integer read is 0.
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);

    // Writes create the section. Integers and Booleans are stored as text, as the platform does.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteExpandString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Typed values, for tests and tools that need a value the reader refuses.
    void WriteDword(const std::string& section, const std::string& ident, std::uint32_t value);
    void WriteBinary(const std::string& section, const std::string& ident, std::string_view bytes);

    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& ident);
    std::vector<std::string> ReadSections();
    std::vector<std::string> ReadSection(const std::string& section);     // the value names
    void DeleteKey(const std::string& section, const std::string& ident); // one value, as the platform names it
    void EraseSection(const std::string& section);

private:
    std::string FRootKey;
    std::unique_ptr<IRegistryBackend> FBackend;
};

} // namespace kalvo
