/*
 * Turns a table view or a plain list of products into a ranked curve with shares, classes and
 * class summaries, and parses and checks the class limits. AbcCurveOfView reads the rows into
 * inputs and hands them to RankAbc, which rounds the values to whole units, totals the positive
 * ones, sorts, and walks the ranking once with a running sum. Comparisons and value shares are
 * made in units; the values handed out are scaled back. RankAbc does not check its limits, so
 * ValidAbcLimits or ParseAbcLimits has to come first.
 */
#include "stock/AbcCurve.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/app/AsciiText.h"
#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

// A value in the units the list shows: whole cents for money, units for a quantity. Sums of whole
// numbers stay exact in a double up to 2^53, so the class limits compare exactly.
double Units(double value, bool money) {
    if (!std::isfinite(value)) return 0.0;
    return money ? std::round(value * 100.0) : std::round(value);
}

TAbcClass ClassOf(double cumulative, double total, const TAbcLimits& limits) {
    // Multiplying both sides by the total avoids a division whose rounding could tip a product
    // over the limit. With a total of 1000 units and A at 80, a sum of 800 gives 80000 <= 80000
    // and stays in A, while 801 goes on to the test against B.
    if (cumulative * 100.0 <= limits.A * total) return TAbcClass::A;
    if (cumulative * 100.0 <= limits.B * total) return TAbcClass::B;
    return TAbcClass::C;
}

// A plain decimal with a point, whatever the C library's locale says ("80", "80.5", " 95 %").
bool ParseNumber(std::string_view text, double& value) {
    const std::string_view s = TrimChars(TrimChars(text), " %");
    if (s.empty()) return false;
    // The fixed format reads no exponent, so "1e2" stops at the "e" and fails the end test. It
    // does accept "inf" and "nan", which isfinite turns away.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    return error == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

} // namespace

const char* AbcValueName(TAbcValue value) {
    switch (value) {
    case TAbcValue::Faturado: return "Faturado";
    case TAbcValue::Lucratividade: return "Lucratividade";
    case TAbcValue::Total: return "Total";
    case TAbcValue::Vendido: return "Vendido";
    }
    return "Faturado";
}

std::optional<TAbcValue> AbcValueByName(std::string_view name) {
    for (TAbcValue value : AbcValues)
        if (SameTextAscii(name, AbcValueName(value))) return value;
    return std::nullopt;
}

bool AbcValueIsMoney(TAbcValue value) { return value != TAbcValue::Vendido; }

bool ValidAbcLimits(const TAbcLimits& limits) {
    return std::isfinite(limits.A) && std::isfinite(limits.B) && limits.A > 0.0 && limits.A < limits.B &&
           limits.B <= 100.0;
}

TAbcLimits ParseAbcLimits(std::string_view text) {
    // The decimal point of the command line; a comma or a semicolon between the two.
    const std::size_t separator = text.find_first_of(",;");
    TAbcLimits limits;
    // Splitting at the first separator rules out a decimal comma: "80,5,95" leaves "5,95" as the
    // second number, which fails.
    if (separator == std::string_view::npos || !ParseNumber(text.substr(0, separator), limits.A) ||
        !ParseNumber(text.substr(separator + 1), limits.B) || !ValidAbcLimits(limits))
        throw Exception("limites da curva ABC inválidos: " + std::string(text) +
                        " (dois percentuais crescentes, o segundo até 100, por exemplo 80,95)");
    return limits;
}

char AbcClassLetter(TAbcClass c) { return static_cast<char>('A' + static_cast<int>(c)); }

TAbcCurve RankAbc(std::vector<TAbcInput> inputs, TAbcValue by, const TAbcLimits& limits) {
    TAbcCurve curve;
    curve.By = by;
    curve.Limits = limits;
    const bool money = AbcValueIsMoney(by);
    // Sorting moves these small keys instead of the inputs; Input leads back to the name.
    struct TKey {
        double Units;
        std::int32_t Codigo;
        std::size_t Input;
    };
    std::vector<TKey> keys;
    keys.reserve(inputs.size());
    double total = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double units = Units(inputs[i].Value, money);
        keys.push_back({units, inputs[i].Codigo, i});
        if (units > 0.0) total += units;
    }
    // Units has already turned NaN into 0; a NaN here would break the strict ordering std::sort
    // relies on.
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        return a.Units != b.Units ? a.Units > b.Units : a.Codigo < b.Codigo;
    });

    const double scale = money ? 100.0 : 1.0;
    curve.Total = total / scale;
    curve.Items.reserve(keys.size());
    double cumulative = 0.0;
    for (const TKey& key : keys) {
        TAbcItem item;
        item.Rank = static_cast<int>(curve.Items.size()) + 1;
        item.Codigo = key.Codigo;
        item.Nome = std::move(inputs[key.Input].Nome);
        item.Value = key.Units / scale;
        // A first product worth 90 % of the total would fall in B by the default limits, hence the
        // exception for rank 1. Values of 0 or below skip this block and keep the item's defaults,
        // share 0 and class C.
        if (key.Units > 0.0) {
            cumulative += key.Units;
            item.Share = key.Units / total;
            item.Class = item.Rank == 1 ? TAbcClass::A : ClassOf(cumulative, total, limits);
        }
        item.Cumulative = total > 0.0 ? cumulative / total : 0.0;
        TAbcClassSummary& summary = curve.Classes[static_cast<int>(item.Class)];
        ++summary.Products;
        if (key.Units > 0.0) summary.Value += key.Units;
        curve.Items.push_back(std::move(item));
    }
    // The share has to be taken before the value is scaled back, since the sum and the total are
    // both still in units.
    for (TAbcClassSummary& summary : curve.Classes) {
        summary.ProductShare = keys.empty() ? 0.0 : static_cast<double>(summary.Products) / keys.size();
        summary.ValueShare = total > 0.0 ? summary.Value / total : 0.0;
        summary.Value /= scale;
    }
    return curve;
}

TAbcCurve AbcCurveOfView(const TClientDataSet& table, TAbcValue by, const TAbcLimits& limits) {
    const int codigo = table.FindFieldIndex("Codigo");
    const int nome = table.FindFieldIndex("Nome");
    const int value = table.FindFieldIndex(AbcValueName(by));
    if (codigo < 0 || nome < 0 || value < 0) throw Exception("a tabela não tem os campos da curva ABC");
    const int rows = table.RecordCount();
    std::vector<TAbcInput> inputs(static_cast<std::size_t>(std::max(rows, 0)));
    const TDataTable& data = table.Data();
    for (int r = 0; r < rows; ++r) {
        const auto row = static_cast<std::size_t>(table.ViewRowId(r));
        TAbcInput& in = inputs[static_cast<std::size_t>(r)];
        const TValue code = data.Get(row, static_cast<std::size_t>(codigo));
        if (!IsNull(code)) in.Codigo = ValueToInt32(code);
        in.Nome = ValueToString(data.Get(row, static_cast<std::size_t>(nome)));
        const TValue v = data.Get(row, static_cast<std::size_t>(value));
        if (!IsNull(v)) in.Value = ValueToDouble(v);
    }
    return RankAbc(std::move(inputs), by, limits);
}

} // namespace kalvo
