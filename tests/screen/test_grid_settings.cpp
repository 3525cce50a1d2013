// What the grid remembers: widths, column order, the chosen sort and the export folder survive a
// close and a new start of the screen; damaged registry values are passed over in silence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>

#include "platform/registry/RegIniFile.h"
#include "screen/GridSettings.h"
#include "screen/UKalvo.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// Runs the stock form through closes and new starts against the registry of the fixture and
// compares what the grid shows afterwards. Start builds and shows a form, hides columns and then
// calls ApplyGridSettings; CloseScreen closes it and delivers the pending deletion, so the next
// Start begins with no form left. The helpers share the Form pointer and look columns up by field
// name, since a moved column keeps its logical index while its visual index changes.
class GridSettings : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        TScreenFixture::SetUp();
        screentest::EnsureQtApplication();
    }
    void TearDown() override {
        // Form is a QPointer, so it is already null when the screen freed itself and the delete
        // then does nothing.
        delete Form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TScreenFixture::TearDown();
    }
    // A screen started as the host starts it: visibility first, then the remembered settings.
    void Start(const std::string& caption, const std::vector<std::string>& hidden = {}) {
        // The old pointer is overwritten here, so an earlier form must be closed or deleted before
        // another Start.
        Form = new TFormPrincipal();
        Form->resize(813, 576);
        Form->show();
        QCoreApplication::processEvents();
        RecordDialogs();
        for (const std::string& field : hidden)
            Form->Grade->SetColumnVisible(Form->cd_Dados.FindFieldIndex(field), false);
        ApplyGridSettings(*Form, caption);
        Form->SetCaption(caption);
    }
    void CloseScreen() {
        Form->close();
        // Delivers the deferred deletions at once instead of waiting for an event loop, so the
        // null check below can be made straight away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(Form.isNull()) << "the screen frees itself on close";
    }
    int Column(const char* field) const { return Form->cd_Dados.FindFieldIndex(field); }
    int Width(const char* field) const { return Form->Grade->horizontalHeader()->sectionSize(Column(field)); }
    int Visual(const char* field) const { return Form->Grade->horizontalHeader()->visualIndex(Column(field)); }

    QPointer<TFormPrincipal> Form;
};

TEST_F(GridSettings, WidthsOrderAndSortSurviveARestart) {
    const std::string caption = "Estoque de Produtos";
    Start(caption);
    QHeaderView* header = Form->Grade->horizontalHeader();
    const int designedNome = Width("Nome");
    const int designedCodigo = Width("Codigo");
    // The new width is derived from the designed one, so falling back to the default cannot pass
    // for a remembered value.
    header->resizeSection(Column("Nome"), designedNome + 77);
    header->resizeSection(Column("Codigo"), 41);
    // Total goes to visual place 0 and pushes Codigo from 0 to 1, which is what the second start
    // must show.
    header->moveSection(Visual("Total"), 0);
    Form->Figures().SortByTitle("Fabricante");
    Form->frxReport1.ExportFolder = screentest::TempPath("exports");
    CloseScreen();

    Start(caption);
    EXPECT_EQ(Width("Nome"), designedNome + 77);
    EXPECT_EQ(Width("Codigo"), 41);
    EXPECT_EQ(Visual("Total"), 0);
    EXPECT_EQ(Visual("Codigo"), 1);
    EXPECT_EQ(Form->cd_Dados.IndexName(), "IDX_Fabricante");
    // The title shows the sort it came back with.
    EXPECT_TRUE(Form->Grade->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(Form->Grade->horizontalHeader()->sortIndicatorSection(), Column("Fabricante"));
    EXPECT_EQ(Form->frxReport1.ExportFolder, screentest::TempPath("exports"));
    EXPECT_TRUE(Dialogs->Shown.empty());

    // A column the visibility rules hide this time keeps its remembered width for the next start.
    CloseScreen();
    // Qt reports a hidden section as 0 wide, so this close must not replace the remembered width
    // of Nome with that 0.
    Start(caption, {"Nome"});
    EXPECT_FALSE(Form->Grade->ColumnVisible(Column("Nome")));
    CloseScreen();
    Start(caption);
    EXPECT_EQ(Width("Nome"), designedNome + 77);

    // Another caption has settings of its own.
    CloseScreen();
    Start("Outra tela");
    EXPECT_EQ(Width("Codigo"), designedCodigo);
    EXPECT_EQ(Visual("Codigo"), 0);
}

// The host's window closed around the screen (Alt+F4 on the host, the host quitting): the screen
// goes without its own close, and still keeps what the user arranged.
TEST_F(GridSettings, AScreenThatGoesWithItsHostsWindowKeepsTheLayout) {
    const std::string caption = "Tela do hospedeiro";
    auto* host = new QWidget();
    host->resize(900, 620);
    Form = new TFormPrincipal(host);
    Form->resize(813, 576);
    host->show();
    QCoreApplication::processEvents();
    RecordDialogs();
    ApplyGridSettings(*Form, caption);
    Form->SetCaption(caption);
    Form->Grade->horizontalHeader()->resizeSection(Column("Nome"), 321);
    Form->Figures().SortByTitle("Cor");
    delete host;
    EXPECT_TRUE(Form.isNull());
    TRegIniFile registry(GridSettingsKey);
    EXPECT_EQ(registry.ReadString(caption, "Ordenacao", "?"), "Cor");
    EXPECT_NE(registry.ReadString(caption, "Larguras", "").find("Nome=321"), std::string::npos);

    // A screen that never read the settings (a start-up that failed before) writes none over them.
    Form = new TFormPrincipal();
    Form->SetCaption(caption);
    Form->Figures().SortByTitle("Nome");
    delete Form.data();
    EXPECT_EQ(TRegIniFile(GridSettingsKey).ReadString(caption, "Ordenacao", "?"), "Cor");
}

TEST_F(GridSettings, DamagedValuesArePassedOverSilently) {
    const std::string caption = "Tela danificada";
    {
        TRegIniFile registry(GridSettingsKey);
        // Tipo=120 is the one entry expected to take effect; around it stand a word, a negative,
        // blanks, an unknown field, a huge width and a number with a trailing letter.
        registry.WriteString(caption, "Larguras", "Codigo=abc;Nome=-5;;=;Sumido=50;Tipo=120;Cor=99999;Estoque=12x");
        // Without the unknown, repeated and blank names this leaves Total, Vendido; the unlisted
        // columns follow, so Codigo lands at 2.
        registry.WriteString(caption, "Ordem", "Nada;Total;Total;;Vendido");
        registry.WriteString(caption, "Ordenacao", "Inexistente");
        // A number is stored where the folder is a text, so the export folder must stay empty.
        registry.WriteDword(caption, "PastaExportacao", 7);
    }
    // This caption has no stored values, which makes its widths the designed ones to compare with.
    Start("Sem ajustes");
    const int designedCodigo = Width("Codigo");
    const int designedCor = Width("Cor");
    const int designedEstoque = Width("Estoque");
    delete Form.data();

    Start(caption);
    EXPECT_EQ(Width("Tipo"), 120);
    EXPECT_EQ(Width("Codigo"), designedCodigo);
    EXPECT_EQ(Width("Cor"), designedCor);
    EXPECT_EQ(Width("Estoque"), designedEstoque);
    EXPECT_EQ(Visual("Total"), 0);
    EXPECT_EQ(Visual("Vendido"), 1);
    EXPECT_EQ(Visual("Codigo"), 2);
    EXPECT_EQ(Form->cd_Dados.IndexName(), "");
    EXPECT_EQ(Form->frxReport1.ExportFolder, "");
    EXPECT_TRUE(Dialogs->Shown.empty());
}

} // namespace
} // namespace kalvo
