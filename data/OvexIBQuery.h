#pragma once
// TOvexIBQuery: a read-only client dataset that carries an SQL text with its database and
// transaction and, on Open, fills itself with the complete result: directly through an inner
// TIBClientDataSet, or through the application server's "/sql" exchange when its database is a
// TOvexIBDatabase in multi-tier mode. Either way the caller sees the same fully fetched rows.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/KRVAppDataSet.h"
#include "data/SQLStrings.h"

namespace kalvo {

class TIBClientDataSet;
class TIBDatabase;
class TIBTransaction;
class TOvexIBDatabase;

class TOvexIBQuery : public TKRVAppDataSet {
public:
    explicit TOvexIBQuery(std::string name = {});
    ~TOvexIBQuery() override;

    // The statement; every change rebuilds Params from its markers (values are lost).
    TSQLStrings& SQL() { return FSQL; }
    const TSQLStrings& SQL() const { return FSQL; }
    // Replaces the lines unless the full text is already the same (then the parameters and their
    // values stay); the change event runs once.
    void SetSQL(const std::vector<std::string>& lines);
    void SetSQL(const TSQLStrings& value) { SetSQL(value.Lines()); }

    // Not owned; they must outlive every use of the query.
    TIBDatabase* Database = nullptr;
    TIBTransaction* Transaction = nullptr;

    // Runs the statement again, whether open or not, and leaves the query open with the complete
    // result. A query without a Database raises EDatabaseError naming the query.
    void Open();

    // Rebuilds Params from the SQL text: one parameter per marker, in order, of unknown type.
    void SQLChanged();

    // The dataset the direct path runs the statement through.
    const TIBClientDataSet& InnerDataSet() const { return *FInnerDataSet; }

private:
    void OpenDirect();
    void OpenFromWebServer(const TOvexIBDatabase& database);

    TSQLStrings FSQL;
    std::unique_ptr<TIBClientDataSet> FInnerDataSet;
};

} // namespace kalvo
