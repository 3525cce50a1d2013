// The HTTP client against real servers on 127.0.0.1: bodies, form encoding, cookies per object,
// proxies (with and without credentials, and the environment's proxy variables) and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Cancellation.h"
#include "platform/app/Exceptions.h"
#include "platform/http/HTTPClient.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawListener.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using testsupport::MakeAnswer;
using testsupport::TCannedAnswer;
using testsupport::TForwardProxy;
using testsupport::THttpTestServer;
using testsupport::TRawListener;

// Sets an environment variable for one scope.
class TScopedEnv {
public:
    // setenv may overwrite or free the memory getenv points to, so the old text is copied into
    // FOld before the new value is set. Of the name just the pointer is kept, so it must outlive
    // the object; the string literals used in this file do.
    TScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old, FHadOld = true;
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist is removed, not set to empty, because a program can tell the
    // two apart. Several of these objects in one scope are undone in reverse order of their
    // declaration.
    ~TScopedEnv() {
        if (FHadOld)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    // Tells a variable that was set to empty text from one that was not set: FOld is empty in both
    // cases.
    bool FHadOld = false;
};

TEST(HttpFormEncoding, BytesAreEncodedAsTheFormRuleSays) {
    struct TCase {
        // A std::string and not a C string, since the last case holds a zero byte, where a C
        // string would end.
        std::string In;
        const char* Out;
    };
    // Letters and digits pass, a blank becomes a plus (two blanks give two), and the other bytes
    // become a percent sign with two upper-case hex digits. That includes - _ . ~ and *, which
    // many URL encoders leave alone. Bytes from 0x80 up are encoded one by one, with no attempt to
    // read them as UTF-8.
    const TCase cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {"a b  c", "a+b++c"},
        {"-_.~*'()!", "%2D%5F%2E%7E%2A%27%28%29%21"},
        {"a=b&c+d%", "a%3Db%26c%2Bd%25"},
        {"\xE7\xE3\xFF\x80", "%E7%E3%FF%80"},
        {std::string("\0\r\n", 3), "%00%0D%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(THTTPClient::EncodeFormValue(c.In), c.Out) << c.In;
}

TEST(HttpFormEncoding, FieldsAreConvertedToCodePage1252AndJoined) {
    // The values go in as UTF-8 and come out as one byte per character: ç is E7, ã is E3 and € is
    // 80 in code page 1252. Encoding the UTF-8 bytes directly would give %C3%A7 for ç.
    const std::vector<std::pair<std::string, std::string>> fields = {{"q", "SELECT 'ção'"}, {"p", ""}, {"u", "€"}};
    EXPECT_EQ(THTTPClient::EncodeFormFields(fields), "q=SELECT+%27%E7%E3o%27&p=&u=%80");
    // The flag adds an & after the last field too, but an empty list stays empty and gets no lone
    // &.
    EXPECT_EQ(THTTPClient::EncodeFormFields(fields, true), "q=SELECT+%27%E7%E3o%27&p=&u=%80&");
    EXPECT_EQ(THTTPClient::EncodeFormFields({}, true), "");
}

TEST(HttpClient, PostsTheBodyAsGivenAndReturnsTheAnswer) {
    THttpTestServer server;
    server.Answer("/echo", MakeAnswer(200, "ok: answer", "text/plain; charset=ISO-8859-1"));
    THTTPClient http;
    // The body is already encoded. If Post encoded it again, %20 would reach the server as %2520.
    EXPECT_EQ(http.Post(server.BaseUrl() + "/echo", "a=1&b=%20"), "ok: answer");
    EXPECT_EQ(http.ResponseCode(), 200);
    EXPECT_EQ(http.ResponseContentType(), "text/plain; charset=ISO-8859-1");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Body, "a=1&b=%20");
    EXPECT_EQ(requests[0].ContentType, "application/x-www-form-urlencoded");
}

TEST(HttpClient, ALargeBodyGoesWithoutExpectContinueAndBytesComeBackExactly) {
    THttpTestServer server;
    // The length is given because the bytes include zeros: built from the literal alone, the
    // string would stop after its first two bytes.
    const std::string binary("\x78\x9C\x00\xFF\x00\x01", 6);
    server.Answer("/bin", MakeAnswer(200, binary, "application/octet-stream"));
    THTTPClient http;
    // HTTP libraries may add "Expect: 100-continue" to a large POST and hold the body back until
    // the server agrees, so 2 MiB is sent to bring that behaviour out if it is there.
    const std::string body(2 * 1024 * 1024, 'x');
    const auto bytes = http.PostBytes(server.BaseUrl() + "/bin", body);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), binary);
    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.Body.size(), body.size());
    EXPECT_TRUE(request.Header("Expect").empty()) << request.Header("Expect");
}

TEST(HttpClient, CookiesGoBackToTheServerFromTheSameClientOnly) {
    THttpTestServer server;
    TCannedAnswer set = MakeAnswer(200, "set");
    set.Headers.push_back({"Set-Cookie", "session=abc123; Path=/"});
    server.Answer("/set", set);
    server.Answer("/use", "use");
    // Both clients are alive at once and talk to the same server, so a cookie store shared between
    // objects would show up in the third request.
    THTTPClient first, second;
    first.Post(server.BaseUrl() + "/set", "");
    first.Post(server.BaseUrl() + "/use", "");
    second.Post(server.BaseUrl() + "/use", "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Just the name and value go back; the Path attribute is an instruction to the client and is
    // not part of the Cookie header.
    EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
    EXPECT_EQ(requests[2].Header("Cookie"), "");
}

TEST(HttpClient, ErrorStatusesAndTransportFailuresRaise) {
    THttpTestServer server;
    server.Answer("/fail", MakeAnswer(500, "<html>internal</html>"));
    THTTPClient http;
    struct TCase {
        std::string Url;
        int Status;
        const char* Text;
    };
    // The expected text is the status line, so the HTML body of the 500 answer must not leak into
    // the message. No answer was registered for /unknown, which gives the 404.
    const TCase cases[] = {
        {server.BaseUrl() + "/fail", 500, "HTTP/1.1 500 Internal Server Error"},
        {server.BaseUrl() + "/unknown", 404, "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        try {
            http.Post(c.Url, "");
            // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL
            // would leave the test.
            ADD_FAILURE() << c.Url;
        } catch (const EHTTPProtocolError& e) {
            EXPECT_EQ(e.Status(), c.Status);
            EXPECT_STREQ(e.what(), c.Text);
        }
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(THttpTestServer::ClosedPort()) + "/x";
    try {
        http.Post(closed, "");
        FAIL();
    } catch (const EHTTPProtocolError&) {
        // The handler for the protocol error has to stand before the one for EHTTPError, its base
        // class; the other way round, a wrong status error would be taken for the expected
        // transport failure.
        FAIL() << "a refused connection is no HTTP status";
    } catch (const EHTTPError& e) {
        // rfind with position 0 can match at the very start only, so this is a prefix test;
        // whatever follows the lead is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Não foi possível conectar ao servidor", 0), 0u) << e.what();
    }
    // The handle stays usable after a failure.
    server.Answer("/ok", "fine");
    EXPECT_EQ(http.Post(server.BaseUrl() + "/ok", ""), "fine");
}

// With a cancel flag the request runs beside the message loop: it answers as before, and a flag
// raised while the server is still silent aborts the transfer; the handle serves the next one.
TEST(HttpClient, ACancelFlagAbortsAWaitingTransfer) {
    THttpTestServer server;
    // Atomic because the handler reads it while Post blocks the test's own thread, so the two run
    // on different threads.
    std::atomic<bool> release{false};
    server.Handle("/slow", [&](const testsupport::TRecordedRequest&) {
        // At most 400 waits of 25 ms, about 10 seconds: if the cancel did not work, the answer
        // would still come and the test would fail instead of hanging.
        for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return MakeAnswer(200, "late");
    });
    server.Answer("/ok", "fine");
    THTTPClient http;
    TCancelFlag flag;
    http.CancelFlag = &flag;
    EXPECT_EQ(http.Post(server.BaseUrl() + "/ok", "a=1"), "fine");

    int turns = 0;
    Application().ProcessMessagesHook = [&] {
        // The count is 2 once the /slow request has arrived, the first one being /ok. Because of
        // the && the turns are counted from then on, so the flag goes up on the third turn of the
        // wait and not during the connect.
        if (server.RequestCount() == 2 && ++turns == 3) flag.Request();
    };
    EXPECT_THROW(http.Post(server.BaseUrl() + "/slow", ""), ECancelled);
    // The hook belongs to the application and captures locals of this test by reference, so it
    // must be gone before they are. EXPECT_THROW above, unlike ASSERT_THROW, lets the test reach
    // this line even when it fails.
    Application().ProcessMessagesHook = nullptr;
    // Lets the handler leave its wait loop now instead of sitting out the 10 seconds.
    release = true;
    // The client still points at this flag, so it is lowered before the next request.
    flag.Reset();
    EXPECT_EQ(http.Post(server.BaseUrl() + "/ok", ""), "fine");
}

// Returns the message of a failed Post. Catching the base class covers both status errors and
// transport failures. A request that succeeds gives a fixed text, so a comparison with the
// expected message fails readably.
std::string FailureOf(THTTPClient& http, const std::string& url, const std::string& body = {}) {
    try {
        http.Post(url, body);
    } catch (const EHTTPError& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(HttpClient, AStalledOrUnreachableServerTimesOutWithAClearText) {
    struct TCase {
        TRawListener::TMode Mode;
        const char* Text;
    } cases[] = {
        {TRawListener::TMode::Silent, "Tempo esgotado: o servidor parou de responder (nenhum dado em 2 s)"},
        {TRawListener::TMode::Trickle, "Tempo esgotado: o servidor parou de responder (nenhum dado em 2 s)"},
        {TRawListener::TMode::Backlogged, "Tempo esgotado: o servidor não aceitou a conexão em 1 s"},
    };
    for (const auto& c : cases) {
        TRawListener server(c.Mode);
        THTTPClient http;
        // The two limits differ, so the figure in the message (1 s or 2 s) also shows which of
        // them ended the request.
        http.ConnectTimeoutSeconds = 1;
        http.StallTimeoutSeconds = 2;
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = FailureOf(http, server.Url(), "q=1");
        EXPECT_EQ(failure.rfind(c.Text, 0), 0u) << failure;
        // The message's figure is the wait the user had: the request's own upload does not keep a
        // silent server looking alive for seconds more (it took 8 s for these 2).
        if (c.Mode == TRawListener::TMode::Silent) {
            // The bound leaves 2.5 seconds of slack over the 2 second limit for a slow machine and
            // still lies well under the 8 seconds named above.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
        }
    }
    // A fresh client, because those in the loop had their limits changed.
    THTTPClient defaults;
    EXPECT_EQ(defaults.ConnectTimeoutSeconds, 15);
    EXPECT_EQ(defaults.StallTimeoutSeconds, 60);
}

// An answer without end, or one announcing more than the limit, ends with the limit named as soon
// as the limit is reached (before, the client took it all: 3 GiB in 6 s, then bad_alloc); so does
// a steady drip that never stalls once the whole request has taken its time.
TEST(HttpClient, AnAnswerPastItsSizeOrTimeLimitEndsWithTheLimitNamed) {
    struct TCase {
        TRawListener::TMode Mode;
        long long MaxBytes;
        int AnswerSeconds;
        // Chooses between PostBytes and Post, so the limit is checked through both entry points.
        bool Bytes;
        const char* Text;
    } cases[] = {
        {TRawListener::TMode::EndlessChunks, 8 << 20, 0, false,
         "Resposta grande demais: a resposta do servidor passa do limite de 8 MB"},
        {TRawListener::TMode::EndlessChunks, 3 << 20, 0, true,
         "Resposta grande demais: a resposta do servidor passa do limite de 3 MB"},
        {TRawListener::TMode::HugeLength, 0, 0, true,
         "Resposta grande demais: a resposta do servidor passa do limite de 256 MB"},
        {TRawListener::TMode::Drip, 0, 2, false, "Tempo esgotado: a resposta do servidor não terminou em 2 s"},
    };
    for (const auto& c : cases) {
        TRawListener server(c.Mode);
        THTTPClient http;
        // Zero leaves the default limit in force: the HugeLength case sets 0 and expects 256 MB in
        // the message. A value such as 8 << 20 is 8388608 bytes and is reported as 8 MB.
        http.MaxAnswerBytes = c.MaxBytes;
        http.AnswerTimeoutSeconds = c.AnswerSeconds;
        std::string failure = "(no failure)";
        try {
            if (c.Bytes)
                http.PostBytes(server.Url(), "q=1");
            else
                http.Post(server.Url(), "q=1");
        } catch (const EHTTPError& e) {
            failure = e.what();
        }
        // The whole text is compared, which also pins the address in parentheses at its end.
        EXPECT_EQ(failure, std::string(c.Text) + " (" + server.Url() + ")");
    }
    THTTPClient defaults;
    // 256 << 20 is 268435456 bytes, the 256 MB that the HugeLength case names.
    EXPECT_EQ(defaults.AnswerLimit(), std::size_t{256} << 20);
    EXPECT_EQ(defaults.AnswerTimeoutSeconds, 300);
}

TEST(HttpClient, AnAnswerOfExactlyTheLimitIsTakenAndOneByteMoreIsNot) {
    THttpTestServer server;
    server.Answer("/exact", MakeAnswer(200, std::string(1000, 'e'), "text/xml"));
    server.Answer("/over", MakeAnswer(200, std::string(1001, 'o'), "text/xml"));
    THTTPClient http;
    // The limit is inclusive: 1000 bytes pass and 1001 do not. It is not a whole number of
    // megabytes, so the message spells it in bytes.
    http.MaxAnswerBytes = 1000;
    EXPECT_EQ(http.Post(server.BaseUrl() + "/exact", "").size(), 1000u);
    EXPECT_EQ(FailureOf(http, server.BaseUrl() + "/over"), "Resposta grande demais: a resposta do servidor passa do "
                                                           "limite de 1000 bytes (" +
                                                               server.BaseUrl() + "/over)");
    EXPECT_EQ(http.Post(server.BaseUrl() + "/exact", "").size(), 1000u); // the handle serves on
}

// A redirect is never followed: the application server sends none, so it names where it pointed.
TEST(HttpClient, ARedirectIsNamedNotFollowed) {
    THttpTestServer server;
    TCannedAnswer loop = MakeAnswer(302, "");
    // The location is relative and points back at itself. The message must show it resolved
    // against the server's address, and a client that followed it would go round in circles.
    loop.Headers.push_back({"Location", "/loop"});
    server.Answer("/loop", loop);
    // This redirect carries no Location header, so the message leaves out the part that names the
    // target.
    TCannedAnswer away = MakeAnswer(301, "<html>moved</html>");
    server.Answer("/away", away);
    THTTPClient http;
    try {
        http.Post(server.BaseUrl() + "/loop", "");
        FAIL();
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.Status(), 302);
        EXPECT_EQ(std::string(e.what()), "O servidor redirecionou o pedido para " + server.BaseUrl() +
                                             "/loop (HTTP 302): confira o endereço do servidor (" + server.BaseUrl() +
                                             "/loop)");
    }
    EXPECT_EQ(FailureOf(http, server.BaseUrl() + "/away"),
              "O servidor redirecionou o pedido (HTTP 301): confira o endereço do servidor (" + server.BaseUrl() +
                  "/away)");
    // Two posts, two requests: a followed redirect would have raised the count.
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(HttpClient, OnlyHttpAndHttpsAddressesAreRequested) {
    testsupport::TTempDir folder;
    const std::string file = folder.File("answer.txt");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the requests. As it really exists, a client that opened file addresses would
    // succeed and FailureOf would return "(no failure)".
    std::ofstream(file) << "true";
    THttpTestServer server;
    server.Answer("/a", "fine");
    THTTPClient http;
    for (const std::string& url :
         std::vector<std::string>{"file://" + file, "FILE://" + file, "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        const std::string failure = FailureOf(http, url);
        EXPECT_EQ(failure.rfind("Endereço não suportado: " + url + " (use http:// ou https://)", 0), 0u) << failure;
    }
    EXPECT_EQ(http.Post("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/a", ""), "fine");
}

TEST(HttpClient, AProxyRefusingItsCredentialsIsNamed) {
    THttpTestServer server;
    server.Answer("/p", "through");
    TForwardProxy polite;
    polite.RequireAuth("ana", "certa");
    TRawListener rude(TRawListener::TMode::ProxyHangsUp);
    // Both proxies must lead to the same status and text, whether the refusal comes in good order
    // or the connection closes during the upload.
    for (const int port : {polite.Port(), rude.Port()}) {
        THTTPClient http;
        http.ProxyParams.ProxyServer = "127.0.0.1";
        http.ProxyParams.ProxyPort = port;
        http.ProxyParams.BasicAuthentication = true;
        http.ProxyParams.ProxyUsername = "ana";
        http.ProxyParams.ProxyPassword = "errada";
        // A large body: the rude proxy hangs up while it is still being sent.
        try {
            http.Post(server.BaseUrl() + "/p", std::string(4 << 20, 'x'));
            ADD_FAILURE() << port;
        } catch (const EHTTPProtocolError& e) {
            EXPECT_EQ(e.Status(), 407);
            EXPECT_EQ(std::string(e.what()),
                      "O proxy 127.0.0.1:" + std::to_string(port) +
                          " recusou a autenticação (HTTP 407): confira o usuário e a senha do proxy");
        } catch (const EHTTPError& e) {
            // Reached when the broken upload is reported as a transport error and the proxy's 407
            // is lost.
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(HttpClient, WithoutAProxySettingTheEnvironmentProxyIsIgnored) {
    THttpTestServer server;
    server.Answer("/direct", "direct");
    TForwardProxy proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    TScopedEnv a("http_proxy", proxyUrl), b("HTTP_PROXY", proxyUrl), c("ALL_PROXY", proxyUrl), d("NO_PROXY", ""),
        e("no_proxy", "");
    THTTPClient http;
    EXPECT_EQ(http.Post(server.BaseUrl() + "/direct", ""), "direct");
    EXPECT_TRUE(proxy.Requests().empty());
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HttpClient, TheProxyIsUsedWithBasicCredentialsAndClearedSettingsGoDirect) {
    THttpTestServer server;
    server.Answer("/p", "through");
    TForwardProxy proxy;
    // The colon in the password matters: Basic credentials travel as user:password and are split
    // at the first colon, so "ana:s3cr:et" must still give the password "s3cr:et".
    proxy.RequireAuth("ana", "s3cr:et");
    THTTPClient http;
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();

    // No credentials: the proxy refuses.
    try {
        http.Post(server.BaseUrl() + "/p", "x=1");
        FAIL();
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.Status(), 407);
    }
    http.ProxyParams.BasicAuthentication = true;
    http.ProxyParams.ProxyUsername = "ana";
    http.ProxyParams.ProxyPassword = "s3cr:et";
    EXPECT_EQ(http.Post(server.BaseUrl() + "/p", "x=1"), "through");
    const auto seen = proxy.Requests();
    // The refused request counts as well: one that got the 407 and one that passed.
    ASSERT_EQ(seen.size(), 2u);
    // A plain HTTP request to a proxy names the full address in its request line, not just the
    // path.
    EXPECT_EQ(seen[1].Path, server.BaseUrl() + "/p");
    EXPECT_EQ(seen[1].Body, "x=1");

    // The same client is used on, so proxy settings left over from the earlier requests would show
    // here.
    http.ProxyParams.Clear();
    EXPECT_EQ(http.Post(server.BaseUrl() + "/p", ""), "through");
    EXPECT_EQ(proxy.Requests().size(), 2u);
    // One request came through the proxy and one direct; the refused one did not get this far.
    EXPECT_EQ(server.RequestCount(), 2u);
}

} // namespace
} // namespace kalvo
