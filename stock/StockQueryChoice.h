#pragma once
// The form of the stock query "Calcular" sends, chosen from what the host database tells about the
// three tables: the declared types of their columns and the indexes that lead with each column,
// with their selectivity (RDB$RELATION_FIELDS, RDB$INDICES, RDB$INDEX_SEGMENTS: the selectivity of
// the order number's index also counts the orders), and the date of the oldest order. Firebird plans by its
// estimates, which the statistics of a host database may not bear out, so no single text is the
// fastest on every database; what follows keeps the plan on the paths measured fastest
// (bench/query/matrix):
// - the code range never goes through an index: on few codes the engine ANDs the range into the
//   lookup of every order's lines, one large bitmap per order;
// - a date window that takes a small share of the orders starts from those orders and reaches
//   their lines by the order number's index, unless they are so many that reading every line once
//   and hashing them with the window's orders costs less;
// - a window that takes most of them (the all-time view) reads the lines and the orders once each
//   and joins them by hashing, off their indexes.
// The facts are read through the query component, so the same selects go to Firebird directly or
// to the application server's "/sql".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/DateTime.h"
#include "stock/StockQuery.h"

namespace kalvo {

class TOvexIBQuery;
class TClientDataSet;
class TIBDatabase;

// One column of PRODUTOS, PEDIDOS_PRODUTOS or PEDIDOS_MESTRE.
struct THostColumn {
    int FieldType = 0; // RDB$FIELDS.RDB$FIELD_TYPE (7 SMALLINT, 8 INTEGER, 12 DATE, 37 VARCHAR, ...)
    int Indexes = 0;   // active indexes on the column itself whose first segment it is
    int AscendingIndexes = 0;
    std::optional<double> Selectivity; // the best first-segment selectivity recorded, if any
};

struct THostFacts {
    bool Read = false;                          // the selects answered; otherwise nothing below is known
    std::map<std::string, THostColumn> Columns; // by "TABLE.COLUMN"
    std::optional<TDateTime> FirstOrderDate;    // MIN(PEDIDOS_MESTRE.DATA), when read
    // The number of orders, from the selectivity of an index on the order number; 0 when unknown.
    double Orders() const;
    const THostColumn* Column(const std::string& name) const;
};

// The select on the system tables, one row per column of the three tables.
const std::string& HostColumnsSQL();
// The facts in the rows of HostColumnsSQL (columns TABELA, CAMPO, TIPO, INDICES, ASCENDENTES,
// SELETIVIDADE).
THostFacts HostFactsFromRows(TClientDataSet& rows);
// Runs the selects through `probe` (its Database and Transaction set): the columns, then the first
// order date (one step through an ascending index on PEDIDOS_MESTRE.DATA; without one a read of
// the orders, some 0.2 s for a million, once per connection). A select that fails
// leaves the facts unread (Read false); a cancelled run propagates.
THostFacts ReadHostFacts(TOvexIBQuery& probe);

// How the lines and orders of the window meet: each order of the window reaches its lines through
// the order number's index; or the lines are read whole and hashed with the window's orders
// (found through the date's index, where there is one); or lines and orders are both read whole.
enum class TStockJoin { ByIndex, HashWindow, HashAll };

// The share of the dated orders in the window from `start` to `today`: 1 when the window reaches
// back to the first order, 0 when the first order date is not known.
double WindowShare(const THostFacts& facts, TDateTime start, TDateTime today);
TStockJoin ChooseStockJoin(const THostFacts& facts, TDateTime start, TDateTime today);
// The hints for that database and join: the code range off the indexes, the minimum stock typed as
// the parameter's own value, and for a hash join the order numbers off theirs (and the date too
// when every order is read). Unread
// facts give the plain grouped form.
TStockQueryHints StockQueryHintsFor(const THostFacts& facts, TStockJoin join);
TStockQueryHints ChooseStockQueryHints(const THostFacts& facts, TDateTime start, TDateTime today);

// What "Calcular" sends, with the facts read once per connection of the query's database (a
// reconnect, or another database, reads them again).
class TStockQueryChooser {
public:
    TStockQueryChooser();
    ~TStockQueryChooser();
    TStockQueryChooser(const TStockQueryChooser&) = delete;
    TStockQueryChooser& operator=(const TStockQueryChooser&) = delete;

    // The lines for `query` (its Database and Transaction, its cancel flag) and the window from
    // `start` to `today`: the first form's when "ConsultaOriginal" asks for it, with no select of
    // the system tables; otherwise the grouped form with the hints of the host's facts.
    std::vector<std::string> Lines(TOvexIBQuery& query, TDateTime start, TDateTime today);
    // The facts last read; empty before the first grouped run.
    const std::optional<THostFacts>& Facts() const { return FFacts; }

private:
    std::unique_ptr<TOvexIBQuery> FProbe;
    std::optional<THostFacts> FFacts;
    const TIBDatabase* FDatabase = nullptr;
    std::uint64_t FConnection = 0;
};

} // namespace kalvo
