// "Exportar..." on the screen: the context menu, Qt's file dialog in Portuguese starting in the
// last folder, the view as the user arranged it (columns hidden and moved, a band off) in the
// workbook, and the preview's export menu writing the same view.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "screen/StockExportCommand.h"
#include "screen/UKalvo.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

class ScreenExport : public screentest::TFormFixture {
protected:
    void SetUp() override {
        TFormFixture::SetUp();
        Connect();
        QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
        Folder = screentest::TempPath("export");
        std::filesystem::create_directories(Folder);
    }
    // Answers the next file dialog with `name` in `folder`, noting where it started.
    void AnswerDialogWith(const QString& name) {
        QTimer::singleShot(0, [this, name] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            DialogTitle = dialog->windowTitle();
            DialogStart = dialog->directory().absolutePath();
            DialogFilters = dialog->nameFilters();
            dialog->selectFile(QDir(QString::fromStdString(Folder)).filePath(name));
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    }

    std::string Folder;
    QString DialogTitle, DialogStart;
    QStringList DialogFilters;
};

TEST_F(ScreenExport, ExportarWritesTheViewAsArrangedAndRemembersTheFolder) {
    const QList<QAction*> items = Form->PopupMenu1->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Imprimir...");
    EXPECT_EQ(items[1]->text(), "Exportar...");

    // The user hides Cor, drags Total to the front and unchecks the 30.000 band.
    Form->Grade->SetColumnVisible(Form->cd_Dados.FindFieldIndex("Cor"), false);
    QHeaderView* header = Form->Grade->horizontalHeader();
    header->moveSection(header->visualIndex(Form->cd_Dados.FindFieldIndex("Total")), 0);
    Form->e30000->setChecked(false);
    const int rows = Form->Grade->model()->rowCount();
    ASSERT_GT(rows, 0);

    AnswerDialogWith("lista");
    Form->Exportar1->trigger();
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_EQ(DialogTitle, "Exportar");
    ASSERT_FALSE(DialogFilters.isEmpty());
    EXPECT_EQ(DialogFilters[0], "Planilha do Excel (*.xlsx)");
    const std::string workbook = Folder + "/lista.xlsx";
    ASSERT_TRUE(std::filesystem::exists(workbook));
    // The status bar says it is done, the whole path and the rows when the pointer rests on it.
    EXPECT_EQ(Form->StatusText(), "Exportado: lista.xlsx");
    EXPECT_EQ(Form->findChild<QLabel*>("StatusText")->toolTip(),
              QString::fromStdString(workbook) + QStringLiteral(" (%1 linhas)").arg(rows));
    const std::string facts = screentest::ReadWorkbookFacts(workbook).Output;
    EXPECT_NE(facts.find("cell 1 1 s 1 General|Total\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("cell 1 2 s 1 General|Codigo\n"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("|Cor\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("filter A1:J" + std::to_string(rows + 1) + "\n"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("|30000\n"), std::string::npos) << "a row of the unchecked band";

    // The next export starts where the last one went; the CSV filter gives a CSV.
    AnswerDialogWith("lista.csv");
    Form->Exportar1->trigger();
    EXPECT_EQ(DialogStart, QString::fromStdString(Folder));
    std::ifstream csv(Folder + "/lista.csv", std::ios::binary);
    std::string first;
    std::getline(csv, first);
    EXPECT_EQ(first, "\xEF\xBB\xBFTotal;Codigo;Nome;Tipo;Fabricante;Fabrica;Estoque;Vendido;Lucratividade;Faturado\r");
}

TEST_F(ScreenExport, ThePreviewsExportMenuWritesTheSameView) {
    const auto& exporters = Form->frxReport1.Exporters();
    ASSERT_EQ(exporters.size(), 2u);
    EXPECT_EQ(exporters[0]->Suffix(), "xlsx");
    EXPECT_EQ(exporters[1]->Suffix(), "csv");
    // A name typed without the suffix gets the chosen form's.
    exporters[1]->Export(Form->frxReport1, Folder + "/previa");
    std::ifstream csv(Folder + "/previa.csv", std::ios::binary);
    ASSERT_TRUE(csv.good());
    int lines = 0;
    for (std::string line; std::getline(csv, line);) ++lines;
    EXPECT_EQ(lines, 1 + Form->Grade->model()->rowCount() + 1 + 4);
    exporters[0]->Export(Form->frxReport1, Folder + "/previa.xlsx");
    EXPECT_NE(screentest::ReadWorkbookFacts(Folder + "/previa.xlsx").Output.find("sheets Estoque"), std::string::npos);
}

} // namespace
} // namespace kalvo
