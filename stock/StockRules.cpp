/*
 * Turns the screen's choices into query parameters, filter text, sort options and formatted
 * totals. Each function works from its arguments alone, so calls may come in any order.
 */
#include "stock/StockRules.h"

namespace kalvo {

TStockParams StockParamsFor(bool last90Days, TDateTime today) {
    // The query tests stock with a strict >, hence a large negative bound instead of 0. A today of
    // 45000.75 gives 44910.
    if (last90Days) return {TDateTime{DateOf(today).Value - 90.0}, -99999999};
    return {EncodeDate(1900, 1, 1), 0};
}

std::string BandFilterText(bool normal, bool band30000, bool band40000) {
    std::string expression;
    if (normal) expression = "(Codigo < 30000)";
    if (band30000) {
        // The first band stands bare and later ones are joined with "or" in their own parentheses.
        // Even with all three boxes checked, codes from 50000 up stay filtered out.
        if (expression.empty())
            expression = "(Codigo >= 30000) and (Codigo < 40000)";
        else
            expression += " or ((Codigo >= 30000) and (Codigo < 40000))";
    }
    if (band40000) {
        if (expression.empty())
            expression = "(Codigo >= 40000) and (Codigo < 50000)";
        else
            expression += " or ((Codigo >= 40000) and (Codigo < 50000))";
    }
    if (expression.empty()) return std::string(NoBandFilterText);
    return expression;
}

TIndexOptions TitleSortOptions(std::string_view fieldName) {
    std::string lower(fieldName);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view descending : {"total", "lucratividade", "vendido", "faturado", "estoque"})
        if (lower == descending) return ixDescending;
    return 0;
}

std::string FormatTotal(double value, const TFormatSettings& fs) { return FormatFloat(TotalFormat, value, fs); }

} // namespace kalvo
