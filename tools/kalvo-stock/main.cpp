// kalvo-stock: runs the stock screen's "Calcular" in batch and prints the rows of the view and the
// four totals. The password comes from KRV_PASSWORD or --password-file, never from the command line.
// Ctrl-C (or SIGTERM) cancels the running statement and ends the run with one line and status 130.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/http/HTTPClient.h"
#include "screen/StockReport.h"
#include "stock/AbcSettings.h"
#include "stock/StockExport.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"
#include "tools/common/ToolSignals.h"
#include "tools/kalvo-stock/AbcOutput.h"
#include "tools/kalvo-stock/StockOutput.h"

namespace kalvo {
namespace {

// Shown by --help only; usage errors print one line that points to it. The option names, the
// formats and the defaults written here are kept by hand, so a change in TOptions or
// ParseArguments needs one here as well.
constexpr const char* UsageText = "uso: kalvo-stock --db BANCO [--user USUÁRIO] [--password-file ARQUIVO]\n"
                                  "                 [--all-time] [--bands FAIXAS] [--sort CAMPO]\n"
                                  "                 [--today AAAA-MM-DD] [--format table|csv|json] [-o ARQUIVO]\n"
                                  "       kalvo-stock --db BANCO ... --format pdf -o ARQUIVO\n"
                                  "       kalvo-stock --db BANCO ... --format xlsx -o ARQUIVO\n"
                                  "       kalvo-stock --db BANCO ... --abc [--abc-by VALOR] [--abc-limits A,B]\n"
                                  "\n"
                                  "Executa o \"Calcular\" da tela Estoque de Produtos e escreve as linhas e os\n"
                                  "quatro totais.\n"
                                  "  --db BANCO          banco de dados (caminho ou host:caminho; no modo\n"
                                  "                      multicamadas, o apelido do servidor)\n"
                                  "  --user USUÁRIO      usuário do banco (padrão SYSDBA)\n"
                                  "  --password-file ARQ a senha na primeira linha do arquivo; sem ela, a variável\n"
                                  "                      KRV_PASSWORD (a senha nunca vem da linha de comando)\n"
                                  "  --all-time          desmarca \"Últ. 90 Dias\": as vendas de todo o período, só\n"
                                  "                      dos produtos com estoque acima de 0\n"
                                  "  --bands FAIXAS      faixas mostradas, separadas por vírgula: normal, 30000,\n"
                                  "                      40000 (ou como na tela: Normal,30.000,40.000); vazio:\n"
                                  "                      nenhuma\n"
                                  "  --sort CAMPO        ordena como um clique no título, por um destes campos:\n"
                                  "                      crescente: Codigo, Nome, Tipo, Fabricante, Cor, Fabrica;\n"
                                  "                      decrescente: Estoque, Total, Vendido, Lucratividade,\n"
                                  "                      Faturado\n"
                                  "  --today AAAA-MM-DD  a data de hoje para os 90 dias\n"
                                  "  --format FORMATO    table (padrão), csv (planilha: UTF-8 com BOM, \";\",\n"
                                  "                      vírgula decimal), json, pdf (o relatório impresso; exige\n"
                                  "                      -o ARQUIVO), xlsx (a pasta de trabalho da exportação da\n"
                                  "                      tela; exige -o ARQUIVO)\n"
                                  "  -o ARQUIVO          escreve no arquivo em vez da saída padrão e diz, na saída\n"
                                  "                      de erros, quantas linhas gravou\n"
                                  "  --abc               a curva ABC das linhas, em qualquer formato: posição,\n"
                                  "                      classe e acumulado de cada produto, e o resumo das classes\n"
                                  "  --abc-by VALOR      o valor ordenado: Faturado (padrão), Lucratividade, Total\n"
                                  "                      ou Vendido\n"
                                  "  --abc-limits A,B    classe A até A %, B até B % do valor (padrão: os limites\n"
                                  "                      do usuário, 80,95)\n"
                                  "Ctrl-C cancela a consulta em andamento (saída 130).\n";

// The fields --sort takes, as the README lists them.
constexpr const char* SortFields = "Codigo, Nome, Tipo, Fabricante, Cor, Fabrica, Estoque, Total, Vendido, "
                                   "Lucratividade, Faturado";

// A mistake on the command line, as against a failure of the run: main answers it with status 2
// and a pointer to --help, other errors with status 1. It derives from std::runtime_error, so its
// catch clause has to stand before the one for std::exception.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the command line asked for. An empty string means the option was not given; Bands and Today
// are optionals, so their absence is a state of its own.
struct TOptions {
    std::string Database;
    std::string User = "SYSDBA";
    std::string PasswordFile;
    bool AllTime = false;
    // Unset leaves the session's own choice of bands alone, while a given but empty list hides all
    // three: --bands "" is a valid request and must not be taken for no option.
    std::optional<std::string> Bands;
    std::string Sort;
    std::optional<TDateTime> Today;
    std::string Format = "table";
    std::string Output;
    bool Abc = false;
    std::string AbcBy;
    // Empty keeps the limits ReadAbcLimits returns.
    std::string AbcLimits;
};

// The error boxes of a batch run are its failure: the first one's text becomes the run's one line
// (what follows, a second box or the "not connected" after a refused login, is its consequence).
// Other boxes go to standard error as they come.
class TBatchDialogs : public TStderrDialogs {
public:
    // Text of the first error box, unset while there was none. Run reads it once the calculation
    // is over, and main prefers it to the text of the exception that ended the run.
    std::optional<std::string> Failure;
    void MessageDlg(const std::string& text, TMsgDlgType type) override {
        if (!Keep(text, type)) TStderrDialogs::MessageDlg(text, type);
    }
    void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) override {
        if (!Keep(text, type)) TStderrDialogs::MessageBox(text, caption, type);
    }

private:
    // Returns true for each error box, also for the second and later ones, whose text is dropped:
    // true means the caller must not print it. Boxes of other types return false and go on to the
    // base class.
    bool Keep(const std::string& text, TMsgDlgType type) {
        if (type != TMsgDlgType::mtError) return false;
        if (!Failure) Failure = text;
        return true;
    }
};

TDateTime ParseDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c is there to catch leftovers: "2024-05-01" converts three items and passes,
    // "2024-05-01x" converts four and is refused. The widths are maximums, so "2024-5-1" is
    // accepted too. IsValidDate then refuses days such as 2024-02-30, before EncodeDate sees them.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || !IsValidDate(y, m, d))
        throw TUsageError("--today: data inválida (use AAAA-MM-DD): " + text);
    return EncodeDate(y, m, d);
}

// Reads the words from left to right, then checks the options against each other. When an option
// is repeated the last value wins. Nothing is opened or connected here, so a usage error costs no
// database work.
TOptions ParseArguments(int argc, char** argv) {
    TOptions options;
    // Takes the word after the option and moves the loop's own index onto it, so the loop's ++i
    // then goes on behind the value. An option at the end of the line has no word to take and
    // raises.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw TUsageError(std::string(argv[i]) + " precisa de um valor");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db")
            options.Database = value(i);
        else if (arg == "--user")
            options.User = value(i);
        else if (arg == "--password-file")
            options.PasswordFile = value(i);
        else if (arg == "--all-time")
            options.AllTime = true;
        else if (arg == "--bands")
            options.Bands = value(i);
        else if (arg == "--sort")
            options.Sort = value(i);
        else if (arg == "--today")
            options.Today = ParseDate(value(i));
        else if (arg == "--format")
            options.Format = value(i);
        else if (arg == "-o")
            options.Output = value(i);
        else if (arg == "--abc")
            options.Abc = true;
        else if (arg == "--abc-by")
            options.AbcBy = value(i);
        else if (arg == "--abc-limits")
            options.AbcLimits = value(i);
        else if (arg == "--password" || arg.rfind("--password=", 0) == 0)
            throw TUsageError("a senha nunca vem da linha de comando: use KRV_PASSWORD ou --password-file");
        else if (arg == "-h" || arg == "--help") {
            // Ends the program on the spot, before --db is asked for. Words to the left of --help
            // have already been parsed, so an error among them is reported instead.
            std::cout << UsageText;
            std::exit(0);
        } else
            throw TUsageError("argumento desconhecido: " + arg);
    }
    // The checks from here on wait for the end of the loop because they concern the whole line:
    // "--sort Nome --abc" and "--abc --sort Nome" have to fail alike.
    if (options.Database.empty()) throw TUsageError("--db é obrigatório");
    if (options.Format != "table" && options.Format != "csv" && options.Format != "json" && options.Format != "pdf" &&
        options.Format != "xlsx")
        throw TUsageError("--format deve ser table, csv, json, pdf ou xlsx");
    // Both formats are written by file name rather than to a stream, so standard output cannot
    // take them.
    if ((options.Format == "pdf" || options.Format == "xlsx") && options.Output.empty())
        throw TUsageError("--format " + options.Format + " exige -o ARQUIVO");
    if (!options.Abc && (!options.AbcBy.empty() || !options.AbcLimits.empty()))
        throw TUsageError("--abc-by e --abc-limits valem só com --abc");
    if (options.Abc && !options.Sort.empty()) throw TUsageError("--sort não vale com --abc (a curva tem a sua ordem)");
    return options;
}

struct TBands {
    bool Normal = false, B30000 = false, B40000 = false;
};

// Turns the list into three flags. "Normal, 30.000" splits into "Normal" and " 30.000", which
// become the keys "normal" and "30000". Empty items are skipped, so an empty list gives no band at
// all, and a repeated band changes nothing.
TBands ParseBands(const std::string& list) {
    TBands bands;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        // The screen's captions too: "Normal", "30.000", "40.000".
        std::string key;
        // Dropping dots and spaces and lowering A to Z lets one comparison serve both spellings.
        // The error message quotes the item as it was typed, not the key.
        for (char c : item) {
            if (c == '.' || c == ' ') continue;
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (key == "normal")
            bands.Normal = true;
        else if (key == "30000")
            bands.B30000 = true;
        else if (key == "40000")
            bands.B40000 = true;
        else if (!key.empty())
            throw TUsageError("--bands: faixa desconhecida " + item + " (normal, 30000, 40000)");
    }
    return bands;
}

// Starts from Faturado and the stored limits, then lets the options replace each of them. It runs
// before the connection, so a wrong name or pair of limits ends the run early.
TAbcRun AbcRunOf(const TOptions& options) {
    TAbcRun run{options.Format, options.Output, TAbcValue::Faturado, ReadAbcLimits()};
    if (!options.AbcBy.empty()) {
        const std::optional<TAbcValue> by = AbcValueByName(options.AbcBy);
        if (!by)
            throw TUsageError("--abc-by: valor desconhecido " + options.AbcBy +
                              " (Faturado, Lucratividade, Total, Vendido)");
        run.By = *by;
    }
    // ParseAbcLimits raises a general Exception; it is turned into a usage error here so that main
    // ends with status 2 rather than 1.
    try {
        if (!options.AbcLimits.empty()) run.Limits = ParseAbcLimits(options.AbcLimits);
    } catch (const Exception& e) {
        throw TUsageError(std::string("--abc-limits: ") + e.what());
    }
    return run;
}

// A password file takes precedence over KRV_PASSWORD, and one that cannot be opened is an error,
// with no fall back to the variable. Only line ends are stripped: the file is read in binary, so a
// CRLF file leaves a '\r' on the line, while spaces remain part of the password.
std::string ReadPassword(const TOptions& options) {
    if (!options.PasswordFile.empty()) {
        std::ifstream file(options.PasswordFile, std::ios::binary);
        if (!file) throw Exception("não foi possível ler o arquivo de senha " + options.PasswordFile);
        std::string line;
        std::getline(file, line);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return line;
    }
    const char* env = std::getenv("KRV_PASSWORD");
    // An unset variable gives an empty password, and the login is tried with it.
    return env ? env : "";
}

// The progress line on a terminal: the elapsed time while the query runs ("Gerando..."), then the
// copy's bar. Drawn from a thread of its own, as the query blocks the main thread.
class TProgressLine {
public:
    // The thread starts inside the initializer list and Draw reads the other members at once, so
    // these must be built by then. Members are built in the order of their declaration, which is
    // why FThread is declared last.
    TProgressLine() : FStart(std::chrono::steady_clock::now()), FThread([this] { Draw(); }) {}
    // The join comes before the line is cleared, otherwise Draw could print once more over the
    // cleared line. It may wait for the rest of a 200 ms sleep. The 70 blanks cover the full bar:
    // 63 characters before the seconds, plus up to five digits and " s".
    ~TProgressLine() {
        FStop = true;
        FThread.join();
        std::fprintf(stderr, "\r%70s\r", "");
        std::fflush(stderr);
    }
    // Called from the thread that runs the calculation. The flag is set last, so when Draw first
    // sees it the two numbers are already there.
    void Copy(int position, int maximum) {
        FMaximum = maximum;
        FPosition = position;
        FCopying = true;
    }

private:
    void Draw() {
        while (!FStop) {
            const long seconds = static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStart).count());
            if (!FCopying) {
                std::fprintf(stderr, "\rGerando... %ld s", seconds);
            } else {
                // Taken into locals once, so that the test against zero and the division use the
                // same maximum even if Copy runs in between.
                const int maximum = FMaximum, position = FPosition;
                const int percent = maximum > 0 ? position * 100 / maximum : 0;
                // The bar is 40 characters wide: position 30 of 120 gives 25 percent and 25 * 40 /
                // 100 = 10 marks. A position above the maximum would make it wider than its
                // brackets.
                std::fprintf(stderr, "\rCalculando... [%-40s] %3d%%  %ld s",
                             std::string(static_cast<std::size_t>(percent * 40 / 100), '#').c_str(), percent, seconds);
            }
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::chrono::steady_clock::time_point FStart;
    std::atomic<bool> FStop{false}, FCopying{false};
    std::atomic<int> FPosition{0}, FMaximum{0};
    std::thread FThread;
};

// The run's message on one line, with a hint where the cause is the user's set-up.
std::string FailureLine(std::string message) {
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    // The embedded engine cannot create its lock files in its default folder.
    if (!std::getenv("FIREBIRD_LOCK") && message.find("operating system directive") != std::string::npos)
        message += " (a pasta de bloqueio do Firebird não pôde ser usada: defina FIREBIRD_LOCK com uma pasta "
                   "gravável, por exemplo export FIREBIRD_LOCK=$HOME/.krv/lock)";
    return message;
}

// The confirmation of a file written, on standard error (standard output stays the data's).
void ReportWritten(const TOptions& options, int rows) {
    std::cerr << "kalvo-stock: " << rows << (rows == 1 ? " linha gravada em " : " linhas gravadas em ")
              << options.Output << '\n';
}

// The whole run in order: check the options, connect, calculate, shape the view, write it. It
// returns 0 or throws; main turns the exception into a line and a status. `shown` is the dialogs
// object installed in Application, which collects error boxes while the session works.
int Run(int argc, char** argv, const TBatchDialogs& shown) {
    const TOptions options = ParseArguments(argc, argv);
    Application().FormatSettings = TFormatSettings::FromUserLocale();

    // A session that is never connected, made only to look the column up. A mistyped field thus
    // fails before the login and not after a long query.
    if (!options.Sort.empty()) {
        TStockSession probe;
        if (probe.Table.FindFieldIndex(options.Sort) < 0)
            throw TUsageError("--sort: coluna desconhecida " + options.Sort + " (colunas: " + SortFields + ")");
    }
    // Parsed now to report a wrong band early; applied only after Calculate.
    const TBands bands = options.Bands ? ParseBands(*options.Bands) : TBands{};
    const std::optional<TAbcRun> abc = options.Abc ? std::optional(AbcRunOf(options)) : std::nullopt;

    // Declared before the watch and the progress line, whose callbacks refer to it or are called
    // by it. Locals are destroyed in reverse order, so both of these are gone before the session
    // is.
    TStockSession session;
    // Ctrl-C: cancel what runs (the statement on the direct path, the transfer on the web path);
    // the failure it raises ends the run. Should nothing give way, the watch ends it after 2 s.
    TSignalWatch interrupt(
        [&session](int) {
            session.Database.CancelOperation();
            session.Query.HTTP().Cancel();
        },
        std::chrono::milliseconds(2000), "kalvo-stock: interrompido");
    session.OnTurn = [] {
        if (TSignalWatch::Received()) throw EAbort("interrompido");
    };
    session.Last90DaysChecked = !options.AllTime;
    // Unset without --today. The report parameters further down choose the date by the same
    // option.
    session.Figures().FixedToday = options.Today;
    std::optional<TProgressLine> progress;
    // Only a terminal gets the line: in a redirected log its '\r' redraws would pile up.
    // OnProgress uses the optional without a test, so it must not be called after the reset below.
    if (isatty(STDERR_FILENO) != 0) {
        progress.emplace();
        session.OnProgress = [&progress](int position, int maximum) { progress->Copy(position, maximum); };
    }
    session.Connect(options.Database, options.User, ReadPassword(options));
    // Connect can show a box and return, so the state is tested here. If a box was shown, main
    // prints its text in place of this one.
    if (!session.Database.Connected()) throw Exception("não conectado a " + options.Database);
    session.Calculate();
    // Stops the drawing thread and clears its line before any rows are printed, as both outputs
    // may share one terminal.
    progress.reset();
    // Catches a signal that came too late to make the calculation fail; without it the run would
    // go on to write its output.
    if (TSignalWatch::Received()) throw EAbort("interrompido");
    if (options.Bands) session.SelectBands(bands.Normal, bands.B30000, bands.B40000);
    if (!options.Sort.empty()) session.SortByTitle(options.Sort);
    // An error box does not throw by itself. Testing here, before any output is opened, keeps a
    // failed calculation from being written as a result.
    if (shown.Failure) throw Exception(*shown.Failure);

    // Ctrl-C while the file is written: the writer stops within a few hundred rows (or a page) and
    // what it wrote goes; the run then ends as an interrupted one.
    const TExportProgress rowsUnlessInterrupted = [](int, int) {
        if (TSignalWatch::Received()) throw EAbort("interrompido");
    };
    // Comes before the format branches because RunAbc handles all five formats, and the file, by
    // itself.
    if (abc) {
        const int ranked = RunAbc(session.Table, *abc, [] { return TSignalWatch::Received() != 0; });
        if (!options.Output.empty()) ReportWritten(options, ranked);
        return 0;
    }
    if (options.Format == "pdf") {
        ExportStockReportPdf(session.Table, options.Output, [](int, int) { return TSignalWatch::Received() == 0; });
        // The PDF export is stopped by a false return, not by an exception from the callback, so
        // the signal is tested again before the file is reported as written.
        if (TSignalWatch::Received()) throw EAbort("interrompido");
        ReportWritten(options, session.Table.RecordCount());
        return 0;
    }
    if (options.Format == "xlsx") {
        WriteStockXlsx(options.Output,
                       {session.Table, AllExportColumns(session.Table), session.Totals(), rowsUnlessInterrupted});
        ReportWritten(options, session.Table.RecordCount());
        return 0;
    }
    std::ofstream file;
    if (!options.Output.empty()) {
        file.open(options.Output, std::ios::binary);
        // Thrown outside the try below: a file that could not be opened was not begun by this run
        // and must not be removed.
        if (!file) throw Exception("não foi possível escrever " + options.Output);
    }
    std::ostream& out = options.Output.empty() ? std::cout : file;
    // Built from the same two options that set up the session, so the parameters printed match the
    // rows.
    const TStockReportData data{session.Table, session.Totals(),
                                StockParamsFor(!options.AllTime, options.Today ? *options.Today : Date())};
    try {
        if (options.Format == "csv")
            WriteStockCsv(out, TStockExport{session.Table, AllExportColumns(session.Table), session.Totals(),
                                            rowsUnlessInterrupted});
        else if (options.Format == "json")
            WriteStockJson(out, data);
        else
            WriteStockTable(out, data, Application().FormatSettings);
        // The flush pushes out what is still buffered, so that a full disk shows in the stream's
        // state now. Tested before the flush, such a failure could pass for success.
        out.flush();
        if (!out) throw Exception("não foi possível escrever a saída");
    } catch (...) {
        // A file the run could not finish is not left behind half written.
        if (!options.Output.empty()) {
            // Closed first, so that nothing buffered is written after the removal. The exception
            // then goes on to main, which chooses the status.
            file.close();
            std::remove(options.Output.c_str());
        }
        throw;
    }
    if (!options.Output.empty()) ReportWritten(options, session.Table.RecordCount());
    return 0;
}

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    auto dialogs = std::make_unique<kalvo::TBatchDialogs>();
    // Taken before the move, which leaves the unique_ptr empty. The object itself stays where it
    // is on the heap, so the reference holds while Application keeps these dialogs.
    const kalvo::TBatchDialogs& shown = *dialogs;
    kalvo::Application().SetDialogs(std::move(dialogs));
    try {
        // Statuses: 0 for a finished run, 2 for a usage error, 1 for a failure, and the signal
        // watch's own status once a signal was received.
        return kalvo::Run(argc, argv, shown);
    } catch (const kalvo::TUsageError& e) {
        std::cerr << "kalvo-stock: " << e.what() << "; veja kalvo-stock --help\n";
        return 2;
    } catch (const std::exception& e) {
        // A failure the interruption caused (a cancelled statement or transfer) is the interruption.
        if (kalvo::TSignalWatch::Received()) {
            std::cerr << "kalvo-stock: interrompido\n";
            return kalvo::TSignalWatch::ExitStatus();
        }
        // An error box shown on the way names the cause; the error that ended the run follows from it.
        std::cerr << "kalvo-stock: " << kalvo::FailureLine(shown.Failure ? *shown.Failure : e.what()) << '\n';
        return 1;
    }
}
