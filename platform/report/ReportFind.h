#pragma once
// Text search over the prepared pages, as the preview's "Localizar" offers it: case is ignored,
// accents count; a match lies within one printed text.
#include <optional>

#include <QString>

#include "platform/report/PreparedReport.h"

namespace kalvo {

struct TReportMatch {
    int Page = 0; // 0-based
    int Item = 0; // index into the page's items
    int From = 0; // first character of the match in the item's text
    int Length = 0;
    bool operator==(const TReportMatch&) const = default;
};

// The next match after `from` (or the first of the report when `from` is empty), going forward or
// backward and wrapping around the report's ends; nothing when the text is nowhere.
std::optional<TReportMatch> FindInReport(const TPreparedReport& report, const QString& text,
                                         const std::optional<TReportMatch>& from, bool backward = false);

} // namespace kalvo
