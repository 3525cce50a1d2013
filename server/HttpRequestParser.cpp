/*
 * Turns the bytes of one HTTP/1.x request into a THttpRequest, or into a fault with a status and a
 * reason. Put feeds Beast's parser, which calls back into TBeastParser as it meets the request
 * line, the fields, the end of the header and the body. Those callbacks fill Request, or stop the
 * parse by setting an error code, which Put maps to a TState. An object serves one request: after
 * Done or Fault it takes nothing more.
 */
#include "server/HttpRequestParser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <limits>

namespace kalvo {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::iequals;
using boost::beast::string_view;

namespace {

// A method or value quoted in a reason, cut and with only printable ASCII.
std::string Quoted(string_view text) {
    std::string out;
    // Spaces, control bytes and bytes from 0x7F up become '?', whether char is signed or not:
    // "gzip, chunked" is quoted as "gzip,?chunked".
    for (char c : text.substr(0, 40)) out += (c > 0x20 && c < 0x7F) ? c : '?';
    return "\"" + out + "\"";
}

bool AllDigits(string_view text) { return !text.empty() && text.find_first_not_of("0123456789") == string_view::npos; }

// Beast's own refusals, for which this layer set no reason.
std::string ReasonOf(const error_code& ec) {
    if (ec == http::error::bad_content_length) return "Content-Length inválido ou junto com Transfer-Encoding";
    if (ec == http::error::bad_transfer_encoding) return "Transfer-Encoding repetido ou junto com Content-Length";
    if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) return "pedaço (chunk) malformado";
    if (ec == http::error::bad_version) return "versão de HTTP malformada";
    if (ec == http::error::bad_method) return "método malformado";
    if (ec == http::error::bad_target) return "endereço (alvo) malformado";
    if (ec == http::error::header_limit) return "o cabeçalho passa do limite de tamanho";
    return "cabeçalho malformado (" + ec.message() + ")";
}

} // namespace

class THttpRequestParser::TBeastParser : public http::basic_parser<true> {
public:
    explicit TBeastParser(const THttpRequestLimits& limits) : FLimits(limits) {
        header_limit(static_cast<std::uint32_t>(limits.MaxHeaderBytes));
        // The limit here keeps reading a chunked body in step. (Beast's "none" compares below every
        // stated length in its check of Content-Length, so the largest value stands for none.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
        eager(false); // back after the header, for an answer to Expect
    }

    THttpRequest Request;
    std::string Reason;
    int Status = 400;

private:
    void Refuse(error_code& ec, http::error code, std::string reason) {
        ec = code;
        Reason = std::move(reason);
    }

    void on_request_impl(http::verb method, string_view methodText, string_view target, int version,
                         error_code& ec) override {
        // Beast gives ten times the major number plus the minor, so HTTP/1.1 is 11 and HTTP/2.0
        // would be 20.
        if (version != 10 && version != 11) {
            return Refuse(ec, http::error::bad_version, "versão de HTTP não aceita (só HTTP/1.0 e HTTP/1.1)");
        }
        // Methods are case-sensitive: "post" is no POST.
        if (method == http::verb::unknown)
            return Refuse(ec, http::error::bad_method, "método " + Quoted(methodText) + " desconhecido");
        // Copied because the views point into the bytes given to Put, which the connection's
        // buffer drops later.
        Request.Method = std::string(methodText);
        Request.Target = std::string(target);
        Request.Version = version;
    }

    void on_response_impl(int, string_view, int, error_code&) override {}

    void on_field_impl(http::field name, string_view nameText, string_view value, error_code& ec) override {
        // Fields that are not stored count too. With a limit of 100, the 100th passes and the
        // 101st is refused.
        if (++FFields > FLimits.MaxHeaderFields) {
            Status = 431;
            return Refuse(ec, http::error::header_limit,
                          "o cabeçalho passa de " + std::to_string(FLimits.MaxHeaderFields) + " campos");
        }
        // The framing fields stay out of Request.Fields because PlainRequest writes its own
        // Content-Length and Connection; a stored copy would put them in the rewritten request
        // twice.
        switch (name) {
        case http::field::content_length:
            // Beast takes a repeated equal length or a list of them; here one length, in digits.
            if (FContentLength || !AllDigits(value)) {
                return Refuse(ec, http::error::bad_content_length, "Content-Length repetido ou inválido");
            }
            FContentLength = true;
            return;
        case http::field::transfer_encoding:
            // Only chunked is read; any other coding, or chunked after another, has no agreed length.
            if (FTransferEncoding || !iequals(value, "chunked")) {
                return Refuse(ec, http::error::bad_transfer_encoding,
                              "Transfer-Encoding " + Quoted(value) + " não aceito (só chunked, uma vez)");
            }
            FTransferEncoding = true;
            return;
        case http::field::expect:
            if (iequals(value, "100-continue")) Request.ExpectContinue = true;
            return;
        case http::field::connection:
        case http::field::keep_alive: return; // read by Beast into keep_alive()
        default:
            if (!iequals(nameText, string_view(BodyOverLimitField.data(), BodyOverLimitField.size())))
                Request.Fields.emplace_back(std::string(nameText), std::string(value));
        }
    }

    void on_header_impl(error_code& ec) override {
        // An HTTP/1.0 peer cannot have meant chunked: its framing is in doubt.
        if (FTransferEncoding && Request.Version == 10) {
            return Refuse(ec, http::error::bad_transfer_encoding, "Transfer-Encoding numa requisição HTTP/1.0");
        }
        // Asked only now, since a Connection field may be the last of the header.
        Request.KeepAlive = keep_alive();
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
        // A chunked body comes without a length and skips this test; Keep holds it to the limit
        // instead. A length equal to the limit passes.
        if (length && *length > FLimits.MaxBodyBytes) {
            // Not read at all: the answer says why and the connection closes.
            Request.BodyOverLimit = true;
            Request.BodyUnread = true;
            ec = http::error::body_limit;
            return;
        }
        if (length) Request.Body.reserve(static_cast<std::size_t>(*length));
    }

    std::size_t on_body_impl(string_view body, error_code&) override {
        Keep(body);
        // The whole size is reported even when Keep dropped the piece, so Beast moves past it and
        // finds the next chunk line.
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
        Keep(body);
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    void Keep(string_view body) {
        if (Request.BodyOverLimit) return;
        // Body never grows past the limit, so the subtraction cannot wrap. With a limit of 1048576
        // and 1048000 bytes kept, a piece of 576 still fits and one of 577 drops the whole body.
        // The swap gives the memory back, and the flag makes later pieces be ignored.
        if (body.size() > FLimits.MaxBodyBytes - Request.Body.size()) {
            Request.BodyOverLimit = true;
            std::string().swap(Request.Body);
            return;
        }
        Request.Body.append(body.data(), body.size());
    }

    const THttpRequestLimits FLimits;
    std::size_t FFields = 0;
    bool FContentLength = false;
    bool FTransferEncoding = false;
};

THttpRequestParser::THttpRequestParser(const THttpRequestLimits& limits)
    : FParser(std::make_unique<TBeastParser>(limits)) {}

// Defined here, where TBeastParser is complete, because unique_ptr must see the whole type to
// delete it.
THttpRequestParser::~THttpRequestParser() = default;

const THttpRequest& THttpRequestParser::Request() const { return FParser->Request; }
THttpRequest& THttpRequestParser::Request() { return FParser->Request; }

std::size_t THttpRequestParser::Put(std::string_view bytes) {
    if (FState == TState::Done || FState == TState::Fault || bytes.empty()) return 0;
    FStarted = true;
    error_code ec;
    const std::size_t used = FParser->put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
    // The bytes end inside a line. After the header that is a chunk line, so the state stays
    // HeaderDone.
    if (ec == http::error::need_more) {
        FState = FParser->is_header_done() ? TState::HeaderDone : TState::NeedMore;
    } else if (ec == http::error::body_limit && FParser->Request.BodyUnread) {
        FState = TState::Done;
    } else if (ec) {
        FState = TState::Fault;
        FFaultStatus = FParser->Status;
        FFaultReason = FParser->Reason.empty() ? ReasonOf(ec) : FParser->Reason;
    } else {
        // No error means the header has just ended, part of the body was taken, or the request is
        // whole. With "Content-Length: 5" the first call stops after the header (HeaderDone) even
        // if the body is at hand; the next takes five bytes and gives Done, leaving what follows
        // for the next request. Without a body the first call already gives Done.
        FState = FParser->is_done() ? TState::Done : TState::HeaderDone;
    }
    return used;
}

} // namespace kalvo
