#pragma once
// The stock query's result as the tests compare it across forms and paths: the columns (name,
// type, size), and each row's eight grouped columns as text, its integer sum and its float sums.
// Rows with equal TOTAL may come in any order (ORDER BY 8 DESC says nothing about them), and float
// sums taken in another order differ in their last bits only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace kalvo::testsupport {

struct TStockRow {
    std::vector<std::optional<std::string>> Key;
    std::optional<std::int64_t> Quantidade;
    std::optional<double> Lucratividade, Faturado, Total;
    bool operator<(const TStockRow& other) const { return Key < other.Key; }
};

struct TStockResult {
    std::vector<std::tuple<std::string, TFieldType, int>> Columns; // name, type, size
    std::vector<TStockRow> Rows;
};

inline std::optional<double> FloatOrNull(const TField& field) {
    return field.IsNull() ? std::nullopt : std::optional<double>(field.AsFloat());
}

inline TStockResult StockResultOf(TClientDataSet& ds) {
    TStockResult result;
    for (int f = 0; f < ds.FieldCount(); ++f)
        result.Columns.emplace_back(ds.Fields(f).FieldName(), ds.Fields(f).DataType(), ds.Fields(f).Size());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TStockRow row;
        for (const char* name :
             {"CODIGO", "NOME", "TIPO", "FABRICANTE", "COR", "PRECO_FABRICA", "ESTOQUE_ATUAL", "TOTAL"}) {
            const TField field = ds.FieldByName(name);
            row.Key.push_back(field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString()));
        }
        const TField sold = ds.FieldByName("QUANTIDADE");
        if (!sold.IsNull()) row.Quantidade = sold.AsLargeInt();
        row.Lucratividade = FloatOrNull(ds.FieldByName("LUCRATIVIDADE"));
        row.Faturado = FloatOrNull(ds.FieldByName("FATURADO"));
        row.Total = FloatOrNull(ds.FieldByName("TOTAL"));
        result.Rows.push_back(std::move(row));
    }
    return result;
}

inline void ExpectSameSum(const std::optional<double>& a, const std::optional<double>& b, const char* what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
        EXPECT_NEAR(*a, *b, 1e-12 * std::max({1.0, std::fabs(*a), std::fabs(*b)})) << what;
    }
}

// The TOTAL sequence matches row by row, and within each run of equal TOTAL the rows match as sets.
inline void ExpectSameStockResult(const TStockResult& expected, const TStockResult& got) {
    EXPECT_EQ(got.Columns, expected.Columns);
    ASSERT_EQ(got.Rows.size(), expected.Rows.size());
    for (std::size_t i = 0; i < expected.Rows.size(); ++i)
        ASSERT_EQ(got.Rows[i].Total, expected.Rows[i].Total) << "row " << i;
    std::size_t begin = 0;
    while (begin < expected.Rows.size()) {
        std::size_t end = begin + 1;
        while (end < expected.Rows.size() && expected.Rows[end].Total == expected.Rows[begin].Total) ++end;
        std::vector<TStockRow> a(expected.Rows.begin() + begin, expected.Rows.begin() + end);
        std::vector<TStockRow> b(got.Rows.begin() + begin, got.Rows.begin() + end);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b[i].Key, a[i].Key);
            EXPECT_EQ(b[i].Quantidade, a[i].Quantidade) << *a[i].Key[0];
            ExpectSameSum(a[i].Lucratividade, b[i].Lucratividade, "LUCRATIVIDADE");
            ExpectSameSum(a[i].Faturado, b[i].Faturado, "FATURADO");
        }
        begin = end;
    }
}

} // namespace kalvo::testsupport
