#pragma once
// HKEY_CURRENT_USER held in memory, read from and written to the REGEDIT4 text format: code page
// 1252, CR LF, one "[HKEY_CURRENT_USER\path]" line per key followed by its values
// ("name"="text", @ for the unnamed value, dword:, hex:, hex(n):).
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/RegistryValue.h"

namespace kalvo {

class TRegistryHive {
public:
    struct TKey {
        std::string Path;                                           // as first written, UTF-8, components joined by '\'
        std::vector<std::pair<std::string, TRegistryValue>> Values; // in file order
    };

    // Raises ERegistryException naming `fileName` and the line of the first fault.
    static TRegistryHive Parse(std::string_view text, const std::string& fileName);
    std::string Serialize() const;

    // Paths are relative to HKEY_CURRENT_USER ("KRV\Config\General"); names compare without regard
    // to letter case, as the registry's do. Empty components are ignored.
    bool KeyExists(std::string_view path) const;
    // Creates the key and its missing parents; true when anything was added.
    bool CreateKey(std::string_view path);
    bool DeleteKey(std::string_view path); // with its subkeys
    const TKey* FindKey(std::string_view path) const;
    const TRegistryValue* FindValue(std::string_view path, std::string_view name) const;
    void SetValue(std::string_view path, std::string_view name, TRegistryValue value); // creates the key
    bool DeleteValue(std::string_view path, std::string_view name);
    std::vector<std::string> SubKeyNames(std::string_view path) const;
    std::size_t KeyCount() const { return FKeys.size(); }
    std::vector<const TKey*> Keys() const; // in file order

    friend bool operator==(const TRegistryHive&, const TRegistryHive&);

private:
    TKey* MutableKey(std::string_view path);
    // Keys by their folded path, sorted so that a key's subkeys follow it.
    std::map<std::string, TKey> FKeys;
};

// The name as the registry compares it: code page 1252, upper case.
std::string FoldRegistryName(std::string_view utf8);
// Components of a key path, empty ones dropped, joined again by '\'.
std::string NormalRegistryPath(std::string_view path);

} // namespace kalvo
