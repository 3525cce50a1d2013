#include "platform/db/PacketCommon.h"

#include <cstring>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DbText.h"

namespace kalvo::packet {

namespace {

struct TXmlTypeRow {
    TFieldType Type;
    TXmlFieldType Xml;
};

// The writer's choice for each type. The reader accepts more names (see FieldTypeFromXml).
constexpr TXmlTypeRow WriteTypes[] = {
    {TFieldType::ftString, {"string", nullptr}},      {TFieldType::ftFixedChar, {"string", "FixedChar"}},
    {TFieldType::ftGuid, {"string", "Guid"}},         {TFieldType::ftWideString, {"string.uni", nullptr}},
    {TFieldType::ftSmallint, {"i2", nullptr}},        {TFieldType::ftInteger, {"i4", nullptr}},
    {TFieldType::ftAutoInc, {"i4", "Autoinc"}},       {TFieldType::ftWord, {"ui2", nullptr}},
    {TFieldType::ftLargeint, {"i8", nullptr}},        {TFieldType::ftBoolean, {"boolean", nullptr}},
    {TFieldType::ftFloat, {"r8", nullptr}},           {TFieldType::ftCurrency, {"r8", "Money"}},
    {TFieldType::ftBCD, {"fixed", nullptr}},          {TFieldType::ftFMTBcd, {"fixedFMT", nullptr}},
    {TFieldType::ftDate, {"date", nullptr}},          {TFieldType::ftTime, {"time", nullptr}},
    {TFieldType::ftDateTime, {"dateTime", nullptr}},  {TFieldType::ftTimeStamp, {"SQLdateTime", nullptr}},
    {TFieldType::ftMemo, {"bin.hex", "Text"}},        {TFieldType::ftFmtMemo, {"bin.hex", "Text"}},
    {TFieldType::ftBlob, {"bin.hex", "Binary"}},      {TFieldType::ftTypedBinary, {"bin.hex", "Binary"}},
    {TFieldType::ftGraphic, {"bin.hex", "Graphics"}}, {TFieldType::ftBytes, {"bin.hex", nullptr}},
    {TFieldType::ftVarBytes, {"bin.hex", nullptr}},
};

constexpr char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

TXmlFieldType XmlTypeOf(TFieldType type) {
    for (const auto& row : WriteTypes)
        if (row.Type == type) return row.Xml;
    throw EDatabaseError(std::string("Tipo de campo não suportado em pacote de dados: ") + FieldTypeName(type));
}

bool FieldTypeFromXml(std::string_view fieldType, std::string_view subType, TFieldType& type) {
    // Unsigned types widen so every value fits: ui4 and ui8 need 64 bits.
    struct TName {
        std::string_view Name;
        TFieldType Type;
    };
    static constexpr TName Plain[] = {
        {"i1", TFieldType::ftSmallint},      {"i2", TFieldType::ftSmallint},
        {"i4", TFieldType::ftInteger},       {"i8", TFieldType::ftLargeint},
        {"ui1", TFieldType::ftWord},         {"ui2", TFieldType::ftWord},
        {"ui4", TFieldType::ftLargeint},     {"ui8", TFieldType::ftLargeint},
        {"r4", TFieldType::ftFloat},         {"r8", TFieldType::ftFloat},
        {"r10", TFieldType::ftFloat},        {"fixed", TFieldType::ftBCD},
        {"fixedFMT", TFieldType::ftFMTBcd},  {"boolean", TFieldType::ftBoolean},
        {"date", TFieldType::ftDate},        {"dateTime", TFieldType::ftDateTime},
        {"time", TFieldType::ftTime},        {"SQLdateTime", TFieldType::ftTimeStamp},
        {"string", TFieldType::ftString},    {"string.uni", TFieldType::ftWideString},
        {"bin.hex", TFieldType::ftVarBytes},
    };
    bool found = false;
    for (const auto& n : Plain)
        if (n.Name == fieldType) {
            type = n.Type;
            found = true;
            break;
        }
    if (!found) return false;
    if (subType.empty()) return true;
    if (fieldType == "bin.hex") {
        if (subType == "Text" || subType == "WideText" || subType == "Formatted")
            type = TFieldType::ftMemo;
        else if (subType == "Graphics")
            type = TFieldType::ftGraphic;
        else
            type = TFieldType::ftBlob;
    } else if (subType == "Money" && (type == TFieldType::ftFloat)) {
        type = TFieldType::ftCurrency;
    } else if (subType == "Autoinc" && type == TFieldType::ftInteger) {
        type = TFieldType::ftAutoInc;
    } else if (subType == "FixedChar" && (type == TFieldType::ftString || type == TFieldType::ftWideString)) {
        type = TFieldType::ftFixedChar;
    } else if (subType == "Guid" && type == TFieldType::ftString) {
        type = TFieldType::ftGuid;
    }
    // Other SUBTYPE values only refine how the platform shows a field; the storage stays.
    return true;
}

std::string RowAttributeName(std::string_view fieldName) {
    if (fieldName.empty()) return std::string(1, '_');
    std::string out(fieldName);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(inner && i > 0)) out[i] = '_';
    }
    // RowState is the row's own attribute; a field of that name must not be mistaken for it.
    if (out.size() == 8 && dbtext::SameText(out, "RowState")) out.push_back('_');
    return out;
}

void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
    out.reserve(out.size() + (size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(Base64Chars[(n >> 18) & 63]);
        out.push_back(Base64Chars[(n >> 12) & 63]);
        out.push_back(Base64Chars[(n >> 6) & 63]);
        out.push_back(Base64Chars[n & 63]);
    }
    if (i < size) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) n |= std::uint32_t{data[i + 1]} << 8;
        out.push_back(Base64Chars[(n >> 18) & 63]);
        out.push_back(Base64Chars[(n >> 12) & 63]);
        out.push_back(i + 1 < size ? Base64Chars[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
}

TBytes DecodeBase64(std::string_view text) {
    TBytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding > 0) RaiseBadPacket("valor base64 inválido");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Six leftover bits cannot come from any byte sequence.
    if (bits >= 6 || padding > 2) RaiseBadPacket("valor base64 inválido");
    return out;
}

bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    Utf8ToUtf16Units(utf8, [&out](char16_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    });
    return out;
}

std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    AppendUtf16AsUtf8(out, size / 2,
                      [data](std::size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); });
    if (size % 2 != 0) AppendUtf8(out, ReplacementCharacter); // an odd trailing byte
    return out;
}

std::string MemoFromBytes(const std::uint8_t* data, std::size_t size, bool wide) {
    if (wide) return Utf16LeToUtf8(data, size);
    return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

void RaiseBadPacket(const std::string& detail) { throw EDatabaseError("Pacote de dados inválido: " + detail); }

} // namespace kalvo::packet
