// "Calcular" without widgets on a sample database (KALVO_BENCH_DB: open, fetch, copy, totals), and
// the copy + totals alone over 100k query rows held in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/app/Application.h"
#include "stock/StockSession.h"

namespace kalvo {
namespace {

TDateTime BenchToday() {
    const char* today = std::getenv("KALVO_BENCH_TODAY");
    int y = 0, m = 0, d = 0;
    if (today && std::sscanf(today, "%d-%d-%d", &y, &m, &d) == 3) return EncodeDate(y, m, d);
    return Date();
}

void BM_CalcularHeadless(benchmark::State& state) {
    const char* db = std::getenv("KALVO_BENCH_DB");
    if (!db) {
        state.SkipWithError("KALVO_BENCH_DB is not set");
        return;
    }
    TStockSession session;
    session.Figures().FixedToday = BenchToday();
    session.Connect(db, "SYSDBA", "");
    // The copy's share, timed from inside the after-open event.
    double copySeconds = 0.0;
    session.Query.AfterOpen = [&](TClientDataSet&) {
        const auto start = std::chrono::steady_clock::now();
        session.Figures().CopyQueryRows();
        copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) session.Calculate();
    state.counters["rows"] = session.Table.RecordCount();
    state.counters["copy_s"] = benchmark::Counter(copySeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CalcularHeadless)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 100k rows of the query's shape, as the query holds them after a fetch.
TDataTable QueryRows(int count) {
    TDataTable data({{"CODIGO", TFieldType::ftInteger},
                     {"NOME", TFieldType::ftString, 30},
                     {"TIPO", TFieldType::ftString, 30},
                     {"FABRICANTE", TFieldType::ftString, 30},
                     {"COR", TFieldType::ftString, 3},
                     {"PRECO_FABRICA", TFieldType::ftFloat},
                     {"ESTOQUE_ATUAL", TFieldType::ftInteger},
                     {"TOTAL", TFieldType::ftFloat},
                     {"LUCRATIVIDADE", TFieldType::ftFloat},
                     {"QUANTIDADE", TFieldType::ftLargeint},
                     {"FATURADO", TFieldType::ftFloat}});
    data.Reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::size_t r = data.AddRow();
        const double price = 1.0 + (i % 997) * 0.37;
        const int stock = i % 113;
        data.SetInt32(r, 0, (i * 7) % 50000);
        data.SetString(r, 1, "Parafuso sextavado " + std::to_string(i));
        data.SetString(r, 2, "Ferragens");
        data.SetString(r, 3, "Metalúrgica São José Ltda.");
        data.SetString(r, 4, "AZL");
        data.SetDouble(r, 5, price);
        data.SetInt32(r, 6, stock);
        data.SetDouble(r, 7, price * stock);
        data.SetDouble(r, 8, i * 0.5);
        data.SetInt64(r, 9, i % 1000);
        data.SetDouble(r, 10, i * 1.25);
    }
    return data;
}

void BM_CopyAndTotals100k(benchmark::State& state) {
    TStockSession session;
    session.Query.AfterOpen = nullptr;
    session.Query.SetData(QueryRows(100000));
    for (auto _ : state) session.Figures().CopyQueryRows();
    state.counters["rows"] = session.Table.RecordCount();
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CopyAndTotals100k)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kalvo

BENCHMARK_MAIN();
