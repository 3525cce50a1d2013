#pragma once
// The ERP's side of the module under Wine, for the Windows tests: a plain Win32 host window with a
// child area the screen goes into, the host's own message loop (no Qt loop) run with a Pascal host's
// x87 control word, the host strings CallProc takes, SetLibOpen/ResetLibOpen exported by the test
// program and noted, keys typed through the system's input queue, and every message box the module
// shows noted and answered with its first button.
//
// The module is reached either through its entry points linked into the test program (LinkedModule,
// in LinkedModule.cpp, which such a program compiles) or through Kalvo.dll loaded by path and called with the register
// convention, as the ERP does (KalvoDll). A test derives its fixture and passes one of them:
//   class Win32Host : public test::TWin32HostFixture {
//   protected:
//       Win32Host() : TWin32HostFixture(test::LinkedModule()) {}
//   };
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace kalvo::test {

// A host string: reference count, length, code page 1252 bytes, zero; passed as its first character,
// null for the empty text.
class THostText {
public:
    explicit THostText(const std::string& cp1252);
    const char* Text() const { return FBytes.size() > 9 ? FBytes.data() + 8 : nullptr; }

private:
    std::vector<char> FBytes;
};

// A Pascal host's x87 control word: invalid operation, zero divide and overflow unmasked.
constexpr std::uint16_t HostX87 = 0x1372;
std::uint16_t X87();
void SetX87(std::uint16_t word);

// A key as the keyboard gives it, through the system's input queue, with Ctrl and Shift held around it.
void PressKey(WORD key, bool control = false, bool shift = false);

// A message box the module showed, as the person at the screen saw it.
struct TAnsweredBox {
    std::string Text;
    QMessageBox::Icon Icon;
    std::vector<std::string> Buttons; // their texts, in order
};

// The module's entries the fixture calls: CallProc's eight arguments and NewPosition.
using TCallProc = void (*)(const char* caption, std::intptr_t parentWindow, std::int32_t token, std::int32_t reserved4,
                           const char* databaseName, const char* userName, const char* password, const char* reserved8);
struct TModuleEntries {
    TCallProc CallProc = nullptr;
    void (*NewPosition)() = nullptr;
};

// The entries linked into the test program. Such a program holds the module's code itself, so the
// plugins folder the module adds from its own location is not beside it: this names the one in dist/.
TModuleEntries LinkedModule();

// Kalvo.dll at `path` (a Windows path), loaded once as the ERP loads it (the DLLs beside it found from
// its folder), its CallProc and NewPosition exports called with the register convention. Fails the
// test and returns empty entries when the library or an export is missing.
TModuleEntries KalvoDll(const std::string& path);

class TWin32HostFixture : public ::testing::Test {
protected:
    explicit TWin32HostFixture(TModuleEntries module, int width = 900, int height = 600);

    static void SetUpTestSuite();
    void SetUp() override;
    // Closes the screen if it is still open and destroys the host window.
    void TearDown() override;

    // The host's own loop for `milliseconds`, with the host's control word in force as in the ERP.
    static void Pump(int milliseconds);

    // CallProc with the host's control word, the screen going into the area; then 200 ms of the
    // host's loop. Returns the control word the call left.
    std::uint16_t CallProc(const std::string& caption, const std::string& database, std::int32_t token,
                           const std::string& user = "SYSDBA", const std::string& password = "masterkey");
    // NewPosition as the ERP calls it after a resize. Returns the control word it left.
    std::uint16_t NewPosition();
    // The screen closed from outside by its window handle, as the ERP's close message reaches it.
    void CloseScreen();

    HWND HostWindow() const { return FWindow; }
    HWND Area() const { return FArea; }
    // The module's screen: the newest native child of the area.
    HWND Screen() const;
    // The screen's Qt widget, or null; qobject_cast it to the form's class where that is linked in.
    QWidget* ScreenWidget() const;
    // The screen's child of that class and object name; a missing one fails the test and gives null.
    template <class T>
    T* Widget(const char* name) const {
        QWidget* screen = ScreenWidget();
        T* widget = screen ? screen->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The screen's top-left at the area's, its size the area's client size.
    void ExpectScreenFillsArea() const;

    // Since SetUp: the boxes shown, and the tokens the module gave SetLibOpen and ResetLibOpen.
    static const std::vector<TAnsweredBox>& Boxes();
    static std::vector<std::string> BoxTexts();
    static const std::vector<std::int32_t>& Opened();
    static const std::vector<std::int32_t>& Closed();
    // Leaves the boxes to the test (a box it reads and answers itself) until called again with false.
    static void HoldBoxes(bool hold);

private:
    TModuleEntries FModule;
    int FWidth, FHeight;
    UINT_PTR FAnswering = 0;
    HWND FWindow = nullptr;
    HWND FArea = nullptr;
};

} // namespace kalvo::test
