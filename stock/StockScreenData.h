#pragma once
// The stock screen's non-visual components in one holder that a running "Calcular" keeps alive: a
// screen freed during a message-loop turn of the copy (its host window destroyed, say) leaves the
// run with components that still exist and a view that no longer reaches any widget.
#include <memory>

#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "platform/db/ClientDataSet.h"
#include "stock/StockFigures.h"

namespace kalvo {

// Forwards to the form while it exists. Once detached, the next message-loop turn ends the run
// with the silent abort, so an orphaned copy stops at once.
class TStockViewRelay : public IStockView {
public:
    void Attach(IStockView* target) { FTarget = target; }
    void Detach() { FTarget = nullptr; }

    void SetButtonCaption(const std::string& caption, bool repaint) override;
    void CheckAllBands() override;
    TBandChoice Bands() const override;
    void RestoreBands(const TBandChoice& bands) override;
    void ShowStatus(const std::string& text) override;
    bool Last90Days() const override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void ShowTotals(const TBandTotals& totals) override;
    void BeginRows() override;
    void EndRows() override;
    void ProcessMessages() override;

private:
    IStockView* FTarget = nullptr;
};

struct TStockScreenData {
    TStockScreenData();
    ~TStockScreenData();
    TStockScreenData(const TStockScreenData&) = delete;
    TStockScreenData& operator=(const TStockScreenData&) = delete;

    // In the form's declaration order; transactions and queries go before their database.
    TOvexIBDatabase AIBKRV;
    TOvexIBQuery qry_Dados{"qry_Dados"};
    TOvexIBTransaction tra_Dados;
    TOvexIBTransaction tra_Geral;
    TOvexIBQuery qry_Geral{"qry_Geral"};
    TClientDataSet cd_Dados{"cd_Dados"};
    TStockQueryFields QueryFields;
    TScreenTableFields TableFields;
    TStockViewRelay View;
    TStockFigures Figures;
};

} // namespace kalvo
