/*
 * Builds the ABC report as template data and hands it to the report engine for a preview or a PDF
 * file. The title band, on a page of its own, holds the heading, the chart and the class summary
 * as finished texts worked out from the curve. The list after it is bound to a dataset and prints
 * the rows of the table passed in, so table and curve must describe the same result.
 * TAbcReportComponents ties template, dataset and PDF filter together, and each entry point makes
 * one for the length of its call.
 */
#include "screen/AbcReport.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "platform/app/Application.h"
#include "platform/db/ClientDataSet.h"
#include "platform/report/ReportPreview.h"
#include "screen/AbcChartDrawing.h"
#include "stock/AbcChart.h"
#include "stock/AbcExport.h"

namespace kalvo {

namespace {

constexpr const char* DataSetName = "frxDBDataset1";
constexpr double BandWidth = 190.0; // A4 portrait within 10 mm margins
// The chart's box ends at 14 + 130 = 144 mm, so the summary starts 6 mm below it; moving or
// enlarging the box means moving this too.
constexpr double SummaryTop = 150.0;
constexpr double SummaryRow = 5.0;
constexpr std::uint32_t Red = 0xFF0000;
constexpr std::uint32_t Maroon = 0x800000;

TReportFont Arial(double size, bool bold = false, std::uint32_t color = 0x000000) {
    TReportFont f;
    f.Size = size;
    f.Bold = bold;
    f.Color = color;
    return f;
}

TReportMemo Memo(std::string name, double left, double top, double width, double height, std::string text,
                 THAlign align = THAlign::Left) {
    TReportMemo m;
    m.Name = std::move(name);
    m.Left = left;
    m.Top = top;
    m.Width = width;
    m.Height = height;
    m.Text = std::move(text);
    m.HAlign = align;
    return m;
}

TReportBand Band(TBandKind kind, const char* name, double height) {
    TReportBand b;
    b.Kind = kind;
    b.Name = name;
    b.Height = height;
    return b;
}

// The list's columns: caption, field, place and alignment.
struct TListColumn {
    // Also the suffix of the memo names, and the text the number formats are chosen by.
    const char* Field;
    double Left, Width;
    THAlign Align;
};
// Captions are matched to these entries by index, so the order must be that of AbcListTitles, and
// there must be no more titles than entries. The last column ends at 168 + 22 = 190 mm, the full
// band width.
constexpr TListColumn ListColumns[] = {
    {"Posicao", 0, 14, THAlign::Right},     {"Classe", 16, 12, THAlign::Center},
    {"Codigo", 30, 16, THAlign::Right},     {"Nome", 50, 58, THAlign::Left},
    {"Valor", 110, 32, THAlign::Right},     {"Participacao", 144, 22, THAlign::Right},
    {"Acumulado", 168, 22, THAlign::Right},
};

// The summary's columns: place and alignment; the texts come from the curve.
constexpr double SummaryLefts[] = {0, 22, 50, 88, 136};
// Paired with SummaryLefts by index. A summary row may hold at most five texts, as the cell loop
// indexes both arrays by the text's position.
constexpr double SummaryWidths[] = {20, 26, 36, 46, 30};

void AddTitle(TReportBand& band, const TAbcCurve& curve, const TFormatSettings& fs) {
    // Left and width can stay 0 because the alignment set next stretches the memo over the band;
    // the subtitle does the same.
    TReportMemo title = Memo("Titulo", 0, 0, 0, 6.0, std::string("Curva ABC - ") + AbcValueName(curve.By));
    title.Align = TMemoAlign::Width;
    title.Font = Arial(12, true, Red);
    title.HAlign = THAlign::Center;
    title.VAlign = TVAlign::Center;
    band.Memos.push_back(title);
    const std::string limits = "Classe A até " + AbcPercentLabel(curve.Limits.A, fs) + " do valor, B até " +
                               AbcPercentLabel(curve.Limits.B, fs) + ", C acima; " +
                               FormatFloat("#,##0", static_cast<double>(curve.Items.size()), fs) + " produtos";
    TReportMemo subtitle = Memo("Limites", 0, 7.0, 0, 5.0, limits, THAlign::Center);
    subtitle.Align = TMemoAlign::Width;
    subtitle.Font = Arial(9);
    band.Memos.push_back(subtitle);
}

void AddChart(TReportBand& band, const TAbcCurve& curve, const TFormatSettings& fs) {
    const TAbcReportChartBox box = AbcReportChartBox();
    const TAbcChartStyle style = AbcPaperStyle();
    // Two bars a millimetre at most: finer than that the printer shows no more.
    const double plotWidth = box.Width - style.MarginLeft - style.MarginRight;
    // The plot is 190 - 20 - 14 = 156 mm wide, which at 0.5 mm a bar allows 312 bars.
    const TAbcChartModel model = AbcChartOf(curve, AbcChartBarRoom(plotWidth, 0.5));
    TAbcChartDrawing drawing =
        DrawAbcChart(model, AbcValueName(curve.By), box.Left, box.Top, box.Width, box.Height, style, fs);
    // The box's place went into the drawing, so shapes and labels are already in band coordinates
    // and need no offset here.
    band.Shapes = std::move(drawing.Shapes);
    int n = 0;
    for (const TAbcChartLabel& label : drawing.Labels) {
        TReportMemo m = Memo("Grafico" + std::to_string(++n), label.Left, label.Top, label.Width, label.Height,
                             label.Text, label.Align);
        m.Font = Arial(7, label.Bold);
        // The label boxes on the value axes are centred on their ticks, so the text must be
        // centred in its box to line up with them.
        m.VAlign = TVAlign::Center;
        band.Memos.push_back(m);
    }
}

void AddSummary(TReportBand& band, const TAbcCurve& curve, const TFormatSettings& fs) {
    const char* valueFormat = AbcValueIsMoney(curve.By) ? "#,##0.00" : "#,##0";
    // Shares are fractions: 0.125 prints as 12.50 %, with the decimal separator of the format
    // settings.
    auto percent = [&fs](double share) { return FormatFloat("0.00", share * 100.0, fs) + " %"; };
    std::vector<std::vector<std::string>> rows{AbcSummaryTitles(curve)};
    for (int c = 0; c < AbcClassCount; ++c) {
        const TAbcClassSummary& s = curve.Classes[c];
        rows.push_back({std::string(1, AbcClassLetter(static_cast<TAbcClass>(c))), FormatFloat("#,##0", s.Products, fs),
                        percent(s.ProductShare), FormatFloat(valueFormat, s.Value, fs), percent(s.ValueShare)});
    }
    // The total's shares are set to 100 % or 0 % instead of being added up from the rows, so
    // rounding in the class rows cannot show there. No products give 0 % in the first share, a
    // total value of 0 gives 0 % in the second.
    const bool any = !curve.Items.empty();
    rows.push_back({"Total", FormatFloat("#,##0", static_cast<double>(curve.Items.size()), fs),
                    percent(any ? 1.0 : 0.0), FormatFloat(valueFormat, curve.Total, fs),
                    percent(curve.Total > 0 ? 1.0 : 0.0)});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The captions and the total are the bold rows. With three classes the total is row 4, at
        // 150 + 4 * 5 = 170 mm.
        const bool heading = r == 0 || r + 1 == rows.size();
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            TReportMemo m = Memo("Resumo" + std::to_string(r) + "_" + std::to_string(c), SummaryLefts[c],
                                 SummaryTop + static_cast<double>(r) * SummaryRow, SummaryWidths[c], SummaryRow,
                                 rows[r][c], c == 0 ? THAlign::Left : THAlign::Right);
            m.Font = Arial(9, heading, r == 0 ? Maroon : 0x000000);
            if (r == 0) m.Frame.BottomWidth = 1;
            if (r + 1 == rows.size()) m.Frame.TopWidth = 1;
            band.Memos.push_back(m);
        }
    }
}

// Returns null when the process already has an application object, which then stays in use.
// Otherwise the caller owns the new one and must keep argc and argv alive longer than it, because
// Qt holds on to both. A platform already chosen in the environment is kept.
std::unique_ptr<QGuiApplication> EnsureGuiApplication(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) return nullptr;
#if !defined(_WIN32)
    // As for the stock list: a batch run may have no display, and nothing is shown.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

// Starts 2 mm below the subtitle, which ends at 7 + 5 = 12 mm.
TAbcReportChartBox AbcReportChartBox() { return {0.0, 14.0, BandWidth, 130.0}; }

TReportTemplate AbcReportTemplate(const TAbcCurve& curve, const TFormatSettings& fs) {
    TReportTemplate t;
    t.Name = "frxReportAbc";
    t.Title = std::string("Curva ABC - ") + AbcValueName(curve.By);
    t.Creator = "Kalvo";
    t.DefaultFont = Arial(10);
    t.Page = TReportPage{};

    // Two rows more than there are classes, for captions and total, and 2 mm to spare: three
    // classes give 150 + 5 * 5 + 2 = 177 mm.
    TReportBand first =
        Band(TBandKind::ReportTitle, "ReportTitle1", SummaryTop + (AbcClassCount + 2) * SummaryRow + 2.0);
    first.OwnPage = true;
    AddTitle(first, curve, fs);
    AddChart(first, curve, fs);
    AddSummary(first, curve, fs);
    t.Bands.push_back(std::move(first));

    const std::vector<std::string> titles = AbcListTitles(curve);
    TReportBand header = Band(TBandKind::PageHeader, "PageHeader1", 6.0);
    header.Font = Arial(9, true, Maroon);
    // An empty memo across the band that contributes only its bottom frame: one unbroken line
    // under the captions, where frames on the columns would leave gaps between them.
    TReportMemo rule = Memo("Regua", 0, 0, 0, 6.0, "");
    rule.Align = TMemoAlign::Width;
    rule.Frame.BottomWidth = 2;
    header.Memos.push_back(rule);
    for (std::size_t c = 0; c < titles.size(); ++c) {
        const TListColumn& col = ListColumns[c];
        header.Memos.push_back(
            Memo(std::string("Titulo") + col.Field, col.Left, 0, col.Width, 6.0, titles[c], col.Align));
    }
    t.Bands.push_back(std::move(header));

    TReportBand data = Band(TBandKind::MasterData, "MasterData1", 4.0);
    data.Font = Arial(8);
    data.DataSet = DataSetName;
    const bool money = AbcValueIsMoney(curve.By);
    for (const TListColumn& col : ListColumns) {
        // For Codigo the text becomes [frxDBDataset1."Codigo"]. The name in it must be the one the
        // dataset is registered under, which is why both come from DataSetName.
        TReportMemo m = Memo(std::string("Campo") + col.Field, col.Left, 0, col.Width, 4.0,
                             std::string("[") + DataSetName + ".\"" + col.Field + "\"]", col.Align);
        m.DataSet = DataSetName;
        m.DataField = col.Field;
        const std::string field = col.Field;
        // Amounts of money print with two decimals and other values with none; the two share
        // columns keep two decimals in both cases.
        if (field == "Valor") m.DisplayFormat = {TDisplayKind::Numeric, money ? "%2.2n" : "%2.0n"};
        if (field == "Participacao" || field == "Acumulado") m.DisplayFormat = {TDisplayKind::Numeric, "%2.2n"};
        data.Memos.push_back(m);
    }
    t.Bands.push_back(std::move(data));

    TReportBand footer = Band(TBandKind::PageFooter, "PageFooter1", 7.0);
    // Without text or height, this memo leaves just its top frame, a line across the page above
    // the date and page number.
    TReportMemo line = Memo("Rodape", 0, 0, 0, 0, "");
    line.Align = TMemoAlign::Width;
    line.Frame.TopWidth = 2;
    footer.Memos.push_back(line);
    TReportMemo when = Memo("Data", 0, 0.3, 0, 6.0, "[Date] [Time]");
    // The memo has no width of its own; without this the date and time would be cut to nothing.
    when.AutoWidth = true;
    footer.Memos.push_back(when);
    TReportMemo page = Memo("Pagina", 0, 0.3, 35.0, 6.0, "Pág. [Page#]", THAlign::Right);
    page.Align = TMemoAlign::Right;
    footer.Memos.push_back(page);
    t.Bands.push_back(std::move(footer));
    return t;
}

// The template is filled once, from the curve and the format settings as they are now, so a
// changed curve needs a new object. The table and the PDF filter are passed on by address: the
// table must outlive this object, and the object should not be copied or moved once built.
TAbcReportComponents::TAbcReportComponents(TClientDataSet& table, const TAbcCurve& curve)
    : frxDBDataset1(DataSetName, &table), frxReport1("frxReportAbc") {
    frxReport1.Template = AbcReportTemplate(curve, Application().FormatSettings);
    frxReport1.AddDataSet(frxDBDataset1);
    frxReport1.PreviewZoom = 1.0;
    frxPDFExport1.Compressed = true;
    frxPDFExport1.OverwritePrompt = false;
    frxReport1.SetPdfExport(&frxPDFExport1);
}

void ShowAbcReport(TClientDataSet& table, const TAbcCurve& curve, QWidget* parent,
                   const std::function<void(TReportPreview&)>& onPreview) {
    // The components are local, so the preview can use them only until ShowReport returns. The
    // hook is set first because that call opens the preview.
    TAbcReportComponents components(table, curve);
    components.frxReport1.OnPreview = onPreview;
    components.frxReport1.ShowReport(true, parent);
}

void ExportAbcReportPdf(TClientDataSet& table, const TAbcCurve& curve, const std::string& path,
                        const std::function<bool(int, int)>& progress) {
    // Declared before the application object so that they are destroyed after it.
    int argc = 1;
    char name[] = "kalvo";
    char* argv[] = {name, nullptr};
    // Preparing and writing measure fonts, which needs an application object. It is made before
    // the components and so outlives them.
    const auto app = EnsureGuiApplication(argc, argv);
    TAbcReportComponents components(table, curve);
    // On by default in the filter; here the caller follows the export through the progress
    // callback instead.
    components.frxPDFExport1.ShowProgress = false;
    // The export writes prepared pages, so preparing has to come first.
    components.frxReport1.PrepareReport(true);
    components.frxReport1.ExportPdf(path, progress);
}

} // namespace kalvo
