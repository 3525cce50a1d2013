// The whole connection loop from bytes: a client's bytes go into one end of a socket pair, the
// server's loop (the request parser, the plain form handed on, httplib's routing and answer) serves
// the other end, and what comes back is read as HTTP answers. Besides crashes and sanitizer reports
// it checks what a client relies on: every answer is well-formed, nothing follows an answer that
// closes the connection, and no closing answer offers keep-alive.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/HttpConnection.h"

namespace {

namespace http = boost::beast::http;

// A route like the server's: it reads the body and answers with its size.
class TFuzzServer : public httplib::Server {
public:
    TFuzzServer() {
        Post(R"(/([^/]+)/(login|sql))",
             httplib::Server::HandlerWithContentReader([](const httplib::Request& request, httplib::Response& response,
                                                          const httplib::ContentReader& reader) {
                 std::string body;
                 reader([&](const char* data, std::size_t length) {
                     body.append(data, length);
                     return true;
                 });
                 const bool over = request.has_header(std::string(kalvo::BodyOverLimitField).c_str());
                 response.set_content(std::to_string(body.size()) + (over ? " over" : ""), "text/plain");
             }));
    }
    bool Process(httplib::Stream& stream, bool close, bool& closed) {
        return process_request(stream, close, closed, nullptr);
    }
};

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads the answers one after another and checks each.
void CheckAnswers(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::beast::error_code ec;
        const std::size_t used = parser.put(boost::asio::const_buffer(bytes.data() + at, bytes.size() - at), ec);
        Require(!ec || ec == http::error::need_more);
        if (ec == http::error::need_more || !parser.is_done()) {
            // The rest of the body in one more call: a header first, then its body.
            at += used;
            const std::size_t more = parser.put(boost::asio::const_buffer(bytes.data() + at, bytes.size() - at), ec);
            Require(!ec && parser.is_done());
            at += more;
        } else {
            at += used;
        }
        const auto& answer = parser.get();
        const bool closing = !answer.keep_alive();
        if (closing) {
            Require(answer.find("Keep-Alive") == answer.end());
            Require(at == bytes.size()); // nothing after a closing answer
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFuzzServer server;
    // What fits the socket pair's buffer is written before the loop starts, then the client's end
    // is shut for writing, so the loop meets every byte and then the end.
    if (size > 64 * 1024) return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    int buffer = 1 << 20;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    Require(::write(ends[0], data, size) == static_cast<ssize_t>(size));
    ::shutdown(ends[0], SHUT_WR);

    kalvo::THttpConnectionLimits limits;
    limits.ReadSilence = limits.WriteSilence = limits.KeepAlive = std::chrono::milliseconds(20);
    limits.Request.MaxBodyBytes = 4096;
    limits.MaxRequests = 8;
    server.set_keep_alive_max_count(limits.MaxRequests);
    kalvo::ServeHttpConnection(
        ends[1], nullptr, limits, [] { return false; },
        [](httplib::Stream& stream, bool close, bool& closed) { return server.Process(stream, close, closed); });

    std::string answers;
    char chunk[65536];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) answers.append(chunk, static_cast<std::size_t>(n));
    ::close(ends[0]);
    // An answer to HEAD has a length but no body: read without knowing the request, it would seem
    // cut. Such inputs are checked for crashes only.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find("HEAD") == std::string_view::npos) CheckAnswers(answers);
    return 0;
}
