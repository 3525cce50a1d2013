/*
 * Keeps registry values under one key of the current user, through the Windows ANSI API. The
 * constructor opens or creates the root key and holds it for the object's lifetime; sections are
 * its subkeys, and an empty section means the root itself. Reads and removals reach a section
 * through Open, which does not create it, while Store creates a missing one. Reads and removals
 * report failure by an empty or false result, Store by an exception.
 */
#ifdef _WIN32
// The real HKEY_CURRENT_USER; names and texts cross the ANSI API in code page 1252.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 // RegDeleteTreeA
#endif
#include <windows.h>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/registry/RegistryBackend.h"

namespace kalvo {

namespace {

// RAII for an open registry key.
class TKeyHandle {
public:
    TKeyHandle() = default;
    ~TKeyHandle() {
        if (FKey != nullptr) RegCloseKey(FKey);
    }
    // A copy would close the same key twice.
    TKeyHandle(const TKeyHandle&) = delete;
    TKeyHandle& operator=(const TKeyHandle&) = delete;
    HKEY Get() const { return FKey; }
    // For API calls that write a key. Pass a handle that is still empty, as a key already held
    // would be overwritten without being closed.
    HKEY* Out() { return &FKey; }

private:
    HKEY FKey = nullptr;
};

class TWinRegistryBackend : public IRegistryBackend {
public:
    explicit TWinRegistryBackend(const std::string& rootKey) {
        // Failure leaves the key closed; every read then gives its default.
        RegCreateKeyExA(HKEY_CURRENT_USER, Utf8ToCp1252(rootKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, FRoot.Out(), nullptr);
    }

    // Reads in two steps: the first call gives type and size, the second fills a buffer of that
    // size. A value that grows in between fails the second call and reads as missing.
    std::optional<TRegistryValue> Query(const std::string& section, const std::string& name) override {
        TKeyHandle sub;
        const HKEY key = Open(section, KEY_READ, sub);
        if (key == nullptr) return std::nullopt;
        const std::string ansiName = Utf8ToCp1252(name);
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, ansiName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        TRegistryValue value;
        value.Type = type;
        value.Data.resize(size);
        // An empty value skips the second call and is returned with its type and no data.
        if (size > 0 && RegQueryValueExA(key, ansiName.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(value.Data.data()), &size) != ERROR_SUCCESS)
            return std::nullopt;
        // The second call sets size to the bytes it wrote, which may be fewer than the first call
        // announced.
        value.Data.resize(size);
        return value;
    }

    void Store(const std::string& section, const std::string& name, const TRegistryValue& value) override {
        TKeyHandle sub;
        // With an empty section the value goes straight into the root. A root that failed to open
        // is null here and ends in the exception below.
        HKEY key = FRoot.Get();
        if (!section.empty()) {
            if (FRoot.Get() == nullptr ||
                RegCreateKeyExA(FRoot.Get(), Utf8ToCp1252(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, sub.Out(), nullptr) != ERROR_SUCCESS)
                throw ERegistryException("Falha ao criar a chave '" + section + "'");
            key = sub.Get();
        }
        if (key == nullptr || RegSetValueExA(key, Utf8ToCp1252(name).c_str(), 0, value.Type,
                                             reinterpret_cast<const BYTE*>(value.Data.data()),
                                             static_cast<DWORD>(value.Data.size())) != ERROR_SUCCESS)
            throw ERegistryException("Falha ao definir dados para '" + name + "'");
    }

    // False when the section or the value does not exist, or when access is denied.
    bool Remove(const std::string& section, const std::string& name) override {
        TKeyHandle sub;
        const HKEY key = Open(section, KEY_ALL_ACCESS, sub);
        return key != nullptr && RegDeleteValueA(key, Utf8ToCp1252(name).c_str()) == ERROR_SUCCESS;
    }

    bool SectionExists(const std::string& section) override {
        TKeyHandle sub;
        return Open(section, KEY_READ, sub) != nullptr;
    }

    void EraseSection(const std::string& section) override {
        // A null subkey makes RegDeleteTreeA empty the root of its values and subkeys but keep the
        // root key, so FRoot stays usable. The result is ignored: erasing a missing section does
        // nothing. The converted name is a temporary that lives until the call returns.
        if (FRoot.Get() != nullptr)
            RegDeleteTreeA(FRoot.Get(), section.empty() ? nullptr : Utf8ToCp1252(section).c_str());
    }

    std::vector<std::string> Sections() override {
        std::vector<std::string> names;
        if (FRoot.Get() == nullptr) return names;
        // Registry key names have at most 255 characters, plus the NUL.
        char buffer[256];
        for (DWORD i = 0;; ++i) {
            // In and out: the buffer size going in, the name's length without its NUL coming back.
            // It must be reset on each pass, or a short name would shrink the room for the next.
            DWORD length = sizeof buffer;
            // The end of the list and any real error both stop the loop, keeping the names
            // gathered so far.
            if (RegEnumKeyExA(FRoot.Get(), i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.push_back(Cp1252ToUtf8(std::string_view(buffer, length)));
        }
        return names;
    }

    std::vector<std::string> ValueNames(const std::string& section) override {
        std::vector<std::string> names;
        TKeyHandle sub;
        const HKEY key = Open(section, KEY_READ, sub);
        if (key == nullptr) return names;
        // Value names may be far longer than key names: up to 16383 characters plus the NUL.
        char buffer[16384];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof buffer;
            if (RegEnumValueA(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(Cp1252ToUtf8(std::string_view(buffer, length)));
        }
        return names;
    }

private:
    // The section's key, or the root itself for an empty section; null when it does not exist.
    HKEY Open(const std::string& section, REGSAM access, TKeyHandle& holder) {
        // A subkey that gets opened belongs to holder, so the returned key is valid while the
        // caller's holder lives. The root is returned without entering holder, which would
        // otherwise close it.
        if (FRoot.Get() == nullptr) return nullptr;
        if (section.empty()) return FRoot.Get();
        if (RegOpenKeyExA(FRoot.Get(), Utf8ToCp1252(section).c_str(), 0, access, holder.Out()) != ERROR_SUCCESS)
            return nullptr;
        return holder.Get();
    }

    TKeyHandle FRoot;
};

} // namespace

// Returns a backend even when the key could not be opened; its reads then find nothing and Store
// throws.
std::unique_ptr<IRegistryBackend> OpenCurrentUserKey(const std::string& rootKey) {
    return std::make_unique<TWinRegistryBackend>(rootKey);
}

} // namespace kalvo
#endif
