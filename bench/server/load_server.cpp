// krv-appserver-load: a bounded load test of a running krv-appserver, only against 127.0.0.1.
//   krv-appserver-load --create FILE                 makes the database load.sh serves
//   krv-appserver-load --port N [--clients 32] [--seconds 30] [--db KRV] [--user SYSDBA] [--small]
// The password comes from $KRV_PASSWORD. Each client loops over a mix of requests (login, one-row
// select, 1000-row select plain and compressed, insert) and checks every answer; the figures and the
// error count go to standard output, and the exit code is 1 when any request failed. --small: every
// request is the one-row select.
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/server/bench_database.h"
#include "platform/db/DataPacket.h"

namespace {

using TClock = std::chrono::steady_clock;
using namespace kalvo;
using namespace kalvo::benchserver;

struct TOptions {
    int Port = 0;
    int Clients = 32;
    int Seconds = 30;
    std::string Db = "KRV";
    std::string User = "SYSDBA";
    std::string Password;
    std::string Program = "ikrvwebserver.dll";
    bool Small = false;
};

// KindCount stays last because it sizes the per-kind arrays and bounds the loops over them;
// KindNames must follow the same order, so a new kind needs a name at the same place.
enum TKind { Login, OneRow, PagePlain, PageCompressed, Insert, KindCount };
const char* const KindNames[] = {"login", "select 1 row", "select 1000 rows", "select 1000 rows, zlib", "insert"};

// How a request failed: no answer (transport), an HTTP status other than 200 (a balancer's 502 or
// 503), the server's error page, an answer that does not read, or a packet that read with the
// wrong rows (a partial answer that loads: never acceptable).
enum TFailure { FTransport, FStatus, FErrorPage, FUnreadable, FWrongRows, FOther, FFailureCount };
// Indexed by TFailure, in the enum's order; a value added before FFailureCount needs its text
// here.
const char* const FailureNames[] = {"transport", "http status", "error page", "unreadable", "wrong rows", "other"};

// One per client thread, written only by that thread, so it carries no lock; RunLoad adds them
// into a total after the joins. Millis holds one latency per request, failed ones included. Each
// failed request adds one to Errors and one to a single Failures slot, so the slots sum to Errors.
struct TStats {
    std::vector<double> Millis[KindCount];
    std::size_t Bytes = 0;
    std::size_t Errors = 0;
    std::size_t Failures[FFailureCount] = {};
    std::string FirstError;
};

// Sorts a problem by the wording CheckAnswer gave it, so the two must change together: a reworded
// message falls silently into FOther. "zlib page: wrong row count" is found by its tail, since its
// start varies with the kind, while "login answered false" matches nothing and counts as FOther.
TFailure FailureOf(const std::string& problem) {
    if (problem.starts_with("no answer")) return FTransport;
    if (problem.starts_with("HTTP ")) return FStatus;
    if (problem.starts_with("error page")) return FErrorPage;
    if (problem.starts_with("unreadable")) return FUnreadable;
    if (problem.find("wrong row count") != std::string::npos) return FWrongRows;
    return FOther;
}

// The answer does not announce its inflated size, so this guesses and retries: 100 000 bytes start
// with a buffer of 801 024, then 1 602 048, and so on. Each retry inflates again from the first
// byte.
TBytes Inflate(const std::string& data) {
    TBytes out(data.size() * 8 + 1024);
    for (;;) {
        // uncompress reads the capacity from size and overwrites it with the length produced, so
        // it has to be set again on every pass.
        uLongf size = static_cast<uLongf>(out.size());
        int rc =
            uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
        if (rc == Z_OK) {
            out.resize(size);
            return out;
        }
        // Only a full buffer is worth a retry; any other code would come back at every size and
        // the loop would not end.
        if (rc != Z_BUF_ERROR) throw std::runtime_error("not a zlib stream");
        out.resize(out.size() * 2);
    }
}

// Empty when the answer is right for its kind, else what is wrong with it.
std::string CheckAnswer(TKind kind, const httplib::Result& result) {
    if (!result) return "no answer: " + httplib::to_string(result.error());
    if (result->status != 200) return "HTTP " + std::to_string(result->status);
    const std::string& body = result->body;
    // The error page comes with status 200, so the status test above lets it through. Looking for
    // its title before the packet readers run keeps it from being counted as an unreadable answer.
    if (body.find("<TITLE>KRV.Net</TITLE>") != std::string::npos) return "error page: " + body.substr(0, 400);
    try {
        switch (kind) {
        case Login: return body == "true" ? "" : "login answered " + body;
        case Insert: return body == "OK" ? "" : "insert answered " + body.substr(0, 100);
        case OneRow: return ReadXmlPacket(body).RowCount() == 1 ? "" : "one-row select: wrong row count";
        case PagePlain: return ReadXmlPacket(body).RowCount() == 1000 ? "" : "page: wrong row count";
        case PageCompressed:
            return ReadBinaryPacket(Inflate(body)).RowCount() == 1000 ? "" : "zlib page: wrong row count";
        default: return "";
        }
    } catch (const std::exception& e) {
        // Whatever Inflate or the packet readers throw becomes an ordinary problem text, so one
        // bad answer is counted and the client goes on; an exception leaving the thread would end
        // the program.
        return std::string("unreadable answer: ") + e.what();
    }
}

// Body of one client thread: builds a request, times it, checks the answer and records it until
// the deadline. The deadline is tested only between requests, so one begun just before it still
// runs to its end.
void RunClient(const TOptions& options, int client, TClock::time_point end, TStats& stats) {
    httplib::Client http("127.0.0.1", options.Port);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true); // as libcurl, the module's client, does
    http.set_read_timeout(std::chrono::seconds(60));
    const std::string credentials =
        FormField("db", options.Db) + FormField("u", options.User) + FormField("p", options.Password);
    // Builds the form of an /sql request. z asks for the compressed answer, so it must be true
    // just for the kind whose answer CheckAnswer inflates.
    auto sql = [&](std::string_view q, bool z) {
        return FormField("z", z ? "true" : "false") + credentials + FormField("q", q);
    };
    const std::string login = "/" + options.Program + "/login";
    const std::string sqlPath = "/" + options.Program + "/sql";
    // Each client reads its own thousand rows through the index (a SKIP would scan the rows before them).
    const std::string page = "select * from STOCK_ANSWER where CODIGO >= " + std::to_string(client * 1000) +
                             " and CODIGO < " + std::to_string(client * 1000 + 1000);
    // i picks the kind and also goes into column N of the inserts, so within one run no two
    // inserts carry the same client and number.
    for (long i = 0; TClock::now() < end; ++i) {
        TKind kind = OneRow;
        // Ten turns make one login, one plain page, one compressed page, one insert and six
        // one-row selects. With --small the constant 9 reaches the default case every time.
        switch (options.Small ? 9 : i % 10) {
        case 0: kind = Login; break;
        case 1: kind = PagePlain; break;
        case 2: kind = PageCompressed; break;
        case 3: kind = Insert; break;
        default: kind = OneRow; break;
        }
        std::string body;
        switch (kind) {
        case Login: body = credentials; break;
        case OneRow: body = sql("select ID, NOME from ONE_ROW where ID = 1", false); break;
        case PagePlain: body = sql(page, false); break;
        case PageCompressed: body = sql(page, true); break;
        case Insert:
            body = sql("insert into LOAD_LOG (CLIENT, N, NOTE) values (" + std::to_string(client) + ", " +
                           std::to_string(i) + ", 'carga, cliente " + std::to_string(client) + "')",
                       false);
            break;
        default: break;
        }
        // The clock covers only the Post, with the whole body received; building the form before
        // it and parsing the packet after it stay out of the latency.
        auto started = TClock::now();
        auto result =
            http.Post(kind == Login ? login.c_str() : sqlPath.c_str(), body, "application/x-www-form-urlencoded");
        double ms = std::chrono::duration<double, std::milli>(TClock::now() - started).count();
        std::string problem = CheckAnswer(kind, result);
        stats.Millis[kind].push_back(ms);
        // Counts the body as it came, so a compressed page adds its compressed size. Without an
        // answer there is no body to read.
        if (result) stats.Bytes += result->body.size();
        if (!problem.empty()) {
            ++stats.Failures[FailureOf(problem)];
            // The old value of Errors is compared, so only the first problem of this client is
            // kept.
            if (stats.Errors++ == 0) stats.FirstError = problem;
        }
    }
}

// Takes the element at rank p * (n - 1), rounded down: with 100 values, p 0.95 gives 94.05, so
// index 94, the 95th smallest. nth_element places just that one without a full sort, but reorders
// the caller's vector, which is why the parameter is not const.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
    return values[index];
}

int RunLoad(const TOptions& options) {
    // Sized once before the threads start, because each keeps a reference to its own element and a
    // later growth would move them.
    std::vector<TStats> stats(static_cast<std::size_t>(options.Clients));
    std::vector<std::thread> threads;
    auto started = TClock::now();
    // One end for all clients, taken before the first thread starts, so those started later do not
    // run longer.
    auto end = started + std::chrono::seconds(options.Seconds);
    for (int c = 0; c < options.Clients; ++c) {
        threads.emplace_back(RunClient, std::cref(options), c, end, std::ref(stats[static_cast<std::size_t>(c)]));
    }
    // The results may be read only after every thread has ended; the joins give that guarantee.
    for (auto& t : threads) t.join();
    // Measured after the joins, since the last requests can pass the deadline; the rates divide by
    // this time, not by --seconds.
    double seconds = std::chrono::duration<double>(TClock::now() - started).count();

    TStats total;
    for (auto& s : stats) {
        for (int k = 0; k < KindCount; ++k)
            total.Millis[k].insert(total.Millis[k].end(), s.Millis[k].begin(), s.Millis[k].end());
        total.Bytes += s.Bytes;
        total.Errors += s.Errors;
        for (int f = 0; f < FFailureCount; ++f) total.Failures[f] += s.Failures[f];
        // Takes the first error of the lowest-numbered client that had one, which need not be the
        // earliest in time.
        if (total.FirstError.empty()) total.FirstError = s.FirstError;
    }
    std::size_t requests = 0;
    for (auto& m : total.Millis) requests += m.size();
    std::printf("krv-appserver load: %d clients for %.1f s on 127.0.0.1\n", options.Clients, seconds);
    std::printf("  requests %zu (%.0f per second), answers %.1f MB (%.1f MB/s), errors %zu\n", requests,
                static_cast<double>(requests) / seconds, static_cast<double>(total.Bytes) / 1e6,
                static_cast<double>(total.Bytes) / 1e6 / seconds, total.Errors);
    for (int k = 0; k < KindCount; ++k) {
        auto& m = total.Millis[k];
        std::printf("  %-24s %8zu   p50 %7.2f ms   p95 %7.2f ms   p99 %7.2f ms\n", KindNames[k], m.size(),
                    Percentile(m, 0.50), Percentile(m, 0.95), Percentile(m, 0.99));
    }
    // Percentiles of the separate kinds cannot be combined into one for the whole, so the
    // latencies are pooled and ranked again.
    std::vector<double> all;
    for (auto& m : total.Millis) all.insert(all.end(), m.begin(), m.end());
    std::printf("  %-24s %8zu   p50 %7.2f ms   p95 %7.2f ms   p99 %7.2f ms\n", "all requests", all.size(),
                Percentile(all, 0.50), Percentile(all, 0.95), Percentile(all, 0.99));
    if (total.Errors) {
        std::printf("  failures:");
        for (int f = 0; f < FFailureCount; ++f)
            std::printf(" %s %zu%s", FailureNames[f], total.Failures[f], f + 1 < FFailureCount ? "," : "\n");
        std::printf("  first error: %s\n", total.FirstError.c_str());
    }
    return total.Errors == 0 ? 0 : 1;
}

} // namespace

// Exit codes: 0 for a clean load or a created database, 1 from RunLoad when requests failed, 2 for
// bad arguments or any other exception.
int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        TOptions options;
        if (const char* password = std::getenv("KRV_PASSWORD")) options.Password = password;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Takes the value after the current option and moves i onto it, so the loop does not
            // read that value as an option.
            auto next = [&]() -> std::string {
                if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
                return args[++i];
            };
            if (args[i] == "--create") {
                std::string path = next();
                // 40 clients are the most main accepts, and each reads its own 1000 rows of
                // STOCK_ANSWER: client 39 asks for CODIGO 39000 to 39999. Raising the client limit
                // needs more answer rows here, or those pages fail the row count.
                CreateBenchDatabase(path, 20000, 40000);
                std::printf("created %s\n", path.c_str());
                return 0;
            }
            if (args[i] == "--port")
                options.Port = std::stoi(next());
            else if (args[i] == "--clients")
                options.Clients = std::stoi(next());
            else if (args[i] == "--seconds")
                options.Seconds = std::stoi(next());
            else if (args[i] == "--db")
                options.Db = next();
            else if (args[i] == "--user")
                options.User = next();
            else if (args[i] == "--small")
                options.Small = true;
            else if (args[i] == "--program")
                options.Program = next();
            else
                throw std::invalid_argument("unknown argument " + args[i]);
        }
        // Port starts at 0, so this is also what makes --port compulsory.
        if (options.Port <= 0 || options.Clients <= 0 || options.Clients > 40 || options.Seconds <= 0) {
            throw std::invalid_argument("give --port, 1 to 40 --clients and --seconds");
        }
        return RunLoad(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krv-appserver-load: %s\n", e.what());
        return 2;
    }
}
