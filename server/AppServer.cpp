#include "server/AppServer.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <type_traits>

#include "platform/app/AsciiText.h"
#include "server/FormBody.h"
#include "server/HttpConnection.h"
#include "server/RequestSlots.h"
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

} // namespace

// What the server asks of its loop, whichever of the library's servers (plain, TLS) it runs on.
class TOwnLoop {
public:
    virtual ~TOwnLoop() = default;
    // Closes the listening socket for new connections; the library's loop then ends once the
    // connections it serves have ended.
    virtual void StopAccepting() = 0;
    // The library listens with a backlog of 5: clients connecting at once past that could be
    // dropped before they are accepted. Listening again on the bound socket sets it.
    virtual void SetBacklog(int connections) = 0;
    THttpConnectionLimits Limits;
    std::function<bool()> Draining; // no request after the one under way
    std::function<bool()> Cutting;  // no more waiting for clients
};

namespace {

// The library's server with connections served by the loop of HttpConnection: a bound on the whole
// time a request takes to arrive, and pipelined requests kept.
template <typename TBase>
class TServerWithOwnLoop : public TBase, public TOwnLoop {
public:
    using TBase::TBase;

    void SetBacklog(int connections) override { ::listen(this->svr_sock_, connections); }

    void StopAccepting() override {
        const socket_t sock = this->svr_sock_;
        if (sock != INVALID_SOCKET) ::shutdown(sock, SHUT_RDWR);
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        SSL_CTX* context = nullptr;
        if constexpr (std::is_same_v<TBase, httplib::SSLServer>) context = this->ssl_context();
        Limits.MaxRequests = this->keep_alive_max_count_;
        ServeHttpConnection(
            sock, context, Limits, [this] { return this->svr_sock_ == INVALID_SOCKET || Draining(); },
            [this](httplib::Stream& stream, bool closeConnection, bool& closed) {
                return this->process_request(stream, closeConnection, closed, nullptr);
            },
            Cutting);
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

} // namespace

TAppServer::TAppServer(TServerConfig config, std::ostream* log)
    : FConfig(config), FService(std::move(config)), FLog(log), FSlots(FConfig.Limits.MaxConcurrentRequests),
      // A statement thread stays with its answer while the client reads, without its slot: there may
      // be one for every connection besides those running.
      FStatements(static_cast<std::size_t>(FConfig.Limits.MaxConcurrentRequests), StatementStackBytes,
                  static_cast<std::size_t>(FConfig.Limits.MaxConcurrentRequests + FConfig.Limits.MaxConnections)) {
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
        FLoop = tls.get();
        FHttp = std::move(tls);
        FSecure = true;
    } else {
        auto plain = std::make_unique<TServerWithOwnLoop<httplib::Server>>();
        plain->Limits = limits;
        FLoop = plain.get();
        FHttp = std::move(plain);
    }
    FLoop->Draining = [this] { return FDraining.load(); };
    FLoop->Cutting = [this] { return FCutting.load(); };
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

TAppServer::~TAppServer() { Stop(std::chrono::milliseconds(0)); }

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
    FLoop->SetBacklog(std::min(FConfig.Limits.MaxConnections, SOMAXCONN));
    std::promise<void> done;
    FListenerDone = done.get_future();
    FListener = std::thread([this, done = std::move(done)]() mutable {
        FHttp->listen_after_bind();
        done.set_value();
    });
    // A stop asked before the library's loop runs would be lost and the loop never end.
    while (!FHttp->is_running() && FListenerDone.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {}
    FLog.Message(std::string("krv-appserver escutando em ") + (FSecure ? "https://" : "http://") + FConfig.ListenHost +
                 ":" + std::to_string(FPort) + "/" + FConfig.Program);
}

void TAppServer::Stop(std::chrono::milliseconds grace) {
    if (!FListener.joinable()) return;
    // No new connection, no new request on those open; the answers under way go on.
    FDraining = true;
    FLoop->StopAccepting();
    if (FListenerDone.wait_for(grace) != std::future_status::ready) {
        // Past the grace time: what still waits for a client or Firebird ends now, its cause logged
        // as the server's stop.
        if (grace.count() > 0)
            FLog.Message("krv-appserver: o tempo de parada passou; as respostas em curso são cortadas");
        FCutting = true;
        FService.CancelEverything();
        // The library's loop ends once its connections have; if it was still waiting for one, it is
        // told to stop.
        if (FListenerDone.wait_for(std::chrono::seconds(5)) != std::future_status::ready) FHttp->stop();
    }
    FListener.join();
    FLog.Message("krv-appserver parado");
}

std::size_t TAppServer::ReloadUsers() {
    try {
        const std::size_t count = FService.ReloadUsers();
        FLog.Message("krv-appserver: arquivo de usuários relido (" + std::to_string(count) + " usuários)");
        return count;
    } catch (const std::exception& e) {
        FLog.Message(std::string("krv-appserver: o arquivo de usuários não foi relido; o anterior continua valendo: ") +
                     e.what());
        throw;
    }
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
    // password check never holds one. Given up before the answer goes out, and while a streamed
    // answer waits for its client to read.
    auto slot = std::make_shared<TSlotHold>(FSlots, UpperAscii(fields.Value("u")));
    if (!slot->Take(TClock::now() + std::chrono::seconds(FConfig.Limits.SlotWaitSeconds))) {
        return TAppService::ErrorAnswer("O servidor está ocupado (" +
                                        std::to_string(FConfig.Limits.MaxConcurrentRequests) +
                                        " requisições ao mesmo tempo); tente de novo");
    }
    // Firebird runs the statement on the calling thread; these threads have the stack for it.
    // HTTP/1.0 has no chunked transfer, and an answer ended by closing the connection could not tell
    // a failure from the end: such a client gets every answer whole.
    if (request.version == "HTTP/1.0") {
        TServiceAnswer whole = FStatements.Run([&] { return FService.Serve(kind, fields, address); });
        slot->Give();
        return whole;
    }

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
            outcome = FService.Serve(kind, fields, address, [&state, slot](const TServiceAnswer& answerHead) {
                state->Stream = answerHead.Stream;
                state->Stream->WhileWaiting([slot] { slot->Give(); }, [slot] { slot->TakeAgain(); });
                state->Head.set_value(answerHead);
            });
        } catch (const std::exception& e) {
            outcome = TAppService::ErrorAnswer(e.what());
        }
        slot->Give(); // before the client has its answer, so its next request finds the slot free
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
            [this, stream](std::size_t, httplib::DataSink& sink) {
                if (FCutting) {
                    stream->Abandon(std::string(TAppService::StopMessage));
                    return false;
                }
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
            [this, stream](bool) {
                stream->Abandon(FCutting ? std::string(TAppService::StopMessage) : std::string());
            });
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
