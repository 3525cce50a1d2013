#pragma once
// The ABC curve as a table for the window's list, its exports and its printout: one row per product
// in rank order, with the rank, the class, the code, the name, the value ranked and its shares of the
// total (in percent, two decimals).
#include "platform/db/ClientDataSet.h"
#include "stock/AbcCurve.h"

namespace kalvo {

// Field indexes of the table, in its column order.
enum TAbcField { afPosicao, afClasse, afCodigo, afNome, afValor, afParticipacao, afAcumulado, AbcFieldCount };

// Gives `table` the fields (the value's column titled by the figure ranked) and the curve's rows.
void FillAbcTable(TClientDataSet& table, const TAbcCurve& curve);

} // namespace kalvo
