/*
 * Converts the host's length-prefixed text into a UTF-8 string of our own.
 */
#include "host/HostString.h"

#include <cstdint>
#include <cstring>

#include "platform/app/CodePage1252.h"

namespace kalvo {

std::string ReadHostString(const char* hostString) {
    if (!hostString) return {};
    std::int32_t length = 0;
    std::memcpy(&length, hostString - sizeof(length), sizeof(length));
    // A negative length cast to size_t would become an enormous one.
    if (length <= 0) return {};
    return Cp1252ToUtf8(std::string_view(hostString, static_cast<std::size_t>(length)));
}

} // namespace kalvo
