// Feeds arbitrary answers to DecompressStream: it must either inflate them or raise
// EZDecompressionError, never read or write out of bounds, and never grow past its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/DataSetHelpers.h"
#include "data/MemoryStream.h"
#include "platform/app/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kalvo;
    if (size == 0)
        return 0;
    // The first byte picks where the source is positioned, as the exchange may hand over a
    // stream that is not at its start.
    const std::size_t offset = data[0] % 8;
    constexpr std::size_t KLimit = std::size_t{16} << 20;
    TMemoryStream source{TBytes(data + 1, data + size)};
    source.SetPosition(offset);
    TMemoryStream dest{TBytes{'p', 'r', 'e'}};
    dest.SetPosition(3);
    try {
        DecompressStream(source, dest, KLimit);
        if (dest.Size() > KLimit + 3 || dest.Position() != 0)
            std::abort();
    } catch (const EZDecompressionError&) {
        if (dest.Size() != 3 || dest.Position() != 3)
            std::abort(); // a failed inflate must write nothing
    }
    if (source.Position() < source.Size())
        std::abort();
    return 0;
}
