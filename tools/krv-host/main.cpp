// krv-host: a small host program that does with the module what the ERP does.
//   krv-host [--module PATH] --db NAME [--user U] [--caption C] [--calculate] [--totals] [--screenshot FILE]
// The password comes from $KRV_PASSWORD.
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tools/krv-host/HostMainWindow.h"

namespace {

QString DefaultModule() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/libKalvo.so");
    if (QFileInfo::exists(beside)) return beside;
    return QStringLiteral(KALVO_MODULE_PATH);
}

// Without a person at the screen, every message box is written to standard error and closed.
void AnswerBoxesUnattended() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        std::fprintf(stderr, "krv-host: caixa \"%s\": %s\n", box->windowTitle().toLocal8Bit().constData(),
                     box->text().toLocal8Bit().constData());
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->reject();
    });
    timer->start(50);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krv-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Abre o módulo como o programa hospedeiro o abre."));
    parser.addHelpOption();
    const QCommandLineOption module(QStringLiteral("module"), QStringLiteral("Biblioteca do módulo."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("Banco de dados."), QStringLiteral("NAME"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuário do banco."), QStringLiteral("U"),
                                  QStringLiteral("SYSDBA"));
    const QCommandLineOption caption(QStringLiteral("caption"), QStringLiteral("Título do módulo."),
                                     QStringLiteral("C"), QStringLiteral("Estoque de Produtos"));
    const QCommandLineOption calculate(QStringLiteral("calculate"), QStringLiteral("Pressiona \"Calcular\" ao abrir."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Salva a janela em PNG depois da cópia e termina."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption totals(QStringLiteral("totals"),
                                    QStringLiteral("Depois de \"Calcular\", escreve os quatro totais da tela."));
    parser.addOptions({module, db, user, caption, calculate, totals, screenshot});
    parser.process(app);

    kalvo::THostOptions options;
    options.Module = parser.isSet(module) ? parser.value(module) : DefaultModule();
    options.Database = parser.value(db);
    options.User = parser.value(user);
    options.Password = qEnvironmentVariable("KRV_PASSWORD");
    options.Caption = parser.value(caption);
    options.Calculate = parser.isSet(calculate);
    options.Totals = parser.isSet(totals);
    options.Screenshot = parser.value(screenshot);

    std::unique_ptr<kalvo::TModuleLibrary> library;
    try {
        library = std::make_unique<kalvo::TModuleLibrary>(options.Module.toStdString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "krv-host: %s: %s\n", options.Module.toLocal8Bit().constData(), error.what());
        return 1;
    }

    kalvo::THostMainWindow window(options, std::move(library));
    window.show();
    const bool scripted = options.Calculate || options.Totals || !options.Screenshot.isEmpty();
    if (scripted) AnswerBoxesUnattended();
    if (!options.Database.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, scripted] {
            window.OpenModule();
            if (scripted) QTimer::singleShot(200, &window, [&window] { window.RunScript(); });
        });
    }
    return app.exec();
}
