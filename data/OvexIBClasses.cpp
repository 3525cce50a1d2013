#include "data/OvexIBClasses.h"

namespace kalvo {

void TOvexMultiTierProps::Assign(const TOvexMultiTierProps& source) {
    if (&source == this) return;
    Active = source.Active;
    URL = source.URL;
    WebServer = source.WebServer;
    AltWebServer = source.AltWebServer;
    ProxyHost = source.ProxyHost;
    ProxyPass = source.ProxyPass;
    ProxyPort = source.ProxyPort;
    ProxyUser = source.ProxyUser;
    UseProxy = source.UseProxy;
    ShowWait = source.ShowWait;
    Compressed = source.Compressed;
}

std::string WebServerAddress(std::string_view url, std::string_view webServer, std::string_view endpoint) {
    std::string address;
    address.reserve(url.size() + 1 + webServer.size() + endpoint.size());
    address += url;
    address += '/';
    address += webServer;
    address += endpoint;
    return address;
}

} // namespace kalvo
