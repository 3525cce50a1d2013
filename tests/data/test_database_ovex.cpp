// The multi-tier database and transaction: registry-driven mode, the "/login" exchange against a
// real HTTP server on 127.0.0.1, the proxy, and the transaction that stays inactive in web mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data/OvexIBDatabase.h"
#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/ib/IBClientDataSet.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawListener.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using testsupport::MakeAnswer;
using testsupport::TRawListener;
using testsupport::TTempDir;

// Drives the multi-tier database and its transaction through both modes, with an embedded database
// file for direct mode and a local HTTP server for web mode. A fixture test works on a registry
// file of its own: WebMode or WriteRegistry fills it, then SetConnected(true) loads it and either
// attaches to the database or posts the login. The registry must therefore be written before the
// connect, except where UseRegProps is false. Outcomes are read from Connected and
// HandleIsAttached, from the requests the server counted and from dialogs recorded in place of
// real ones.
constexpr const char* RefusedText = "Não foi possível conectar. Usuário/Senha inválidos";

// gtest builds a new fixture object for each test, so the folder, the server's request count and
// the recorded dialogs start afresh. The HTTP server exists in direct-mode tests too, which lets
// them prove with a count of 0 that no login was sent.
class OvexDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        FRegistryFile = FFolder.File("HKCU.reg");
        // The file is named here but not created, and the tests for a missing registry depend on
        // that. The final 1 replaces a value already in the environment, such as the one the test
        // home sets.
        setenv("KRV_HKCU_FILE", FRegistryFile.c_str(), 1);
        auto dialogs = std::make_unique<TRecordingDialogs>();
        // The raw pointer is taken before the move, because afterwards Application owns the
        // recorder and the local unique_ptr is empty. Tests read through it and must not delete
        // it.
        FDialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
    }
    void TearDown() override { unsetenv("KRV_HKCU_FILE"); }

    // Writes HKEY_CURRENT_USER as a user's tool would: REGEDIT4, CR LF, code page 1252 text.
    void WriteRegistry(const std::vector<std::string>& generalValues) {
        // Truncating makes a second call within a test replace the whole file, so values missing
        // from the new list are really gone. Binary mode keeps the CR LF pairs and the code page
        // 1252 bytes as given. Lines go out unescaped, so callers pass complete .reg syntax,
        // quotes included.
        std::ofstream file(FRegistryFile, std::ios::binary | std::ios::trunc);
        file << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n";
        for (const auto& line : generalValues) file << line << "\r\n";
        file << "\r\n";
    }
    void WebMode(const std::string& url, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"\"WebServerActive\"=\"1\"", "\"URLBase\"=\"" + url + "\""});
        WriteRegistry(extra);
    }

    // Creates the file that direct-mode tests attach to. The path is fixed within the fixture's
    // folder, so call this once per test. The single row with ID 7 lets a query show that it
    // reached this very file.
    std::string MakeDatabase() {
        const std::string path = FFolder.File("direct.fdb");
        testsupport::CreateDatabaseWith(path, {"CREATE TABLE T (ID INTEGER)", "INSERT INTO T VALUES (7)"});
        return path;
    }

    // Clearing first means the two lines replace whatever Params held, so a second call leaves no
    // duplicate names behind.
    void Credentials(TOvexIBDatabase& db, const std::string& user, const std::string& password) {
        db.Params.Clear();
        db.Params.Add("user_name=" + user);
        db.Params.Add("password=" + password);
    }

    TTempDir FFolder{"kalvo-ovex"};
    std::string FRegistryFile;
    // Points at the recorder that Application owns; set in SetUp.
    TRecordingDialogs* FDialogs = nullptr;
    testsupport::THttpTestServer FServer;
};

TEST(OvexMultiTierProps, CreationValuesAndAssignCopiesAllEleven) {
    TOvexMultiTierProps fresh;
    EXPECT_FALSE(fresh.Active);
    EXPECT_EQ(fresh.WebServer, "ikrvwebserver.dll");
    EXPECT_EQ(fresh.AltWebServer, "krvwebserver.exe");
    EXPECT_EQ(fresh.ProxyPort, 0);
    EXPECT_FALSE(fresh.UseProxy || fresh.ShowWait || fresh.Compressed);
    EXPECT_TRUE(fresh.URL.empty() && fresh.ProxyHost.empty() && fresh.ProxyUser.empty() && fresh.ProxyPass.empty());

    // Each field gets a value different from its creation value, so one that Assign skipped would
    // show up: ProxyPort goes from 0 to 3128, WebServer from "ikrvwebserver.dll" to "w.dll". Keep
    // that property when changing the values below.
    TOvexMultiTierProps source;
    source.Active = true;
    source.URL = "http://a";
    source.WebServer = "w.dll";
    source.AltWebServer = "alt.exe";
    source.ProxyHost = "proxy";
    source.ProxyPass = "secret";
    source.ProxyPort = 3128;
    source.ProxyUser = "user";
    source.UseProxy = true;
    source.ShowWait = true;
    source.Compressed = true;
    TOvexMultiTierProps target;
    target.Assign(source);
    EXPECT_TRUE(target.Active && target.UseProxy && target.ShowWait && target.Compressed);
    EXPECT_EQ(target.URL, "http://a");
    EXPECT_EQ(target.WebServer, "w.dll");
    EXPECT_EQ(target.AltWebServer, "alt.exe");
    EXPECT_EQ(target.ProxyHost, "proxy");
    EXPECT_EQ(target.ProxyPass, "secret");
    EXPECT_EQ(target.ProxyPort, 3128);
    EXPECT_EQ(target.ProxyUser, "user");

    TOvexIBDatabase db;
    db.UseRegProps = false;
    db.SetOvexMultiTierProps(source);
    source.URL = "changed";
    EXPECT_EQ(db.OvexMultiTierProps().URL, "http://a"); // a copy, not the object
}

TEST(OvexAddress, PartsAreJoinedAsPlainText) {
    struct TCase {
        const char* Url;
        const char* Server;
        const char* Endpoint;
        const char* Address;
    };
    const TCase cases[] = {
        {"http://h:8080", "ikrvwebserver.dll", "/login", "http://h:8080/ikrvwebserver.dll/login"},
        {"", "ikrvwebserver.dll", "/login", "/ikrvwebserver.dll/login"},
        {"http://h/", "x.dll", "/sql", "http://h//x.dll/sql"},
        {" http://h ", "a b", "/sql", " http://h /a b/sql"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebServerAddress(c.Url, c.Server, c.Endpoint), c.Address);
}

TEST_F(OvexDatabase, AMissingKeyIsCreatedAndTheConnectGoesDirect) {
    const std::string path = MakeDatabase();
    TOvexIBDatabase db;
    db.DatabaseName = path;
    Credentials(db, "SYSDBA", "");
    // No registry file exists yet. The connect creates the key, finds no WebServerActive and so
    // stays in direct mode.
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(db.HandleIsAttached());
    EXPECT_FALSE(db.OvexMultiTierProps().Active);
    EXPECT_EQ(FServer.RequestCount(), 0u);
    std::ifstream file(FRegistryFile, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The closing bracket is part of the search, so a section header for a subkey such as
    // Config\General would not satisfy it.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\KRV\\Config]"), std::string::npos) << text;

    // Nothing activates this transaction before Open, so the dataset has to manage with one that
    // is still inactive.
    TOvexIBTransaction transaction;
    transaction.SetDefaultDatabase(&db);
    TIBClientDataSet ds;
    ds.DBConnection = &db;
    ds.DBTransaction = &transaction;
    ds.CommandText = "SELECT ID FROM T";
    ds.Open();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
    db.SetConnected(false);
    EXPECT_FALSE(db.HandleIsAttached());
}

TEST_F(OvexDatabase, RegistryValuesReloadAtEveryConnect) {
    // Flags need not be 1: both 7 and -1 read as true. \xE3 and \xEA are single code page 1252
    // bytes, which the props must return as UTF-8. A hex escape swallows every hex digit after it,
    // so new test text must not put 0-9 or a-f straight behind one.
    WriteRegistry({"\"WebServerActive\"=\"7\"", "\"WebServerShowWait\"=\"-1\"", "\"URLBase\"=\"http://srv:1/\"",
                   "\"ProxyEnabled\"=\"1\"", "\"ProxyHost\"=\"proxy.local\"", "\"ProxyPorta\"=\"3128\"",
                   "\"ProxyUsuario\"=\"jo\xE3o\"", "\"ProxySenha\"=\"s\xEAnha\""});
    TOvexIBDatabase db;
    db.OvexMultiTierProps().WebServer = "kept.dll";
    db.OvexMultiTierProps().Compressed = true;
    db.LoadRegProps();
    // A reference into the database's own settings, so the checks after the second LoadRegProps
    // see the reloaded values without fetching them again.
    const TOvexMultiTierProps& p = db.OvexMultiTierProps();
    EXPECT_TRUE(p.Active);
    EXPECT_TRUE(p.ShowWait);
    EXPECT_EQ(p.URL, "http://srv:1/");
    EXPECT_TRUE(p.UseProxy);
    EXPECT_EQ(p.ProxyHost, "proxy.local");
    EXPECT_EQ(p.ProxyPort, 3128);
    EXPECT_EQ(p.ProxyUser, "joão");
    EXPECT_EQ(p.ProxyPass, "sênha");
    EXPECT_EQ(p.WebServer, "kept.dll"); // never taken from the registry
    EXPECT_TRUE(p.Compressed);

    // Text that is no integer gives the default; a missing value too.
    WriteRegistry({"\"WebServerActive\"=\"yes\"", "\"ProxyPorta\"=\"80x\""});
    db.LoadRegProps();
    EXPECT_FALSE(p.Active);
    EXPECT_EQ(p.ProxyPort, 0);
    EXPECT_TRUE(p.URL.empty());
    EXPECT_FALSE(p.ShowWait);
}

TEST_F(OvexDatabase, ANonTextRegistryValueEndsTheConnectWithTheReadersError) {
    // Read as a number this dword would switch web mode on, but the setting has to be text. The
    // exception leaves the connect before either mode starts, hence no request and no connection.
    WriteRegistry({"\"WebServerActive\"=dword:00000001"});
    TOvexIBDatabase db;
    EXPECT_THROW(db.SetConnected(true), ERegistryException);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(FServer.RequestCount(), 0u);
}

TEST_F(OvexDatabase, WithoutRegPropsTheRegistryIsNotOpenedAndDesignSettingsDecide) {
    TOvexIBDatabase db;
    db.UseRegProps = false;
    db.OvexMultiTierProps().Active = true;
    db.OvexMultiTierProps().URL = FServer.BaseUrl();
    // Only Active and URL were set above, so the path uses the WebServer name that a new props
    // object starts with.
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    // A connect that opens the registry creates this file when it is missing, so its absence shows
    // the registry was left alone.
    EXPECT_FALSE(std::ifstream(FRegistryFile).good());
    EXPECT_EQ(FServer.RequestCount(), 1u);
}

TEST_F(OvexDatabase, LoginSendsTheThreeEncodedFieldsToTheAddressRule) {
    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    TOvexIBDatabase db;
    db.DatabaseName = "C:\\Dados\\KRV.FDB";
    Credentials(db, "joão silva", "p&ss=1 ~");
    db.SetConnected(true);
    ASSERT_EQ(FServer.RequestCount(), 1u);
    const auto request = FServer.Requests().front();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/ikrvwebserver.dll/login");
    EXPECT_EQ(request.ContentType, "application/x-www-form-urlencoded");
    // Form encoding over code page 1252 bytes: "ã" is the one byte %E3, not the UTF-8 pair %C3%A3,
    // and a blank becomes "+". The dot and the tilde are escaped as well, so "KRV.FDB" is sent as
    // "KRV%2EFDB" and "~" as "%7E".
    EXPECT_EQ(request.Body, "db=C%3A%5CDados%5CKRV%2EFDB&u=jo%E3o+silva&p=p%26ss%3D1+%7E");
    // With an Expect: 100-continue header a client may hold the body back until the server sends
    // an interim answer.
    EXPECT_TRUE(request.Header("Expect").empty());
    EXPECT_TRUE(db.Connected());
    EXPECT_FALSE(db.HandleIsAttached()); // no client connection in multi-tier mode
}

TEST_F(OvexDatabase, AMissingPasswordLineSendsAnEmptyValue) {
    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    TOvexIBDatabase db;
    db.DatabaseName = "db";
    // Params has no password line at all here, which differs from Credentials with an empty
    // password. The p field must still be in the body, without a value.
    db.Params.Add("user_name=ana");
    db.SetConnected(true);
    ASSERT_EQ(FServer.RequestCount(), 1u);
    EXPECT_EQ(FServer.Requests().front().Body, "db=db&u=ana&p=");
}

// Name also becomes the suffix of the generated test name, so it must be unique and hold only
// letters, digits and underscores.
struct TAnswerCase {
    const char* Name;
    std::string Body;
    bool LoggedIn;
    std::string Box; // the error box shown; empty = none
};

// gtest finds this through the argument's namespace, so it must stay beside TAnswerCase. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const TAnswerCase& c, std::ostream* out) { *out << c.Name; }

// Takes WithParamInterface rather than TestWithParam, because OvexDatabase already derives from
// ::testing::Test and a second such base would be ambiguous.
class OvexLoginAnswer : public OvexDatabase, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(OvexLoginAnswer, OnlyTrueInAnyCaseLogsInAndOnlyFalseShowsTheBox) {
    const TAnswerCase& c = GetParam();
    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", c.Body);
    TOvexIBDatabase db;
    Credentials(db, "u", "p");
    // A login that is turned down does not raise, so a caller has to ask Connected() for the
    // outcome.
    EXPECT_NO_THROW(db.SetConnected(true));
    EXPECT_EQ(db.Connected(), c.LoggedIn);
    // The box is checked before the second connect below, which gets the same answer and could add
    // another box to the list.
    if (!c.Box.empty()) {
        ASSERT_EQ(FDialogs->Shown.size(), 1u);
        EXPECT_EQ(FDialogs->Shown[0].Text, c.Box);
        EXPECT_EQ(FDialogs->Shown[0].Type, TMsgDlgType::mtError);
    } else {
        EXPECT_TRUE(FDialogs->Shown.empty());
    }
    // A later connect tries again unless the first one logged in.
    db.SetConnected(true);
    EXPECT_EQ(FServer.RequestCount(), c.LoggedIn ? 1u : 2u);
}

// The answer is compared without regard to case but otherwise exactly: "true\n" and " true" are
// not trimmed and fail silently. Of the two HTML pages, the one titled KRV.Net has its message
// text pulled out of the markup and shown, while the page with the other title shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, OvexLoginAnswer,
    ::testing::Values(TAnswerCase{"lower", "true", true, ""}, TAnswerCase{"upper", "TRUE", true, ""},
                      TAnswerCase{"mixed", "True", true, ""}, TAnswerCase{"false", "false", false, RefusedText},
                      TAnswerCase{"FALSE", "FALSE", false, RefusedText}, TAnswerCase{"true_lf", "true\n", false, ""},
                      TAnswerCase{"blank_true", " true", false, ""}, TAnswerCase{"empty", "", false, ""},
                      TAnswerCase{"other_html", "<HTML><TITLE>Outro</TITLE><BODY>erro</BODY></HTML>", false, ""},
                      // The server's error page: its message, not the credentials box (code page 1252 text).
                      TAnswerCase{"error_page",
                                  "<HTML><TITLE>KRV.Net</TITLE><BODY><p align=center><strong><font face=Arial "
                                  "color=#990000 size=6>Banco de dados n\xE3o servido por este servidor: "
                                  "XKRV</font></strong></p></BODY></HTML>",
                                  false, "Banco de dados não servido por este servidor: XKRV"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OvexDatabase, AnHttpErrorOrAClosedPortPropagatesAndLeavesItLoggedOut) {
    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", MakeAnswer(500, "boom"));
    TOvexIBDatabase db;
    // Uses try rather than EXPECT_THROW because the status code is read from the exception. FAIL()
    // returns from the test at once if nothing was raised.
    try {
        db.SetConnected(true);
        FAIL();
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.Status(), 500);
    }
    EXPECT_FALSE(db.Connected());

    // The same object is used again: its next connect reloads the registry and so picks up the new
    // address.
    WebMode("http://127.0.0.1:" + std::to_string(testsupport::THttpTestServer::ClosedPort()));
    EXPECT_THROW(db.SetConnected(true), EHTTPError);
    EXPECT_FALSE(db.Connected());
    // An empty URL leaves "/ikrvwebserver.dll/login": no scheme, no host, nothing reachable.
    WebMode("");
    EXPECT_THROW(db.SetConnected(true), EHTTPError);
    EXPECT_FALSE(db.Connected());
    // Covers the three failures above: they reach the caller as exceptions and do not open a box
    // as well.
    EXPECT_TRUE(FDialogs->Shown.empty());
}

TEST_F(OvexDatabase, TimeOutsComeFromTheRegistryAndOnlyHttpAddressesAreUsed) {
    // A server that accepts the login and never answers: the stall time-out of the registry ends it.
    auto silent = std::make_unique<TRawListener>(TRawListener::TMode::Silent);
    // A stall limit of 1 s keeps the wait short. The connect limit differs from it, so the checks
    // on the props below would notice the two being swapped.
    WebMode("http://127.0.0.1:" + std::to_string(silent->Port()),
            {"\"WebServerStallTimeout\"=\"1\"", "\"WebServerConnectTimeout\"=\"3\""});
    TOvexIBDatabase db;
    try {
        db.SetConnected(true);
        FAIL();
    } catch (const EHTTPError& e) {
        EXPECT_EQ(std::string(e.what()), "Tempo esgotado: o servidor parou de responder (nenhum dado em 1 s) (http://"
                                         "127.0.0.1:" +
                                             std::to_string(silent->Port()) + "/ikrvwebserver.dll/login)");
    }
    silent.reset();
    EXPECT_EQ(db.OvexMultiTierProps().StallTimeout, 1);
    EXPECT_EQ(db.OvexMultiTierProps().ConnectTimeout, 3);
    EXPECT_FALSE(db.Connected());

    // A file:// base would read a local file as the server's answer and log in.
    std::filesystem::create_directories(FFolder.Path() / "ikrvwebserver.dll");
    std::ofstream(FFolder.File("ikrvwebserver.dll/login")) << "true";
    WebMode("file://" + FFolder.Path().string());
    EXPECT_THROW(db.SetConnected(true), EHTTPError);
    EXPECT_FALSE(db.Connected());
}

// The answer's limits come from the registry as the time-outs do: a login answer past
// "WebServerMaxAnswerMB" and a silent server past "WebServerAnswerTimeout" (its stall time-out far
// off) each end with the limit named; a foreign answer names its type.
TEST_F(OvexDatabase, TheAnswerLimitsComeFromTheRegistry) {
    const std::string login = FServer.BaseUrl() + "/ikrvwebserver.dll/login";
    auto silent = std::make_unique<TRawListener>(TRawListener::TMode::Silent);
    const std::string silentLogin = "http://127.0.0.1:" + std::to_string(silent->Port()) + "/ikrvwebserver.dll/login";
    // The first case sends (2 << 20) + 1 = 2097153 bytes, one more than the 2 MB allowed. The
    // second cuts the last slash and what follows it from the listener's URL to get a base for
    // URLBase. The third sets no limits and fails on the content type alone.
    struct TCase {
        std::string Url;
        testsupport::TCannedAnswer Answer;
        std::vector<std::string> Values;
        std::string Message;
    } cases[] = {
        {FServer.BaseUrl(),
         testsupport::MakeAnswer(200, std::string((2 << 20) + 1, 't'), "text/plain"),
         {"\"WebServerMaxAnswerMB\"=\"2\""},
         "Resposta grande demais: a resposta do servidor passa do limite de 2 MB (" + login + ")"},
        {silent->Url().substr(0, silent->Url().rfind('/')),
         {},
         {"\"WebServerAnswerTimeout\"=\"1\""},
         "Tempo esgotado: a resposta do servidor não terminou em 1 s (" + silentLogin + ")"},
        {FServer.BaseUrl(),
         testsupport::MakeAnswer(200, "<svg/>", "image/svg"),
         {},
         "Resposta inesperada do servidor: conteúdo do tipo image/svg, não um pacote de dados (" + login + ")"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        // For the silent case this canned answer goes unused, since the address written next
        // points at the listener and not at FServer.
        FServer.Answer("/ikrvwebserver.dll/login", c.Answer);
        WebMode(c.Url, c.Values);
        TOvexIBDatabase db;
        // Stays empty when nothing is raised, so a missing exception appears as a message mismatch
        // and the remaining cases still run.
        std::string failure;
        try {
            db.SetConnected(true);
        } catch (const EHTTPError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.Message);
        EXPECT_FALSE(db.Connected());
        EXPECT_TRUE(FDialogs->Shown.empty());
    }
}

// Being logged in is state kept by the client: a repeated connect finds it set, and a disconnect
// drops it without telling the server.
TEST_F(OvexDatabase, ConnectWhileLoggedInAndDisconnectSendNothing) {
    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    TOvexIBDatabase db;
    db.SetConnected(true);
    db.SetConnected(true);
    EXPECT_EQ(FServer.RequestCount(), 1u);
    db.SetConnected(false);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(FServer.RequestCount(), 1u);
    // The error handler's reconnect: false then true logs in again.
    db.SetConnected(true);
    EXPECT_EQ(FServer.RequestCount(), 2u);
    EXPECT_TRUE(db.Connected());
}

TEST_F(OvexDatabase, TheLoginGoesThroughTheConfiguredProxyWithBasicCredentials) {
    testsupport::TForwardProxy proxy;
    proxy.RequireAuth("proxyuser", "proxypass");
    WebMode(FServer.BaseUrl(), {"\"ProxyEnabled\"=\"1\"", "\"ProxyHost\"=\"127.0.0.1\"",
                                "\"ProxyPorta\"=\"" + std::to_string(proxy.Port()) + "\"",
                                "\"ProxyUsuario\"=\"proxyuser\"", "\"ProxySenha\"=\"proxypass\""});
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    TOvexIBDatabase db;
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // A request made through an HTTP proxy carries the full URL where a direct one has just the
    // path, so this tells the two apart. The server's own count below shows that the proxy passed
    // it on.
    EXPECT_EQ(proxy.Requests()[0].Path, FServer.BaseUrl() + "/ikrvwebserver.dll/login");
    EXPECT_EQ(FServer.RequestCount(), 1u);
}

TEST_F(OvexDatabase, AProxyThatIsNotEnabledIsNotUsed) {
    testsupport::TForwardProxy proxy;
    // The host and port belong to a live proxy, so ProxyEnabled being 0 is what keeps the login
    // away from it.
    WebMode(FServer.BaseUrl(), {"\"ProxyEnabled\"=\"0\"", "\"ProxyHost\"=\"127.0.0.1\"",
                                "\"ProxyPorta\"=\"" + std::to_string(proxy.Port()) + "\""});
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    TOvexIBDatabase db;
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(OvexDatabase, TheModeIsReadAtEachCallNotRemembered) {
    const std::string path = MakeDatabase();
    TOvexIBDatabase db;
    db.DatabaseName = path;
    Credentials(db, "SYSDBA", "");
    db.SetConnected(true);
    ASSERT_TRUE(db.HandleIsAttached());
    // Switching the setting makes the connected state the (absent) login's.
    db.OvexMultiTierProps().Active = true;
    EXPECT_FALSE(db.Connected());
    // The attachment stayed open while the flag was on, so switching back makes Connected true
    // again without a new connect.
    db.OvexMultiTierProps().Active = false;
    EXPECT_TRUE(db.Connected());
}

TEST_F(OvexDatabase, DestroyingAConnectedDatabaseInEitherModeIsClean) {
    const std::string path = MakeDatabase();
    auto direct = std::make_unique<TOvexIBDatabase>();
    direct->DatabaseName = path;
    Credentials(*direct, "SYSDBA", "");
    direct->SetConnected(true);
    TOvexIBTransaction transaction;
    transaction.SetDefaultDatabase(direct.get());
    transaction.SetActive(true);
    EXPECT_TRUE(transaction.Active());
    // The database goes first while the transaction still refers to it, the reverse of the usual
    // order. It has to end the open transaction and leave an object that can still be queried here
    // and destroyed later.
    direct.reset();
    EXPECT_FALSE(transaction.InTransaction());

    WebMode(FServer.BaseUrl());
    FServer.Answer("/ikrvwebserver.dll/login", "true");
    auto web = std::make_unique<TOvexIBDatabase>();
    web->SetConnected(true);
    ASSERT_TRUE(web->Connected());
    web.reset();
    EXPECT_EQ(FServer.RequestCount(), 1u); // the disconnect sends nothing
}

// Adds a database attached in direct mode and a transaction bound to it. FTransaction is declared
// after FDb so that it is destroyed first.
class OvexTransaction : public OvexDatabase {
protected:
    void SetUp() override {
        // Must run before the connect: it points the registry at a file that does not exist yet,
        // which is what makes FDb connect directly.
        OvexDatabase::SetUp();
        FPath = MakeDatabase();
        FDb.DatabaseName = FPath;
        Credentials(FDb, "SYSDBA", "");
        FDb.SetConnected(true);
        FTransaction.SetDefaultDatabase(&FDb);
    }
    std::string FPath;
    TOvexIBDatabase FDb;
    TOvexIBTransaction FTransaction;
};

TEST_F(OvexTransaction, InDirectModeItIsTheBaseTransaction) {
    FTransaction.SetActive(true);
    EXPECT_TRUE(FTransaction.Active());
    EXPECT_TRUE(FTransaction.InTransaction());
    FTransaction.SetActive(false);
    EXPECT_FALSE(FTransaction.Active());
}

TEST_F(OvexTransaction, InMultiTierModeBothValuesDeactivateAndActiveReadsFalse) {
    FTransaction.SetActive(true);
    ASSERT_TRUE(FTransaction.InTransaction());
    // The flag is set by hand and not through the registry, so FDb keeps its attachment and the
    // transaction is still open underneath. Active answers from the mode alone.
    FDb.OvexMultiTierProps().Active = true;
    EXPECT_FALSE(FTransaction.Active());
    // Started in direct mode, rolled back by the next Active := true.
    FTransaction.SetActive(true);
    EXPECT_FALSE(FTransaction.InTransaction());
    FTransaction.SetActive(false);
    EXPECT_FALSE(FTransaction.InTransaction());
}

TEST_F(OvexTransaction, APlainOrMissingDatabaseGivesTheBaseBehaviour) {
    // A plain TIBDatabase has no multi-tier settings to look at, so the transaction must not
    // assume that its database is a TOvexIBDatabase.
    TIBDatabase plain;
    plain.DatabaseName = FPath;
    plain.Params.Add("user_name=SYSDBA");
    plain.Open();
    TOvexIBTransaction onPlain;
    onPlain.SetDefaultDatabase(&plain);
    onPlain.SetActive(true);
    EXPECT_TRUE(onPlain.Active());
    onPlain.SetActive(false);
    EXPECT_FALSE(onPlain.Active());

    // With no database at all, reading the state and deactivating are harmless; starting is what
    // raises.
    TOvexIBTransaction unassigned;
    EXPECT_FALSE(unassigned.Active());
    EXPECT_THROW(unassigned.SetActive(true), EDatabaseError);
    EXPECT_NO_THROW(unassigned.SetActive(false));
}

} // namespace
} // namespace kalvo
