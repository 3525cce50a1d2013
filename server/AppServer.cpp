#include "server/AppServer.h"

#include <httplib.h>

#include "platform/app/AsciiText.h"
#include "server/FormBody.h"
#include "server/ServerErrors.h"
#include "server/UsersFile.h"

namespace kalvo {

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* RoutePattern = R"(/([^/]+)/(login|sql))";
// Worker threads beyond the concurrency limit: they answer "busy" at once instead of queueing.
constexpr int SpareWorkers = 8;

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
    : FConfig(config), FService(std::move(config)), FLog(log) {
    if (!FConfig.CertFile.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(FConfig.CertFile.c_str(), FConfig.KeyFile.c_str());
        if (!tls->is_valid()) throw EConfigError("cannot load the TLS certificate or key");
        FHttp = std::move(tls);
        FSecure = true;
    } else {
        FHttp = std::make_unique<httplib::Server>();
    }
    const int workers = FConfig.Limits.MaxConcurrentRequests + SpareWorkers;
    FHttp->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    FHttp->set_payload_max_length(FConfig.Limits.MaxBodyBytes);
    FHttp->set_read_timeout(std::chrono::seconds(30));
    FHttp->set_write_timeout(std::chrono::seconds(30));
    FHttp->set_keep_alive_timeout(5);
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
    if (FConfig.ListenPort == 0) {
        FPort = FHttp->bind_to_any_port(FConfig.ListenHost);
        if (FPort <= 0) throw EConfigError("cannot listen on " + FConfig.ListenHost);
    } else {
        if (!FHttp->bind_to_port(FConfig.ListenHost, FConfig.ListenPort)) {
            throw EConfigError("cannot listen on " + FConfig.ListenHost + ":" + std::to_string(FConfig.ListenPort));
        }
        FPort = FConfig.ListenPort;
    }
    FListener = std::thread([this] { FHttp->listen_after_bind(); });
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
    // A body over the limit is read to its end but not kept, so the connection stays in step. A stated
    // length over the limit makes httplib skip the body and fail the read with 413.
    const std::size_t limit = FConfig.Limits.MaxBodyBytes;
    std::string body;
    bool overLimit = false;
    bool read = !request.is_multipart_form_data() && reader([&](const char* data, std::size_t length) {
        if (overLimit || length > limit - body.size()) {
            overLimit = true;
        } else {
            body.append(data, length);
        }
        return true;
    });
    overLimit = overLimit || response.status == 413;
    if (!ServesProgram(program)) {
        response.status = 404;
        if (!read) response.set_header("Connection", "close");
        return;
    }
    TRequestSlot slot(FActive, FConfig.Limits.MaxConcurrentRequests);
    TFormFields fields = TFormFields::Parse(body);
    TServiceAnswer answer;
    if (overLimit) {
        answer = TAppService::ErrorAnswer("A requisição passa do limite de " + std::to_string(limit) +
                                          " bytes deste servidor");
    } else if (!read) {
        answer = TAppService::ErrorAnswer("O corpo da requisição não pôde ser lido como formulário");
    } else if (!slot.Granted()) {
        answer = TAppService::ErrorAnswer("O servidor está ocupado (" +
                                          std::to_string(FConfig.Limits.MaxConcurrentRequests) +
                                          " requisições ao mesmo tempo); tente de novo");
    } else if (endpoint == "/login") {
        answer = FService.Login(fields);
    } else {
        answer = FService.Sql(fields);
    }
    SendAnswer(request, response, std::move(answer), endpoint, fields, started);
    if (!read) response.set_header("Connection", "close");
}

void TAppServer::SendAnswer(const httplib::Request& request, httplib::Response& response, TServiceAnswer answer,
                            const std::string& endpoint, const TFormFields& fields, TClock::time_point started) {
    TRequestRecord record;
    record.ClientAddress = request.remote_addr;
    record.Endpoint = endpoint;
    record.Database = fields.Value("db");
    record.User = fields.Value("u");
    record.Rows = answer.Rows;
    record.Bytes = answer.Body.size();
    record.Failed = answer.Failed;
    record.Error = answer.Error;
    response.status = 200;
    response.set_header("Content-Type", answer.ContentType);
    response.body = std::move(answer.Body);
    record.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started).count();
    FLog.Write(record);
}

} // namespace kalvo
