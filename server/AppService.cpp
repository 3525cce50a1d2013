#include "server/AppService.h"

#include <zlib.h>

#include "platform/app/CodePage1252.h"
#include "platform/db/DataPacket.h"
#include "server/ErrorPage.h"
#include "server/FbStatement.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

using TClock = std::chrono::steady_clock;

// Fast compression: the answer is made once per request and the client inflates it at any level.
constexpr int CompressionLevel = Z_BEST_SPEED;

TServiceAnswer TextAnswer(std::string text) {
    TServiceAnswer answer;
    answer.ContentType = "text/plain";
    answer.Body = std::move(text);
    return answer;
}

// isc_login: "Your user name and password are not defined".
constexpr long FirebirdLoginRefused = 335544472;

TServiceAnswer LoginAnswer(bool accepted, std::string error = {}) {
    TServiceAnswer answer = TextAnswer(accepted ? "true" : "false");
    answer.Failed = !accepted;
    answer.Error = std::move(error);
    return answer;
}

std::string Deflate(const TBytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()),
                       CompressionLevel);
    if (rc != Z_OK) throw Exception("zlib compress2 failed (" + std::to_string(rc) + ")");
    out.resize(size);
    return out;
}

std::string TimeoutMessage(int seconds) {
    return "A requisição passou do tempo limite de " + std::to_string(seconds) + " s e foi cancelada";
}

} // namespace

bool CountsAsSelect(std::string_view sql) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!sql.empty() && blank(sql.front())) sql.remove_prefix(1);
    while (!sql.empty() && blank(sql.back())) sql.remove_suffix(1);
    constexpr std::string_view word = "select ";
    if (sql.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = sql[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

TAppService::TAppService(TServerConfig config)
    : TAppService(config, config.UsersFile.empty() ? std::nullopt
                                                   : std::optional<TUsersFile>(TUsersFile::Load(config.UsersFile))) {}

TAppService::TAppService(TServerConfig config, std::optional<TUsersFile> users)
    : FConfig(std::move(config)), FUsers(std::move(users)),
      FPool(std::chrono::seconds(FConfig.Limits.PoolIdleSeconds),
            static_cast<std::size_t>(FConfig.Limits.PoolMaxIdlePerKey), FConfig.Limits.RequestTimeoutSeconds) {}

TServiceAnswer TAppService::ErrorAnswer(std::string_view message) {
    TServiceAnswer answer;
    answer.ContentType = "text/html; charset=windows-1252";
    answer.Body = Utf8ToCp1252(MakeErrorPage(message));
    answer.Failed = true;
    answer.Error = std::string(message);
    return answer;
}

void TAppService::CheckEmbeddedCredentials(std::string_view user, std::string_view password) {
    if (!FUsers) throw ECredentialsRefused("Login recusado: o servidor não tem arquivo de usuários");
    std::string key = FDigest.Digest(UpperAscii(user) + '\0' + std::string(password));
    auto lifetime = std::chrono::seconds(FConfig.Limits.PoolIdleSeconds);
    {
        std::lock_guard lock(FVerifiedMutex);
        auto it = FVerified.find(key);
        if (it != FVerified.end() && TClock::now() - it->second < lifetime) return;
    }
    if (!FUsers->Check(user, password)) throw ECredentialsRefused("Usuário ou senha inválidos");
    std::lock_guard lock(FVerifiedMutex);
    auto now = TClock::now();
    std::erase_if(FVerified, [&](const auto& entry) { return now - entry.second >= lifetime; });
    FVerified[key] = now;
}

TConnectionPool::TLease TAppService::OpenDatabase(const TFormFields& fields) {
    std::string alias = fields.Value("db");
    const TDatabaseEntry* entry = FConfig.FindDatabase(alias);
    if (!entry) throw ERequestRefused("Banco de dados não servido por este servidor: " + alias);
    std::string user = fields.Value("u");
    std::string password = fields.Value("p");
    // A file opened embedded accepts any password, so the users file decides; a Firebird server checks its own.
    if (!IsServerConnectionString(entry->Connection)) CheckEmbeddedCredentials(user, password);
    return FPool.Acquire(entry->Connection, user, password);
}

TServiceAnswer TAppService::Login(const TFormFields& fields) {
    try {
        TConnectionPool::TLease lease = OpenDatabase(fields);
        return LoginAnswer(true);
    } catch (const ECredentialsRefused& e) {
        return LoginAnswer(false, e.what());
    } catch (const EIBError& e) {
        // Firebird's own password check (a database on a Firebird server) refused the user.
        if (e.GDSCode() == FirebirdLoginRefused) return LoginAnswer(false, e.what());
        return ErrorAnswer(e.what());
    } catch (const std::exception& e) {
        // An unknown alias, a database that cannot be opened: "false" would read as a wrong
        // password, so the error page tells the user what happened.
        return ErrorAnswer(e.what());
    }
}

TServiceAnswer TAppService::Sql(const TFormFields& fields) {
    try {
        TConnectionPool::TLease lease = OpenDatabase(fields);
        return RunSql(lease, fields.Value("q"), fields.Value("z") == "true");
    } catch (const std::exception& e) {
        return ErrorAnswer(e.what());
    }
}

TServiceAnswer TAppService::RunSql(TConnectionPool::TLease& lease, const std::string& sql, bool compressed) {
    const int timeoutSeconds = FConfig.Limits.RequestTimeoutSeconds;
    auto deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
    auto ticket = FWatchdog.Watch(*lease, deadline);
    try {
        TServiceAnswer answer;
        if (CountsAsSelect(sql)) {
            TFbTransaction transaction(*lease, TFbTransactionKind::ReadOnly);
            TFbStatement statement(*lease, transaction, sql);
            statement.Execute();
            TDataTable table = statement.FetchAll(FConfig.Limits.MaxRows, [&] {
                if (TClock::now() > deadline) throw ERequestRefused(TimeoutMessage(timeoutSeconds));
            });
            transaction.Commit();
            answer.Rows = table.RowCount();
            if (compressed) {
                answer.ContentType = "application/octet-stream";
                answer.Body = Deflate(WriteBinaryPacket(table));
            } else {
                answer.ContentType = "text/xml";
                answer.Body = WriteXmlPacket(table);
            }
        } else {
            TFbTransaction transaction(*lease, TFbTransactionKind::ReadWrite);
            TFbStatement statement(*lease, transaction, sql);
            int type = statement.StatementType();
            if (type == isc_info_sql_stmt_start_trans || type == isc_info_sql_stmt_commit ||
                type == isc_info_sql_stmt_rollback) {
                throw ERequestRefused(
                    "Cada comando roda na sua própria transação; comandos de transação não são aceitos");
            }
            statement.Execute();
            transaction.Commit();
            answer = TextAnswer("OK");
        }
        // A cancel sent just as the statement ended may still be pending on the attachment.
        if (ticket->Finish()) lease.Discard();
        return answer;
    } catch (const EFbError& e) {
        bool fired = ticket->Finish();
        if (fired || e.Cancelled() || e.ConnectionLost()) lease.Discard();
        if (fired || e.Cancelled()) return ErrorAnswer(TimeoutMessage(timeoutSeconds));
        return ErrorAnswer(e.what());
    } catch (const std::exception& e) {
        if (ticket->Finish()) lease.Discard();
        return ErrorAnswer(e.what());
    }
}

} // namespace kalvo
