#pragma once
// The module's own file of prepared pages ("Salvar" and "Abrir" in the preview): the pages exactly as
// prepared, so a report opened later shows, prints and exports page for page as it did. The file is a
// magic, a format version and a body guarded by a CRC-32:
//   "KALVORPT" | u32 version | u32 body length | body | u32 CRC-32 of the body   (little-endian)
// The body lists the memos (geometry, font, alignment, frame, fill) and the pages with their items
// and, from version 2 on, their vector shapes.
// A file of a newer version, a damaged one or something else entirely is refused with EReportError and
// leaves nothing half-read behind.
#include <string>

#include "platform/report/PreparedReport.h"

namespace kalvo {

inline constexpr char ReportFileMagic[] = "KALVORPT";
inline constexpr std::uint32_t ReportFileVersion = 2;
inline constexpr const char* ReportFileSuffix = "kvr";

// EReportError when the file cannot be written (a partial file is removed).
void SavePreparedReport(const TPreparedReport& report, const std::string& path);
// EReportError, in words for the user, when the file cannot be read or is not one this version reads.
TPreparedReport LoadPreparedReport(const std::string& path);

} // namespace kalvo
