#include "stock/StockQueryChoice.h"

#include <algorithm>
#include <exception>

#include "data/OvexIBQuery.h"
#include "platform/app/Cancellation.h"
#include "platform/ib/IBDatabase.h"

namespace kalvo {

namespace {

// Above this share of the orders in the window, reading lines and orders whole and hashing them
// beats reaching each order's lines through the index: on the measured shapes the crossover lay
// between 0.4 and 0.75.
constexpr double HashJoinShare = 0.5;

// Past this many orders in the window, their lines are more than the page cache keeps near, and
// reading every line once to hash them with the window's orders wins: on the measured shapes the
// index won at some 50 000 orders in the window (1.13x) and lost at 120 000 (1.17x) and 250 000
// (1.74x).
constexpr double HashJoinOrders = 80000;

// An index whose keys are nearly all equal narrows nothing.
constexpr double UselessSelectivity = 0.5;

bool IsNumericOrDate(int fieldType) {
    switch (fieldType) {
    case 7:  // SMALLINT
    case 8:  // INTEGER
    case 10: // FLOAT
    case 12: // DATE
    case 16: // BIGINT, NUMERIC and DECIMAL of up to 18 digits
    case 24: // DECFLOAT(16)
    case 25: // DECFLOAT(34)
    case 26: // INT128, NUMERIC and DECIMAL of more digits
    case 27: // DOUBLE PRECISION
    case 29: // TIMESTAMP WITH TIME ZONE
    case 35: // TIMESTAMP
        return true;
    default: return false;
    }
}

bool IsNumber(int fieldType) {
    return IsNumericOrDate(fieldType) && fieldType != 12 && fieldType != 29 && fieldType != 35;
}

// The column as an expression of the same value that no index matches; the column itself for
// other types (text codes keep their collation and their comparison with numbers as they are; the
// plan may then use an index, the rows stay the same).
std::string OffIndex(const THostFacts& facts, const std::string& column) {
    const THostColumn* found = facts.Column(column);
    return found && IsNumericOrDate(found->FieldType) ? column + " + 0" : column;
}

bool UsefulIndex(const THostColumn* column) {
    return column && column->Indexes > 0 && (!column->Selectivity || *column->Selectivity < UselessSelectivity);
}

} // namespace

const THostColumn* THostFacts::Column(const std::string& name) const {
    const auto found = Columns.find(name);
    return found == Columns.end() ? nullptr : &found->second;
}

double THostFacts::Orders() const {
    // The selectivity of a key is 1 / its distinct values: the orders themselves for the order
    // number, nearly so for the lines' order number.
    for (const char* name : {"PEDIDOS_MESTRE.PEDIDO", "PEDIDOS_PRODUTOS.COD_PEDIDO"}) {
        const THostColumn* column = Column(name);
        if (column && column->Selectivity && *column->Selectivity > 0) return 1.0 / *column->Selectivity;
    }
    return 0.0;
}

const std::string& HostColumnsSQL() {
    // Expression indexes and inactive ones are left out: the plan cannot use them for a column.
    static const std::string text =
        "SELECT TRIM(RF.RDB$RELATION_NAME) AS TABELA, TRIM(RF.RDB$FIELD_NAME) AS CAMPO,"
        " F.RDB$FIELD_TYPE AS TIPO,"
        " (SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS S JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME"
        " WHERE I.RDB$RELATION_NAME = RF.RDB$RELATION_NAME AND S.RDB$FIELD_NAME = RF.RDB$FIELD_NAME"
        " AND S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0) AS INDICES,"
        " (SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS S JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME"
        " WHERE I.RDB$RELATION_NAME = RF.RDB$RELATION_NAME AND S.RDB$FIELD_NAME = RF.RDB$FIELD_NAME"
        " AND S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0"
        " AND COALESCE(I.RDB$INDEX_TYPE, 0) = 0) AS ASCENDENTES,"
        " (SELECT MIN(S.RDB$STATISTICS) FROM RDB$INDEX_SEGMENTS S JOIN RDB$INDICES I"
        " ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME"
        " WHERE I.RDB$RELATION_NAME = RF.RDB$RELATION_NAME AND S.RDB$FIELD_NAME = RF.RDB$FIELD_NAME"
        " AND S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0"
        " AND S.RDB$STATISTICS > 0) AS SELETIVIDADE"
        " FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
        " WHERE RF.RDB$RELATION_NAME IN ('PRODUTOS', 'PEDIDOS_PRODUTOS', 'PEDIDOS_MESTRE')";
    return text;
}

THostFacts HostFactsFromRows(TClientDataSet& rows) {
    THostFacts facts;
    facts.Read = true;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        THostColumn column;
        column.FieldType = rows.FieldByName("TIPO").AsInteger();
        column.Indexes = static_cast<int>(rows.FieldByName("INDICES").AsLargeInt());
        column.AscendingIndexes = static_cast<int>(rows.FieldByName("ASCENDENTES").AsLargeInt());
        const TField selectivity = rows.FieldByName("SELETIVIDADE");
        if (!selectivity.IsNull()) column.Selectivity = selectivity.AsFloat();
        facts.Columns[rows.FieldByName("TABELA").AsString() + "." + rows.FieldByName("CAMPO").AsString()] = column;
    }
    return facts;
}

THostFacts ReadHostFacts(TOvexIBQuery& probe) {
    try {
        probe.SetSQL(std::vector<std::string>{HostColumnsSQL()});
        probe.Open();
        THostFacts facts = HostFactsFromRows(probe);
        probe.Close();
        const THostColumn* date = facts.Column("PEDIDOS_MESTRE.DATA");
        // Through an ascending index the engine reads the first key and stops; without one it reads
        // the orders, once for the connection.
        if (date && IsNumericOrDate(date->FieldType) && !IsNumber(date->FieldType)) {
            probe.SetSQL(std::vector<std::string>{"SELECT MIN(PEDIDOS_MESTRE.DATA) AS PRIMEIRA FROM PEDIDOS_MESTRE"});
            probe.Open();
            probe.First();
            const TField first = probe.FieldByName("PRIMEIRA");
            if (!probe.Eof() && !first.IsNull()) facts.FirstOrderDate = first.AsDateTime();
            probe.Close();
        }
        return facts;
    } catch (const ECancelled&) {
        throw;
    } catch (const std::exception&) {
        // The host or its server refuses the system tables: the plain grouped form still runs.
        probe.Close();
        return {};
    }
}

double WindowShare(const THostFacts& facts, TDateTime start, TDateTime today) {
    if (!facts.FirstOrderDate) return 0.0;
    const double history = today.Value - facts.FirstOrderDate->Value;
    const double window = today.Value - start.Value;
    if (window >= history || history <= 0.0) return 1.0;
    return std::clamp(window / history, 0.0, 1.0);
}

TStockJoin ChooseStockJoin(const THostFacts& facts, TDateTime start, TDateTime today) {
    if (!UsefulIndex(facts.Column("PEDIDOS_PRODUTOS.COD_PEDIDO"))) return TStockJoin::HashAll;
    // The all-time view starts in 1900: every dated order, known first date or not.
    const bool wholeHistory = start.Value <= EncodeDate(1900, 1, 1).Value;
    const double share = wholeHistory ? 1.0 : WindowShare(facts, start, today);
    if (share >= HashJoinShare) return TStockJoin::HashAll;
    return share * facts.Orders() >= HashJoinOrders ? TStockJoin::HashWindow : TStockJoin::ByIndex;
}

TStockQueryHints ChooseStockQueryHints(const THostFacts& facts, TDateTime start, TDateTime today) {
    return StockQueryHintsFor(facts, ChooseStockJoin(facts, start, today));
}

TStockQueryHints StockQueryHintsFor(const THostFacts& facts, TStockJoin join) {
    TStockQueryHints hints;
    if (!facts.Read) return hints;
    hints.ProductCode = OffIndex(facts, "PRODUTOS.CODIGO");
    const THostColumn* code = facts.Column("PRODUTOS.CODIGO");
    const THostColumn* lineCode = facts.Column("PEDIDOS_PRODUTOS.CODIGO");
    if (code && lineCode && IsNumber(code->FieldType) && IsNumber(lineCode->FieldType))
        hints.LineCode = OffIndex(facts, "PEDIDOS_PRODUTOS.CODIGO");
    const THostColumn* stock = facts.Column("PRODUTOS.ESTOQUE_ATUAL");
    if (stock && IsNumber(stock->FieldType)) hints.MinStock = "CAST(:ESTOQUE AS INTEGER)";
    if (join != TStockJoin::ByIndex) {
        hints.LineOrder = OffIndex(facts, hints.LineOrder);
        hints.OrderNumber = OffIndex(facts, hints.OrderNumber);
    }
    if (join == TStockJoin::HashAll) hints.OrderDate = OffIndex(facts, hints.OrderDate);
    return hints;
}

TStockQueryChooser::TStockQueryChooser() : FProbe(std::make_unique<TOvexIBQuery>("qry_Estrutura")) {}

TStockQueryChooser::~TStockQueryChooser() = default;

std::vector<std::string> TStockQueryChooser::Lines(TOvexIBQuery& query, TDateTime start, TDateTime today) {
    if (OriginalStockQueryChosen()) return StockQueryLines();
    const TIBDatabase* database = query.Database;
    if (!FFacts || database != FDatabase || (database && database->Connections() != FConnection)) {
        FProbe->Database = query.Database;
        FProbe->Transaction = query.Transaction;
        FProbe->CancelFlag = query.CancelFlag;
        FFacts = ReadHostFacts(*FProbe);
        FDatabase = database;
        FConnection = database ? database->Connections() : 0;
    }
    return GroupedStockQueryLines(ChooseStockQueryHints(*FFacts, start, today));
}

} // namespace kalvo
