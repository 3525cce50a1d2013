#include "server/AppService.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "platform/db/DataPacket.h"
#include "server/ErrorPage.h"
#include "server/FbStatement.h"
#include "server/ServerErrors.h"
#include "server/StatementText.h"
#include "server/UsersFile.h"

namespace kalvo {

namespace {

using TClock = std::chrono::steady_clock;

TServiceAnswer TextAnswer(std::string text) {
    TServiceAnswer answer;
    answer.ContentType = "text/plain";
    answer.Body = std::move(text);
    return answer;
}

TServiceAnswer LoginAnswer(bool accepted, std::string error = {}) {
    TServiceAnswer answer = TextAnswer(accepted ? "true" : "false");
    answer.Failed = !accepted;
    answer.Error = std::move(error);
    return answer;
}

// What a prepared statement may do here, by the type Firebird gives it (never by its text).
enum class TStatementKind { Read, Write, Transaction, Refused };

TStatementKind KindOf(int statementType) {
    switch (statementType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: return TStatementKind::Read; // selectable procedures and blocks too
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure: return TStatementKind::Write;
    case isc_info_sql_stmt_start_trans:
    case isc_info_sql_stmt_commit:
    case isc_info_sql_stmt_rollback:
    case isc_info_sql_stmt_savepoint: return TStatementKind::Transaction;
    // DDL covers CREATE/ALTER/DROP of every object, database, shadow, difference file, backup mode,
    // users, GRANT/REVOKE and SET GENERATOR; with blob segments and whatever a later Firebird adds,
    // none is run.
    default: return TStatementKind::Refused;
    }
}

// Firebird names the file it could not open, read or write ("... for file /srv/krv/krv.fdb"): the
// client knows the database by its alias and learns nothing of the server's folders.
std::string WithoutPaths(std::string message, const TDatabaseEntry& entry) {
    std::vector<std::string> names = {entry.Connection};
    const std::size_t colon = entry.Connection.find(':');
    if (IsServerConnectionString(entry.Connection) && colon != std::string::npos)
        names.push_back(entry.Connection.substr(colon + 1));
    std::error_code error;
    const std::string canonical = std::filesystem::weakly_canonical(entry.Connection, error).string();
    if (!error && !canonical.empty()) names.push_back(canonical);
    // The longest first, so a path inside a longer one is not half replaced.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::string alias = "(banco " + entry.Alias + ")";
    for (const std::string& name : names) {
        if (name.size() < 2) continue;
        for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + alias.size()))
            message.replace(at, name.size(), alias);
    }
    return message;
}

// Firebird's parser needs memory that grows with the square of the nesting of parentheses (16 000
// levels took 2.5 GB), far more than the length limit alone would bound.
constexpr int MaxParenthesisDepth = 256;

// How long a successful login keeps its place ahead of the queue of password checks, and how many
// are kept (the oldest go first).
constexpr auto KnownLoginLifetime = std::chrono::hours(24 * 30);
constexpr std::size_t MaxKnownLogins = 100000;

std::size_t PasswordCheckThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, 4); }

std::string TimeoutMessage(int seconds) {
    return "A requisição passou do tempo limite de " + std::to_string(seconds) + " s e foi cancelada";
}

} // namespace

TAppService::TAppService(TServerConfig config)
    : TAppService(config, config.UsersFile.empty() ? std::nullopt
                                                   : std::optional<TUsersFile>(TUsersFile::Load(config.UsersFile))) {}

TAppService::TAppService(TServerConfig config, std::optional<TUsersFile> users)
    : FConfig(std::move(config)), FUsers(users ? std::make_shared<const TUsersFile>(std::move(*users)) : nullptr),
      FPool(std::chrono::seconds(FConfig.Limits.PoolIdleSeconds),
            static_cast<std::size_t>(FConfig.Limits.EffectivePoolMaxIdlePerKey()),
            FConfig.Limits.RequestTimeoutSeconds),
      FPasswordChecks(PasswordCheckThreads(), 0) {}

TServiceAnswer TAppService::ErrorAnswer(std::string_view message) {
    TServiceAnswer answer;
    answer.ContentType = "text/html; charset=windows-1252";
    answer.Body = Utf8ToCp1252(MakeErrorPage(message));
    answer.Failed = true;
    answer.Error = std::string(message);
    return answer;
}

TServiceAnswer TAppService::RefusalAnswer(TEndpoint endpoint, const std::exception& error) {
    const bool credentials = dynamic_cast<const ELoginRefused*>(&error) != nullptr;
    if (endpoint == TEndpoint::Login && credentials) return LoginAnswer(false, error.what());
    return ErrorAnswer(error.what());
}

void TAppService::CheckUsersFile(std::string_view user, std::string_view password, std::string_view address) {
    const std::shared_ptr<const TUsersFile> users = Users();
    if (!users) throw ELoginRefused("Login recusado: o servidor não tem arquivo de usuários");
    const std::string key = FDigest.Digest(UpperAscii(user) + '\0' + std::string(password));
    const auto lifetime = std::chrono::seconds(FConfig.Limits.PoolIdleSeconds);
    {
        std::lock_guard lock(FVerifiedMutex);
        auto it = FVerified.find(key);
        if (it != FVerified.end() && TClock::now() - it->second < lifetime) {
            it->second = TClock::now();
            return;
        }
    }
    const std::string pair = FDigest.Digest(std::string(address) + '\0' + UpperAscii(user));
    // Not remembered: the slow check, throttled per address and user. The wait holds no request slot.
    std::optional<TClock::duration> wait = FThrottle.Admit(address, user);
    if (!wait) {
        throw ERequestRefused("Muitas tentativas de login com senha errada para " + std::string(user) +
                              "; aguarde alguns segundos e tente de novo");
    }
    if (*wait > TClock::duration::zero()) std::this_thread::sleep_for(*wait);
    const bool valid = FPasswordChecks.Run([&] { return users->Check(user, password); }, LoggedInBefore(pair));
    if (!valid) {
        FThrottle.Failed(address, user);
        throw ELoginRefused("Usuário ou senha inválidos");
    }
    FThrottle.Succeeded(address, user);
    RememberLogin(pair);
    std::lock_guard lock(FVerifiedMutex);
    const auto now = TClock::now();
    std::erase_if(FVerified, [&](const auto& entry) { return now - entry.second >= lifetime; });
    FVerified[key] = now;
}

std::shared_ptr<const TUsersFile> TAppService::Users() const {
    std::lock_guard lock(FUsersMutex);
    return FUsers;
}

std::size_t TAppService::ReloadUsers() {
    if (FConfig.UsersFile.empty()) throw EConfigError("o servidor não tem arquivo de usuários");
    auto users = std::make_shared<const TUsersFile>(TUsersFile::Load(FConfig.UsersFile));
    {
        std::lock_guard lock(FUsersMutex);
        FUsers = users;
    }
    // A login remembered from the old file may be one the new file no longer lets in.
    std::lock_guard lock(FVerifiedMutex);
    FVerified.clear();
    return users->Count();
}

void TAppService::CancelEverything() {
    FCancelled = true;
    FWatchdog.CancelAll();
}

bool TAppService::LoggedInBefore(const std::string& key) {
    std::lock_guard lock(FKnownMutex);
    auto it = FKnownLogins.find(key);
    return it != FKnownLogins.end() && TClock::now() - it->second < KnownLoginLifetime;
}

void TAppService::RememberLogin(const std::string& key) {
    std::lock_guard lock(FKnownMutex);
    FKnownLogins[key] = TClock::now();
    if (FKnownLogins.size() <= MaxKnownLogins) return;
    auto oldest = FKnownLogins.begin();
    for (auto it = FKnownLogins.begin(); it != FKnownLogins.end(); ++it)
        if (it->second < oldest->second) oldest = it;
    FKnownLogins.erase(oldest);
}

std::optional<TServiceAnswer> TAppService::Admit(TEndpoint endpoint, const TFormFields& fields,
                                                 std::string_view address) {
    try {
        const std::string alias = fields.Value("db");
        const TDatabaseEntry* entry = FConfig.FindDatabase(alias);
        if (!entry) throw ERequestRefused("Banco de dados não servido por este servidor: " + alias);
        if (endpoint == TEndpoint::Sql) {
            const std::string sql = fields.Value("q");
            if (sql.size() > FConfig.Limits.MaxSqlBytes) {
                throw ERequestRefused("O comando SQL passa do limite de " + std::to_string(FConfig.Limits.MaxSqlBytes) +
                                      " bytes deste servidor");
            }
            if (ParenthesisDepth(sql) > MaxParenthesisDepth) {
                throw ERequestRefused("O comando SQL aninha mais de " + std::to_string(MaxParenthesisDepth) +
                                      " níveis de parênteses");
            }
        }
        // A file opened embedded accepts any password, so the users file decides. A Firebird server
        // checks its own; when a users file is given it is asked first all the same, so an unknown
        // name costs what a wrong password costs.
        const std::string user = fields.Value("u");
        const std::string password = fields.Value("p");
        if (!IsServerConnectionString(entry->Connection)) {
            CheckUsersFile(user, password, address);
        } else if (Users()) {
            CheckUsersFile(user, password, address);
        } else if (!FPool.HasIdle(entry->Connection, user, password)) {
            // Firebird's own check, made at the attach: throttled alike.
            std::optional<TClock::duration> wait = FThrottle.Admit(address, user);
            if (!wait) {
                throw ERequestRefused("Muitas tentativas de login com senha errada para " + user +
                                      "; aguarde alguns segundos e tente de novo");
            }
            if (*wait > TClock::duration::zero()) std::this_thread::sleep_for(*wait);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return RefusalAnswer(endpoint, e);
    }
}

TServiceAnswer TAppService::Serve(TEndpoint endpoint, const TFormFields& fields, std::string_view address,
                                  const TAnswerStart& start) {
    const std::string user = fields.Value("u");
    try {
        const TDatabaseEntry* entry = FConfig.FindDatabase(fields.Value("db"));
        if (!entry) throw ERequestRefused("Banco de dados não servido por este servidor: " + fields.Value("db"));
        const std::string password = fields.Value("p");
        // A pooled attachment whose server went away (a restart) fails at its first call; it is
        // dropped with its idle peers and the request runs once more on a fresh attachment.
        for (int attempt = 0;; ++attempt) {
            TConnectionPool::TLease lease;
            try {
                lease = attempt == 0 ? FPool.Acquire(entry->Connection, user, password)
                                     : FPool.AcquireFresh(entry->Connection, user, password);
            } catch (const EFbError& e) {
                if (e.GDSCode() == isc_login) {
                    FThrottle.Failed(address, user);
                    throw ELoginRefused(e.what());
                }
                throw;
            }
            if (IsServerConnectionString(entry->Connection) && !Users()) FThrottle.Succeeded(address, user);
            if (endpoint == TEndpoint::Login) return LoginAnswer(true);
            bool deadAttachment = false;
            TServiceAnswer answer =
                RunSql(lease, *entry, fields.Value("q"), fields.Value("z") == "true", start, deadAttachment);
            if (!deadAttachment || attempt > 0) return answer;
            FPool.DropIdle(entry->Connection);
        }
    } catch (const std::exception& e) {
        const TDatabaseEntry* entry = FConfig.FindDatabase(fields.Value("db"));
        if (!entry) return RefusalAnswer(endpoint, e);
        const std::string message = WithoutPaths(e.what(), *entry);
        if (endpoint == TEndpoint::Login && dynamic_cast<const ELoginRefused*>(&e)) return LoginAnswer(false, message);
        return ErrorAnswer(message);
    }
}

TServiceAnswer TAppService::RunSql(TConnectionPool::TLease& lease, const TDatabaseEntry& entry, const std::string& sql,
                                   bool compressed, const TAnswerStart& start, bool& deadAttachment) {
    const int timeoutSeconds = FConfig.Limits.RequestTimeoutSeconds;
    auto deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
    auto ticket = FWatchdog.Watch(*lease, deadline);
    bool executed = false; // from here on a write may have reached the database: never run twice
    try {
        TServiceAnswer answer;
        // A database that takes no writes gets every statement in a read-only transaction, so not even
        // a selectable procedure or block can change it.
        TFbTransaction transaction(*lease,
                                   entry.Writable ? TFbTransactionKind::ReadWrite : TFbTransactionKind::ReadOnly);
        // Reads that change something all the same: a generator moves outside every transaction, a
        // block or EXECUTE STATEMENT reaches any statement, ON EXTERNAL another database.
        if (!entry.Writable) {
            if (auto refusal = FindReadOnlyRefusal(sql)) {
                throw ERequestRefused("O banco de dados " + entry.Alias + " só aceita consultas neste servidor; " +
                                      refusal->Construct + " não é aceito: " + refusal->Reason);
            }
        }
        TFbStatement statement(*lease, transaction, sql);
        // In a write transaction a block could reach any statement through EXECUTE STATEMENT, and its
        // prepared kind says only "procedure" or "select". Procedures stored in the database are its
        // owner's own code and run.
        if (entry.Writable && LeadingWords(sql, 2) == std::vector<std::string>{"EXECUTE", "BLOCK"}) {
            throw ERequestRefused("EXECUTE BLOCK não é aceito por este servidor num banco que aceita alterações");
        }
        switch (KindOf(statement.StatementType())) {
        case TStatementKind::Read: {
            executed = true;
            statement.Execute();
            TRowsRequest request;
            request.Compressed = compressed;
            request.MaxRows = FConfig.Limits.MaxRows;
            request.MaxAnswerBytes = FConfig.Limits.MaxAnswerBytes;
            request.SpoolDirectory = FConfig.SpoolDirectory;
            request.Deadline = deadline;
            request.TimeoutMessage = TimeoutMessage(timeoutSeconds);
            answer = AnswerRows(statement, request, start, [&] { transaction.Commit(); });
            break;
        }
        case TStatementKind::Write:
            if (!entry.Writable) {
                throw ERequestRefused(
                    "O banco de dados " + entry.Alias +
                    " só aceita consultas neste servidor; comandos que alteram dados não são aceitos");
            }
            executed = true;
            statement.Execute();
            transaction.Commit();
            answer = TextAnswer("OK");
            break;
        case TStatementKind::Transaction:
            throw ERequestRefused("Cada comando roda na sua própria transação; comandos de transação não são aceitos");
        case TStatementKind::Refused:
            throw ERequestRefused("Este servidor não aceita comandos que alteram a estrutura ou os arquivos do banco, "
                                  "usuários, permissões ou geradores");
        }
        // A cancel sent just as the statement ended may still be pending on the attachment.
        if (ticket->Finish()) lease.Discard();
        return answer;
    } catch (const EFbError& e) {
        bool fired = ticket->Finish();
        if (fired || e.Cancelled() || e.ConnectionLost()) lease.Discard();
        deadAttachment = e.ConnectionLost() && !fired && !executed && lease.Reused();
        if ((fired || e.Cancelled()) && FCancelled) return ErrorAnswer(StopMessage);
        if (fired || e.Cancelled()) return ErrorAnswer(TimeoutMessage(timeoutSeconds));
        return ErrorAnswer(WithoutPaths(e.what(), entry));
    } catch (const std::exception& e) {
        if (ticket->Finish()) lease.Discard();
        return ErrorAnswer(WithoutPaths(e.what(), entry));
    }
}

} // namespace kalvo
