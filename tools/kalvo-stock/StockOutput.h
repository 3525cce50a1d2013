#pragma once
// The text forms kalvo-stock prints besides the export's CSV (stock/StockExport.h): an aligned
// table and one JSON object.
#include <ostream>

#include "stock/StockFigures.h"
#include "stock/StockRules.h"

namespace kalvo {

struct TStockReportData {
    TClientDataSet& Table; // printed in its current view
    TBandTotals Totals;
    TStockParams Params;
};

void WriteStockTable(std::ostream& out, const TStockReportData& data, const TFormatSettings& fs);
void WriteStockJson(std::ostream& out, const TStockReportData& data);

// A double as the shortest JSON number that reads back to it ("null" for NaN and infinities).
std::string JsonNumber(double value);
std::string JsonString(std::string_view text);

} // namespace kalvo
