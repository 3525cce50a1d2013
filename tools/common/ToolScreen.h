#pragma once
// The start of a tool's Qt application without a screen to open: Qt ends such a program with
// abort() after three English lines. TScreenStart, made just before the QApplication, holds Qt's
// messages while the application starts; when it cannot (no display, or one that does not answer),
// the tool ends with one Portuguese line and status 1.
//
//     kalvo::TScreenStart screen("kalvo-stock-screen");
//     QApplication app(argc, argv);
//     screen.Started(); // the held messages go out as usual
#include <string>

namespace kalvo {

class TScreenStart {
public:
    explicit TScreenStart(std::string tool);
    ~TScreenStart();
    TScreenStart(const TScreenStart&) = delete;
    TScreenStart& operator=(const TScreenStart&) = delete;

    // The application stands: Qt's messages go back to their handler, the held ones first.
    void Started();
};

// What the tool says when no screen can be had, without its name: the display it tried and what to
// do instead.
std::string NoScreenText();

} // namespace kalvo
