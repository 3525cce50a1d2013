// Start-up through the library's CallProc as a Qt host calls it, and the same start-up in-process
// where a test must read the screen's components.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "host/HostString.h"
#include "host/ModuleStartup.h"
#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/registry/RegIniFile.h"
#include "screen/UKalvo.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/HttpTestServer.h"

namespace kalvo::hosttest {
namespace {

const char* const ColumnTitles[] = {"Codigo",  "Nome",  "Tipo",    "Fabricante",    "Cor",     "Fabrica",
                                    "Estoque", "Total", "Vendido", "Lucratividade", "Faturado"};

// Gives each test a clean set of recorded tokens, its own registry scope and its own executable
// name, and keeps the host windows it creates. Tests either go through the library's export with
// Open, which yields only a QWidget, or call CallProc in-process to get the form itself and read
// its components.
class HostStartup : public ::testing::Test {
protected:
    // The token lists outlive a single test, so they are emptied here; without that, the exact
    // comparisons of the lists would also see tokens of an earlier test in the same process. The
    // Qt application has to exist before a test creates its first widget.
    void SetUp() override {
        EnsureQtApplication();
        SetLibOpenTokens().clear();
        ResetLibOpenTokens().clear();
        Registry = std::make_unique<TRegistryScope>();
        // The in-process screen's error log goes to a folder of the test.
        FSavedExeName = Application().ExeName();
        // Only the folder part is created; "host" is just a name inside it and no such program is
        // needed.
        Application().SetExeName(NewTempFolder("startup") + "/host");
    }
    // The host windows go first, while the registry scope and the test's executable name are still
    // in force, so whatever a screen does on its way out still lands in the test's own places. The
    // name is restored last because the application object is shared by the whole process.
    void TearDown() override {
        Hosts.clear();
        Settle();
        Registry.reset();
        Application().SetExeName(FSavedExeName);
    }

    // Each window is held through a unique_ptr, so a reference returned earlier stays valid when a
    // second host makes the vector grow. The host is sized and shown before a screen is opened in
    // it.
    QWidget& NewHost() {
        Hosts.push_back(std::make_unique<QWidget>());
        QWidget& host = *Hosts.back();
        host.resize(900, 640);
        host.show();
        return host;
    }

    // CallProc through the export, with host strings; returns the screen it made in `host`.
    QWidget* Open(QWidget& host, const std::string& caption, std::int32_t token,
                  const std::string& database = EmptyDatabase()) {
        // The host strings are named locals, so their bytes stay valid for the whole call. The 77
        // and the "x" fill the two reserved parameters, the fourth and the eighth.
        const THostString hostCaption(caption), name(database), user("SYSDBA"), password("masterkey"), unused("x");
        // The count taken before the call tells a new screen from one already in this host: if the
        // number did not rise, the result is null instead of an older screen.
        const auto before = ScreensIn(host).size();
        TKalvoLibrary::Get().CallProc(hostCaption.Text(), static_cast<std::intptr_t>(host.winId()), token, 77,
                                      name.Text(), user.Text(), password.Text(), unused.Text());
        const auto screens = ScreensIn(host);
        return screens.size() > before ? screens.back() : nullptr;
    }

    // One flag per model column, in model order, true when shown. Without a grid the result is
    // empty, so a comparison with eleven flags fails as an ordinary expectation instead of
    // dereferencing null.
    static std::vector<bool> Visibility(QWidget& screen) {
        auto* grid = screen.findChild<QTableView*>(QStringLiteral("Grade"));
        std::vector<bool> visible;
        if (!grid) return visible;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            visible.push_back(!grid->isColumnHidden(column));
        return visible;
    }

    std::unique_ptr<TRegistryScope> Registry;
    std::vector<std::unique_ptr<QWidget>> Hosts;

private:
    // The process-wide name found by SetUp, put back by TearDown.
    std::string FSavedExeName;
};

TEST_F(HostStartup, ScreenFillsTheHostWindowFollowsItsResizesAndTellsTheHost) {
    QWidget& host = NewHost();
    // The watcher must exist before Open, because a start-up box comes up while that call is still
    // running.
    TBoxWatcher boxes;
    QWidget* screen = Open(host, "Estoque Loja", 4711);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->windowTitle().toStdString(), "Estoque Loja");
    EXPECT_EQ(screen->geometry(), host.rect());
    EXPECT_EQ(SetLibOpenTokens(), std::vector<std::int32_t>{4711});
    EXPECT_TRUE(ResetLibOpenTokens().empty());

    host.resize(700, 500);
    Settle();
    EXPECT_EQ(screen->geometry(), host.rect());

    // NewPosition hides the screen and shows it again, filling the host window.
    screen->resize(10, 10);
    // The screen was just shrunk to 10 by 10, so only NewPosition can bring it back to the host's
    // 700 by 500. There is no Settle in between: the new place must hold as soon as the call
    // returns.
    TKalvoLibrary::Get().NewPosition();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->geometry(), host.rect());
}

// The host brought its own Qt application; the module's start-up still gives Qt's dialogs the user's
// language (each case runs in a process of its own, so the translator stays in this one).
TEST_F(HostStartup, QtsOwnDialogsSpeakTheUsersLanguageOnceTheScreenIsOpen) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Builds a new box on every call, so the button texts are those of the translators installed
    // at that moment. The mnemonic marker is removed because its place differs between languages
    // and styles.
    auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        return box.button(QDialogButtonBox::Cancel)->text().remove('&') + "/" +
               box.button(QDialogButtonBox::Open)->text().remove('&');
    };
    // The default locale is already Portuguese here, yet the texts are English: the locale alone
    // does not translate them, so the later change must come from opening the screen.
    EXPECT_EQ(cancelText(), "Cancel/Open");
    QWidget& host = NewHost();
    ASSERT_NE(Open(host, "Estoque", 1), nullptr);
    EXPECT_EQ(cancelText(), "Cancelar/Abrir");
}

TEST_F(HostStartup, ColumnsFollowTheRegistryValueUnderTheCaption) {
    // The rule shown by the table: a column is hidden only when its text reads as the number zero,
    // in decimal or as "$0". Other numbers, empty text, text that is no number and a missing
    // subkey all leave it visible.
    struct TCase {
        const char* Name;
        const char* Value; // null: no subkey at all
        bool Visible;
    } cases[] = {
        {"no subkey", nullptr, true}, {"zero", "0", false}, {"one", "1", true},       {"minus one", "-1", true},
        {"seven", "7", true},         {"empty", "", true},  {"letters", "abc", true}, {"hex zero", "$0", false},
    };
    int token = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A caption of its own for each case means a subkey of its own, so a value written for one
        // case cannot decide the next.
        const std::string caption = std::string("Estoque ") + c.Name;
        if (c.Value) TRegIniFile(ColumnsRegistryKey).WriteString(caption, "Tipo", c.Value);
        QWidget& host = NewHost();
        TBoxWatcher boxes;
        QWidget* screen = Open(host, caption, ++token);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(boxes.Boxes.empty());
        // All eleven columns are expected visible except perhaps index 2, which is "Tipo". For
        // "$0" this gives true, true, false and then eight times true.
        std::vector<bool> expected(11, true);
        expected[2] = c.Visible;
        EXPECT_EQ(Visibility(*screen), expected);
    }
}

TEST_F(HostStartup, ValuesOfAnotherCaptionDoNotApply) {
    // This value would hide column 0 if it were applied, so eleven visible columns prove that the
    // lookup goes by the exact caption.
    TRegIniFile(ColumnsRegistryKey).WriteString("Outra Loja", "Codigo", "0");
    QWidget& host = NewHost();
    QWidget* screen = Open(host, "Estoque Loja", 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Visibility(*screen), std::vector<bool>(11, true));
}

// The host's texts are code page 1252 bytes: an accented caption is the title and names its subkey.
TEST_F(HostStartup, AccentedCaptionIsTheTitleAndTheColumnsSubkey) {
    // The same text is used as registry subkey, as host caption and as expected title. A wrong
    // conversion of the caption would therefore show twice: in the title, and in "Nome" staying
    // visible because the subkey is not found.
    TRegIniFile(ColumnsRegistryKey).WriteString("Estoque Direção", "Nome", "0");
    QWidget& host = NewHost();
    QWidget* screen = Open(host, "Estoque Direção", 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->windowTitle().toStdString(), "Estoque Direção");
    std::vector<bool> expected(11, true);
    expected[1] = false;
    EXPECT_EQ(Visibility(*screen), expected);
}

TEST(HostStrings, ReadByTheLengthBeforeTheFirstCharacterInCodePage1252) {
    // Length and Bytes are given separately so that they can disagree. In the second case twelve
    // bytes are stored but the length says 7, so "Estoque Loja" must read as "Estoque"; a reader
    // that went on to the terminator would return it all.
    struct TCase {
        const char* Name;
        std::int32_t Length;
        const char* Bytes;
        const char* Utf8;
    } cases[] = {
        {"accents", 7, "Dire\xE7\xE3o", "Direção"},
        {"shorter than the terminator", 7, "Estoque Loja", "Estoque"},
        {"zero length", 0, "Estoque", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Builds the layout by hand: four bytes of reference count, four of length, the text and a
        // terminator. The pointer passed on is the one past the first eight bytes, so the length
        // lies just before the text.
        std::vector<char> bytes(8 + std::strlen(c.Bytes) + 1, '\0');
        const std::int32_t count = -1;
        std::memcpy(bytes.data(), &count, 4);
        std::memcpy(bytes.data() + 4, &c.Length, 4);
        std::memcpy(bytes.data() + 8, c.Bytes, std::strlen(c.Bytes));
        EXPECT_EQ(ReadHostString(bytes.data() + 8), c.Utf8);
    }
    // A Pascal host passes an empty string as a null pointer, so null must read as empty text.
    EXPECT_EQ(ReadHostString(nullptr), "");
}

TEST_F(HostStartup, NumberValueEndsStartUpWithTheBoxBeforeTheHostIsTold) {
    {
        // The inner block ends the registry object before start-up opens the same key. "Tipo" is
        // written as a number where text is expected, and it is the type that is refused: a text
        // "0" would just have hidden the column.
        TRegIniFile registry(ColumnsRegistryKey);
        registry.WriteString("Estoque Loja", "Codigo", "0");
        registry.WriteDword("Estoque Loja", "Tipo", 0);
        registry.WriteString("Estoque Loja", "Cor", "0");
    }
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    QWidget* screen = Open(host, "Estoque Loja", 9);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Módulo iniciando com recursos limitados.");
    EXPECT_EQ(boxes.Boxes[0].Title, "Informação");
    EXPECT_EQ(boxes.Boxes[0].Icon, QMessageBox::Information);
    // The refused value stops start-up before SetLibOpen, so no token was recorded, although the
    // screen itself is shown.
    EXPECT_TRUE(SetLibOpenTokens().empty());
    EXPECT_TRUE(screen->isVisible());
    // The columns before the refused value have their visibility; the later ones were not reached.
    std::vector<bool> expected(11, true);
    // "Codigo" at index 0 was handled before the failure and is hidden. "Tipo" at 2 was refused,
    // and "Cor" at 4 also holds "0" but was never reached, so both stay visible.
    expected[0] = false;
    EXPECT_EQ(Visibility(*screen), expected);
}

TEST_F(HostStartup, FirstStartOnANewAccountCreatesTheEmptyColumnsKey) {
    // The registry is kept in a file here; its absence stands for an account on which nothing has
    // been stored yet.
    ASSERT_FALSE(std::filesystem::exists(Registry->Path()));
    QWidget& host = NewHost();
    QWidget* screen = Open(host, "Estoque Loja", 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Visibility(*screen), std::vector<bool>(11, true));
    std::ifstream file(Registry->Path());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\KRV\\Campos]"), std::string::npos) << text;
    // Only the parent key is created: opening a screen must not leave a subkey for its caption.
    EXPECT_TRUE(TRegIniFile(ColumnsRegistryKey).ReadSections().empty());
}

// The module holds one current token, and opening a second screen replaces it. Closing the first
// screen, opened with 11, therefore reports 22, and closing the second reports 22 again.
TEST_F(HostStartup, TwoScreensAndEveryCloseReportsTheLatestToken) {
    QWidget& first = NewHost();
    QWidget& second = NewHost();
    QWidget* screen1 = Open(first, "Estoque A", 11);
    QWidget* screen2 = Open(second, "Estoque B", 22);
    ASSERT_NE(screen1, nullptr);
    ASSERT_NE(screen2, nullptr);
    EXPECT_NE(screen1, screen2);
    EXPECT_EQ(SetLibOpenTokens(), (std::vector<std::int32_t>{11, 22}));

    // The close request comes from outside, as the host's close message.
    QWidget::find(screen1->winId())->close();
    Settle();
    EXPECT_TRUE(ScreensIn(first).empty());
    EXPECT_EQ(ResetLibOpenTokens(), std::vector<std::int32_t>{22});

    QWidget::find(screen2->winId())->close();
    Settle();
    EXPECT_TRUE(ScreensIn(second).empty());
    EXPECT_EQ(ResetLibOpenTokens(), (std::vector<std::int32_t>{22, 22}));

    // With the latest screen gone there is nothing to re-place.
    TKalvoLibrary::Get().NewPosition();
    EXPECT_TRUE(ScreensIn(second).empty());
}

TEST_F(HostStartup, RefusedConnectionLeavesTheScreenShownAfterTheHostWasTold) {
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    // The folder exists but the file does not, so the connection itself fails. Unlike a refused
    // column value, this happens after SetLibOpen, which is why token 5 is recorded even though
    // the same box appears.
    QWidget* screen = Open(host, "Estoque Loja", 5, NewTempFolder("missing") + "/nada.fdb");
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Módulo iniciando com recursos limitados.");
    EXPECT_EQ(SetLibOpenTokens(), std::vector<std::int32_t>{5});
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->windowTitle().toStdString(), "Estoque Loja");
}

#if defined(__x86_64__)
TEST_F(HostStartup, StartUpUnderAPascalHostsUnmaskedFloatingPointNeitherTrapsNorChangesIt) {
    QWidget& host = NewHost();
    std::uint16_t savedX87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(savedX87));
    const unsigned savedMxcsr = _mm_getcsr();
    const std::uint16_t hostX87 = 0x1372;
    const unsigned hostMxcsr = savedMxcsr & ~0x0D00u;
    std::uint16_t afterX87 = 0;

    // The host's floating-point state is in force only around Open. The state after the call is
    // read first and the saved one restored before any expectation runs, so the test framework
    // never works under the host's settings.
    __asm__ volatile("fldcw %0" : : "m"(hostX87));
    _mm_setcsr(hostMxcsr);
    QWidget* screen = Open(host, "Estoque Loja", 3);
    __asm__ volatile("fnstcw %0" : "=m"(afterX87));
    const unsigned afterMxcsr = _mm_getcsr();
    __asm__ volatile("fldcw %0" : : "m"(savedX87));
    _mm_setcsr(savedMxcsr);

    EXPECT_NE(screen, nullptr);
    EXPECT_EQ(afterX87, hostX87);
    // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic may set, so
    // they are left out; the masks and modes above them must come back unchanged.
    EXPECT_EQ(afterMxcsr & 0xFFC0u, hostMxcsr & 0xFFC0u);
}
#endif

// In-process: the same start-up, where the screen's components can be read.
TEST_F(HostStartup, ParamsHoldExactlyTheHostsCredentialsAndTheScreenIsConnected) {
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    TCallProcArgs args;
    args.Caption = "Estoque Loja";
    args.ParentWindow = static_cast<std::uintptr_t>(host.winId());
    args.Token = 8;
    args.DatabaseName = EmptyDatabase();
    args.UserName = "ana";
    // The password contains "=" and ";" on purpose: it must arrive in Params as it is, neither
    // split nor quoted, and the count of two shows that no further entry came out of it.
    args.Password = "s=3;x";
    TFormPrincipal* form = CallProc(args);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(boxes.Boxes.empty());
    ASSERT_EQ(form->AIBKRV.Params.Count(), 2);
    EXPECT_EQ(form->AIBKRV.Params[0], "user_name=ana");
    EXPECT_EQ(form->AIBKRV.Params[1], "password=s=3;x");
    EXPECT_EQ(form->AIBKRV.DatabaseName, EmptyDatabase());
    EXPECT_TRUE(form->AIBKRV.Connected());
    EXPECT_EQ(CurrentLibToken(), 8);
    EXPECT_EQ(CurrentFormHandle(), static_cast<std::uintptr_t>(form->winId()));
    EXPECT_EQ(form->Grade->TitleColor(), QColor(86, 125, 176));
    EXPECT_EQ(form->Grade->TitleFontColor(), QColor(Qt::white));
    EXPECT_TRUE(form->Grade->TitleFont().bold());
    EXPECT_FALSE(form->Grade->TitleFont().italic());

    form->close();
    Settle();
    // Closing clears the current form handle. From here on only module state and the token list
    // are read, not the form pointer, because the screen may be gone after Settle.
    EXPECT_EQ(CurrentFormHandle(), 0u);
    EXPECT_EQ(ResetLibOpenTokens(), std::vector<std::int32_t>{8});
}

// The application server's refusal is the database component's own message: start-up raises
// nothing, styles the titles and shows the screen unconnected, without the limited-start box.
TEST_F(HostStartup, RefusedMultiTierLoginShowsOnlyTheServersMessageAndStartUpGoesOn) {
    testsupport::THttpTestServer server;
    // The refusal is the body "false" of a normal answer, not an HTTP error, which separates this
    // case from the one where the server cannot be used.
    server.Answer("/ikrvwebserver.dll/login", "false");
    {
        TRegIniFile config("KRV\\Config");
        config.WriteString("General", "WebServerActive", "1");
        config.WriteString("General", "URLBase", server.BaseUrl());
    }
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    TCallProcArgs args;
    args.Caption = "Estoque Loja";
    args.ParentWindow = static_cast<std::uintptr_t>(host.winId());
    args.Token = 31;
    args.DatabaseName = "C:\\Dados\\KRV.FDB";
    args.UserName = "ana";
    args.Password = "errada";
    TFormPrincipal* form = CallProc(args);
    ASSERT_NE(form, nullptr);
    // Exactly one request: a refused login is not tried again.
    EXPECT_EQ(server.RequestCount(), 1u);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Não foi possível conectar. Usuário/Senha inválidos");
    // The refusal raises nothing, so the host is told as usual and the titles get their colours,
    // with only the connection missing.
    EXPECT_EQ(SetLibOpenTokens(), std::vector<std::int32_t>{31});
    EXPECT_FALSE(form->AIBKRV.Connected());
    EXPECT_EQ(form->Grade->TitleColor(), QColor(86, 125, 176));
    EXPECT_TRUE(form->isVisible());
}

// A server the login cannot reach, or one that answers the login with an HTTP error: the start-up box
// names the address and the cause, and the screen stays, unconnected.
TEST_F(HostStartup, AServerTheLoginCannotUseIsNamedInTheStartUpBox) {
    testsupport::THttpTestServer failing;
    // Two causes are needed: this server answers but with status 503, while the closed port
    // accepts no connection at all. Each must produce its own text, followed by the full login
    // address in parentheses.
    failing.Answer("/ikrvwebserver.dll/login", testsupport::MakeAnswer(503, "ocupado"));
    const std::string down = "http://127.0.0.1:" + std::to_string(testsupport::THttpTestServer::ClosedPort());
    const struct {
        std::string Url, Cause;
    } cases[] = {
        {down,
         "Não foi possível conectar ao servidor (conexão recusada ou sem rota) (" + down + "/ikrvwebserver.dll/login)"},
        {failing.BaseUrl(), "HTTP/1.1 503 Service Unavailable (" + failing.BaseUrl() + "/ikrvwebserver.dll/login)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        {
            // Both settings are rewritten for each case, so the second start-up reads the address
            // of the failing server and not the closed port.
            TRegIniFile config("KRV\\Config");
            config.WriteString("General", "WebServerActive", "1");
            config.WriteString("General", "URLBase", c.Url);
        }
        QWidget& host = NewHost();
        TBoxWatcher boxes;
        QWidget* screen = Open(host, "Estoque Loja", 41, "KRV");
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        // The box shows the module's CR line breaks as lines.
        EXPECT_EQ(boxes.Boxes[0].Text, "Módulo iniciando com recursos limitados.\n\n" + c.Cause);
        EXPECT_TRUE(screen->isVisible());
    }
}

TEST_F(HostStartup, ScreenLeftUnconnectedWhenStartUpFailsBeforeTheConnect) {
    // The number 1 would mean a visible column if it were text, so it is again the type that ends
    // start-up. The database is usable, so the missing connection shows that columns are read
    // before the connect.
    TRegIniFile(ColumnsRegistryKey).WriteDword("Estoque Loja", "Nome", 1);
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    TCallProcArgs args;
    args.Caption = "Estoque Loja";
    args.ParentWindow = static_cast<std::uintptr_t>(host.winId());
    args.DatabaseName = EmptyDatabase();
    TFormPrincipal* form = CallProc(args);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_FALSE(form->AIBKRV.Connected());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(HostStartup, FailedDisconnectOnCloseKeepsTheScreenOpenAndTheHostUntold) {
    QWidget& host = NewHost();
    TBoxWatcher boxes;
    TCallProcArgs args;
    args.Caption = "Estoque Loja";
    args.ParentWindow = static_cast<std::uintptr_t>(host.winId());
    args.Token = 12;
    args.DatabaseName = EmptyDatabase();
    TFormPrincipal* form = CallProc(args);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->AIBKRV.Connected());
    // The hook captures this flag by reference and stays on the form for both closes, so the flag
    // has to outlive the form's use of it. Switching it off later lets the same screen close
    // normally.
    bool refuse = true;
    form->AIBKRV.BeforeDisconnect = [&](TIBDatabase&) {
        if (refuse) throw EDatabaseError("Conexão ocupada");
    };

    // The exception from the hook does not leave close(); it becomes a box and a refused close, so
    // the screen stays and no token is reported.
    EXPECT_FALSE(form->close());
    Settle();
    ASSERT_EQ(ScreensIn(host).size(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ResetLibOpenTokens().empty());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Conexão ocupada\n\nPara mais informações fale com o Administrador do Sistema");

    refuse = false;
    EXPECT_TRUE(form->close());
    Settle();
    EXPECT_TRUE(ScreensIn(host).empty());
    // A single 12 for two close attempts: the host hears only of the one that succeeded.
    EXPECT_EQ(ResetLibOpenTokens(), std::vector<std::int32_t>{12});
}

} // namespace
} // namespace kalvo::hosttest
