// Feeds arbitrary filter texts to the parser over a table with a field of every kind. A text must
// either parse or raise EFilterError; a parsed filter must give the same answer for a row whether
// it is evaluated alone or in a block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/app/Exceptions.h"
#include "platform/db/FilterExpression.h"

namespace {

kalvo::TDataTable MakeTable() {
    using enum kalvo::TFieldType;
    kalvo::TDataTable t({{"Codigo", ftInteger, 0},
                         {"Nome", ftString, 10},
                         {"Total", ftFloat, 0},
                         {"Vendido", ftLargeint, 0},
                         {"Ativo", ftBoolean, 0},
                         {"Dia", ftDate, 0},
                         {"Foto", ftBlob, 0},
                         {"Ação", ftString, 5}});
    for (int i = 0; i < 9; ++i) {
        std::size_t r = t.AddRow();
        if (i == 4) continue; // a row of nulls
        t.SetInt32(r, 0, (i - 3) * 15000);
        t.SetString(r, 1, i % 2 ? "abc" : "O'Brien");
        t.SetDouble(r, 2, i * 0.5 - 1);
        t.SetInt64(r, 3, std::int64_t{i} << 40);
        t.SetBool(r, 4, i % 3 == 0);
        t.SetDateTime(r, 5, kalvo::TDateTime{45000.0 + i});
        t.SetBytes(r, 6, kalvo::TBytes{1, 2});
        t.SetString(r, 7, "ç");
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kalvo::TDataTable table = MakeTable();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        kalvo::TFilterExpression expr(text, table.Fields());
        std::uint8_t block[9] = {};
        expr.Evaluate(table, 0, table.RowCount(), block);
        for (std::size_t r = 0; r < table.RowCount(); ++r) {
            if (block[r] > 1 || (block[r] != 0) != expr.Matches(table, r)) std::abort();
        }
    } catch (const kalvo::EFilterError&) {}
    return 0;
}
