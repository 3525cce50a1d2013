#pragma once
// A real krv-appserver on 127.0.0.1 over an embedded Firebird database in a private SuperClassic
// FIREBIRD folder, and a real HTTP client that posts bodies the way the module encodes them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "server/AppServer.h"
#include "server/ErrorPage.h"
#include "server/PasswordHash.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/TempDir.h"

namespace kalvo::servertest {

// The module's form encoding of a code page 1252 value: blank '+', letters and digits as they are,
// every other byte %XX.
inline std::string FormEncode(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Fields in UTF-8, sent as the module sends them: 1252, encoded, joined by "&", one "&" at the end.
inline std::string FormBodyOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += name + "=" + FormEncode(Utf8ToCp1252(value)) + "&";
    return body;
}

struct TErrorPage {
    bool Recognised = false;
    std::string Message; // UTF-8
};

// Reads a page as the module does: the title anywhere, then the text between the first markers.
inline TErrorPage ReadErrorPage(const std::string& body) {
    TErrorPage page;
    page.Recognised = body.find(ErrorPageTitle) != std::string::npos;
    std::size_t start = body.find(ErrorMessageStart);
    if (start == std::string::npos) return page;
    start += ErrorMessageStart.size();
    std::size_t end = body.find(ErrorMessageEnd, start);
    if (end != std::string::npos) page.Message = Cp1252ToUtf8(body.substr(start, end - start));
    return page;
}

inline constexpr const char* ServerUser = "SYSDBA";
inline constexpr const char* ServerPassword = "chave-certa";

class TServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override { StopServer(); }

    // The database KRV served from SharedDatabase(), the users SYSDBA, maria (password "segredo") and
    // joão (password "pão de açúcar").
    TServerConfig BaseConfig() const;
    void StartServer(TServerConfig config);
    void StartServer() { StartServer(BaseConfig()); }
    void StopServer();

    httplib::Result Post(const std::string& path, const std::string& body);
    httplib::Result Login(const std::string& user = ServerUser, const std::string& password = ServerPassword,
                          const std::string& db = "KRV");
    httplib::Result Sql(const std::string& q, bool compressed = false, const std::string& user = ServerUser,
                        const std::string& password = ServerPassword, const std::string& db = "KRV");
    // Asserts an HTTP 200 error page and returns its message.
    std::string ExpectErrorPage(const httplib::Result& result);
    std::string LogText() const { return FLog.str(); }

    static const std::string& SharedDatabase();
    static const std::string& UsersFilePath();
    static testsupport::TTempDir& Folder();

    std::unique_ptr<TAppServer> Server;

private:
    std::ostringstream FLog;
};

} // namespace kalvo::servertest
