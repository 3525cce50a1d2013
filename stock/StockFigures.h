#pragma once
// TStockFigures: the "Calcular" operation of the stock screen without its widgets. It restarts the
// transaction, runs the stock query with the parameters of the 90-day switch, copies the result into
// the screen table with the band totals, and applies the band filter and the title sort. The form
// drives it through IStockView; kalvo-stock and the tests drive the same code with views of their own.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/Cancellation.h"
#include "platform/app/DateTime.h"
#include "platform/db/ClientDataSet.h"
#include "stock/PersistentField.h"
#include "stock/StockQueryChoice.h"

namespace kalvo {

class TIBTransaction;
class TOvexIBQuery;

struct TBandTotals {
    double Normal = 0.0;
    double B30000 = 0.0;
    double B40000 = 0.0;
    // Added in this order, as the overall label shows it.
    double Geral() const { return Normal + B30000 + B40000; }
};

// The states of the three band boxes.
struct TBandChoice {
    bool Normal = true;
    bool B30000 = true;
    bool B40000 = true;
};

// What the operation shows while it runs. Every call has a do-nothing default, except the switch.
class IStockView {
public:
    virtual ~IStockView() = default;
    virtual void SetButtonCaption(const std::string& caption, bool repaint) {}
    // Checks the three band boxes in order; each change of state runs the band filter.
    virtual void CheckAllBands() {}
    // The boxes as they are, and set back (a cancelled run) without running the band filter.
    virtual TBandChoice Bands() const { return {}; }
    virtual void RestoreBands(const TBandChoice& bands) {}
    // The short text of the status bar ("Cancelado"; empty clears it).
    virtual void ShowStatus(const std::string& text) {}
    // "Últ. 90 Dias".
    virtual bool Last90Days() const = 0;
    // Progress range and position; SetProgressMax also repaints the status bar.
    virtual void SetProgressMax(int maximum) {}
    virtual void SetProgress(int position) {}
    virtual void ShowTotals(const TBandTotals& totals) {}
    // The copy starts and ends (ends also when a row fails); between them the table only grows.
    virtual void BeginRows() {}
    virtual void EndRows() {}
    // One turn of the message loop: the screen repaints, the grid takes in the rows added so far
    // and input is handled.
    virtual void ProcessMessages() {}
};

// The persistent fields of the stock query, in the order of its result.
struct TStockQueryFields {
    TPersistentField CODIGO{"CODIGO", TFieldType::ftInteger, 0, "Código"};
    TPersistentField NOME{"NOME", TFieldType::ftString, 30, "Produto"};
    TPersistentField TIPO{"TIPO", TFieldType::ftString, 30, "Tipo"};
    TPersistentField FABRICANTE{"FABRICANTE", TFieldType::ftString, 30, "Fabricante"};
    TPersistentField COR{"COR", TFieldType::ftString, 3, "Cor"};
    TPersistentField PRECO_FABRICA{"PRECO_FABRICA", TFieldType::ftFloat, 0, "Vlr. Fábrica", "#,###,###,##0.00"};
    TPersistentField ESTOQUE_ATUAL{"ESTOQUE_ATUAL", TFieldType::ftInteger, 0, "Estoque"};
    TPersistentField TOTAL{"TOTAL", TFieldType::ftFloat, 0, "Total", "#,###,###,##0.00"};
    TPersistentField QUANTIDADE{"QUANTIDADE", TFieldType::ftLargeint, 0, "Qde. Vendida"};
    TPersistentField LUCRATIVIDADE{"LUCRATIVIDADE", TFieldType::ftFloat, 0, "Lucratividade", "#,###,###,##0.00"};
    TPersistentField FATURADO{"FATURADO", TFieldType::ftFloat};
};

// The persistent fields of the screen table, in its column order. Vendido holds the whole 64-bit
// quantity (the historical 32-bit field kept only its low half).
struct TScreenTableFields {
    TPersistentField Codigo{"Codigo", TFieldType::ftInteger};
    TPersistentField Nome{"Nome", TFieldType::ftString, 30};
    TPersistentField Tipo{"Tipo", TFieldType::ftString, 30};
    TPersistentField Fabricante{"Fabricante", TFieldType::ftString, 20};
    TPersistentField Cor{"Cor", TFieldType::ftString, 3};
    TPersistentField Fabrica{"Fabrica", TFieldType::ftFloat, 0, {}, "#,###,##0.00"};
    TPersistentField Estoque{"Estoque", TFieldType::ftInteger};
    TPersistentField Total{"Total", TFieldType::ftFloat, 0, {}, "#,###,##0.00"};
    TPersistentField Vendido{"Vendido", TFieldType::ftLargeint};
    TPersistentField Lucratividade{"Lucratividade", TFieldType::ftFloat, 0, {}, "#,###,##0.00"};
    TPersistentField Faturado{"Faturado", TFieldType::ftFloat, 0, {}, "#,###,##0.00"};

    std::vector<TPersistentField*> All();
};

// Gives `table` the eleven fields and opens it empty, as the form description stores it.
void CreateScreenTable(TClientDataSet& table, TScreenTableFields& fields);
// Names the query, gives it the stock query text (which creates xDATA and ESTOQUE) and makes it
// read-only.
void DesignStockQuery(TOvexIBQuery& query);

class TStockFigures {
public:
    TStockFigures(TIBTransaction& transaction, TOvexIBQuery& query, TStockQueryFields& queryFields,
                  TClientDataSet& table, TScreenTableFields& tableFields, IStockView& view);
    TStockFigures(const TStockFigures&) = delete;
    TStockFigures& operator=(const TStockFigures&) = delete;

    // "Calcular". Returns false, doing nothing, while a run is already under way (a press that
    // reached the screen during a message-loop turn of the copy). A run the user cancelled returns
    // false too, with the table, filter, sort, band boxes and totals as they were before it and
    // "Cancelado" in the status bar. Everything else propagates.
    bool Calculate();
    // Asks the run under way to stop: the Firebird request, the transfer from the application
    // server or the copy, whichever is running (with WatchCancel).
    void RequestCancel() noexcept { FCancel.Request(); }
    bool LastRunCancelled() const { return FCancelled; }
    // Runs the query under the cancel flag: the screen stays live while Firebird or the
    // application server works. Batch runs leave it off and block in the call.
    bool WatchCancel = false;
    // The query's after-open handler: empties the table, copies every query row, writes the totals.
    void CopyQueryRows();

    // The band boxes' click: rebuilds the filter from the three states.
    void ApplyBandFilter(bool normal, bool band30000, bool band40000);
    // A title click: sorts by the field, descending for the quantity and money columns.
    void SortByTitle(const std::string& fieldName);

    bool Busy() const { return FBusy; }       // inside Calculate or the copy
    bool Copying() const { return FCopying; } // inside the copy
    const TBandTotals& Totals() const { return FTotals; }
    // What the host database told the choice of the query's form, once per connection.
    const TStockQueryChooser& Chooser() const { return FChooser; }

    // "Today" for the 90-day start date; the system date when empty.
    std::optional<TDateTime> FixedToday;
    // The copy gives the message loop a turn once this much time has passed since the last one.
    std::chrono::steady_clock::duration TurnInterval = std::chrono::milliseconds(16);

private:
    struct TSavedScreen;
    void RunQuery();
    TSavedScreen SaveScreen() const;
    void RestoreScreen(const TSavedScreen& saved);
    // A query row read and converted, waiting to be appended.
    struct TPendingRow {
        std::size_t DataRow = 0;
        std::int32_t Codigo = 0;
        bool PriceNull = true;
        double Price = 0.0, Fabrica = 0.0, StockValue = 0.0, Total = 0.0, Lucratividade = 0.0, Faturado = 0.0;
        std::int32_t Estoque = 0;
        std::int64_t Vendido = 0;
        bool HeldText[4] = {}; // NOME, TIPO, FABRICANTE, COR taken as text (not held as text)
        std::string Text[4];
    };
    static constexpr std::size_t MaxPendingRows = 4096;

    // Copies row `row` of the query's table (the current one) by Append and Post and adds it to
    // the band sums: the way of a table with other columns, and of a row that fails.
    void CopyRow(TClientDataSet& source, std::size_t row, TBandTotals& sums);
    // True when the screen table's columns are those of the screen, so rows go in column-wise.
    bool TableTakesBulkRows() const;
    void ReadRow(TClientDataSet& source, std::size_t row, TPendingRow& out);
    // The query's columns as arrays, taken again after every turn of the message loop.
    struct TSourceColumn {
        const std::uint8_t* Null = nullptr;
        TStorageKind Kind = TStorageKind::Int32;
        const void* Values = nullptr; // the array of the kind, for Int32, Int64 and Double
    };
    void TakeSourceColumns(const TDataTable& data);
    TSourceColumn FSource[11];
    void AppendPending(TClientDataSet& source, TBandTotals& sums);

    TIBTransaction& FTransaction;
    TOvexIBQuery& FQuery;
    TStockQueryFields& FQueryFields;
    TClientDataSet& FTable;
    TScreenTableFields& FTableFields;
    IStockView& FView;
    TBandTotals FTotals;
    bool FBusy = false;
    bool FCopying = false;
    bool FCancelled = false;
    TCancelFlag FCancel;
    std::string FTextScratch; // a text column that the query does not hold as text
    std::vector<TPendingRow> FPending;
    TStockQueryChooser FChooser;
};

} // namespace kalvo
