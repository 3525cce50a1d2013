// The ABC curve of a 100 000-row screen table: the ranking alone, the "Curva ABC" window from its
// opening to its first full paint (the aim is under 0.3 s), and the PDF of its printout (the aim is
// under 2 s) beside the stock list's PDF of the same rows. Each prints "of_aim", its mean time over
// the aim, and runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "screen/AbcReport.h"
#include "screen/AbcWindow.h"
#include "screen/StockReport.h"
#include "stock/AbcTable.h"
#include "stock/StockFigures.h"

namespace kalvo {
namespace {

constexpr int Rows = 100000;

struct TBenchTable {
    TClientDataSet Table{"cd_Dados"};
    TScreenTableFields Fields;

    TBenchTable() {
        CreateScreenTable(Table, Fields);
        std::mt19937 random(7);
        const char* words[] = {"Parafuso", "Luminária", "Tinta", "Cadeira", "Torneira", "Disjuntor", "Mangueira"};
        for (int i = 0; i < Rows; ++i) {
            // Invoiced amounts of a long tail, as stock lists have them: a few large, most small.
            const double price = std::pow(static_cast<double>(random() % 100000) / 100000.0, 4) * 50000.0;
            Table.Append();
            Table.Fields(Fields.Codigo.Index()).SetAsInteger(i + 1);
            Table.Fields(Fields.Nome.Index()).SetAsString(std::string(words[random() % 7]) + " " + std::to_string(i));
            Table.Fields(Fields.Tipo.Index()).SetAsString(words[random() % 7]);
            Table.Fields(Fields.Fabricante.Index()).SetAsString("Fábrica São João");
            Table.Fields(Fields.Estoque.Index()).SetAsInteger(static_cast<int>(random() % 200));
            Table.Fields(Fields.Total.Index()).SetAsFloat(price * 0.7);
            Table.Fields(Fields.Vendido.Index()).SetAsLargeInt(static_cast<std::int64_t>(random() % 1000));
            Table.Fields(Fields.Lucratividade.Index()).SetAsFloat(price * 0.3);
            Table.Fields(Fields.Faturado.Index()).SetAsFloat(price);
            Table.Post();
        }
    }
};

TBenchTable& BenchTable() {
    static TBenchTable table;
    return table;
}

std::filesystem::path BenchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kalvo-bench-abc-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Times `work` by hand, so the counter can say how the mean compares with the aim.
template <class F>
void Timed(benchmark::State& state, double aimSeconds, F work) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["of_aim"] = total / static_cast<double>(state.iterations()) / aimSeconds;
    state.counters["rows"] = Rows;
}

void BM_AbcRanking(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    for (auto _ : state) benchmark::DoNotOptimize(AbcCurveOfView(bench.Table, TAbcValue::Faturado, {}));
}

void BM_AbcWindowReady(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    std::string folder;
    Timed(state, 0.3, [&] {
        TAbcWindow window(bench.Table, folder);
        window.resize(1200, 800);
        window.show();
        // The first full paint: chart, summary and the list's visible rows.
        benchmark::DoNotOptimize(window.grab());
    });
}

void BM_AbcPdf(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    const std::string path = (BenchFolder() / "curva.pdf").string();
    Timed(state, 2.0, [&] {
        const TAbcCurve curve = AbcCurveOfView(bench.Table, TAbcValue::Faturado, {});
        TClientDataSet list("cd_ListaABC");
        FillAbcTable(list, curve);
        ExportAbcReportPdf(list, curve, path);
    });
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_StockListPdf(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    const std::string path = (BenchFolder() / "estoque.pdf").string();
    Timed(state, 2.0, [&] { ExportStockReportPdf(bench.Table, path); });
}

BENCHMARK(BM_AbcRanking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbcWindowReady)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AbcPdf)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_StockListPdf)->Unit(benchmark::kMillisecond)->MinTime(4.0);

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says at every window shown that it has no size hints to pass on.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints"))) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(kalvo::BenchFolder(), ignored);
    return 0;
}
