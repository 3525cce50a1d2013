#pragma once
// zlib compression of an answer piece by piece: the pieces joined are the bytes one compress2 call
// over the whole answer would give a reader (a zlib stream), while memory holds one piece.
#include <zlib.h>

#include <string>
#include <string_view>

namespace kalvo {

class TDeflateStream {
public:
    explicit TDeflateStream(int level);
    ~TDeflateStream();
    TDeflateStream(const TDeflateStream&) = delete;
    TDeflateStream& operator=(const TDeflateStream&) = delete;

    // Appends to `out` what zlib gives out for `data` so far (often nothing: it keeps a window).
    void Write(std::string_view data, std::string& out);
    // Appends the rest and the stream's end.
    void Finish(std::string& out);

private:
    void Run(int flush, std::string& out);
    z_stream FStream{};
};

} // namespace kalvo
