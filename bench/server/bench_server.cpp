// krv-appserver over a loopback client. Pairs to read together:
//   Select1Row/pool:1 against Select1Row/pool:0   — what the connection pool saves per request;
//   StockAnswer/compressed:0 and :1 against StockFetchOnly — the cost of the packet and HTTP over
//   Firebird's own fetch, in rows per second (bytes per second give the answer's MB/s).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/server/bench_database.h"
#include "server/AppServer.h"
#include "server/FbStatement.h"
#include "server/PasswordHash.h"

namespace kalvo::benchserver {
namespace {

constexpr int AnswerRows = 100000;
constexpr const char* ServerPassword = "bench";

// Owns what the benchmarks share: a temporary folder with the database, the lock files and the
// users file, and up to two servers over that one database. The servers start on first request and
// stay up until the object dies, so benchmarks with the same pool setting reuse one server.
class TBenchEnv {
public:
    // The process id in the folder name keeps two simultaneous runs apart. The lock folder is set
    // before the database is created, since creation attaches.
    TBenchEnv() : FFolder(std::filesystem::temp_directory_path() / ("krv-bench-server-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(FFolder);
        UsePrivateLock((FFolder / "lock").string());
        Database = (FFolder / "bench.fdb").string();
        CreateBenchDatabase(Database, 20000, AnswerRows);
        FUsers = (FFolder / "users").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its permissions change.
        std::ofstream(FUsers) << "SYSDBA:" << HashPassword(ServerPassword, MinPasswordIterations) << "\n";
        std::filesystem::permissions(FUsers, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The servers are released by hand because members are destroyed only after this body, when
    // the folder with their database would already be gone. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    ~TBenchEnv() {
        FServers[0].reset();
        FServers[1].reset();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

    // Slot 1 holds the pooled server and slot 0 the other. Their configurations differ only in
    // PoolIdleSeconds, so a gap between their timings comes from that setting.
    TAppServer& Server(bool pooled) {
        auto& server = FServers[pooled ? 1 : 0];
        if (!server) {
            TServerConfig config;
            // Port 0 lets the system pick a free port; PostLoop asks the server for the actual
            // number.
            config.ListenPort = 0;
            config.SetDatabase("KRV", Database);
            config.UsersFile = FUsers;
            if (!pooled) config.Limits.PoolIdleSeconds = 0;
            server = std::make_unique<TAppServer>(config);
            server->Start();
        }
        return *server;
    }

    std::string Database;

private:
    std::filesystem::path FFolder;
    std::string FUsers;
    std::unique_ptr<TAppServer> FServers[2];
};

// Built on the first call and destroyed at exit. Callers reach it before their timed loop, so
// creating the database is not measured.
TBenchEnv& Env() {
    static TBenchEnv env;
    return env;
}

// Name and password travel in every request, so each SQL post carries its own credentials.
std::string SqlBody(std::string_view sql, bool compressed) {
    return FormField("z", compressed ? "true" : "false") + FormField("db", "KRV") + FormField("u", "SYSDBA") +
           FormField("p", ServerPassword) + FormField("q", sql);
}

// Posts the body until the benchmark ends; returns the answer bytes received.
std::size_t PostLoop(benchmark::State& state, TAppServer& server, const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", server.Port());
    // One connection serves the whole loop, so the TCP handshake is not paid on each request.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as libcurl, the module's client, does
    client.set_read_timeout(std::chrono::seconds(120));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto result = client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        // The null test comes first because result has no status or body when the request itself
        // failed. A 200 answer containing KRV.Net also counts as a failure.
        if (!result || result->status != 200 || result->body.find("KRV.Net") != std::string::npos) {
            state.SkipWithError(result ? result->body.substr(0, 300).c_str() : "no answer");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
        bytes += result->body.size();
    }
    return bytes;
}

// With a single row the answer is tiny, so the time is mostly the fixed cost of a request, where
// the pool setting shows.
void BM_Select1Row(benchmark::State& state) {
    TAppServer& server = Env().Server(state.range(0) != 0);
    PostLoop(state, server, "/ikrvwebserver.dll/sql", SqlBody("select ID, NOME from ONE_ROW", false));
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because the benchmark thread mostly waits for the answer; its own CPU time
// would leave out the server's work and inflate the rates.
BENCHMARK(BM_Select1Row)->ArgName("pool")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Login(benchmark::State& state) {
    TAppServer& server = Env().Server(true);
    PostLoop(state, server, "/ikrvwebserver.dll/login",
             FormField("db", "KRV") + FormField("u", "SYSDBA") + FormField("p", ServerPassword));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Login)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StockAnswer(benchmark::State& state) {
    TAppServer& server = Env().Server(true);
    const bool compressed = state.range(0) != 0;
    std::size_t bytes =
        PostLoop(state, server, "/ikrvwebserver.dll/sql", SqlBody("select * from STOCK_ANSWER", compressed));
    // The total over all iterations is passed; the library divides it by the elapsed time.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * AnswerRows);
    // Guards the division when no iteration was counted. Two answers totalling 30,000,000 bytes
    // give 15 MB each.
    if (state.iterations() > 0) {
        state.counters["answer_MB"] = static_cast<double>(bytes) / static_cast<double>(state.iterations()) / 1e6;
    }
}
BENCHMARK(BM_StockAnswer)->ArgName("compressed")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Firebird's fetch of the same rows into the table, with no packet and no HTTP: the floor.
void BM_StockFetchOnly(benchmark::State& state) {
    Env();
    TFbAttachment attachment(Env().Database, "SYSDBA", "");
    for (auto _ : state) {
        // Each iteration opens and commits its own transaction, so both are part of the measured
        // time, while the attachment above is made once outside it.
        TFbTransaction transaction(attachment, TFbTransactionKind::ReadOnly);
        TFbStatement statement(attachment, transaction, "select * from STOCK_ANSWER");
        statement.Execute();
        // The first argument is 100001, one more than the table holds.
        TDataTable table = statement.FetchAll(AnswerRows + 1, SIZE_MAX, {});
        benchmark::DoNotOptimize(table.RowCount());
        transaction.Commit();
    }
    state.SetItemsProcessed(state.iterations() * AnswerRows);
}
BENCHMARK(BM_StockFetchOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// The screen's real stock query (all-time view) on the 20000-product sample.
void BM_StockQuerySample(benchmark::State& state) {
    TAppServer& server = Env().Server(true);
    // Ordinals 1 to 8 group by every column that is not a sum, and ORDER BY 8 sorts on TOTAL. The
    // inner joins drop products without order lines, so the answer can have fewer rows than the
    // sample has products.
    const std::string sql =
        "SELECT PRODUTOS.CODIGO , PRODUTOS.NOME , PRODUTOS.TIPO , PRODUTOS.FABRICANTE , PRODUTOS.COR , "
        "PRODUTOS.PRECO_FABRICA , PRODUTOS.ESTOQUE_ATUAL , PRODUTOS.PRECO_FABRICA * PRODUTOS.ESTOQUE_ATUAL  AS TOTAL , "
        "SUM( (PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE ) - (PEDIDOS_PRODUTOS.CUSTO * "
        "PEDIDOS_PRODUTOS.QUANTIDADE ) ) AS LUCRATIVIDADE , SUM(QUANTIDADE ) AS QUANTIDADE , "
        "SUM(PEDIDOS_PRODUTOS.VALOR_UNITARIO * PEDIDOS_PRODUTOS.QUANTIDADE ) AS FATURADO  "
        "FROM PRODUTOS , PEDIDOS_PRODUTOS , PEDIDOS_MESTRE  WHERE (PRODUTOS.CODIGO = PEDIDOS_PRODUTOS.CODIGO ) "
        "AND (PEDIDOS_PRODUTOS.COD_PEDIDO = PEDIDOS_MESTRE.PEDIDO ) AND (PEDIDOS_MESTRE.DATA >= '01/01/1900' ) "
        "AND (PRODUTOS.CODIGO < 50000 ) AND (PRODUTOS.ESTOQUE_ATUAL > 0 ) GROUP BY 1 , 2 , 3 , 4 , 5 , 6 ,  7 ,  8 "
        " ORDER BY 8 DESC ";
    std::size_t bytes = PostLoop(state, server, "/ikrvwebserver.dll/sql", SqlBody(sql, state.range(0) != 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StockQuerySample)->ArgName("compressed")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kalvo::benchserver

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
