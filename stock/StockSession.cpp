/*
 * Wires a database, transaction, query and table to one calculation object and acts as its view,
 * without widgets. Opening the query triggers the row copy through its after-open handler, and
 * progress and message turns reach the caller through optional callbacks.
 */
#include "stock/StockSession.h"

#include "platform/app/Application.h"

namespace kalvo {

TStockSession::TStockSession()
    : FFigures(Transaction, Query, QueryFields, Table, TableFields, static_cast<IStockView&>(*this)) {
    Database.LoginPrompt = false;
    Transaction.SetDefaultDatabase(&Database);
    Query.Database = &Database;
    Query.Transaction = &Transaction;
    DesignStockQuery(Query);
    // The handler captures this, which is one reason the session can't be copied.
    Query.AfterOpen = [this](TClientDataSet&) { FFigures.CopyQueryRows(); };
    CreateScreenTable(Table, TableFields);
}

TStockSession::~TStockSession() {
    // The transaction goes before the database: end it while the connection still exists.
    Transaction.SetActive(false);
    Database.SetConnected(false);
}

void TStockSession::Connect(const std::string& databaseName, const std::string& user, const std::string& password) {
    Database.SetConnected(false);
    Database.DatabaseName = databaseName;
    // Without clearing, a second Connect would add its credentials after the earlier ones.
    Database.Params.Clear();
    Database.Params.Add("user_name=" + user);
    Database.Params.Add("password=" + password);
    Database.SetConnected(true);
}

void TStockSession::SelectBands(bool normal, bool band30000, bool band40000) {
    FFigures.ApplyBandFilter(normal, band30000, band40000);
}

void TStockSession::SetProgressMax(int maximum) {
    // Kept because later position updates arrive without the maximum.
    FMaximum = maximum;
    if (OnProgress) OnProgress(0, FMaximum);
}

void TStockSession::SetProgress(int position) {
    if (OnProgress) OnProgress(position, FMaximum);
}

void TStockSession::ProcessMessages() {
    Application().ProcessMessages();
    if (OnTurn) OnTurn();
}

} // namespace kalvo
