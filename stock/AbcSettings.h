#pragma once
// The class limits of the ABC curve, kept per user in the registry: key "KRV\Config\CurvaABC",
// values "LimiteA" and "LimiteB" (percent as text, "80" and "95" when missing). Limits that cannot
// be read, or that do not rise from above 0 to at most 100, read as the defaults.
#include "stock/AbcCurve.h"

namespace kalvo {

inline constexpr const char* AbcSettingsSection = "CurvaABC"; // under "KRV\Config"

// Never raises.
TAbcLimits ReadAbcLimits() noexcept;
// Raises ERegistryException when the registry cannot be written.
void WriteAbcLimits(const TAbcLimits& limits);
// "80" or "80.5": how the limits are stored and shown on the command line.
std::string AbcLimitText(double percent);

} // namespace kalvo
