#pragma once
// Shared pieces of the screen tests: the stock tests' sample databases and fixture, and the Qt
// application on the offscreen platform.
#include "tests/stock/StockFixture.h"

namespace kalvo::screentest {

using namespace kalvo::stocktest;
// The stock tests' fixture, under the name the screen tests derive from.
class TScreenFixture : public stocktest::TStockFixture {};

// The process's QApplication (offscreen unless QT_QPA_PLATFORM says otherwise).
void EnsureQtApplication();

} // namespace kalvo::screentest
