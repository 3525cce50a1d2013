#pragma once
// Changes one part of a finished XLSX workbook (a ZIP archive): the part is inflated, handed to
// `change` and deflated again; every other part is copied as it is, byte for byte. The new archive
// is written beside the old one and moved over it, so a failure leaves the workbook as it was.
// Archives without ZIP64 only (what a workbook below 4 GiB is).
#include <functional>
#include <string>

namespace kalvo {

// Raises Exception with a Portuguese message when the archive cannot be read or written, or has no
// part `name`.
void RewriteXlsxPart(const std::string& path, const std::string& name,
                     const std::function<std::string(std::string)>& change);

} // namespace kalvo
