/*
 * Plays the host program for the module under test. The fixture makes a window with a child area,
 * passes that area to the module's CallProc, and finds the module's screen as the area's first
 * child. Calls and message pumping run under the host's x87 control word, and a timer answers
 * message boxes meanwhile. Boxes and open or close tokens collect in file-level lists, which SetUp
 * clears, because the callbacks that fill them have no fixture to reach.
 */
#include "Win32HostFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstring>

// PascalCall(fn, regs[3], stackArgs, stackCount, misalign, out[5]): tests/host/regcall/PascalCaller.S.
extern "C" void PascalCall(void* fn, const std::uint32_t* regs, const std::uint32_t* stackArgs,
                           std::uint32_t stackCount, std::uint32_t misalign, std::uint32_t* out);

namespace {

std::vector<std::int32_t> OpenedTokens;
std::vector<std::int32_t> ClosedTokens;
std::vector<kalvo::test::TAnsweredBox> AnsweredBoxes;
bool BoxesHeld = false;

// The person at the screen: every message box the module shows is noted and answered with its first
// button. A thread timer, so it also runs inside the boxes' own loops.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
    // The timer starts before the module is called, so there may be no QApplication yet.
    if (!qApp || BoxesHeld) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    const auto buttons = box->buttons();
    std::vector<std::string> texts;
    // The texts are read and noted before the click, because the click can end the box.
    for (const QAbstractButton* button : buttons) texts.push_back(button->text().toStdString());
    AnsweredBoxes.push_back({box->text().toStdString(), box->icon(), texts});
    if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->reject();
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam holds the new client width and height; the area is kept at that size, so the module's
    // screen sees its parent resize.
    if (message == WM_SIZE) {
        if (HWND area = GetWindow(window, GW_CHILD)) MoveWindow(area, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Kalvo.dll's exports, once it is loaded.
void* DllCallProc = nullptr;
void* DllNewPosition = nullptr;

// The calling convention passes pointers as 32-bit words, which hold a whole pointer only in a
// 32-bit process.
std::uint32_t Word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// CallProc(caption, parent, token in EAX, EDX, ECX; the other five on the stack, the first pushed first).
void DllCallProcThunk(const char* caption, std::intptr_t parentWindow, std::int32_t token, std::int32_t reserved4,
                      const char* databaseName, const char* userName, const char* password, const char* reserved8) {
    // Word order matters: these three go to the registers, and the five below to the stack in the
    // order listed.
    const std::uint32_t regs[3] = {Word(caption), static_cast<std::uint32_t>(parentWindow),
                                   static_cast<std::uint32_t>(token)};
    const std::uint32_t stack[5] = {static_cast<std::uint32_t>(reserved4), Word(databaseName), Word(userName),
                                    Word(password), Word(reserved8)};
    std::uint32_t out[5] = {};
    PascalCall(DllCallProc, regs, stack, 5, 0, out);
}

void DllNewPositionThunk() {
    const std::uint32_t none[3] = {0, 0, 0};
    std::uint32_t out[5] = {};
    PascalCall(DllNewPosition, none, nullptr, 0, 0, out);
}

} // namespace

// The host program's exports, called by the module with the token in EAX.
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void SetLibOpen(std::int32_t token) {
    OpenedTokens.push_back(token);
}
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void ResetLibOpen(std::int32_t token) {
    ClosedTokens.push_back(token);
}

namespace kalvo::test {

// Builds a Pascal long string by hand: a reference count of -1, which marks a constant that is not
// counted or freed, then the length, then the text at offset 8. "AB" takes 8 + 2 + 1 = 11 bytes,
// the last being the zero left by the fill.
THostText::THostText(const std::string& cp1252) : FBytes(8 + cp1252.size() + 1, '\0') {
    const std::int32_t count = -1, length = static_cast<std::int32_t>(cp1252.size());
    std::memcpy(FBytes.data(), &count, 4);
    std::memcpy(FBytes.data() + 4, &length, 4);
    std::memcpy(FBytes.data() + 8, cp1252.data(), cp1252.size());
}

// Reads the x87 control word, which holds the precision, rounding and exception masks of the
// calling thread.
std::uint16_t X87() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetX87(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Modifiers go down before the key and come up after it in reverse order; with both, that makes
// six events. One SendInput call keeps other input from falling between them.
void PressKey(WORD key, bool control, bool shift) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (control) add(VK_CONTROL, false);
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    if (control) add(VK_CONTROL, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Loads the library once per process: after a success, later calls keep that module whatever path
// they give, while a failed load is tried again. The altered search path lets the library's own
// folder supply its dependencies. On failure the empty result makes SetUp stop at its first check.
TModuleEntries KalvoDll(const std::string& path) {
    static HMODULE module = nullptr;
    if (!module) module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        ADD_FAILURE() << path << ": not loaded (error " << GetLastError() << ")";
        return {};
    }
    DllCallProc = reinterpret_cast<void*>(GetProcAddress(module, "CallProc"));
    DllNewPosition = reinterpret_cast<void*>(GetProcAddress(module, "NewPosition"));
    if (!DllCallProc || !DllNewPosition) {
        ADD_FAILURE() << path << ": no CallProc or NewPosition export";
        return {};
    }
    // The thunks give the exports an ordinary C++ signature and do the register passing inside.
    return {DllCallProcThunk, DllNewPositionThunk};
}

TWin32HostFixture::TWin32HostFixture(TModuleEntries module, int width, int height)
    : FModule(module), FWidth(width), FHeight(height) {}

void TWin32HostFixture::SetUpTestSuite() {
    // This runs once for each suite built on the fixture, but a window class can be registered
    // only once in a process.
    static bool registered = false;
    if (registered) return;
    registered = true;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"KalvoTestHost";
    RegisterClassW(&windowClass);
    WNDCLASSW areaClass = windowClass;
    // The area gets the default procedure, since HostProc would resize the area's own child, which
    // is the module's screen.
    areaClass.lpfnWndProc = DefWindowProcW;
    areaClass.lpszClassName = L"KalvoTestArea";
    RegisterClassW(&areaClass);
}

void TWin32HostFixture::SetUp() {
    ASSERT_NE(FModule.CallProc, nullptr) << "no module to open";
    AnsweredBoxes.clear();
    BoxesHeld = false;
    OpenedTokens.clear();
    ClosedTokens.clear();
    // A timer without a window gets its id from the system, and TearDown needs that id to stop it.
    // It fires in whichever loop dispatches this thread's messages.
    FAnswering = SetTimer(nullptr, 0, 30, AnswerBoxes);
    FWindow = CreateWindowExW(0, L"KalvoTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, FWidth,
                              FHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(FWindow, nullptr) << GetLastError();
    RECT client{};
    GetClientRect(FWindow, &client);
    FArea = CreateWindowExW(0, L"KalvoTestArea", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                            client.bottom, FWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(FWindow, SW_SHOW);
    Pump(100);
}

void TWin32HostFixture::TearDown() {
    // The screen is asked to close and given time to do so before its parent windows are
    // destroyed. The timer is stopped last, so a box shown during closing is still answered.
    if (HWND screen = Screen()) PostMessageW(screen, WM_CLOSE, 0, 0);
    Pump(200);
    if (FWindow) DestroyWindow(FWindow);
    FWindow = FArea = nullptr;
    Pump(50);
    KillTimer(nullptr, FAnswering);
}

// Dispatches messages for the given time, at least one pass even for 0. The module's window code
// runs inside these dispatches, so it gets the host's control word; the caller's word is put back
// at the end.
void TWin32HostFixture::Pump(int milliseconds) {
    const std::uint16_t saved = X87();
    SetX87(HostX87);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
    SetX87(saved);
}

std::uint16_t TWin32HostFixture::CallProc(const std::string& caption, const std::string& database, std::int32_t token,
                                          const std::string& user, const std::string& password) {
    // These strings live until this method returns, so the pointers passed to the module are good
    // through the call and the pumping after it.
    const THostText hostCaption(caption), hostDatabase(database), hostUser(user), hostPassword(password);
    const std::uint16_t saved = X87();
    SetX87(HostX87);
    FModule.CallProc(hostCaption.Text(), reinterpret_cast<std::intptr_t>(FArea), token, 0, hostDatabase.Text(),
                     hostUser.Text(), hostPassword.Text(), nullptr);
    // Read straight after the call, before anything else can change it: the result shows whether
    // the module left the host's control word as it found it.
    const std::uint16_t after = X87();
    SetX87(saved);
    Pump(200);
    return after;
}

std::uint16_t TWin32HostFixture::NewPosition() {
    const std::uint16_t saved = X87();
    SetX87(HostX87);
    FModule.NewPosition();
    // As in CallProc, the word is taken before the restore and the pumping.
    const std::uint16_t after = X87();
    SetX87(saved);
    Pump(200);
    return after;
}

void TWin32HostFixture::CloseScreen() {
    HWND screen = Screen();
    ASSERT_NE(screen, nullptr);
    // Posted, not sent, so the close is handled inside Pump, under the host's control word.
    PostMessageW(screen, WM_CLOSE, 0, 0);
    Pump(300);
}

// Null before a screen is opened and again after it is gone, which callers use as the test for an
// open screen.
HWND TWin32HostFixture::Screen() const { return FArea ? GetWindow(FArea, GW_CHILD) : nullptr; }

QWidget* TWin32HostFixture::ScreenWidget() const {
    HWND screen = Screen();
    // find maps a native handle to a widget of this process's Qt and gives null for a window it
    // does not know.
    return screen && qApp ? QWidget::find(reinterpret_cast<WId>(screen)) : nullptr;
}

void TWin32HostFixture::ExpectScreenFillsArea() const {
    HWND screen = Screen();
    ASSERT_NE(screen, nullptr);
    RECT area{}, rect{};
    GetClientRect(FArea, &area);
    GetWindowRect(screen, &rect);
    // The window rectangle is in screen coordinates, so its corner is converted to the area's
    // before it is compared with 0, 0. The area's client rectangle starts at 0, so its right and
    // bottom are its width and height.
    POINT origin{rect.left, rect.top};
    ScreenToClient(FArea, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(rect.right - rect.left, area.right);
    EXPECT_EQ(rect.bottom - rect.top, area.bottom);
}

// A reference to the live list: it grows while messages are pumped and is emptied by the next
// SetUp.
const std::vector<TAnsweredBox>& TWin32HostFixture::Boxes() { return AnsweredBoxes; }

std::vector<std::string> TWin32HostFixture::BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : AnsweredBoxes) texts.push_back(box.Text);
    return texts;
}

const std::vector<std::int32_t>& TWin32HostFixture::Opened() { return OpenedTokens; }
const std::vector<std::int32_t>& TWin32HostFixture::Closed() { return ClosedTokens; }
// While held, boxes stay open and unrecorded, so a test can look at one itself; SetUp turns this
// off again.
void TWin32HostFixture::HoldBoxes(bool hold) { BoxesHeld = hold; }

} // namespace kalvo::test
