#pragma once
// The three text forms kalvo-stock prints: an aligned table, CSV for Brazilian spreadsheets
// (";" and decimal comma) and one JSON object.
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
void WriteStockCsv(std::ostream& out, const TStockReportData& data);
void WriteStockJson(std::ostream& out, const TStockReportData& data);

// A double as the shortest JSON number that reads back to it ("null" for NaN and infinities).
std::string JsonNumber(double value);
std::string JsonString(std::string_view text);

} // namespace kalvo
