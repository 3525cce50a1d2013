#include "platform/http/HTTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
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
    std::string* Text = nullptr;                // the body goes here,
    std::vector<std::uint8_t>* Bytes = nullptr; // or here when Text is null
    std::size_t Limit = 0;                      // the most body bytes kept
    std::string StatusLine;
    const TCancelFlag* Cancel = nullptr;
    const std::atomic<bool>* Cancelled = nullptr; // THTTPClient::Cancel
    std::atomic<bool> Abort{false};               // the caller left the wait without the flag raised
    CURL* Curl = nullptr;
    TStallWatch Stall{0};
    std::chrono::steady_clock::time_point Deadline;
    bool Stalled = false;
    bool OutOfTime = false;
    bool TooLarge = false;

    std::size_t Held() const { return Text ? Text->size() : Bytes->size(); }
};

// libcurl calls it often during a transfer, idle ones included; a non-zero answer aborts it.
int TransferProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<TTransfer*>(user);
    if (transfer->Abort.load() || transfer->Cancelled->load() || (transfer->Cancel && transfer->Cancel->Requested()))
        return 1;
    if (std::chrono::steady_clock::now() >= transfer->Deadline) {
        transfer->OutOfTime = true;
        return 1;
    }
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

// Appends to a body that never holds more than `limit`: its room doubles, up to the limit.
template <class TBuffer>
void AppendBounded(TBuffer& buffer, const char* data, std::size_t size, std::size_t limit) {
    const std::size_t needed = buffer.size() + size;
    if (needed > buffer.capacity())
        buffer.reserve(std::min(limit, std::max({needed, buffer.capacity() * 2, std::size_t{64} * 1024})));
    buffer.insert(buffer.end(), data, data + size);
}

// A short answer to libcurl ends the transfer (CURLE_WRITE_ERROR); the flag says why.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer->Limit - transfer->Held()) {
        transfer->TooLarge = true;
        return 0;
    }
    if (transfer->Text)
        AppendBounded(*transfer->Text, data, bytes, transfer->Limit);
    else
        AppendBounded(*transfer->Bytes, data, bytes, transfer->Limit);
    return bytes;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The length a Content-Length line announces; false for any other line or a length that is no number.
bool AnnouncedLength(std::string_view line, unsigned long long& length) {
    constexpr std::string_view Name = "content-length:";
    if (!StartsWithNoCase(line, Name)) return false;
    line.remove_prefix(Name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), length);
    return error == std::errc() && end != line.data();
}

// Keeps the last status line: a proxy or an interim 100 answer may come before the real one. An
// answer that announces more than the limit ends here, before any of its body is read.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        transfer->StatusLine.assign(line);
    } else if (unsigned long long length = 0; AnnouncedLength(line, length) && length > transfer->Limit) {
        transfer->TooLarge = true;
        return 0;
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

struct TLimits {
    int Connect;
    int Stall;
    int Answer;
    std::size_t Bytes;
};

// The Portuguese text of a failed transfer; libcurl's own detail follows it.
std::string TransferFailure(CURLcode code, CURL* curl, const TTransfer& transfer, const TLimits& limits) {
    if (transfer.TooLarge)
        return "Resposta grande demais: a resposta do servidor passa do limite de " +
               THTTPClient::LimitText(limits.Bytes);
    const std::string unfinished =
        "Tempo esgotado: a resposta do servidor não terminou em " + std::to_string(limits.Answer) + " s";
    if (transfer.OutOfTime) return unfinished;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return "Tempo esgotado: o servidor não aceitou a conexão em " + std::to_string(limits.Connect) + " s";
        if (std::chrono::steady_clock::now() >= transfer.Deadline) return unfinished;
        return "Tempo esgotado: o servidor parou de responder (nenhum dado em " + std::to_string(limits.Stall) + " s)";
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

// Where a redirect pointed, as a line of a message may show it: printable and not too long.
std::string RedirectTarget(CURL* curl) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return {};
    std::string target;
    for (const char* c = location; *c && target.size() < 200; ++c)
        if (static_cast<unsigned char>(*c) > ' ' && *c != 0x7F) target += *c;
    return target;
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

std::size_t THTTPClient::AnswerLimit() const {
    // Half the address space at most: a 32-bit build could not hold more in one buffer anyway.
    constexpr auto Reach = static_cast<unsigned long long>(std::numeric_limits<std::size_t>::max() / 2);
    const long long bytes = MaxAnswerBytes > 0 ? MaxAnswerBytes : DefaultMaxAnswerBytes;
    return static_cast<std::size_t>(std::min(static_cast<unsigned long long>(bytes), Reach));
}

std::string THTTPClient::LimitText(std::size_t bytes) {
    constexpr std::size_t MB = std::size_t{1} << 20;
    return bytes % MB == 0 ? std::to_string(bytes / MB) + " MB" : std::to_string(bytes) + " bytes";
}

std::string THTTPClient::Post(const std::string& url, std::string_view body, std::string_view contentType) {
    std::string answer;
    Perform(url, body, contentType, &answer, nullptr);
    return answer;
}

std::vector<std::uint8_t> THTTPClient::PostBytes(const std::string& url, std::string_view body,
                                                 std::string_view contentType) {
    std::vector<std::uint8_t> answer;
    Perform(url, body, contentType, nullptr, &answer);
    return answer;
}

void THTTPClient::Perform(const std::string& url, std::string_view body, std::string_view contentType,
                          std::string* text, std::vector<std::uint8_t>* bytes) {
    CURL* curl = FImpl->Handle.get();
    FResponseCode = 0;
    FResponseContentType.clear();
    if (const std::string scheme = SchemeOf(url); !scheme.empty() && scheme != "http" && scheme != "https")
        throw EHTTPError("Endereço não suportado: " + url + " (use http:// ou https://)");

    if (FCancelled) throw EHTTPError("Operação cancelada");
    const TLimits limits{ConnectTimeoutSeconds > 0 ? ConnectTimeoutSeconds : DefaultConnectTimeoutSeconds,
                         StallTimeoutSeconds > 0 ? StallTimeoutSeconds : DefaultStallTimeoutSeconds,
                         AnswerTimeoutSeconds > 0 ? AnswerTimeoutSeconds : DefaultAnswerTimeoutSeconds, AnswerLimit()};
    TTransfer transfer;
    transfer.Text = text;
    transfer.Bytes = bytes;
    transfer.Limit = limits.Bytes;
    transfer.Cancel = CancelFlag;
    transfer.Cancelled = &FCancelled;
    transfer.Curl = curl;
    transfer.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.Answer);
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
    Check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.Connect)));
    transfer.Stall = TStallWatch(limits.Stall);
    // libcurl's own checks stay behind ours, should its progress calls ever stop.
    Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.Stall)));
    // A second late, so that the deadline of the progress calls, which names the limit, comes first.
    Check(curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.Answer) + 1));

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
    if (result == CURLE_ABORTED_BY_CALLBACK && (transfer.Stalled || transfer.OutOfTime))
        result = CURLE_OPERATION_TIMEDOUT;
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
        std::string message = TransferFailure(result, curl, transfer, limits) + " (" + url + ")";
        if (message.starts_with("Falha na comunicação"))
            message += ": " + std::string(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        throw EHTTPError(message);
    }
    FResponseCode = static_cast<int>(status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) FResponseContentType = type;

    if (status >= 300 && status < 400) {
        const std::string target = RedirectTarget(curl);
        throw EHTTPProtocolError("O servidor redirecionou o pedido" + (target.empty() ? "" : " para " + target) +
                                     " (HTTP " + std::to_string(status) + "): confira o endereço do servidor (" + url +
                                     ")",
                                 FResponseCode);
    }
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
