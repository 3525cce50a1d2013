#pragma once
// The ABC curve of the stock list: the products of a view ranked by one of their figures, each with
// its share and cumulative share of the whole, and its class. The rules:
//  - order by value, largest first; equal values by code, smallest first;
//  - the total is the sum of the positive values; a product's share is its value over the total;
//  - a product's class is the one its cumulative share falls in after adding it (A up to the first
//    limit, B up to the second, C above), except that the first product is always A;
//  - a product of value 0 or below goes to C, after every positive one (its cumulative share is what
//    the positive ones reached);
//  - an empty view gives no products and zeros everywhere.
// Values are taken as the list shows them: money in whole cents. Widget-free: the screen's window,
// its printout and kalvo-stock share it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace kalvo {

// The figure ranked, named as the screen table's field.
enum class TAbcValue { Faturado, Lucratividade, Total, Vendido };
inline constexpr TAbcValue AbcValues[] = {TAbcValue::Faturado, TAbcValue::Lucratividade, TAbcValue::Total,
                                          TAbcValue::Vendido};
const char* AbcValueName(TAbcValue value);
// By field name, case aside; empty when it names none of the four.
std::optional<TAbcValue> AbcValueByName(std::string_view name);
// Money (two decimals) or a quantity.
bool AbcValueIsMoney(TAbcValue value);

// The class limits in percent of the total: A up to `A`, B up to `B`.
struct TAbcLimits {
    double A = 80.0;
    double B = 95.0;
    bool operator==(const TAbcLimits& other) const { return A == other.A && B == other.B; }
};
// 0 < A < B <= 100.
bool ValidAbcLimits(const TAbcLimits& limits);
// "80,95" (or "80;95", "80.5,95"); raises Exception with a Portuguese message otherwise.
TAbcLimits ParseAbcLimits(std::string_view text);

enum class TAbcClass : std::uint8_t { A, B, C };
inline constexpr int AbcClassCount = 3;
char AbcClassLetter(TAbcClass c);

// One product of the view, before ranking.
struct TAbcInput {
    std::int32_t Codigo = 0;
    std::string Nome;
    double Value = 0.0; // null counts as 0
};

struct TAbcItem {
    int Rank = 0; // 1 for the first
    std::int32_t Codigo = 0;
    std::string Nome;
    double Value = 0.0;
    double Share = 0.0;      // of the total, 0..1 (0 for a value of 0 or below)
    double Cumulative = 0.0; // after adding this product, 0..1
    TAbcClass Class = TAbcClass::C;
};

struct TAbcClassSummary {
    int Products = 0;
    double ProductShare = 0.0; // of the products, 0..1
    double Value = 0.0;        // the sum of its positive values
    double ValueShare = 0.0;   // of the total, 0..1
};

struct TAbcCurve {
    TAbcValue By = TAbcValue::Faturado;
    TAbcLimits Limits;
    std::vector<TAbcItem> Items; // in rank order
    double Total = 0.0;
    TAbcClassSummary Classes[AbcClassCount];

    const TAbcClassSummary& Of(TAbcClass c) const { return Classes[static_cast<int>(c)]; }
};

// Ranks `inputs` by the rules above.
TAbcCurve RankAbc(std::vector<TAbcInput> inputs, TAbcValue by, const TAbcLimits& limits);
// The products of the table's current view (filter applied); the table has the screen's fields.
TAbcCurve AbcCurveOfView(const TClientDataSet& table, TAbcValue by, const TAbcLimits& limits);

} // namespace kalvo
