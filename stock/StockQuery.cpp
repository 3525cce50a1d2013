#include "stock/StockQuery.h"

namespace kalvo {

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

} // namespace kalvo
