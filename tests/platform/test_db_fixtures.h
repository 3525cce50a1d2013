#pragma once
// Small tables shared by the dataset tests.
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace kalvo::dbtest {

// The screen table's eleven fields, in its order.
inline TFieldDefs StockFields() {
    using enum TFieldType;
    TFieldDefs f = {
        {"Codigo", ftInteger, 0},      {"Nome", ftString, 30},   {"Tipo", ftString, 30},
        {"Fabricante", ftString, 20},  {"Cor", ftString, 3},     {"Fabrica", ftFloat, 0},
        {"Estoque", ftInteger, 0},     {"Total", ftFloat, 0},    {"Vendido", ftLargeint, 0},
        {"Lucratividade", ftFloat, 0}, {"Faturado", ftFloat, 0},
    };
    for (const char* money : {"Fabrica", "Total", "Lucratividade", "Faturado"})
        for (auto& d : f)
            if (d.Name == money) d.DisplayFormat = "#,###,##0.00";
    return f;
}

struct TStockRow {
    int Codigo;
    std::string Nome;
    double Total;
};

// Opens `ds` as the stock table holding `rows` (other fields null), in the given order.
inline void FillStock(TClientDataSet& ds, const std::vector<TStockRow>& rows) {
    ds.FieldDefs() = StockFields();
    ds.CreateDataSet();
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("Codigo").SetAsInteger(r.Codigo);
        ds.FieldByName("Nome").SetAsString(r.Nome);
        ds.FieldByName("Total").SetAsFloat(r.Total);
        ds.Post();
    }
}

// The values of one field for every row of the view, in view order (walks the cursor).
inline std::vector<int> CodesInView(TClientDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("Codigo").AsInteger());
    return out;
}

} // namespace kalvo::dbtest
