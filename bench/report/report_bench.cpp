// The stock list over a filled cd_Dados: preparing the pages, opening the preview (prepare, build the
// window, paint the first page), find over 1,500 pages, and exporting to PDF. Goals: preview of
// 3,000 rows under 0.5 s, find under 1 s, PDF of 100,000 rows under 5 s. `--sample-pdf=FILE` writes the 3,000-row list
// to FILE and exits.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "platform/app/Application.h"
#include "platform/db/ClientDataSet.h"
#include "platform/report/ReportPreview.h"
#include "screen/StockReport.h"

namespace kalvo {
namespace {

void FillStockTable(TClientDataSet& table, int rows) {
    auto add = [&](const char* name, TFieldType type, int size) {
        TFieldDef d;
        d.Name = name;
        d.DataType = type;
        d.Size = size;
        table.FieldDefs().push_back(d);
    };
    add("Codigo", TFieldType::ftInteger, 0);
    add("Nome", TFieldType::ftString, 30);
    add("Tipo", TFieldType::ftString, 30);
    add("Fabricante", TFieldType::ftString, 20);
    add("Cor", TFieldType::ftString, 3);
    add("Fabrica", TFieldType::ftFloat, 0);
    add("Estoque", TFieldType::ftInteger, 0);
    add("Total", TFieldType::ftFloat, 0);
    add("Vendido", TFieldType::ftLargeint, 0);
    add("Lucratividade", TFieldType::ftFloat, 0);
    add("Faturado", TFieldType::ftFloat, 0);
    table.CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        table.Append();
        table.FieldByName("Codigo").SetAsInteger(i % 50000);
        table.FieldByName("Nome").SetAsString("PRODUTO DE TESTE " + std::to_string(i));
        table.FieldByName("Tipo").SetAsString(i % 2 ? "FERRAGEM" : "TINTAS");
        table.FieldByName("Fabricante").SetAsString("FABRICANTE " + std::to_string(i % 97));
        table.FieldByName("Cor").SetAsString("AZ");
        table.FieldByName("Estoque").SetAsInteger(i % 300);
        table.FieldByName("Total").SetAsFloat((i % 300) * 12.34);
        table.Post();
    }
}

void BM_PrepareStockList(benchmark::State& state) {
    TClientDataSet table("cd_Dados");
    FillStockTable(table, static_cast<int>(state.range(0)));
    TStockReportComponents components(table);
    for (auto _ : state) {
        components.frxReport1.PrepareReport(true);
        benchmark::DoNotOptimize(components.frxReport1.PreparedPages().PageCount());
    }
    state.counters["pages"] = components.frxReport1.PreparedPages().PageCount();
}
BENCHMARK(BM_PrepareStockList)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OpenPreview(benchmark::State& state) {
    TClientDataSet table("cd_Dados");
    FillStockTable(table, static_cast<int>(state.range(0)));
    TStockReportComponents components(table);
    for (auto _ : state) {
        components.frxReport1.PrepareReport(true);
        TReportPreview preview(components.frxReport1);
        preview.show();
        benchmark::DoNotOptimize(preview.PageImage().width());
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenPreview)->Arg(3000)->Unit(benchmark::kMillisecond);

// Find in the preview over about 1,500 pages: a text on the last page (the whole report is read, the
// page is shown and its match marked) and a text that is nowhere. Goal: under 1 s.
void BM_FindInPreview(benchmark::State& state) {
    TClientDataSet table("cd_Dados");
    FillStockTable(table, static_cast<int>(state.range(0)));
    TStockReportComponents components(table);
    components.frxReport1.PrepareReport(true);
    TReportPreview preview(components.frxReport1);
    const QString last = QStringLiteral("PRODUTO DE TESTE %1").arg(state.range(0) - 1);
    for (auto _ : state) {
        preview.FirstPage();
        benchmark::DoNotOptimize(preview.Find(last));
        benchmark::DoNotOptimize(preview.Find(QStringLiteral("parafuso inexistente")));
    }
    state.counters["pages"] = preview.PageCount();
}
BENCHMARK(BM_FindInPreview)->Arg(99000)->Unit(benchmark::kMillisecond);

void BM_ExportPdf(benchmark::State& state) {
    TClientDataSet table("cd_Dados");
    FillStockTable(table, static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const std::string path = dir.filePath("stock.pdf").toStdString();
    for (auto _ : state) ExportStockReportPdf(table, path);
}
BENCHMARK(BM_ExportPdf)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    kalvo::Application().FormatSettings = kalvo::TFormatSettings::PtBR();
    // As a batch tool runs it: no GUI application of its own.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sample-pdf=", 13) == 0) {
            kalvo::TClientDataSet table("cd_Dados");
            kalvo::FillStockTable(table, 3000);
            kalvo::ExportStockReportPdf(table, argv[i] + 13);
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
