#pragma once
// The fixed rules of the stock screen that carry no state: the stock query text and its
// parameters, the code bands, the band filter texts, the title-sort directions and the total
// format. The screen, kalvo-stock and the tests share them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/DateTime.h"
#include "platform/app/FormatSettings.h"
#include "platform/db/ClientDataSet.h"
#include "stock/StockQuery.h"

namespace kalvo {

enum class TCodeBand { Normal, B30000, B40000, Outside };

// Normal: below 30000 (negative codes included); 30.000: 30000-39999; 40.000: 40000-49999.
constexpr TCodeBand BandOf(std::int64_t code) {
    if (code < 30000) return TCodeBand::Normal;
    if (code < 40000) return TCodeBand::B30000;
    if (code < 50000) return TCodeBand::B40000;
    return TCodeBand::Outside;
}

// Values of the two parameters xDATA (index 0) and ESTOQUE (index 1).
struct TStockParams {
    TDateTime StartDate;
    std::int32_t MinStock = 0;
};
// "Últ. 90 Dias" checked: today (midnight) minus 90 days, and a minimum stock that admits zero and
// negative stock; unchecked: 1 January 1900 and stock above 0.
TStockParams StockParamsFor(bool last90Days, TDateTime today);

// The filter of cd_Dados for the checked band boxes. With no box checked it is a filter that no row
// matches (the historical "Codigo < 0" showed the negative codes of the unchecked Normal band).
std::string BandFilterText(bool normal, bool band30000, bool band40000);
inline constexpr std::string_view NoBandFilterText = "(Codigo < 0) and (Codigo >= 0)";

// Quantity and money columns sort descending (Fabrica excepted), all others ascending.
TIndexOptions TitleSortOptions(std::string_view fieldName);

// The total labels: "#,###,###,##0.00" with the user's separators.
inline constexpr std::string_view TotalFormat = "#,###,###,##0.00";
std::string FormatTotal(double value, const TFormatSettings& fs);

} // namespace kalvo
