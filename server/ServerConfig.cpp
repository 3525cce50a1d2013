/*
 * Builds the server's settings from an INI file and the command line. ParseCommandLine is the way
 * in: it applies the files named by --config first, then the flags over them, then the write
 * permissions, and last checks that certificate and key come together. File and flags share the
 * same helpers for addresses and database entries, so both follow the same rules there. Bad input
 * raises EConfigError; INI messages carry the line number. The helpers change the configuration in
 * place, so after an exception it may be half filled.
 */
#include "server/ServerConfig.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/app/AsciiText.h"
#include "server/ServerErrors.h"
#include "server/UsersFile.h"

namespace kalvo {

namespace {

// Settings lines may end in CR LF.
std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r"); }

// Reads a decimal integer that must fill the whole text and lie within low and high, both
// included. "60s", an empty text and a number too large for T are all refused with the same
// message, which names the range. For an unsigned T a minus sign is refused too, since from_chars
// does not take one there, so "-1" cannot wrap round to a huge limit.
template <typename T>
T ParseNumber(std::string_view text, T low, T high, const std::string& what) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high) {
        throw EConfigError(what + ": esperado um número inteiro de " + std::to_string(low) + " a " +
                           std::to_string(high) + ", veio \"" + std::string(text) + "\"");
    }
    return value;
}

// Sets one limit from its key, in upper or lower case. The where prefix goes into each message, so
// a bad number is reported with its line and key. A new limit needs a branch here with its own
// range; without one its key is refused as unknown.
void SetLimit(TServerLimits& limits, std::string_view key, std::string_view value, const std::string& where) {
    std::string what = where + std::string(key);
    std::string k = UpperAscii(key);
    constexpr int IntMax = std::numeric_limits<int>::max();
    if (k == "MAX_BODY_BYTES") {
        // The shift is made on a std::size_t because 1 << 34 (16 GiB) does not fit an int.
        limits.MaxBodyBytes = ParseNumber<std::size_t>(value, 1, std::size_t{1} << 34, what);
    } else if (k == "MAX_ROWS") {
        limits.MaxRows = ParseNumber<std::size_t>(value, 1, std::size_t{1} << 40, what);
    } else if (k == "MAX_ANSWER_BYTES") {
        limits.MaxAnswerBytes = ParseNumber<std::size_t>(value, 1024, std::size_t{1} << 40, what);
    } else if (k == "MAX_SQL_BYTES") {
        limits.MaxSqlBytes = ParseNumber<std::size_t>(value, 16, std::size_t{1} << 20, what);
    } else if (k == "REQUEST_TIMEOUT_SECONDS") {
        limits.RequestTimeoutSeconds = ParseNumber<int>(value, 1, 86400, what);
    } else if (k == "MAX_CONCURRENT_REQUESTS") {
        limits.MaxConcurrentRequests = ParseNumber<int>(value, 1, 4096, what);
    } else if (k == "MAX_CONNECTIONS") {
        limits.MaxConnections = ParseNumber<int>(value, 1, 65536, what);
    } else if (k == "RECEIVE_TIMEOUT_SECONDS") {
        limits.ReceiveTimeoutSeconds = ParseNumber<int>(value, 1, 3600, what);
    } else if (k == "RECEIVE_LIMIT_SECONDS") {
        limits.ReceiveLimitSeconds = ParseNumber<int>(value, 1, 86400, what);
    } else if (k == "KEEP_ALIVE_SECONDS") {
        limits.KeepAliveSeconds = ParseNumber<int>(value, 1, 3600, what);
    } else if (k == "MAX_REQUESTS_PER_CONNECTION") {
        limits.MaxRequestsPerConnection = ParseNumber<int>(value, 1, 1000000, what);
    } else if (k == "SLOT_WAIT_SECONDS") {
        // Zero is accepted for this limit and the three after it; the limits above start at one or
        // more.
        limits.SlotWaitSeconds = ParseNumber<int>(value, 0, 3600, what);
    } else if (k == "STOP_GRACE_SECONDS") {
        limits.StopGraceSeconds = ParseNumber<int>(value, 0, 3600, what);
    } else if (k == "POOL_IDLE_SECONDS") {
        limits.PoolIdleSeconds = ParseNumber<int>(value, 0, IntMax, what);
    } else if (k == "POOL_MAX_IDLE_PER_KEY") {
        limits.PoolMaxIdlePerKey = ParseNumber<int>(value, 0, 4096, what);
    } else {
        throw EConfigError(where + "limite desconhecido \"" + std::string(key) + "\"");
    }
}

// Gives a flag's value from either form, "--users=file" or "--users file". In the second form it
// moves i onto the value, so the caller's loop does not read it again as a flag. An inline value
// may be empty and still counts as given; the next argument is taken as it stands, even when it
// begins with dashes.
std::string RequireValue(const std::vector<std::string>& args, std::size_t& i, std::string_view flag,
                         const std::optional<std::string>& inlineValue) {
    if (inlineValue) return *inlineValue;
    if (i + 1 >= args.size()) throw EConfigError(std::string(flag) + " precisa de um valor");
    return args[++i];
}

void ApplyDatabaseFlag(TServerConfig& config, std::string_view text) {
    // Split at the first '=', so the connection may contain more of them. The tests use the
    // trimmed parts, so an alias or connection of blanks alone is refused.
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || Trim(text.substr(0, eq)).empty() || Trim(text.substr(eq + 1)).empty()) {
        throw EConfigError("--database espera APELIDO=CONEXÃO");
    }
    config.SetDatabase(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR characters as they are; Trim removes them from each line later. An
    // empty file gives an empty text, which sets nothing.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EConfigError("não foi possível ler o arquivo de configuração " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Aliases are compared without regard to ASCII case. The pointer leads into Databases, so it must
// not be kept across a SetDatabase call, which can move the entries; it is null when no alias
// matches.
const TDatabaseEntry* TServerConfig::FindDatabase(std::string_view alias) const {
    for (const auto& entry : Databases) {
        if (SameTextAscii(entry.Alias, alias)) return &entry;
    }
    return nullptr;
}

// An alias already present gets only a new connection: its spelling and its write permission stay.
// A --database flag can thus redirect a database that the file made writable without taking the
// permission away.
void TServerConfig::SetDatabase(std::string_view alias, std::string_view connection) {
    for (auto& entry : Databases) {
        if (SameTextAscii(entry.Alias, alias)) {
            entry.Connection = std::string(connection);
            return;
        }
    }
    Databases.push_back({std::string(alias), std::string(connection)});
}

// Works only on entries that already exist, which is why both callers hold the permissions back
// until their databases are in.
void TServerConfig::SetWritable(std::string_view alias, bool writable) {
    for (auto& entry : Databases) {
        if (SameTextAscii(entry.Alias, alias)) {
            entry.Writable = writable;
            return;
        }
    }
    throw EConfigError("escrita permitida para " + std::string(alias) +
                       ", um banco que não é servido (veja --database)");
}

// Splits "host:port", with an IPv6 address in square brackets. host and port are assigned only
// after every check has passed, so a refused text leaves the earlier address in place.
void ParseListenAddress(std::string_view text, std::string& host, int& port) {
    std::string_view hostPart;
    std::string_view portPart;
    if (!text.empty() && text.front() == '[') {
        // In "[::1]:8090" the bracket closes at index 4 and the colon must stand at 5; the host is
        // then "::1" and the port text starts at 6. Testing the size first keeps text[close + 1]
        // in range when nothing follows the bracket.
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            throw EConfigError("endereço de escuta: esperado [ENDEREÇO]:PORTA (ADDR:PORT)");
        }
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else {
        // The last colon is the separator. "::1:8090" would leave "::1" as host, and a colon
        // remaining there shows an IPv6 address without brackets, which is refused because it
        // could be read in more than one way.
        std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            throw EConfigError("endereço de escuta: esperado ENDEREÇO:PORTA (ADDR:PORT)");
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
        if (hostPart.find(':') != std::string_view::npos) {
            throw EConfigError("endereço de escuta: escreva um endereço IPv6 como [ENDEREÇO]:PORTA");
        }
    }
    if (hostPart.empty()) throw EConfigError("endereço de escuta: falta o endereço");
    // Port 0 is within the range; binding to it lets the system choose a free port.
    port = ParseNumber<int>(portPart, 0, 65535, "porta de escuta");
    host = std::string(hostPart);
}

// Looks at the text alone and resolves no names, so another name that leads to this machine does
// not count as loopback.
bool IsLoopbackHost(std::string_view host) {
    return host.starts_with("127.") || host == "::1" || SameTextAscii(host, "localhost");
}

// Returns an empty text when there is nothing to warn about. Testing the certificate alone is
// enough after ParseCommandLine, which refuses one without a key.
std::string InsecureListenWarning(const TServerConfig& config) {
    if (IsLoopbackHost(config.ListenHost) || !config.CertFile.empty()) return {};
    return "aviso: escutando em " + config.ListenHost +
           " sem TLS: usuários, senhas e respostas atravessam a rede às claras; use --cert e --key";
}

// Tells a connection that goes to a Firebird server from a local file, by its form only. Protocol
// prefixes and UNC paths are settled first, since the colon rules below would misread them.
bool IsServerConnectionString(std::string_view connection) {
    std::string upper = UpperAscii(connection.substr(0, 8));
    for (std::string_view protocol : {"INET://", "INET4://", "INET6://", "WNET://", "XNET://"}) {
        if (std::string_view(upper).starts_with(protocol)) return true;
    }
    if (connection.starts_with("\\\\")) return true; // \\host\path
    std::size_t colon = connection.find(':');
    // "C:\..." is a drive letter, not a host.
    if (colon == std::string_view::npos || colon < 2) return false;
    std::string_view server = connection.substr(0, colon);
    // A backslash before the colon belongs to a path, and a host name has none.
    if (server.find('\\') != std::string_view::npos) return false;
    // A slash further in separates host and port: in "host/3050:path" it stands at 4, so the text
    // counts as a server.
    std::size_t slash = server.find('/');
    if (slash == 0) return false; // "/dir/a:b.fdb" is a local path
    return true;                  // "host:path" or "host/port:path"
}

// Applies the INI text on top of what config already holds; a key given twice keeps its last
// value. Section names and setting keys ignore ASCII case. Lines take effect as they are read,
// except [writes], whose aliases must name a database from this text or one already in config.
void ApplyIniConfig(std::string_view text, TServerConfig& config) {
    enum class TSection { None, Server, Databases, Writes, Limits } section = TSection::None;
    // [writes] may come before [databases]: applied once the whole file is read.
    std::vector<std::pair<std::string, bool>> writes;
    int lineNo = 0;
    while (!text.empty()) {
        const std::string_view line = Trim(TakeLine(text));
        // Counted before blank lines and comments are skipped, so the number matches the one an
        // editor shows.
        ++lineNo;
        std::string where = "configuração, linha " + std::to_string(lineNo) + ": ";
        // A comment must start its line; ';' or '#' after a value is part of the value.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // This also turns away a lone "[", so the line has at least two characters and size()
            // - 2 below cannot wrap.
            if (line.back() != ']') throw EConfigError(where + "nome de seção sem fechar");
            std::string name = UpperAscii(Trim(line.substr(1, line.size() - 2)));
            if (name == "SERVER")
                section = TSection::Server;
            else if (name == "DATABASES")
                section = TSection::Databases;
            else if (name == "LIMITS")
                section = TSection::Limits;
            else if (name == "WRITES")
                section = TSection::Writes;
            else
                throw EConfigError(where + "seção desconhecida [" + std::string(line.substr(1, line.size() - 2)) + "]");
            continue;
        }
        // Only the first '=' separates, so a connection or path may contain others.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw EConfigError(where + "esperado chave = valor");
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) throw EConfigError(where + "falta a chave");
        switch (section) {
        case TSection::None: throw EConfigError(where + "chave fora de uma seção");
        case TSection::Server: {
            std::string k = UpperAscii(key);
            if (k == "LISTEN")
                ParseListenAddress(value, config.ListenHost, config.ListenPort);
            else if (k == "PROGRAM") {
                if (value.empty() || value.find('/') != std::string_view::npos) {
                    throw EConfigError(where + "o nome do programa deve ser um só segmento de caminho");
                }
                config.Program = std::string(value);
            } else if (k == "USERS")
                config.UsersFile = std::string(value);
            else if (k == "CERT")
                config.CertFile = std::string(value);
            else if (k == "KEY")
                config.KeyFile = std::string(value);
            else if (k == "SPOOL")
                config.SpoolDirectory = std::string(value);
            else
                throw EConfigError(where + "chave desconhecida \"" + std::string(key) + "\"");
            break;
        }
        case TSection::Databases:
            if (value.empty()) throw EConfigError(where + "a conexão de " + std::string(key) + " está vazia");
            config.SetDatabase(key, value);
            break;
        case TSection::Writes: {
            std::string v = UpperAscii(value);
            if (v != "YES" && v != "NO") throw EConfigError(where + "esperado " + std::string(key) + " = yes ou no");
            writes.emplace_back(std::string(key), v == "YES");
            break;
        }
        case TSection::Limits: SetLimit(config.Limits, key, value, where); break;
        }
    }
    // Applied in the order of the lines, so the last one for an alias decides. During
    // ParseCommandLine the --database flags have not been read yet, so an alias in [writes] must
    // come from a configuration file.
    for (const auto& [alias, writable] : writes) config.SetWritable(alias, writable);
}

// Goes over the arguments twice, once for the configuration files and once for everything else.
// Several --config files are applied in order, later ones over earlier ones. --help and
// --hash-password only set their marks: the remaining arguments are still parsed and can still
// raise an exception.
TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine result;
    // The file first, so that every flag, wherever it stands, overrides it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --config at the very end has no value and is passed over here; the second pass reports
        // it through RequireValue.
        if (args[i] == "--config" && i + 1 < args.size())
            ApplyIniConfig(ReadFile(args[i + 1]), result.Config);
        else if (args[i].starts_with("--config="))
            ApplyIniConfig(ReadFile(args[i].substr(9)), result.Config);
    }
    TServerConfig& config = result.Config;
    std::vector<std::string> writable; // applied after every --database, wherever they stand
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // "--database=shop=host:path" is cut at its first '=' into the flag and "shop=host:path",
        // which ApplyDatabaseFlag splits again.
        if (std::size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag.resize(eq);
        }
        if (flag == "--help" || flag == "-h") {
            result.Help = true;
        } else if (flag == "--hash-password") {
            result.HashPassword = true;
        } else if (flag == "--config") {
            // The file was applied in the first pass. The call only checks that a value is there
            // and steps over it, or the file name would be refused as an unknown argument.
            RequireValue(args, i, flag, inlineValue);
        } else if (flag == "--listen") {
            ParseListenAddress(RequireValue(args, i, flag, inlineValue), config.ListenHost, config.ListenPort);
        } else if (flag == "--database") {
            ApplyDatabaseFlag(config, RequireValue(args, i, flag, inlineValue));
        } else if (flag == "--writable") {
            writable.push_back(RequireValue(args, i, flag, inlineValue));
        } else if (flag == "--users") {
            config.UsersFile = RequireValue(args, i, flag, inlineValue);
        } else if (flag == "--program") {
            config.Program = RequireValue(args, i, flag, inlineValue);
            if (config.Program.empty() || config.Program.find('/') != std::string::npos) {
                throw EConfigError("--program: o nome deve ser um só segmento de caminho");
            }
        } else if (flag == "--cert") {
            config.CertFile = RequireValue(args, i, flag, inlineValue);
        } else if (flag == "--key") {
            config.KeyFile = RequireValue(args, i, flag, inlineValue);
        } else if (flag == "--spool") {
            config.SpoolDirectory = RequireValue(args, i, flag, inlineValue);
        } else {
            throw EConfigError("argumento desconhecido \"" + args[i] + "\"; veja krv-appserver --help");
        }
    }
    // The flag can only grant writing; it overrides a "no" from the file.
    for (const std::string& alias : writable) config.SetWritable(alias, true);
    // True when exactly one of the two is set. It is tested after file and flags are merged, so
    // the certificate may come from one and the key from the other.
    if (config.CertFile.empty() != config.KeyFile.empty()) {
        throw EConfigError("TLS precisa de --cert e de --key");
    }
    return result;
}

std::string UsageText() {
    // The raw string ends at the first closing parenthesis followed directly by a double quote, so
    // the text must not contain that pair. Nothing ties it to the parsers above: a flag, key or
    // limit changed there has to be changed here by hand.
    return R"(krv-appserver: o servidor de aplicação do modo multicamadas do Kalvo.

uso:
  krv-appserver [--config ARQUIVO] [--listen ENDEREÇO:PORTA]
                [--database APELIDO=CONEXÃO]... [--writable APELIDO]...
                [--users ARQUIVO] [--program NOME]
                [--cert ARQUIVO --key ARQUIVO] [--spool PASTA]
  krv-appserver --hash-password   lê uma senha da entrada padrão e escreve
                                  o seu hash
  krv-appserver --help

Atende POST /<programa>/login e /<programa>/sql (programa "ikrvwebserver.dll",
salvo outro nome; "krvwebserver.exe" também é atendido). O cliente escolhe o
banco pelo APELIDO; o servidor serve só os bancos que recebe. CONEXÃO é uma
conexão Firebird: um arquivo local é aberto embutido e os usuários são
conferidos com --users ARQUIVO (linhas "nome:hash"; sem o arquivo todo login é
recusado); "host:caminho" ou "host/porta:caminho" vai a um servidor Firebird,
que os confere.

Um banco atende só consultas (select), numa transação somente leitura, salvo
--writable APELIDO (ou "APELIDO = yes" em [writes]), que o deixa receber
insert, update, delete e EXECUTE PROCEDURE numa transação de leitura e escrita.
Comandos que mudam a estrutura, os arquivos do banco, os usuários, os
privilégios ou os geradores são recusados em todo banco.

Uma resposta grande sai em partes (chunked) enquanto é feita. O pacote binário
(z=true) e o XML com campos memo só começam a sair depois da última linha: até
lá as linhas ficam num arquivo temporário sem nome em --spool PASTA (a pasta
temporária do sistema, salvo outra). Uma falha depois do primeiro byte encerra
a conexão sem a última parte, e o cliente a recebe como erro.

As opções valem sobre o arquivo de configuração, um arquivo INI:
  [server]     listen = 127.0.0.1:8090   program = ikrvwebserver.dll
               users = ARQUIVO   cert = ARQUIVO   key = ARQUIVO   spool = PASTA
  [databases]  APELIDO = CONEXÃO
  [writes]     APELIDO = yes
  [limits]     max_body_bytes = 1048576   max_rows = 1000000
               max_answer_bytes = 268435456   max_sql_bytes = 65536
               request_timeout_seconds = 60   max_concurrent_requests = 64
               max_connections = 1024   receive_timeout_seconds = 10
               receive_limit_seconds = 60   keep_alive_seconds = 5
               pool_idle_seconds = 300   max_requests_per_connection = 100
               slot_wait_seconds = 10   stop_grace_seconds = 30
               (pool_max_idle_per_key: sem valor, o mesmo que
               max_concurrent_requests)

Num banco só de consultas, EXECUTE BLOCK, EXECUTE STATEMENT, ON EXTERNAL,
GEN_ID e NEXT VALUE FOR também são recusados.

Cabeçalho de até 65536 bytes e 100 campos (acima, 431). Uma requisição
malformada (Content-Length inválido ou repetido, Content-Length com
Transfer-Encoding, codificação que não seja só chunked, versão que não seja
HTTP/1.0 ou 1.1, método desconhecido, pedaço malformado) recebe 400 e a
conexão é fechada.

Sinais: SIGHUP relê o arquivo de usuários; SIGTERM ou SIGINT param de aceitar
conexões, dão às respostas em curso até stop_grace_seconds para terminar e
encerram com código 0.
)";
}

} // namespace kalvo
