// Requests as bytes on a socket of the test's own: a request whose framing is wrong is answered 400
// (431 for a header over its limits) and its connection closed, so a request placed after the bad
// part never runs; a closing answer never offers keep-alive; the per-connection limit is answered.
#include <string>
#include <vector>

#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

class TFraming : public TServerTest {
protected:
    void SetUp() override { StartServer(); }

    std::string LoginBody() const { return FormBodyOf({{"db", "KRV"}, {"u", ServerUser}, {"p", ServerPassword}}); }
    // A complete, valid login: it answers "true" whenever it is run.
    std::string GoodRequest() const { return RequestText("HTTP/1.1", "login", LoginBody()); }

    // Sends `bytes` on a fresh connection and reads until the server closes it (or 15 s pass).
    std::string Exchange(const std::string& bytes, bool& closed) {
        TRawConnection connection(Server->Port());
        EXPECT_TRUE(connection.Connected());
        connection.Send(bytes);
        return connection.ReadUntilClosed(15, closed);
    }

    static std::size_t Answers(const std::string& stream) {
        std::size_t count = 0;
        for (std::size_t at = stream.find("HTTP/1.1 "); at != std::string::npos; at = stream.find("HTTP/1.1 ", at + 1))
            ++count;
        return count;
    }
};

TEST_F(TFraming, AFramingErrorIsAnswered400AndNothingAfterItRuns) {
    const std::string body = LoginBody();
    const std::string length = std::to_string(body.size());
    const std::string head = "POST /ikrvwebserver.dll/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    struct TCase {
        const char* Name;
        std::string Bytes;
        int Status;
        const char* Reason; // a part of the error page's message
    };
    const std::vector<TCase> cases = {
        {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n", 400, "chunk"},
        {"length not a number", head + "Content-Length: abc\r\n\r\n" + body, 400, "Content-Length"},
        {"version 9.9",
         "POST /ikrvwebserver.dll/login HTTP/9.9\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" + body,
         400, "versão"},
        {"lowercase method",
         "post /ikrvwebserver.dll/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" + body,
         400, "método \"post\""},
        {"chunked then identity",
         head + "Transfer-Encoding: chunked, identity\r\nContent-Length: " + length + "\r\n\r\n" + body, 400,
         "Transfer-Encoding"},
        {"a coding other than chunked", head + "Transfer-Encoding: gzip\r\n\r\n" + body, 400, "Transfer-Encoding"},
        {"tab before chunked, with a length",
         head + "Transfer-Encoding:\tchunked\r\nContent-Length: " + length + "\r\n\r\n" + body, 400, "Content-Length"},
        {"length then chunked", head + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body,
         400, "Transfer-Encoding"},
        {"two different lengths", head + "Content-Length: " + length + "\r\nContent-Length: 3\r\n\r\n" + body, 400,
         "Content-Length"},
        {"two equal lengths", head + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body,
         400, "Content-Length repetido"},
        {"chunked in HTTP/1.0",
         "POST /ikrvwebserver.dll/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(body.size()) +
             "\r\n" + body + "\r\n0\r\n\r\n",
         400, "HTTP/1.0"},
        {"101 fields",
         head +
             [] {
                 std::string fields;
                 for (int i = 0; i < 100; ++i) fields += "X-Campo-" + std::to_string(i) + ": 1\r\n";
                 return fields;
             }() +
             "Content-Length: " + length + "\r\n\r\n" + body,
         431, "100 campos"},
        {"100 000 fields",
         head +
             [] {
                 std::string fields;
                 for (int i = 0; i < 100000; ++i) fields += "X: 1\r\n";
                 return fields;
             }() +
             "Content-Length: " + length + "\r\n\r\n" + body,
         431, "cabeçalho"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool closed = false;
        const std::string stream = Exchange(c.Bytes + GoodRequest(), closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(stream.starts_with("HTTP/1.1 " + std::to_string(c.Status) + " ")) << stream.substr(0, 200);
        EXPECT_EQ(Answers(stream), 1u) << stream;
        EXPECT_EQ(stream.find("\r\n\r\ntrue"), std::string::npos) << "the request after the bad part ran";
        EXPECT_NE(stream.find("Connection: close\r\n"), std::string::npos) << stream.substr(0, 300);
        EXPECT_EQ(stream.find("Keep-Alive"), std::string::npos) << stream.substr(0, 300);
        const std::size_t body = stream.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_NE(ReadErrorPage(stream.substr(body + 4)).Message.find(c.Reason), std::string::npos) << stream;
    }
    // The server goes on serving.
    auto after = Login();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "true");
}

TEST_F(TFraming, AClosingAnswerNeverOffersKeepAlive) {
    TServerConfig config = BaseConfig();
    config.Limits.MaxBodyBytes = 4096;
    StopServer();
    StartServer(config);
    const std::string overLimit =
        "POST /ikrvwebserver.dll/sql HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n"
        "\r\n" +
        std::string(1000, 'x');
    for (const std::string& bytes :
         {RequestText("HTTP/1.1", "login", LoginBody(), "Connection: close\r\n"),
          RequestText("HTTP/1.1", "login", "db=NENHUM&u=x&p=y&", "Connection: close\r\n"), overLimit}) {
        SCOPED_TRACE(bytes.substr(0, 60));
        bool closed = false;
        const std::string stream = Exchange(bytes, closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(stream.starts_with("HTTP/1.1 200 ")) << stream.substr(0, 200);
        EXPECT_NE(stream.find("Connection: close\r\n"), std::string::npos) << stream;
        EXPECT_EQ(stream.find("Keep-Alive"), std::string::npos) << stream;
    }
}

TEST_F(TFraming, ThePerConnectionLimitIsAnsweredAndAWaitingClientIsToldToSend) {
    std::string pipelined;
    for (int i = 0; i < 1000; ++i) pipelined += GoodRequest();
    bool closed = false;
    const std::string stream = Exchange(pipelined, closed);
    EXPECT_TRUE(closed);
    std::size_t served = 0;
    for (std::size_t at = stream.find("\r\n\r\ntrue"); at != std::string::npos;
         at = stream.find("\r\n\r\ntrue", at + 1))
        ++served;
    EXPECT_EQ(served, 100u);
    EXPECT_EQ(Answers(stream), 101u);
    const std::size_t last = stream.rfind("HTTP/1.1 ");
    EXPECT_TRUE(stream.substr(last).starts_with("HTTP/1.1 503 ")) << stream.substr(last);
    EXPECT_NE(ReadErrorPage(stream.substr(last)).Message.find("já levou 100 requisições"), std::string::npos);

    // Expect: 100-continue: the body comes only after the server says so.
    TRawConnection waiting(Server->Port());
    const std::string body = LoginBody();
    ASSERT_TRUE(waiting.Send("POST /ikrvwebserver.dll/login HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n"));
    EXPECT_EQ(waiting.ReadUntil("\r\n\r\n", 10), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(waiting.Send(body));
    EXPECT_NE(waiting.ReadUntil("true", 10).find("HTTP/1.1 200 "), std::string::npos);
}

} // namespace
} // namespace kalvo::servertest
