#pragma once
// TKRVAppDataSet: a client dataset that fills itself from the application server. Its exchange,
// ExecuteWebSQL, writes the parameter values into the statement as literals, posts it to "/sql"
// with the database name and the credentials, and loads the answer packet (zlib-compressed for a
// select when Compressed is set). It recognises the server's error page and shows its message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/DataSetHelpers.h"
#include "platform/db/ClientDataSet.h"

namespace kalvo {

class TCancelFlag;
class THTTPClient;

class TKRVAppDataSet : public TClientDataSet {
public:
    explicit TKRVAppDataSet(std::string name = {});
    ~TKRVAppDataSet() override;

    // Settings of the exchange, in their published order.
    std::string URL;
    std::string WebServer = "ikrvwebserver.dll";
    std::string AltWebServer = "krvwebserver.exe"; // carried along; no request uses it
    std::string DataBaseName;
    std::string User;
    std::string Password;
    bool Compressed = false;
    std::string ProxyHost;
    std::int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPass;
    bool UseProxy = false;
    // Time-outs of the exchange in seconds and its answer limit in MB, THTTPClient's rules (0 = its
    // defaults: 15 s, 60 s, 300 s and 256 MB). The limit bounds a compressed answer twice: as it comes
    // and once inflated.
    int ConnectTimeout = 0;
    int StallTimeout = 0;
    int AnswerTimeout = 0;
    int MaxAnswerMB = 0;

    // Lets the user stop the exchange: the transfer is aborted when it is raised (see
    // THTTPClient::Cancel) and the wait window offers "Cancelar". Not owned; may be null.
    TCancelFlag* CancelFlag = nullptr;

    // Ends in one of five ways: a select answered with data leaves the dataset open with those
    // rows; any other accepted statement leaves it closed; the server's error page or a plain answer
    // that cannot be loaded shows an error box and leaves it closed, raising nothing; a failed
    // request, inflate or compressed load raises and leaves it closed; a parameter that cannot be
    // converted raises before anything is sent, leaving the dataset as it was. An answer that cannot
    // be loaded and whose content type no packet or page has raises EHTTPError naming that type.
    // With showWait the wait window stands for the exchange and is gone before it ends, on every path.
    void ExecuteWebSQL(const std::string& sqlText, bool showWait);

    // Resets the client's proxy, then sets it from UseProxy/ProxyHost/ProxyPort, with basic
    // authentication only when ProxyUser is not empty.
    void ApplyProxySettings();
    // The statement with the parameters written in as literals (see WebSQLText.h).
    std::string SubstituteParams(std::string_view sqlText) const;
    static std::string ExtractServerMessage(std::string_view page);

    // The client of every exchange of this dataset: its cookies persist across them.
    THTTPClient& HTTP() { return *FHTTP; }

private:
    std::unique_ptr<THTTPClient> FHTTP;
};

} // namespace kalvo
