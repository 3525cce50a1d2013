#include "data/OvexIBClasses.h"

#include "platform/http/HTTPClient.h"

namespace kalvo {

// The settings are plain values, so copying the object copies all of them.
void TOvexMultiTierProps::Assign(const TOvexMultiTierProps& source) { *this = source; }

std::string WebServerAddress(std::string_view url, std::string_view webServer, std::string_view endpoint) {
    std::string address;
    address.reserve(url.size() + 1 + webServer.size() + endpoint.size());
    address += url;
    address += '/';
    address += webServer;
    address += endpoint;
    return address;
}

void ApplyWebLimits(THTTPClient& http, int connectTimeout, int stallTimeout, int answerTimeout, int maxAnswerMB) {
    http.ConnectTimeoutSeconds = connectTimeout;
    http.StallTimeoutSeconds = stallTimeout;
    http.AnswerTimeoutSeconds = answerTimeout;
    http.MaxAnswerBytes = maxAnswerMB > 0 ? static_cast<long long>(maxAnswerMB) << 20 : 0;
}

} // namespace kalvo
