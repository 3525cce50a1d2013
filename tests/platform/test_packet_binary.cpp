// The binary form of data packets, form detection, and what hostile bytes do to both readers.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

// Writes tables as binary packets and reads them back, and feeds hand-built or damaged bytes to
// the readers, which must give a table or raise EDatabaseError. EveryTypeTable supplies the widest
// content for the round trip, truncation and random damage tests, while TPacketBuilder spells out
// layouts byte by byte. A packet is a header with counts, the field descriptions, then for each
// record a status byte, a bitmap with two bits per field and the values present. AsBytes makes a
// view without copying, so the text behind it must outlive the span.
std::span<const std::uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Columns cover the field types with values at their edges. The first row fills them all, the
// second is all null, and the third holds zero, false and an empty string, which must not come
// back as null.
TDataTable EveryTypeTable() {
    TDataTable t({
        {"Codigo", TFieldType::ftInteger, 0, true},
        {"Pequeno", TFieldType::ftSmallint},
        {"Palavra", TFieldType::ftWord},
        {"Grande", TFieldType::ftLargeint},
        {"Auto", TFieldType::ftAutoInc},
        {"Nome", TFieldType::ftString, 300},
        {"Fixo", TFieldType::ftFixedChar, 3},
        {"Guid", TFieldType::ftGuid, 38},
        {"Largo", TFieldType::ftWideString, 10},
        {"Preco", TFieldType::ftFloat},
        {"Valor", TFieldType::ftCurrency},
        {"Bcd", TFieldType::ftBCD, 2},
        {"Fmt", TFieldType::ftFMTBcd, 4},
        {"Ativo", TFieldType::ftBoolean},
        {"Dia", TFieldType::ftDate},
        {"Hora", TFieldType::ftTime},
        {"Momento", TFieldType::ftDateTime},
        {"Carimbo", TFieldType::ftTimeStamp},
        {"Obs", TFieldType::ftMemo},
        {"Dados", TFieldType::ftBlob},
        {"Foto", TFieldType::ftGraphic},
        {"Bytes", TFieldType::ftVarBytes, 8},
        {"Solto", TFieldType::ftVarBytes}, // no size
    });
    std::size_t r = t.AddRow();
    t.SetInt32(r, 0, -2147483647 - 1);
    t.SetInt32(r, 1, -32768);
    t.SetInt32(r, 2, 65535);
    // This is -(2^53 + 1), the negative integer nearest to zero that a double cannot hold, so a
    // detour through double would change it.
    t.SetInt64(r, 3, -9007199254740993LL);
    t.SetInt32(r, 4, 7);
    t.SetString(r, 5, std::string(299, 'x') + "\xC3\xA7"); // needs a two-byte length prefix
    t.SetString(r, 6, "AB ");
    t.SetString(r, 7, "{00000000-0000-0000-0000-000000000000}");
    t.SetString(r, 8, "\xCE\xA9mega \xF0\x9F\x98\x80");
    t.SetDouble(r, 9, 0.1);
    t.SetDouble(r, 10, -1234567.89);
    t.SetDecimal(r, 11, -1250);                // -12.50
    t.SetDecimal(r, 12, 999999999999999999LL); // 99999999999999.9999, beyond a double's digits
    t.SetBool(r, 13, true);
    t.SetDateTime(r, 14, EncodeDate(1, 1, 1));
    t.SetDateTime(r, 15, EncodeTime(23, 59, 59, 999));
    t.SetDateTime(r, 16, EncodeDateTime(2024, 2, 29, 14, 30, 5, 123));
    t.SetDateTime(r, 17, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    t.SetString(r, 18, "linha 1\r\nlinha 2 \xC3\xA7 \xE2\x82\xAC");
    t.SetBytes(r, 19, TBytes{0, 1, 2, 0xFF, 0xFE});
    t.SetBytes(r, 20, TBytes{});
    t.SetBytes(r, 21, TBytes{0x42});
    t.SetBytes(r, 22, TBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    t.AddRow(); // every field null
    r = t.AddRow();
    t.SetDecimal(r, 11, 0);
    t.SetDecimal(r, 12, 1); // 0.0001
    t.SetBool(r, 13, false);
    t.SetString(r, 5, "");
    return t;
}

TEST(BinaryPacket, EveryTypeRoundTrips) {
    const TDataTable t = EveryTypeTable();
    const TBytes bin = WriteBinaryPacket(t);
    const TDataTable back = ReadBinaryPacket(bin);
    EXPECT_TRUE(back.SameContent(t));
    EXPECT_TRUE(back.Fields()[0].Required);
    EXPECT_EQ(WriteBinaryPacket(back), bin);
    // The two forms carry the same rows.
    EXPECT_TRUE(ReadXmlPacket(WriteXmlPacket(back)).SameContent(t));
}

TEST(BinaryPacket, TextOutsideTheCodePageTravelsAsUnicode) {
    TDataTable t({{"Nome", TFieldType::ftString, 10}, {"Obs", TFieldType::ftMemo}});
    const std::size_t r = t.AddRow();
    // Code page 1252 has no form for these characters. The string column comes back as
    // ftWideString, still 10 characters long, while the memo keeps its type.
    t.SetString(r, 0, "\xE4\xB8\xAD\xE6\x96\x87");
    t.SetString(r, 1, "\xE4\xB8\xAD memo");
    const TDataTable back = ReadBinaryPacket(WriteBinaryPacket(t));
    EXPECT_EQ(back.Fields()[0].DataType, TFieldType::ftWideString);
    EXPECT_EQ(back.Fields()[0].Size, 10);
    EXPECT_EQ(back.GetString(0, 0), t.GetString(0, 0));
    EXPECT_EQ(back.Fields()[1].DataType, TFieldType::ftMemo);
    EXPECT_EQ(back.GetString(0, 1), t.GetString(0, 1));
}

TEST(BinaryPacket, LayoutOfHeaderFieldsAndRecords) {
    TDataTable t({{"A", TFieldType::ftInteger, 0, true}, {"N", TFieldType::ftString, 5}, {"D", TFieldType::ftDate}});
    std::size_t r = t.AddRow();
    t.SetInt32(r, 0, 0x01020304);
    t.SetString(r, 1, "\xC3\xA9");
    t.SetDateTime(r, 2, EncodeDate(2000, 1, 1));
    r = t.AddRow();
    t.SetInt32(r, 0, -2);
    const TBytes bin = WriteBinaryPacket(t);
    // The field count, 3, sits at offset 12 and the record count, 2, at offset 14, low byte first.
    // The two bytes after this block, at 22, give the size of the whole header.
    const TBytes header = {0x96, 0x19, 0xE0, 0xBD, 1, 0, 0, 0, 18, 0, 0, 0, 3, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_GT(bin.size(), header.size() + 2);
    EXPECT_EQ(TBytes(bin.begin(), bin.begin() + 22), header);
    const std::size_t headerSize = bin[22] | (bin[23] << 8);
    // Field A: name, size 4, type int, attribute required, no properties.
    const TBytes fieldA = {1, 'A', 4, 0, 1, 0, 4, 0, 0, 0};
    EXPECT_EQ(TBytes(bin.begin() + 24, bin.begin() + 34), fieldA);
    // Field N: varying string with a one-byte prefix and its WIDTH property.
    const TBytes fieldN = {1, 'N', 1, 0, 9 | 0x40, 0, 0, 0, 1, 0, 5, 'W', 'I', 'D', 'T', 'H', 4, 0, 2, 0, 5, 0, 0, 0};
    // The 0x40 bit marks the value as varying, and the field size is then that of the length
    // prefix. The declared length of 5 characters would be lost but for the WIDTH property, whose
    // value ends the block.
    EXPECT_EQ(TBytes(bin.begin() + 34, bin.begin() + 58), fieldN);
    const TBytes fieldD = {1, 'D', 4, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(TBytes(bin.begin() + 58, bin.begin() + 68), fieldD);
    ASSERT_EQ(headerSize, 70u) << "two bytes of dataset property count end the header";
    // 2000-01-01 is day 730120 counted from 0001-01-01 as day 1.
    // Status 0: the rows are data, not inserts waiting to be applied.
    const TBytes records = {0,    0x00, 0x04, 0x03, 0x02, 0x01, 1,    0xE9, 0x08,
                            0x24, 0x0B, 0x00, 0,    0x14, 0xFE, 0xFF, 0xFF, 0xFF};
    // The first record reads status 0, bitmap 0, the integer, length 1 with é as E9, and 730120 as
    // 08 24 0B 00. In the second, bitmap 0x14 is 01 01 00 from the top, so fields N and D are null
    // and have no bytes; only -2 follows.
    EXPECT_EQ(TBytes(bin.begin() + 70, bin.end()), records);
}

// Builds a binary packet by hand, for layouts our writer does not produce.
class TPacketBuilder {
public:
    TBytes Bytes;

    // Leaves the header size, the last two bytes, at zero. Field must then be called once for each
    // declared field, followed by the dataset property count and the records.
    TPacketBuilder(std::uint16_t fields, std::int32_t records) {
        Bytes = {0x96, 0x19, 0xE0, 0xBD};
        Le(1, 4);
        Le(18, 4);
        Le(fields, 2);
        Le(static_cast<std::uint32_t>(records), 4);
        Le(3, 4);
        Le(0, 2);
    }
    // Appends the low n bytes of v, lowest first: Le(18, 4) gives 12 00 00 00 in hexadecimal.
    // Higher bits are dropped.
    TPacketBuilder& Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Zero bytes inside the view are kept, but a bare literal would end at its first one, so
    // callers pass such text as a std::string with a length.
    TPacketBuilder& Raw(std::string_view s) {
        Bytes.insert(Bytes.end(), s.begin(), s.end());
        return *this;
    }
    TPacketBuilder& Field(std::string_view name, int size, int type) {
        Le(name.size(), 1).Raw(name).Le(static_cast<std::uint16_t>(size), 2).Le(static_cast<std::uint16_t>(type), 2);
        return Le(0, 2).Le(0, 2); // attributes, no properties
    }
};

TEST(BinaryPacket, LoadsFixedSizeAndNarrowLayouts) {
    TPacketBuilder b(7, 1);
    // Type 1 is a signed and type 2 an unsigned integer. A one-byte signed integer loads as
    // ftSmallint, and an unsigned four-byte one as ftLargeint, because 4294967295 does not fit 32
    // signed bits.
    b.Field("I1", 1, 1).Field("U4", 4, 2).Field("F4", 4, 4).Field("B1", 1, 3);
    // Without the 0x40 bit these three have no length prefix: each value takes the field's full
    // size, and shorter text is padded with zeros.
    b.Field("S", 5, 9).Field("W", 6, 10).Field("X", 3, 11);
    b.Le(0, 2);          // dataset properties
    b.Le(4, 1).Le(0, 2); // status, bitmap of seven fields
    b.Le(0xFE, 1);       // -2
    b.Le(0xFFFFFFFF, 4); // 4294967295
    b.Le(0x40200000, 4); // 2.5f
    b.Le(1, 1);          // true
    b.Raw(std::string("ab\0\0\0", 5));
    // The literal is split because the b would otherwise be read as another hexadecimal digit of
    // the escape before it.
    b.Raw(std::string("\xA9\x03"
                      "b\0\0\0",
                      6)); // "Ωb" padded
    // Unlike the text fields, bytes keep their closing zero.
    b.Raw(std::string("\0\1\0", 3));
    const TDataTable t = ReadBinaryPacket(b.Bytes);
    ASSERT_EQ(t.RowCount(), 1u);
    EXPECT_EQ(t.Fields()[0].DataType, TFieldType::ftSmallint);
    EXPECT_EQ(t.GetInt32(0, 0), -2);
    EXPECT_EQ(t.Fields()[1].DataType, TFieldType::ftLargeint);
    EXPECT_EQ(t.GetInt64(0, 1), 4294967295LL);
    EXPECT_EQ(t.GetDouble(0, 2), 2.5);
    EXPECT_TRUE(t.GetBool(0, 3));
    EXPECT_EQ(t.Fields()[4].Size, 5);
    EXPECT_EQ(t.GetString(0, 4), "ab");
    EXPECT_EQ(t.Fields()[5].DataType, TFieldType::ftWideString);
    EXPECT_EQ(t.GetString(0, 5), "\xCE\xA9"
                                 "b");
    EXPECT_EQ(t.Fields()[6].DataType, TFieldType::ftBytes);
    EXPECT_EQ(t.Fields()[6].Size, 3);
    EXPECT_EQ(t.GetBytes(0, 6), (TBytes{0, 1, 0}));
    // Our writer makes every string and byte field varying; sizes and values survive.
    const TDataTable back = ReadBinaryPacket(WriteBinaryPacket(t));
    EXPECT_EQ(back.Fields()[6].DataType, TFieldType::ftVarBytes);
    EXPECT_EQ(back.Fields()[6].Size, 3);
    EXPECT_EQ(back.Fields()[4].Size, 5);
    EXPECT_EQ(back.GetBytes(0, 6), t.GetBytes(0, 6));
    EXPECT_EQ(WriteBinaryPacket(back), WriteBinaryPacket(ReadBinaryPacket(WriteBinaryPacket(back))));
}

// A change log as the XML form has it, in records: the deleted record is left out and the
// modification joins its original, keeping the fields it marks unchanged.
TEST(BinaryPacket, ChangeLogShowsTheRowsAsTheyStandNow) {
    TPacketBuilder b(3, 4);
    b.Field("C", 4, 1).Field("S", 5, 9).Field("V", 4, 1);
    b.Le(0, 2);                                            // dataset properties
    b.Le(1, 1).Le(0x00, 1).Le(4, 4).Raw("velho").Le(7, 4); // original
    // 0x12 is 01 00 10 in bit pairs, the first field lowest: 10 keeps the original's value, 00
    // brings a new one and 01 is null. Only S has bytes in the record.
    b.Le(8, 1).Le(0x12, 1).Raw(std::string("novo\0", 5));  // C unchanged, S new, V now null
    b.Le(2, 1).Le(0x00, 1).Le(9, 4).Raw("apaga").Le(1, 4); // deleted
    b.Le(4, 1).Le(0x15, 1);                                // inserted, every field null
    const TDataTable t = ReadBinaryPacket(b.Bytes);
    ASSERT_EQ(t.RowCount(), 2u);
    EXPECT_EQ(t.GetInt32(0, 0), 4);
    EXPECT_EQ(t.GetString(0, 1), "novo");
    EXPECT_TRUE(t.IsNull(0, 2));
    for (std::size_t col = 0; col < 3; ++col) EXPECT_TRUE(t.IsNull(1, col)) << col;
}

TEST(BinaryPacket, SixteenBitValuesThatDoNotFitAreRefusedNotCut) {
    // Each value lies one step outside its type: -32768 to 32767 for ftSmallint, 0 to 65535 for
    // ftWord. SetInt32 stores it as given, and the refusal comes with the write.
    for (auto [type, value] : {std::pair{TFieldType::ftSmallint, 32768}, std::pair{TFieldType::ftSmallint, -32769},
                               std::pair{TFieldType::ftWord, 65536}, std::pair{TFieldType::ftWord, -1}}) {
        TDataTable t({{"A", type}});
        t.SetInt32(t.AddRow(), 0, value);
        EXPECT_THROW(WriteBinaryPacket(t), EDatabaseError) << FieldTypeName(type) << " " << value;
    }
}

TEST(BinaryPacket, TimeStampIsMillisecondsSinceYearOne) {
    TDataTable t({{"M", TFieldType::ftDateTime}});
    t.SetDateTime(t.AddRow(), 0, EncodeDateTime(2000, 1, 1, 0, 0, 1, 500));
    const TBytes bin = WriteBinaryPacket(t);
    double ms = 0;
    // The one field of the one record is the last value in the packet, so its eight bytes end it.
    std::memcpy(&ms, bin.data() + bin.size() - 8, 8);
    EXPECT_EQ(ms, 730120.0 * 86400000.0 + 1500.0);
}

TEST(PacketForm, DetectedByTheFirstBytes) {
    // A byte order mark and white space may stand before the opening angle bracket, but another
    // leading character makes the form unknown. Three of the four binary marker bytes are not
    // enough.
    const struct {
        std::string Bytes;
        TPacketForm Form;
    } cases[] = {
        {std::string("\x96\x19\xE0\xBD", 4), TPacketForm::Binary},
        {"<DATAPACKET/>", TPacketForm::Xml},
        {"\xEF\xBB\xBF<?xml?>", TPacketForm::Xml},
        {" \r\n\t<x", TPacketForm::Xml},
        {"", TPacketForm::Unknown},
        {"\x96\x19\xE0", TPacketForm::Unknown},
        {"x<", TPacketForm::Unknown},
        {std::string("\x78\x9C\x00", 3), TPacketForm::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectPacketForm(AsBytes(c.Bytes)), c.Form) << c.Bytes;

    TDataTable t({{"A", TFieldType::ftInteger}});
    t.SetInt32(t.AddRow(), 0, 5);
    const TBytes bin = WriteBinaryPacket(t);
    EXPECT_TRUE(ReadPacket(bin).SameContent(t));
    EXPECT_TRUE(ReadPacket(AsBytes("\xEF\xBB\xBF\n" + WriteXmlPacket(t))).SameContent(t));
    EXPECT_THROW(ReadPacket(AsBytes("nada")), EDatabaseError);
    EXPECT_THROW(ReadPacket({}), EDatabaseError);
}

// Either a loaded table or an EDatabaseError passes, since random damage may leave a valid packet.
// Any other standard exception, such as bad_alloc from a huge length, is a failure; the narrower
// handler has to come first.
void ExpectLoadsOrRaises(std::span<const std::uint8_t> bytes, const std::string& what) {
    try {
        ReadPacket(bytes);
    } catch (const EDatabaseError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(BinaryPacket, EveryTruncationRaises) {
    const TBytes bin = WriteBinaryPacket(EveryTypeTable());
    // Starts at the empty prefix and stops one short of the whole packet. The header states how
    // many records follow, so no shorter prefix can pass as complete.
    for (std::size_t n = 0; n < bin.size(); ++n)
        EXPECT_THROW(ReadBinaryPacket(std::span(bin.data(), n)), EDatabaseError) << "prefix of " << n << " bytes";
}

TEST(BinaryPacket, HostileLengthsRaiseWithoutAllocating) {
    TDataTable t({{"S", TFieldType::ftString, 10}, {"B", TFieldType::ftBlob}});
    const std::size_t r = t.AddRow();
    t.SetString(r, 0, "abc");
    t.SetBytes(r, 1, TBytes{1, 2});
    const TBytes good = WriteBinaryPacket(t);
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        TBytes b = good;
        std::size_t i = at;
        for (std::uint8_t v : bytes) b.at(i++) = v;
        return b;
    };
    // The header size is also where the first record begins. From there 0 is the status, 1 the
    // bitmap, 2 the string length, 3 to 5 the text abc, and 6 the blob length. In the header, 26
    // and 28 are the size and type of the first field.
    const std::size_t records = good[22] | (good[23] << 8);
    const struct {
        const char* Name;
        TBytes Bytes;
    } cases[] = {
        {"record count 2^31-1", patched(14, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative record count", patched(14, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"more fields than bytes", patched(12, {0xFF, 0xFF})},
        {"no fields", patched(12, {0, 0})},
        {"string length past the end", patched(records + 2, {0xFF})},
        {"blob length 4 GiB", patched(records + 6, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"unknown type code", patched(28, {0x3F})},
        {"nested type", patched(28, {14})},
        {"varying with a 3-byte prefix", patched(26, {3})},
        {"trailing bytes",
         [&] {
             TBytes b = good;
             b.push_back(0);
             return b;
         }()},
        {"bad magic", patched(0, {0x97})},
    };
    for (const auto& c : cases) EXPECT_THROW(ReadBinaryPacket(c.Bytes), EDatabaseError) << c.Name;
}

TEST(BinaryPacket, OutOfRangeValuesRaise) {
    TDataTable t({{"D", TFieldType::ftDate},
                  {"T", TFieldType::ftTime},
                  {"M", TFieldType::ftDateTime},
                  {"N", TFieldType::ftBCD}});
    const std::size_t r = t.AddRow();
    t.SetDateTime(r, 0, EncodeDate(2000, 1, 1));
    t.SetDateTime(r, 1, EncodeTime(1, 0, 0, 0));
    t.SetDateTime(r, 2, EncodeDate(2000, 1, 1));
    t.SetDecimal(r, 3, 125);
    const TBytes good = WriteBinaryPacket(t);
    // Counts back from the end over the date, time, time stamp and BCD values of 4, 4, 8 and 34
    // bytes, which gives the offset of the first. The cases add 4, 8 and 16 to reach the others.
    const std::size_t values = good.size() - (4 + 4 + 8 + 34);
    auto patched = [&](std::size_t at, TBytes bytes) {
        TBytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TBytes nanBytes(8);
    std::memcpy(nanBytes.data(), &nan, 8);
    // 24 hours is 86400000 ms, or 0x05265C00, one past the last valid millisecond of a day.
    const struct {
        const char* Name;
        TBytes Bytes;
    } cases[] = {
        {"day zero", patched(values, {0, 0, 0, 0})},
        {"day after 9999-12-31", patched(values, {0x00, 0x00, 0x00, 0x7F})},
        {"time of 24 hours", patched(values + 4, {0x00, 0x5C, 0x26, 0x05})},
        {"negative time", patched(values + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"time stamp NaN", patched(values + 8, nanBytes)},
        {"BCD digit above 9", patched(values + 16 + 2, {0xFA})},
        {"BCD precision above 64", patched(values + 16, {65})},
    };
    for (const auto& c : cases) EXPECT_THROW(ReadBinaryPacket(c.Bytes), EDatabaseError) << c.Name;
}

// A fixed-seed stand-in for the fuzzers, so every test run covers some random damage.
TEST(PacketReaders, RandomDamageLoadsOrRaisesDatabaseError) {
    const TDataTable t = EveryTypeTable();
    const TBytes bin = WriteBinaryPacket(t);
    const std::string xml = WriteXmlPacket(t);
    // The fixed seed makes mt19937 give the same sequence on every run, so the iteration number in
    // a message is enough to find the damage again.
    std::mt19937 rng(12345);
    for (int i = 0; i < 3000; ++i) {
        TBytes b = bin;
        std::string x = xml;
        for (int k = 0; k < 1 + i % 4; ++k) {
            b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            x[rng() % x.size()] = static_cast<char>(rng());
        }
        ExpectLoadsOrRaises(b, "binary mutation " + std::to_string(i));
        ExpectLoadsOrRaises(AsBytes(x), "XML mutation " + std::to_string(i));
    }
}

} // namespace
} // namespace kalvo
