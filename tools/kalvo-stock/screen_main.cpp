// kalvo-stock-screen: opens the stock screen on its own, in a small window, for the demo and for a
// look at the screen without a host program. --calculate presses "Calcular" once the screen is up;
// --screenshot FILE saves the window as PNG after that and quits.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/app/Application.h"
#include "screen/QtTranslations.h"
#include "screen/UKalvo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kalvo::InstallQtTranslations();
    std::string db, user = "SYSDBA", screenshot;
    bool calculate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc)
            db = argv[++i];
        else if (arg == "--user" && i + 1 < argc)
            user = argv[++i];
        else if (arg == "--calculate")
            calculate = true;
        else if (arg == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else {
            std::cerr << "usage: kalvo-stock-screen --db NAME [--user U] [--calculate] [--screenshot FILE]\n"
                         "The password is read from KRV_PASSWORD.\n";
            return 2;
        }
    }
    if (db.empty()) {
        std::cerr << "kalvo-stock-screen: --db is required\n";
        return 2;
    }
    kalvo::Application().FormatSettings = kalvo::TFormatSettings::FromUserLocale();
    auto* form = new kalvo::TFormPrincipal();
    form->SetCaption("Estoque de Produtos");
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
    QObject::connect(form, &QObject::destroyed, &app, &QApplication::quit);
    form->show();
    if (calculate || !screenshot.empty()) {
        QTimer::singleShot(200, form, [form, calculate, screenshot] {
            if (calculate) form->AdvGlowButton1->click();
            if (!screenshot.empty()) {
                QCoreApplication::processEvents();
                if (!form->grab().save(QString::fromStdString(screenshot)))
                    std::cerr << "cannot save " << screenshot << '\n';
                QCoreApplication::quit();
            }
        });
    }
    return app.exec();
}
