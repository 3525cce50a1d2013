/*
 * Reads and writes share one position that each transfer moves forward, so a filled stream must be
 * rewound before its content is read.
 */
#include "data/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kalvo {

std::size_t TMemoryStream::Read(std::span<std::uint8_t> buffer) {
    // Tested first because a position past the end would wrap the unsigned subtraction below.
    if (FPosition >= FBytes.size()) return 0;
    const std::size_t count = std::min(buffer.size(), FBytes.size() - FPosition);
    std::memcpy(buffer.data(), FBytes.data() + FPosition, count);
    FPosition += count;
    return count;
}

void TMemoryStream::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t end = FPosition + bytes.size();
    // Grows only when needed: with 10 bytes held, 4 written at position 3 keep the size, at
    // position 8 they make it 12.
    if (end > FBytes.size()) FBytes.resize(end);
    std::memcpy(FBytes.data() + FPosition, bytes.data(), bytes.size());
    FPosition = end;
}

void TMemoryStream::Write(std::string_view text) {
    Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TMemoryStream::Clear() {
    FBytes.clear();
    FPosition = 0;
}

std::span<const std::uint8_t> TMemoryStream::Remaining() const {
    if (FPosition >= FBytes.size()) return {};
    return std::span<const std::uint8_t>(FBytes).subspan(FPosition);
}

} // namespace kalvo
