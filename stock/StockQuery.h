#pragma once
// The stock query that "Calcular" runs. The data-layer and server tests run the very same text through
// the query component.
#include <string>
#include <vector>

namespace kalvo {

// The stock query: its 25 lines, and the lines joined by CR LF (each line ends with CR LF).
const std::vector<std::string>& StockQueryLines();
const std::string& StockQuerySQL();

} // namespace kalvo
