/*
 * Builds an error entry as text with CR LF line ends, converts it from UTF-8 to code page 1252 and
 * appends it to the log beside the host program.
 */
#include "screen/ErrorLog.h"

#include <string_view>

#include "platform/app/AppendFile.h"
#include "platform/app/CodePage1252.h"

namespace kalvo {

namespace {
constexpr std::string_view CrLf = "\r\n";

void AddLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append(CrLf);
}

} // namespace

std::string ErrorLogPath(const std::string& exeName) {
    // Either separator counts: "C:\App\Host.exe" gives "C:\App\KRVError.log", and a bare
    // "Host.exe" gives the file name alone, relative to the working folder.
    const auto slash = exeName.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : exeName.substr(0, slash + 1);
    return folder + ErrorLogFileName;
}

std::string FormatErrorLogEntry(const TErrorLogEntry& entry, bool createsFile, const TFormatSettings& fs) {
    std::string out;
    if (createsFile) {
        AddLine(out, std::string(62, '='));
        AddLine(out, "");
    } else {
        AddLine(out, "");
        AddLine(out, std::string(62, '-'));
        AddLine(out, "");
    }
    // Labels are padded to 21 characters before the colon; accented letters take two bytes here
    // but one after the conversion.
    AddLine(out, "DATA/HORA............: " + DateTimeToStr(entry.When, fs));
    AddLine(out, "Tipo de Erro.........: " + entry.ErrorType);
    AddLine(out, "Descrição............: " + entry.Message);
    AddLine(out, "Objeto com foco......: " + entry.FocusObject);
    AddLine(out, "Módulo...............: " + entry.Module);
    AddLine(out, "");
    return out;
}

bool AppendErrorLog(const std::string& path, const TErrorLogEntry& entry, const TFormatSettings& fs) noexcept {
    try {
        // Whether the file is new is known only during the append, so the entry is formatted in
        // the callback.
        return AppendInOneWrite(
            path, [&](bool createsFile) { return Utf8ToCp1252(FormatErrorLogEntry(entry, createsFile, fs)); });
    } catch (...) {
        return false;
    }
}

} // namespace kalvo
