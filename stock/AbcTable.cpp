/*
 * Lays a ranked curve out as a dataset: it sets the field definitions, creates the dataset from
 * them and appends the items in rank order. The value column takes its title and number format
 * from the figure ranked.
 */
#include "stock/AbcTable.h"

namespace kalvo {

namespace {

TFieldDef Field(const char* name, TFieldType type, int size, const char* label, const char* format = "") {
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.DisplayLabel = label;
    def.DisplayFormat = format;
    return def;
}

} // namespace

void FillAbcTable(TClientDataSet& table, const TAbcCurve& curve) {
    const bool money = AbcValueIsMoney(curve.By);
    TFieldDefs& defs = table.FieldDefs();
    // The order here must match TAbcField, whose members serve as column indexes when the rows are
    // filled below; a field added or moved in one place only would send values to the wrong
    // column.
    defs = {
        Field("Posicao", TFieldType::ftInteger, 0, "Posição"),
        Field("Classe", TFieldType::ftString, 1, "Classe"),
        Field("Codigo", TFieldType::ftInteger, 0, "Código"),
        Field("Nome", TFieldType::ftString, 30, "Nome"),
        Field("Valor", TFieldType::ftFloat, 0, AbcValueName(curve.By), money ? "#,##0.00" : "#,##0"),
        Field("Participacao", TFieldType::ftFloat, 0, "% do valor", "0.00"),
        Field("Acumulado", TFieldType::ftFloat, 0, "% acumulado", "0.00"),
    };
    table.CreateDataSet();
    if (curve.Items.empty()) return;
    table.AppendRows(curve.Items.size(), [&](TDataTable& data, std::size_t first) {
        for (std::size_t i = 0; i < curve.Items.size(); ++i) {
            const TAbcItem& item = curve.Items[i];
            // The new rows start at first, so item i goes to row first + i.
            const std::size_t row = first + i;
            const char letter[2] = {AbcClassLetter(item.Class), 0};
            data.SetInt32(row, afPosicao, item.Rank);
            data.SetString(row, afClasse, letter);
            data.SetInt32(row, afCodigo, item.Codigo);
            data.SetString(row, afNome, item.Nome);
            data.SetDouble(row, afValor, item.Value);
            // The curve holds fractions and the display format adds no scaling, so a share of 0.8
            // is stored as 80.
            data.SetDouble(row, afParticipacao, item.Share * 100.0);
            data.SetDouble(row, afAcumulado, item.Cumulative * 100.0);
        }
    });
    table.First();
}

} // namespace kalvo
