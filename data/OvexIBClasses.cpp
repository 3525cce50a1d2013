#include "data/OvexIBClasses.h"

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

} // namespace kalvo
