// Feeds arbitrary bytes to the REGEDIT4 reader. It must either raise ERegistryException or give a
// hive that survives writing and reading back unchanged; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An odd first byte puts a header and a key line in front, so that runs without a seed corpus
    // reach the value syntax at once.
    std::string text;
    if (size > 0 && (data[0] & 1) != 0) {
        text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Campos]\r\n";
        text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    kalvo::TRegistryHive hive;
    try {
        hive = kalvo::TRegistryHive::Parse(text, "fuzz.reg");
    } catch (const kalvo::ERegistryException&) {
        return 0;
    }
    const std::string written = hive.Serialize();
    kalvo::TRegistryHive again;
    try {
        again = kalvo::TRegistryHive::Parse(written, "fuzz.reg");
    } catch (const kalvo::ERegistryException&) {
        std::abort(); // what the writer wrote must read back
    }
    if (!(again == hive)) std::abort();
    for (const kalvo::TRegistryHive::TKey* key : hive.Keys()) {
        (void)hive.SubKeyNames(key->Path);
        for (const auto& [valueName, value] : key->Values) {
            if (hive.FindValue(key->Path, valueName) == nullptr) std::abort(); // every value is found by its own name
            try {
                (void)kalvo::RegistryValueText(value, valueName);
            } catch (const kalvo::ERegistryException&) {}
        }
    }
    return 0;
}
