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

// How the grouped form names the columns the engine could reach through an index: each as itself,
// or as an expression of the same value that keeps the optimizer off the column's indexes
// ("PRODUTOS.CODIGO + 0"). LineCode, when set, also leaves the lines of codes from 50000 up out
// of the grouped sums; MinStock may give the parameter a type of its own ("CAST(:ESTOQUE AS
// INTEGER)"), so that -99999999 is not bound to a narrower stock column's type.
struct TStockQueryHints {
    std::string ProductCode = "PRODUTOS.CODIGO";
    std::string LineCode;
    std::string LineOrder = "PEDIDOS_PRODUTOS.COD_PEDIDO";
    std::string OrderNumber = "PEDIDOS_MESTRE.PEDIDO";
    std::string OrderDate = "PEDIDOS_MESTRE.DATA";
    std::string MinStock = ":ESTOQUE";
};

// The same rows, columns, names, types and order, asked so that the engine reads only the order
// lines of the date window: the lines of the window grouped by product code in a derived table,
// joined to the products by their code and stock conditions. The grouping over the eight product
// columns stays, so products that share a code add up as they do in the first form. Its
// parameters are those of the first form, in the same order.
const std::vector<std::string>& GroupedStockQueryLines();
std::vector<std::string> GroupedStockQueryLines(const TStockQueryHints& hints);
const std::string& GroupedStockQuerySQL();

// "ConsultaOriginal" is "1" in the section "General" of "KRV\Config": "Calcular" sends the first
// form's text as it is (for servers that must receive it); otherwise the grouped form with the
// hints the host database calls for (stock/StockQueryChoice.h).
bool OriginalStockQueryChosen();

} // namespace kalvo
