#pragma once
// Shared pieces of the screen tests: the stock tests' sample databases and fixture, the Qt
// application on the offscreen platform, and the stock screen opened as most cases need it.
#include <QPointer>
#include <string>

#include "screen/UKalvo.h"
#include "tests/stock/StockFixture.h"

namespace kalvo::screentest {

using namespace kalvo::stocktest;
// The stock tests' fixture, under the name the screen tests derive from.
class TScreenFixture : public stocktest::TStockFixture {};

// The process's QApplication (offscreen unless QT_QPA_PLATFORM says otherwise).
void EnsureQtApplication();

// The stock screen at its designed size (813×576), shown, with recorded dialogs and the sample's
// "today"; freed, its deferred deletes run and the plain message-pump hook back, afterwards.
class TFormFixture : public TScreenFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Connects the screen's database to `db` as SYSDBA, dropping any earlier connection.
    void Connect(const std::string& db = SampleDatabase());

    QPointer<TFormPrincipal> Form;
};

} // namespace kalvo::screentest
