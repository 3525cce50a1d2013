/*
 * Turns a report template and its datasets into pages of positioned text and shapes. TRun::Compile
 * resolves dataset names, parses memo texts and fixes memo geometry; TRun::Paginate then walks the
 * compiled bands, and Emit adds a band's items to the last page and moves FY down by the band's
 * height. Compile has to run first, since Paginate walks what it built. Sums and current rows live
 * in the run and are shared by its bands. Prepare hands the results to the caller's report after
 * both steps succeed, so an exception on the way adds no partial pages.
 */
#include "platform/report/ReportEngine.h"

#include <memory>
#include <utility>

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExpression.h"

namespace kalvo {

namespace {

// Bands this close to the limit still fit: heights in mm are sums of decimals.
constexpr double FitTolerance = 1e-6;

// Aggregate indexes TRun::FAggregates and stays -1 in segments other than sums. FieldIndex is
// mutable because the const evaluation path fills it in as a cache.
struct TCompiledSegment {
    TMemoSegment Source;
    const IReportDataSet* DataSet = nullptr;
    mutable int FieldIndex = -1; // resolved on first use, so an empty view needs no fields
    int Aggregate = -1;
};

struct TCompiledMemo {
    std::uint32_t Prepared = 0;
    std::vector<TCompiledSegment> Segments;
    TDisplayFormat Format;
    // A memo with a fill or a top or bottom frame line still goes on the page when its text is
    // empty.
    bool DrawsWithoutText = false;
};

// Band points into the template, which must outlive the run. DataSet is set for master data bands
// and null for the other kinds.
struct TCompiledBand {
    const TReportBand* Band = nullptr;
    const IReportDataSet* DataSet = nullptr;
    std::vector<TCompiledMemo> Memos;
    std::vector<int> Feeds; // aggregates summed each time this band prints
};

// One state per sum segment, even when two memos sum the same field. It is not reset at page
// breaks, so a sum runs on through the whole preparation.
struct TAggregateState {
    const IReportDataSet* DataSet = nullptr;
    std::string Field;
    int FieldIndex = -1;
    TAggregate Sum;
};

int ResolveField(const IReportDataSet& ds, const std::string& field) {
    const int index = ds.FieldIndex(field);
    if (index < 0) throw EReportError("Campo \"" + field + "\" não encontrado em " + ds.UserName());
    return index;
}

// One preparation, used once. It keeps references to the template, the dataset list and the format
// settings, so the caller must keep them alive until Paginate returns.
class TRun {
public:
    TRun(const TReportTemplate& t, const std::vector<const IReportDataSet*>& dataSets, const TFormatSettings& fs,
         TDateTime at, std::size_t memoBase)
        : FTemplate(t), FDataSets(dataSets), FFormat(fs), FAt(at), FMemoBase(memoBase) {}

    void Compile();
    void Paginate();

    std::vector<TPreparedMemo> Memos;
    std::vector<TPreparedPage> Pages;

private:
    const IReportDataSet* FindDataSet(const std::string& name) const;
    int CurrentRow(const IReportDataSet* ds) const;
    TValue FieldValue(const TCompiledSegment& seg) const;
    QString Evaluate(const TCompiledMemo& memo) const;
    void PrintBand(const TCompiledBand& band);
    void Emit(const TCompiledBand& band);
    void StartPage();
    void EndPage();
    double HeightOf(TBandKind kind) const;
    template <class F>
    void ForEach(TBandKind kind, F f) {
        for (const auto& b : FBands)
            if (b.Band->Kind == kind) f(b);
    }

    const TReportTemplate& FTemplate;
    const std::vector<const IReportDataSet*>& FDataSets;
    const TFormatSettings& FFormat;
    TDateTime FAt;
    std::size_t FMemoBase;

    std::vector<TCompiledBand> FBands;
    std::vector<TAggregateState> FAggregates;
    // The last row reached by each master band started so far. Entries stay after their band ends,
    // so a summary can still read fields of the last row.
    std::vector<std::pair<const IReportDataSet*, int>> FCurrentRows;
    QString FDateText, FTimeText;
    // Top of the next band in mm from the paper's top edge.
    double FY = 0.0;
    double FContentTop = 0.0; // where the first band below the headers starts on this page
    int FPageNumber = 0;
    bool FPageOpen = false;
};

const IReportDataSet* TRun::FindDataSet(const std::string& name) const {
    for (const auto* ds : FDataSets)
        if (ds != nullptr && ds->UserName() == name) return ds;
    throw EReportError("Conjunto de dados \"" + name + "\" não encontrado no relatório");
}

void TRun::Compile() {
    const TReportPage& page = FTemplate.Page;
    const double bandWidth = page.BandWidth();
    FDateText = QString::fromStdString(DateToStr(FAt, FFormat));
    // [Time] is the short time, as the page footer shows it ("25/12/2026 02:54").
    FTimeText = QString::fromStdString(FormatDateTime(FFormat.ShortTimeFormat, FAt, FFormat));

    // Positions instead of pointers, because FBands and its inner vectors still grow and move
    // while sums are collected.
    struct TPendingSum {
        std::size_t Band, Memo, Segment;
    };
    std::vector<TPendingSum> sums;
    for (const TReportBand& band : FTemplate.Bands) {
        TCompiledBand cb;
        cb.Band = &band;
        if (band.Kind == TBandKind::MasterData) {
            if (band.DataSet.empty()) throw EReportError("Banda " + band.Name + " sem conjunto de dados");
            cb.DataSet = FindDataSet(band.DataSet);
        }
        // Fonts fall back from memo to band to the template's default.
        const TReportFont& bandFont = band.Font ? *band.Font : FTemplate.DefaultFont;
        for (const TReportMemo& memo : band.Memos) {
            TPreparedMemo pm;
            pm.Top = memo.Top;
            pm.Height = memo.Height;
            switch (memo.Align) {
            case TMemoAlign::None:
                pm.Left = memo.Left;
                pm.Width = memo.Width;
                break;
            case TMemoAlign::Width:
                pm.Left = 0.0;
                pm.Width = bandWidth;
                break;
            case TMemoAlign::Right:
                // In a band 190 mm wide, a memo 40 mm wide starts at 150.
                pm.Left = bandWidth - memo.Width;
                pm.Width = memo.Width;
                break;
            }
            pm.Font = memo.Font ? *memo.Font : bandFont;
            pm.HAlign = memo.HAlign;
            pm.VAlign = memo.VAlign;
            pm.AutoWidth = memo.AutoWidth;
            pm.FillColor = memo.FillColor;
            pm.Frame = memo.Frame;

            CheckDisplayFormat(memo.DisplayFormat);
            TCompiledMemo cm;
            // Taken before the memo is pushed, so it is the index the memo will have in the
            // finished report: with 12 memos already there, the first one of this run gets 12.
            cm.Prepared = static_cast<std::uint32_t>(FMemoBase + Memos.size());
            cm.Format = memo.DisplayFormat;
            cm.DrawsWithoutText = memo.FillColor.has_value() || memo.Frame.TopWidth > 0 || memo.Frame.BottomWidth > 0;
            for (TMemoSegment& s : ParseMemoText(memo.Text)) {
                TCompiledSegment cs;
                if (s.Kind == TSegmentKind::Field || s.Kind == TSegmentKind::Sum) cs.DataSet = FindDataSet(s.Text);
                // The three sizes are the indexes this band, memo and segment get once they are
                // pushed below.
                if (s.Kind == TSegmentKind::Sum) sums.push_back({FBands.size(), cb.Memos.size(), cm.Segments.size()});
                cs.Source = std::move(s);
                cm.Segments.push_back(std::move(cs));
            }
            Memos.push_back(std::move(pm));
            cb.Memos.push_back(std::move(cm));
        }
        FBands.push_back(std::move(cb));
    }
    // Sums are linked after all bands are compiled, because a sum may name a band that comes later
    // in the template. FBands no longer grows here, so the pointer to the fed band stays valid. If
    // several bands share the name, the last one feeds the sum.
    for (const TPendingSum& p : sums) {
        TCompiledSegment& seg = FBands[p.Band].Memos[p.Memo].Segments[p.Segment];
        TCompiledBand* fed = nullptr;
        for (auto& b : FBands)
            if (b.Band->Name == seg.Source.Band) fed = &b;
        if (fed == nullptr) throw EReportError("Banda \"" + seg.Source.Band + "\" não encontrada para SUM");
        seg.Aggregate = static_cast<int>(FAggregates.size());
        fed->Feeds.push_back(seg.Aggregate);
        FAggregates.push_back({seg.DataSet, seg.Source.Field, -1, {}});
    }
}

// Gives -1 while no row is current: before the dataset's band has started, or when its view is
// empty.
int TRun::CurrentRow(const IReportDataSet* ds) const {
    for (const auto& [d, row] : FCurrentRows)
        if (d == ds) return row;
    return -1;
}

TValue TRun::FieldValue(const TCompiledSegment& seg) const {
    const int row = CurrentRow(seg.DataSet);
    // Without a current row the result is a default value and the field name is not looked up. A
    // title printed ahead of the data takes this path.
    if (row < 0) return {};
    if (seg.FieldIndex < 0) seg.FieldIndex = ResolveField(*seg.DataSet, seg.Source.Field);
    return seg.DataSet->Value(row, seg.FieldIndex);
}

// Joins the segments into the printed text. The memo's display format reaches fields and sums
// only; literals, date, time and page number go in as they are.
QString TRun::Evaluate(const TCompiledMemo& memo) const {
    if (memo.Segments.size() == 1 && memo.Segments[0].Source.Kind == TSegmentKind::Field)
        return QString::fromStdString(FormatValue(FieldValue(memo.Segments[0]), memo.Format, FFormat));
    QString out;
    for (const TCompiledSegment& seg : memo.Segments) {
        switch (seg.Source.Kind) {
        case TSegmentKind::Literal: out += QString::fromStdString(seg.Source.Text); break;
        case TSegmentKind::Field:
            out += QString::fromStdString(FormatValue(FieldValue(seg), memo.Format, FFormat));
            break;
        case TSegmentKind::Sum:
            out += QString::fromStdString(
                FormatValue(FAggregates[static_cast<std::size_t>(seg.Aggregate)].Sum.Result(), memo.Format, FFormat));
            break;
        case TSegmentKind::Date: out += FDateText; break;
        case TSegmentKind::Time: out += FTimeText; break;
        case TSegmentKind::Page: out += QString::number(FPageNumber); break;
        }
    }
    return out;
}

// Places a band at FY without checking for room; PrintBand does that check for data and summary
// bands. Sums are fed before the memos are evaluated, so a sum shown inside the band it adds up
// already includes the current row.
void TRun::Emit(const TCompiledBand& band) {
    for (int a : band.Feeds) {
        TAggregateState& st = FAggregates[static_cast<std::size_t>(a)];
        const int row = CurrentRow(st.DataSet);
        if (row < 0) continue;
        if (st.FieldIndex < 0) st.FieldIndex = ResolveField(*st.DataSet, st.Field);
        st.Sum.Add(st.DataSet->Value(row, st.FieldIndex), FFormat);
    }
    auto& shapes = Pages.back().Shapes;
    const auto left = static_cast<float>(FTemplate.Page.LeftMargin), top = static_cast<float>(FY);
    // Each shape is copied because the template's points are relative to the band. With a left
    // margin of 15 and FY at 50, a polyline point (10, 2) becomes (25, 52).
    for (TReportShape shape : band.Band->Shapes) {
        // A rectangle's second point is its size; every other point moves with the band.
        for (std::size_t i = 0; i < shape.Points.size(); ++i) {
            if (shape.Kind == TShapeKind::FilledRect && i > 0) break;
            shape.Points[i].X += left;
            shape.Points[i].Y += top;
        }
        shapes.push_back(std::move(shape));
    }
    auto& items = Pages.back().Items;
    for (const TCompiledMemo& memo : band.Memos) {
        QString text = Evaluate(memo);
        if (text.isEmpty() && !memo.DrawsWithoutText) continue;
        items.push_back(
            {memo.Prepared, static_cast<float>(FY), static_cast<float>(FTemplate.Page.LeftMargin), std::move(text)});
    }
    // The full template height is used even when empty memos were skipped, so bands keep their
    // spacing.
    FY += band.Band->Height;
}

double TRun::HeightOf(TBandKind kind) const {
    double h = 0.0;
    for (const auto& b : FBands)
        if (b.Band->Kind == kind) h += b.Band->Height;
    return h;
}

// Opens a page and prints what belongs at its top. FPageNumber is set before any band prints, so
// headers and footers show the number of their own page; with a start number of 1 the third page
// of this run gets 3.
void TRun::StartPage() {
    const TReportPage& page = FTemplate.Page;
    TPreparedPage p;
    p.PaperWidth = page.PaperWidth;
    p.PaperHeight = page.PaperHeight;
    p.PageNumber = FPageNumber = page.StartPageNumber + static_cast<int>(Pages.size());
    Pages.push_back(std::move(p));
    FPageOpen = true;
    FY = page.TopMargin;
    // Pages holds this run's pages only, so the title also prints when the run is appended to an
    // earlier report.
    if (Pages.size() == 1) {
        bool ownPage = false;
        ForEach(TBandKind::ReportTitle, [&](const TCompiledBand& b) {
            Emit(b);
            ownPage = ownPage || b.Band->OwnPage;
        });
        // A title on its own page is closed with footers but gets no page headers. The nested call
        // finds two pages, so it skips the title and prints the headers, and returning here keeps
        // them from printing twice.
        if (ownPage) {
            EndPage();
            StartPage();
            return;
        }
    }
    ForEach(TBandKind::PageHeader, [&](const TCompiledBand& b) { Emit(b); });
    FContentTop = FY;
}

void TRun::EndPage() {
    const TReportPage& page = FTemplate.Page;
    // Footers are stacked so that the last one ends at the bottom margin: on 297 mm paper with a
    // margin of 10 and footers of 15 mm in total, the first starts at 272.
    FY = page.PaperHeight - page.BottomMargin - HeightOf(TBandKind::PageFooter);
    ForEach(TBandKind::PageFooter, [&](const TCompiledBand& b) { Emit(b); });
    FPageOpen = false;
}

void TRun::PrintBand(const TCompiledBand& band) {
    const TReportPage& page = FTemplate.Page;
    // Must match the footer start in EndPage. With the limit at 272, a band of 8 mm still fits at
    // 264 and moves to a new page at 265.
    const double limit = page.PaperHeight - page.BottomMargin - HeightOf(TBandKind::PageFooter);
    // A band taller than an empty page prints anyway rather than opening pages forever.
    if (FY + band.Band->Height > limit + FitTolerance && FY > FContentTop + FitTolerance) {
        // The break comes before Emit feeds the sums, so a running sum in the footer covers only
        // rows already printed. If rows worth 10 and 20 are printed and one worth 30 causes the
        // break, the footer shows 30, not 60.
        EndPage();
        StartPage();
    }
    Emit(band);
}

// Opens the first page before looking at any data, so a report without rows still yields a page
// with its title, headers, summary and footers.
void TRun::Paginate() {
    StartPage();
    for (const TCompiledBand& band : FBands) {
        if (band.Band->Kind != TBandKind::MasterData) continue;
        FCurrentRows.emplace_back(band.DataSet, -1);
        const int count = band.DataSet->RecordCount();
        for (int row = 0; row < count; ++row) {
            // Set before printing, so that headers of a page opened for this row can read its
            // fields.
            FCurrentRows.back().second = row;
            PrintBand(band);
        }
    }
    // Summaries follow all master bands, whatever their place in the template, so their sums are
    // complete.
    ForEach(TBandKind::ReportSummary, [&](const TCompiledBand& b) { PrintBand(b); });
    EndPage();
}

} // namespace

// The template is held by reference and must outlive the engine; the format settings and the list
// of dataset pointers are the engine's own, but not the datasets.
TReportEngine::TReportEngine(const TReportTemplate& report, std::vector<const IReportDataSet*> dataSets,
                             const TFormatSettings& fs, TDateTime preparedAt)
    : FTemplate(report), FDataSets(std::move(dataSets)), FFormat(fs), FPreparedAt(preparedAt) {}

void TReportEngine::Prepare(TPreparedReport& out) const {
    // The memo count already in the report is the base for this run's memo indexes, so the new
    // memos must be appended directly behind the old ones.
    TRun run(FTemplate, FDataSets, FFormat, FPreparedAt, out.Memos.size());
    run.Compile();
    run.Paginate();
    out.Memos.insert(out.Memos.end(), std::make_move_iterator(run.Memos.begin()),
                     std::make_move_iterator(run.Memos.end()));
    out.Pages.reserve(out.Pages.size() + run.Pages.size());
    out.Pages.insert(out.Pages.end(), std::make_move_iterator(run.Pages.begin()),
                     std::make_move_iterator(run.Pages.end()));
    // When runs are appended, the first title and creator that are not empty stay.
    if (out.Title.empty()) out.Title = FTemplate.Title;
    if (out.Creator.empty()) out.Creator = FTemplate.Creator;
}

} // namespace kalvo
