// How both packet readers store what they read: numbers exactly as the library reads them, texts
// converted and cut to their fields, and packets of many rows whole, whatever their rows' lengths.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "platform/db/PacketNumbers.h"

namespace kalvo {
namespace {

std::span<const std::uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <typename T>
void ExpectSameAsLibrary(const std::string& text) {
    T expected{}, got{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool accepted = ec == std::errc() && end == text.data() + text.size() && !text.empty();
    bool ours = false;
    if constexpr (std::is_floating_point_v<T>)
        ours = packet::ParseDouble(text, got);
    else
        ours = packet::ParseInteger(text, got);
    ASSERT_EQ(ours, accepted) << "'" << text << "'";
    if (!accepted) return;
    // Bitwise, so that -0 and the last bit of the rounding count.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(T)), 0) << "'" << text << "'";
}

TEST(PacketNumbers, ReadExactlyWhatTheLibraryReads) {
    const char* texts[] = {"0",
                           "-0",
                           "0.0",
                           "-0.0",
                           "5",
                           "5.",
                           ".5",
                           "-.5",
                           "-",
                           "",
                           ".",
                           "+1",
                           " 1",
                           "1 ",
                           "1.2.3",
                           "12a",
                           "1e5",
                           "1E-3",
                           "0x10",
                           "00012.50",
                           "0.1",
                           "0.3",
                           "-1234567.89",
                           "123456789012345",
                           "1234567890123456",
                           "12345678901234567",
                           "0.000000000000001",
                           "0.0000000000000001",
                           "999999999999999",
                           "9999999999999999",
                           "9007199254740993",
                           "1.7976931348623157e308",
                           "4.9e-324",
                           "inf",
                           "nan",
                           "2147483647",
                           "2147483648",
                           "-2147483648",
                           "-2147483649",
                           "007",
                           "-007",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "123456789012345678",
                           "1234567890123456789",
                           "1.000000000000000",
                           "437.16499999999996",
                           "65535",
                           "-32768"};
    for (const char* t : texts) {
        ExpectSameAsLibrary<double>(t);
        ExpectSameAsLibrary<std::int32_t>(t);
        ExpectSameAsLibrary<std::int64_t>(t);
    }
    // Prices and totals as the writers put them: shortest form, and a fixed number of places.
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> price(-1e7, 1e7);
    for (int i = 0; i < 20000; ++i) {
        const double v = i % 2 ? price(random) : std::round(price(random) * 100) / 100;
        char buffer[64];
        const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, v);
        ExpectSameAsLibrary<double>(std::string(buffer, shortest.ptr));
        const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, i % 9);
        ExpectSameAsLibrary<double>(std::string(buffer, fixed.ptr));
        ExpectSameAsLibrary<std::int64_t>(std::to_string(static_cast<std::int64_t>(v * 1e5)));
    }
}

// Texts of every short length with code page characters at the start, the middle and the end: the
// binary reader converts them from code page 1252 and the XML reader from its entities.
TEST(PacketCells, TextsOfEveryLengthRoundTripInBothForms) {
    TDataTable t({{"Nome", TFieldType::ftString, 80}, {"N", TFieldType::ftInteger}});
    for (std::size_t length = 0; length <= 72; ++length) {
        for (const char* accent : {"\xC3\xA7", "\xE2\x82\xAC", "\xC5\xB8"}) { // ç, €, Ÿ
            const std::string ascii(length, 'a');
            for (const std::string& text : {ascii, accent + ascii, ascii + accent,
                                            ascii.substr(0, length / 2) + accent + ascii.substr(length / 2)}) {
                const std::size_t r = t.AddRow();
                t.SetString(r, 0, text);
                t.SetInt32(r, 1, static_cast<std::int32_t>(r));
            }
        }
    }
    const TDataTable binary = ReadBinaryPacket(WriteBinaryPacket(t));
    EXPECT_EQ(binary.Fields()[0].DataType, TFieldType::ftString);
    EXPECT_TRUE(binary.SameContent(t));
    EXPECT_TRUE(ReadXmlPacket(WriteXmlPacket(t)).SameContent(t));
    EXPECT_TRUE(ReadXmlPacket(WriteXmlPacket(t, TXmlEncoding::Utf8)).SameContent(t));
}

// A value longer than its field (another writer's packet) is cut to the field's characters, never
// inside a character, as the dataset cuts what it is given.
TEST(PacketCells, TextsLongerThanTheirFieldAreCutToIt) {
    const std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"string\" "
                            "WIDTH=\"5\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW S=\"&#231;&#231;&#231;abc\"/>"
                            "<ROW S=\"abcdefgh\"/></ROWDATA></DATAPACKET>";
    const TDataTable fromXml = ReadXmlPacket(xml);
    ASSERT_EQ(fromXml.RowCount(), 2u);
    EXPECT_EQ(fromXml.GetString(0, 0), "\xC3\xA7\xC3\xA7\xC3\xA7"
                                       "ab");
    EXPECT_EQ(fromXml.GetString(1, 0), "abcde");
    // The binary form: a varying string field of five characters (WIDTH) carrying seven code page bytes.
    std::string bin("\x96\x19\xE0\xBD\x01\0\0\0\x12\0\0\0\x01\0\x01\0\0\0\x03\0\0\0\0\0", 24);
    bin += std::string("\x01S\x01\0\x49\0\0\0\x01\0", 10);     // "S", size 1, type 9 | varying, one property
    bin += std::string("\x05WIDTH\x04\0\x02\0\x05\0\0\0", 14); // uint32 5
    bin += std::string("\0\0", 2);                             // dataset properties
    bin += std::string("\0\0\x07\xE7\xE7\xE7"
                       "abcd",
                       10);
    const TDataTable fromBinary = ReadBinaryPacket(AsBytes(bin));
    ASSERT_EQ(fromBinary.RowCount(), 1u);
    EXPECT_EQ(fromBinary.Fields()[0].Size, 5);
    EXPECT_EQ(fromBinary.GetString(0, 0), "\xC3\xA7\xC3\xA7\xC3\xA7"
                                          "ab");
}

// Packets of many rows: the readers add rows in batches and the XML reader guesses their number from
// the first row, so a first row much shorter or much longer than the others must not matter.
TEST(PacketCells, ManyRowsLoadWholeWhateverTheFirstRowLooksLike) {
    const auto table = [](bool shortFirst, bool longFirst) {
        TDataTable t(
            {{"Codigo", TFieldType::ftInteger}, {"Nome", TFieldType::ftString, 40}, {"Preco", TFieldType::ftFloat}});
        for (std::size_t i = 0; i < 5000; ++i) {
            const std::size_t r = t.AddRow();
            t.SetInt32(r, 0, static_cast<std::int32_t>(i));
            if ((i == 0 && shortFirst) || (i > 0 && longFirst)) continue; // only Codigo
            t.SetString(r, 1, "PRODUTO " + std::to_string(i) + std::string(i % 25, 'x'));
            t.SetDouble(r, 2, static_cast<double>(i) / 8 + 0.99);
        }
        return t;
    };
    for (const auto& [shortFirst, longFirst] : {std::pair{false, false}, {true, false}, {false, true}}) {
        const TDataTable t = table(shortFirst, longFirst);
        const TDataTable fromXml = ReadXmlPacket(WriteXmlPacket(t));
        EXPECT_EQ(fromXml.RowCount(), t.RowCount());
        EXPECT_TRUE(fromXml.SameContent(t)) << shortFirst << longFirst;
        EXPECT_TRUE(ReadBinaryPacket(WriteBinaryPacket(t)).SameContent(t)) << shortFirst << longFirst;
    }
    // A bad value far past the first batch still fails the whole packet.
    std::string xml = WriteXmlPacket(table(false, false));
    const std::size_t at = xml.find("Codigo=\"4321\"");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 13, "Codigo=\"43x1\"");
    EXPECT_THROW(ReadXmlPacket(xml), EDatabaseError);
}

} // namespace
} // namespace kalvo
