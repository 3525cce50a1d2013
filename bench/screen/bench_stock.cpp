// "Calcular" without widgets on a sample database (KALVO_BENCH_DB: open, fetch, copy, totals), in
// the grouped form of the stock query and in its historical text; the copy + totals over 100k query
// rows held in memory; and, on a database of 100k products (KALVO_BENCH_FETCH_DB), a bare fetch of
// 100k rows of the query's shape through the Firebird client beside the copy + totals of those rows.
#include <benchmark/benchmark.h>
#include <ibase.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/ib/FbClient.h"
#include "platform/ib/IBClientDataSet.h"
#include "stock/StockSession.h"

namespace kalvo {
namespace {

TDateTime BenchToday() {
    const char* today = std::getenv("KALVO_BENCH_TODAY");
    int y = 0, m = 0, d = 0;
    if (today && std::sscanf(today, "%d-%d-%d", &y, &m, &d) == 3) return EncodeDate(y, m, d);
    return Date();
}

// Chooses the form of the stock query through the registry file the bench owns.
bool ChooseForm(benchmark::State& state, bool original) {
    const char* registry = std::getenv("KRV_HKCU_FILE");
    if (!registry) {
        state.SkipWithError("KRV_HKCU_FILE is not set (the bench writes that registry file)");
        return false;
    }
    std::ofstream(registry, std::ios::binary | std::ios::trunc)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n"
        << "\"ConsultaOriginal\"=\"" << (original ? "1" : "0") << "\"\r\n\r\n";
    return true;
}

// One "Calcular" per iteration after one untimed run that warms the page cache; run with
// --benchmark_repetitions for the min and the median. Argument 1 sends the historical text.
void BM_CalcularHeadless(benchmark::State& state) {
    const char* db = std::getenv("KALVO_BENCH_DB");
    if (!db) {
        state.SkipWithError("KALVO_BENCH_DB is not set");
        return;
    }
    if (!ChooseForm(state, state.range(0) != 0)) return;
    TStockSession session;
    session.Figures().FixedToday = BenchToday();
    session.Connect(db, "SYSDBA", "");
    session.Calculate();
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
BENCHMARK(BM_CalcularHeadless)
    ->ArgName("original")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100k rows of the stock query's shape from the products of a large sample.
const char* const FetchSQL = "SELECT FIRST 100000 CODIGO, NOME, TIPO, FABRICANTE, COR, PRECO_FABRICA, ESTOQUE_ATUAL,"
                             " PRECO_FABRICA * ESTOQUE_ATUAL AS TOTAL, PRECO_FABRICA * 3 AS LUCRATIVIDADE,"
                             " CAST(ESTOQUE_ATUAL * 2 AS BIGINT) AS QUANTIDADE, PRECO_FABRICA * 7 AS FATURADO"
                             " FROM PRODUTOS";

void Check(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0) {
        char text[512];
        const ISC_STATUS* vector = status;
        FbClient().fb_interpret(text, sizeof text, &vector);
        throw std::runtime_error(text);
    }
}

// The Firebird client alone: execute the select and fetch every row into its buffers, nothing
// stored. The denominator of the copy + totals.
void BM_BareFetch100k(benchmark::State& state) {
    const char* db = std::getenv("KALVO_BENCH_FETCH_DB");
    if (!db) {
        state.SkipWithError("KALVO_BENCH_FETCH_DB is not set");
        return;
    }
    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    const std::string user = "SYSDBA";
    std::string dpb{static_cast<char>(isc_dpb_version1), static_cast<char>(isc_dpb_user_name),
                    static_cast<char>(user.size())};
    dpb += user;
    FbClient().isc_attach_database(status, 0, db, &database, static_cast<short>(dpb.size()), dpb.data());
    Check(status);
    isc_tr_handle transaction = 0;
    FbClient().isc_start_transaction(status, &transaction, 1, &database, 0, nullptr);
    Check(status);
    isc_stmt_handle statement = 0;
    FbClient().isc_dsql_allocate_statement(status, &database, &statement);
    Check(status);
    std::vector<char> sqldaMemory(XSQLDA_LENGTH(11));
    auto* out = reinterpret_cast<XSQLDA*>(sqldaMemory.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 11;
    FbClient().isc_dsql_prepare(status, &transaction, &statement, 0, FetchSQL, 3, out);
    Check(status);
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(out->sqld));
    std::vector<short> nulls(static_cast<std::size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        buffers[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(var.sqllen) + 2);
        var.sqldata = buffers[static_cast<std::size_t>(i)].data();
        var.sqlind = &nulls[static_cast<std::size_t>(i)];
    }
    long rows = 0;
    for (auto _ : state) {
        FbClient().isc_dsql_execute(status, &transaction, &statement, 1, nullptr);
        Check(status);
        rows = 0;
        while (FbClient().isc_dsql_fetch(status, &statement, 1, out) == 0) ++rows;
        FbClient().isc_dsql_free_statement(status, &statement, DSQL_close);
        Check(status);
    }
    state.counters["rows"] = static_cast<double>(rows);
    FbClient().isc_dsql_free_statement(status, &statement, DSQL_drop);
    FbClient().isc_commit_transaction(status, &transaction);
    FbClient().isc_detach_database(status, &database);
}
BENCHMARK(BM_BareFetch100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy + totals of the rows the bare fetch reads, as the query holds them after its fetch.
void BM_CopyFetchedRows100k(benchmark::State& state) {
    const char* db = std::getenv("KALVO_BENCH_FETCH_DB");
    if (!db) {
        state.SkipWithError("KALVO_BENCH_FETCH_DB is not set");
        return;
    }
    TStockSession session;
    session.Connect(db, "SYSDBA", "");
    session.Transaction.SetActive(true);
    TIBClientDataSet fetch;
    fetch.DBConnection = &session.Database;
    fetch.DBTransaction = &session.Transaction;
    fetch.CommandText = FetchSQL;
    fetch.Open();
    session.Query.AfterOpen = nullptr;
    session.Query.SetData(fetch.Data());
    for (auto _ : state) session.Figures().CopyQueryRows();
    state.counters["rows"] = session.Table.RecordCount();
}
BENCHMARK(BM_CopyFetchedRows100k)->Unit(benchmark::kMillisecond)->UseRealTime();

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
