#pragma once
// Text forms of a loaded packet for krv-packet dump: CSV (a header line of field names, then one
// line per row; null is an empty cell) and JSON (field definitions and rows).
#include <ostream>

#include "platform/db/DataTable.h"

namespace kalvo {

void WriteCsv(const TDataTable& table, std::ostream& out);
void WriteJson(const TDataTable& table, std::ostream& out);

} // namespace kalvo
