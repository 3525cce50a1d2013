#include "server/AppServer.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <type_traits>

#include "platform/app/AsciiText.h"
#include "server/FormBody.h"
#include "server/HttpConnection.h"
#include "server/ServerErrors.h"
#include "server/UsersFile.h"

namespace kalvo {

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* RoutePattern = R"(/([^/]+)/(login|sql))";
// Firebird's parser and evaluator recurse with the statement: a 64 KiB sum of ones needs about 12 MB
// of stack on the thread that prepares it. The statement threads get several times that; only the
// pages used are ever committed.
constexpr std::size_t StatementStackBytes = 64u << 20;

// httplib's connection queue on threads of our own.
class TConnectionQueue : public httplib::TaskQueue {
public:
    explicit TConnectionQueue(std::size_t threads) : FPool(threads, 0) {}
    void enqueue(std::function<void()> fn) override { FPool.Post(std::move(fn)); }
    void shutdown() override { FPool.Shutdown(); }

private:
    TWorkerPool FPool;
};

// The library's server with connections served by the loop of HttpConnection: a bound on the whole
// time a request takes to arrive, and pipelined requests kept.
template <typename TBase>
class TServerWithOwnLoop : public TBase {
public:
    using TBase::TBase;
    THttpConnectionLimits Limits;

private:
    bool process_and_close_socket(socket_t sock) override {
        SSL_CTX* context = nullptr;
        if constexpr (std::is_same_v<TBase, httplib::SSLServer>) context = this->ssl_context();
        Limits.MaxRequests = this->keep_alive_max_count_;
        ServeHttpConnection(
            sock, context, Limits, [this] { return this->svr_sock_ == INVALID_SOCKET; },
            [this](httplib::Stream& stream, bool closeConnection, bool& closed) {
                return this->process_request(stream, closeConnection, closed, nullptr);
            });
        return true;
    }
};

// The library's default also sets SO_REUSEPORT, which lets a second server bind the same address
// and take part of its connections. Address reuse alone only lets a restart bind past TIME_WAIT.
void ListenSocketOptions(socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

std::string ListenFailure(const std::string& host, int port, int error) {
    std::string where = host + (port > 0 ? ":" + std::to_string(port) : std::string());
    if (error == EADDRINUSE) return "não foi possível escutar em " + where + ": endereço em uso";
    return "não foi possível escutar em " + where + (error ? ": " + std::string(std::strerror(error)) : "");
}

// RAII slot of the concurrency limit.
class TRequestSlot {
public:
    TRequestSlot(std::atomic<int>& active, int limit) : FActive(active), FGranted(++active <= limit) {}
    ~TRequestSlot() { --FActive; }
    bool Granted() const { return FGranted; }

private:
    std::atomic<int>& FActive;
    bool FGranted;
};

} // namespace

TAppServer::TAppServer(TServerConfig config, std::ostream* log)
    : FConfig(config), FService(std::move(config)), FLog(log),
      FStatements(static_cast<std::size_t>(FConfig.Limits.MaxConcurrentRequests), StatementStackBytes) {
    THttpConnectionLimits limits;
    limits.ReadSilence = std::chrono::seconds(FConfig.Limits.ReceiveTimeoutSeconds);
    limits.WriteSilence = std::chrono::seconds(30);
    limits.KeepAlive = std::chrono::seconds(FConfig.Limits.KeepAliveSeconds);
    limits.ReceiveLimit = std::chrono::seconds(FConfig.Limits.ReceiveLimitSeconds);
    limits.Request.MaxBodyBytes = FConfig.Limits.MaxBodyBytes;
    if (!FConfig.CertFile.empty()) {
        auto tls =
            std::make_unique<TServerWithOwnLoop<httplib::SSLServer>>(FConfig.CertFile.c_str(), FConfig.KeyFile.c_str());
        if (!tls->is_valid()) throw EConfigError("não foi possível carregar o certificado ou a chave TLS");
        tls->Limits = limits;
        FHttp = std::move(tls);
        FSecure = true;
    } else {
        auto plain = std::make_unique<TServerWithOwnLoop<httplib::Server>>();
        plain->Limits = limits;
        FHttp = std::move(plain);
    }
    // A connection holds its thread while its request arrives and while it idles between requests,
    // never a request slot; so the threads are sized for connections, and slow senders only wait.
    const auto connections = static_cast<std::size_t>(FConfig.Limits.MaxConnections);
    FHttp->new_task_queue = [connections] { return new TConnectionQueue(connections); };
    FHttp->set_socket_options(ListenSocketOptions);
    FHttp->set_payload_max_length(FConfig.Limits.MaxBodyBytes);
    FHttp->set_read_timeout(std::chrono::seconds(FConfig.Limits.ReceiveTimeoutSeconds));
    FHttp->set_write_timeout(std::chrono::seconds(30));
    FHttp->set_keep_alive_timeout(FConfig.Limits.KeepAliveSeconds);
    FHttp->set_keep_alive_max_count(static_cast<std::size_t>(FConfig.Limits.MaxRequestsPerConnection));
    // Answers go out in pieces (headers, body); without this, delayed ACKs cost 40 ms a request.
    FHttp->set_tcp_nodelay(true);
    // The route reads the body itself: httplib's own read refuses every form-encoded body over 8 KiB
    // whatever the payload limit, and bounds no chunked body at all.
    FHttp->Post(RoutePattern, httplib::Server::HandlerWithContentReader(
                                  [this](const httplib::Request& request, httplib::Response& response,
                                         const httplib::ContentReader& reader) { Handle(request, response, reader); }));
    FHttp->set_exception_handler(
        [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
            std::string message = "Erro interno do servidor";
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {}
            SendAnswer(request, response, TAppService::ErrorAnswer(message), request.path,
                       TFormFields::Parse(request.body), TClock::now());
        });
}

TAppServer::~TAppServer() { Stop(); }

bool TAppServer::ServesProgram(std::string_view program) const {
    return SameTextAscii(program, FConfig.Program) || SameTextAscii(program, AltProgramName);
}

void TAppServer::Start() {
    if (FListener.joinable()) return;
    errno = 0;
    if (FConfig.ListenPort == 0) {
        FPort = FHttp->bind_to_any_port(FConfig.ListenHost);
        if (FPort <= 0) throw EConfigError(ListenFailure(FConfig.ListenHost, 0, errno));
    } else {
        if (!FHttp->bind_to_port(FConfig.ListenHost, FConfig.ListenPort)) {
            throw EConfigError(ListenFailure(FConfig.ListenHost, FConfig.ListenPort, errno));
        }
        FPort = FConfig.ListenPort;
    }
    FListener = std::thread([this] { FHttp->listen_after_bind(); });
    // A stop asked before the library's loop runs would be lost and the loop never end.
    while (!FHttp->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FLog.Message(std::string("krv-appserver listening on ") + (FSecure ? "https://" : "http://") + FConfig.ListenHost +
                 ":" + std::to_string(FPort) + "/" + FConfig.Program);
}

void TAppServer::Stop() {
    if (!FListener.joinable()) return;
    FHttp->stop();
    FListener.join();
    FLog.Message("krv-appserver stopped");
}

void TAppServer::Handle(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) {
    auto started = TClock::now();
    const std::string program = request.matches[1].str();
    const std::string endpoint = "/" + request.matches[2].str();
    // The connection has read the request whole: a body over the limit comes empty, marked.
    const bool overLimit = request.has_header(std::string(BodyOverLimitField).c_str());
    std::string body;
    bool read = !request.is_multipart_form_data() && reader([&](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
    });
    if (!ServesProgram(program)) {
        response.status = 404;
        return;
    }
    TFormFields fields = TFormFields::Parse(body);
    const TEndpoint kind = endpoint == "/login" ? TEndpoint::Login : TEndpoint::Sql;
    SendAnswer(request, response, Answer(kind, fields, request, endpoint, overLimit, read, started), endpoint, fields,
               started);
}

TServiceAnswer TAppServer::Answer(TEndpoint kind, const TFormFields& fields, const httplib::Request& request,
                                  const std::string& endpoint, bool overLimit, bool read, TClock::time_point started) {
    if (overLimit) {
        return TAppService::ErrorAnswer("A requisição passa do limite de " +
                                        std::to_string(FConfig.Limits.MaxBodyBytes) + " bytes deste servidor");
    }
    if (!read) return TAppService::ErrorAnswer("O corpo da requisição não pôde ser lido como formulário");
    const std::string& address = request.remote_addr;
    if (auto refused = FService.Admit(kind, fields, address)) return std::move(*refused);
    // Taken only once the request has arrived and its credentials passed: a slow sender or a
    // password check never holds one. A streamed answer holds it until its last byte is made.
    auto slot = std::make_shared<TRequestSlot>(FActive, FConfig.Limits.MaxConcurrentRequests);
    if (!slot->Granted()) {
        return TAppService::ErrorAnswer("O servidor está ocupado (" +
                                        std::to_string(FConfig.Limits.MaxConcurrentRequests) +
                                        " requisições ao mesmo tempo); tente de novo");
    }
    // Firebird runs the statement on the calling thread; these threads have the stack for it.
    // HTTP/1.0 has no chunked transfer, and an answer ended by closing the connection could not tell
    // a failure from the end: such a client gets every answer whole.
    if (request.version == "HTTP/1.0") return FStatements.Run([&] { return FService.Serve(kind, fields, address); });

    // The statement thread makes the answer; this thread waits for its head (or the whole answer)
    // and then sends what the statement thread goes on making.
    struct TStart {
        std::promise<TServiceAnswer> Head;
        std::shared_ptr<TAnswerStream> Stream; // once begun
    };
    auto state = std::make_shared<TStart>();
    std::future<TServiceAnswer> head = state->Head.get_future();
    TRequestRecord record = RecordOf(request, endpoint, fields);
    FStatements.Post([this, slot, state, kind, fields, address, record, started]() mutable {
        TServiceAnswer outcome;
        try {
            outcome = FService.Serve(kind, fields, address, [&state](const TServiceAnswer& answerHead) {
                state->Stream = answerHead.Stream;
                state->Head.set_value(answerHead);
            });
        } catch (const std::exception& e) {
            outcome = TAppService::ErrorAnswer(e.what());
        }
        if (!state->Stream) {
            state->Head.set_value(std::move(outcome));
            return;
        }
        // A streamed answer is logged once it has ended, with how it ended (a cut one with the bytes
        // it had made).
        record.Rows = outcome.Rows;
        record.Bytes = outcome.Failed ? state->Stream->Pushed() : outcome.Bytes;
        record.Failed = outcome.Failed;
        record.Error = outcome.Error;
        record.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started).count();
        FLog.Write(record);
    });
    return head.get();
}

TRequestRecord TAppServer::RecordOf(const httplib::Request& request, const std::string& endpoint,
                                    const TFormFields& fields) {
    TRequestRecord record;
    record.ClientAddress = request.remote_addr;
    record.Endpoint = endpoint;
    record.Database = fields.Value("db");
    record.User = fields.Value("u");
    return record;
}

void TAppServer::SendAnswer(const httplib::Request& request, httplib::Response& response, TServiceAnswer answer,
                            const std::string& endpoint, const TFormFields& fields, TClock::time_point started) {
    response.status = 200;
    if (answer.Stream) {
        // Each piece goes out as a chunk as it comes. A failed answer ends without the last chunk and
        // the connection closes, which the client reports as an error; the maker stops when the
        // client goes away.
        std::shared_ptr<TAnswerStream> stream = answer.Stream;
        response.set_chunked_content_provider(
            answer.ContentType,
            [stream](std::size_t, httplib::DataSink& sink) {
                try {
                    std::string piece;
                    switch (stream->Pop(piece)) {
                    case TAnswerStream::TNext::Piece: return sink.write(piece.data(), piece.size());
                    case TAnswerStream::TNext::End: sink.done(); return true;
                    case TAnswerStream::TNext::Failed: return false;
                    }
                } catch (...) {
                    // nothing may escape into the library: the answer just ends as failed
                }
                return false;
            },
            [stream](bool) { stream->Abandon(); });
        return;
    }
    TRequestRecord record = RecordOf(request, endpoint, fields);
    record.Rows = answer.Rows;
    record.Bytes = answer.Body.size();
    record.Failed = answer.Failed;
    record.Error = answer.Error;
    response.set_header("Content-Type", answer.ContentType);
    response.body = std::move(answer.Body);
    record.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started).count();
    FLog.Write(record);
}

} // namespace kalvo
