/*
 * Converts between table data and the parts of a data packet: XML type names, row attribute names,
 * base64, text encodings, typed properties and the change log. The functions share no mutable
 * state, so what matters is how they pair up: XmlTypeOf with FieldTypeFromXml, AppendBase64 with
 * DecodeBase64, TextProperty with PropertyText. Property values pass through PropertyValueLength
 * first; PropertyElements then slices them, and PropertyIntegers and PropertyText interpret the
 * slices. Malformed base64 and change logs throw through RaiseBadPacket, while unusable properties
 * and unknown type names are reported by the return value. ApplyChangeLog works on a table whose
 * records are already loaded, and reduces it to the current rows.
 */
#include "platform/db/PacketCommon.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DbText.h"

namespace kalvo::packet {

namespace {

// One row of the writer's table. XmlTypeOf takes the first row whose Type matches, so a second row
// for the same type would have no effect.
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

// The index of a character is its six-bit value. Base64Value is the inverse, so the two must
// change together.
constexpr char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet. That includes '=', which DecodeBase64 handles
// before it calls this.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// A type without a row in WriteTypes, such as ftCursor, throws instead of being written under a
// name that would read back as something else.
TXmlFieldType XmlTypeOf(TFieldType type) {
    for (const auto& row : WriteTypes)
        if (row.Type == type) return row.Xml;
    throw EDatabaseError(std::string("Tipo de campo não suportado em pacote de dados: ") + FieldTypeName(type));
}

// Looks up the base type by name first, then lets the subtype refine it. Going out and back does
// not always restore the type: ftFmtMemo is written as bin.hex with "Text" and reads back as
// ftMemo, and ftBytes comes back as ftVarBytes. When the name is unknown the result is false and
// `type` keeps its old value.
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
    // Other writers spell the names in other cases ("DateTime", "datetime", "Money").
    for (const auto& n : Plain)
        if (dbtext::SameText(n.Name, fieldType)) {
            type = n.Type;
            found = true;
            break;
        }
    if (!found) return false;
    if (subType.empty()) return true;
    const auto is = [subType](std::string_view name) { return dbtext::SameText(subType, name); };
    // bin.hex without a subtype has already returned as ftVarBytes. With one, whatever is neither
    // a text nor a graphic kind becomes ftBlob, so an unknown subtype still loads as raw bytes.
    if (type == TFieldType::ftVarBytes) {
        if (is("Text") || is("WideText") || is("Formatted"))
            type = TFieldType::ftMemo;
        else if (is("Graphics"))
            type = TFieldType::ftGraphic;
        else
            type = TFieldType::ftBlob;
    } else if (is("Money") && (type == TFieldType::ftFloat)) {
        // A subtype counts only on the base type it belongs to: "Money" turns r8 into currency,
        // but a "fixed" field with the same subtype stays ftBCD and keeps its exact storage.
        type = TFieldType::ftCurrency;
    } else if (is("Autoinc") && type == TFieldType::ftInteger) {
        type = TFieldType::ftAutoInc;
    } else if (is("FixedChar") && (type == TFieldType::ftString || type == TFieldType::ftWideString)) {
        type = TFieldType::ftFixedChar;
    } else if (is("Guid") && type == TFieldType::ftString) {
        type = TFieldType::ftGuid;
    }
    // Other SUBTYPE values only refine how the platform shows a field; the storage stays.
    return true;
}

// Makes a field name usable as an XML attribute name by replacing bytes in place, so "2nd Name"
// becomes "_nd_Name". Different fields can end up with the same result; RowAttributeNames resolves
// that.
std::string RowAttributeName(std::string_view fieldName) {
    if (fieldName.empty()) return std::string(1, '_');
    std::string out(fieldName);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // Bytes from 0x80 up pass as letters, which keeps multi-byte UTF-8 characters whole.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        // Digits, '-' and '.' may stand inside an XML name but not begin it, hence the test on i
        // below.
        const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(inner && i > 0)) out[i] = '_';
    }
    // RowState is the row's own attribute; a field of that name must not be mistaken for it.
    if (out.size() == 8 && dbtext::SameText(out, "RowState")) out.push_back('_');
    return out;
}

// Returns one distinct name per field, at the field's own index. Numbering follows field order, so
// both sides of a packet agree on the names only if they pass the same fields in the same order.
std::vector<std::string> RowAttributeNames(const TFieldDefs& fields) {
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const TFieldDef& field : fields) names.push_back(RowAttributeName(field.Name));
    // A copy of the names before any renaming. Candidates are checked against it so that a
    // generated name cannot take one that a later field has by right.
    const std::unordered_set<std::string> own(names.begin(), names.end());
    if (own.size() == names.size()) return names; // the usual case: nothing shared
    std::unordered_set<std::string> taken;
    for (std::string& name : names) {
        if (taken.insert(name).second) continue;
        // The first field with a shared name keeps it and later ones get a number. "A B", "A_B"
        // and "A_B_2" give "A_B", "A_B_3" and "A_B_2": the second field skips "A_B_2" because the
        // third one owns it.
        for (int n = 2;; ++n) {
            std::string candidate = name + "_" + std::to_string(n);
            if (own.count(candidate) == 0 && taken.insert(candidate).second) {
                name = std::move(candidate);
                break;
            }
        }
    }
    return names;
}

// Appends to `out` without clearing it. Each three bytes become four characters, and a shorter
// rest is padded with '=' to a full group of four.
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
        // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
        // gives the values 19 and 16, then two pads: "TQ==".
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) n |= std::uint32_t{data[i + 1]} << 8;
        out.push_back(Base64Chars[(n >> 18) & 63]);
        out.push_back(Base64Chars[(n >> 12) & 63]);
        out.push_back(i + 1 < size ? Base64Chars[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
}

// Collects six bits per character and emits a byte as soon as eight are there. Whitespace is
// skipped, so wrapped lines decode, and missing padding is accepted. Any other foreign character,
// or data after a '=', throws.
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
        // Old bits simply fall off the top of `acc`; at most the low 14 are still needed here. For
        // "TQ==" it holds 19 * 64 + 16 = 1232 after two characters, and 1232 >> 4 is the byte
        // 0x4D, with four zero bits left over.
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
        // Copied rather than read through a cast pointer, since the text may start at any address.
        // The mask tests the top bit of all eight bytes at once and is the same in either byte
        // order.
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
    // The low byte goes first whatever the byte order of the machine.
    Utf8ToUtf16Units(utf8, [&out](char16_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    });
    return out;
}

// `size` is in bytes. Units are put together from single bytes, so `data` needs no alignment.
std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    AppendUtf16AsUtf8(out, size / 2,
                      [data](std::size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); });
    if (size % 2 != 0) AppendUtf8(out, ReplacementCharacter); // an odd trailing byte
    return out;
}

// `wide` selects UTF-16LE; otherwise each byte is a Windows-1252 character. The bytes themselves
// are not examined to tell the two apart.
std::string MemoFromBytes(const std::uint8_t* data, std::size_t size, bool wide) {
    if (wide) return Utf16LeToUtf8(data, size);
    return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Returns how many bytes the value at `data` takes, or npos when it is malformed or runs past
// `available`. An array starts with a four-byte count, and a varying element with its own length
// in `size` bytes, both low byte first. A varying array of "ab" and "c" with size 2 takes 4 + (2 +
// 2) + (2 + 1) = 11 bytes.
std::size_t PropertyValueLength(int type, int size, const std::uint8_t* data, std::size_t available) {
    constexpr std::size_t Bad = std::string_view::npos;
    const bool varying = (type & PropertyVarying) != 0;
    if (size < 0 || (varying && size != 1 && size != 2 && size != 4)) return Bad;
    std::size_t pos = 0;
    std::uint64_t count = 1;
    if (type & PropertyArray) {
        if (available < 4) return Bad;
        const std::uint32_t n = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
                                std::uint32_t{data[3]} << 24;
        if (n > 0x7FFFFFFF) return Bad;
        count = n;
        pos = 4;
    }
    const auto usize = static_cast<std::size_t>(size);
    if (!varying) {
        // Checked before multiplying, so that a hostile count cannot overflow.
        if (usize != 0 && count > (available - pos) / usize) return Bad;
        return pos + static_cast<std::size_t>(count) * usize;
    }
    // `pos` never exceeds `available`, so the subtractions cannot wrap around. Each element uses
    // up at least its length prefix, so a huge count stops when the data runs out.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (usize > available - pos) return Bad;
        std::size_t length = 0;
        for (std::size_t b = 0; b < usize; ++b) length |= std::size_t{data[pos + b]} << (8 * b);
        pos += usize;
        if (length > available - pos) return Bad;
        pos += length;
    }
    return pos;
}

// Splits a value into its elements; one that is not an array gives a single element. The views
// point into property.Value and are valid only while that string lives unchanged.
bool PropertyElements(const TPacketProperty& property, std::vector<std::string_view>& elements) {
    elements.clear();
    const auto* data = reinterpret_cast<const std::uint8_t*>(property.Value.data());
    // The value must be used up exactly, so trailing bytes are refused as well as missing ones.
    // The reads below rely on this test and check no bounds themselves.
    if (PropertyValueLength(property.Type, property.Size, data, property.Value.size()) != property.Value.size())
        return false;
    std::size_t pos = 0;
    std::size_t count = 1;
    if (property.Type & PropertyArray) {
        count =
            std::size_t{data[0]} | std::size_t{data[1]} << 8 | std::size_t{data[2]} << 16 | std::size_t{data[3]} << 24;
        pos = 4;
    }
    const std::string_view value = property.Value;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = property.Size;
        if (property.Type & PropertyVarying) {
            length = 0;
            for (std::size_t b = 0; b < property.Size; ++b) length |= std::size_t{data[pos + b]} << (8 * b);
            pos += property.Size;
        }
        elements.push_back(value.substr(pos, length));
        pos += length;
    }
    return true;
}

namespace {

// The kind of a property is the low six bits of its type; PropertyArray and PropertyVarying are
// flags tested separately.
constexpr int CodeInt = 1;
constexpr int CodeUInt = 2;
constexpr int CodeFloat = 4;
constexpr int CodeString = 9;
constexpr int CodeUnicode = 10;

} // namespace

// Reads fixed-size integers of 1 to 8 bytes, low byte first. On false, `values` is left as it was.
bool PropertyIntegers(const TPacketProperty& property, std::vector<std::int64_t>& values) {
    const int code = property.Type & 0x3F;
    const bool varying = (property.Type & PropertyVarying) != 0;
    if ((code != CodeInt && code != CodeUInt) || varying || property.Size < 1 || property.Size > 8) return false;
    std::vector<std::string_view> elements;
    if (!PropertyElements(property, elements)) return false;
    values.clear();
    for (const std::string_view e : elements) {
        std::uint64_t u = 0;
        for (std::size_t b = 0; b < e.size(); ++b) u |= std::uint64_t{static_cast<unsigned char>(e[b])} << (8 * b);
        // Extends the sign of a narrow signed element: the bytes FE FF give 0xFFFE, whose top bit
        // is set, so the upper 48 bits are filled and the result is -2. Eight-byte elements are
        // left out because they are complete already and a shift by 64 would be undefined.
        if (code == CodeInt && e.size() < 8 && (u >> (8 * e.size() - 1)) != 0) u |= ~std::uint64_t{0} << (8 * e.size());
        values.push_back(static_cast<std::int64_t>(u));
    }
    return true;
}

// Text is decoded, integers and floats are formatted, and the elements of an array are joined with
// single spaces. Other kinds and malformed values return false with `utf8` empty; an empty array
// returns true with empty text.
bool PropertyText(const TPacketProperty& property, std::string& utf8) {
    utf8.clear();
    const int code = property.Type & 0x3F;
    std::vector<std::string_view> elements;
    if (code == CodeString || code == CodeUnicode) {
        if (!PropertyElements(property, elements)) return false;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) utf8.push_back(' ');
            // Fixed-size text is padded with zeros.
            std::string_view e = elements[i];
            const std::size_t end = e.find_last_not_of('\0');
            e = e.substr(0, end == std::string_view::npos ? 0 : end + 1);
            if (code == CodeUnicode) {
                // Trimming works on bytes and can remove the zero high byte of the last UTF-16
                // unit. "A" is 41 00 and is cut to 41, so an odd length takes one byte back.
                if (e.size() % 2 != 0 && e.size() < elements[i].size()) e = elements[i].substr(0, e.size() + 1);
                utf8 += Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(e.data()), e.size());
            } else {
                AppendCp1252AsUtf8(utf8, e);
            }
        }
        return true;
    }
    std::vector<std::int64_t> numbers;
    if (PropertyIntegers(property, numbers)) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (i > 0) utf8.push_back(' ');
            utf8 += std::to_string(numbers[i]);
        }
        return true;
    }
    if (code == CodeFloat && (property.Size == 8 || property.Size == 4) && !(property.Type & PropertyVarying) &&
        PropertyElements(property, elements)) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) utf8.push_back(' ');
            char buf[32];
            double d = 0;
            if (property.Size == 8) {
                std::memcpy(&d, elements[i].data(), 8);
            } else {
                float f = 0;
                std::memcpy(&f, elements[i].data(), 4);
                d = f;
            }
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, which fits in the 32 bytes. It adds no terminating zero, so the end comes
            // from r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            utf8.append(buf, r.ptr);
        }
        return true;
    }
    return false;
}

// Prefers Windows-1252 and uses UTF-16LE only for text that does not fit it. The type code records
// the choice, which is how PropertyText knows how to decode the value.
TPacketProperty TextProperty(std::string name, std::string_view utf8) {
    TPacketProperty p;
    p.Name = std::move(name);
    const bool wide = !FitsCp1252(utf8);
    std::string bytes = wide ? Utf8ToUtf16Le(utf8) : Utf8ToCp1252(utf8);
    p.Type = static_cast<std::uint16_t>((wide ? CodeUnicode : CodeString) | PropertyVarying);
    p.Size = 4;
    p.Value.resize(4);
    // The length prefix counts encoded bytes, not characters: "é" becomes 01 00 00 00 E9.
    for (std::size_t b = 0; b < 4; ++b) p.Value[b] = static_cast<char>((bytes.size() >> (8 * b)) & 0xFF);
    p.Value += bytes;
    return p;
}

// Replaces the loaded records by the rows they describe after all changes. With three records
// where the third modifies the first, place 0 ends up held by record 2, place 1 by record 1, and
// the table keeps rows 2 and 1 in that order (counting from 0).
void ApplyChangeLog(TDataTable& table, const TRecordLog& log) {
    const std::size_t n = table.RowCount();
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    bool changes = log.HasChangeLog;
    for (const std::uint8_t s : log.Status)
        if (s & (RowStateDeleted | RowStateModified)) changes = true;
    if (!changes) return;
    // Each record starts as the holder of its own place; a modification moves into its original's
    // place, a deletion empties it. rootOf tells the place a record holds.
    std::vector<std::size_t> holder(n), rootOf(n);
    std::vector<bool> place(n, true);
    for (std::size_t i = 0; i < n; ++i) holder[i] = rootOf[i] = i;
    // A binary search, so log.Unchanged must be sorted by record number.
    const auto unchangedOf = [&](std::size_t rec) {
        const auto first = std::lower_bound(log.Unchanged.begin(), log.Unchanged.end(), std::pair{rec, std::size_t{0}});
        auto last = first;
        while (last != log.Unchanged.end() && last->first == rec) ++last;
        return std::pair{first, last};
    };
    const auto supersede = [&](std::size_t rec, std::size_t orig) {
        // Goes through rootOf because the original may itself be a modification. Each version in a
        // chain then lands in the place of the first one.
        const std::size_t root = rootOf[orig];
        if (holder[root] == None) return; // the original is gone already
        const auto [first, last] = unchangedOf(rec);
        // Must run before holder[root] changes: the unchanged cells come from the version that
        // holds the place so far, which may already be a later one than the original.
        for (auto it = first; it != last; ++it) table.CopyCell(holder[root], rec, it->second);
        holder[root] = rec;
        rootOf[rec] = root;
        place[rec] = false;
    };
    // Takes away the record's own place and, when an original is given, empties the place that
    // original belongs to, whichever version holds it by now.
    const auto remove = [&](std::size_t rec, std::size_t orig) {
        place[rec] = false;
        holder[rec] = None;
        if (orig != None) holder[rootOf[orig]] = None;
    };
    if (log.HasChangeLog) {
        if (log.ChangeLog.size() % 3 != 0) RaiseBadPacket("CHANGE_LOG com número de elementos que não é múltiplo de 3");
        // Entries come in threes: record, original, status. Record numbers start at 1, and an
        // original of 0 means there is none; such a record, unless deleted, just keeps its own
        // place.
        for (std::size_t i = 0; i < log.ChangeLog.size(); i += 3) {
            const std::int64_t rec = log.ChangeLog[i], orig = log.ChangeLog[i + 1], status = log.ChangeLog[i + 2];
            // Checked while the numbers are still signed, before they become indexes. A record
            // naming itself as its original is refused because supersede would take away its only
            // place and the row would vanish.
            if (rec < 1 || static_cast<std::uint64_t>(rec) > n || orig < 0 || static_cast<std::uint64_t>(orig) > n ||
                orig == rec)
                RaiseBadPacket("CHANGE_LOG cita o registro " + std::to_string(rec) + " de " + std::to_string(n));
            const std::size_t r = static_cast<std::size_t>(rec) - 1;
            const std::size_t o = orig == 0 ? None : static_cast<std::size_t>(orig) - 1;
            // Either the log entry or the record's own status can mark a deletion.
            if ((status & RowStateDeleted) || (r < log.Status.size() && (log.Status[r] & RowStateDeleted)))
                remove(r, o);
            else if (o != None)
                supersede(r, o);
        }
        // A record marked deleted that the log does not name is not shown either.
        for (std::size_t r = 0; r < n && r < log.Status.size(); ++r)
            if ((log.Status[r] & RowStateDeleted) && place[r]) remove(r, None);
    } else {
        // Without a log, the order of the records carries the link: a modified record replaces the
        // one just before it if that is flagged as an original. Deleted records are skipped and do
        // not become `previous`.
        std::size_t previous = None;
        for (std::size_t r = 0; r < n; ++r) {
            const int status = r < log.Status.size() ? log.Status[r] : 0;
            if (status & RowStateDeleted) {
                remove(r, None);
                continue;
            }
            if ((status & RowStateModified) && previous != None && (log.Status[previous] & RowStateOriginal))
                supersede(r, previous);
            previous = r;
        }
    }
    std::vector<std::size_t> rows;
    rows.reserve(n);
    // Walks the places, not the records, so a modified row appears where its original stood and
    // the row numbers need not be ascending.
    for (std::size_t r = 0; r < n; ++r)
        if (place[r] && holder[r] != None) rows.push_back(holder[r]);
    table.KeepRows(rows);
}

// Always throws. Callers such as DecodeBase64 go on to use the checked values right after the
// call, so it must not return.
void RaiseBadPacket(const std::string& detail) { throw EDatabaseError("Pacote de dados inválido: " + detail); }

} // namespace kalvo::packet
