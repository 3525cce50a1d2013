/*
 * Builds the stock list's layout in code and runs it against a client dataset, either into a
 * preview or straight into a PDF. The static column tables drive loops that turn each entry into a
 * memo, and the bands are linked to the data by name: the same dataset constant goes into the cell
 * expressions, the band and the registered dataset component. Both entry points create a fresh set
 * of components for one call, so template and settings are rebuilt each time and only the caller's
 * dataset is shared between calls.
 */
#include "screen/StockReport.h"

#include <QGuiApplication>

#include <memory>

#include "platform/db/ClientDataSet.h"
#include "platform/report/ReportPreview.h"

namespace kalvo {

namespace {

constexpr const char* DataSetName = "frxDBDataset1";
constexpr std::uint32_t Red = 0xFF0000;
constexpr std::uint32_t Maroon = 0x800000;
constexpr std::uint32_t White = 0xFFFFFF;

// Builds the expression a cell prints: "Codigo" gives [frxDBDataset1."Codigo"]. The name inside
// must stay the one the dataset component is registered under.
std::string FieldText(const char* field) { return std::string("[") + DataSetName + ".\"" + field + "\"]"; }

constexpr TDisplayFormat Plain{TDisplayKind::Plain, ""};
const TDisplayFormat Money{TDisplayKind::Numeric, "%2.2n"};

// Column captions of the page header.
struct THeaderColumn {
    const char* Name;
    double Left, Width;
    const char* Caption;
    THAlign Align;
};
constexpr THeaderColumn HeaderColumns[] = {
    {"Memo3", 0.0, 13.6, "Código", THAlign::Left},       {"Memo4", 14.0, 38.5, "Nome", THAlign::Left},
    {"Memo5", 65.0, 33.5, "Tipo", THAlign::Left},        {"Memo6", 115.6, 7.1, "Cor", THAlign::Left},
    {"Memo7", 126.2, 21.0, "Fabricante", THAlign::Left}, {"Memo8", 149.6, 20.6, "Estoque", THAlign::Right},
    {"Memo9", 160.3, 27.6, "Total", THAlign::Right},
};

// One line per row of the view. The manufacturer prints as plain text: under the numeric format a
// maker named "1000" would print as "1.000,00".
struct TDataColumn {
    const char* Name;
    double Left, Width, Height;
    const char* Field;
    // Picks Money over Plain for the cell. Only Total sets it; Estoque is right-aligned like a
    // number but prints plain.
    bool Numeric;
    THAlign Align;
    double FontSize;
};
constexpr TDataColumn DataColumns[] = {
    {"Memo10", 0.3, 12.6, 4.0, "Codigo", false, THAlign::Left, 8},
    {"Memo11", 14.0, 50.5, 4.0, "Nome", false, THAlign::Left, 8},
    {"Memo12", 65.0, 49.5, 4.0, "Tipo", false, THAlign::Left, 8},
    {"Memo13", 115.6, 8.1, 4.0, "Cor", false, THAlign::Left, 8},
    {"Memo14", 126.2, 28.0, 4.0, "Fabricante", false, THAlign::Left, 8},
    {"Memo15", 156.6, 13.6, 4.0, "Estoque", false, THAlign::Right, 9},
    {"Memo16", 172.8, 15.6, 5.0, "Total", true, THAlign::Right, 8},
};

struct TSummaryColumn {
    const char* Name;
    double Left, Width;
    const char* Field;
    bool Numeric;
};
// Each sum shares its column's right edge, so the right-aligned figures line up: Estoque ends at
// 156.6 + 13.6 = 170.2 in the rows and 141.6 + 28.6 = 170.2 here, Total at 188.4 in both. The
// boxes start further left to leave room for longer sums and overlap each other, so moving an edge
// means changing both tables.
constexpr TSummaryColumn SummaryColumns[] = {
    {"Memo21", 141.6, 28.6, "Estoque", false},
    {"Memo22", 160.8, 27.6, "Total", true},
};

} // namespace

TReportTemplate StockReportTemplate() {
    TReportTemplate t;
    t.Name = "frxReport1";
    t.Title = "Estoque de Produtos";
    t.Creator = "Kalvo";
    t.DefaultFont = ReportFont(10);
    // A4 portrait with the default 10 mm margins.
    t.Page = TReportPage{};

    TReportBand title = ReportBand(TBandKind::ReportTitle, "ReportTitle1", 7.0);
    TReportMemo m1 = ReportMemo("Memo1", 0, 0, 0, 6.0, "Estoque de Produtos");
    m1.Align = TMemoAlign::Width;
    m1.Font = ReportFont(12, true, Red);
    m1.FillColor = White;
    m1.HAlign = THAlign::Center;
    m1.VAlign = TVAlign::Center;
    title.Memos.push_back(m1);
    t.Bands.push_back(std::move(title));

    TReportBand header = ReportBand(TBandKind::PageHeader, "PageHeader1", 6.0);
    // The captions in the loop below set no font of their own; Memo2 does.
    header.Font = ReportFont(9, true, Maroon);
    // The header rule is wider than the band: it runs past the right margin to the paper's edge.
    TReportMemo m2 = ReportMemo("Memo2", 0, 0, 277.0, 6.0, "");
    m2.Font = ReportFont(10);
    m2.Frame.BottomWidth = 2;
    header.Memos.push_back(m2);
    for (const THeaderColumn& c : HeaderColumns) {
        TReportMemo m = ReportMemo(c.Name, c.Left, 0, c.Width, 6.0, c.Caption);
        m.HAlign = c.Align;
        header.Memos.push_back(m);
    }
    t.Bands.push_back(std::move(header));

    TReportBand data = ReportBand(TBandKind::MasterData, "MasterData1", 4.0);
    data.Font = ReportFont(8);
    data.DataSet = DataSetName;
    for (const TDataColumn& c : DataColumns) {
        TReportMemo m = ReportMemo(c.Name, c.Left, 0, c.Width, c.Height, FieldText(c.Field));
        m.DataSet = DataSetName;
        m.DataField = c.Field;
        m.DisplayFormat = c.Numeric ? Money : Plain;
        m.HAlign = c.Align;
        // Set per cell because the sizes differ: Estoque is 9, the others 8.
        m.Font = ReportFont(c.FontSize);
        data.Memos.push_back(m);
    }
    t.Bands.push_back(std::move(data));

    TReportBand summary = ReportBand(TBandKind::ReportSummary, "ReportSummary1", 6.0);
    summary.Font = ReportFont(9, true);
    for (const TSummaryColumn& c : SummaryColumns) {
        // For Estoque this gives [SUM(<frxDBDataset1."Estoque">,MasterData1)]. The second argument
        // is the name of the data band above, so renaming that band means changing this text too.
        TReportMemo m = ReportMemo(c.Name, c.Left, 0, c.Width, 5.0,
                                   std::string("[SUM(<") + DataSetName + ".\"" + c.Field + "\">,MasterData1)]");
        m.DisplayFormat = c.Numeric ? Money : Plain;
        m.HAlign = THAlign::Right;
        summary.Memos.push_back(m);
    }
    t.Bands.push_back(std::move(summary));

    TReportBand footer = ReportBand(TBandKind::PageFooter, "PageFooter1", 7.0);
    TReportMemo m17 = ReportMemo("Memo17", 0, 0, 0, 0, "");
    m17.Align = TMemoAlign::Width;
    m17.Frame.TopWidth = 2;
    footer.Memos.push_back(m17);
    TReportMemo m18 = ReportMemo("Memo18", 0, 0.3, 0, 6.0, "[Date] [Time]");
    m18.AutoWidth = true;
    footer.Memos.push_back(m18);
    // Left is 0, but the right alignment set next decides where the 35 mm box stands.
    TReportMemo m19 = ReportMemo("Memo19", 0, 0.3, 35.0, 6.0, "Pág. [Page#]");
    m19.Align = TMemoAlign::Right;
    m19.HAlign = THAlign::Right;
    footer.Memos.push_back(m19);
    t.Bands.push_back(std::move(footer));
    return t;
}

// Members are built in the order the struct declares them and destroyed in reverse, so the report
// goes before the dataset and PDF export it was given. cd_Dados is taken by address and must
// outlive this object.
TStockReportComponents::TStockReportComponents(TClientDataSet& cd_Dados)
    : frxDBDataset1(DataSetName, &cd_Dados), frxReport1("frxReport1") {
    frxReport1.Template = StockReportTemplate();
    frxReport1.AddDataSet(frxDBDataset1);
    frxReport1.PreviewZoom = 1.0;
    frxReport1.PrinterName = DefaultPrinterName;
    frxPDFExport1.Compressed = true;
    frxPDFExport1.PrintScaling = false;
    frxPDFExport1.OverwritePrompt = false;
    frxPDFExport1.ShowProgress = true;
    frxReport1.SetPdfExport(&frxPDFExport1);
}

void ShowStockReport(TClientDataSet& cd_Dados, QWidget* parent, const std::function<void(TReportPreview&)>& onPreview) {
    // The components end with this call, so onPreview must not keep references to the report for
    // later use.
    TStockReportComponents components(cd_Dados);
    components.frxReport1.OnPreview = onPreview;
    components.frxReport1.ShowReport(true, parent);
}

void ExportStockReportPdf(TClientDataSet& cd_Dados, const std::string& path,
                          const std::function<bool(int, int)>& progress) {
    // Qt needs argc and argv valid for as long as the application object exists, hence locals
    // declared before it. The components come after it and are destroyed first.
    int argc = 1;
    char name[] = "kalvo";
    char* argv[] = {name, nullptr};
    const auto app = BatchGuiApplication(argc, argv);
    TStockReportComponents components(cd_Dados);
    // Must follow construction, which turns the progress display on.
    components.frxPDFExport1.ShowProgress = false;
    components.frxReport1.PrepareReport(true);
    components.frxReport1.ExportPdf(path, progress);
}

} // namespace kalvo
