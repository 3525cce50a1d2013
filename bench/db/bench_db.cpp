// The dataset's hot paths on 100k rows of the stock table, each beside a raw loop doing the same
// work on plain vectors: the ratio shows what the dataset costs on top of the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace {

using namespace kalvo;

constexpr int BenchRows = 100000;

TFieldDefs StockFields() {
    using enum TFieldType;
    return {{"Codigo", ftInteger, 0},
            {"Nome", ftString, 30},
            {"Tipo", ftString, 30},
            {"Fabricante", ftString, 20},
            {"Cor", ftString, 3},
            {"Fabrica", ftFloat, 0, false, "#,###,##0.00"},
            {"Estoque", ftInteger, 0},
            {"Total", ftFloat, 0, false, "#,###,##0.00"},
            {"Vendido", ftLargeint, 0},
            {"Lucratividade", ftFloat, 0, false, "#,###,##0.00"},
            {"Faturado", ftFloat, 0, false, "#,###,##0.00"}};
}

// The source rows, made once: what the screen's copy loop reads from its query.
struct TSource {
    std::vector<std::int32_t> Codigo, Estoque;
    std::vector<std::string> Nome, Tipo, Fabricante, Cor;
    std::vector<double> Fabrica, Total, Lucratividade, Faturado;
    std::vector<std::int64_t> Vendido;

    TSource() {
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> code(-100, 59999), stock(0, 500);
        std::uniform_real_distribution<double> price(0.5, 900.0);
        for (int i = 0; i < BenchRows; ++i) {
            Codigo.push_back(code(rng));
            Nome.push_back("PRODUTO NUMERO " + std::to_string(i));
            Tipo.push_back(i % 3 ? "FERRAGEM" : "ELÉTRICO");
            Fabricante.push_back("FABRICANTE " + std::to_string(i % 97));
            Cor.push_back(i % 2 ? "AZ" : "VM");
            Fabrica.push_back(price(rng));
            Estoque.push_back(stock(rng));
            Total.push_back(Fabrica.back() * Estoque.back());
            Vendido.push_back(stock(rng));
            Lucratividade.push_back(price(rng));
            Faturado.push_back(price(rng) * 10);
        }
    }
};

const TSource& Source() {
    static const TSource source;
    return source;
}

void Fill(TClientDataSet& ds) {
    const TSource& s = Source();
    ds.FieldDefs() = StockFields();
    ds.CreateDataSet();
    TField f[11] = {ds.Fields(0), ds.Fields(1), ds.Fields(2), ds.Fields(3), ds.Fields(4), ds.Fields(5),
                    ds.Fields(6), ds.Fields(7), ds.Fields(8), ds.Fields(9), ds.Fields(10)};
    for (int i = 0; i < BenchRows; ++i) {
        ds.Append();
        f[0].SetAsInteger(s.Codigo[i]);
        f[1].SetAsString(s.Nome[i]);
        f[2].SetAsString(s.Tipo[i]);
        f[3].SetAsString(s.Fabricante[i]);
        f[4].SetAsString(s.Cor[i]);
        f[5].SetAsFloat(s.Fabrica[i]);
        f[6].SetAsInteger(s.Estoque[i]);
        f[7].SetAsFloat(s.Total[i]);
        f[8].SetAsLargeInt(s.Vendido[i]);
        f[9].SetAsFloat(s.Lucratividade[i]);
        f[10].SetAsFloat(s.Faturado[i]);
        ds.Post();
    }
}

void BM_DataSetAppendPost(benchmark::State& state) {
    Source();
    for (auto _ : state) {
        TClientDataSet ds("cd_Dados");
        Fill(ds);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_DataSetAppendPost)->Unit(benchmark::kMillisecond);

// Refilling a table sorted by a money column, as a second "Calcular" after a title click does.
// The first row is read at the end, so the time includes placing every posted row in the view.
void BM_DataSetAppendPostIndexed(benchmark::State& state) {
    Source();
    for (auto _ : state) {
        TClientDataSet ds("cd_Dados");
        ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
        ds.SetIndexName("IDX_Total");
        Fill(ds);
        ds.First();
        benchmark::DoNotOptimize(ds.FieldByName("Total").AsFloat());
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_DataSetAppendPostIndexed)->Unit(benchmark::kMillisecond);

// The same copy into eleven plain vectors, strings included.
void BM_RawAppend(benchmark::State& state) {
    const TSource& s = Source();
    for (auto _ : state) {
        TSource* copy = new TSource(s);
        benchmark::DoNotOptimize(copy->Nome.data());
        delete copy;
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_RawAppend)->Unit(benchmark::kMillisecond);

void BM_DataSetSortDoubleDescending(benchmark::State& state) {
    TClientDataSet ds("cd_Dados");
    Fill(ds);
    ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
    for (auto _ : state) {
        ds.SetIndexName("IDX_Total");
        benchmark::DoNotOptimize(ds.ViewRowId(0));
        state.PauseTiming();
        ds.SetIndexName("");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataSetSortDoubleDescending)->Unit(benchmark::kMillisecond);

// A text index: the linguistic order (letters, accents, case) on names that share a long prefix.
void BM_DataSetSortTextLinguistic(benchmark::State& state) {
    TClientDataSet ds("cd_Dados");
    Fill(ds);
    ds.IndexDefs().Add("IDX_Nome", "Nome", 0);
    for (auto _ : state) {
        ds.SetIndexName("IDX_Nome");
        benchmark::DoNotOptimize(ds.ViewRowId(0));
        state.PauseTiming();
        ds.SetIndexName("");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataSetSortTextLinguistic)->Unit(benchmark::kMillisecond);

// The same names in byte order, on a plain vector of row ids.
void BM_RawStableSortTextBytes(benchmark::State& state) {
    const std::vector<std::string>& names = Source().Nome;
    for (auto _ : state) {
        std::vector<int> rows(names.size());
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return names[static_cast<std::size_t>(a)] < names[static_cast<std::size_t>(b)];
        });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_RawStableSortTextBytes)->Unit(benchmark::kMillisecond);

void BM_RawStableSortDoubles(benchmark::State& state) {
    const std::vector<double>& totals = Source().Total;
    for (auto _ : state) {
        std::vector<double> v = totals;
        std::stable_sort(v.begin(), v.end(), std::greater<>());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_RawStableSortDoubles)->Unit(benchmark::kMillisecond);

// One band click: the screen's text for "Normal" and "40.000", on and off again.
const char* const BandFilterText = "(Codigo < 30000) or ((Codigo >= 40000) and (Codigo < 50000))";

void BM_DataSetFilterToggle(benchmark::State& state) {
    TClientDataSet ds("cd_Dados");
    Fill(ds);
    ds.SetFilter(BandFilterText);
    for (auto _ : state) {
        ds.SetFiltered(true);
        benchmark::DoNotOptimize(ds.RecordCount());
        ds.SetFiltered(false);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}
BENCHMARK(BM_DataSetFilterToggle)->Unit(benchmark::kMicrosecond);

// The same work by hand: the ids that pass, then every id again.
void BM_RawFilterLoop(benchmark::State& state) {
    const std::vector<std::int32_t>& codes = Source().Codigo;
    std::vector<int> ids;
    for (auto _ : state) {
        ids.clear();
        for (int i = 0; i < BenchRows; ++i) {
            const std::int32_t c = codes[i];
            if (c < 30000 || (c >= 40000 && c < 50000)) ids.push_back(i);
        }
        benchmark::DoNotOptimize(ids.data());
        ids.resize(BenchRows);
        std::iota(ids.begin(), ids.end(), 0);
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_RawFilterLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
