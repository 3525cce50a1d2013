// kalvo-stock: runs the stock screen's "Calcular" in batch and prints the rows of the view and the
// four totals. The password comes from KRV_PASSWORD or --password-file, never from the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "screen/StockReport.h"
#include "stock/StockExport.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"
#include "tools/kalvo-stock/StockOutput.h"

namespace kalvo {
namespace {

constexpr const char* UsageText =
    "usage: kalvo-stock --db NAME [--user U] [--password-file FILE] [--all-time]\n"
    "                   [--bands normal,30000,40000] [--sort FIELD] [--today YYYY-MM-DD]\n"
    "                   [--format table|csv|json|pdf|xlsx] [-o FILE]\n"
    "The password is read from KRV_PASSWORD or from the first line of --password-file.\n";

struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TOptions {
    std::string Database;
    std::string User = "SYSDBA";
    std::string PasswordFile;
    bool AllTime = false;
    std::optional<std::string> Bands;
    std::string Sort;
    std::optional<TDateTime> Today;
    std::string Format = "table";
    std::string Output;
};

// Counts the error boxes on their way to stderr: a run that showed one has failed.
class TBatchDialogs : public TStderrDialogs {
public:
    int Errors = 0;
    void MessageDlg(const std::string& text, TMsgDlgType type) override {
        Errors += type == TMsgDlgType::mtError;
        TStderrDialogs::MessageDlg(text, type);
    }
    void MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type) override {
        Errors += type == TMsgDlgType::mtError;
        TStderrDialogs::MessageBox(text, caption, type);
    }
};

TDateTime ParseDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || !IsValidDate(y, m, d))
        throw TUsageError("--today: not a date YYYY-MM-DD: " + text);
    return EncodeDate(y, m, d);
}

TOptions ParseArguments(int argc, char** argv) {
    TOptions options;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw TUsageError(std::string(argv[i]) + " needs a value");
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
        else if (arg == "--password" || arg.rfind("--password=", 0) == 0)
            throw TUsageError("the password is never taken from the command line: use KRV_PASSWORD or --password-file");
        else if (arg == "-h" || arg == "--help") {
            std::cout << UsageText;
            std::exit(0);
        } else
            throw TUsageError("unknown argument: " + arg);
    }
    if (options.Database.empty()) throw TUsageError("--db is required");
    if (options.Format != "table" && options.Format != "csv" && options.Format != "json" && options.Format != "pdf" &&
        options.Format != "xlsx")
        throw TUsageError("--format must be table, csv, json, pdf or xlsx");
    if ((options.Format == "pdf" || options.Format == "xlsx") && options.Output.empty())
        throw TUsageError("--format " + options.Format + " needs -o FILE");
    return options;
}

struct TBands {
    bool Normal = false, B30000 = false, B40000 = false;
};

TBands ParseBands(const std::string& list) {
    TBands bands;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == "normal")
            bands.Normal = true;
        else if (item == "30000")
            bands.B30000 = true;
        else if (item == "40000")
            bands.B40000 = true;
        else if (!item.empty())
            throw TUsageError("--bands: unknown band " + item + " (normal, 30000, 40000)");
    }
    return bands;
}

std::string ReadPassword(const TOptions& options) {
    if (!options.PasswordFile.empty()) {
        std::ifstream file(options.PasswordFile, std::ios::binary);
        if (!file) throw Exception("cannot read the password file " + options.PasswordFile);
        std::string line;
        std::getline(file, line);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return line;
    }
    const char* env = std::getenv("KRV_PASSWORD");
    return env ? env : "";
}

int Run(int argc, char** argv) {
    const TOptions options = ParseArguments(argc, argv);
    auto dialogs = std::make_unique<TBatchDialogs>();
    TBatchDialogs& shown = *dialogs;
    Application().SetDialogs(std::move(dialogs));
    Application().FormatSettings = TFormatSettings::FromUserLocale();

    if (!options.Sort.empty()) {
        TStockSession probe;
        if (probe.Table.FindFieldIndex(options.Sort) < 0) throw TUsageError("--sort: no column " + options.Sort);
    }
    const TBands bands = options.Bands ? ParseBands(*options.Bands) : TBands{};

    TStockSession session;
    session.Last90DaysChecked = !options.AllTime;
    session.Figures().FixedToday = options.Today;
    const bool progress = isatty(STDERR_FILENO) != 0;
    if (progress) {
        session.OnProgress = [](int position, int maximum) {
            const int percent = maximum > 0 ? position * 100 / maximum : 0;
            std::fprintf(stderr, "\r[%-40s] %3d%%",
                         std::string(static_cast<std::size_t>(percent * 40 / 100), '#').c_str(), percent);
            std::fflush(stderr);
        };
    }
    session.Connect(options.Database, options.User, ReadPassword(options));
    if (!session.Database.Connected()) throw Exception("not connected to " + options.Database);
    session.Calculate();
    if (progress) std::fprintf(stderr, "\r%50s\r", "");
    if (options.Bands) session.SelectBands(bands.Normal, bands.B30000, bands.B40000);
    if (!options.Sort.empty()) session.SortByTitle(options.Sort);
    if (shown.Errors > 0) return 1;

    if (options.Format == "pdf") {
        ExportStockReportPdf(session.Table, options.Output);
        return 0;
    }
    if (options.Format == "xlsx") {
        WriteStockXlsx(options.Output, {session.Table, AllExportColumns(session.Table), session.Totals(), {}});
        return 0;
    }
    std::ofstream file;
    if (!options.Output.empty()) {
        file.open(options.Output, std::ios::binary);
        if (!file) throw Exception("cannot write " + options.Output);
    }
    std::ostream& out = options.Output.empty() ? std::cout : file;
    const TStockReportData data{session.Table, session.Totals(),
                                StockParamsFor(!options.AllTime, options.Today ? *options.Today : Date())};
    if (options.Format == "csv")
        WriteStockCsv(out, TStockExport{session.Table, AllExportColumns(session.Table), session.Totals(), {}});
    else if (options.Format == "json")
        WriteStockJson(out, data);
    else
        WriteStockTable(out, data, Application().FormatSettings);
    out.flush();
    if (!out) throw Exception("cannot write the output");
    return 0;
}

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    try {
        return kalvo::Run(argc, argv);
    } catch (const kalvo::TUsageError& e) {
        std::cerr << "kalvo-stock: " << e.what() << '\n' << kalvo::UsageText;
        return 2;
    } catch (const std::exception& e) {
        std::string message = e.what();
        for (char& c : message)
            if (c == '\r' || c == '\n') c = ' ';
        std::cerr << "kalvo-stock: " << message << '\n';
        return 1;
    }
}
