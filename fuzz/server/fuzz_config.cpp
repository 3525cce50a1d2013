// The configuration file: anything but a well-formed file ends in EConfigError, never in a crash
// or another exception; what it accepts stays within the limits' bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/ServerConfig.h"
#include "server/ServerErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    kalvo::TServerConfig config;
    try {
        kalvo::ApplyIniConfig(input, config);
    } catch (const kalvo::EConfigError&) {
        return 0;
    }
    if (config.ListenPort < 0 || config.ListenPort > 65535) std::abort();
    if (config.Limits.MaxConcurrentRequests < 1 || config.Limits.RequestTimeoutSeconds < 1) std::abort();
    for (const auto& entry : config.Databases) {
        if (entry.Connection.empty() || config.FindDatabase(entry.Alias) == nullptr) std::abort();
        (void)kalvo::IsServerConnectionString(entry.Connection);
    }
    return 0;
}
