#pragma once
// Where HKEY_CURRENT_USER lives: the real registry on Windows, a REGEDIT4 file elsewhere. A backend
// is one open key; section paths are relative to it ("" is the key itself).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryValue.h"

namespace kalvo {

class IRegistryBackend {
public:
    virtual ~IRegistryBackend() = default;
    virtual std::optional<TRegistryValue> Query(const std::string& section, const std::string& name) = 0;
    // Raise ERegistryException when the value cannot be stored.
    virtual void Store(const std::string& section, const std::string& name, const TRegistryValue& value) = 0;
    virtual bool Remove(const std::string& section, const std::string& name) = 0;
    virtual bool SectionExists(const std::string& section) = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual std::vector<std::string> Sections() = 0;
    virtual std::vector<std::string> ValueNames(const std::string& section) = 0;
};

// Opens `rootKey` under HKEY_CURRENT_USER with full access, creating it when missing. A key that
// cannot be created is not an error: reads then give their defaults, as the platform's reader does.
std::unique_ptr<IRegistryBackend> OpenCurrentUserKey(const std::string& rootKey);

} // namespace kalvo
