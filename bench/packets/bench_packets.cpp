// Data packets of 100k rows of the stock table's eleven fields. ratios.py reads the results and
// prints XML load against pugixml's parse of the same text alone, and XML load against binary load.
#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pugixml.hpp>
#include <string>

#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

constexpr std::size_t Rows = 100000;

TDataTable StockTable() {
    TDataTable t({{"Codigo", TFieldType::ftInteger},
                  {"Nome", TFieldType::ftString, 30},
                  {"Tipo", TFieldType::ftString, 30},
                  {"Fabricante", TFieldType::ftString, 20},
                  {"Cor", TFieldType::ftString, 3},
                  {"Fabrica", TFieldType::ftFloat},
                  {"Estoque", TFieldType::ftInteger},
                  {"Total", TFieldType::ftFloat},
                  {"Vendido", TFieldType::ftInteger},
                  {"Lucratividade", TFieldType::ftFloat},
                  {"Faturado", TFieldType::ftFloat}});
    t.Reserve(Rows);
    for (std::size_t i = 0; i < Rows; ++i) {
        const std::size_t r = t.AddRow();
        t.SetInt32(r, 0, static_cast<int>(i % 50000));
        t.SetString(r, 1,
                    "PRODUTO " + std::to_string(i) +
                        (i % 10 == 0 ? " CAL\xC3\x87"
                                       "ADO"
                                     : ""));
        t.SetString(r, 2, i % 3 ? "SAPATO" : "BOLSA");
        t.SetString(r, 3, "FABRICANTE " + std::to_string(i % 97));
        t.SetString(r, 4, std::to_string(i % 1000));
        const double price = static_cast<double>(i % 5000) / 4.0 + 0.99;
        const int stock = static_cast<int>(i % 300);
        t.SetDouble(r, 5, price);
        t.SetInt32(r, 6, stock);
        t.SetDouble(r, 7, price * stock);
        t.SetInt32(r, 8, static_cast<int>(i % 77));
        t.SetDouble(r, 9, price * 0.35);
        t.SetDouble(r, 10, price * static_cast<double>(i % 77));
    }
    return t;
}

const TDataTable& Table() {
    static const TDataTable table = StockTable();
    return table;
}
const std::string& Xml() {
    static const std::string xml = WriteXmlPacket(Table());
    return xml;
}
const TBytes& Binary() {
    static const TBytes bin = WriteBinaryPacket(Table());
    return bin;
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& xml = Xml();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

// The stricter baseline: pugixml with the options the packet reader uses (no entity, end-of-line or
// whitespace passes; the reader decodes values itself).
void BM_PugixmlParseMinimal(benchmark::State& state) {
    const std::string& xml = Xml();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size(), pugi::parse_minimal, pugi::encoding_utf8));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_PugixmlParseMinimal)->Unit(benchmark::kMillisecond);

void BM_XmlPacketLoad(benchmark::State& state) {
    const std::string& xml = Xml();
    for (auto _ : state) benchmark::DoNotOptimize(ReadXmlPacket(xml));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_XmlPacketLoad)->Unit(benchmark::kMillisecond);

void BM_BinaryPacketLoad(benchmark::State& state) {
    const TBytes& bin = Binary();
    for (auto _ : state) benchmark::DoNotOptimize(ReadBinaryPacket(bin));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bin.size()));
}
BENCHMARK(BM_BinaryPacketLoad)->Unit(benchmark::kMillisecond);

void BM_XmlPacketWrite(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WriteXmlPacket(Table()));
}
BENCHMARK(BM_XmlPacketWrite)->Unit(benchmark::kMillisecond);

void BM_BinaryPacketWrite(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WriteBinaryPacket(Table()));
}
BENCHMARK(BM_BinaryPacketWrite)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kalvo

// glibc hands freed memory back to the system (trimming the heap top, unmapping large blocks), so
// each iteration that frees a whole document or table would pay the page faults of the next one
// again. Both sides of every ratio run with that switched off, as a long-lived process would be.
int main(int argc, char** argv) {
#ifdef __GLIBC__
    // 32 MiB is the largest mmap threshold glibc takes (it refuses more); the packets are smaller.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
