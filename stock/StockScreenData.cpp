/*
 * Passes the run's view calls on to an attached form and turns them into no-ops or defaults once
 * it is detached. The holder wires the relay, datasets and field sets into one calculation object,
 * which therefore never points at the form itself.
 */
#include "stock/StockScreenData.h"

#include "platform/app/Exceptions.h"

namespace kalvo {

void TStockViewRelay::SetButtonCaption(const std::string& caption, bool repaint) {
    if (FTarget) FTarget->SetButtonCaption(caption, repaint);
}

void TStockViewRelay::CheckAllBands() {
    if (FTarget) FTarget->CheckAllBands();
}

TBandChoice TStockViewRelay::Bands() const { return FTarget ? FTarget->Bands() : TBandChoice{}; }

void TStockViewRelay::RestoreBands(const TBandChoice& bands) {
    if (FTarget) FTarget->RestoreBands(bands);
}

void TStockViewRelay::ShowStatus(const std::string& text) {
    if (FTarget) FTarget->ShowStatus(text);
}

// Detached, it answers as if the 90-day box were checked.
bool TStockViewRelay::Last90Days() const { return FTarget ? FTarget->Last90Days() : true; }

void TStockViewRelay::SetProgressMax(int maximum) {
    if (FTarget) FTarget->SetProgressMax(maximum);
}

void TStockViewRelay::SetProgress(int position) {
    if (FTarget) FTarget->SetProgress(position);
}

void TStockViewRelay::ShowTotals(const TBandTotals& totals) {
    if (FTarget) FTarget->ShowTotals(totals);
}

void TStockViewRelay::BeginRows() {
    if (FTarget) FTarget->BeginRows();
}

void TStockViewRelay::EndRows() {
    if (FTarget) FTarget->EndRows();
}

void TStockViewRelay::ProcessMessages() {
    // The target is tested again afterwards because handling messages can detach it.
    if (FTarget) FTarget->ProcessMessages();
    // The screen went during this turn: nothing is left to show the run to.
    if (!FTarget) throw EAbort("");
}

// Figures keeps references to the other members, so it is declared last: they are built before it
// and destroyed after it.
TStockScreenData::TStockScreenData() : Figures(tra_Dados, qry_Dados, QueryFields, cd_Dados, TableFields, View) {}

TStockScreenData::~TStockScreenData() = default;

} // namespace kalvo
