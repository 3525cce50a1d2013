/*
 * Checks how the application object deals with errors, message boxes, hooks and its executable
 * name. A callable run through Guard may throw; what escapes goes to OnException if one is set,
 * otherwise to an error box, while EAbort is dropped silently. Most tests use a private object
 * whose boxes are recorded instead of shown. The last one works on the shared Application() and
 * therefore has to put back what it changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"

namespace kalvo {
namespace {

// A private application object per test, its boxes recorded.
class AppApplication : public ::testing::Test {
protected:
    // The raw pointer is taken before the move because FApp then owns the dialogs. FDialogs must
    // not be used once a test has called SetDialogs again.
    AppApplication() {
        auto dialogs = std::make_unique<TRecordingDialogs>();
        FDialogs = dialogs.get();
        FApp.SetDialogs(std::move(dialogs));
    }
    TApplication FApp;
    TRecordingDialogs* FDialogs;
};

TEST_F(AppApplication, GuardHandsEveryEscapingExceptionToTheHandler) {
    std::vector<std::string> seen;
    FApp.OnException = [&](const std::exception& e) {
        // Only the program's own exceptions have a ClassName; standard ones are marked "std".
        const auto* own = dynamic_cast<const Exception*>(&e);
        seen.push_back(std::string(own ? own->ClassName() : "std") + ":" + e.what());
    };
    FApp.Guard([] { throw EDatabaseError("tabela fechada"); });
    FApp.Guard([] { throw std::runtime_error("falhou"); });
    // An int is no std::exception, yet the handler's parameter is one, so it must arrive wrapped
    // in an Exception. Its wording is left open: rfind at position 0 only tests the prefix.
    FApp.Guard([] { throw 42; });
    FApp.Guard([] {});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "EDatabaseError:tabela fechada");
    EXPECT_EQ(seen[1], "std:falhou");
    EXPECT_EQ(seen[2].rfind("Exception:", 0), 0u) << seen[2];
    EXPECT_TRUE(FDialogs->Shown.empty());
}

TEST_F(AppApplication, WithoutHandlerTheMessageGoesToAnErrorBox) {
    FApp.Guard([] { throw EConvertError("valor inválido"); });
    ASSERT_EQ(FDialogs->Shown.size(), 1u);
    EXPECT_EQ(FDialogs->Shown[0].Text, "valor inválido");
    EXPECT_EQ(FDialogs->Shown[0].Caption, "Erro");
    EXPECT_EQ(FDialogs->Shown[0].Type, TMsgDlgType::mtError);
}

TEST_F(AppApplication, SilentAbortReachesNobody) {
    int calls = 0;
    FApp.OnException = [&](const std::exception&) { ++calls; };
    FApp.Guard([] { throw EAbort("abortado"); });
    // The second round takes the path without a handler, where an ordinary exception would open a
    // box.
    FApp.OnException = nullptr;
    FApp.Guard([] { throw EAbort("abortado"); });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(FDialogs->Shown.empty());
}

// The handler's own failure takes the place of the original error: the box shows "reconexão
// falhou", not "deadlock".
TEST_F(AppApplication, AFailingHandlerGetsTheDefaultReportAndNothingEscapes) {
    FApp.OnException = [](const std::exception&) { throw EDatabaseError("reconexão falhou"); };
    EXPECT_NO_THROW(FApp.Guard([] { throw std::runtime_error("deadlock"); }));
    ASSERT_EQ(FDialogs->Shown.size(), 1u);
    EXPECT_EQ(FDialogs->Shown[0].Text, "reconexão falhou");

    // A handler may also throw something that is no exception class. Only the second box is
    // counted, not its text.
    FApp.OnException = [](const std::exception&) { throw 1; };
    EXPECT_NO_THROW(FApp.HandleException(std::runtime_error("x")));
    EXPECT_EQ(FDialogs->Shown.size(), 2u);
}

TEST_F(AppApplication, HooksAndDefaults) {
    int turns = 0;
    FApp.ProcessMessages(); // no hook yet: nothing happens
    FApp.ProcessMessagesHook = [&] { ++turns; };
    FApp.ProcessMessages();
    FApp.ProcessMessages();
    EXPECT_EQ(turns, 2);

    EXPECT_EQ(FApp.WaitWindows(), nullptr);

    const std::string exe = FApp.ExeName();
    EXPECT_FALSE(exe.empty());
    // On Linux this link leads to the running binary. Comparing the files and not the strings
    // allows for different spellings of the path.
    EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
    // The name is returned as given; the path need not exist.
    FApp.SetExeName("/opt/erp/host.exe");
    EXPECT_EQ(FApp.ExeName(), "/opt/erp/host.exe");

    // Clearing the dialogs falls back to the stderr boxes instead of a null reference.
    FApp.SetDialogs(nullptr);
    testing::internal::CaptureStderr();
    FApp.Dialogs().MessageDlg("linha 1\rlinha 2\r\nlinha 3", TMsgDlgType::mtInformation);
    // A lone CR and a CR LF pair each become one line feed, and the caption of the box type goes
    // in front.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Informação: linha 1\nlinha 2\nlinha 3\n");
}

TEST(AppDialogs, CaptionsAndRecording) {
    EXPECT_STREQ(DialogCaption(TMsgDlgType::mtInformation), "Informação");
    EXPECT_STREQ(DialogCaption(TMsgDlgType::mtError), "Erro");
    EXPECT_STREQ(DialogCaption(TMsgDlgType::mtWarning), "Aviso");

    TRecordingDialogs dialogs;
    dialogs.MessageDlg("um\r\rdois", TMsgDlgType::mtInformation);
    // MessageBox takes its caption from the caller, whereas MessageDlg derives it from the type.
    dialogs.MessageBox("três", "Título", TMsgDlgType::mtWarning);
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_EQ(dialogs.Shown[0].Text, "um\r\rdois"); // kept as given
    EXPECT_EQ(dialogs.Shown[0].Caption, "Informação");
    EXPECT_EQ(dialogs.Shown[1].Caption, "Título");
    EXPECT_EQ(dialogs.Shown[1].Type, TMsgDlgType::mtWarning);
}

// The module has one application object: what one part sets (the host's executable name, the
// exception handler) every other part sees, whichever thread asks, and it starts with the boxes
// on stderr, not on a window that may not exist.
TEST(AppApplicationObject, OneObjectSharedByEveryCallerAndThread) {
    TApplication& app = Application();
    // The object outlives this test, so the name is kept and set back at the end.
    const std::string savedExe = app.ExeName();
    app.SetExeName("/opt/erp/host-unico.exe");
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // The name is set before the threads start and they only read it; the counter they
            // share is atomic.
            if (&Application() == &app && Application().ExeName() == "/opt/erp/host-unico.exe") ++same;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(same.load(), 8);

    int calls = 0;
    app.OnException = [&](const std::exception&) { ++calls; };
    Application().Guard([] { throw EDatabaseError("x"); });
    EXPECT_EQ(calls, 1);
    // The handler refers to the local counter and must be gone before this function returns.
    app.OnException = nullptr;
    app.SetExeName(savedExe);

    testing::internal::CaptureStderr();
    // Holds only while nothing earlier in the process has given the shared object other dialogs.
    Application().Dialogs().MessageDlg("caixa", TMsgDlgType::mtError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Erro: caixa\n");
}

} // namespace
} // namespace kalvo
