#include "stock/StockFigures.h"

#include "data/DataSetHelpers.h"
#include "data/OvexIBQuery.h"
#include "platform/app/Application.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/app/ScopeExit.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "stock/StockRules.h"

namespace kalvo {

namespace {

void AddToBand(TBandTotals& sums, std::int32_t codigo, double value) {
    switch (BandOf(codigo)) {
    case TCodeBand::Normal: sums.Normal += value; break;
    case TCodeBand::B30000: sums.B30000 += value; break;
    case TCodeBand::B40000: sums.B40000 += value; break;
    case TCodeBand::Outside: break;
    }
}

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
    FBusy = true;
    TScopeExit idle([this] { FBusy = false; });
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
    // The form may change between runs (the registry is read at every press, the window decides
    // the join); the parameters are set below either way.
    const TDateTime today = FixedToday ? *FixedToday : Date();
    const TStockParams params = StockParamsFor(last90Days, today);
    FQuery.SetSQL(FChooser.Lines(FQuery, params.StartDate, DateOf(today)));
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

    FCopying = true;
    TScopeExit copied([this] { FCopying = false; });
    FTable.EmptyDataSet();
    source.Last();
    source.First();
    FView.SetProgressMax(source.RecordCount());
    FView.SetButtonCaption("Calculando...", true);

    TBandTotals sums;
    FView.BeginRows();
    TScopeExit endRows([this] { FView.EndRows(); });
    // The rows between two turns of the message loop are read first, each checked and converted
    // (a row that fails stops the copy there), then appended to the table column by column in one
    // go: at every turn, and at the end, the table holds exactly the rows a row-by-row copy would.
    const bool bulk = TableTakesBulkRows();
    std::vector<TPendingRow>& pending = FPending;
    pending.clear();
    if (bulk) TakeSourceColumns(source.Data());
    auto lastTurn = std::chrono::steady_clock::now();
    int row = 0;
    try {
        while (!source.Eof()) {
            const auto dataRow = static_cast<std::size_t>(source.ViewRowId(row));
            ++row;
            if (bulk) {
                pending.emplace_back();
                try {
                    ReadRow(source, dataRow, pending.back());
                } catch (...) {
                    // The rows before it are kept; the failing row fails as a row-by-row copy fails.
                    pending.pop_back();
                    AppendPending(source, sums);
                    CopyRow(source, dataRow, sums);
                    throw;
                }
            } else {
                CopyRow(source, dataRow, sums);
            }
            // A turn after every row would cost a re-layout of the grid per row; one turn per
            // frame keeps the screen live at no measurable cost.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastTurn >= TurnInterval) {
                AppendPending(source, sums);
                FView.SetProgress(row);
                FView.ProcessMessages();
                if (bulk) TakeSourceColumns(source.Data());
                // Esc during the turn: stop between two rows.
                if (WatchCancel) CheckCancelled(&FCancel);
                lastTurn = std::chrono::steady_clock::now();
            } else if (pending.size() >= MaxPendingRows) {
                AppendPending(source, sums);
            }
            source.Next();
        }
        AppendPending(source, sums);
    } catch (...) {
        pending.clear();
        FView.SetProgress(row);
        throw;
    }
    endRows.RunNow();
    FTotals = sums;
    FView.ShowTotals(FTotals);
    FView.SetProgress(0);
}

bool TStockFigures::TableTakesBulkRows() const {
    const TDataTable& data = FTable.Data();
    const TScreenTableFields& t = FTableFields;
    auto is = [&](const TPersistentField& field, TStorageKind kind) {
        return field.Index() >= 0 && static_cast<std::size_t>(field.Index()) < data.FieldCount() &&
               data.StorageKind(static_cast<std::size_t>(field.Index())) == kind;
    };
    using enum TStorageKind;
    return !FTable.ReadOnly && is(t.Codigo, Int32) && is(t.Nome, String) && is(t.Tipo, String) &&
           is(t.Fabricante, String) && is(t.Cor, String) && is(t.Fabrica, Double) && is(t.Estoque, Int32) &&
           is(t.Total, Double) && is(t.Vendido, Int64) && is(t.Lucratividade, Double) && is(t.Faturado, Double);
}

void TStockFigures::TakeSourceColumns(const TDataTable& data) {
    const TStockQueryFields& q = FQueryFields;
    const TPersistentField* fields[] = {&q.CODIGO,     &q.NOME,          &q.TIPO,          &q.FABRICANTE,
                                        &q.COR,        &q.PRECO_FABRICA, &q.ESTOQUE_ATUAL, &q.TOTAL,
                                        &q.QUANTIDADE, &q.LUCRATIVIDADE, &q.FATURADO};
    for (std::size_t i = 0; i < 11; ++i) {
        const auto col = static_cast<std::size_t>(fields[i]->Index());
        TSourceColumn& c = FSource[i];
        c.Null = data.NullData(col);
        c.Kind = data.StorageKind(col);
        switch (c.Kind) {
        case TStorageKind::Int32: c.Values = data.Int32Data(col); break;
        case TStorageKind::Int64: c.Values = data.Int64Data(col); break;
        case TStorageKind::Double: c.Values = data.DoubleData(col); break;
        default: c.Values = nullptr; break;
        }
    }
}

void TStockFigures::ReadRow(TClientDataSet& source, std::size_t row, TPendingRow& out) {
    const TFormatSettings& fs = Application().FormatSettings;
    const TStockQueryFields& q = FQueryFields;
    enum {
        CODIGO,
        NOME,
        TIPO,
        FABRICANTE,
        COR,
        PRECO_FABRICA,
        ESTOQUE_ATUAL,
        TOTAL,
        QUANTIDADE,
        LUCRATIVIDADE,
        FATURADO
    };
    // A column stored otherwise than the stock query types it goes through its field (the query
    // is on this row).
    auto int32Or0 = [&](int i, const TPersistentField& field) -> std::int32_t {
        const TSourceColumn& c = FSource[i];
        if (c.Null[row] != 0) return 0;
        if (c.Kind == TStorageKind::Int32) return static_cast<const std::int32_t*>(c.Values)[row];
        return source.Fields(field.Index()).AsInteger();
    };
    auto floatOr0 = [&](int i, const TPersistentField& field) -> double {
        const TSourceColumn& c = FSource[i];
        if (c.Null[row] != 0) return 0.0;
        if (c.Kind == TStorageKind::Double) return static_cast<const double*>(c.Values)[row];
        if (c.Kind == TStorageKind::Int32) return static_cast<double>(static_cast<const std::int32_t*>(c.Values)[row]);
        return source.Fields(field.Index()).AsFloat();
    };
    out.DataRow = row;
    out.Codigo = int32Or0(CODIGO, q.CODIGO);
    // Texts the query does not hold as text are taken now, while the query is on this row.
    const TPersistentField* texts[] = {&q.NOME, &q.TIPO, &q.FABRICANTE, &q.COR};
    for (std::size_t i = 0; i < 4; ++i) {
        out.HeldText[i] = FSource[NOME + i].Kind != TStorageKind::String;
        if (out.HeldText[i]) out.Text[i] = source.Fields(texts[i]->Index()).AsString();
    }
    out.PriceNull = FSource[PRECO_FABRICA].Null[row] != 0;
    out.Price = floatOr0(PRECO_FABRICA, q.PRECO_FABRICA);
    if (!out.PriceNull) {
        // The price travels through its plain text, as the screen always stored it; most prices
        // are known to come back from it unchanged without writing it.
        if (FloatTextGivesBackItself(out.Price, fs)) {
            out.Fabrica = out.Price;
        } else {
            const std::string priceText = FloatToStr(out.Price, fs);
            if (!TryStrToFloat(priceText, out.Fabrica, fs))
                throw EConvertError("'" + priceText + "' não é um valor de ponto flutuante válido");
        }
    }
    out.Estoque = int32Or0(ESTOQUE_ATUAL, q.ESTOQUE_ATUAL);
    out.StockValue = floatOr0(ESTOQUE_ATUAL, q.ESTOQUE_ATUAL);
    out.Total = floatOr0(TOTAL, q.TOTAL);
    out.Vendido = 0;
    if (FSource[QUANTIDADE].Null[row] == 0) {
        out.Vendido = FSource[QUANTIDADE].Kind == TStorageKind::Int64
                          ? static_cast<const std::int64_t*>(FSource[QUANTIDADE].Values)[row]
                          : source.Fields(q.QUANTIDADE.Index()).AsLargeInt();
    }
    out.Lucratividade = floatOr0(LUCRATIVIDADE, q.LUCRATIVIDADE);
    out.Faturado = floatOr0(FATURADO, q.FATURADO);
}

void TStockFigures::AppendPending(TClientDataSet& source, TBandTotals& sums) {
    std::vector<TPendingRow>& pending = FPending;
    if (pending.empty()) return;
    const TDataTable& data = source.Data();
    const TStockQueryFields& q = FQueryFields;
    const TScreenTableFields& t = FTableFields;
    auto to = [](const TPersistentField& field) { return static_cast<std::size_t>(field.Index()); };
    FTable.AppendRows(pending.size(), [&](TDataTable& table, std::size_t first) {
        const std::size_t n = pending.size();
        // Number columns through their arrays: the value, then the null flag cleared.
        auto int32s = [&](const TPersistentField& field, auto value) {
            std::int32_t* values = table.MutableInt32Data(to(field)) + first;
            std::uint8_t* nulls = table.MutableNullData(to(field)) + first;
            for (std::size_t i = 0; i < n; ++i) values[i] = value(pending[i]), nulls[i] = 0;
        };
        auto doubles = [&](const TPersistentField& field, auto value) {
            double* values = table.MutableDoubleData(to(field)) + first;
            std::uint8_t* nulls = table.MutableNullData(to(field)) + first;
            for (std::size_t i = 0; i < n; ++i) values[i] = value(pending[i]), nulls[i] = 0;
        };
        int32s(t.Codigo, [](const TPendingRow& p) { return p.Codigo; });
        // Texts from column to column, cut as SetString cuts them; a null text arrives empty.
        const TPersistentField* from[] = {&q.NOME, &q.TIPO, &q.FABRICANTE, &q.COR};
        const TPersistentField* into[] = {&t.Nome, &t.Tipo, &t.Fabricante, &t.Cor};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t source = to(*from[k]), target = to(*into[k]);
            const bool held = pending[0].HeldText[k];
            const std::uint8_t* sourceNulls = held ? nullptr : data.NullData(source);
            const TTextColumn* sourceTexts = held ? nullptr : &data.TextData(source);
            TTextColumn& texts = table.MutableTextData(target);
            std::uint8_t* nulls = table.MutableNullData(target) + first;
            // The maker's column holds 20 characters of the query's 30; the field's own size may
            // hold fewer: one cut to the smaller of the two.
            const std::size_t limit = table.StringLimit(target);
            const std::size_t maker = into[k] == &t.Fabricante ? 20 : 0;
            const std::size_t keep = maker != 0 && (limit == 0 || maker < limit) ? maker : limit;
            for (std::size_t i = 0; i < n; ++i) {
                const TPendingRow& p = pending[i];
                std::string_view text = held                          ? std::string_view(p.Text[k])
                                        : sourceNulls[p.DataRow] != 0 ? std::string_view()
                                                                      : (*sourceTexts)[p.DataRow];
                // No more bytes than characters allowed: nothing to cut.
                if (keep != 0 && text.size() > keep) text = Utf8Left(text, keep);
                texts.Set(first + i, text);
                nulls[i] = 0;
            }
        }
        {
            double* values = table.MutableDoubleData(to(t.Fabrica)) + first;
            std::uint8_t* nulls = table.MutableNullData(to(t.Fabrica)) + first;
            for (std::size_t i = 0; i < n; ++i)
                if (!pending[i].PriceNull) values[i] = pending[i].Fabrica, nulls[i] = 0;
        }
        int32s(t.Estoque, [](const TPendingRow& p) { return p.Estoque; });
        doubles(t.Total, [](const TPendingRow& p) { return p.Total; });
        {
            std::int64_t* values = table.MutableInt64Data(to(t.Vendido)) + first;
            std::uint8_t* nulls = table.MutableNullData(to(t.Vendido)) + first;
            for (std::size_t i = 0; i < n; ++i) values[i] = pending[i].Vendido, nulls[i] = 0;
        }
        doubles(t.Lucratividade, [](const TPendingRow& p) { return p.Lucratividade; });
        doubles(t.Faturado, [](const TPendingRow& p) { return p.Faturado; });
    });
    // The band sums take price times stock from the query row, never the copied Total; added in
    // row order, as the row-by-row copy adds them.
    for (const TPendingRow& p : pending) AddToBand(sums, p.Codigo, p.Price * p.StockValue);
    pending.clear();
}

void TStockFigures::CopyRow(TClientDataSet& source, std::size_t row, TBandTotals& sums) {
    const TFormatSettings& fs = Application().FormatSettings;
    const TDataTable& data = source.Data();
    const TStockQueryFields& q = FQueryFields;
    const TScreenTableFields& t = FTableFields;
    // The query's columns are read straight from its table, by the indexes the persistent fields
    // bound once; a column stored otherwise than the stock query types it goes through the field.
    auto column = [](const TPersistentField& field) { return static_cast<std::size_t>(field.Index()); };
    auto isNull = [&](const TPersistentField& field) { return data.IsNull(row, column(field)); };
    auto text = [&](const TPersistentField& field) -> std::string_view {
        const std::size_t col = column(field);
        if (data.StorageKind(col) == TStorageKind::String) return data.IsNull(row, col) ? "" : data.GetString(row, col);
        FTextScratch = source.Fields(field.Index()).AsString();
        return FTextScratch;
    };
    auto int32Or0 = [&](const TPersistentField& field) -> std::int32_t {
        const std::size_t col = column(field);
        if (data.IsNull(row, col)) return 0;
        if (data.StorageKind(col) == TStorageKind::Int32) return data.GetInt32(row, col);
        return source.Fields(field.Index()).AsInteger();
    };
    auto floatOr0 = [&](const TPersistentField& field) -> double {
        const std::size_t col = column(field);
        if (data.IsNull(row, col)) return 0.0;
        switch (data.StorageKind(col)) {
        case TStorageKind::Double: return data.GetDouble(row, col);
        case TStorageKind::Int32: return static_cast<double>(data.GetInt32(row, col));
        default: return source.Fields(field.Index()).AsFloat();
        }
    };

    const std::int32_t codigo = int32Or0(q.CODIGO);
    const bool priceNull = isNull(q.PRECO_FABRICA);
    const double price = floatOr0(q.PRECO_FABRICA);
    const std::int32_t stock = int32Or0(q.ESTOQUE_ATUAL);

    FTable.Append();
    FTable.Fields(t.Codigo.Index()).SetAsInteger(codigo);
    FTable.Fields(t.Nome.Index()).SetAsString(text(q.NOME));
    FTable.Fields(t.Tipo.Index()).SetAsString(text(q.TIPO));
    FTable.Fields(t.Fabricante.Index()).SetAsString(Utf8Left(text(q.FABRICANTE), 20));
    FTable.Fields(t.Cor.Index()).SetAsString(text(q.COR));
    // The price travels through its plain text, as the screen always stored it: a null price
    // gives an empty text, and an empty text leaves the field null.
    if (!priceNull) {
        const std::string priceText = FloatToStr(price, fs);
        double value = 0.0;
        if (!TryStrToFloat(priceText, value, fs))
            throw EConvertError("'" + priceText + "' não é um valor de ponto flutuante válido");
        FTable.Fields(t.Fabrica.Index()).SetAsFloat(value);
    }
    FTable.Fields(t.Estoque.Index()).SetAsInteger(stock);
    FTable.Fields(t.Total.Index()).SetAsFloat(floatOr0(q.TOTAL));
    std::int64_t sold = 0;
    if (!isNull(q.QUANTIDADE)) {
        const std::size_t col = column(q.QUANTIDADE);
        sold = data.StorageKind(col) == TStorageKind::Int64 ? data.GetInt64(row, col)
                                                            : source.Fields(q.QUANTIDADE.Index()).AsLargeInt();
    }
    FTable.Fields(t.Vendido.Index()).SetAsLargeInt(sold);
    FTable.Fields(t.Lucratividade.Index()).SetAsFloat(floatOr0(q.LUCRATIVIDADE));
    FTable.Fields(t.Faturado.Index()).SetAsFloat(floatOr0(q.FATURADO));
    FTable.Post();

    // The band sums take price times stock from the query row, never the copied Total.
    AddToBand(sums, codigo, price * floatOr0(q.ESTOQUE_ATUAL));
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
