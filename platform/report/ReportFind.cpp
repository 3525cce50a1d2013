#include "platform/report/ReportFind.h"

namespace kalvo {

namespace {

// The match in `item` nearest to its start (or end, going backward) that begins after (before) `at`.
int MatchIn(const QString& itemText, const QString& text, int at, bool backward) {
    if (!backward) return at > itemText.size() ? -1 : static_cast<int>(itemText.indexOf(text, at, Qt::CaseInsensitive));
    if (at < 0) return -1;
    return static_cast<int>(itemText.lastIndexOf(text, at, Qt::CaseInsensitive));
}

} // namespace

std::optional<TReportMatch> FindInReport(const TPreparedReport& report, const QString& text,
                                         const std::optional<TReportMatch>& from, bool backward) {
    if (text.isEmpty() || report.Pages.empty()) return std::nullopt;
    const int pages = report.PageCount();
    int page = from ? from->Page : (backward ? pages - 1 : 0);
    int item = from ? from->Item
                    : (backward ? static_cast<int>(report.Pages[static_cast<std::size_t>(page)].Items.size()) - 1 : 0);
    int at = from ? (backward ? from->From - 1 : from->From + 1) : (backward ? -2 : 0);
    // One full turn over every item (and empty page), plus the start item again for matches before
    // `from` in it.
    std::size_t total = report.Pages.size();
    for (const TPreparedPage& p : report.Pages) total += p.Items.size();
    for (std::size_t step = 0; step <= total; ++step) {
        const auto& items = report.Pages[static_cast<std::size_t>(page)].Items;
        if (item >= 0 && item < static_cast<int>(items.size())) {
            const QString& itemText = items[static_cast<std::size_t>(item)].Text;
            const int start = at == -2 ? static_cast<int>(itemText.size()) - 1 : at;
            const int found = MatchIn(itemText, text, start, backward);
            if (found >= 0) return TReportMatch{page, item, found, static_cast<int>(text.size())};
        }
        // On to the next item (page, wrapping around the report), searched from its start or end.
        if (!backward) {
            if (++item >= static_cast<int>(items.size())) {
                page = (page + 1) % pages;
                item = 0;
            }
            at = 0;
        } else {
            if (--item < 0) {
                page = (page + pages - 1) % pages;
                item = static_cast<int>(report.Pages[static_cast<std::size_t>(page)].Items.size()) - 1;
            }
            at = -2;
        }
    }
    return std::nullopt;
}

} // namespace kalvo
