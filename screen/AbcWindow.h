#pragma once
// The "Curva ABC" window, opened from the grid's context menu over the screen's current view (its
// band filter applied): the figure ranked (Faturado, Lucratividade, Total, Vendido), the class limits
// (kept per user, stock/AbcSettings.h), the Pareto chart, the summary of the classes and the list
// with rank, class and cumulative share, sortable by a title click, with "Exportar..." (XLSX or
// CSV) and "Imprimir..." (the report preview). The window ranks a copy of the view taken when it
// opens, so a later "Calcular" on the screen leaves it as it was.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/db/ClientDataSet.h"
#include "stock/AbcCurve.h"

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QTableWidget;

namespace kalvo {

class TAbcChartWidget;
class TDBGrid;
class TDataSetModel;
class TReportPreview;

class TAbcWindow : public QDialog {
    Q_OBJECT
public:
    // `view` is read once, now; `exportFolder` (the last folder of the screen's exports) is shared
    // and must outlive the window.
    TAbcWindow(const TClientDataSet& view, std::string& exportFolder, QWidget* parent = nullptr);
    ~TAbcWindow() override;

    // Ranks again by `value` with `limits` (invalid limits are refused: false).
    bool Choose(TAbcValue value, const TAbcLimits& limits);
    const TAbcCurve& Curve() const { return FCurve; }
    TClientDataSet& List() { return FList; }

    // "Exportar...": the file dialog, then WriteAbcXlsx or WriteAbcCsv by the suffix.
    bool ExportTo(const std::string& path);
    // "Imprimir...": the preview; `onPreview` (tests) sees it before it runs.
    void Print(const std::function<void(TReportPreview&)>& onPreview = {});

    TAbcChartWidget* Chart = nullptr;
    QComboBox* ValueBox = nullptr;
    QDoubleSpinBox* LimitA = nullptr;
    QDoubleSpinBox* LimitB = nullptr;
    QTableWidget* Summary = nullptr;
    TDBGrid* Grid = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* PrintButton = nullptr;

private:
    void BuildWidgets();
    void Rank();
    void ShowSummary();
    void SortByTitle(const std::string& field);
    void AskExport();
    void LimitsEdited();

    TClientDataSet FSource; // the screen's view as it was
    TClientDataSet FList;   // the curve's list, shown by the grid
    TAbcCurve FCurve;
    std::unique_ptr<TDataSetModel> FModel;
    std::string& FExportFolder;
};

// Opens the window over `view` (non-modal, freed when closed) and returns it.
TAbcWindow* OpenAbcWindow(const TClientDataSet& view, std::string& exportFolder, QWidget* parent);

} // namespace kalvo
