#pragma once
// What "/login" and "/sql" do, apart from HTTP: check the database alias and the credentials, take
// an attachment from the pool, run the statement and build the answer. Every failure becomes an answer
// (the error page, or "false" for wrong credentials at login); nothing escapes to the HTTP layer.
#include <atomic>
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
#include "server/LoginThrottle.h"
#include "server/RowsAnswer.h"
#include "server/SecretDigest.h"
#include "server/ServerConfig.h"
#include "server/UsersFile.h"
#include "server/WorkerPool.h"

namespace kalvo {

enum class TEndpoint { Login, Sql };

class TAppService {
public:
    // Loads the users file the configuration names (EConfigError when it cannot).
    explicit TAppService(TServerConfig config);
    TAppService(TServerConfig config, std::optional<TUsersFile> users);

    // Step one, before the request takes a slot: the alias, the SQL text's limits and the users
    // file's check (remembered logins at once; others throttled per client address and user, then
    // checked on threads of their own). The answer to send when the request goes no further.
    std::optional<TServiceAnswer> Admit(TEndpoint endpoint, const TFormFields& fields, std::string_view address);
    // Step two, in a request slot: the attach and the statement. "/login" answers "true" or "false"
    // for the credentials and the error page for any other cause. With `start`, a large answer is
    // streamed: `start` gets its head and this call returns once the stream has ended, with the
    // outcome (rows, bytes, the failure) for the log.
    TServiceAnswer Serve(TEndpoint endpoint, const TFormFields& fields, std::string_view address,
                         const TAnswerStart& start = {});

    // The error page for a message, in code page 1252 as the module reads it.
    static TServiceAnswer ErrorAnswer(std::string_view message);
    // The answer to a refusal: "false" for credentials on "/login", the error page otherwise.
    static TServiceAnswer RefusalAnswer(TEndpoint endpoint, const std::exception& error);

    // Reads the users file again (SIGHUP): logins are checked against the new one from now on, and
    // no login remembered from the old one is taken without a check. The number of users; on
    // EConfigError the old file stays in force.
    std::size_t ReloadUsers();
    // The server stops: every statement running or to come is cancelled, and fails naming the stop.
    void CancelEverything();
    static constexpr std::string_view StopMessage = "O servidor parou antes do fim da resposta";

    const TServerConfig& Config() const { return FConfig; }
    TConnectionPool& Pool() { return FPool; }

private:
    void CheckUsersFile(std::string_view user, std::string_view password, std::string_view address);
    bool LoggedInBefore(const std::string& key);
    void RememberLogin(const std::string& key);
    TServiceAnswer RunSql(TConnectionPool::TLease& lease, const TDatabaseEntry& entry, const std::string& sql,
                          bool compressed, const TAnswerStart& start, bool& deadAttachment);

    const TServerConfig FConfig;
    std::shared_ptr<const TUsersFile> Users() const;
    mutable std::mutex FUsersMutex;
    std::shared_ptr<const TUsersFile> FUsers; // null without a users file
    TConnectionPool FPool;
    TCancelWatchdog FWatchdog;
    std::atomic<bool> FCancelled{false};
    TLoginThrottle FThrottle;
    TWorkerPool FPasswordChecks; // a few: each check is hundreds of thousands of hash rounds
    // Credentials that passed the users file's check, by keyed digest, with the time they were last used.
    TSecretDigest FDigest;
    std::mutex FVerifiedMutex;
    std::map<std::string, std::chrono::steady_clock::time_point> FVerified;
    // Address and user pairs that logged in, by keyed digest, with the time of their last success:
    // their password checks go ahead of the others, so a flood of made-up names (each a pair of its
    // own, so never slowed by the per-pair delay) cannot keep the people who work waiting.
    std::mutex FKnownMutex;
    std::map<std::string, std::chrono::steady_clock::time_point> FKnownLogins;
};

} // namespace kalvo
