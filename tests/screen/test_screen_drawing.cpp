// What the screen draws, read from its pixels: the sorted column's arrow in a space of its own at
// the title's right (up for ascending, down for descending) with the title whole beside it, and a
// total past a billion kept clear of its caption.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <vector>

#include "screen/DBGrid.h"
#include "screen/UKalvo.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// Where a picture holds ink: pixels nearer to `ink` than to `background`.
struct TInk {
    QImage Image;
    QColor Ink, Background;

    bool At(int x, int y) const {
        const QColor c = Image.pixelColor(x, y);
        auto distance = [&c](const QColor& to) {
            return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) + std::abs(c.blue() - to.blue());
        };
        return distance(Ink) < distance(Background);
    }
    bool Column(int x, int top, int bottom) const {
        for (int y = top; y <= bottom; ++y)
            if (At(x, y)) return true;
        return false;
    }
    int Row(int y, int left, int right) const {
        int count = 0;
        for (int x = left; x <= right; ++x) count += At(x, y) ? 1 : 0;
        return count;
    }
};

struct TRun {
    int First, Last;
};

// The runs of inked columns, parts closer than `join` columns counted as one.
std::vector<TRun> InkRuns(const TInk& ink, int join) {
    std::vector<TRun> runs;
    const int bottom = ink.Image.height() - 2; // the border line below stays out
    for (int x = 0; x < ink.Image.width() - 1; ++x) {
        if (!ink.Column(x, 1, bottom)) continue;
        if (!runs.empty() && x - runs.back().Last <= join)
            runs.back().Last = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

class ScreenDrawing : public screentest::TFormFixture {
protected:
    QImage Title(const char* field) const {
        QHeaderView* header = Form->Grade->horizontalHeader();
        const int section = Form->cd_Dados.FindFieldIndex(field);
        Form->Grade->viewport()->update();
        QCoreApplication::processEvents();
        return header->viewport()
            ->grab(QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height()))
            .toImage();
    }
    TInk TitleInk(const char* field) const {
        return {Title(field), Form->Grade->TitleFontColor(), Form->Grade->TitleColor()};
    }
};

TEST_F(ScreenDrawing, TheSortArrowSitsBesideTheWholeTitleAndPointsTheSortsWay) {
    Connect();
    QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
    struct TCase {
        const char* Field; // its title sorts it this way
        bool Ascending;
    } const cases[] = {{"Lucratividade", false}, {"Nome", true}, {"Cor", true}, {"Estoque", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        Form->Figures().SortByTitle({});
        Form->ShowSortIndicator();
        const std::vector<TRun> plain = InkRuns(TitleInk(c.Field), 3);
        ASSERT_EQ(plain.size(), 1u) << "the title alone is one piece of ink";
        Form->Figures().SortByTitle(c.Field);
        Form->ShowSortIndicator();
        const TInk sorted = TitleInk(c.Field);
        const std::vector<TRun> runs = InkRuns(sorted, 1);
        ASSERT_GE(runs.size(), 2u) << "no arrow apart from the title";
        const TRun arrow = runs.back();
        const TRun text{runs.front().First, runs[runs.size() - 2].Last};
        // The title keeps every letter (its ink as wide as without the arrow), and a gap of
        // background lies between its last letter and the arrow.
        EXPECT_EQ(text.Last - text.First, plain[0].Last - plain[0].First);
        EXPECT_GE(arrow.First - text.Last, 3);
        // An arrow one sees: at least 7 px wide and 4 px high, its point up when ascending.
        EXPECT_GE(arrow.Last - arrow.First + 1, 7);
        std::vector<int> rows;
        for (int y = 0; y < sorted.Image.height() - 1; ++y)
            if (const int n = sorted.Row(y, arrow.First, arrow.Last)) rows.push_back(n);
        ASSERT_GE(rows.size(), 4u);
        if (c.Ascending)
            EXPECT_LT(rows.front(), rows.back()) << "an ascending arrow has its point up";
        else
            EXPECT_GT(rows.front(), rows.back()) << "a descending arrow has its point down";
    }
}

// A total past a billion runs to the right of its caption, never into it ("Total Ge190.004...").
TEST_F(ScreenDrawing, ATotalPastABillionStaysClearOfItsCaption) {
    const std::string db = screentest::TempPath("bilhoes.fdb");
    screentest::CreateStockDatabase(db,
                                    {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')",
                                     "INSERT INTO PRODUTOS VALUES (7, 'Trator', 'T', 'F', 'AZL', 1000023.3, 95000)",
                                     "INSERT INTO PEDIDOS_PRODUTOS VALUES (7, 1, 2, 1, 1)",
                                     "INSERT INTO PRODUTOS VALUES (40007, 'Usina', 'T', 'F', 'AZL', 1000000.01, 95000)",
                                     "INSERT INTO PEDIDOS_PRODUTOS VALUES (40007, 1, 2, 1, 1)"});
    Connect(db);
    QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
    ASSERT_EQ(Form->Label9->text().toStdString(), "190.002.214.450,00");
    ASSERT_EQ(Form->Label4->text().toStdString(), "95.000.000.950,00");
    const QImage panel = Form->AdvPanel1->grab().toImage();
    const TInk ink{panel, QColor(8, 55, 114), panel.pixelColor(Form->AdvPanel1->width() - 3, Form->Label9->y() + 6)};
    for (QLabel* figure : {Form->Label9, Form->Label4}) {
        SCOPED_TRACE(figure->text().toStdString());
        // The figure is whole in its label.
        EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text()));
        // Between the captions' ink and the figure's there are blank columns on its row.
        const int top = figure->y(), bottom = figure->y() + figure->height() - 1;
        int figureStart = figure->x();
        while (figureStart < figure->x() + figure->width() && !ink.Column(figureStart, top, bottom)) ++figureStart;
        int captionEnd = figure->x() - 1;
        while (captionEnd > 0 && !ink.Column(captionEnd, top, bottom)) --captionEnd;
        EXPECT_GE(figureStart - captionEnd, 4) << "the figure touches the text before it";
    }
}

} // namespace
} // namespace kalvo
