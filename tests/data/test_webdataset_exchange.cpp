// The "/sql" exchange of TKRVAppDataSet against a recording HTTP server on 127.0.0.1: the body on
// the wire, the two answer paths, and every way the exchange can end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/KRVAppDataSet.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "tests/data/test_query_fixtures.h"
#include "tests/support/HttpTestServer.h"

namespace kalvo {
namespace {

using querytest::Compress;
using testsupport::MakeAnswer;
using testsupport::TCannedAnswer;
using testsupport::THttpTestServer;

constexpr const char* SqlPath = "/ikrvwebserver.dll/sql";

TDataTable SampleRows() {
    TDataTable table(TFieldDefs{
        {"CODIGO", TFieldType::ftInteger}, {"NOME", TFieldType::ftString, 30}, {"PRECO", TFieldType::ftFloat}});
    const char* names[] = {"Camisa", "Calça jeans", "Meia d'água"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t r = table.AddRow();
        table.SetInt32(r, 0, 100 + i);
        table.SetString(r, 1, names[i]);
        table.SetDouble(r, 2, 9.5 * (i + 1));
    }
    return table;
}

std::string BytesText(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string ErrorPage(const std::string& message, bool withEnd = true, const char* title = "<TITLE>KRV.Net</TITLE>") {
    return std::string("<html><head>") + title + "</head><body>\r\n" +
           "<p align=center><strong><font face=Arial color=#990000 size=6>" + message +
           (withEnd ? "</font></strong></p>" : "") + "\r\n</body></html>";
}

// The load error the platform raises for `body`, as the failure box quotes it.
std::string LoadErrorOf(const std::string& body) {
    TClientDataSet probe("cdsWeb");
    try {
        probe.SetXMLData(body);
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "the body loaded";
    return {};
}

class WebExchangeTest : public querytest::TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        DataSet = std::make_unique<TKRVAppDataSet>("cdsWeb");
        DataSet->URL = Server.BaseUrl();
        DataSet->DataBaseName = "C:\\KRV\\Dados.fdb";
        DataSet->User = "joão silva";
        DataSet->Password = "p&s=1";
    }

    void AnswerXml() { Server.Answer(SqlPath, MakeAnswer(200, WriteXmlPacket(SampleRows()), "text/xml")); }
    void AnswerZipped() {
        Server.Answer(
            SqlPath, MakeAnswer(200, BytesText(Compress(WriteBinaryPacket(SampleRows()))), "application/octet-stream"));
    }
    void Answer(std::string body, int status = 200) {
        Server.Answer(SqlPath, MakeAnswer(status, std::move(body), "text/html"));
    }

    // Leaves the dataset open with the sample rows, as a previous exchange would.
    void OpenWithRows() {
        AnswerXml();
        DataSet->Compressed = false;
        DataSet->URL = Server.BaseUrl();
        DataSet->ExecuteWebSQL("SELECT * FROM T", false);
        ASSERT_TRUE(DataSet->Active());
        Server.ClearRequests();
    }

    std::string LastBody() const {
        const auto requests = Server.Requests();
        return requests.empty() ? std::string() : requests.back().Body;
    }

    THttpTestServer Server;
    std::unique_ptr<TKRVAppDataSet> DataSet;
};

TEST_F(WebExchangeTest, PlainSelectSendsTheFiveFieldsAndLoadsTheXmlPacket) {
    AnswerXml();
    DataSet->Params()
        .CreateParam(TFieldType::ftUnknown, "xDATA", TParamType::ptInput)
        .SetAsDateTime(EncodeDateTime(2026, 3, 15, 14, 30, 0, 0));
    DataSet->Params().CreateParam(TFieldType::ftUnknown, "ESTOQUE", TParamType::ptInput).SetAsInteger(0);

    DataSet->ExecuteWebSQL("SELECT * FROM T WHERE D >= :xDATA AND E > :ESTOQUE\r\n", false);

    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, SqlPath);
    EXPECT_EQ(requests[0].ContentType, "application/x-www-form-urlencoded");
    // Code page 1252 bytes on the wire: "ã" is %E3; the blank of the user name is "+".
    EXPECT_EQ(requests[0].Body, "z=false&db=C%3A%5CKRV%5CDados%2Efdb&u=jo%E3o+silva&p=p%26s%3D1&"
                                "q=SELECT+%2A+FROM+T+WHERE+D+%3E%3D+%2703%2F15%2F2026%27AND+E+%3E+0++&");

    ASSERT_TRUE(DataSet->Active());
    EXPECT_TRUE(DataSet->Data().SameContent(SampleRows()));
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(WebExchangeTest, CompressedSelectInflatesTheBinaryPacket) {
    AnswerZipped();
    DataSet->Compressed = true;
    DataSet->User.clear();
    int afterOpen = 0;
    DataSet->AfterOpen = [&](TClientDataSet&) { ++afterOpen; };

    DataSet->ExecuteWebSQL("select\r\n* FROM T", false);

    EXPECT_EQ(LastBody(), "z=true&db=C%3A%5CKRV%5CDados%2Efdb&u=&p=p%26s%3D1&q=select++%2A+FROM+T+&");
    ASSERT_TRUE(DataSet->Active());
    EXPECT_TRUE(DataSet->Data().SameContent(SampleRows()));
    EXPECT_EQ(afterOpen, 1);
}

TEST_F(WebExchangeTest, CompressionIsAskedOnlyForASelect) {
    struct TCase {
        const char* Sql;
        bool Compressed;
        const char* Z;
    };
    const TCase cases[] = {
        {"UPDATE T SET A = 1", true, "z=false&"},
        {"select*from T", true, "z=false&"}, // no blank after the word: not a select
        {"SELECT * FROM T", false, "z=false&"},
        {"  \r\n select x from T", true, "z=true&"},
    };
    for (const TCase& c : cases) {
        Server.ClearRequests();
        AnswerZipped();
        DataSet->Compressed = c.Compressed;
        if (std::string(c.Z) == "z=false&") Answer(WriteXmlPacket(SampleRows()));
        DataSet->ExecuteWebSQL(c.Sql, false);
        EXPECT_EQ(LastBody().substr(0, std::string(c.Z).size()), c.Z) << c.Sql;
    }
}

TEST_F(WebExchangeTest, NonSelectAnswersAreIgnoredAndLeaveTheDatasetClosed) {
    OpenWithRows();
    // Even a valid packet is not loaded for a statement that is not a select.
    for (const std::string& sql : {std::string("UPDATE T SET A = 1"), std::string("select*from T")}) {
        AnswerXml();
        DataSet->Compressed = true;
        DataSet->ExecuteWebSQL(sql, false);
        EXPECT_FALSE(DataSet->Active()) << sql;
    }
    Answer("qualquer coisa");
    DataSet->ExecuteWebSQL("DELETE FROM T", false);
    EXPECT_FALSE(DataSet->Active());
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(WebExchangeTest, ErrorPagesAndUnloadableAnswersShowABoxAndRaiseNothing) {
    const std::string lowerTitle = ErrorPage("Erro baixo", true, "<title>KRV.Net</title>");
    struct TCase {
        const char* Name;
        std::string Sql;
        std::string Body;
        std::string Message;
    };
    const TCase cases[] = {
        {"error page on a select", "SELECT * FROM T", ErrorPage("Tabela T desconhecida"), "Tabela T desconhecida"},
        {"error page on an update", "UPDATE T SET A=1", ErrorPage("Sem permissão"), "Sem permissão"},
        {"error page without end marker", "SELECT * FROM T", ErrorPage("sem fim", false), ""},
        {"lower-case title is not the error page", "SELECT * FROM T", lowerTitle,
         LoadErrorOf(lowerTitle) + "\r\r" + "Erro baixo"},
        {"empty body", "SELECT * FROM T", "", LoadErrorOf("") + "\r\r"},
        {"text that is not a packet", "SELECT * FROM T", "<html><body>Servidor ocupado</body></html>",
         LoadErrorOf("<html><body>Servidor ocupado</body></html>") + "\r\rServidor ocupado"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWithRows();
        Dialogs->Shown.clear();
        Answer(c.Body);
        EXPECT_NO_THROW(DataSet->ExecuteWebSQL(c.Sql, false));
        EXPECT_FALSE(DataSet->Active());
        ASSERT_EQ(Dialogs->Shown.size(), 1u);
        EXPECT_EQ(Dialogs->Shown[0].Text, c.Message);
        EXPECT_EQ(Dialogs->Shown[0].Type, TMsgDlgType::mtError);
    }
}

TEST_F(WebExchangeTest, ErrorPageInCodePage1252IsShownAsText) {
    Answer(ErrorPage("Usu\xE1rio sem permiss\xE3o"));
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Usuário sem permissão");
}

TEST_F(WebExchangeTest, FailuresThatLeaveTheExchange) {
    const std::string page = ErrorPage("erro");
    struct TCase {
        const char* Name;
        bool Compressed;
        int Status;
        std::string Body;
        bool ClosedPort;
    };
    const TCase cases[] = {
        {"HTTP 500 on the plain path", false, 500, "falhou", false},
        {"HTTP 500 on the compressed path", true, 500, "falhou", false},
        {"closed port", false, 200, "", true},
        {"uncompressed error page after z=true", true, 200, page, false},
        {"garbage after z=true", true, 200, "\x78\x9c garbage", false},
        {"empty compressed answer", true, 200, "", false},
        {"compressed text that is not a packet", true, 200, BytesText(Compress("<html>nada</html>")), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWithRows();
        auto waitLog = InstallWaitWindows();
        Answer(c.Body, c.Status);
        DataSet->Compressed = c.Compressed;
        DataSet->URL =
            c.ClosedPort ? "http://127.0.0.1:" + std::to_string(THttpTestServer::ClosedPort()) : Server.BaseUrl();
        try {
            DataSet->ExecuteWebSQL("SELECT * FROM T", true);
            ADD_FAILURE() << "no error";
        } catch (const EHTTPProtocolError& error) {
            EXPECT_EQ(c.Status, 500);
            EXPECT_EQ(error.Status(), 500);
        } catch (const EHTTPError&) {
            EXPECT_TRUE(c.ClosedPort);
        } catch (const EZDecompressionError&) {
            EXPECT_TRUE(c.Body == page || c.Body.rfind("\x78\x9c", 0) == 0);
        } catch (const EDatabaseError&) {
            EXPECT_TRUE(c.Compressed && c.Status == 200);
            EXPECT_TRUE(c.Body.empty() || c.Body != page);
        }
        EXPECT_FALSE(DataSet->Active());
        EXPECT_TRUE(Dialogs->Shown.empty());
        ASSERT_EQ(waitLog->Windows.size(), 1u);
        EXPECT_EQ(waitLog->OpenCount(), 0) << "the wait window outlived the exchange";
    }
}

// What something other than the application server answers gets a message of its own, not the
// load-failure box and then the query's "Provedor de dados ... perdidos". The type is judged only
// when the answer cannot be used: a packet that loads is taken whatever its declared type.
TEST_F(WebExchangeTest, ForeignAnswersRedirectsAndOversizedPacketsRaiseTheirOwnMessages) {
    TCannedAnswer redirect = MakeAnswer(302, "");
    redirect.Headers.push_back({"Location", SqlPath});
    struct TCase {
        const char* Name;
        bool Compressed;
        TCannedAnswer Answer;
        int MaxAnswerMB;
        std::string Message; // empty: the rows load
    };
    const std::string json = "Resposta inesperada do servidor: conteúdo do tipo application/json, não um pacote "
                             "de dados (" +
                             Server.BaseUrl() + SqlPath + ")";
    const TCase cases[] = {
        {"JSON on the plain path", false, MakeAnswer(200, "{\"rows\": []}", "application/json; charset=utf-8"), 0,
         json},
        {"an image on the compressed path", true, MakeAnswer(200, "\x89PNG\r\n\x1a\n", "image/png"), 0,
         "Resposta inesperada do servidor: conteúdo do tipo image/png, não um pacote de dados (" + Server.BaseUrl() +
             SqlPath + ")"},
        {"a redirect to itself", false, redirect, 0,
         "O servidor redirecionou o pedido para " + Server.BaseUrl() + SqlPath +
             " (HTTP 302): confira o endereço do servidor (" + Server.BaseUrl() + SqlPath + ")"},
        {"a packet inflating past the answer limit", true,
         MakeAnswer(200, BytesText(Compress(std::string(2u << 20, '\0'))), "application/octet-stream"), 1,
         "Falha ao descompactar a resposta: o pacote descompactado passa do limite de 1 MB (" + Server.BaseUrl() +
             SqlPath + ")"},
        {"a packet under another type still loads", false,
         MakeAnswer(200, WriteXmlPacket(SampleRows()), "application/json"), 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWithRows();
        Dialogs->Shown.clear();
        Server.Answer(SqlPath, c.Answer);
        DataSet->Compressed = c.Compressed;
        DataSet->MaxAnswerMB = c.MaxAnswerMB;
        std::string failure;
        try {
            DataSet->ExecuteWebSQL("SELECT * FROM T", false);
        } catch (const Exception& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, c.Message);
        EXPECT_EQ(DataSet->Active(), c.Message.empty());
        EXPECT_TRUE(Dialogs->Shown.empty());
    }
}

TEST_F(WebExchangeTest, UnconvertibleParameterRaisesBeforeAnythingIsSent) {
    OpenWithRows();
    auto waitLog = InstallWaitWindows();
    TParam& param = DataSet->Params().CreateParam(TFieldType::ftInteger, "ID", TParamType::ptInput);
    param.Value = std::string("1 OR 1=1");
    EXPECT_THROW(DataSet->ExecuteWebSQL("SELECT * FROM T WHERE ID = :ID", true), EConvertError);
    EXPECT_EQ(Server.RequestCount(), 0u);
    EXPECT_TRUE(DataSet->Active()) << "the dataset stays as it was";
    EXPECT_EQ(DataSet->RecordCount(), 3);
    EXPECT_EQ(waitLog->OpenCount(), 0);
}

// Records the wait windows open when a box appears or the dataset opens.
class TWaitAwareDialogs : public TRecordingDialogs {
public:
    std::shared_ptr<querytest::TWaitLog> Log;
    std::vector<int> OpenAtBox;
    void MessageDlg(const std::string& text, TMsgDlgType type) override {
        OpenAtBox.push_back(Log->OpenCount());
        TRecordingDialogs::MessageDlg(text, type);
    }
};

TEST_F(WebExchangeTest, WaitWindowStandsForTheExchangeOnly) {
    // ShowWait false: no window, even with a factory installed.
    auto waitLog = InstallWaitWindows();
    AnswerXml();
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    EXPECT_TRUE(waitLog->Windows.empty());

    // Compressed path: still shown while the packet loads.
    AnswerZipped();
    DataSet->Compressed = true;
    int openAtLoad = -1;
    DataSet->AfterOpen = [&](TClientDataSet&) { openAtLoad = waitLog->OpenCount(); };
    DataSet->ExecuteWebSQL("SELECT * FROM T", true);
    ASSERT_EQ(waitLog->Windows.size(), 1u);
    EXPECT_EQ(waitLog->Windows[0].Title, "Aguarde...");
    EXPECT_EQ(waitLog->Windows[0].Text, "Conectando ao WebServer");
    EXPECT_EQ(openAtLoad, 1);
    EXPECT_EQ(waitLog->OpenCount(), 0);

    // Plain path: gone as soon as the answer is in, before the error box.
    auto dialogs = std::make_unique<TWaitAwareDialogs>();
    dialogs->Log = waitLog;
    TWaitAwareDialogs* recorder = dialogs.get();
    Application().SetDialogs(std::move(dialogs));
    Dialogs = nullptr;
    DataSet->Compressed = false;
    Answer(ErrorPage("x"));
    DataSet->ExecuteWebSQL("SELECT * FROM T", true);
    ASSERT_EQ(recorder->OpenAtBox.size(), 1u);
    EXPECT_EQ(recorder->OpenAtBox[0], 0);
    EXPECT_EQ(waitLog->Windows.size(), 2u);

    // No factory installed (batch runs): the exchange runs without a window.
    Application().SetWaitWindows(nullptr);
    AnswerXml();
    EXPECT_NO_THROW(DataSet->ExecuteWebSQL("SELECT * FROM T", true));
    EXPECT_TRUE(DataSet->Active());
}

TEST_F(WebExchangeTest, CookiesPersistAcrossTheExchangesOfOneDataset) {
    Server.Answer(SqlPath,
                  TCannedAnswer{200, WriteXmlPacket(SampleRows()), "text/xml", {{"Set-Cookie", "sessao=abc123"}}});
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    TKRVAppDataSet other("cdsOther");
    other.URL = Server.BaseUrl();
    other.ExecuteWebSQL("SELECT * FROM T", false);

    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_NE(requests[1].Header("Cookie").find("sessao=abc123"), std::string::npos);
    EXPECT_EQ(requests[2].Header("Cookie"), "") << "another dataset has its own client";
}

TEST_F(WebExchangeTest, ProxySettingsAreAppliedAfreshBeforeEveryExchange) {
    testsupport::TForwardProxy proxy;
    AnswerXml();
    DataSet->UseProxy = true;
    DataSet->ProxyHost = "127.0.0.1";
    DataSet->ProxyPort = proxy.Port();
    DataSet->ProxyPass = "ignorada"; // no user: no authentication at all

    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Path, Server.BaseUrl() + SqlPath);
    EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "");
    EXPECT_TRUE(DataSet->Active());

    proxy.RequireAuth("proxyuser", "segredo");
    DataSet->ProxyUser = "proxyuser";
    DataSet->ProxyPass = "segredo";
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    ASSERT_EQ(proxy.Requests().size(), 2u);
    EXPECT_EQ(proxy.Requests()[1].Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnNlZ3JlZG8=");
    EXPECT_TRUE(DataSet->Data().SameContent(SampleRows()));

    // Wrong password: the proxy refuses, and the refusal is the HTTP client's error.
    DataSet->ProxyPass = "errada";
    EXPECT_THROW(DataSet->ExecuteWebSQL("SELECT * FROM T", false), EHTTPProtocolError);

    DataSet->UseProxy = false;
    Server.ClearRequests();
    DataSet->ExecuteWebSQL("SELECT * FROM T", false);
    EXPECT_EQ(proxy.Requests().size(), 3u) << "direct again once UseProxy is off";
    EXPECT_EQ(Server.RequestCount(), 1u);
    // Drop the client's kept-alive connection to the proxy first, so the proxy stops at once.
    DataSet.reset();
}

} // namespace
} // namespace kalvo
