#pragma once
// The client dataset's data packets, in their XML and binary forms. Readers raise EDatabaseError for
// malformed, truncated or hostile input and never allocate from an unchecked length.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/DataTable.h"

namespace kalvo {

enum class TXmlEncoding {
    Default, // no declaration; every non-ASCII character as &#NNN; of its code-page 1252 value
    Utf8,    // encoding="UTF-8"
};

TDataTable ReadXmlPacket(std::string_view xml);
std::string WriteXmlPacket(const TDataTable& table, TXmlEncoding encoding = TXmlEncoding::Default);

TDataTable ReadBinaryPacket(std::span<const std::uint8_t> bytes);
TBytes WriteBinaryPacket(const TDataTable& table);

enum class TPacketForm { Xml, Binary, Unknown };
TPacketForm DetectPacketForm(std::span<const std::uint8_t> bytes);
// Either form, detected by the first bytes.
TDataTable ReadPacket(std::span<const std::uint8_t> bytes);

} // namespace kalvo
