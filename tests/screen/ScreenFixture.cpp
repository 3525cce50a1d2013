#include "tests/screen/ScreenFixture.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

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

} // namespace kalvo::screentest
