// kalvo-stock end to end: the real program against the embedded sample database, directly and
// through krv-appserver on 127.0.0.1 (multi-tier mode chosen by the registry, as the screen does).
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/screen/ScreenFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawListener.h"

// Runs the command-line tool and its relatives as child processes and judges them by what a user
// can see: exit status, standard output, standard error and the files left behind. Spawn starts a
// child with its streams sent to files; RunTool waits for it and gathers the result in a TRun,
// while Interrupted does the same but sends SIGINT after a delay. The fixtures write a registry
// file and hand it over through KRV_HKCU_FILE, and its content decides between the embedded
// database and the application server. Tests that need particular figures or a long query build
// their own database first.
extern char** environ;

namespace kalvo {
namespace {

// Exit stays -1 when the child could not be started, and RunTool also gives -1 for a child killed
// by a signal. Interrupted reports such a death as 128 plus the signal number instead, so the
// meaning of Exit depends on which helper filled it.
struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// A file that does not exist gives an empty string, not an error. The fixture that starts the
// server relies on this when it polls a log that may not be there yet.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts `args` with `env` added to this process's environment, stdout and stderr into files.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
            const std::string& err, const std::string& in = "/dev/null") {
    // The caller's entries go in first, and the inherited ones follow only if their name is not
    // already taken. A name given by the caller therefore appears once, and the child cannot pick
    // up the inherited value by finding it earlier in the list.
    std::vector<std::string> environment(env);
    auto overridden = [&](const std::string& entry) {
        // The name is compared together with its '=', so one name that begins another does not
        // match. For example, LANG=pt_BR is cut to "LANG=", which matches LANG=C from the caller
        // but would not match LANGUAGE=C.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : env)
            if (e.rfind(name, 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) environment.emplace_back(*e);
    // These vectors hold bare pointers into the strings of args and environment. They can be
    // filled only once environment has stopped growing, because a reallocation would move the
    // strings and leave the pointers dangling. Both lists must end in a null pointer, as
    // posix_spawn finds their length that way.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these opens before it runs the program. Input comes from /dev/null unless
    // a caller gives a file, so a child that reads gets end of file instead of waiting on a
    // terminal. O_TRUNC matters because file names are reused between runs: without it the tail of
    // a longer earlier output would remain.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH, which is why callers pass full
    // paths such as /usr/bin/env. It reports failure through its return value, turned here into
    // -1. On success the caller owns the child and has to wait for it.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Blocks until the tool ends, with no time limit, so a run expected to hang belongs in
// Interrupted. The output files have fixed names and are overwritten by the next call; their text
// is copied into the TRun, so a test can keep two runs and compare them.
TRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const std::string out = screentest::TempPath("run.out"), err = screentest::TempPath("run.err");
    std::vector<std::string> full = {KALVO_STOCK_EXE};
    full.insert(full.end(), args.begin(), args.end());
    TRun run;
    const pid_t pid = Spawn(full, env, out, err);
    if (pid < 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadAll(out);
    run.Err = ReadAll(err);
    return run;
}

class KalvoStock : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        if (access(KALVO_STOCK_EXE, X_OK) != 0) GTEST_SKIP() << "kalvo-stock is not built";
        TScreenFixture::SetUp();
        // The registry file holds nothing but its header, so the tool starts without stored
        // settings, and the C locale keeps the machine's own language out of the run. The decimal
        // commas and the accented name order expected below must therefore come from the tool
        // itself, not from the environment.
        Registry = screentest::TempPath("HKCU-tool.reg");
        std::ofstream(Registry) << "REGEDIT4\r\n\r\n";
        Env = {"KRV_HKCU_FILE=" + Registry, "LC_ALL=C", "LANG=C"};
    }
    // The day is pinned so that the default period, and with it the figures, stay the same
    // whenever the tests run: today as 2025-04-01 gives the start date 2025-01-01 checked below.
    // Tests that use a database of their own spell out --db and --today instead.
    std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--db", screentest::SampleDatabase(), "--today", "2025-04-01"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string Registry;
    std::vector<std::string> Env;
};

TEST_F(KalvoStock, JsonHoldsTheRowsOfTheViewAndTheTotals) {
    const TRun run = RunTool(Args({"--format", "json"}), Env);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // rfind with position 0 can match only at the very beginning, so this is a prefix test. The
    // totals object below closes with two braces, its own and that of the whole document, and its
    // figures add up: 115 + 8 + 11 = 134.
    EXPECT_EQ(run.Out.rfind("{\"start_date\": \"2025-01-01\", \"min_stock\": -99999999, \"rows\": [", 0), 0u)
        << run.Out;
    EXPECT_NE(run.Out.find("\"totals\": {\"Normal\": 115, \"30.000\": 8, \"40.000\": 11, \"Geral\": 134}}"),
              std::string::npos)
        << run.Out;
    // The sign is optional because the sample contains negative codes. Counting the matches of the
    // first field counts the rows without parsing the JSON.
    const std::regex row("\\{\"Codigo\": (-?\\d+), ");
    int rows = 0;
    for (auto it = std::sregex_iterator(run.Out.begin(), run.Out.end(), row); it != std::sregex_iterator(); ++it)
        ++rows;
    EXPECT_EQ(rows, 10);
    EXPECT_NE(run.Out.find("\"Codigo\": 14, \"Nome\": \"Sem preco\", \"Tipo\": \"Tipo 14\", \"Fabricante\": "
                           "\"Fabricante Muito Com\", \"Cor\": \"VRD\", \"Fabrica\": null"),
              std::string::npos);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so this catches a sold
    // quantity narrowed to int on its way out. The next check ties three columns of a row
    // together: 1.5 x 4 = 6.
    EXPECT_NE(run.Out.find("\"Vendido\": 4000000000"), std::string::npos);
    EXPECT_NE(run.Out.find("\"Fabrica\": 1.5, \"Estoque\": 4, \"Total\": 6"), std::string::npos);

    const TRun allTime = RunTool(Args({"--format", "json", "--all-time"}), Env);
    ASSERT_EQ(allTime.Exit, 0) << allTime.Err;
    // --all-time changes two limits at once: the start date goes back to 1900 and the minimum
    // stock rises from -99999999 to 0. The general total moves from 134 to 148 with them.
    EXPECT_EQ(allTime.Out.rfind("{\"start_date\": \"1900-01-01\", \"min_stock\": 0,", 0), 0u);
    EXPECT_NE(allTime.Out.find("\"Geral\": 148}"), std::string::npos);
}

TEST_F(KalvoStock, CsvAppliesBandsAndSortForBrazilianSpreadsheets) {
    const TRun run = RunTool(Args({"--format", "csv", "--bands", "normal,40000", "--sort", "Total"}), Env);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    std::vector<std::string> lines;
    std::stringstream in(run.Out);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed and leaves the carriage return of each CRLF behind. It
        // is removed so that whole lines can be compared and the blank line before the totals
        // really is empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    // UTF-8 with a byte-order mark, for a spreadsheet on Windows.
    EXPECT_EQ(lines[0], "\xEF\xBB\xBF"
                        "Codigo;Nome;Tipo;Fabricante;Cor;Fabrica;Estoque;Total;Vendido;Lucratividade;Faturado");
    // Largest stock value first; no 30.000 row; decimal commas, money with two decimals.
    EXPECT_EQ(lines[1], "-5;Codigo negativo;Tipo -5;Fabrica A;AZL;100,00;1;100,00;1;60,00;150,00");
    // The leading line break ties the number to the Codigo column, so the same digits in another
    // column do not count. The codes sit at the band limits: 30000 and 39999 must both go with the
    // 30.000 band, while 40000 stays.
    EXPECT_EQ(run.Out.find("\n30000;"), std::string::npos);
    EXPECT_EQ(run.Out.find("\n39999;"), std::string::npos);
    EXPECT_NE(run.Out.find("\n40000;"), std::string::npos);
    // The band filter removes rows but leaves the totals alone. Only the normal and 40.000 bands
    // are listed here, which would make 115 + 11 = 126, yet the general total is still 134 with
    // the hidden 8 included.
    EXPECT_NE(run.Out.find("Total Geral;134,00\r\n"), std::string::npos);
    // Counting from the end, four lines follow the blank one: a total for each of the three bands
    // and the general total. The final CRLF adds no extra element, because getline does not return
    // an empty line after it.
    EXPECT_EQ(lines[lines.size() - 5], "");

    // The screen's captions name the same bands.
    const TRun captions = RunTool(Args({"--format", "csv", "--bands", "Normal,40.000", "--sort", "Total"}), Env);
    ASSERT_EQ(captions.Exit, 0) << captions.Err;
    EXPECT_EQ(captions.Out, run.Out);

    const TRun none = RunTool(Args({"--format", "csv", "--bands", ""}), Env);
    ASSERT_EQ(none.Exit, 0) << none.Err;
    EXPECT_EQ(none.Out.find("\n-5;"), std::string::npos); // no band: no rows, negative codes neither
}

// The workbook of --format xlsx, read back by openpyxl: the same view and totals as the CSV.
TEST_F(KalvoStock, XlsxWritesTheWorkbookOfTheView) {
    const std::string path = screentest::TempPath("estoque.xlsx");
    const TRun run = RunTool(Args({"--format", "xlsx", "--bands", "normal,40000", "--sort", "Total", "-o", path}), Env);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_TRUE(run.Out.empty());
    const testsupport::TShellRun facts = screentest::ReadWorkbookFacts(path);
    // -1 is kept apart from other failures: it means that the interpreter did not start, while
    // another non-zero code comes with the output of the reading script. ASSERT stops here, since
    // without facts the searches below would only add noise.
    ASSERT_NE(facts.ExitCode, -1) << "python3 did not run";
    EXPECT_EQ(facts.ExitCode, 0) << facts.Output;
    const std::string& out = facts.Output;
    EXPECT_NE(out.find("sheets Estoque\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cell 1 1 s 1 General|Codigo\n"), std::string::npos) << out;
    // Largest stock value first, as in the CSV: code -5, its price as a money number.
    EXPECT_NE(out.find("cell 2 1 n 0 General|-5\n"), std::string::npos) << out;
    // Row 1 holds the titles, so row 2 is the first product, and column 6 is Fabrica. The value
    // must be stored as the number 100 with a two-decimal format; the text "100,00" would look
    // alike in a spreadsheet but could not be summed.
    EXPECT_NE(out.find("cell 2 6 n 0 #,##0.00|100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("s 1 General|Total Geral:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("n 1 #,##0.00|134\n"), std::string::npos) << out;
}

// A file written with -o is confirmed in one line on standard error, with the rows of the view
// (ten in every band, two in the 30.000 or the 40.000 band alone); standard output stays empty.
TEST_F(KalvoStock, EveryFileWrittenIsConfirmedInOneLine) {
    // The cases pair each format with a band choice whose row count is known. The empty choice for
    // json matters most: no rows still has to produce a file with content and a confirmation that
    // says 0.
    const struct {
        const char* Format;
        const char* Bands;
        const char* Rows;
    } cases[] = {
        {"table", "normal,30000,40000", "10 linhas"}, {"csv", "30000", "2 linhas"},  {"json", "", "0 linhas"},
        {"pdf", "normal,30000,40000", "10 linhas"},   {"xlsx", "40000", "2 linhas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        const std::string path = screentest::TempPath(std::string("lista.") + c.Format);
        const TRun run = RunTool(Args({"--format", c.Format, "--bands", c.Bands, "-o", path}), Env);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_TRUE(run.Out.empty()) << run.Out;
        // Qt's own start-up lines aside (the PDF writer's fonts), the tool's one line.
        const std::string line = "kalvo-stock: " + std::string(c.Rows) + " gravadas em " + path + "\n";
        // The text from the last "kalvo-stock: " to the end must equal the expected line, so
        // nothing may follow it. If the prefix is missing, the whole of standard error is compared
        // and shows up in the failure. The check after it requires the first and last occurrence
        // to be the same one, which proves that the line came only once.
        EXPECT_EQ(
            run.Err.substr(run.Err.rfind("kalvo-stock: ") == std::string::npos ? 0 : run.Err.rfind("kalvo-stock: ")),
            line)
            << run.Err;
        EXPECT_EQ(run.Err.find("kalvo-stock: "), run.Err.rfind("kalvo-stock: ")) << run.Err;
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }
    // The ABC curve's file counts the products it ranked: the ten of the view.
    const std::string curve = screentest::TempPath("curva.csv");
    const TRun abc = RunTool(Args({"--abc", "--format", "csv", "-o", curve}), Env);
    EXPECT_EQ(abc.Exit, 0) << abc.Err;
    EXPECT_EQ(abc.Err, "kalvo-stock: 10 linhas gravadas em " + curve + "\n");
    // Without -o nothing but the rows is printed.
    const TRun toOutput = RunTool(Args({"--format", "csv"}), Env);
    EXPECT_EQ(toOutput.Exit, 0);
    EXPECT_TRUE(toOutput.Err.empty()) << toOutput.Err;
}

TEST_F(KalvoStock, MisuseAndFailuresExitNonZeroWithOneLine) {
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::string Message;
    };
    const std::string help = "; veja kalvo-stock --help\n";
    // Status 2 stands for a command line the tool refuses, status 1 for a run that fails later,
    // such as opening a missing database. Message needs to be only a part of standard error;
    // entries that end in the help hint also pin the end of the line. 2025-02-30 is well formed
    // but not a day of the calendar, so checking the digits alone would let it through.
    const std::vector<TCase> cases = {
        {{"--db", screentest::SampleDatabase(), "--password", "x"},
         2,
         "kalvo-stock: a senha nunca vem da linha de comando: use KRV_PASSWORD ou --password-file" + help},
        {{"--db", screentest::SampleDatabase(), "--password=x"}, 2, "a senha nunca vem da linha de comando"},
        {{"--format", "json"}, 2, "kalvo-stock: --db é obrigatório" + help},
        {{"--db", screentest::SampleDatabase(), "--sort", "Preco"},
         2,
         "kalvo-stock: --sort: coluna desconhecida Preco (colunas: Codigo, Nome, Tipo, Fabricante, Cor, Fabrica, "
         "Estoque, Total, Vendido, Lucratividade, Faturado)" +
             help},
        {{"--db", screentest::SampleDatabase(), "--today", "2025-02-30"}, 2, "--today: data inválida"},
        {{"--db", screentest::SampleDatabase(), "--bands", "50000"}, 2, "--bands: faixa desconhecida 50000"},
        {{"--db", screentest::SampleDatabase(), "--format", "pdf"}, 2, "--format pdf exige -o ARQUIVO" + help},
        {{"--db", screentest::SampleDatabase(), "--format", "xlsx"}, 2, "--format xlsx exige -o ARQUIVO" + help},
        {{"--db", screentest::SampleDatabase(), "--frobnicate"}, 2, "argumento desconhecido: --frobnicate" + help},
        {{"--db", screentest::TempPath("missing.fdb")}, 1, "kalvo-stock: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        const TRun run = RunTool(c.Args, Env);
        EXPECT_EQ(run.Exit, c.Exit) << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        // Exactly one line break is required, so a message that wraps, a second message or a
        // missing final line break all fail here.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err; // one line, not the usage
        EXPECT_TRUE(run.Out.empty());
    }
    // --help: the usage on standard output, the -o of pdf shown as required, status 0.
    const TRun usage = RunTool({"--help"}, Env);
    EXPECT_EQ(usage.Exit, 0);
    EXPECT_NE(usage.Out.find("--format pdf -o ARQUIVO"), std::string::npos) << usage.Out;
    EXPECT_NE(usage.Out.find("decrescente: Estoque, Total, Vendido"), std::string::npos) << usage.Out;
}

TEST_F(KalvoStock, MoneyIsInCentsInCsvAndJson) {
    // The prices are chosen because binary floating point cannot hold them exactly: 0.1 x 3 comes
    // out as 0.30000000000000004. CSV has to show 0,30 and JSON 0.3, for the row as well as for
    // the total.
    const std::string db = screentest::TempPath("cents.fdb");
    screentest::CreateStockDatabase(db, {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')",
                                         "INSERT INTO PRODUTOS VALUES (7, 'Prego', 'T', 'F', 'AZL', 0.1, 3)",
                                         "INSERT INTO PEDIDOS_PRODUTOS VALUES (7, 1, 0.7, 1, 0.1)"});
    const TRun csv = RunTool({"--db", db, "--today", "2025-04-01", "--format", "csv"}, Env);
    ASSERT_EQ(csv.Exit, 0) << csv.Err;
    EXPECT_NE(csv.Out.find("\r\n7;Prego;T;F;AZL;0,10;3;0,30;"), std::string::npos) << csv.Out;
    EXPECT_NE(csv.Out.find("Total Normal;0,30\r\n"), std::string::npos) << csv.Out;
    const TRun json = RunTool({"--db", db, "--today", "2025-04-01", "--format", "json"}, Env);
    ASSERT_EQ(json.Exit, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"Fabrica\": 0.1, \"Estoque\": 3, \"Total\": 0.3,"), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"Normal\": 0.3,"), std::string::npos) << json.Out;
}

TEST_F(KalvoStock, SortByNameFollowsTheReadersLanguage) {
    const std::string db = screentest::TempPath("names.fdb");
    std::vector<std::string> statements = {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')"};
    // A plain byte comparison would give Milionario, Zinco, abacaxi, Água mineral, Éter: capitals
    // before small letters, and accented letters last. The expected order ignores case and
    // accents, so abacaxi comes before Água mineral because b precedes g, and Éter falls before
    // Milionario.
    const char* names[] = {"Milionario", "Zinco", "abacaxi", "Água mineral", "Éter"};
    for (int i = 0; i < 5; ++i) {
        statements.push_back("INSERT INTO PRODUTOS VALUES (" + std::to_string(i + 1) + ", '" + names[i] +
                             "', 'T', 'F', 'AZL', 1, 1)");
        statements.push_back("INSERT INTO PEDIDOS_PRODUTOS VALUES (" + std::to_string(i + 1) + ", 1, 1, 1, 1)");
    }
    screentest::CreateStockDatabase(db, statements);
    const TRun run = RunTool({"--db", db, "--today", "2025-04-01", "--format", "csv", "--sort", "Nome"}, Env);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    std::string order;
    std::stringstream in(run.Out);
    for (std::string line; std::getline(in, line);) {
        // Product lines are recognised by a first character from 1 to 5. The title line starts
        // with the byte-order mark and the totals with a letter, so both drop out. The name is the
        // text between the first two semicolons: in "3;abacaxi;T" they stand at 1 and 9, giving 9
        // - 1 - 1 = 7 characters.
        const std::size_t semi = line.find(';');
        if (semi != std::string::npos && line.size() > semi && line[0] >= '1' && line[0] <= '5')
            order += line.substr(semi + 1, line.find(';', semi + 1) - semi - 1) + ",";
    }
    EXPECT_EQ(order, "abacaxi,Água mineral,Éter,Milionario,Zinco,");
}

TEST_F(KalvoStock, TextsAreQuotedAndEscapedInEveryFormat) {
    const std::string db = screentest::TempPath("quotes.fdb");
    // One product carries the awkward characters together: a semicolon and quotes in the name, a
    // line feed in the type, made with ASCII_CHAR(10), and a backslash in the manufacturer. Its
    // stock value is 2.5 x 3 = 7.50.
    screentest::CreateStockDatabase(
        db, {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')",
             "INSERT INTO PRODUTOS VALUES (7, 'Tinta; \"azul\" 1/2', 'Tipo' || ASCII_CHAR(10) || 'novo', "
             "'Açúcar\\Cia', 'AZL', 2.5, 3)",
             "INSERT INTO PEDIDOS_PRODUTOS VALUES (7, 1, 4, 1, 1)"});
    const std::vector<std::string> base = {"--db", db, "--today", "2025-04-01", "--format"};
    auto with = [&](const char* format) {
        std::vector<std::string> args = base;
        args.push_back(format);
        return args;
    };
    const TRun csv = RunTool(with("csv"), Env);
    ASSERT_EQ(csv.Exit, 0) << csv.Err;
    // CSV puts quotes only around the fields that need them and doubles the quotes inside. The
    // backslash has no meaning there and passes through unchanged, whereas JSON has to escape it.
    // The line feed inside the field stays bare, while the records end in CRLF.
    EXPECT_NE(
        csv.Out.find("\r\n7;\"Tinta; \"\"azul\"\" 1/2\";\"Tipo\nnovo\";Açúcar\\Cia;AZL;2,50;3;7,50;1;3,00;4,00\r\n"),
        std::string::npos)
        << csv.Out;

    const TRun json = RunTool(with("json"), Env);
    ASSERT_EQ(json.Exit, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"Nome\": \"Tinta; \\\"azul\\\" 1/2\", \"Tipo\": \"Tipo\\nnovo\", "
                            "\"Fabricante\": \"Açúcar\\\\Cia\""),
              std::string::npos)
        << json.Out;

    const TRun table = RunTool(with("table"), Env);
    ASSERT_EQ(table.Exit, 0) << table.Err;
    // Unlike the CSV, the table writes a decimal point. Bands without products are listed with
    // 0.00, not left out.
    EXPECT_NE(table.Out.find("\nTotal Normal: 7.50\nTotal 30.000: 0.00\nTotal 40.000: 0.00\nTotal Geral: 7.50\n"),
              std::string::npos)
        << table.Out;
}

// Starts kalvo-stock, sends SIGINT once it is busy, and collects the run.
TRun Interrupted(const std::vector<std::string>& args, const std::vector<std::string>& env, int afterMs) {
    const std::string out = screentest::TempPath("int.out"), err = screentest::TempPath("int.err");
    std::vector<std::string> full = {KALVO_STOCK_EXE};
    full.insert(full.end(), args.begin(), args.end());
    TRun run;
    const pid_t pid = Spawn(full, env, out, err);
    if (pid < 0) return run;
    // The delay has to fall inside the work to be interrupted: long enough for the program to
    // start and reach it, shorter than the work itself. Callers choose the database size, or a
    // server that stalls, to match.
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // waitpid gives 0 only while the child is still running. If the loop above has already
    // collected it, this call returns -1 and leaves status as it was, so the real result survives
    // and no signal goes to a process that is gone.
    if (waitpid(pid, &status, WNOHANG) == 0) { // still there after 30 s: the fault this test is about
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // A child stopped by the SIGKILL above gives 128 + 9 = 137. A program that simply died of
    // SIGINT would give 128 + 2 = 130, the same as an orderly exit with 130, so callers also check
    // the line on standard error to tell the two apart.
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadAll(out);
    run.Err = ReadAll(err);
    return run;
}

// A sample database made by krv-sampledb with this many products and order lines.
void MakeSample(const std::string& db, const char* products, const char* lines) {
    // The assertions here return only from this function. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or the test would carry on without its database.
    const pid_t maker = Spawn({KRV_SAMPLEDB_EXE, "--products", products, "--lines", lines, db}, {},
                              screentest::TempPath("make.out"), screentest::TempPath("make.err"));
    ASSERT_GT(maker, 0);
    int status = 0;
    waitpid(maker, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(screentest::TempPath("make.err"));
}

TEST_F(KalvoStock, CtrlCCancelsTheRunningQueryAndExits130WithOneLine) {
    if (access(KRV_SAMPLEDB_EXE, X_OK) != 0) GTEST_SKIP() << "krv-sampledb is not built";
    // A database whose stock query runs for a few seconds.
    const std::string db = screentest::TempPath("slow.fdb");
    ASSERT_NO_FATAL_FAILURE(MakeSample(db, "20000", "600000"));
    const TRun run = Interrupted({"--db", db, "--all-time", "--format", "csv"}, Env, 600);
    EXPECT_EQ(run.Exit, 130) << run.Err;
    EXPECT_EQ(run.Err, "kalvo-stock: interrompido\n");
    EXPECT_TRUE(run.Out.empty());
}

// Ctrl-C while the list is being written: the writer stops within a few hundred rows, the file it
// was writing goes, and the run ends as an interrupted one. The file is a pipe the test reads: the
// writer blocks once it is full, so the signal lands while the rows are being written.
TEST_F(KalvoStock, CtrlCWhileTheFileIsWrittenLeavesNoFile) {
    if (access(KRV_SAMPLEDB_EXE, X_OK) != 0) GTEST_SKIP() << "krv-sampledb is not built";
    const std::string db = screentest::TempPath("writing.fdb");
    ASSERT_NO_FATAL_FAILURE(MakeSample(db, "4000", "40000"));
    const std::string output = screentest::TempPath("writing.csv");
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    // Opened without blocking because no writer exists yet: an ordinary open of a FIFO for reading
    // would wait for one, and the tool is started only afterwards. Having the reader in place also
    // means that the tool's own open does not have to wait.
    const int pipe = open(output.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const std::string err = screentest::TempPath("writing.err");
    const pid_t pid = Spawn({KALVO_STOCK_EXE, "--db", db, "--all-time", "--format", "csv", "-o", output}, Env,
                            screentest::TempPath("writing.out"), err);
    ASSERT_GT(pid, 0);
    std::string written;
    char buffer[4096];
    for (int i = 0; i < 600 && written.empty(); ++i) { // the query first; then the first rows come
        // Before the tool opens the pipe read returns 0, and while the pipe is open but empty it
        // returns -1. Both mean "not yet" here, so both lead to another wait, for up to 600 x 50
        // ms = 30 s.
        const ssize_t got = read(pipe, buffer, sizeof buffer);
        if (got > 0)
            written.append(buffer, static_cast<std::size_t>(got));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(written.empty()) << ReadAll(err);
    kill(pid, SIGINT);
    // Nothing is read during this pause, so the tool receives the signal while its output is held
    // back. Emptying the pipe at once could let it finish the list first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Clearing the flags makes read block again, so the loop below ends at the real end of the
    // stream and not at a moment without data. The pipe must be emptied before waitpid: a writer
    // stuck on a full pipe and a test waiting for its exit would hold each other for ever.
    fcntl(pipe, F_SETFL, 0);
    for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(got));
    close(pipe);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << ReadAll(err);
    EXPECT_EQ(ReadAll(err), "kalvo-stock: interrompido\n");
    EXPECT_EQ(written.find("Total Geral"), std::string::npos) << "the writer did not stop";
    // More than a hundred lines show that the interruption came in the middle of the rows, while
    // the missing general total shows that it came before the end.
    EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 100); // the rows it had written came through
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "the file it was writing is still there";
}

// The screen alone: SIGTERM closes it as its close does and ends the program; an unattended run
// whose connect fails writes the box to standard error and fails instead of waiting for a click.
TEST_F(KalvoStock, TheScreenAloneEndsOnSigtermAndNeverWaitsForAClick) {
    if (access(KALVO_STOCK_SCREEN_EXE, X_OK) != 0) GTEST_SKIP() << "kalvo-stock-screen is not built";
    std::vector<std::string> env = Env;
    // Qt's offscreen platform lets the window open on a machine without a display.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    const std::string out = screentest::TempPath("screen.out"), err = screentest::TempPath("screen.err");
    const pid_t pid = Spawn({KALVO_STOCK_SCREEN_EXE, "--db", screentest::SampleDatabase()}, env, out, err);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        // The child is killed and collected before FAIL, because FAIL leaves the test at once and
        // would otherwise leave the program running.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "kalvo-stock-screen ignored SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status));
    // 143 is 128 + 15, the usual status for SIGTERM. WIFEXITED above makes sure that the program
    // returned it by itself and was not simply killed by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 143) << ReadAll(err);
    EXPECT_EQ(ReadAll(err).find("interrompido"), std::string::npos) << "the grace time ran out";

    const pid_t failing =
        Spawn({KALVO_STOCK_SCREEN_EXE, "--db", screentest::TempPath("nao-existe.fdb"), "--calculate"}, env, out, err);
    ASSERT_GT(failing, 0);
    for (int i = 0; i < 400 && waitpid(failing, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(failing, &status, WNOHANG) == 0) {
        kill(failing, SIGKILL);
        waitpid(failing, &status, 0);
        FAIL() << "the unattended run waited";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadAll(err).find("Informação: não foi possível abrir o banco de dados " +
                                screentest::TempPath("nao-existe.fdb") + ": I/O error"),
              std::string::npos)
        << ReadAll(err); // the box, on stderr
}

// As another user, with FIREBIRD_LOCK unset, the embedded engine cannot use its default lock folder:
// the one line says what to do. Needs root (to run as nobody) and a lock folder nobody may not write.
TEST_F(KalvoStock, AnUnusableLockFolderSaysToSetFirebirdLock) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    // The folder has to exist already and be closed to other users; otherwise the engine could
    // work as nobody and there would be no message to check.
    struct stat lockDir {};
    if (stat("/tmp/firebird", &lockDir) != 0 || (lockDir.st_mode & S_IWOTH) != 0)
        GTEST_SKIP() << "/tmp/firebird is missing or writable by everyone";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string constant. The folder it makes is open to its owner only, which is why the chmod
    // follows: nobody must be able to enter it and create files.
    char folder[] = "/tmp/kalvo-nobody-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0777);
    const std::string db = std::string(folder) + "/estoque.fdb";
    std::filesystem::copy_file(screentest::SampleDatabase(), db);
    chmod(db.c_str(), 0666);
    const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
    // Spawn can add or replace variables but not remove them, so env -u takes FIREBIRD_LOCK away.
    // The programs run one inside the other: env sets the variables, setpriv changes the user, and
    // only then does the tool start. The output files are opened before that, still as root.
    const pid_t pid = Spawn({"/usr/bin/env", "-u", "FIREBIRD_LOCK", "HOME=" + std::string(folder),
                             "KRV_HKCU_FILE=" + std::string(folder) + "/HKCU.reg", "/usr/bin/setpriv", "--reuid=nobody",
                             "--regid=nogroup", "--clear-groups", KALVO_STOCK_EXE, "--db", db, "--format", "json"},
                            {}, out, err);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string message = ReadAll(err);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << message;
    EXPECT_NE(message.find("defina FIREBIRD_LOCK com uma pasta gravável"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

// krv-appserver on 127.0.0.1 serving the sample under an alias, with one user.
class KalvoStockMultiTier : public KalvoStock {
protected:
    void SetUp() override {
        KalvoStock::SetUp();
        // GTEST_SKIP and a failed assertion in the base SetUp return only from that function.
        // Without this check a skipped test would still go on to start a server.
        if (IsSkipped()) return;
        if (access(KRV_APPSERVER_EXE, X_OK) != 0) GTEST_SKIP() << "krv-appserver is not built";
        const std::string passwordFile = screentest::TempPath("secret.txt");
        std::ofstream(passwordFile) << "segredo\n";
        const std::string hashOut = screentest::TempPath("hash.out");
        // The password reaches the hasher on standard input, through the file given as Spawn's
        // last argument. Its exit status is not looked at; an empty hash after trimming the line
        // end is what reveals a failure.
        const pid_t hasher =
            Spawn({KRV_APPSERVER_EXE, "--hash-password"}, {}, hashOut, screentest::TempPath("hash.err"), passwordFile);
        ASSERT_GT(hasher, 0);
        waitpid(hasher, nullptr, 0);
        std::string hash = ReadAll(hashOut);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        ASSERT_FALSE(hash.empty());
        const std::string users = screentest::TempPath("users.txt");
        std::ofstream(users) << "SYSDBA:" << hash << "\n";
        std::filesystem::permissions(users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        FServerLog = screentest::TempPath("server.log");
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number is known only from the server's log, which the loop below searches for up to 200
        // x 25 ms = 5 s.
        FServer = Spawn({KRV_APPSERVER_EXE, "--listen", "127.0.0.1:0", "--database",
                         "amostra=" + screentest::SampleDatabase(), "--users", users},
                        {}, screentest::TempPath("server.out"), FServerLog);
        ASSERT_GT(FServer, 0);
        const std::regex listening("escutando em http://127\\.0\\.0\\.1:(\\d+)/");
        std::smatch match;
        std::string log;
        for (int i = 0; i < 200; ++i) {
            log = ReadAll(FServerLog);
            // match keeps iterators into log, not copies. Leaving the loop right after a hit keeps
            // log unchanged until the port is read from match[1] below; another assignment to log
            // would make it invalid.
            if (std::regex_search(log, match, listening)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(match.empty()) << log;
        // This registry is separate from the one in Env, so one test can run the tool directly and
        // through the server and compare the two.
        const std::string webRegistry = screentest::TempPath("HKCU-web.reg");
        WebEnv = {"KRV_HKCU_FILE=" + webRegistry, "LC_ALL=C", "LANG=C"};
        std::ofstream(webRegistry, std::ios::trunc)
            << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n\"WebServerActive\"=\"1\"\r\n"
            << "\"URLBase\"=\"http://127.0.0.1:" << match[1].str() << "\"\r\n\r\n";
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when FServer is still -1. The check
        // is essential, since kill with -1 would signal every process this user may reach.
        if (FServer > 0) {
            kill(FServer, SIGTERM);
            waitpid(FServer, nullptr, 0);
        }
        KalvoStock::TearDown();
    }
    pid_t FServer = -1;
    std::string FServerLog;
    std::vector<std::string> WebEnv;
};

TEST_F(KalvoStockMultiTier, SameFiguresThroughTheApplicationServer) {
    const TRun direct = RunTool(Args({"--format", "json"}), Env);
    ASSERT_EQ(direct.Exit, 0) << direct.Err;

    std::vector<std::string> env = WebEnv;
    env.push_back("KRV_PASSWORD=segredo");
    const TRun web = RunTool({"--db", "amostra", "--today", "2025-04-01", "--format", "json"}, env);
    ASSERT_EQ(web.Exit, 0) << web.Err << ReadAll(FServerLog);
    // The whole output is compared, so dates, nulls, number formats and row order must all survive
    // the trip through the server.
    EXPECT_EQ(web.Out, direct.Out);

    const std::string passwordFile = screentest::TempPath("kalvo-password.txt");
    // The file ends in CRLF on purpose: the login succeeds only if the line end is not taken as
    // part of the password.
    std::ofstream(passwordFile) << "segredo\r\n";
    const TRun fromFile = RunTool(
        {"--db", "amostra", "--today", "2025-04-01", "--format", "json", "--password-file", passwordFile}, WebEnv);
    ASSERT_EQ(fromFile.Exit, 0) << fromFile.Err;
    EXPECT_EQ(fromFile.Out, direct.Out);

    // This replaces the last entry, so KRV_PASSWORD has to remain the one added last.
    env.back() = "KRV_PASSWORD=errada";
    const TRun refused = RunTool({"--db", "amostra", "--format", "json"}, env);
    EXPECT_NE(refused.Exit, 0);
    EXPECT_TRUE(refused.Out.empty());
    EXPECT_NE(refused.Err.find("Não foi possível conectar"), std::string::npos) << refused.Err;
}

// A run that fails at the login says why in one line: the refused password, or the server's page for
// an alias it does not serve (before, the box's line and then "não conectado a ...").
TEST_F(KalvoStockMultiTier, AFailedLoginIsOneLineNamingTheCause) {
    const struct {
        const char* Alias;
        const char* Password;
        const char* Line;
    } cases[] = {
        {"amostra", "errada", "kalvo-stock: Não foi possível conectar. Usuário/Senha inválidos\n"},
        {"outro", "segredo", "kalvo-stock: Banco de dados não servido por este servidor: outro\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Alias);
        std::vector<std::string> env = WebEnv;
        env.push_back(std::string("KRV_PASSWORD=") + c.Password);
        const TRun run = RunTool({"--db", c.Alias, "--format", "json"}, env);
        EXPECT_EQ(run.Exit, 1) << run.Err;
        EXPECT_TRUE(run.Out.empty());
        EXPECT_EQ(run.Err, c.Line);
    }
}

// What a server that is not (or no longer) the application server sends ends the run with one line
// naming the limit or the answer, and the address: an answer without end (before: 3 GiB in 6 s, then
// std::bad_alloc), one announcing 10 GB, a drip that never stalls (before: held for ever), a redirect
// and a foreign content type (before: "Provedor de dados ... perdidos").
TEST_F(KalvoStock, AMisbehavingServerEndsTheRunWithOneLine) {
    testsupport::THttpTestServer server;
    server.Answer("/ikrvwebserver.dll/login", testsupport::MakeAnswer(200, "true", "text/plain"));
    testsupport::TCannedAnswer redirect = testsupport::MakeAnswer(302, "");
    // The redirect leads back to the same address. A client that followed it would go round in
    // circles, whereas the expected line names the target and the status 302.
    redirect.Headers.push_back({"Location", server.BaseUrl() + "/ikrvwebserver.dll/sql"});
    struct TCase {
        std::optional<testsupport::TRawListener::TMode> Mode; // none: the HTTP server's canned answer
        testsupport::TCannedAnswer Answer;
        std::string Values;
        std::string Line; // up to the address
    };
    using TMode = testsupport::TRawListener::TMode;
    const TCase cases[] = {
        {TMode::EndlessChunks,
         {},
         "\"WebServerMaxAnswerMB\"=\"8\"\r\n",
         "Resposta grande demais: a resposta do servidor passa do limite de 8 MB"},
        {TMode::HugeLength, {}, "", "Resposta grande demais: a resposta do servidor passa do limite de 256 MB"},
        {TMode::Drip,
         {},
         "\"WebServerAnswerTimeout\"=\"2\"\r\n",
         "Tempo esgotado: a resposta do servidor não terminou em 2 s"},
        {std::nullopt, redirect, "",
         "O servidor redirecionou o pedido para " + server.BaseUrl() +
             "/ikrvwebserver.dll/sql (HTTP 302): confira o endereço do servidor"},
        {std::nullopt, testsupport::MakeAnswer(200, "{}", "application/json"), "",
         "Resposta inesperada do servidor: conteúdo do tipo application/json, não um pacote de dados"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // Declared inside the loop so that the listener of one case is gone before the next
        // begins. Cases without a Mode leave it empty and use the shared HTTP server.
        std::optional<testsupport::TRawListener> listener;
        std::string base = server.BaseUrl();
        if (c.Mode) {
            listener.emplace(*c.Mode);
            base = "http://127.0.0.1:" + std::to_string(listener->Port());
        } else {
            server.Answer("/ikrvwebserver.dll/sql", c.Answer);
        }
        const std::string registry = screentest::TempPath("HKCU-misbehaving.reg");
        // The file is rewritten for each case, so a limit set for one does not leak into the next.
        // That is how the 8 MB case can be followed by one that expects 256 MB with no value set.
        std::ofstream(registry, std::ios::trunc)
            << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n\"WebServerActive\"=\"1\"\r\n"
            << "\"URLBase\"=\"" << base << "\"\r\n"
            << c.Values << "\r\n";
        const TRun run =
            RunTool({"--db", "amostra", "--format", "json"}, {"KRV_HKCU_FILE=" + registry, "LC_ALL=C", "LANG=C"});
        EXPECT_EQ(run.Exit, 1) << run.Err;
        EXPECT_TRUE(run.Out.empty());
        EXPECT_EQ(run.Err, "kalvo-stock: " + c.Line + " (" + base + "/ikrvwebserver.dll/sql)\n");
    }
}

// In multi-tier mode Ctrl-C aborts the transfer: a server that takes the login and never answers
// the statement.
TEST_F(KalvoStock, CtrlCAbortsAStalledTransferInMultiTierMode) {
    testsupport::THttpTestServer server;
    // The handler runs while the test itself is blocked in Interrupted, hence the atomic flag.
    // Setting it afterwards frees the handler at once; by itself it would hold the request for up
    // to 400 x 50 ms = 20 s, far longer than the 700 ms before the signal.
    std::atomic<bool> release{false};
    server.Answer("/ikrvwebserver.dll/login", "true");
    server.Handle("/ikrvwebserver.dll/sql", [&](const testsupport::TRecordedRequest&) {
        for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testsupport::MakeAnswer(200, "");
    });
    const std::string registry = screentest::TempPath("HKCU-stall.reg");
    std::ofstream(registry, std::ios::trunc)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n\"WebServerActive\"=\"1\"\r\n"
        << "\"URLBase\"=\"" << server.BaseUrl() << "\"\r\n\r\n";
    const TRun run =
        Interrupted({"--db", "amostra", "--format", "json"}, {"KRV_HKCU_FILE=" + registry, "LC_ALL=C", "LANG=C"}, 700);
    release = true;
    EXPECT_EQ(run.Exit, 130) << run.Err;
    EXPECT_EQ(run.Err, "kalvo-stock: interrompido\n");
    EXPECT_TRUE(run.Out.empty());
}

} // namespace
} // namespace kalvo
