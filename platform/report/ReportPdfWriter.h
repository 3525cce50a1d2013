#pragma once
// Writes prepared pages as a PDF document directly: the standard Type 1 fonts (Helvetica for Arial and
// other sans faces, Times, Courier) in WinAnsi encoding, not embedded; one content stream per page,
// built and compressed on worker threads and written in page order. Qt's PDF engine positions every
// glyph on its own and compresses on one thread, which made long lists several times slower.
#include <functional>
#include <string>

#include "platform/report/PreparedReport.h"

namespace kalvo {

struct TPdfWriteOptions {
    std::string Title;
    std::string Creator;
    bool Compressed = true;
    // Viewer preference: print at the page's own size rather than fitted to the paper.
    bool PrintScaling = false;
    int Threads = 0; // 0: up to four, by the machine's cores
};

// EReportError when the file cannot be written; `progress(done, total)` returning false stops the
// writing and removes the file. Returns false when stopped.
bool WriteReportPdf(const TPreparedReport& report, const std::string& path, const TPdfWriteOptions& options,
                    const std::function<bool(int, int)>& progress = {});

} // namespace kalvo
