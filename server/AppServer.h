#pragma once
// The HTTP side of krv-appserver: POST /<program>/login and /<program>/sql on cpp-httplib, with the
// body size and concurrency limits, the request log and optional TLS. The work itself is TAppService's.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "server/AppService.h"
#include "server/RequestLog.h"
#include "server/RequestSlots.h"
#include "server/ServerConfig.h"
#include "server/WorkerPool.h"

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kalvo {

class TOwnLoop;

// The alternative program name the module also knows; the server answers under it as well.
inline constexpr std::string_view AltProgramName = "krvwebserver.exe";

class TAppServer {
public:
    // Loads the users file; EConfigError for a bad configuration or TLS files that do not load.
    explicit TAppServer(TServerConfig config, std::ostream* log = nullptr);
    ~TAppServer(); // stops and joins
    TAppServer(const TAppServer&) = delete;
    TAppServer& operator=(const TAppServer&) = delete;

    // Binds the listen address (port 0 picks a free one) and serves on a thread of its own.
    // EConfigError when the address cannot be bound.
    void Start();
    // Stops taking connections and requests at once; the answers under way have `grace` to end,
    // after which they are cut (logged as cut by the stop). Stopping with no grace cuts at once.
    void Stop(std::chrono::milliseconds grace);
    // Reads the users file again and logs it; EConfigError (also logged) leaves the old one in force.
    std::size_t ReloadUsers();
    int Port() const { return FPort; }
    bool Secure() const { return FSecure; }

    TAppService& Service() { return FService; }

private:
    void Handle(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
    TServiceAnswer Answer(TEndpoint kind, const TFormFields& fields, const httplib::Request& request,
                          const std::string& endpoint, bool overLimit, bool read,
                          std::chrono::steady_clock::time_point started);
    void SendAnswer(const httplib::Request& request, httplib::Response& response, TServiceAnswer answer,
                    const std::string& endpoint, const TFormFields& fields,
                    std::chrono::steady_clock::time_point started);
    bool ServesProgram(std::string_view program) const;
    static TRequestRecord RecordOf(const httplib::Request& request, const std::string& endpoint,
                                   const TFormFields& fields);

    TServerConfig FConfig;
    TAppService FService;
    TRequestLog FLog;
    std::unique_ptr<httplib::Server> FHttp;
    TOwnLoop* FLoop = nullptr; // the same object as FHttp
    std::atomic<bool> FDraining{false};
    std::atomic<bool> FCutting{false};
    bool FSecure = false;
    int FPort = 0;
    TRequestSlots FSlots;
    TWorkerPool FStatements; // as many as the request slots, more while answers wait for their clients
    std::thread FListener;
    std::future<void> FListenerDone;
};

} // namespace kalvo
