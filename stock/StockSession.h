#pragma once
// The stock components without the form: the database, the transaction, the stock query and the
// screen table, wired to one TStockFigures. kalvo-stock, the benchmarks and the headless tests run
// "Calcular" through it, so they run exactly the screen's code.
#include <functional>
#include <string>

#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "stock/StockFigures.h"

namespace kalvo {

class TStockSession : private IStockView {
public:
    TStockSession();
    ~TStockSession() override;
    TStockSession(const TStockSession&) = delete;
    TStockSession& operator=(const TStockSession&) = delete;

    TOvexIBDatabase Database;
    TOvexIBTransaction Transaction;
    TOvexIBQuery Query{"qry_Dados"};
    TClientDataSet Table{"cd_Dados"};
    TStockQueryFields QueryFields;
    TScreenTableFields TableFields;

    // Connects as start-up does: disconnect, database name, the two credential lines, connect.
    void Connect(const std::string& databaseName, const std::string& user, const std::string& password);

    // "Últ. 90 Dias".
    bool Last90DaysChecked = true;
    // Called with (position, maximum) whenever the copy's progress changes.
    std::function<void(int position, int maximum)> OnProgress;
    // Called at each message-loop turn of the copy (after the application's own turn).
    std::function<void()> OnTurn;

    bool Calculate() { return FFigures.Calculate(); }
    // The band boxes as the user leaves them: the filter they give.
    void SelectBands(bool normal, bool band30000, bool band40000);
    void SortByTitle(const std::string& fieldName) { FFigures.SortByTitle(fieldName); }
    TStockFigures& Figures() { return FFigures; }
    const TBandTotals& Totals() const { return FFigures.Totals(); }

private:
    bool Last90Days() const override { return Last90DaysChecked; }
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void ProcessMessages() override;

    TStockFigures FFigures;
    int FMaximum = 0;
};

} // namespace kalvo
