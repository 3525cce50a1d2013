// ExecuteWebSQL on a 100 000-row answer, plain (XML packet) and compressed (zlib of the binary
// packet), against a server on 127.0.0.1; the same exchange split into its HTTP, inflate and
// packet-load parts; and SubstituteParams on a 10 kB statement.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "data/DataSetHelpers.h"
#include "data/KRVAppDataSet.h"
#include "data/MemoryStream.h"
#include "data/WebSQLText.h"
#include "platform/app/Application.h"
#include "platform/db/DataPacket.h"
#include "platform/http/HTTPClient.h"

namespace kalvo {
namespace {

// Also the row count BM_ExecuteWebSQL expects, so table and check change together.
constexpr int BenchRows = 100000;

// Every value is computed from the row number, so each run measures the same data. The column
// numbers in the Set calls follow the order of the field list. Row 1005 has a price of 10 + 5 / 7,
// about 10.71, a stock of 5 and a total of about 53.57.
TDataTable StockRows() {
    TFieldDefs fields{
        {"CODIGO", TFieldType::ftInteger},        {"NOME", TFieldType::ftString, 30},
        {"TIPO", TFieldType::ftString, 30},       {"FABRICANTE", TFieldType::ftString, 30},
        {"COR", TFieldType::ftString, 3},         {"PRECO_FABRICA", TFieldType::ftFloat},
        {"ESTOQUE_ATUAL", TFieldType::ftInteger}, {"TOTAL", TFieldType::ftFloat},
        {"QUANTIDADE", TFieldType::ftLargeint},   {"LUCRATIVIDADE", TFieldType::ftFloat},
        {"FATURADO", TFieldType::ftFloat},
    };
    TDataTable table(fields);
    table.Reserve(BenchRows);
    for (int i = 0; i < BenchRows; ++i) {
        const std::size_t r = table.AddRow();
        table.SetInt32(r, 0, i);
        table.SetString(r, 1, "Produto " + std::to_string(i));
        table.SetString(r, 2, i % 2 ? "Camisa" : "Calça");
        table.SetString(r, 3, "Fabricante " + std::to_string(i % 97));
        table.SetString(r, 4, "AZ");
        table.SetDouble(r, 5, 10.0 + i % 1000 / 7.0);
        table.SetInt32(r, 6, i % 50);
        table.SetDouble(r, 7, (10.0 + i % 1000 / 7.0) * (i % 50));
        table.SetInt64(r, 8, i % 321);
        table.SetDouble(r, 9, i * 0.25);
        table.SetDouble(r, 10, i * 1.5);
    }
    return table;
}

// compressBound gives the worst-case size, so the output buffer is large enough for any input;
// compress2 then replaces size with the real length, to which the buffer is cut.
TBytes Compress(const TBytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

// The answers, made once, and a server on 127.0.0.1 that replays them.
struct TWebFixture {
    // The three answers are filled before the server thread starts and just read afterwards, so
    // they need no lock.
    std::string Xml;
    // Also loaded directly by BM_LoadPacket, and its size is the inflated byte count for
    // BM_Inflate.
    TBytes Binary;
    TBytes Zipped;
    httplib::Server Server;
    std::thread Thread;
    int Port = 0;

    // The order matters: answers first, then the route, then the port, then the thread. Binding
    // before the thread starts makes Port known to Address(), and waiting for is_running keeps a
    // first request from arriving before the server listens.
    TWebFixture() {
        const TDataTable rows = StockRows();
        Xml = WriteXmlPacket(rows);
        Binary = WriteBinaryPacket(rows);
        Zipped = Compress(Binary);
        Server.Post("/ikrvwebserver.dll/sql", [this](const httplib::Request& request, httplib::Response& response) {
            // Chooses the answer by the start of the body, so z must be the first form field of a
            // request; anything else gets the XML.
            if (request.body.rfind("z=true&", 0) == 0)
                response.set_content(std::string(Zipped.begin(), Zipped.end()), "application/octet-stream");
            else
                response.set_content(Xml, "text/xml");
        });
        Port = Server.bind_to_any_port("127.0.0.1");
        Thread = std::thread([this] { Server.listen_after_bind(); });
        while (!Server.is_running()) std::this_thread::yield();
        Application().SetDialogs(std::make_unique<TStderrDialogs>());
    }
    ~TWebFixture() {
        // stop() lets listen_after_bind return, so the join can finish; destroying a thread that
        // is still joinable would terminate the program.
        Server.stop();
        Thread.join();
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(Port); }
};

// Built on the first call and shared by the benchmarks that need it, so the rows are generated and
// packed once per process; the server stops when statics are destroyed at exit.
TWebFixture& Web() {
    static TWebFixture fixture;
    return fixture;
}

// The fixture's handler looks at nothing but the z field, so the database and login values merely
// give the request a realistic form.
void SetUpDataSet(TKRVAppDataSet& dataSet, bool compressed) {
    dataSet.URL = Web().Address();
    dataSet.DataBaseName = "/dados/krv.fdb";
    dataSet.User = "SYSDBA";
    dataSet.Password = "masterkey";
    dataSet.Compressed = compressed;
}

const std::string SelectAll = "SELECT * FROM PRODUTOS\r\n";

// The whole exchange: request, answer, inflating when compressed, and loading the rows. Argument 0
// is plain and 1 compressed.
void BM_ExecuteWebSQL(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    TKRVAppDataSet dataSet("bench");
    SetUpDataSet(dataSet, compressed);
    for (auto _ : state) {
        dataSet.ExecuteWebSQL(SelectAll, false);
        // A short or failed load would look like a fast one, so the row count is checked in each
        // iteration and a mismatch marks the benchmark as failed.
        if (dataSet.RecordCount() != BenchRows) state.SkipWithError("wrong row count");
    }
    state.SetLabel(compressed ? "compressed" : "plain");
    state.counters["answer_bytes"] = static_cast<double>(compressed ? Web().Zipped.size() : Web().Xml.size());
}
// Wall time, because the server works in another thread and the waiting for it would not show in
// this thread's CPU time.
BENCHMARK(BM_ExecuteWebSQL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The HTTP part alone: the body is received but neither inflated nor parsed.
void BM_Http(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    THTTPClient client;
    const std::string address = Web().Address() + "/ikrvwebserver.dll/sql";
    // z stays first in the list, since the fixture's handler tests the beginning of the body.
    const std::string body = THTTPClient::EncodeFormFields(
        {{"z", compressed ? "true" : "false"}, {"db", "x"}, {"u", "u"}, {"p", "p"}, {"q", SelectAll}}, true);
    for (auto _ : state) {
        if (compressed)
            benchmark::DoNotOptimize(client.PostBytes(address, body));
        else
            benchmark::DoNotOptimize(client.Post(address, body));
    }
    state.SetLabel(compressed ? "compressed" : "plain");
}
BENCHMARK(BM_Http)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inflate(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration needs a fresh stream because DecompressStream moves the source to its
        // end; the copy of the zipped bytes is part of the measured time.
        TMemoryStream source{TBytes(Web().Zipped)};
        TMemoryStream dest;
        DecompressStream(source, dest);
        benchmark::DoNotOptimize(dest.Size());
    }
    // The rate counts inflated bytes, not the smaller zlib input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Web().Binary.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

// The packet-load part without HTTP or zlib. One data set is loaded again and again, so replacing
// the previous rows is part of the time after the first iteration.
void BM_LoadPacket(benchmark::State& state) {
    const bool binary = state.range(0) != 0;
    TClientDataSet dataSet("bench");
    for (auto _ : state) {
        if (binary)
            dataSet.LoadFromStream(Web().Binary);
        else
            dataSet.SetXMLData(Web().Xml);
        benchmark::DoNotOptimize(dataSet.RecordCount());
    }
    state.SetLabel(binary ? "binary" : "xml");
}
BENCHMARK(BM_LoadPacket)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SubstituteParams(benchmark::State& state) {
    // About 10 kB: a long select with an IN list, literals holding commas, and twenty markers.
    std::string sql = "SELECT P.CODIGO, P.NOME, 'a,b,(c)' AS X\r\nFROM PRODUTOS P\r\nWHERE P.CODIGO IN (";
    for (int i = 0; sql.size() < 9000; ++i) sql += std::to_string(i) + ", ";
    // The loop leaves a trailing comma, so a last 0 completes the IN list.
    sql += "0)\r\n";
    TParams params;
    for (int i = 0; i < 20; ++i) {
        // The names run from P0 to P19, and P1 is also the beginning of P10 to P19, so a marker
        // has to be matched by its whole name.
        const std::string name = "P" + std::to_string(i);
        sql += "AND (P.C" + std::to_string(i) + " = :" + name + ")\r\n";
        TParam& param = params.CreateParam(TFieldType::ftUnknown, name, TParamType::ptInput);
        // Gives 7 strings, 7 floats and 6 integers; the strings hold an apostrophe and a comma,
        // which matter when they become SQL literals.
        if (i % 3 == 0)
            param.SetAsString("valor d'agua, " + std::to_string(i));
        else if (i % 3 == 1)
            param.SetAsFloat(i * 1.25);
        else
            param.SetAsInteger(i);
    }
    // Statement and parameters are built once outside the loop, so just the substitution is timed.
    for (auto _ : state) benchmark::DoNotOptimize(SubstituteParams(sql, params));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sql.size()));
    state.counters["statement_bytes"] = static_cast<double>(sql.size());
}
BENCHMARK(BM_SubstituteParams)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kalvo

BENCHMARK_MAIN();
