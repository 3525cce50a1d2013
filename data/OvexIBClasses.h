#pragma once
// TOvexMultiTierProps: the settings of multi-tier mode (application server address, compression,
// wait window, HTTP proxy), and the address rule every application-server request follows.
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

class THTTPClient;

class TOvexMultiTierProps {
public:
    // Held in this order; the creation values are the ones form files rely on.
    bool Active = false;
    std::string URL;
    std::string WebServer = "ikrvwebserver.dll";
    std::string AltWebServer = "krvwebserver.exe";
    std::string ProxyHost;
    std::string ProxyPass;
    std::int32_t ProxyPort = 0;
    std::string ProxyUser;
    bool UseProxy = false;
    bool ShowWait = false;
    bool Compressed = false;
    // Time-outs of every application-server request, in seconds (THTTPClient's rules; 0 = default).
    int ConnectTimeout = 0;
    int StallTimeout = 0;
    int AnswerTimeout = 0;
    // The largest answer taken, in MB (2^20 bytes), as it comes and, when compressed, once inflated
    // (0 = THTTPClient's default).
    int MaxAnswerMB = 0;

    // Copies all the settings.
    void Assign(const TOvexMultiTierProps& source);
};

// The address of an application-server request: url + "/" + webServer + endpoint, joined as plain
// text (nothing encoded, trimmed or checked; a url ending in "/" gives "//").
std::string WebServerAddress(std::string_view url, std::string_view webServer, std::string_view endpoint);

// The time-outs (seconds) and the answer limit (MB) of an application-server request, set on its
// client; 0 or less leaves the client's default.
void ApplyWebLimits(THTTPClient& http, int connectTimeout, int stallTimeout, int answerTimeout, int maxAnswerMB);

} // namespace kalvo
