#include "tests/screen/ScreenFixture.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/app/Application.h"

namespace kalvo::screentest {

// The application goes before the process's exit handlers run: Qt's own globals are gone by then.
class TQtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { FApp.reset(); }
    std::unique_ptr<QApplication> FApp;
};

void EnsureQtApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_screen";
    static char* argv[] = {name, nullptr};
    auto* environment = new TQtEnvironment; // gtest owns it
    environment->FApp = std::make_unique<QApplication>(argc, argv);
    ::testing::AddGlobalTestEnvironment(environment);
}

void TFormFixture::SetUp() {
    TScreenFixture::SetUp();
    EnsureQtApplication();
    Form = new TFormPrincipal();
    Form->resize(813, 576);
    Form->show();
    QCoreApplication::processEvents();
    RecordDialogs(); // the form installed Qt's boxes; record them instead
    Form->Figures().FixedToday = SampleToday();
}

void TFormFixture::TearDown() {
    delete Form.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cases that watch the turns of a run install their own hook; the next case starts with the plain one.
    Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(); };
    TScreenFixture::TearDown();
}

void TFormFixture::Connect(const std::string& db) {
    Form->AIBKRV.SetConnected(false);
    Form->AIBKRV.DatabaseName = db;
    Form->AIBKRV.Params.Clear();
    Form->AIBKRV.Params.Add("user_name=SYSDBA");
    Form->AIBKRV.Params.Add("password=");
    Form->AIBKRV.SetConnected(true);
}

} // namespace kalvo::screentest
