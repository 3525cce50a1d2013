#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: records every request and answers what the test set
// for its path (status, body, content type), or with a handler. Runs on its own thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kalvo::testsupport {

struct TRecordedRequest {
    std::string Method;
    std::string Path;
    std::string Body;
    std::string ContentType;
    std::multimap<std::string, std::string> Headers;   // names as sent
    std::string Header(const std::string& name) const; // first of that name, case-insensitive
};

struct TCannedAnswer {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/html";
    std::vector<std::pair<std::string, std::string>> Headers; // e.g. Set-Cookie
};
inline TCannedAnswer MakeAnswer(int status, std::string body, std::string contentType = "text/html") {
    TCannedAnswer answer;
    answer.Status = status;
    answer.Body = std::move(body);
    answer.ContentType = std::move(contentType);
    return answer;
}

class THttpTestServer {
public:
    using THandler = std::function<TCannedAnswer(const TRecordedRequest&)>;

    THttpTestServer(); // listening when it returns
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    int Port() const { return FPort; }
    std::string BaseUrl() const; // "http://127.0.0.1:<port>"

    // Answer for an exact path (any method). Unknown paths answer 404.
    void Answer(const std::string& path, TCannedAnswer answer);
    void Answer(const std::string& path, const std::string& body) { Answer(path, MakeAnswer(200, body)); }
    void Handle(const std::string& path, THandler handler);

    std::vector<TRecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();

    // A port on 127.0.0.1 that nothing listens on (bound and released).
    static int ClosedPort();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
};

// A forward HTTP proxy on 127.0.0.1: takes absolute-form requests ("POST http://host:port/path"),
// records them with their Proxy-Authorization header, and forwards them to the target (only to
// 127.0.0.1). With RequireAuth set it answers 407 to requests without those credentials.
class TForwardProxy {
public:
    TForwardProxy();
    ~TForwardProxy();
    TForwardProxy(const TForwardProxy&) = delete;
    TForwardProxy& operator=(const TForwardProxy&) = delete;

    int Port() const { return FPort; }
    void RequireAuth(const std::string& user, const std::string& password);

    std::vector<TRecordedRequest> Requests() const; // Path holds the absolute target

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
};

} // namespace kalvo::testsupport
