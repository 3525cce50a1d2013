#include "stock/StockQuery.h"

#include "platform/registry/RegIniFile.h"

namespace kalvo {

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += "\r\n";
    }
    return joined;
}

} // namespace

const std::vector<std::string>& StockQueryLines() {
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

const std::string& StockQuerySQL() {
    static const std::string text = JoinLines(StockQueryLines());
    return text;
}

std::vector<std::string> GroupedStockQueryLines(const TStockQueryHints& hints) {
    // The first form walks every line of every listed product and looks up each line's order to
    // test its date. Here the engine starts from the orders of the window (the date index, where
    // there is one) and reaches only their lines; the join to PRODUTOS then sees one row per code.
    // No index is named: host databases name theirs as they like. The hints only rewrite a column
    // as an expression of the same value, which the optimizer cannot match to an index.
    std::vector<std::string> lines = {
        "SELECT",
        "PRODUTOS.CODIGO,",
        "PRODUTOS.NOME,",
        "PRODUTOS.TIPO,",
        "PRODUTOS.FABRICANTE,",
        "PRODUTOS.COR,",
        "PRODUTOS.PRECO_FABRICA,",
        "PRODUTOS.ESTOQUE_ATUAL,",
        "PRODUTOS.PRECO_FABRICA * PRODUTOS.ESTOQUE_ATUAL  AS TOTAL,",
        "SUM(VENDAS.LUCRATIVIDADE) AS LUCRATIVIDADE,",
        "SUM(VENDAS.QUANTIDADE) AS QUANTIDADE,",
        "SUM(VENDAS.FATURADO) AS FATURADO",
        "",
        "FROM PRODUTOS",
        "JOIN (",
        "  SELECT",
        "  PEDIDOS_PRODUTOS.CODIGO,",
        "  SUM((PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE) - "
        "(PEDIDOS_PRODUTOS.CUSTO * PEDIDOS_PRODUTOS.QUANTIDADE)) AS LUCRATIVIDADE,",
        "  SUM(PEDIDOS_PRODUTOS.QUANTIDADE) AS QUANTIDADE,",
        "  SUM(PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE) AS FATURADO",
        "  FROM PEDIDOS_MESTRE",
        "  JOIN PEDIDOS_PRODUTOS ON (" + hints.LineOrder + " = " + hints.OrderNumber + ")",
        "  WHERE (" + hints.OrderDate + " >= :xDATA)",
    };
    // Lines of codes the outer range drops anyway are left out of the sums; only a product with a
    // code in the range can join them.
    if (!hints.LineCode.empty()) lines.push_back("  AND (" + hints.LineCode + " < 50000)");
    const std::vector<std::string> tail = {
        "  GROUP BY PEDIDOS_PRODUTOS.CODIGO",
        ") VENDAS ON (VENDAS.CODIGO = PRODUTOS.CODIGO)",
        "",
        "WHERE",
        "         (" + hints.ProductCode + " < 50000)",
        "AND (PRODUTOS.ESTOQUE_ATUAL > " + hints.MinStock + ")",
        "",
        "GROUP BY 1,2,3,4,5,6, 7, 8",
        "",
        "ORDER BY 8 DESC",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

const std::vector<std::string>& GroupedStockQueryLines() {
    static const std::vector<std::string> lines = GroupedStockQueryLines(TStockQueryHints{});
    return lines;
}

const std::string& GroupedStockQuerySQL() {
    static const std::string text = JoinLines(GroupedStockQueryLines());
    return text;
}

bool OriginalStockQueryChosen() {
    // Read as the multi-tier switches beside it are: "1" (any non-zero number) turns it on.
    TRegIniFile registry("KRV\\Config");
    return registry.ReadBool("General", "ConsultaOriginal", false);
}

} // namespace kalvo
