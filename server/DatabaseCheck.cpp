#include "server/DatabaseCheck.h"

#include <filesystem>
#include <system_error>

#include "server/FbAttachment.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

// A connection given as a path names a file; a bare name may be an alias of Firebird's own
// databases.conf, which only the attach resolves.
bool NamesAFile(const std::string& connection) {
    return connection.find('/') != std::string::npos || connection.find('\\') != std::string::npos;
}

// Firebird's own text as the detail, on one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Seconds a Firebird server has to answer the probe.
constexpr int ProbeTimeoutSeconds = 5;

} // namespace

std::vector<std::string> CheckDatabases(const TServerConfig& config) {
    std::vector<std::string> warnings;
    for (const TDatabaseEntry& entry : config.Databases) {
        const bool remote = IsServerConnectionString(entry.Connection);
        std::error_code error;
        if (!remote && NamesAFile(entry.Connection) && !std::filesystem::exists(entry.Connection, error) && !error) {
            throw EConfigError("o banco " + entry.Alias + " não existe: o arquivo " + entry.Connection +
                               " não foi encontrado");
        }
        try {
            // An embedded file opens for any user. A Firebird server is asked without credentials:
            // refusing them is its answer, and it proves the server is there.
            TFbAttachment probe(entry.Connection, remote ? "" : "SYSDBA", "", ProbeTimeoutSeconds);
        } catch (const std::exception& e) {
            const auto* firebird = dynamic_cast<const EFbError*>(&e);
            if (remote && firebird && firebird->GDSCode() == isc_login) continue;
            warnings.push_back("aviso: não foi possível abrir o banco " + entry.Alias + " (" + entry.Connection +
                               "): " + OneLine(e.what()));
        }
    }
    return warnings;
}

} // namespace kalvo
