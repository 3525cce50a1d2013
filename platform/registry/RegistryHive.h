#pragma once
// HKEY_CURRENT_USER held in memory, read from and written to the registry editor's text format:
// CR LF, one "[HKEY_CURRENT_USER\path]" line per key followed by its values ("name"="text", @ for
// the unnamed value, dword:, hex:, hex(n):), as "REGEDIT4" in code page 1252 or as "Windows
// Registry Editor Version 5.00" in UTF-16LE (or UTF-8), whose hex(2) and hex(7) data are UTF-16.
#include <functional>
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
        std::string Name;                                           // last component as first written, UTF-8
        std::vector<std::pair<std::string, TRegistryValue>> Values; // in file order
    };
    // The text forms of the file: what regedit writes, and what the hive writes back.
    enum class TForm {
        Regedit4,    // "REGEDIT4", code page 1252
        Unicode5,    // "Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark
        Utf8Version5 // the same header and syntax in UTF-8
    };

    // Raises ERegistryException naming `fileName` and the line of the first fault. The form is
    // found from the first bytes; Serialize writes the same form again.
    static TRegistryHive Parse(std::string_view text, const std::string& fileName);
    std::string Serialize() const;
    TForm Form() const { return FForm; }
    void SetForm(TForm form) { FForm = form; }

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
    std::size_t KeyCount() const;
    // Every key with its path, in file order: a key's subkeys follow it, sorted by folded name.
    void ForEachKey(const std::function<void(std::string_view path, const TKey& key)>& visit) const;

    friend bool operator==(const TRegistryHive&, const TRegistryHive&);

private:
    // Keys are a tree kept in one vector, each node holding its own name only, so that a key's
    // depth costs nothing but its own components (and no recursion walks it). Node 0 is
    // HKEY_CURRENT_USER itself. A deleted key's nodes stay in the vector, unreachable.
    struct TNode {
        TKey Key;
        std::size_t Parent = 0;
        std::map<std::string, std::size_t> Children; // by folded name
        std::map<std::string, std::size_t> Index;    // value positions by folded name
        bool Listed = false;                         // written as a key line even when empty and with subkeys
    };
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t FindNode(std::string_view path) const;
    // The node of `path`, made with its missing parents; `listAll` lists the parents too.
    std::size_t MakeNode(std::string_view path, bool listAll, bool& added);
    void PutValue(std::size_t node, std::string name, TRegistryValue value);
    // Parse marks deleted values and compacts once at the end, so that deleting stays cheap.
    bool RemoveValue(std::size_t node, std::string_view name, std::vector<std::vector<bool>>* dead);
    void CompactValues(std::size_t node, std::vector<bool>* dead);
    std::size_t Reachable() const;

    std::vector<TNode> FNodes = std::vector<TNode>(1);
    TForm FForm = TForm::Regedit4;
};

// The name as the registry compares it: code page 1252, upper case.
std::string FoldRegistryName(std::string_view utf8);
// Components of a key path, empty ones dropped, joined again by '\'.
std::string NormalRegistryPath(std::string_view path);

} // namespace kalvo
