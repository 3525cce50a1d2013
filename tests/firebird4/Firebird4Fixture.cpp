#include "tests/firebird4/Firebird4Fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/app/DateTime.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"
#include "tests/server/program_fixture.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo::fb4test {

namespace {

testsupport::TTempDir& Folder() {
    static testsupport::TTempDir folder("kalvo-fb4test");
    return folder;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string DateText(double daysAgo) {
    const TDateParts d = DecodeDate(TDateTime{DateOf(Date()).Value - daysAgo});
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return text;
}

// "12.34" from hundredths (or thousandths with `decimals` 3).
std::string Fixed(long long units, int decimals) {
    long long scale = decimals == 3 ? 1000 : 100;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", units < 0 ? "-" : "", std::llabs(units) / scale, decimals,
                  std::llabs(units) % scale);
    return text;
}

// A small stock database of the given column types: every band and its edges, stock of every
// sign, orders inside and outside the 90 days, and, for BIGINT quantities, lines past 32 bits.
void CreateTypedStockDatabase(const TStockShape& shape, const std::string& databaseName) {
    TIBDatabase database;
    database.DatabaseName = databaseName;
    database.Params.Add("user_name=SYSDBA");
    database.Params.Add(std::string("password=") + Password);
    database.CreateDatabase("PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    const std::string money = shape.Money, quantity = shape.Quantity;
    database.ExecuteImmediate("CREATE TABLE PRODUTOS (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30),"
                              " TIPO VARCHAR(30), FABRICANTE VARCHAR(30), COR VARCHAR(3), PRECO_FABRICA " +
                              money + ", ESTOQUE_ATUAL INTEGER)");
    database.ExecuteImmediate("CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER NOT NULL PRIMARY KEY, DATA DATE)");
    database.ExecuteImmediate("CREATE TABLE PEDIDOS_PRODUTOS (CODIGO INTEGER NOT NULL, COD_PEDIDO INTEGER NOT NULL,"
                              " VALOR_UNITARIO " +
                              money + ", QUANTIDADE " + quantity + ", CUSTO " + money + ")");
    database.ExecuteImmediate("CREATE INDEX IX_PEDIDOS_PRODUTOS_CODIGO ON PEDIDOS_PRODUTOS (CODIGO)");
    database.ExecuteImmediate("CREATE INDEX IX_PEDIDOS_MESTRE_DATA ON PEDIDOS_MESTRE (DATA)");

    std::vector<int> codes = {-1, 0, 29999, 30000, 39999, 40000, 49999, 50000, 60000, 75000};
    for (int i = 1; i < 200; ++i) codes.push_back(i * 249);
    const bool wholeQuantities = quantity.find("NUMERIC") == std::string::npos;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.StartTransaction();
    TIBSQL product(database, transaction);
    product.Prepare("INSERT INTO PRODUTOS VALUES (:c, :n, :t, :f, :cor, :p, :e)");
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const long long cents = 50 + static_cast<long long>((i * 3797) % 250000);
        product.SetParam(0, std::int32_t{codes[i]});
        product.SetParam(1, "Produto " + std::to_string(codes[i]) + (i % 3 == 0 ? " ção" : ""));
        product.SetParam(2, std::string(i % 2 ? "Ferragens" : "Elétrica"));
        product.SetParam(3, std::string("Irmãos Albuquerque"));
        product.SetParam(4, std::string(i % 4 ? "AZ" : "VM"));
        product.SetParam(5, Fixed(cents, 2));
        product.SetParam(6, std::int32_t{static_cast<std::int32_t>(i * 13 % 61) - 12});
        product.Execute();
    }
    TIBSQL order(database, transaction);
    order.Prepare("INSERT INTO PEDIDOS_MESTRE VALUES (:p, :d)");
    constexpr int orders = 120;
    for (int o = 1; o <= orders; ++o) {
        order.SetParam(0, std::int32_t{o});
        order.SetParam(1, DateText((o * 7) % 400));
        order.Execute();
    }
    TIBSQL line(database, transaction);
    line.Prepare("INSERT INTO PEDIDOS_PRODUTOS VALUES (:c, :p, :v, :q, :k)");
    for (int l = 0; l < 900; ++l) {
        const std::size_t product = static_cast<std::size_t>(l * 7) % codes.size();
        const long long cents = 50 + static_cast<long long>((product * 3797) % 250000);
        line.SetParam(0, std::int32_t{codes[product]});
        line.SetParam(1, std::int32_t{l % orders + 1});
        line.SetParam(2, Fixed(cents * 13 / 10, 2));
        long long units = (l * 11) % 40 + 1;
        if (wholeQuantities && l % 97 == 0) units = 3000000000LL + l; // SUM past INTEGER, and past 32 bits
        line.SetParam(3, wholeQuantities ? std::to_string(units) : Fixed(units * 1000 + (l % 8) * 125, 3));
        line.SetParam(4, Fixed(cents * 9 / 10, 2));
        line.Execute();
    }
    transaction.Commit();
    database.Close();
}

} // namespace

testsupport::TFirebird4Server& Firebird4() {
    static std::unique_ptr<testsupport::TFirebird4Server> server = [] {
        // krv-sampledb's generator names only the user; the client takes the password from here.
        setenv("ISC_USER", "SYSDBA", 1);
        setenv("ISC_PASSWORD", Password, 1);
        return std::make_unique<testsupport::TFirebird4Server>(Password);
    }();
    return *server;
}

bool UsingFirebird4Client() { return std::getenv("KALVO_FIREBIRD4_CLIENT") != nullptr; }

std::string LocalPath(const std::string& name) { return (Folder().Path() / name).string(); }

const std::vector<TStockShape>& StockShapes() {
    static const std::vector<TStockShape> shapes = {
        {"padrao", nullptr, nullptr},
        {"numeric_numeric", "NUMERIC(15,2)", "NUMERIC(15,3)"},
        {"numeric_bigint", "NUMERIC(15,2)", "BIGINT"},
    };
    return shapes;
}

void CreateShapeDatabase(const TStockShape& shape, const std::string& databaseName) {
    if (shape.Money) return CreateTypedStockDatabase(shape, databaseName);
    TSampleOptions options;
    options.Products = 400;
    options.Lines = 6000;
    options.File = databaseName;
    CreateSampleDatabase(options);
}

TAppServer::TAppServer(const std::string& databaseName) {
    FPort = servertest::FreeLoopbackPort();
    std::vector<std::string> arguments = {"--database", "KRV=" + databaseName};
    if (databaseName.find(':') == std::string::npos) {
        // An embedded database: the server checks the password itself.
        const std::string users = LocalPath("users-" + std::to_string(FPort));
        servertest::WriteUsersFile(users, {{"SYSDBA", Password}});
        arguments.insert(arguments.end(), {"--users", users});
    }
    const std::string log = LocalPath("appserver-" + std::to_string(FPort) + ".log");
    const char* loader = std::getenv("KALVO_FIREBIRD4_LOADER");
    if (UsingFirebird4Client() && loader) {
        // The server with Firebird 4's client, through the root's loader as this process runs.
        std::istringstream words(loader);
        std::vector<std::string> argv{std::istream_iterator<std::string>(words), {}};
        argv.insert(argv.end(), {servertest::ServerBinary, "--listen", "127.0.0.1:" + std::to_string(FPort)});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        FPid = fork();
        if (FPid == 0) {
            std::freopen(log.c_str(), "w", stderr);
            std::vector<char*> args;
            for (std::string& word : argv) args.push_back(word.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    } else {
        FPid = servertest::StartProgram(FPort, arguments, log);
    }
    if (servertest::FirstLoginAnswer(FPort, Password) != "true")
        ADD_FAILURE() << "krv-appserver did not log in: " << servertest::ReadAll(log);
}

TAppServer::~TAppServer() {
    if (FPid > 0) servertest::WaitProgram(FPid, true);
}

const std::string& Today() {
    static const std::string today = DateText(0);
    return today;
}

std::string KalvoStockCsv(const std::string& database, bool allTime, int appServerPort, bool firebird4Client) {
    const std::string registry = LocalPath("HKCU-" + std::to_string(appServerPort) + ".reg");
    {
        std::ofstream file(registry, std::ios::trunc);
        file << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n";
        if (appServerPort)
            file << "\"WebServerActive\"=\"1\"\r\n\"URLBase\"=\"http://127.0.0.1:" << appServerPort << "\"\r\n";
    }
    // With Firebird 4's client the direct run goes through the root's loader as this process does.
    const char* loader = std::getenv("KALVO_FIREBIRD4_LOADER");
    const std::string prefix = firebird4Client && loader && !appServerPort ? std::string(loader) + " " : "";
    const std::string command = "KRV_HKCU_FILE=" + Quoted(registry) + " KRV_PASSWORD=" + Quoted(Password) + " " +
                                prefix + Quoted(KALVO_STOCK_BINARY) + " --db " + Quoted(database) +
                                " --user SYSDBA --sort Codigo --today " + Today() + (allTime ? " --all-time" : "") +
                                " --format csv 2>&1";
    const testsupport::TShellRun run = testsupport::RunShell(command);
    if (run.ExitCode != 0) return "exit " + std::to_string(run.ExitCode) + ": " + run.Output;
    return run.Output;
}

} // namespace kalvo::fb4test
