#pragma once
// What the server serves and how: listen address, program name, the databases it serves (alias →
// Firebird connection string; clients name an alias, never a file), users file, TLS files and limits.
// Read from an INI file and then overridden by the command line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

struct TServerLimits {
    std::size_t MaxBodyBytes = 1024 * 1024;
    std::size_t MaxRows = 1000000;
    // An answer's size: the values fetched (blobs included) and the packet made of them.
    std::size_t MaxAnswerBytes = std::size_t{256} << 20;
    // The SQL text's length in bytes (UTF-8). Firebird's parser recurses with the text; the statement
    // threads' stack is sized for this default with a wide margin.
    std::size_t MaxSqlBytes = 64 * 1024;
    int RequestTimeoutSeconds = 60;
    int MaxConcurrentRequests = 64;
    // Open connections served at once, idle keep-alive and slow senders included: each holds a
    // thread of its own (not a request slot) while its request arrives. Connections beyond it wait.
    int MaxConnections = 1024;
    // The longest silence while a request's header or body arrives, and for an idle keep-alive
    // connection before it is closed.
    int ReceiveTimeoutSeconds = 10;
    // The longest a request's header and body may take to arrive in all, however steadily they come.
    int ReceiveLimitSeconds = 60;
    int KeepAliveSeconds = 5;
    // Requests on one connection; the next one is answered 503 and the connection closed.
    int MaxRequestsPerConnection = 100;
    // How long a request waits in line for a slot (the slot going to the user who holds the fewest)
    // before it is answered "O servidor está ocupado".
    int SlotWaitSeconds = 10;
    // On SIGTERM: how long running answers have to end before they are cut.
    int StopGraceSeconds = 30;
    int PoolIdleSeconds = 300;
    // Idle attachments kept per database and credentials; -1: as many as max_concurrent_requests,
    // so a burst at the concurrency limit finds its attachments again.
    int PoolMaxIdlePerKey = -1;
    int EffectivePoolMaxIdlePerKey() const { return PoolMaxIdlePerKey < 0 ? MaxConcurrentRequests : PoolMaxIdlePerKey; }
};

struct TDatabaseEntry {
    std::string Alias;
    std::string Connection;
    // Off: only selects, in a read-only transaction. On: inserts, updates, deletes and procedure
    // calls too, in a read-write transaction. Structure, users, privileges and generators never.
    bool Writable = false;
};

struct TServerConfig {
    std::string ListenHost = "127.0.0.1";
    int ListenPort = 8090;
    std::string Program = "ikrvwebserver.dll";
    std::vector<TDatabaseEntry> Databases;
    std::string UsersFile;
    std::string CertFile;
    std::string KeyFile;
    // Where the rows of an answer whose packet needs all of them first wait in an anonymous file;
    // "" = the system's temporary folder.
    std::string SpoolDirectory;
    TServerLimits Limits;

    // The entry whose alias matches, ignoring ASCII letter case; nullptr when the server does not serve it.
    const TDatabaseEntry* FindDatabase(std::string_view alias) const;
    // Adds the alias, or replaces the connection of an alias already there.
    void SetDatabase(std::string_view alias, std::string_view connection);
    // Lets the served alias take writes; EConfigError when no such alias is served.
    void SetWritable(std::string_view alias, bool writable);
};

// The INI form:
//   [server]    listen = ADDR:PORT, program = NAME, users = FILE, cert = FILE, key = FILE, spool = DIR
//   [databases] ALIAS = CONNECTION   (one line per database)
//   [writes]    ALIAS = yes | no     (a database listed in [databases]; "no" unless given)
//   [limits]    max_body_bytes, max_rows, max_answer_bytes, max_sql_bytes, request_timeout_seconds,
//   max_concurrent_requests,
//               max_connections, receive_timeout_seconds, receive_limit_seconds, keep_alive_seconds,
//               max_requests_per_connection, slot_wait_seconds, stop_grace_seconds, pool_idle_seconds,
//               pool_max_idle_per_key
// ';' and '#' start comment lines. EConfigError (with the line number) for anything else.
void ApplyIniConfig(std::string_view text, TServerConfig& config);

// "127.0.0.1:8090", "[::1]:8090". EConfigError when malformed.
void ParseListenAddress(std::string_view text, std::string& host, int& port);

// True for a connection string that reaches a Firebird server (host:path, host/port:path, inet://...),
// whose own password check then decides; false for a local file the server opens embedded.
bool IsServerConnectionString(std::string_view connection);

// True for 127.0.0.0/8, ::1 and "localhost": addresses only this machine reaches.
bool IsLoopbackHost(std::string_view host);
// The warning for a listen address other machines reach without TLS ("" when there is none to give).
std::string InsecureListenWarning(const TServerConfig& config);

struct TCommandLine {
    bool Help = false;
    bool HashPassword = false;
    TServerConfig Config; // the file's values with the flags applied over them
};

// Reads --config first (when given), then applies every other flag over it. EConfigError on misuse.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

} // namespace kalvo
