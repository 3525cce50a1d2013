#pragma once
// The host program's own exports (SetLibOpen, ResetLibOpen): looked up in the running executable and
// called with one 32-bit integer (in EAX on 32-bit x86, the host's register convention).
#include <cstdint>
#include <string>

namespace kalvo {

// Calls the host's export `name` with `token`. Returns false, silently, when the program cannot be
// loaded, has no such export, or the call fails.
bool CallHostExport(const std::string& name, std::int32_t token) noexcept;

} // namespace kalvo
