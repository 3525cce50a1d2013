#pragma once
// What the XML and the binary packet code share: the mapping between field types and the packet's
// type names, base64 for binary values, and the error every reader raises.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "platform/db/DataTable.h"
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
// The ROW attribute names of a packet's fields: RowAttributeName of each, made unique where two
// fields would share one ("A B" and "A_B", two unnamed fields): the later takes "_2", "_3"... after
// it, never a name another field has of its own. Writers and readers derive them alike, so every
// field keeps its own values even when the one before it is null (and its attribute left out).
std::vector<std::string> RowAttributeNames(const TFieldDefs& fields);

// Row states kept in both forms (the XML RowState attribute, the binary status byte).
constexpr int RowStateOriginal = 1;
constexpr int RowStateDeleted = 2;
constexpr int RowStateInserted = 4;
constexpr int RowStateModified = 8;

// The bits of a property's type word beyond its type code.
constexpr int PropertyVarying = 0x40;
constexpr int PropertyArray = 0x80;

// The number of bytes a property value of this type and size takes at the start of `data`, or
// std::string_view::npos when `available` bytes do not hold it (or the size cannot be a length prefix).
std::size_t PropertyValueLength(int type, int size, const std::uint8_t* data, std::size_t available);
// The elements of a property: one for a plain value, `count` for an array; false when malformed.
bool PropertyElements(const TPacketProperty& property, std::vector<std::string_view>& elements);
// Integer elements (signed or unsigned, 1 to 8 bytes); false for other types.
bool PropertyIntegers(const TPacketProperty& property, std::vector<std::int64_t>& values);
// The property as the text of an XML PARAMS attribute (strings as UTF-8, numbers in decimal, array
// elements separated by blanks); false for a type the XML form has no text for.
bool PropertyText(const TPacketProperty& property, std::string& utf8);
// A string property holding a text (code page 1252, UTF-16LE when the code page cannot hold it).
TPacketProperty TextProperty(std::string name, std::string_view utf8);

// The property every change log is kept in: triples of record number, original record number (0 for
// none) and the change's RowState bits, records numbered from 1 in packet order.
constexpr std::string_view ChangeLogName = "CHANGE_LOG";

// What a reader learns of each record beyond its values, for ApplyChangeLog. The reader puts every
// record in the table, deleted ones included.
struct TRecordLog {
    std::vector<std::uint8_t> Status;                           // the RowState bits of each record
    std::vector<std::pair<std::size_t, std::size_t>> Unchanged; // (record, field) in record order
    bool HasChangeLog = false;
    std::vector<std::int64_t> ChangeLog;
};
// Leaves the rows as they stand now: deleted records and the originals of deleted records go,
// a modification takes its original's place and the fields it leaves unchanged from it. Without
// a change log, a modification joins the original record right before it, as both forms write it.
void ApplyChangeLog(TDataTable& table, const TRecordLog& log);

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
