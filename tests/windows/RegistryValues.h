#pragma once
// Text values under one key of HKCU for one test (the build's own Wine prefix), put back as they were
// when it ends: a value that was not there is deleted again.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace kalvo::test {

class TRegistryValues {
public:
    TRegistryValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey, nullptr);
        for (const auto& [name, value] : values) {
            char old[1024] = {};
            DWORD size = sizeof old - 1, type = 0;
            const bool had = RegQueryValueExA(FKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(old),
                                              &size) == ERROR_SUCCESS;
            FOld.push_back({name, had, std::string(old, had ? size : 0), type});
            RegSetValueExA(FKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
        }
    }
    ~TRegistryValues() {
        for (auto old = FOld.rbegin(); old != FOld.rend(); ++old) {
            if (old->Had)
                RegSetValueExA(FKey, old->Name.c_str(), 0, old->Type, reinterpret_cast<const BYTE*>(old->Value.data()),
                               static_cast<DWORD>(old->Value.size()));
            else
                RegDeleteValueA(FKey, old->Name.c_str());
        }
        RegCloseKey(FKey);
    }
    TRegistryValues(const TRegistryValues&) = delete;
    TRegistryValues& operator=(const TRegistryValues&) = delete;

private:
    struct TOld {
        std::string Name;
        bool Had;
        std::string Value;
        DWORD Type;
    };
    HKEY FKey = nullptr;
    std::vector<TOld> FOld;
};

// The multi-tier settings of the module: KRV\Config\General.
inline constexpr const char* GeneralKey = "KRV\\Config\\General";

} // namespace kalvo::test
