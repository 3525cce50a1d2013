#pragma once
// What "/login" and "/sql" do, apart from HTTP: check the database alias and the credentials, take
// an attachment from the pool, run the statement and build the answer. Every failure becomes an answer
// (the error page, or "false" for a login); nothing escapes to the HTTP layer.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/CancelWatchdog.h"
#include "server/ConnectionPool.h"
#include "server/FormBody.h"
#include "server/SecretDigest.h"
#include "server/ServerConfig.h"
#include "server/UsersFile.h"

namespace kalvo {

struct TServiceAnswer {
    std::string ContentType;
    std::string Body; // the bytes sent
    bool Failed = false;
    std::string Error; // the failure's message (UTF-8), for the log
    std::size_t Rows = 0;
};

class TAppService {
public:
    // Loads the users file the configuration names (EConfigError when it cannot).
    explicit TAppService(TServerConfig config);
    TAppService(TServerConfig config, std::optional<TUsersFile> users);

    TServiceAnswer Login(const TFormFields& fields);
    TServiceAnswer Sql(const TFormFields& fields);

    // The error page for a message, in code page 1252 as the module reads it.
    static TServiceAnswer ErrorAnswer(std::string_view message);

    const TServerConfig& Config() const { return FConfig; }
    TConnectionPool& Pool() { return FPool; }

private:
    TConnectionPool::TLease OpenDatabase(const TFormFields& fields, const TDatabaseEntry*& served);
    void CheckEmbeddedCredentials(std::string_view user, std::string_view password);
    TServiceAnswer RunSql(TConnectionPool::TLease& lease, const TDatabaseEntry& entry, const std::string& sql,
                          bool compressed);

    const TServerConfig FConfig;
    const std::optional<TUsersFile> FUsers;
    TConnectionPool FPool;
    TCancelWatchdog FWatchdog;
    // Credentials that passed the slow users-file check lately, by keyed digest, with the time they passed.
    TSecretDigest FDigest;
    std::mutex FVerifiedMutex;
    std::map<std::string, std::chrono::steady_clock::time_point> FVerified;
};

} // namespace kalvo
