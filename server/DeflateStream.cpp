/*
 * Feeds text through one zlib stream and appends the compressed bytes to the caller's string.
 * Write may be called repeatedly and Finish once, last; both set the input fields of FStream and
 * let Run drain the output.
 */
#include "server/DeflateStream.h"

#include <string>

#include "platform/app/Exceptions.h"

namespace kalvo {

TDeflateStream::TDeflateStream(int level) {
    if (deflateInit(&FStream, level) != Z_OK) throw Exception("zlib deflateInit falhou");
}

TDeflateStream::~TDeflateStream() { deflateEnd(&FStream); }

void TDeflateStream::Write(std::string_view data, std::string& out) {
    // zlib's lengths are 32-bit: a larger piece goes in several turns.
    while (!data.empty()) {
        const std::size_t take = std::min<std::size_t>(data.size(), 1u << 30);
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        FStream.avail_in = static_cast<uInt>(take);
        Run(Z_NO_FLUSH, out);
        data.remove_prefix(take);
    }
}

void TDeflateStream::Finish(std::string& out) {
    FStream.next_in = nullptr;
    FStream.avail_in = 0;
    Run(Z_FINISH, out);
}

void TDeflateStream::Run(int flush, std::string& out) {
    constexpr std::size_t Step = 64 * 1024;
    // Each turn lends zlib 64 KB at the end of `out` and trims what it left. With 100,000 bytes
    // pending, Finish takes two turns: 65,536, then 34,464.
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + Step);
        FStream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        FStream.avail_out = static_cast<uInt>(Step);
        const int rc = deflate(&FStream, flush);
        out.resize(at + Step - FStream.avail_out);
        if (rc == Z_STREAM_ERROR) throw Exception("zlib deflate falhou");
        // A full output buffer may hide pending output, so another turn follows.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (FStream.avail_in == 0 && FStream.avail_out != 0)) return;
    }
}

} // namespace kalvo
