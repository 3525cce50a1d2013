/*
 * Provides two HTTP servers for tests on the loopback address: one that answers by path and one
 * that forwards as a proxy. Both run on TServerThread, which hands each request to a single
 * callback on a server thread. The callback records the request under a lock, lets the lock go,
 * and only then produces the answer. The test thread reads the records and changes the set-up
 * under the same lock. Destroying the server object first stops the callbacks before the state
 * they use disappears.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace kalvo::testsupport {

namespace {

// Sizes are compared first because std::equal reads as many characters of b as a has. The casts
// matter since tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

TRecordedRequest Record(const httplib::Request& request) {
    TRecordedRequest recorded;
    recorded.Method = request.method;
    recorded.Path = request.path;
    recorded.Body = request.body;
    recorded.ContentType = request.get_header_value("Content-Type");
    // Repeated headers each keep their own entry in the multimap.
    for (const auto& [name, value] : request.headers) recorded.Headers.emplace(name, value);
    return recorded;
}

void Reply(const TCannedAnswer& answer, httplib::Response& response) {
    response.status = answer.Status;
    for (const auto& [name, value] : answer.Headers) response.set_header(name, value);
    response.set_content(answer.Body, answer.ContentType);
}

// Turns each 3 bytes into 4 characters of 6 bits. For "a:b" the bytes 0x61, 0x3A and 0x62 split
// into 24, 19, 41 and 34, giving "YTpi".
std::string Base64(const std::string& text) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for texts shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) | static_cast<unsigned char>(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += Alphabet[(n >> shift) & 63];
    }
    // One or two bytes are left over here. One byte gives two characters and two equals signs, so
    // "a" becomes "YQ=="; two bytes give three characters and one sign.
    if (i < text.size()) {
        unsigned n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
        out += Alphabet[(n >> 18) & 63];
        out += Alphabet[(n >> 12) & 63];
        out += i + 1 < text.size() ? Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Runs an httplib server on 127.0.0.1 on its own thread; every method goes to one handler.
class TServerThread {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Returns only when the server is running, so a client may connect straight away. Binding
    // happens on the calling thread, which makes the port known at once and lets a failure be
    // thrown to the creator.
    explicit TServerThread(THandler handler) {
        FServer.Get(".*", handler);
        // Bodies are read through a content reader: the library's own reading refuses form bodies
        // over 8 KB with 413, which would hide what the client really sent.
        auto withBody = [handler](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
            // The request is const and its body has not been read yet, so a copy takes the body
            // and the handler sees it as it would an ordinary request.
            httplib::Request copy = request;
            // May run several times for one body, so each piece is appended. Returning true asks
            // for the next.
            reader([&copy](const char* data, std::size_t length) {
                copy.body.append(data, length);
                return true;
            });
            handler(copy, response);
        };
        FServer.Post(".*", withBody);
        FServer.Put(".*", withBody);
        FServer.Delete(".*", withBody);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0) throw std::runtime_error("cannot bind a test HTTP server");
        // listen_after_bind blocks until the server stops, hence the separate thread.
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running()) std::this_thread::yield();
    }
    ~TServerThread() {
        // stop makes the listening call return. Without it the join would wait forever.
        FServer.stop();
        if (FThread.joinable()) FThread.join();
    }
    int Port() const { return FPort; }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};

} // namespace

// Scans all entries because the map's own lookup is case-sensitive. A missing header and an empty
// one both give an empty string.
std::string TRecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (SameText(key, name)) return value;
    return {};
}

// Lock guards Handlers and Requests, which server threads and the test thread both use.
struct THttpTestServer::TImpl {
    mutable std::mutex Lock;
    std::map<std::string, THandler> Handlers;
    std::vector<TRecordedRequest> Requests;
    std::unique_ptr<TServerThread> Server;
};

THttpTestServer::THttpTestServer() : FImpl(std::make_unique<TImpl>()) {
    TImpl* impl = FImpl.get();
    impl->Server =
        std::make_unique<TServerThread>([impl](const httplib::Request& request, httplib::Response& response) {
            TRecordedRequest recorded = Record(request);
            THandler handler;
            {
                std::lock_guard guard(impl->Lock);
                // Recorded before the answer goes out, so a client that has its response can rely
                // on the request being listed. Requests for unknown paths are listed too.
                impl->Requests.push_back(recorded);
                const auto found = impl->Handlers.find(request.path);
                // The handler is copied out and called after the lock is released, so it may
                // itself call Requests or Handle without a deadlock.
                if (found != impl->Handlers.end()) handler = found->second;
            }
            Reply(handler ? handler(recorded) : MakeAnswer(404, "not found", "text/plain"), response);
        });
    FPort = impl->Server->Port();
}

// Stops and joins the server thread while the rest of TImpl still exists, as a running callback
// uses the lock, the handlers and the records.
THttpTestServer::~THttpTestServer() { FImpl->Server.reset(); }

std::string THttpTestServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

void THttpTestServer::Answer(const std::string& path, TCannedAnswer answer) {
    // The answer is captured by value, so the handler keeps its own copy for every later request.
    Handle(path, [answer](const TRecordedRequest&) { return answer; });
}

void THttpTestServer::Handle(const std::string& path, THandler handler) {
    std::lock_guard guard(FImpl->Lock);
    // A second call for the same path replaces the earlier handler.
    FImpl->Handlers[path] = std::move(handler);
}

std::vector<TRecordedRequest> THttpTestServer::Requests() const {
    std::lock_guard guard(FImpl->Lock);
    // Returns a copy made under the lock, so the caller can walk it while new requests arrive.
    return FImpl->Requests;
}

std::size_t THttpTestServer::RequestCount() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Requests.size();
}

void THttpTestServer::ClearRequests() {
    std::lock_guard guard(FImpl->Lock);
    // Forgets the records only; the handlers stay in place.
    FImpl->Requests.clear();
}

// Binds to port 0, which makes the system choose a free port, and reads the choice back with
// getsockname. The socket never listens.
int THttpTestServer::ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);
    // The port is stored in network byte order and needs converting.
    return ntohs(address.sin_port);
}

struct TForwardProxy::TImpl {
    mutable std::mutex Lock;
    std::vector<TRecordedRequest> Requests;
    std::string ExpectedAuth; // "Basic ..." or empty
    std::unique_ptr<TServerThread> Server;

    // Checks the credentials, splits the absolute target, sends the request on and copies the
    // answer back. Each refusal returns early with its own status: 407 for credentials, 502 for a
    // foreign or failing target.
    void Forward(const httplib::Request& request, httplib::Response& response) {
        TRecordedRequest recorded = Record(request);
        std::string expected;
        {
            std::lock_guard guard(Lock);
            // Stored before the credential check, so requests refused with 407 are listed as well.
            Requests.push_back(recorded);
            // Copied so that the lock is not held during the network call below.
            expected = ExpectedAuth;
        }
        if (!expected.empty() && recorded.Header("Proxy-Authorization") != expected) {
            response.status = 407;
            response.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            response.set_content("proxy authentication required", "text/plain");
            return;
        }
        // Absolute form: http://127.0.0.1:<port>/<path>
        const std::string prefix = "http://127.0.0.1:";
        // Matches only at the start of the path. The prefix ends in a colon, so a target without
        // an explicit port is refused too.
        if (request.path.rfind(prefix, 0) != 0) {
            response.status = 502;
            response.set_content("this proxy forwards only to http://127.0.0.1", "text/plain");
            return;
        }
        const std::size_t slash = request.path.find('/', prefix.size());
        // The prefix is 17 characters long. With 8080/a after it, the slash is at 21 and the 4
        // characters between give 8080. With no slash the length is huge, substr stops at the end
        // of the text, and the path becomes "/".
        const int port = std::stoi(request.path.substr(prefix.size(), slash - prefix.size()));
        const std::string path = slash == std::string::npos ? "/" : request.path.substr(slash);
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        for (const auto& [name, value] : request.headers) {
            // Of the client's headers only cookies travel on, so the proxy credentials do not
            // reach the target. Content-Type is passed separately with the body.
            if (SameText(name, "Cookie")) headers.emplace(name, value);
        }
        auto result = request.method == "GET" ? client.Get(path.c_str(), headers)
                                              : client.Post(path.c_str(), headers, request.body,
                                                            request.get_header_value("Content-Type").c_str());
        // False when no HTTP response came back at all; an error status from the target is passed
        // through below.
        if (!result) {
            response.status = 502;
            response.set_content("upstream failed", "text/plain");
            return;
        }
        response.status = result->status;
        for (const auto& [name, value] : result->headers) {
            // set_header adds an entry rather than replacing one, so several cookies set by the
            // target all reach the client.
            if (SameText(name, "Set-Cookie")) response.set_header(name, value);
        }
        response.set_content(result->body, result->get_header_value("Content-Type").c_str());
    }
};

TForwardProxy::TForwardProxy() : FImpl(std::make_unique<TImpl>()) {
    TImpl* impl = FImpl.get();
    impl->Server = std::make_unique<TServerThread>(
        [impl](const httplib::Request& request, httplib::Response& response) { impl->Forward(request, response); });
    FPort = impl->Server->Port();
}

// Ends the server thread before the lock and records that Forward uses are destroyed.
TForwardProxy::~TForwardProxy() { FImpl->Server.reset(); }

void TForwardProxy::RequireAuth(const std::string& user, const std::string& password) {
    std::lock_guard guard(FImpl->Lock);
    // Builds the complete header value that Forward compares as one string: user a with password b
    // is expected as "Basic YTpi". Until this is called the expected value is empty and no
    // credentials are asked for.
    FImpl->ExpectedAuth = "Basic " + Base64(user + ":" + password);
}

std::vector<TRecordedRequest> TForwardProxy::Requests() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Requests;
}

} // namespace kalvo::testsupport
