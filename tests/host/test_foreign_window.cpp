// The screen inside a host window that is not a Qt widget of this process: an X11 window made on a
// connection of its own, as a host built on another toolkit makes it. Runs on a real X server (Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <xcb/xcb.h>

#include "tests/host/HostTestSupport.h"

namespace kalvo::hosttest {
namespace {

// Lets the module's X connection catch up; gives up after a generous while.
bool WaitFor(const std::function<bool()>& condition) {
    // Polls the condition while running the Qt event loop, since X events reach the screen only
    // when the loop handles them. Returns as soon as the condition holds, so the limit of 5000 ms
    // costs time only when a test is failing.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
    }
    return condition();
}

// The host window is no QWidget here, so the screen has no Qt parent and appears among the
// application's top-level widgets, where it is recognised by its object name.
std::vector<QWidget*> Screens() {
    std::vector<QWidget*> screens;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("TFormPrincipal")) screens.push_back(widget);
    return screens;
}

// Plays the host with an X connection separate from Qt's. The window therefore belongs to another
// client from the X server's point of view, although both live in one process. Each test passes
// its id to Open and observes the result through both connections.
class ForeignHostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform name is known only once the application exists, so this comes before the
        // check.
        EnsureQtApplication();
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server";
        Registry = std::make_unique<TRegistryScope>();
        SetLibOpenTokens().clear();
        Connection = xcb_connect(nullptr, nullptr);
        // xcb_connect reports failure through the connection's error state, not through a null
        // pointer.
        ASSERT_EQ(xcb_connection_has_error(Connection), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
        Window = xcb_generate_id(Connection);
        xcb_create_window(Connection, XCB_COPY_FROM_PARENT, Window, screen->root, 0, 0, 640, 480, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(Connection, Window);
        // The host flushes its connection before it passes the id on.
        xcb_flush(Connection);
        // Asking for a reply makes a round trip: once it arrives, the server has handled the
        // requests before it, so the window exists when Qt's connection first uses its id. The
        // reply is allocated by xcb and has to be freed.
        free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
    }
    void TearDown() override {
        // Screens are closed while their host window still exists; destroying that window first
        // would destroy its child windows on the server behind Qt's back.
        for (QWidget* screen : Screens()) screen->close();
        Settle();
        // TearDown also runs after a skipped SetUp, when no connection was made.
        if (Connection) {
            xcb_destroy_window(Connection, Window);
            xcb_disconnect(Connection);
        }
    }

    // CallProc returns nothing to the test, so success is read from Screens(), the recorded tokens
    // and the boxes. The host strings are locals and stay alive for the whole call.
    void Open(std::uintptr_t window, std::int32_t token) {
        const THostString caption("Estoque Loja"), name(EmptyDatabase()), user("SYSDBA"), password("x");
        TKalvoLibrary::Get().CallProc(caption.Text(), static_cast<std::intptr_t>(window), token, 0, name.Text(),
                                      user.Text(), password.Text(), nullptr);
    }

    // Asks the server over the host's connection, so the answer is the real window tree and not
    // what Qt believes. A window that cannot be queried gives 0, which matches no host window.
    xcb_window_t ParentOf(xcb_window_t window) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(Connection, xcb_query_tree(Connection, window), nullptr);
        if (!tree) return 0;
        const xcb_window_t parent = tree->parent;
        free(tree);
        return parent;
    }

    std::unique_ptr<TRegistryScope> Registry;
    xcb_connection_t* Connection = nullptr;
    xcb_window_t Window = 0;
};

TEST_F(ForeignHostWindow, ScreenIsAChildOfTheHostWindowFillsItAndFollowsItsResizes) {
    TBoxWatcher boxes;
    Open(Window, 31);
    ASSERT_EQ(Screens().size(), 1u);
    QWidget* screen = Screens().front();
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(SetLibOpenTokens(), std::vector<std::int32_t>{31});
    // Reparenting and resizing travel through the server, so both are waited for instead of
    // checked once.
    EXPECT_TRUE(WaitFor([&] { return ParentOf(static_cast<xcb_window_t>(screen->winId())) == Window; }));
    EXPECT_TRUE(WaitFor([&] { return screen->size() == QSize(640, 480); }))
        << screen->width() << "x" << screen->height();

    // The values follow the order of the mask bits: width first, then height.
    const std::uint32_t size[] = {800, 500};
    xcb_configure_window(Connection, Window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(Connection);
    EXPECT_TRUE(WaitFor([&] { return screen->size() == QSize(800, 500); }))
        << screen->width() << "x" << screen->height();

    // Spoils the size on purpose; without this the check after NewPosition would pass even if the
    // call did nothing.
    screen->resize(100, 100);
    TKalvoLibrary::Get().NewPosition();
    EXPECT_TRUE(WaitFor([&] { return screen->isVisible() && screen->size() == QSize(800, 500); }));
}

TEST_F(ForeignHostWindow, WindowIdThatNamesNoWindowEndsStartUpWithTheBox) {
    TBoxWatcher boxes;
    // An id in the connection's own range that was never used to create a window.
    Open(Window + 0x7777, 32);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Módulo iniciando com recursos limitados.");
    // The host was not told of an opened library, yet the screen was made and stays visible, as
    // the checks below require.
    EXPECT_TRUE(SetLibOpenTokens().empty());
    ASSERT_EQ(Screens().size(), 1u);
    EXPECT_TRUE(Screens().front()->isVisible());
}

} // namespace
} // namespace kalvo::hosttest
