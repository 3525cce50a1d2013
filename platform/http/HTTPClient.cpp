#include "platform/http/HTTPClient.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/app/Cancellation.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

struct TCurlDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

// Less than one byte a second, sent and received together, over the last `Seconds` once the
// connection stands. libcurl's own low-speed check averages the speed over several seconds, so the
// request's own upload kept a silent server looking alive for some 5 s past the limit.
class TStallWatch {
public:
    explicit TStallWatch(int seconds) : FWindow(std::chrono::seconds(seconds)), FBytes(seconds) {}
    // Called with the bytes moved so far, while connected; true once the transfer has stalled.
    bool Stalled(curl_off_t moved) {
        const auto now = std::chrono::steady_clock::now();
        if (FSamples.empty() || now - FSamples.back().first >= std::chrono::milliseconds(100))
            FSamples.emplace_back(now, moved);
        // One sample at or before the window's start is kept.
        while (FSamples.size() > 1 && now - FSamples[1].first >= FWindow) FSamples.pop_front();
        if (now - FSamples.front().first < FWindow) return false;
        return moved - FSamples.front().second < FBytes;
    }
    void NotConnected() { FSamples.clear(); }

private:
    std::chrono::steady_clock::duration FWindow;
    curl_off_t FBytes;
    std::deque<std::pair<std::chrono::steady_clock::time_point, curl_off_t>> FSamples;
};

struct TTransfer {
    std::string* Answer;
    std::string StatusLine;
    const TCancelFlag* Cancel = nullptr;
    const std::atomic<bool>* Cancelled = nullptr; // THTTPClient::Cancel
    std::atomic<bool> Abort{false};               // the caller left the wait without the flag raised
    CURL* Curl = nullptr;
    TStallWatch Stall{0};
    bool Stalled = false;
};

// libcurl calls it often during a transfer, idle ones included; a non-zero answer aborts it.
int TransferProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<TTransfer*>(user);
    if (transfer->Abort.load() || transfer->Cancelled->load() || (transfer->Cancel && transfer->Cancel->Requested()))
        return 1;
    curl_off_t connected = 0;
    curl_easy_getinfo(transfer->Curl, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) {
        transfer->Stall.NotConnected();
        return 0;
    }
    if (transfer->Stall.Stalled(received + sent)) {
        transfer->Stalled = true;
        return 1;
    }
    return 0;
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    transfer->Answer->append(data, size * count);
    return size * count;
}

// Keeps the last status line: a proxy or an interim 100 answer may come before the real one.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        transfer->StatusLine.assign(line);
    }
    return size * count;
}

void Check(CURLcode code) {
    if (code != CURLE_OK) throw EHTTPError(curl_easy_strerror(code));
}

// The scheme of an address ("file" of "file:///x"), empty when it has none.
std::string SchemeOf(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar) return {}; // "://" further on, inside a path or a query
    }
    return scheme;
}

std::string ProxyName(const TProxyParams& proxy) {
    return proxy.ProxyPort > 0 ? proxy.ProxyServer + ":" + std::to_string(proxy.ProxyPort) : proxy.ProxyServer;
}

[[noreturn]] void ThrowProxyRefused(const TProxyParams& proxy) {
    throw EHTTPProtocolError("O proxy " + ProxyName(proxy) +
                                 " recusou a autenticação (HTTP 407): confira o usuário e a senha do proxy",
                             407);
}

// The Portuguese text of a failed transfer; libcurl's own detail follows it.
std::string TransferFailure(CURLcode code, CURL* curl, int connectTimeout, int stallTimeout) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return "Tempo esgotado: o servidor não aceitou a conexão em " + std::to_string(connectTimeout) + " s";
        return "Tempo esgotado: o servidor parou de responder (nenhum dado em " + std::to_string(stallTimeout) + " s)";
    }
    case CURLE_COULDNT_CONNECT: return "Não foi possível conectar ao servidor (conexão recusada ou sem rota)";
    case CURLE_COULDNT_RESOLVE_HOST: return "Servidor não encontrado (nome desconhecido)";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Proxy não encontrado (nome desconhecido)";
    case CURLE_UNSUPPORTED_PROTOCOL: return "Endereço não suportado: use http:// ou https://";
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "A conexão com o servidor caiu antes do fim da resposta";
    case CURLE_SEND_ERROR: return "A conexão com o servidor caiu durante o envio";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "Falha na conexão segura (HTTPS) com o servidor";
    default: return "Falha na comunicação com o servidor";
    }
}

TSlist Append(TSlist list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw EHTTPError("out of memory building the request headers");
    list.release();
    return TSlist(grown);
}

} // namespace

struct THTTPClient::TImpl {
    std::unique_ptr<CURL, TCurlDeleter> Handle;
};

THTTPClient::THTTPClient() : FImpl(std::make_unique<TImpl>()) {
    FImpl->Handle.reset(curl_easy_init());
    if (!FImpl->Handle) throw EHTTPError("libcurl could not create a transfer handle");
    CURL* curl = FImpl->Handle.get();
    Check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "")); // this handle's in-memory cookie engine
    Check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody));
    Check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader));
#if LIBCURL_VERSION_NUM >= 0x075500
    Check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    Check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
#else
    Check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
    Check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif
}

THTTPClient::~THTTPClient() = default;

std::string THTTPClient::Post(const std::string& url, std::string_view body, std::string_view contentType) {
    std::string answer;
    Perform(url, body, contentType, answer);
    return answer;
}

std::vector<std::uint8_t> THTTPClient::PostBytes(const std::string& url, std::string_view body,
                                                 std::string_view contentType) {
    std::string answer;
    Perform(url, body, contentType, answer);
    return {answer.begin(), answer.end()};
}

void THTTPClient::Perform(const std::string& url, std::string_view body, std::string_view contentType,
                          std::string& answer) {
    CURL* curl = FImpl->Handle.get();
    FResponseCode = 0;
    FResponseContentType.clear();
    if (const std::string scheme = SchemeOf(url); !scheme.empty() && scheme != "http" && scheme != "https")
        throw EHTTPError("Endereço não suportado: " + url + " (use http:// ou https://)");

    if (FCancelled) throw EHTTPError("Operação cancelada");
    TTransfer transfer{&answer, {}, CancelFlag, &FCancelled};
    transfer.Curl = curl;
    char errorText[CURL_ERROR_SIZE] = {};
    Check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText));
    Check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    Check(curl_easy_setopt(curl, CURLOPT_POST, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    Check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data()));
    Check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    Check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    Check(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferProgress));
    Check(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer));
    Check(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    const int connectTimeout = ConnectTimeoutSeconds > 0 ? ConnectTimeoutSeconds : DefaultConnectTimeoutSeconds;
    const int stallTimeout = StallTimeoutSeconds > 0 ? StallTimeoutSeconds : DefaultStallTimeoutSeconds;
    Check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout)));
    transfer.Stall = TStallWatch(stallTimeout);
    // libcurl's own check stays behind ours, should its progress calls ever stop.
    Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout)));

    TSlist headers;
    headers = Append(std::move(headers), "Content-Type: " + std::string(contentType));
    // libcurl asks larger bodies for "100-continue", which stalls against servers that ignore it.
    headers = Append(std::move(headers), "Expect:");
    Check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));

    // Every proxy option is set on every request, so nothing of an earlier request's proxy
    // (its credentials above all) survives a change of the settings.
    if (ProxyParams.ProxyServer.empty()) {
        // "" rather than no setting: otherwise libcurl picks http_proxy / ALL_PROXY up.
        Check(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
        Check(curl_easy_setopt(curl, CURLOPT_PROXYPORT, 0L));
        Check(curl_easy_setopt(curl, CURLOPT_NOPROXY, nullptr));
    } else {
        Check(curl_easy_setopt(curl, CURLOPT_PROXY, ProxyParams.ProxyServer.c_str()));
        Check(curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(ProxyParams.ProxyPort)));
        Check(curl_easy_setopt(curl, CURLOPT_NOPROXY, "")); // no_proxy from the environment neither
    }
    const bool basic = !ProxyParams.ProxyServer.empty() && ProxyParams.BasicAuthentication;
    Check(curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)));
    Check(curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, basic ? ProxyParams.ProxyUsername.c_str() : nullptr));
    Check(curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, basic ? ProxyParams.ProxyPassword.c_str() : nullptr));

    // Nothing of this call's stack may stay referenced by the handle, on any way out.
    struct TDetach {
        CURL* Curl;
        ~TDetach() {
            curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, nullptr);
            curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(Curl, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(Curl, CURLOPT_HEADERDATA, nullptr);
            curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, nullptr);
            curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 1L);
        }
    };
    CURLcode result = CURLE_OK;
    {
        TDetach detach{curl};
        if (CancelFlag)
            RunWithTurns([&] { result = curl_easy_perform(curl); }, *CancelFlag, [&] { transfer.Abort = true; });
        else
            result = curl_easy_perform(curl);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.Stalled) result = CURLE_OPERATION_TIMEDOUT;
    if (result == CURLE_ABORTED_BY_CALLBACK) throw EHTTPError("Operação cancelada");
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long connectStatus = 0; // the proxy's answer to a tunnel (CONNECT) request, for https
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    const bool viaProxy = !ProxyParams.ProxyServer.empty();
    // A refusing proxy often drops the connection after its 407, which libcurl then reports as a
    // send or receive failure; the 407 status line already read is what the user needs to know.
    const bool refusedLine = transfer.StatusLine.size() > 12 && transfer.StatusLine.find(" 407") != std::string::npos &&
                             transfer.StatusLine.find(" 407") < 12;
    if (viaProxy && (status == 407 || connectStatus == 407 || refusedLine)) {
        FResponseCode = 407;
        ThrowProxyRefused(ProxyParams);
    }
    if (result != CURLE_OK) {
        // The address names the server (it carries no credentials: those go in the body); an
        // unexpected failure keeps libcurl's own words too.
        std::string message = TransferFailure(result, curl, connectTimeout, stallTimeout) + " (" + url + ")";
        if (message.starts_with("Falha na comunicação"))
            message += ": " + std::string(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        throw EHTTPError(message);
    }
    FResponseCode = static_cast<int>(status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) FResponseContentType = type;

    if (status >= 400) {
        std::string line = transfer.StatusLine.empty() ? "HTTP " + std::to_string(status) : transfer.StatusLine;
        throw EHTTPProtocolError(line, FResponseCode);
    }
}

std::string THTTPClient::EncodeFormValue(std::string_view cp1252Bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(cp1252Bytes.size() * 3);
    for (const char c : cp1252Bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            encoded += '+';
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string THTTPClient::EncodeFormFields(const std::vector<std::pair<std::string, std::string>>& fields,
                                          bool trailingAmpersand) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) body += '&';
        body += fields[i].first;
        body += '=';
        body += EncodeFormValue(Utf8ToCp1252(fields[i].second));
    }
    if (trailingAmpersand && !fields.empty()) body += '&';
    return body;
}

} // namespace kalvo
