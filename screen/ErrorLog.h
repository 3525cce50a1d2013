#pragma once
// "KRVError.log": the module's error log in the host program's folder, code page 1252, CR LF.
// Each entry is written with one append, so entries of two processes never interleave, and the file
// appears with its first entry already in it, so exactly one entry carries the "=" header.
#include <string>

#include "platform/app/DateTime.h"
#include "platform/app/FormatSettings.h"

namespace kalvo {

struct TErrorLogEntry {
    std::string Message;
    std::string ErrorType;
    std::string Module;
    std::string FocusObject;
    TDateTime When;
};

inline constexpr const char* ErrorLogFileName = "KRVError.log";

// The folder of `exeName` with its trailing separator, then "KRVError.log".
std::string ErrorLogPath(const std::string& exeName);

// The bytes of one entry: the "=" header when it creates the file, the "-" header otherwise.
std::string FormatErrorLogEntry(const TErrorLogEntry& entry, bool createsFile, const TFormatSettings& fs);

// Appends one entry in one write; false when the file cannot be opened or the write falls short
// (a full disk may keep the part written, as any append would). Never raises.
bool AppendErrorLog(const std::string& path, const TErrorLogEntry& entry, const TFormatSettings& fs) noexcept;

} // namespace kalvo
