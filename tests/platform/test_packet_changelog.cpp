// Change logs and dataset properties in both packet forms, on packets built byte by byte as other
// applications write them: array properties, the header size, a log whose changes are not adjacent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

// A binary packet by hand; Finish() writes the header size where the dataset properties end.
class TPacket {
public:
    TBytes Bytes;
    std::size_t HeaderEnd = 0;

    TPacket(std::uint16_t fields, std::int32_t records) {
        Bytes = {0x96, 0x19, 0xE0, 0xBD};
        Le(1, 4).Le(18, 4).Le(fields, 2).Le(static_cast<std::uint32_t>(records), 4).Le(3, 4).Le(0, 2);
    }
    TPacket& Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    TPacket& Raw(std::string_view s) {
        Bytes.insert(Bytes.end(), s.begin(), s.end());
        return *this;
    }
    TPacket& Field(std::string_view name, int size, int type) {
        return Le(name.size(), 1).Raw(name).Le(static_cast<std::uint16_t>(size), 2).Le(type, 2).Le(0, 2).Le(0, 2);
    }
    // Name, element size and type word of a property; the value follows with Le/Raw.
    TPacket& Property(std::string_view name, int size, int type) {
        return Le(name.size(), 1).Raw(name).Le(static_cast<std::uint16_t>(size), 2).Le(type, 2);
    }
    TPacket& EndHeader() {
        HeaderEnd = Bytes.size();
        Bytes[22] = static_cast<std::uint8_t>(HeaderEnd & 0xFF);
        Bytes[23] = static_cast<std::uint8_t>(HeaderEnd >> 8);
        return *this;
    }
};

// Five records: two originals, an insert, a modification of the first (not next to it) that leaves
// C as it was, and the deletion of the second; the dataset shows the first as modified, then the
// insert. Beside the log, properties of every element shape nobody here interprets.
TPacket LoggedPacket() {
    TPacket p(2, 5);
    p.Field("C", 4, 1).Field("S", 1, 9 | 0x40);
    p.Le(7, 2);                                 // dataset properties
    p.Property("CHANGE_LOG", 4, 0x82).Le(9, 4); // elements, three per change
    p.Le(3, 4).Le(0, 4).Le(4, 4);               // record 3 inserted
    p.Le(4, 4).Le(1, 4).Le(8, 4);               // record 4 modifies record 1
    p.Le(5, 4).Le(2, 4).Le(2, 4);               // record 5 deletes record 2
    p.Property("LCID", 4, 1).Le(1046, 4);
    p.Property("ITENS", 2, 0x81).Le(3, 4).Le(1, 2).Le(0xFFFE, 2).Le(3, 2);
    p.Property("NOMES", 1, 0xC9).Le(2, 4).Le(1, 1).Raw("a").Le(2, 1).Raw("b\xEA");
    p.Property("PESOS", 8, 0x84).Le(1, 4).Le(0x4004000000000000ULL, 8); // 2.5
    p.Property("MARCA", 3, 11).Raw("\x01\x02\x03");
    p.Property("VAZIO", 4, 0x81).Le(0, 4);
    p.EndHeader();
    p.Le(1, 1).Le(0x00, 1).Le(10, 4).Le(2, 1).Raw("um");
    p.Le(1, 1).Le(0x00, 1).Le(20, 4).Le(4, 1).Raw("dois");
    p.Le(4, 1).Le(0x00, 1).Le(30, 4).Le(4, 1).Raw("tr\xEAs");
    p.Le(8, 1).Le(0x02, 1).Le(2, 1).Raw("UM"); // C unchanged
    p.Le(2, 1).Le(0x00, 1).Le(20, 4).Le(4, 1).Raw("dois");
    return p;
}

void ExpectLoggedRows(const TDataTable& t, const std::string& form) {
    ASSERT_EQ(t.RowCount(), 2u) << form;
    EXPECT_EQ(t.GetInt32(0, 0), 10) << form << ": the modification keeps its original's unchanged field";
    EXPECT_EQ(t.GetString(0, 1), "UM") << form;
    EXPECT_EQ(t.GetInt32(1, 0), 30) << form;
    EXPECT_EQ(t.GetString(1, 1), "tr\xC3\xAAs") << form;
}

TEST(PacketChangeLog, BinaryArrayPropertiesAndTheLogAreRead) {
    const TPacket p = LoggedPacket();
    const TDataTable t = ReadBinaryPacket(p.Bytes);
    ExpectLoggedRows(t, "binary");
    // The log is consumed by the rows; the other properties are kept byte for byte.
    const TPacketProperties& props = t.Properties();
    ASSERT_EQ(props.size(), 6u);
    const char* names[] = {"LCID", "ITENS", "NOMES", "PESOS", "MARCA", "VAZIO"};
    for (std::size_t i = 0; i < props.size(); ++i) EXPECT_EQ(props[i].Name, names[i]);
    EXPECT_EQ(props[1].Type, 0x81);
    EXPECT_EQ(props[1].Size, 2);
    EXPECT_EQ(props[1].Value, std::string("\x03\0\0\0\x01\0\xFE\xFF\x03\0", 10));
}

TEST(PacketChangeLog, WrittenAgainThePropertiesTravelAndTheRowsAreData) {
    const TDataTable t = ReadBinaryPacket(LoggedPacket().Bytes);
    const TBytes bin = WriteBinaryPacket(t);
    const TDataTable back = ReadBinaryPacket(bin);
    EXPECT_TRUE(back.SameContent(t));
    ASSERT_EQ(back.Properties().size(), t.Properties().size());
    for (std::size_t i = 0; i < t.Properties().size(); ++i) {
        EXPECT_EQ(back.Properties()[i].Name, t.Properties()[i].Name);
        EXPECT_EQ(back.Properties()[i].Type, t.Properties()[i].Type);
        EXPECT_EQ(back.Properties()[i].Value, t.Properties()[i].Value) << t.Properties()[i].Name;
    }
    EXPECT_EQ(WriteBinaryPacket(back), bin);
    const std::size_t headerSize = bin[22] | (bin[23] << 8);
    ASSERT_LT(headerSize, bin.size());
    EXPECT_EQ(bin[headerSize], 0) << "no RowState bits without a change log";
    EXPECT_EQ(std::string(bin.begin(), bin.end()).find("CHANGE_LOG"), std::string::npos);

    // The XML form carries the properties it has text for as PARAMS, and no row states.
    const std::string xml = WriteXmlPacket(t);
    EXPECT_NE(xml.find("<PARAMS LCID=\"1046\" ITENS=\"1 -2 3\" NOMES=\"a b&#234;\" PESOS=\"2.5\" VAZIO=\"\"/>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("RowState"), std::string::npos) << xml;
    const TDataTable fromXml = ReadXmlPacket(xml);
    EXPECT_TRUE(fromXml.SameContent(t));
    // Read from XML they are texts; written to XML again, the same attributes.
    EXPECT_EQ(WriteXmlPacket(ReadBinaryPacket(WriteBinaryPacket(fromXml))), xml);
}

TEST(PacketChangeLog, TheXmlFormAppliesTheSameLog) {
    const std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"C\" fieldtype=\"i4\"/><FIELD attrname=\"S\" fieldtype=\"string\" "
                            "WIDTH=\"10\"/></FIELDS><PARAMS CHANGE_LOG=\"3 0 4 4 1 8 5 2 2\"/></METADATA><ROWDATA>"
                            "<ROW RowState=\"1\" C=\"10\" S=\"um\"/><ROW RowState=\"1\" C=\"20\" S=\"dois\"/>"
                            "<ROW RowState=\"4\" C=\"30\" S=\"tr&#234;s\"/><ROW RowState=\"8\" S=\"UM\"/>"
                            "<ROW RowState=\"2\" C=\"20\" S=\"dois\"/></ROWDATA></DATAPACKET>";
    const TDataTable t = ReadXmlPacket(xml);
    ExpectLoggedRows(t, "XML");
    EXPECT_TRUE(t.Properties().empty());
}

TEST(PacketChangeLog, MalformedHeadersPropertiesAndLogsRaise) {
    const TPacket good = LoggedPacket();
    ASSERT_NO_THROW(ReadBinaryPacket(good.Bytes));
    const std::size_t logAt = 4 + 4 + 4 + 2 + 4 + 4 + 2 + 2 * 10 + 2; // fields of 10 bytes each
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        TBytes b = good.Bytes;
        std::size_t i = at;
        for (std::uint8_t v : bytes) b.at(i++) = v;
        return b;
    };
    const std::size_t logValue = logAt + 1 + 10 + 2 + 2; // the element count
    const struct {
        const char* Name;
        TBytes Bytes;
    } cases[] = {
        {"header size short of the properties", patched(22, {static_cast<std::uint8_t>(good.HeaderEnd - 1)})},
        {"header size past the properties", patched(22, {static_cast<std::uint8_t>(good.HeaderEnd + 1)})},
        {"array count 2^31-1", patched(logValue, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative array count", patched(logValue, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"log cites record 6 of 5", patched(logValue + 4, {6})},
        {"log cites original 9", patched(logValue + 4 + 12 + 4, {9})},
        {"log of bytes", patched(logAt + 1 + 10 + 2, {0x8B})},
        {"varying property with a 3-byte prefix", patched(logAt + 1 + 10, {3})},
    };
    for (const auto& c : cases) EXPECT_THROW(ReadBinaryPacket(c.Bytes), EDatabaseError) << c.Name;

    const std::string fields = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"C\" fieldtype=\"i4\"/></FIELDS>";
    for (const char* log : {"1 0", "x", "2 0 4", "1 1 8"})
        EXPECT_THROW(ReadXmlPacket(fields + "<PARAMS CHANGE_LOG=\"" + log +
                                   "\"/></METADATA><ROWDATA><ROW C=\"1\"/></ROWDATA></DATAPACKET>"),
                     EDatabaseError)
            << log;
}

// Without a log, the row states alone say what the rows are, in both forms alike: a modification
// joins the original right before it and deleted rows go.
TEST(PacketChangeLog, RowStatesWithoutALogInBothForms) {
    TPacket p(1, 4);
    p.Field("C", 4, 1).Le(0, 2).EndHeader();
    p.Le(1, 1).Le(0, 1).Le(1, 4); // original
    p.Le(8, 1).Le(0, 1).Le(2, 4); // its modification
    p.Le(2, 1).Le(0, 1).Le(3, 4); // deleted
    p.Le(4, 1).Le(0, 1).Le(4, 4); // inserted
    const TDataTable bin = ReadBinaryPacket(p.Bytes);
    const TDataTable xml = ReadXmlPacket(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"C\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>"
        "<ROW RowState=\"1\" C=\"1\"/><ROW RowState=\"8\" C=\"2\"/><ROW RowState=\"2\" C=\"3\"/>"
        "<ROW RowState=\"4\" C=\"4\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(bin.RowCount(), 2u);
    EXPECT_EQ(bin.GetInt32(0, 0), 2);
    EXPECT_EQ(bin.GetInt32(1, 0), 4);
    EXPECT_TRUE(xml.SameContent(bin));
}

} // namespace
} // namespace kalvo
