// A 100 000-row screen table: its export (every column, as kalvo-stock writes it) to an XLSX
// workbook and to CSV in a temporary folder, where the workbook should take under 2 s; and the
// find of the grid, where one keystroke should answer in under 50 ms even when nothing matches.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/DataSetHelpers.h"
#include "stock/StockExport.h"
#include "stock/StockFind.h"
#include "stock/StockRules.h"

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
        const char* makers[] = {"Fábrica São João", "Hidráulica Paraná", "Metalúrgica Ltda", "Móveis Esperança"};
        for (int i = 0; i < Rows; ++i) {
            const double price = static_cast<double>(random() % 100000) / 100.0;
            const int stock = static_cast<int>(random() % 2000) - 100;
            Table.Append();
            Table.Fields(Fields.Codigo.Index()).SetAsInteger(i + 1);
            Table.Fields(Fields.Nome.Index()).SetAsString(std::string(words[random() % 7]) + " " + std::to_string(i));
            Table.Fields(Fields.Tipo.Index()).SetAsString(words[random() % 7]);
            Table.Fields(Fields.Fabricante.Index()).SetAsString(makers[random() % 4]);
            Table.Fields(Fields.Cor.Index()).SetAsString("AZL");
            Table.Fields(Fields.Fabrica.Index()).SetAsFloat(price);
            Table.Fields(Fields.Estoque.Index()).SetAsInteger(stock);
            Table.Fields(Fields.Total.Index()).SetAsFloat(price * stock);
            Table.Fields(Fields.Vendido.Index()).SetAsLargeInt(static_cast<std::int64_t>(random() % 100000));
            Table.Fields(Fields.Lucratividade.Index()).SetAsFloat(price * 0.3);
            Table.Fields(Fields.Faturado.Index()).SetAsFloat(price * 1.3);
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
        auto path = std::filesystem::temp_directory_path() / ("kalvo-bench-export-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void BM_ExportXlsx(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    const std::string path = (BenchFolder() / "estoque.xlsx").string();
    for (auto _ : state) WriteStockXlsx(path, {bench.Table, AllExportColumns(bench.Table), {1, 2, 3}, {}});
    state.counters["rows"] = Rows;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportCsv(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    const std::string path = (BenchFolder() / "estoque.csv").string();
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        WriteStockCsv(out, {bench.Table, AllExportColumns(bench.Table), {1, 2, 3}, {}});
    }
    state.counters["rows"] = Rows;
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke: a search of the whole view, sorted by name as the user may leave it. "zzz" is in
// no row, so every row is compared; "sao joao" matches about one row in four, from an accented
// maker.
void BM_FindKeystroke(benchmark::State& state, const char* text) {
    TBenchTable& bench = BenchTable();
    SortDataSet(bench.Table, "Nome", TitleSortOptions("Nome"));
    const TViewFinder finder(bench.Table, StockFindFields(bench.Table));
    int found = 0;
    int start = 0;
    for (auto _ : state) {
        found = finder.Find(text, start, true);
        benchmark::DoNotOptimize(found);
        start = found < 0 ? 0 : found + 1;
    }
    state.counters["found"] = found;
}
// The first keystroke after a fill of the table also builds the finder's keys of every row.
void BM_FindFirstKeystroke(benchmark::State& state) {
    TBenchTable& bench = BenchTable();
    for (auto _ : state) {
        const TViewFinder finder(bench.Table, StockFindFields(bench.Table));
        benchmark::DoNotOptimize(finder.Find("zzz", 0, true));
    }
}
BENCHMARK(BM_FindFirstKeystroke)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_FindKeystroke, nothing_matches, "zzz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindKeystroke, next_match, "sao joao")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindKeystroke, code_digits, "99999")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(kalvo::BenchFolder(), ignored);
    return 0;
}
