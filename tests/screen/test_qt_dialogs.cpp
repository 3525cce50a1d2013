// The Qt forms of the platform's message boxes and of the application server's wait window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "screen/QtDialogs.h"
#include "screen/QtWaitWindow.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// The defaults matter: when no box is found, the empty strings, empty button list and NoIcon stay
// in place and fail the comparisons in the test.
struct TShownBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
};

// Shows a box through `show` and reads it from inside its modal loop before closing it.
TShownBox Capture(const std::function<void()>& show) {
    TShownBox seen;
    // Queued before show() because that call blocks while the box is open; the timer then fires in
    // the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen.Buttons << b->text();
        // Ends the box's loop so that show() can return; everything has to be copied out before
        // this, while the box still exists.
        box->accept();
    });
    show();
    return seen;
}

TEST(QtDialogs, OneOkButtonTheTypesIconAndCaption) {
    screentest::EnsureQtApplication();
    TQtDialogs dialogs;
    struct TCase {
        TMsgDlgType Type;
        const char* Caption;
        QMessageBox::Icon Icon;
    };
    for (const TCase& c : {TCase{TMsgDlgType::mtInformation, "Informação", QMessageBox::Information},
                           TCase{TMsgDlgType::mtError, "Erro", QMessageBox::Critical},
                           TCase{TMsgDlgType::mtWarning, "Aviso", QMessageBox::Warning}}) {
        // Two bare CRs in a row must stay two breaks, so the blank line between the sentences
        // survives as "\n\n".
        const TShownBox box = Capture([&] { dialogs.MessageDlg("Falhou\r\rPara mais informações", c.Type); });
        EXPECT_EQ(box.Title, QString::fromUtf8(c.Caption));
        EXPECT_EQ(box.Icon, c.Icon);
        EXPECT_EQ(box.Buttons, QStringList{"OK"});
        // A bare CR is a line break on the platform's boxes; Qt's need LF.
        EXPECT_EQ(box.Text, QString::fromUtf8("Falhou\n\nPara mais informações"));
    }
    // A CR LF pair counts as one break: turning each CR into LF by itself would give "a\n\nb"
    // here.
    const TShownBox custom = Capture([&] { dialogs.MessageBox("a\r\nb", "Título", TMsgDlgType::mtInformation); });
    EXPECT_EQ(custom.Title, QString::fromUtf8("Título"));
    EXPECT_EQ(custom.Text, "a\nb");
}

TEST(QtWaitWindow, ShownOnTopAtItsPlaceUntilReleased) {
    screentest::EnsureQtApplication();
    TQtWaitWindowFactory factory;
    EXPECT_EQ(factory.Current(), nullptr);
    {
        // The returned object keeps the window up. Leaving this block destroys it, and Current()
        // must then be null again, as the last check expects.
        auto window = factory.Show("Aguarde...", "Conectando ao WebServer");
        QWidget* shown = factory.Current();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowTitle(), "Aguarde...");
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        // The place is measured from the bottom of the primary screen: at a height of 1080 the top
        // is 980, and the 40-pixel window ends at 1020.
        EXPECT_EQ(shown->geometry(), QRect(10, screenHeight - 100, 300, 40));
        EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(shown->windowFlags() & Qt::FramelessWindowHint);
        auto* panel = shown->findChild<QLabel*>("WaitPanel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->text(), "Conectando ao WebServer");
        EXPECT_EQ(panel->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(factory.Current(), nullptr);
}

} // namespace
} // namespace kalvo
