#include "stock/StockFigures.h"

#include "data/DataSetHelpers.h"
#include "data/OvexIBQuery.h"
#include "platform/app/Application.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "stock/StockRules.h"

namespace kalvo {

namespace {

// Sets a flag for the length of a scope, whatever way the scope ends.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

class TRowsScope {
public:
    explicit TRowsScope(IStockView& view) : FView(view) { FView.BeginRows(); }
    ~TRowsScope() { End(); }
    void End() {
        if (FOpen) {
            FOpen = false;
            FView.EndRows();
        }
    }
    TRowsScope(const TRowsScope&) = delete;
    TRowsScope& operator=(const TRowsScope&) = delete;

private:
    IStockView& FView;
    bool FOpen = true;
};

double FloatOrZero(const TField& field) { return field.IsNull() ? 0.0 : field.AsFloat(); }

} // namespace

std::vector<TPersistentField*> TScreenTableFields::All() {
    return {&Codigo, &Nome, &Tipo, &Fabricante, &Cor, &Fabrica, &Estoque, &Total, &Vendido, &Lucratividade, &Faturado};
}

void CreateScreenTable(TClientDataSet& table, TScreenTableFields& fields) {
    TFieldDefs& defs = table.FieldDefs();
    defs.clear();
    for (TPersistentField* field : fields.All()) defs.push_back(field->Def());
    table.CreateDataSet();
    for (TPersistentField* field : fields.All()) field->Bind(table);
}

void DesignStockQuery(TOvexIBQuery& query) {
    if (query.Name.empty()) query.Name = "qry_Dados";
    query.SetSQL(StockQueryLines());
    query.ReadOnly = true;
}

TStockFigures::TStockFigures(TIBTransaction& transaction, TOvexIBQuery& query, TStockQueryFields& queryFields,
                             TClientDataSet& table, TScreenTableFields& tableFields, IStockView& view)
    : FTransaction(transaction), FQuery(query), FQueryFields(queryFields), FTable(table), FTableFields(tableFields),
      FView(view) {}

struct TStockFigures::TSavedScreen {
    bool Active = false;
    TDataTable Rows;
    std::string Filter;
    bool Filtered = false;
    std::string IndexName;
    std::string IndexFieldNames;
    int RecNo = 0;
    TBandChoice Bands;
    TBandTotals Totals;
};

TStockFigures::TSavedScreen TStockFigures::SaveScreen() const {
    TSavedScreen saved;
    saved.Active = FTable.Active();
    if (saved.Active) {
        saved.Rows = FTable.Data();
        saved.RecNo = FTable.RecNo();
    }
    saved.Filter = FTable.Filter();
    saved.Filtered = FTable.Filtered();
    saved.IndexName = FTable.IndexName();
    saved.IndexFieldNames = FTable.IndexFieldNames();
    saved.Bands = FView.Bands();
    saved.Totals = FTotals;
    return saved;
}

void TStockFigures::RestoreScreen(const TSavedScreen& saved) {
    FView.RestoreBands(saved.Bands);
    FTable.SetFiltered(false);
    if (saved.Active) FTable.SetData(saved.Rows);
    if (!saved.IndexName.empty())
        FTable.SetIndexName(saved.IndexName);
    else if (!saved.IndexFieldNames.empty())
        FTable.SetIndexFieldNames(saved.IndexFieldNames);
    FTable.SetFilter(saved.Filter);
    FTable.SetFiltered(saved.Filtered);
    if (FTable.Active() && saved.RecNo > 0 && saved.RecNo <= FTable.RecordCount()) FTable.SetRecNo(saved.RecNo);
    FTotals = saved.Totals;
    FView.ShowTotals(FTotals);
    FView.SetProgress(0);
    FView.SetButtonCaption("Calcular", false);
    FView.ShowStatus("Cancelado");
}

bool TStockFigures::Calculate() {
    if (FBusy) return false;
    TFlagScope busy(FBusy);
    FCancel.Reset();
    FCancelled = false;
    FView.ShowStatus("");
    // Only a run that can be cancelled pays for the copy of the rows it may have to put back.
    const TSavedScreen saved = WatchCancel ? SaveScreen() : TSavedScreen{};
    try {
        FQuery.CancelFlag = WatchCancel ? &FCancel : nullptr;
        RunQuery();
    } catch (const ECancelled&) {
        // The transaction keeps running; the next "Calcular" restarts it anyway.
        FCancelled = true;
        RestoreScreen(saved);
        return false;
    }
    return true;
}

void TStockFigures::RunQuery() {
    FView.SetButtonCaption("Gerando...", true);
    FView.CheckAllBands();
    FTable.SetFiltered(false);
    const bool last90Days = FView.Last90Days();
    FTransaction.SetActive(false);
    FTransaction.SetActive(true);
    FQuery.Close();
    // The form may change between runs (the registry is read at every press); the parameters
    // are set below either way.
    FQuery.SetSQL(ChosenStockQueryLines());
    const TStockParams params = StockParamsFor(last90Days, FixedToday ? *FixedToday : Date());
    FQuery.Params()[0].SetAsDateTime(params.StartDate);
    FQuery.Params()[1].SetAsInteger(params.MinStock);
    FQuery.Open(); // the copy runs inside, from the after-open event
    FView.SetButtonCaption("Calcular", false);
}

void TStockFigures::CopyQueryRows() {
    // A reopen of the query from inside a turn of our own copy would pull the rows from under it.
    if (FCopying) return;
    TClientDataSet& source = FQuery;
    for (TPersistentField* field :
         {&FQueryFields.CODIGO, &FQueryFields.NOME, &FQueryFields.TIPO, &FQueryFields.FABRICANTE, &FQueryFields.COR,
          &FQueryFields.PRECO_FABRICA, &FQueryFields.ESTOQUE_ATUAL, &FQueryFields.TOTAL, &FQueryFields.QUANTIDADE,
          &FQueryFields.LUCRATIVIDADE, &FQueryFields.FATURADO})
        field->Bind(source);

    TFlagScope copying(FCopying);
    FTable.EmptyDataSet();
    source.Last();
    source.First();
    FView.SetProgressMax(source.RecordCount());
    FView.SetButtonCaption("Calculando...", true);

    TBandTotals sums;
    TRowsScope rows(FView);
    auto lastTurn = std::chrono::steady_clock::now();
    int row = 0;
    try {
        while (!source.Eof()) {
            ++row;
            CopyRow(source, sums);
            // A turn after every row would cost a re-layout of the grid per row; one turn per
            // frame keeps the screen live at no measurable cost.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastTurn >= TurnInterval) {
                FView.SetProgress(row);
                FView.ProcessMessages();
                // Esc during the turn: stop between two rows.
                if (WatchCancel) CheckCancelled(&FCancel);
                lastTurn = std::chrono::steady_clock::now();
            }
            source.Next();
        }
    } catch (...) {
        FView.SetProgress(row);
        throw;
    }
    rows.End();
    FTotals = sums;
    FView.ShowTotals(FTotals);
    FView.SetProgress(0);
}

void TStockFigures::CopyRow(TClientDataSet& source, TBandTotals& sums) {
    const TFormatSettings& fs = Application().FormatSettings;
    const TStockQueryFields& q = FQueryFields;
    const TScreenTableFields& t = FTableFields;

    const TField code = source.Fields(q.CODIGO.Index());
    const TField price = source.Fields(q.PRECO_FABRICA.Index());
    const TField stock = source.Fields(q.ESTOQUE_ATUAL.Index());
    const std::int32_t codigo = code.IsNull() ? 0 : code.AsInteger();

    FTable.Append();
    FTable.Fields(t.Codigo.Index()).SetAsInteger(codigo);
    FTable.Fields(t.Nome.Index()).SetAsString(source.Fields(q.NOME.Index()).AsString());
    FTable.Fields(t.Tipo.Index()).SetAsString(source.Fields(q.TIPO.Index()).AsString());
    FTable.Fields(t.Fabricante.Index())
        .SetAsString(std::string(Utf8Left(source.Fields(q.FABRICANTE.Index()).AsString(), 20)));
    FTable.Fields(t.Cor.Index()).SetAsString(source.Fields(q.COR.Index()).AsString());
    // The price travels through its plain text, as the screen always stored it: a null price
    // gives an empty text, and an empty text leaves the field null.
    if (!price.IsNull()) {
        const std::string text = FloatToStr(price.AsFloat(), fs);
        double value = 0.0;
        if (!TryStrToFloat(text, value, fs))
            throw EConvertError("'" + text + "' não é um valor de ponto flutuante válido");
        FTable.Fields(t.Fabrica.Index()).SetAsFloat(value);
    }
    FTable.Fields(t.Estoque.Index()).SetAsInteger(stock.IsNull() ? 0 : stock.AsInteger());
    FTable.Fields(t.Total.Index()).SetAsFloat(FloatOrZero(source.Fields(q.TOTAL.Index())));
    const TField sold = source.Fields(q.QUANTIDADE.Index());
    FTable.Fields(t.Vendido.Index()).SetAsLargeInt(sold.IsNull() ? 0 : sold.AsLargeInt());
    FTable.Fields(t.Lucratividade.Index()).SetAsFloat(FloatOrZero(source.Fields(q.LUCRATIVIDADE.Index())));
    FTable.Fields(t.Faturado.Index()).SetAsFloat(FloatOrZero(source.Fields(q.FATURADO.Index())));
    FTable.Post();

    // The band sums take price times stock from the query row, never the copied Total.
    const double value = FloatOrZero(price) * FloatOrZero(stock);
    switch (BandOf(codigo)) {
    case TCodeBand::Normal: sums.Normal += value; break;
    case TCodeBand::B30000: sums.B30000 += value; break;
    case TCodeBand::B40000: sums.B40000 += value; break;
    case TCodeBand::Outside: break;
    }
}

void TStockFigures::ApplyBandFilter(bool normal, bool band30000, bool band40000) {
    FTable.SetFiltered(false);
    FTable.SetFilter(BandFilterText(normal, band30000, band40000));
    FTable.SetFiltered(true);
    if (normal || band30000 || band40000) FTable.First();
}

void TStockFigures::SortByTitle(const std::string& fieldName) {
    SortDataSet(FTable, fieldName, TitleSortOptions(fieldName));
}

} // namespace kalvo
