#pragma once
// kalvo-stock --abc: the ABC curve of the view in every output form: an aligned table and one JSON
// object here, CSV and XLSX through stock/AbcExport.h, the printed pages through screen/AbcReport.h.
#include <functional>
#include <ostream>
#include <string>

#include "platform/app/FormatSettings.h"
#include "platform/db/ClientDataSet.h"
#include "stock/AbcCurve.h"

namespace kalvo {

void WriteAbcTable(std::ostream& out, const TAbcCurve& curve, const TFormatSettings& fs);
// {"by", "limits": {"A", "B"}, "total", "rows": [{"rank", "class", "Codigo", "Nome", "value",
// "share", "cumulative"}], "summary": {"A": {"products", "product_share", "value", "value_share"},
// ..., "Total": ...}}; shares in percent, rounded to hundredths, money to cents.
void WriteAbcJson(std::ostream& out, const TAbcCurve& curve);

struct TAbcRun {
    std::string Format; // table, csv, json, xlsx, pdf
    std::string Output; // empty: standard output (table, csv, json)
    TAbcValue By = TAbcValue::Faturado;
    TAbcLimits Limits;
};

// Ranks the table's current view and writes it as `run` says; `interrupted` is asked every few
// hundred rows (a page for the PDF) and stops the writing when true. A file it could not finish is
// removed. Raises on failure; returns the products ranked.
int RunAbc(const TClientDataSet& view, const TAbcRun& run, const std::function<bool()>& interrupted);

} // namespace kalvo
