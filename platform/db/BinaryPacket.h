#pragma once
// Layout facts of the binary packet that its reader and writer share.
//
// Header: magic 96 19 E0 BD, int32 1, int32 18, uint16 field count, int32 record count, int32 3,
// uint16 header size (the offset of the first record, where the dataset properties end). Then per field:
// uint8 name length and the name in code page 1252, int16 size, int16 type (low six bits the code,
// 0x40 = variable length with a length prefix of `size` bytes), int16 attributes, uint16 property
// count and the properties. Then uint16 count of dataset properties and those. A property has the
// shape of a field: uint8 name length, name, int16 size, int16 type, then the value: `size` bytes,
// or with 0x40 a length of `size` bytes and that many bytes; with 0x80 the property is an array, an
// int32 element count and then that many such elements. A change log is the dataset property
// CHANGE_LOG (uint32 triples: record, original record, RowState bits).
//
// Each record: a status byte (the XML RowState bits), a null bitmap of two bits per field (field i
// in byte i/4 at bit 2*(i%4); 1 = null, 2 = unchanged in a delta, read as null), then the value of
// every field that is not null, little-endian.
//
// Choices where the public layout is silent:
// - strings are code page 1252 bytes with a 1-, 2- or 4-byte length prefix, picked from the field's
//   size; a string field holding text the code page cannot hold is written as Unicode (type 10,
//   UTF-16LE) and therefore reads back as a wide-string field;
// - the field's size in characters travels as the property WIDTH (uint32), the decimals of a BCD
//   field as DECIMALS (uint16), and what the XML form says in SUBTYPE as the string property SUBTYPE
//   (Money, Autoinc, FixedChar, Guid, Text, WideText, Binary, Graphics; plus SQLdateTime for
//   time stamps and FMTBcd for the FMT BCD type, which have no type code of their own);
// - booleans are two bytes (0 or 0xFFFF written, any non-zero read as true);
// - BCD values are the platform's 34-byte TBcd: precision, sign bit 0x80 with the number of places
//   in the low six bits, then 32 bytes of decimal digits two per byte, high nibble first;
// - blobs and memos have a 4-byte length prefix; memo text is code page 1252 (SUBTYPE Text) or
//   UTF-16LE (SUBTYPE WideText);
// - attributes: 4 = required.
#include <cstdint>

namespace kalvo::binpacket {

constexpr std::uint8_t Magic[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr std::size_t FixedHeaderSize = 4 + 4 + 4 + 2 + 4 + 4 + 2;

enum TTypeCode : int {
    tcInt = 1,
    tcUInt = 2,
    tcBool = 3,
    tcFloat = 4,
    tcBCD = 5,
    tcDate = 6,
    tcTime = 7,
    tcTimeStamp = 8,
    tcString = 9,
    tcUnicode = 10,
    tcBytes = 11,
    tcADT = 12,
    tcArray = 13,
    tcNested = 14,
};
constexpr int VaryingFlag = 0x40;
constexpr int AttrRequired = 4;
constexpr std::size_t BcdSize = 34;

inline std::size_t BitmapBytes(std::size_t fieldCount) { return (fieldCount * 2 + 7) / 8; }

} // namespace kalvo::binpacket
