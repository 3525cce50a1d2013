// Feeds arbitrary bytes to the registry file reader (REGEDIT4 and version 5 forms). It must either raise
// ERegistryException or give a hive that survives writing and reading back unchanged; anything else is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An odd first byte puts a header and a key line in front, so that runs without a seed corpus
    // reach the value syntax at once. With bit 1 of the first byte set as well, the rest after the
    // second byte is repeated up to 400 KB, so that deep keys, wide keys and long runs of deletions
    // of hostile size are reached in seconds. The second byte picks the count on a doubling scale
    // (1, 2, 4 ... 65536 times): nearly every count gave 400 KB before, some 15 ms a run under the
    // sanitizers, which held the whole target to about 300 runs a second.
    std::string text;
    if (size > 0 && (data[0] & 1) != 0) {
        text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Campos]\r\n";
        if ((data[0] & 2) != 0 && size > 2) {
            const std::string_view unit(reinterpret_cast<const char*>(data) + 2, size - 2);
            const std::size_t limit = 400 * 1024;
            const std::size_t times = std::min(std::size_t{1} << (data[1] % 17), limit / unit.size());
            for (std::size_t i = 0; i < times; ++i) text.append(unit);
        } else {
            text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
        }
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
    // Paths are looked up only for keys with values: a deep chain of empty keys would make the
    // look-ups, not the reader, quadratic.
    hive.ForEachKey([&](std::string_view path, const kalvo::TRegistryHive::TKey& key) {
        if (key.Values.empty()) return;
        (void)hive.SubKeyNames(path);
        for (const auto& [valueName, value] : key.Values) {
            if (hive.FindValue(path, valueName) == nullptr) std::abort(); // every value is found by its own name
            try {
                (void)kalvo::RegistryValueText(value, valueName);
            } catch (const kalvo::ERegistryException&) {}
        }
    });
    return 0;
}
