// kalvo-stock-screen: opens the stock screen on its own, in a small window, for the demo and for a
// look at the screen without a host program. --calculate presses "Calcular" once the screen is up;
// --export FILE runs the screen's own "Exportar..." after that, to an XLSX workbook or a CSV file by
// the name's suffix, as a person's export writes it; --screenshot FILE saves the window as PNG.
// These runs end by themselves and never wait for a person: message boxes go to standard error and
// make the run fail. Ctrl-C or SIGTERM closes the screen as its close button does and ends the
// program.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/app/Application.h"
#include "screen/GridSettings.h"
#include "screen/QtNoise.h"
#include "screen/QtTranslations.h"
#include "screen/StockExportCommand.h"
#include "screen/UKalvo.h"
#include "tools/common/ToolScreen.h"
#include "tools/common/ToolSignals.h"

namespace {

constexpr const char* UsageText = "uso: kalvo-stock-screen --db BANCO [--user USUÁRIO] [--calculate]\n"
                                  "                        [--export ARQUIVO.xlsx|.csv] [--screenshot ARQUIVO.png]\n"
                                  "\n"
                                  "Abre a tela Estoque de Produtos sozinha, numa janela.\n"
                                  "  --db BANCO            banco de dados (no modo multicamadas, o apelido do\n"
                                  "                        servidor)\n"
                                  "  --user USUÁRIO        usuário do banco (padrão SYSDBA); a senha vem de\n"
                                  "                        KRV_PASSWORD\n"
                                  "  --calculate           pressiona \"Calcular\" e termina\n"
                                  "  --export ARQUIVO      \"Calcular\", então \"Exportar...\" para ARQUIVO\n"
                                  "                        (.xlsx ou .csv)\n"
                                  "  --screenshot ARQUIVO  salva a janela em PNG depois disso e termina\n"
                                  "Com --calculate, --export ou --screenshot as caixas de mensagem vão para a saída\n"
                                  "de erros e a execução termina com erro. Sem tela (DISPLAY), use xvfb-run ou\n"
                                  "QT_QPA_PLATFORM=offscreen. Ctrl-C fecha a tela.\n";

// Boxes of an unattended run: written to standard error, counted.
class TUnattendedDialogs : public kalvo::TStderrDialogs {
public:
    int Shown = 0;
    void MessageDlg(const std::string& text, kalvo::TMsgDlgType type) override {
        ++Shown;
        kalvo::TStderrDialogs::MessageDlg(text, type);
    }
    void MessageBox(const std::string& text, const std::string& caption, kalvo::TMsgDlgType type) override {
        ++Shown;
        kalvo::TStderrDialogs::MessageBox(text, caption, type);
    }
};

bool IsSpreadsheetName(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return false;
    std::string suffix = path.substr(dot + 1);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == "xlsx" || suffix == "csv";
}

} // namespace

int main(int argc, char** argv) {
    std::string db, user = "SYSDBA", screenshot, exportFile;
    bool calculate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << UsageText; // before the application object: no display needed
            return 0;
        }
        if (arg == "--db" && i + 1 < argc)
            db = argv[++i];
        else if (arg == "--user" && i + 1 < argc)
            user = argv[++i];
        else if (arg == "--calculate")
            calculate = true;
        else if (arg == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else if (arg == "--export" && i + 1 < argc)
            exportFile = argv[++i];
        else {
            std::cerr << "kalvo-stock-screen: argumento inválido: " << arg << "; veja kalvo-stock-screen --help\n";
            return 2;
        }
    }
    if (db.empty()) {
        std::cerr << "kalvo-stock-screen: --db é obrigatório; veja kalvo-stock-screen --help\n";
        return 2;
    }
    if (!exportFile.empty() && !IsSpreadsheetName(exportFile)) {
        std::cerr << "kalvo-stock-screen: --export quer um arquivo .xlsx ou .csv; veja kalvo-stock-screen --help\n";
        return 2;
    }
    // The export is of the rows "Calcular" brings.
    if (!exportFile.empty()) calculate = true;
    kalvo::TFormPrincipal* form = nullptr;
    kalvo::TSignalWatch interrupt(
        [&form](int) {
            if (!qApp) return;
            QMetaObject::invokeMethod(
                qApp,
                [&form] {
                    if (form) form->close();
                    QTimer::singleShot(0, qApp, &QApplication::quit);
                },
                Qt::QueuedConnection);
        },
        std::chrono::milliseconds(2000), "kalvo-stock-screen: interrompido");
    kalvo::QuietQtNoise();
    kalvo::TScreenStart screen("kalvo-stock-screen");
    QApplication app(argc, argv);
    screen.Started();
    kalvo::InstallQtTranslations();
    const bool unattended = calculate || !screenshot.empty();
    kalvo::Application().FormatSettings = kalvo::TFormatSettings::FromUserLocale();
    form = new kalvo::TFormPrincipal();
    TUnattendedDialogs* boxes = nullptr;
    if (unattended) {
        // The form installed boxes that wait for a click; nobody would give it.
        auto dialogs = std::make_unique<TUnattendedDialogs>();
        boxes = dialogs.get();
        kalvo::Application().SetDialogs(std::move(dialogs));
    }
    form->SetCaption("Estoque de Produtos");
    // The user's widths, column order and sort, as the module's start-up applies them.
    kalvo::ApplyGridSettings(*form, form->Caption());
    form->setWindowFlag(Qt::FramelessWindowHint, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1000, 600);
    const char* password = std::getenv("KRV_PASSWORD");
    kalvo::Application().Guard([&] {
        form->AIBKRV.SetConnected(false);
        form->AIBKRV.DatabaseName = db;
        form->AIBKRV.Params.Clear();
        form->AIBKRV.Params.Add("user_name=" + user);
        form->AIBKRV.Params.Add(std::string("password=") + (password ? password : ""));
        form->AIBKRV.SetConnected(true);
    });
    QObject::connect(form, &QObject::destroyed, &app, [&form] {
        form = nullptr;
        QApplication::quit();
    });
    form->show();
    bool saveFailed = false;
    if (unattended) {
        QTimer::singleShot(200, form, [&form, calculate, screenshot, exportFile, &saveFailed] {
            if (calculate) form->AdvGlowButton1->click();
            if (form && !exportFile.empty()) {
                kalvo::Application().Guard([&] { form->ExportViewTo(exportFile); });
                // The line the screen's status bar shows, whole, for whoever runs the script.
                const kalvo::TStockExportCommand& done = form->ExportCommand();
                if (done.LastFile() == exportFile)
                    std::cout << "kalvo-stock-screen: exportado para " << exportFile << " (" << done.LastRows()
                              << " linhas)" << std::endl;
            }
            if (!screenshot.empty()) {
                QCoreApplication::processEvents();
                if (!form->grab().save(QString::fromStdString(screenshot))) {
                    std::cerr << "kalvo-stock-screen: não foi possível salvar " << screenshot << '\n';
                    saveFailed = true;
                }
            }
            QCoreApplication::quit();
        });
    }
    const int result = app.exec();
    delete form;
    if (kalvo::TSignalWatch::Received()) return kalvo::TSignalWatch::ExitStatus();
    if (result != 0) return result;
    return unattended && (saveFailed || (boxes && boxes->Shown > 0)) ? 1 : 0;
}
