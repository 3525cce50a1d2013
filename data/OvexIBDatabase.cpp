#include "data/OvexIBDatabase.h"

#include "data/WebSQLText.h"
#include "platform/app/Application.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/http/HTTPClient.h"
#include "platform/registry/RegIniFile.h"

namespace kalvo {

namespace {

constexpr const char* RefusedLoginText = "Não foi possível conectar. Usuário/Senha inválidos";

// Changes only the letters A to Z, so bytes of accented characters pass through unaltered whatever
// the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The same proxy rules as the "/sql" exchange: cleared first, then set when the proxy is in use.
void ApplyProxy(THTTPClient& http, const TOvexMultiTierProps& props) {
    http.ProxyParams.Clear();
    if (!props.UseProxy) return;
    http.ProxyParams.ProxyServer = props.ProxyHost;
    http.ProxyParams.ProxyPort = props.ProxyPort;
    if (!props.ProxyUser.empty()) {
        http.ProxyParams.BasicAuthentication = true;
        http.ProxyParams.ProxyUsername = props.ProxyUser;
        http.ProxyParams.ProxyPassword = props.ProxyPass;
    }
}

} // namespace

TOvexIBDatabase::TOvexIBDatabase() : FOvexMultiTierProps(std::make_unique<TOvexMultiTierProps>()) {}

TOvexIBDatabase::~TOvexIBDatabase() {
    try {
        // Has to happen in this destructor: once the base destructor runs, virtual calls no longer
        // reach the overrides here and the settings they read are gone.
        SetConnected(false);
    } catch (...) {
        // A destructor cannot report; the handle is released below whatever happened.
    }
    CloseHandle();
}

void TOvexIBDatabase::LoadRegProps() {
    if (!UseRegProps) return;
    TRegIniFile registry("KRV\\Config");
    TOvexMultiTierProps& props = *FOvexMultiTierProps;
    const std::string section = "General";
    props.Active = registry.ReadBool(section, "WebServerActive", false);
    props.ShowWait = registry.ReadBool(section, "WebServerShowWait", false);
    props.URL = registry.ReadString(section, "URLBase", "");
    props.UseProxy = registry.ReadBool(section, "ProxyEnabled", false);
    props.ProxyHost = registry.ReadString(section, "ProxyHost", "");
    props.ProxyPort = registry.ReadInteger(section, "ProxyPorta", 0);
    props.ProxyUser = registry.ReadString(section, "ProxyUsuario", "");
    props.ProxyPass = registry.ReadString(section, "ProxySenha", "");
    // Seconds, and MB; missing, not a number or not above 0: THTTPClient's defaults (15 s, 60 s,
    // 300 s and 256 MB).
    props.ConnectTimeout = registry.ReadInteger(section, "WebServerConnectTimeout", 0);
    props.StallTimeout = registry.ReadInteger(section, "WebServerStallTimeout", 0);
    props.AnswerTimeout = registry.ReadInteger(section, "WebServerAnswerTimeout", 0);
    props.MaxAnswerMB = registry.ReadInteger(section, "WebServerMaxAnswerMB", 0);
}

void TOvexIBDatabase::DoConnect() {
    // Comes before the test because the reload can change Active, which picks the path.
    LoadRegProps();
    if (!FOvexMultiTierProps->Active) {
        TIBDatabase::DoConnect();
        return;
    }
    WebLogin();
}

void TOvexIBDatabase::WebLogin() {
    const TOvexMultiTierProps& props = *FOvexMultiTierProps;
    THTTPClient http;
    ApplyProxy(http, props);
    ApplyWebLimits(http, props.ConnectTimeout, props.StallTimeout, props.AnswerTimeout, props.MaxAnswerMB);
    const std::string body = THTTPClient::EncodeFormFields({
        {"db", DatabaseName},
        {"u", Params.Values("user_name")},
        {"p", Params.Values("password")},
    });
    const std::string page = http.Post(WebServerAddress(props.URL, props.WebServer, "/login"), body);
    const std::string answer = LowerAscii(page);
    // The whole body decides, untrimmed: "true\n" is not a login.
    FWebLoggedIn = answer == "true";
    if (answer == "false") {
        Application().Dialogs().MessageDlg(RefusedLoginText, TMsgDlgType::mtError);
    } else if (!FWebLoggedIn && IsForeignContentType(http.ResponseContentType()) &&
               page.find(ServerErrorTitle) == std::string::npos) {
        // Neither an answer to a login nor the server's page: something else answers at the address.
        throw EHTTPError(
            ForeignContentMessage(http.ResponseContentType(), WebServerAddress(props.URL, props.WebServer, "/login")));
    } else if (page.find(ServerErrorTitle) != std::string::npos) {
        // The server could not try the credentials (an unknown alias, a busy server, a database it
        // cannot open): its page says why, as the "/sql" exchange shows it.
        const std::string message = ExtractServerMessage(page);
        Application().Dialogs().MessageDlg(IsValidUtf8(message) ? message : Cp1252ToUtf8(message),
                                           TMsgDlgType::mtError);
    }
}

void TOvexIBDatabase::DoDisconnect() {
    // Forgetting the login is the whole disconnect in web mode; no request goes to the server.
    if (FOvexMultiTierProps->Active) {
        FWebLoggedIn = false;
        return;
    }
    TIBDatabase::DoDisconnect();
}

bool TOvexIBDatabase::GetConnected() const {
    return FOvexMultiTierProps->Active ? FWebLoggedIn : TIBDatabase::GetConnected();
}

const TOvexIBDatabase* MultiTierDatabase(const TIBDatabase* database) {
    // The cast gives null for a null pointer as well as for a database of another class, so both
    // count as direct.
    const auto* ovex = dynamic_cast<const TOvexIBDatabase*>(database);
    return ovex != nullptr && ovex->OvexMultiTierProps().Active ? ovex : nullptr;
}

bool TOvexIBTransaction::DatabaseIsMultiTier() const { return MultiTierDatabase(DefaultDatabase()) != nullptr; }

// A request to activate becomes a deactivation in web mode, where there is no direct connection to
// carry a transaction.
void TOvexIBTransaction::SetActive(bool value) { TIBTransaction::SetActive(DatabaseIsMultiTier() ? false : value); }

bool TOvexIBTransaction::GetInTransaction() const {
    return DatabaseIsMultiTier() ? false : TIBTransaction::GetInTransaction();
}

} // namespace kalvo
