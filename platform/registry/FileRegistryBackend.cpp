/*
 * Stores the values of one root key in a registry file on platforms other than Windows. Lookups
 * read the hive that FFile holds, while changes go through FFile.Update with a function that edits
 * the hive and returns a bool. Section names are relative: PathOf puts them under the root before
 * the hive sees them.
 */
#ifndef _WIN32
// HKEY_CURRENT_USER kept in a REGEDIT4 file (see RegistryFile.h).
#include "platform/app/Exceptions.h"
#include "platform/registry/RegistryBackend.h"
#include "platform/registry/RegistryFile.h"

namespace kalvo {

namespace {

class TFileRegistryBackend : public IRegistryBackend {
public:
    explicit TFileRegistryBackend(const std::string& rootKey)
        : FFile(TRegistryFile::DefaultPath()), FRoot(NormalRegistryPath(rootKey)) {
        // An existing root needs no update of the file.
        if (FFile.Hive().KeyExists(FRoot)) return;
        try {
            FFile.Update([&](TRegistryHive& hive) { return hive.CreateKey(FRoot); });
        } catch (const ERegistryException&) {
            // A key that cannot be created leaves the reader working on defaults; a file that does not
            // parse has already raised above.
        }
    }

    std::optional<TRegistryValue> Query(const std::string& section, const std::string& name) override {
        const TRegistryValue* value = FFile.Hive().FindValue(PathOf(section), name);
        if (value == nullptr) return std::nullopt;
        // Returns a copy, so the caller holds no pointer into a hive that a later Update may
        // change.
        return *value;
    }

    void Store(const std::string& section, const std::string& name, const TRegistryValue& value) override {
        FFile.Update([&](TRegistryHive& hive) {
            hive.SetValue(PathOf(section), name, value);
            return true;
        });
    }

    bool Remove(const std::string& section, const std::string& name) override {
        bool removed = false;
        // The assignment inside the return serves two readers: Update gets the result of the
        // deletion, and so does the caller through `removed`.
        FFile.Update([&](TRegistryHive& hive) { return removed = hive.DeleteValue(PathOf(section), name); });
        return removed;
    }

    bool SectionExists(const std::string& section) override { return FFile.Hive().FindKey(PathOf(section)) != nullptr; }

    void EraseSection(const std::string& section) override {
        FFile.Update([&](TRegistryHive& hive) { return hive.DeleteKey(PathOf(section)); });
    }

    std::vector<std::string> Sections() override { return FFile.Hive().SubKeyNames(FRoot); }

    std::vector<std::string> ValueNames(const std::string& section) override {
        std::vector<std::string> names;
        // A missing section gives an empty list, just like a section without values; SectionExists
        // tells them apart.
        if (const TRegistryHive::TKey* key = FFile.Hive().FindKey(PathOf(section)))
            for (const auto& entry : key->Values) names.push_back(entry.first);
        return names;
    }

private:
    // With root `A\B` and section `C`, the path handed to NormalRegistryPath is `A\B\C`.
    std::string PathOf(const std::string& section) const { return NormalRegistryPath(FRoot + "\\" + section); }

    // FFile is initialised before FRoot, so a file that fails to load raises before any path is
    // built.
    TRegistryFile FFile;
    std::string FRoot;
};

} // namespace

std::unique_ptr<IRegistryBackend> OpenCurrentUserKey(const std::string& rootKey) {
    return std::make_unique<TFileRegistryBackend>(rootKey);
}

} // namespace kalvo
#endif
