// The users file: a malformed file ends in EConfigError, never in a crash or another exception.
// (Only the parse is fuzzed; checking a password runs the slow hash on purpose.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/PasswordHash.h"
#include "server/ServerErrors.h"
#include "server/UsersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)kalvo::IsWellFormedPasswordHash(input);
    try {
        kalvo::TUsersFile users = kalvo::TUsersFile::Parse(input);
        (void)users.Contains("SYSDBA");
    } catch (const kalvo::EConfigError&) {}
    return 0;
}
