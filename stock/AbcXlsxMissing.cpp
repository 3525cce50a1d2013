// Builds without libxlsxwriter: the ABC curve goes to CSV only.
#include "platform/app/Exceptions.h"
#include "stock/AbcExport.h"

namespace kalvo {

void WriteAbcXlsx(const std::string&, const TAbcCurve&, const TExportProgress&) {
    throw Exception("Esta versão não grava planilhas XLSX; exporte em CSV");
}

} // namespace kalvo
