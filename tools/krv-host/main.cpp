// krv-host: a small host program that does with the module what the ERP does.
//   krv-host [--module PATH] --db NAME [--user U] [--caption C] [--calculate] [--totals] [--screenshot FILE]
// The password comes from $KRV_PASSWORD. Ctrl-C or SIGTERM closes the screen as "Fechar módulo"
// does and ends the program; --calculate, --totals and --screenshot runs never wait for a person:
// message boxes go to standard error and make the run fail.
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "screen/QtNoise.h"
#include "tools/common/ToolScreen.h"
#include "tools/common/ToolSignals.h"
#include "tools/krv-host/HostMainWindow.h"

namespace {

// The library beside the program wins over the path built in as KALVO_MODULE_PATH. The latter is
// returned unchecked, so a missing file shows up only when main builds TModuleLibrary.
// applicationDirPath() needs the application object, so call this only after QApplication exists.
QString DefaultModule() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/libKalvo.so");
    if (QFileInfo::exists(beside)) return beside;
    return QStringLiteral(KALVO_MODULE_PATH);
}

constexpr const char* UsageText = "uso: krv-host [--module BIBLIOTECA] --db BANCO [--user USUÁRIO]\n"
                                  "              [--caption TÍTULO] [--calculate] [--totals]\n"
                                  "              [--screenshot ARQUIVO.png]\n"
                                  "\n"
                                  "Abre o módulo como o programa hospedeiro o abre: o menu do módulo, a tela na\n"
                                  "área central.\n"
                                  "  --module BIBLIOTECA   a biblioteca do módulo (padrão: libKalvo.so ao lado do\n"
                                  "                        programa)\n"
                                  "  --db BANCO            banco de dados passado ao módulo\n"
                                  "  --user USUÁRIO        usuário do banco (padrão SYSDBA); a senha vem de\n"
                                  "                        KRV_PASSWORD\n"
                                  "  --caption TÍTULO      título do módulo (padrão \"Estoque de Produtos\")\n"
                                  "  --calculate           pressiona \"Calcular\" ao abrir e termina\n"
                                  "  --totals              depois de \"Calcular\", escreve os quatro totais da tela\n"
                                  "  --screenshot ARQUIVO  salva a janela em PNG depois da cópia e termina\n"
                                  "Com --calculate, --totals ou --screenshot ninguém precisa clicar: as caixas de\n"
                                  "mensagem vão para a saída de erros e a execução termina com erro. Sem tela\n"
                                  "(DISPLAY), use xvfb-run ou QT_QPA_PLATFORM=offscreen. Ctrl-C fecha a tela como\n"
                                  "\"Fechar módulo\".\n";

// Compares whole words of the raw argv, at any position, so a help request wins even when the rest
// of the command line is wrong.
bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-?")) return true;
    return false;
}

// What was wrong with the command line, in Portuguese: Qt's parser words its errors in English.
QString ParseFailure(const QCommandLineParser& parser, const QStringList& arguments,
                     const QList<QCommandLineOption>& valued) {
    // Qt reports unknown names without their dashes, so these are put back by length: --foo gives
    // the name "foo" and is shown as --foo. With Qt's default parsing -foo is read as the letters
    // f, o, o, and the message names -f.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return QStringLiteral("opção desconhecida: ") + (name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) +
               name;
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("argumento inesperado: ") + parser.positionalArguments().first();
    // Otherwise an option that takes a value came last, without one.
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    // For "krv-host --db" the last argument equals "--" plus the name "db", which gives "--db
    // precisa de um valor".
    for (const QCommandLineOption& option : valued)
        for (const QString& name : option.names())
            if (last == QStringLiteral("--") + name || last == QStringLiteral("-") + name)
                return last + QStringLiteral(" precisa de um valor");
    // What remains is, for example, a closing --calculate=1: a known option given a value it does
    // not take.
    return QStringLiteral("opção inválida: ") + last;
}

// Raised by the timer below and read by main after the event loop ends: in a scripted run a single
// box is enough for exit status 1.
int BoxesAnswered = 0;

// Without a person at the screen, every message box is written to standard error and closed.
void AnswerBoxesUnattended() {
    auto* timer = new QTimer(qApp);
    // A modal box runs an event loop of its own, in which this timer still fires. So the box is
    // answered while the code that opened it is still waiting for the result.
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        std::fprintf(stderr, "krv-host: caixa \"%s\": %s\n", box->windowTitle().toLocal8Bit().constData(),
                     box->text().toLocal8Bit().constData());
        ++BoxesAnswered;
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->reject();
    });
    timer->start(50);
}

} // namespace

// Status 2 means a wrong command line; 1 means the module did not load, a script step failed or a
// box appeared in a scripted run. An interrupt caught by the end of the loop replaces these with
// the signal's own status.
int main(int argc, char** argv) {
    // Before the application object: --help needs no display.
    if (AsksForHelp(argc, argv)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    // Ctrl-C / SIGTERM: close the screen from outside, as "Fechar módulo" does, then end.
    kalvo::THostMainWindow* target = nullptr;
    // The handler holds target by reference, so it sees the window that main stores there later.
    // Before QApplication exists there is no loop to end and it returns. Afterwards the queued
    // call moves the work to the application's thread, whichever thread the handler runs on.
    kalvo::TSignalWatch interrupt(
        [&target](int) {
            if (!qApp) return;
            QMetaObject::invokeMethod(
                qApp,
                [&target] {
                    // Null until the window is built and again once the loop has ended; an
                    // interrupt that finds no window only quits.
                    if (target) target->CloseModule();
                    // Quitting waits for a later turn of the event loop instead of following the
                    // close request directly.
                    QTimer::singleShot(0, qApp, &QApplication::quit);
                },
                Qt::QueuedConnection);
        },
        std::chrono::milliseconds(2000), "krv-host: interrompido");

    kalvo::QuietQtNoise();
    kalvo::TScreenStart screen("krv-host");
    QApplication app(argc, argv);
    screen.Started();
    QCoreApplication::setApplicationName(QStringLiteral("krv-host"));

    QCommandLineParser parser;
    const QCommandLineOption module(QStringLiteral("module"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("NAME"));
    // value() returns this default when the option is absent; db has none, so a missing --db reads
    // as empty text.
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("U"), QStringLiteral("SYSDBA"));
    const QCommandLineOption caption(QStringLiteral("caption"), QString(), QStringLiteral("C"),
                                     QStringLiteral("Estoque de Produtos"));
    const QCommandLineOption calculate(QStringLiteral("calculate"), QString());
    const QCommandLineOption totals(QStringLiteral("totals"), QString());
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE"));
    parser.addOptions({module, db, user, caption, calculate, totals, screenshot});
    // parse() only reports failure, where process() would print Qt's own message and exit. Stray
    // words such as "krv-host foo" are no error to parse(), hence the second test.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        // The list must hold every option that takes a value. One left out would be reported as
        // "opção inválida" when its value is missing.
        const QString what =
            ParseFailure(parser, QCoreApplication::arguments(), {module, db, user, caption, screenshot});
        std::fprintf(stderr, "krv-host: %s; veja krv-host --help\n", what.toLocal8Bit().constData());
        return 2;
    }

    kalvo::THostOptions options;
    options.Module = parser.isSet(module) ? parser.value(module) : DefaultModule();
    options.Database = parser.value(db);
    options.User = parser.value(user);
    options.Password = qEnvironmentVariable("KRV_PASSWORD");
    options.Caption = parser.value(caption);
    options.Calculate = parser.isSet(calculate);
    options.Totals = parser.isSet(totals);
    options.Screenshot = parser.value(screenshot);
    const bool scripted = options.Calculate || options.Totals || !options.Screenshot.isEmpty();
    // Without a database the module is never opened and RunScript never scheduled, so a scripted
    // run would sit in the event loop with nothing to end it.
    if (scripted && options.Database.isEmpty()) {
        std::fprintf(stderr, "krv-host: --calculate, --totals e --screenshot precisam de --db; veja krv-host --help\n");
        return 2;
    }

    std::unique_ptr<kalvo::TModuleLibrary> library;
    try {
        library = std::make_unique<kalvo::TModuleLibrary>(options.Module.toStdString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "krv-host: %s: %s\n", options.Module.toLocal8Bit().constData(), error.what());
        return 1;
    }

    // The window takes over the library, and library is null from here on. Declared after app, the
    // window is destroyed before it, as Qt requires of widgets.
    kalvo::THostMainWindow window(options, std::move(library));
    target = &window;
    window.show();
    // Started before the module opens, so that boxes raised during OpenModule are answered too.
    if (scripted) AnswerBoxesUnattended();
    if (!options.Database.isEmpty()) {
        // The zero delay puts the opening inside app.exec(), where a quit takes effect; before
        // exec() it would be lost. RunScript follows 200 ms after OpenModule returns. Without --db
        // the window just stays open with its menu.
        QTimer::singleShot(0, &window, [&window, scripted] {
            window.OpenModule();
            if (scripted) QTimer::singleShot(200, &window, [&window] { window.RunScript(); });
        });
    }
    const int result = app.exec();
    target = nullptr;
    // The order sets the priority: an interrupted scripted run that also answered a box ends with
    // the signal's status, not 1. The box count and ScriptFailed() matter only when the loop
    // itself ended with 0.
    if (kalvo::TSignalWatch::Received()) return kalvo::TSignalWatch::ExitStatus();
    if (result != 0) return result;
    return scripted && (BoxesAnswered > 0 || window.ScriptFailed()) ? 1 : 0;
}
