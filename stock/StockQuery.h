#pragma once
// The stock query that "Calcular" runs, in its two forms. The data-layer and server tests run the
// very same texts through the query component.
#include <string>
#include <vector>

namespace kalvo {

// The stock query as installations have always sent it: its 25 lines, and the lines joined by
// CR LF (each line ends with CR LF).
const std::vector<std::string>& StockQueryLines();
const std::string& StockQuerySQL();

// The same rows, columns, names, types and order, asked so that the engine reads only the order
// lines of the date window: the lines of the window grouped by product code in a derived table,
// joined to the products by their code and stock conditions. The grouping over the eight product
// columns stays, so products that share a code add up as they do in the first form. Its
// parameters are those of the first form, in the same order.
const std::vector<std::string>& GroupedStockQueryLines();
const std::string& GroupedStockQuerySQL();

// The form "Calcular" sends: the grouped one, unless "ConsultaOriginal" is "1" in the section
// "General" of "KRV\Config" (for servers that must receive the first form's text).
bool OriginalStockQueryChosen();
const std::vector<std::string>& ChosenStockQueryLines();

} // namespace kalvo
