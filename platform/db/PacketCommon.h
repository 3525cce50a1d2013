#pragma once
// What the XML and the binary packet code share: the mapping between field types and the packet's
// type names, base64 for binary values, and the error every reader raises.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/CodePage1252.h"
#include "platform/db/FieldTypes.h"

namespace kalvo::packet {

// A field type as the XML form names it: fieldtype plus an optional SUBTYPE.
struct TXmlFieldType {
    const char* FieldType;
    const char* SubType; // nullptr when the type has none
};
// EDatabaseError for a type no packet can carry (nested datasets, interfaces, ...).
TXmlFieldType XmlTypeOf(TFieldType type);
// The field type for a fieldtype/SUBTYPE pair; false when the pair is unknown or unsupported.
bool FieldTypeFromXml(std::string_view fieldType, std::string_view subType, TFieldType& type);

// The attribute name a field's values carry in ROW elements. XML names cannot hold blanks and most
// punctuation, so those characters become '_'; letters beyond ASCII stay as UTF-8. Readers match
// the ROW attributes against the same names.
std::string RowAttributeName(std::string_view fieldName);

// Row states kept in both forms (the XML RowState attribute, the binary status byte).
constexpr int RowStateOriginal = 1;
constexpr int RowStateDeleted = 2;
constexpr int RowStateInserted = 4;
constexpr int RowStateModified = 8;

// Standard base64 with padding. Decoding skips whitespace and raises on anything else.
void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size);
TBytes DecodeBase64(std::string_view text);

// The text of a memo field from its packet bytes: UTF-16LE when `wide`, otherwise code page 1252.
std::string MemoFromBytes(const std::uint8_t* data, std::size_t size, bool wide);

// UTF-16LE bytes of a UTF-8 text and back. Invalid sequences become U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);
std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t size);
// True when no byte is above 0x7F; runs over whole packets, so it reads eight bytes at a time.
bool IsAscii(std::string_view text);

[[noreturn]] void RaiseBadPacket(const std::string& detail);

} // namespace kalvo::packet
