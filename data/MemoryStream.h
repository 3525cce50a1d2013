#pragma once
// An in-memory byte stream with a position, as the answer path of the web exchange needs it:
// the HTTP body is received into one, rewound, and inflated from its position into another.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/db/FieldTypes.h"

namespace kalvo {

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes bytes) : FBytes(std::move(bytes)) {}

    std::size_t Size() const { return FBytes.size(); }
    std::size_t Position() const { return FPosition; }
    // Positions past the end are allowed, as on the platform; a write there fills the gap with zeros.
    void SetPosition(std::size_t position) { FPosition = position; }

    // Reads up to `count` bytes from the position and advances it; returns how many were read.
    std::size_t Read(std::span<std::uint8_t> buffer);
    // Writes at the position, growing the stream as needed, and advances the position.
    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    void Clear();

    const TBytes& Bytes() const { return FBytes; }
    // The bytes from the position to the end.
    std::span<const std::uint8_t> Remaining() const;

private:
    TBytes FBytes;
    std::size_t FPosition = 0;
};

} // namespace kalvo
