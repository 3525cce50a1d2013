// Feeds answers to DecompressStream: it must either inflate them or raise EZDecompressionError,
// never read or write out of bounds, never grow past its limit, and write nothing on failure.
// Random bytes rarely form a zlib stream, so half of the inputs are made from a real stream of
// the fuzzer's bytes with at most one byte changed; unchanged, it must inflate to those bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/DataSetHelpers.h"
#include "data/MemoryStream.h"
#include "platform/app/Exceptions.h"

namespace {

constexpr std::size_t InflateLimit = std::size_t{16} << 20;

kalvo::TBytes Deflated(const std::uint8_t* data, std::size_t size) {
    uLongf length = compressBound(static_cast<uLong>(size));
    kalvo::TBytes out(length);
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), Z_BEST_SPEED) != Z_OK) std::abort();
    out.resize(length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvo;
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t where = data[1];
    const std::uint8_t change = data[2];
    const std::uint8_t* payload = data + 3;
    const std::size_t payloadSize = size - 3;

    TBytes answer;
    bool intact = false;
    if (mode & 0x80) {
        answer = Deflated(payload, payloadSize);
        if (change != 0)
            answer[where % answer.size()] ^= change;
        else
            intact = true;
    } else {
        answer.assign(payload, payload + payloadSize);
    }

    // The exchange may hand over a stream that is not at its start.
    const std::size_t offset = intact ? 0 : (mode & 0x07);
    TMemoryStream source{answer};
    source.SetPosition(offset);
    TMemoryStream dest{TBytes{'p', 'r', 'e'}};
    dest.SetPosition(3);
    try {
        DecompressStream(source, dest, InflateLimit);
        if (dest.Size() > InflateLimit + 3 || dest.Position() != 0) std::abort();
        if (intact &&
            (dest.Size() != payloadSize + 3 || std::memcmp(dest.Bytes().data() + 3, payload, payloadSize) != 0))
            std::abort();
    } catch (const EZDecompressionError&) {
        if (intact || dest.Size() != 3 || dest.Position() != 3) std::abort();
    }
    if (source.Position() < source.Size()) std::abort();
    return 0;
}
