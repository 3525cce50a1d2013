/*
 * Holds the stock screen's rules as functions that touch neither database nor widgets: query text
 * and parameters, filter by code, sort direction and number format. The query keeps codes below
 * 50000, so the three filter bands together cover every row it returns.
 */
#include "screen/StockRules.h"

namespace kalvo {

// GROUP BY and ORDER BY count positions in the select list, where 8 is TOTAL; inserting a column
// before it shifts both. The joins leave out products with no order since :xDATA.
const std::vector<std::string>& StockQueryLines()
{
    // The blank lines, the nine leading blanks and the two blanks before AS belong to the text.
    static const std::vector<std::string> lines = {
        "SELECT",
        "PRODUTOS.CODIGO,",
        "PRODUTOS.NOME,",
        "PRODUTOS.TIPO,",
        "PRODUTOS.FABRICANTE,",
        "PRODUTOS.COR,",
        "PRODUTOS.PRECO_FABRICA,",
        "PRODUTOS.ESTOQUE_ATUAL,",
        "PRODUTOS.PRECO_FABRICA * PRODUTOS.ESTOQUE_ATUAL  AS TOTAL,",
        "SUM((PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE) - "
        "(PEDIDOS_PRODUTOS.CUSTO * PEDIDOS_PRODUTOS.QUANTIDADE)) AS LUCRATIVIDADE,",
        "SUM(QUANTIDADE) AS QUANTIDADE,",
        "SUM(PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE) AS FATURADO",
        "",
        "FROM PRODUTOS, PEDIDOS_PRODUTOS, PEDIDOS_MESTRE",
        "",
        "WHERE",
        "         (PRODUTOS.CODIGO = PEDIDOS_PRODUTOS.CODIGO)",
        "AND (PEDIDOS_PRODUTOS.COD_PEDIDO = PEDIDOS_MESTRE.PEDIDO)",
        "AND (PEDIDOS_MESTRE.DATA >= :xDATA)",
        "AND (PRODUTOS.CODIGO < 50000)",
        "AND (PRODUTOS.ESTOQUE_ATUAL > :ESTOQUE)",
        "",
        "GROUP BY 1,2,3,4,5,6, 7, 8",
        "",
        "ORDER BY 8 DESC",
    };
    return lines;
}

const std::string& StockQuerySQL()
{
    static const std::string text = [] {
        std::string joined;
        for (const std::string& line : StockQueryLines()) {
            joined += line;
            joined += "\r\n";
        }
        return joined;
    }();
    return text;
}

// The 90-day case drops the time of day, so day 45000.75 gives 44910, and its very low stock limit
// admits zero and negative stock. Otherwise the query's strict comparison with 0 keeps only
// positive stock.
TStockParams StockParamsFor(bool last90Days, TDateTime today)
{
    if (last90Days) return {TDateTime{DateOf(today).Value - 90.0}, -99999999};
    return {EncodeDate(1900, 1, 1), 0};
}

// The first ticked band goes in bare and later ones are appended with "or"; this holds together
// because "and" binds tighter. With no band ticked the result is NoBandFilterText, not an empty
// expression.
std::string BandFilterText(bool normal, bool band30000, bool band40000)
{
    std::string expression;
    if (normal) expression = "(Codigo < 30000)";
    if (band30000) {
        if (expression.empty()) expression = "(Codigo >= 30000) and (Codigo < 40000)";
        else expression += " or ((Codigo >= 30000) and (Codigo < 40000))";
    }
    if (band40000) {
        if (expression.empty()) expression = "(Codigo >= 40000) and (Codigo < 50000)";
        else expression += " or ((Codigo >= 40000) and (Codigo < 50000))";
    }
    if (expression.empty()) return std::string(NoBandFilterText);
    return expression;
}

// Matches whole names, ignoring ASCII case: "Estoque" sorts descending, "Nome" returns 0,
// ascending. ShowSortIndicator takes its arrow from here too.
TIndexOptions TitleSortOptions(std::string_view fieldName)
{
    std::string lower(fieldName);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view descending : {"total", "lucratividade", "vendido", "faturado", "estoque"})
        if (lower == descending) return ixDescending;
    return 0;
}

std::string FormatTotal(double value, const TFormatSettings& fs)
{
    return FormatFloat(TotalFormat, value, fs);
}

} // namespace kalvo
