// Builds without libxlsxwriter: the export offers CSV only.
#include "platform/app/Exceptions.h"
#include "stock/StockExport.h"

namespace kalvo {

bool XlsxAvailable() { return false; }

void WriteStockXlsx(const std::string&, const TStockExport&) {
    throw Exception("Esta versão não grava planilhas XLSX; exporte em CSV");
}

} // namespace kalvo
