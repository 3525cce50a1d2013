// Peak memory of kalvo-stock, the program a person runs, in multi-tier mode against answers that
// never end (chunks without a last one, a Content-Length of 10 GB) and against a real packet of
// some 200 MB, all from servers on 127.0.0.1. For each: the answer, the time, the peak resident
// memory, the peak over the answer limit (256 MB, "WebServerMaxAnswerMB"), and the line the run
// ended with. KRV_LIMIT_ROWS changes the rows of the real packet (1 000 000 by default).
//   build/bench/web/bench_answer_limit
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/db/DataPacket.h"
#include "platform/http/HTTPClient.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawListener.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using testsupport::TRawListener;

// Rows with the stock query's columns, named and typed as the server sends them.
std::string StockPacket(int rows) {
    TDataTable table(TFieldDefs{
        {"CODIGO", TFieldType::ftInteger},
        {"NOME", TFieldType::ftString, 30},
        {"TIPO", TFieldType::ftString, 30},
        {"FABRICANTE", TFieldType::ftString, 30},
        {"COR", TFieldType::ftString, 3},
        {"PRECO_FABRICA", TFieldType::ftFloat},
        {"ESTOQUE_ATUAL", TFieldType::ftInteger},
        {"TOTAL", TFieldType::ftFloat},
        {"QUANTIDADE", TFieldType::ftLargeint},
        {"LUCRATIVIDADE", TFieldType::ftFloat},
        {"FATURADO", TFieldType::ftFloat},
    });
    table.Reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const std::size_t r = table.AddRow();
        table.SetInt32(r, 0, i % 29000);
        table.SetString(r, 1, "Produto de estoque número " + std::to_string(i));
        table.SetString(r, 2, i % 2 ? "Camisa" : "Calça");
        table.SetString(r, 3, "Fabricante " + std::to_string(i % 97));
        table.SetString(r, 4, "AZL");
        table.SetDouble(r, 5, 10.0 + i % 1000 / 7.0);
        table.SetInt32(r, 6, 1 + i % 50);
        table.SetDouble(r, 7, (10.0 + i % 1000 / 7.0) * (1 + i % 50));
        table.SetInt64(r, 8, i % 321);
        table.SetDouble(r, 9, i * 0.25);
        table.SetDouble(r, 10, i * 1.5);
    }
    return WriteXmlPacket(table);
}

struct TOutcome {
    double Seconds = 0;
    long PeakKB = 0;
    int Exit = -1;
    std::string LastLine;
};

// Starts kalvo-stock and waits for it. The peak a process reports (ru_maxrss) counts what it held
// before its exec too, so kalvo-stock is started by a launcher forked while this process was still
// small: it reads one base address a line and answers "exit peak-KB seconds".
class TLauncher {
public:
    explicit TLauncher(const testsupport::TTempDir& folder) : FFolder(folder) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::exit(2);
        FPid = fork();
        if (FPid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            Serve(toChild[0], fromChild[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        FTo = fdopen(toChild[1], "w");
        FFrom = fdopen(fromChild[0], "r");
    }
    ~TLauncher() {
        std::fclose(FTo);
        std::fclose(FFrom);
        waitpid(FPid, nullptr, 0);
    }

    TOutcome Run(const std::string& base) {
        std::fprintf(FTo, "%s\n", base.c_str());
        std::fflush(FTo);
        TOutcome outcome;
        if (std::fscanf(FFrom, "%d %ld %lf", &outcome.Exit, &outcome.PeakKB, &outcome.Seconds) != 3) std::exit(2);
        std::ifstream lines(FFolder.File("err.txt"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) outcome.LastLine = line;
        return outcome;
    }

private:
    void Serve(int in, int out) {
        FILE* requests = fdopen(in, "r");
        FILE* answers = fdopen(out, "w");
        char base[512];
        while (std::fscanf(requests, "%511s", base) == 1) {
            const std::string registry = FFolder.File("HKCU.reg");
            std::ofstream(registry, std::ios::trunc)
                << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n\"WebServerActive\"=\"1\"\r\n"
                << "\"URLBase\"=\"" << base << "\"\r\n\r\n";
            const std::string err = FFolder.File("err.txt");
            const auto start = std::chrono::steady_clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                setenv("KRV_HKCU_FILE", registry.c_str(), 1);
                setenv("LC_ALL", "C", 1);
                if (!freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
                execl(KALVO_STOCK_EXE, KALVO_STOCK_EXE, "--db", "KRV", "--format", "csv", static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            rusage usage{};
            wait4(pid, &status, 0, &usage);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(answers, "%d %ld %f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss,
                         seconds);
            std::fflush(answers);
        }
    }

    const testsupport::TTempDir& FFolder;
    pid_t FPid = -1;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;
};

void Print(const char* what, double answerMB, const TOutcome& o, long baselineKB) {
    const double limitMB = static_cast<double>(THTTPClient::DefaultMaxAnswerBytes) / (1 << 20);
    const double peakMB = static_cast<double>(o.PeakKB) / 1024;
    const double overMB = static_cast<double>(o.PeakKB - baselineKB) / 1024;
    // An answer without end has no size (-1), and no ratio to it.
    const std::string size = answerMB < 0 ? "endless" : std::to_string(static_cast<long>(answerMB));
    const std::string perAnswer = answerMB > 0 ? std::to_string(overMB / answerMB).substr(0, 4) : "-";
    std::printf("%-22s %8s %6.1f %8.0f %10.2f %10s  %d %.90s\n", what, size.c_str(), o.Seconds, peakMB,
                overMB / limitMB, perAnswer.c_str(), o.Exit, o.LastLine.c_str());
}

} // namespace
} // namespace kalvo

int main() {
    using namespace kalvo;
    const char* rowsText = std::getenv("KRV_LIMIT_ROWS");
    const int rows = rowsText ? std::atoi(rowsText) : 1000000;
    testsupport::TTempDir folder("kalvo-answer-limit");
    TLauncher launcher(folder);
    std::printf("kalvo-stock in multi-tier mode; answer limit %lld MB (the default); b = the baseline's peak\n",
                THTTPClient::DefaultMaxAnswerBytes >> 20);
    std::printf("%-22s %8s %6s %8s %10s %10s  %s\n", "answer", "MB", "s", "peak MB", "(p-b)/limit", "(p-b)/MB",
                "exit and last line");
    std::fflush(stdout);

    testsupport::THttpTestServer server;
    server.Answer("/ikrvwebserver.dll/login", testsupport::MakeAnswer(200, "true", "text/plain"));
    server.Answer("/ikrvwebserver.dll/sql", testsupport::MakeAnswer(200, StockPacket(10), "text/xml"));
    const TOutcome baseline = launcher.Run(server.BaseUrl());
    Print("10 rows (baseline b)", 0, baseline, baseline.PeakKB);

    const std::string packet = StockPacket(rows);
    const double packetMB = static_cast<double>(packet.size()) / (1 << 20);
    server.Answer("/ikrvwebserver.dll/sql", testsupport::MakeAnswer(200, packet, "text/xml"));
    Print((std::to_string(rows) + " rows").c_str(), packetMB, launcher.Run(server.BaseUrl()), baseline.PeakKB);

    for (const auto& [mode, what] : {std::pair{TRawListener::TMode::EndlessChunks, "endless chunks"},
                                     std::pair{TRawListener::TMode::HugeLength, "Content-Length 10 GB"}}) {
        TRawListener listener(mode);
        const TOutcome o = launcher.Run("http://127.0.0.1:" + std::to_string(listener.Port()));
        Print(what, mode == TRawListener::TMode::HugeLength ? 10240 : -1, o, baseline.PeakKB);
    }
    return 0;
}
