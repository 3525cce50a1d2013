// The XML form of data packets: what the platform and the application server write must load, and
// what we write must load back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

// One field of every type a packet carries, a full row and a row of nulls.
TDataTable EveryTypeTable() {
    // The order here fixes the column numbers used below. The third value is Size: a length for
    // text and VarBytes columns, but the number of decimals for the BCD ones. A new column belongs
    // at the end, or each index after it must move.
    TDataTable t({
        {"Codigo", TFieldType::ftInteger, 0, true},
        {"Pequeno", TFieldType::ftSmallint},
        {"Palavra", TFieldType::ftWord},
        {"Grande", TFieldType::ftLargeint},
        {"Auto", TFieldType::ftAutoInc},
        {"Nome", TFieldType::ftString, 30},
        {"Fixo", TFieldType::ftFixedChar, 3},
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
    });
    const std::size_t r = t.AddRow();
    // The lowest Int32 is built by subtraction because 2147483648 does not fit an int literal, so
    // the plain negative number would not be an int expression. This row and the next two set the
    // edge of each integer type's range.
    t.SetInt32(r, 0, -2147483647 - 1);
    t.SetInt32(r, 1, -32768);
    t.SetInt32(r, 2, 65535);
    // This is 2^53 + 1, the first whole number a double cannot hold. If writer or reader passed it
    // through a double, it would come back as 9007199254740992.
    t.SetInt64(r, 3, 9007199254740993LL);
    t.SetInt32(r, 4, 7);
    // Quotes, ampersand and angle brackets must be escaped inside an attribute. XML also lets a
    // parser turn a raw tab or line break in an attribute into a space, so these characters test
    // more than plain text would.
    t.SetString(r, 5, "Caf\xC3\xA9 & \"p\xC3\xA3o\" <ok> \xE2\x82\xAC 'x'\ttab\r\nlinha");
    // The trailing blank is part of the value: trimming it on either side would make the contents
    // differ.
    t.SetString(r, 6, "AB ");
    t.SetString(r, 7, "\xCE\xA9mega \xF0\x9F\x98\x80"); // Greek and a character outside the basic plane
    // 0.1 has no exact binary form, so the text must carry enough digits to give back the very
    // same double.
    t.SetDouble(r, 8, 0.1);
    t.SetDouble(r, 9, -1234567.89);
    // Decimals are given as whole numbers scaled by the column's Size: 1250 with two decimals is
    // 12.50, and the next value is scaled by four.
    t.SetDecimal(r, 10, 1250);                 // 12.50
    t.SetDecimal(r, 11, 999999999999999999LL); // 99999999999999.9999, beyond a double's digits
    t.SetBool(r, 12, true);
    t.SetDateTime(r, 13, EncodeDate(1, 1, 1));
    t.SetDateTime(r, 14, EncodeTime(23, 59, 59, 999));
    t.SetDateTime(r, 15, EncodeDateTime(2024, 2, 29, 14, 30, 5, 123));
    // Day zero is 30 December 1899, so this moment has a negative day number together with a time
    // of day, where splitting the number into date and time is easiest to get wrong.
    t.SetDateTime(r, 16, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)); // before the platform's day zero
    t.SetString(r, 17, "linha 1\r\nlinha 2 \xC3\xA7");
    // The zero byte and the bytes above 0x7F show that the content is handled by length and as raw
    // bytes, not as text.
    t.SetBytes(r, 18, TBytes{0, 1, 2, 0xFF, 0xFE});
    t.SetBytes(r, 19, TBytes{});
    t.SetBytes(r, 20, TBytes{0x42});
    t.AddRow(); // every field null
    return t;
}

// Each encoding goes through write, read, compare and write again. The table is compared first, so
// a loss in the first pass shows up there and not only as a difference between two texts.
TEST(XmlPacket, EveryTypeRoundTripsInBothEncodings) {
    const TDataTable t = EveryTypeTable();
    for (TXmlEncoding enc : {TXmlEncoding::Default, TXmlEncoding::Utf8}) {
        const std::string xml = WriteXmlPacket(t, enc);
        const TDataTable back = ReadXmlPacket(xml);
        EXPECT_TRUE(back.SameContent(t)) << xml;
        // One required field and one that is not are both checked, so a reader that gave the same
        // answer for every field would fail.
        EXPECT_EQ(back.Fields()[0].Required, true);
        EXPECT_EQ(back.Fields()[1].Required, false);
        // The second text must equal the first to the byte, which also covers the metadata: a
        // width or subtype changed by reading would appear here.
        EXPECT_EQ(WriteXmlPacket(back, enc), xml) << "writing must be deterministic";
    }
}

// The two Chinese characters have no value in code page 1252, so the memo cannot be stored as code
// page bytes. The writer marks the field as WideText, and the reader has to honour that mark to
// get the same text back.
TEST(XmlPacket, MemoOutsideCodePageRoundTripsAsWideText) {
    TDataTable t({{"Obs", TFieldType::ftMemo}});
    // AddRow returns the index of the new row, so it can be passed straight to the setter.
    t.SetString(t.AddRow(), 0, "\xE4\xB8\xAD\xE6\x96\x87 ok");
    const std::string xml = WriteXmlPacket(t);
    EXPECT_NE(xml.find("SUBTYPE=\"WideText\""), std::string::npos);
    EXPECT_TRUE(ReadXmlPacket(xml).SameContent(t));
}

TEST(XmlPacket, DefaultFormEscapesEveryNonAsciiCharacterAsItsCodePageValue) {
    TDataTable t({{"Nome", TFieldType::ftString, 20}});
    t.SetString(t.AddRow(), 0, "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9C\xCE\xA9"); // ação €“Ω
    const std::string xml = WriteXmlPacket(t);
    // Characters that code page 1252 holds are written with their byte there: ç is 231, the euro
    // sign 128 and the opening quote 147. Omega is not in the code page, so its Unicode code point
    // 937 is used. With code points throughout, the euro sign would be 8364.
    EXPECT_NE(xml.find("Nome=\"a&#231;&#227;o &#128; &#147;&#937;\""), std::string::npos) << xml;
    // The loop variable is unsigned because plain char may be signed, and then bytes from 0x80 up
    // would be negative and pass the comparison.
    for (unsigned char c : xml) ASSERT_LT(c, 0x80) << xml;
    // The absence of a declared encoding is what tells the reader to take references from 128 to
    // 255 as code page values, so the default form must not name one.
    EXPECT_EQ(xml.find("encoding"), std::string::npos);

    const std::string utf8 = WriteXmlPacket(t, TXmlEncoding::Utf8);
    // Here the declaration is needed: the text below it holds raw UTF-8 bytes instead of numeric
    // references.
    EXPECT_NE(utf8.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(utf8.find("a\xC3\xA7\xC3\xA3o \xE2\x82\xAC"), std::string::npos);
}

// The table has no rows, so the expected text is metadata plus an empty ROWDATA pair. The
// comparison is exact: attribute order, letter case and the line break after the declaration all
// count.
TEST(XmlPacket, FieldMetadataAsTheServerWritesIt) {
    TDataTable t({{"Codigo", TFieldType::ftInteger, 0, true},
                  {"Nome", TFieldType::ftString, 30},
                  {"Uni", TFieldType::ftWideString, 15},
                  {"Valor", TFieldType::ftCurrency}});
    const std::string xml = WriteXmlPacket(t);
    // WIDTH counts characters for "string" but bytes for "string.uni": the wide field of 15
    // characters is written as 30, two bytes for each. The optional attributes appear just where
    // they apply, so Codigo has no WIDTH and Nome no "required".
    EXPECT_EQ(xml, "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                   "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                   "<FIELD attrname=\"Codigo\" fieldtype=\"i4\" required=\"true\"/>"
                   "<FIELD attrname=\"Nome\" fieldtype=\"string\" WIDTH=\"30\"/>"
                   "<FIELD attrname=\"Uni\" fieldtype=\"string.uni\" WIDTH=\"30\"/>"
                   "<FIELD attrname=\"Valor\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
                   "</FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>");
}

// Field is the raw attribute text put into a FIELD element after its attrname; Type and Size are
// what the reader must make of it.
struct TTypeCase {
    const char* Field;
    TFieldType Type;
    int Size;
};

TEST(XmlPacket, FieldTypesMapToTheDatasetTypes) {
    // Unsigned types go to one that holds their whole range: ui4 reaches 4294967295, too much for
    // a signed 32-bit integer, so it becomes ftLargeint. The width of "string.uni" is halved, 40
    // bytes giving Size 20, while for the fixed types Size comes from DECIMALS and WIDTH is not
    // kept.
    const TTypeCase cases[] = {
        {R"(fieldtype="i1")", TFieldType::ftSmallint, 0},
        {R"(fieldtype="i2")", TFieldType::ftSmallint, 0},
        {R"(fieldtype="i4")", TFieldType::ftInteger, 0},
        {R"(fieldtype="i4" SUBTYPE="Autoinc")", TFieldType::ftAutoInc, 0},
        {R"(fieldtype="i8")", TFieldType::ftLargeint, 0},
        {R"(fieldtype="ui1")", TFieldType::ftWord, 0},
        {R"(fieldtype="ui2")", TFieldType::ftWord, 0},
        {R"(fieldtype="ui4")", TFieldType::ftLargeint, 0},
        {R"(fieldtype="r4")", TFieldType::ftFloat, 0},
        {R"(fieldtype="r8")", TFieldType::ftFloat, 0},
        {R"(fieldtype="r8" SUBTYPE="Money")", TFieldType::ftCurrency, 0},
        {R"(fieldtype="fixed" DECIMALS="2" WIDTH="15")", TFieldType::ftBCD, 2},
        {R"(fieldtype="fixed")", TFieldType::ftBCD, 4}, // the platform's default decimals
        {R"(fieldtype="fixedFMT" DECIMALS="4" WIDTH="18")", TFieldType::ftFMTBcd, 4},
        {R"(fieldtype="boolean")", TFieldType::ftBoolean, 0},
        {R"(fieldtype="date")", TFieldType::ftDate, 0},
        {R"(fieldtype="time")", TFieldType::ftTime, 0},
        {R"(fieldtype="dateTime")", TFieldType::ftDateTime, 0},
        {R"(fieldtype="SQLdateTime")", TFieldType::ftTimeStamp, 0},
        {R"(fieldtype="string" WIDTH="20")", TFieldType::ftString, 20},
        {R"(fieldtype="string" SUBTYPE="FixedChar" WIDTH="3")", TFieldType::ftFixedChar, 3},
        {R"(fieldtype="string" SUBTYPE="Guid" WIDTH="38")", TFieldType::ftGuid, 38},
        {R"(fieldtype="string.uni" WIDTH="40")", TFieldType::ftWideString, 20},
        {R"(fieldtype="bin.hex" SUBTYPE="Text")", TFieldType::ftMemo, 0},
        {R"(fieldtype="bin.hex" SUBTYPE="Binary")", TFieldType::ftBlob, 0},
        {R"(fieldtype="bin.hex" SUBTYPE="Graphics")", TFieldType::ftGraphic, 0},
        // Other writers' spellings: names, types and subtypes in any case.
        {R"(fieldtype="DateTime")", TFieldType::ftDateTime, 0},
        {R"(fieldtype="datetime")", TFieldType::ftDateTime, 0},
        {R"(FieldType="I4" subtype="autoinc")", TFieldType::ftAutoInc, 0},
        {R"(fieldtype="String" width="20")", TFieldType::ftString, 20},
        {R"(fieldtype="r8" subtype="money")", TFieldType::ftCurrency, 0},
        {R"(fieldtype="Fixed" decimals="2" width="15")", TFieldType::ftBCD, 2},
        {R"(fieldtype="BIN.HEX" Subtype="text")", TFieldType::ftMemo, 0},
        {R"(fieldtype="bin.hex" subtype="Graphics")", TFieldType::ftGraphic, 0},
    };
    for (const auto& c : cases) {
        // Each case becomes a complete packet with one field and no rows, so only the metadata
        // reading is exercised.
        const std::string xml = std::string("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"F\" ") +
                                c.Field + "/></FIELDS><PARAMS/></METADATA><ROWDATA/></DATAPACKET>";
        const TDataTable t = ReadXmlPacket(xml);
        // The count is asserted before Fields()[0] is used. A failed ASSERT leaves the whole test,
        // so the cases after it do not run.
        ASSERT_EQ(t.FieldCount(), 1u) << c.Field;
        EXPECT_EQ(t.Fields()[0].DataType, c.Type) << c.Field << " gave " << FieldTypeName(t.Fields()[0].DataType);
        EXPECT_EQ(t.Fields()[0].Size, c.Size) << c.Field;
    }
}

// A packet as the platform writes it: declaration, LCID parameter, change-log row states.
constexpr const char* PlatformPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"CODIGO\" fieldtype=\"i4\" required=\"true\"/>"
    "<FIELD attrname=\"NOME\" fieldtype=\"string\" WIDTH=\"5\"/>"
    "<FIELD attrname=\"PRECO\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"DATA\" fieldtype=\"dateTime\"/>"
    "<FIELD attrname=\"HORA\" fieldtype=\"time\"/>"
    "<FIELD attrname=\"ATIVO\" fieldtype=\"boolean\"/>"
    "</FIELDS><PARAMS LCID=\"1046\"/></METADATA><ROWDATA>"
    "<ROW RowState=\"4\" CODIGO=\"1\" NOME=\"Ma&#231;&#227;s verdes\" PRECO=\"1.5\" DATA=\"20240315T14:30:00000\" "
    "HORA=\"08:05:09\" ATIVO=\"TRUE\"/>"
    "<ROW RowState=\"4\" CODIGO=\"2\" DATA=\"20240316T01:02:03\" ATIVO=\"FALSE\"/>"
    "<ROW RowState=\"2\" CODIGO=\"3\"/>"
    "<ROW RowState=\"1\" CODIGO=\"4\" NOME=\"velho\" PRECO=\"2\"/>"
    "<ROW RowState=\"8\" NOME=\"novo\"/>"
    "<ROW CODIGO=\"5\" PRECO=\"-3E2\" DATA=\"20240317\"/>"
    "</ROWDATA></DATAPACKET>";

// Row indexes below are those of the loaded table, not of the ROW elements: once the deleted row
// is gone and the modification merged, CODIGO 4 is row 2 and CODIGO 5 is row 3.
TEST(XmlPacket, LoadsAPlatformPacket) {
    const TDataTable t = ReadXmlPacket(PlatformPacket);
    // Six ROW elements give four rows. RowState 4 is kept as it is, state 2 is dropped, and states
    // 1 and 8 are the old values and the changes of one row. The last element has no RowState and
    // is an ordinary row.
    ASSERT_EQ(t.RowCount(), 4u) << "the deleted row is left out and the modification merged";
    EXPECT_EQ(t.GetInt32(0, 0), 1);
    // The value is "Maçãs verdes" and WIDTH is 5. The five characters kept take seven bytes in
    // UTF-8, so a cut by bytes would end inside "ã".
    EXPECT_EQ(t.GetString(0, 1), "Ma\xC3\xA7\xC3\xA3s") << "cut to WIDTH characters, not bytes";
    EXPECT_EQ(t.GetDouble(0, 2), 1.5);
    // The last group of the time has five digits, two for seconds and three for milliseconds:
    // "00000" is zero of both. Row 1 checks the shorter form with seconds only.
    EXPECT_EQ(t.GetDateTime(0, 3), EncodeDateTime(2024, 3, 15, 14, 30, 0, 0));
    EXPECT_EQ(t.GetDateTime(0, 4), EncodeTime(8, 5, 9, 0));
    EXPECT_TRUE(t.GetBool(0, 5));
    // An attribute left out of a ROW means null, not an empty string or zero.
    EXPECT_TRUE(t.IsNull(1, 1));
    EXPECT_TRUE(t.IsNull(1, 2));
    EXPECT_EQ(t.GetDateTime(1, 3), EncodeDateTime(2024, 3, 16, 1, 2, 3, 0));
    EXPECT_FALSE(t.GetBool(1, 5));
    // This row joins two elements: state 1 gives CODIGO 4, "velho" and 2, and state 8 brings only
    // NOME. The name therefore becomes "novo", while code and price stay as they were.
    EXPECT_EQ(t.GetInt32(2, 0), 4);
    EXPECT_EQ(t.GetString(2, 1), "novo");
    EXPECT_EQ(t.GetDouble(2, 2), 2.0);
    // Float text may use an exponent: "-3E2" is -300.
    EXPECT_EQ(t.GetDouble(3, 2), -300.0);
    // A dateTime value may hold the date alone, which then reads as midnight of that day.
    EXPECT_EQ(t.GetDateTime(3, 3), EncodeDate(2024, 3, 17));
}

// Xml is a std::string because the packets are joined at run time, while the other two members
// point at literals.
struct TEncodingCase {
    const char* Name;
    std::string Xml;
    const char* Expected; // UTF-8
};

TEST(XmlPacket, DeclarationDecidesTheEncoding) {
    // The text stops inside the open quote of N, so each case supplies just the attribute value
    // and whatever stands before the root element.
    const std::string body = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"string\" "
                             "WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW N=\"";
    const std::string tail = "\"/></ROWDATA></DATAPACKET>";
    // The first and third cases hold the same reference with different results: &#128; is the euro
    // sign when no encoding is declared and the control character U+0080 under UTF-8. References
    // above 255 are code points in either form.
    const TEncodingCase cases[] = {
        {"default: &#128; is the code page's euro", body + "&#128;&#231;" + tail, "\xE2\x82\xAC\xC3\xA7"},
        {"default: above 255 is a code point", body + "&#8364;&#x3A9;" + tail, "\xE2\x82\xAC\xCE\xA9"},
        {"UTF-8: &#128; is U+0080", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body + "&#128;" + tail, "\xC2\x80"},
        {"UTF-8 raw", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body + "\xC3\xA7\xE2\x82\xAC" + tail,
         "\xC3\xA7\xE2\x82\xAC"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + body + "\xC3\xA7" + tail, "\xC3\xA7"},
        {"windows-1252 raw", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body + "\x80\xE7" + tail,
         "\xE2\x82\xAC\xC3\xA7"},
        {"ISO-8859-1 raw", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body + "\xE7\xE3" + tail,
         "\xC3\xA7\xC3\xA3"},
        {"raw code page bytes without declaration", body + "\xE7\xE3" + tail, "\xC3\xA7\xC3\xA3"},
        {"named entities", body + "&lt;&amp;&gt;&quot;&apos;" + tail, "<&>\"'"},
    };
    for (const auto& c : cases) {
        const TDataTable t = ReadXmlPacket(c.Xml);
        ASSERT_EQ(t.RowCount(), 1u) << c.Name;
        EXPECT_EQ(t.GetString(0, 0), c.Expected) << c.Name;
    }
    // UTF-16 in both byte orders, found by its byte order mark.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body + "&#128;\x01" + tail;
    // The same text is built once in each byte order, with the matching byte order mark in front.
    for (bool bigEndian : {false, true}) {
        std::string utf16 = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char ch : text) {
            // All of the text is ASCII apart from the placeholder, so each UTF-16 unit is one low
            // byte and a zero high byte. '<' becomes 3C 00 in little-endian order and 00 3C in
            // big-endian; only the order of the two pushes differs.
            const char unit[2] = {ch == '\x01' ? '\xE7' : ch, '\0'}; // \x01 stands for ç (U+00E7)
            utf16.push_back(unit[bigEndian ? 1 : 0]);
            utf16.push_back(unit[bigEndian ? 0 : 1]);
        }
        // The span does not own its bytes. It points into utf16, which must stay alive and
        // unchanged until ReadPacket has returned.
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(utf16.data()), utf16.size());
        // ReadPacket takes either form of packet, so the detection is checked on its own first:
        // UTF-16 text does not start with '<', and must still be recognised as XML.
        ASSERT_EQ(DetectPacketForm(bytes), TPacketForm::Xml) << bigEndian;
        const TDataTable t = ReadPacket(bytes);
        ASSERT_EQ(t.RowCount(), 1u);
        // The reference gives U+0080, C2 80 in UTF-8, since UTF-16 text follows the code point
        // rule and not the code page one. The raw unit E7 gives ç.
        EXPECT_EQ(t.GetString(0, 0), "\xC2\x80\xC3\xA7") << bigEndian;
    }
}

// The two rows hold the ends of the range, year 1 and the last millisecond of year 9999, with and
// without the millisecond digits.
TEST(XmlPacket, DateAndTimeForms) {
    const std::string head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                             "<FIELD attrname=\"D\" fieldtype=\"date\"/><FIELD attrname=\"T\" fieldtype=\"time\"/>"
                             "<FIELD attrname=\"M\" fieldtype=\"dateTime\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
    const TDataTable t = ReadXmlPacket(head + "<ROW D=\"20000229\" T=\"23:59:59999\" M=\"99991231T23:59:59999\"/>"
                                              "<ROW D=\"00010101\" T=\"00:00:00\" M=\"18991230T00:00:00\"/>"
                                              "</ROWDATA></DATAPACKET>");
    EXPECT_EQ(t.GetDateTime(0, 0), EncodeDate(2000, 2, 29));
    EXPECT_EQ(t.GetDateTime(0, 1), EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(t.GetDateTime(0, 2), EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(t.GetDateTime(1, 0), EncodeDate(1, 1, 1));
    // 30 December 1899 at midnight is day zero, so its value is exactly 0.0 and needs no
    // tolerance.
    EXPECT_EQ(t.GetDateTime(1, 2).Value, 0.0);
    const std::string xml = WriteXmlPacket(t);
    // Writing back uses the long time form, so "23:59:59999" must survive without being rounded up
    // to the next second or day.
    EXPECT_NE(xml.find("D=\"20000229\" T=\"23:59:59999\" M=\"99991231T23:59:59999\""), std::string::npos) << xml;
}

TEST(XmlPacket, AwkwardFieldNamesAndValuesStillRoundTrip) {
    // The first three names are not valid XML attribute names: one has a space, one starts with a
    // digit, one holds an ampersand. The fourth equals RowState apart from case, so a field's
    // value could be taken for the state of its row.
    TDataTable t({{"Pre\xC3\xA7o unit\xC3\xA1rio", TFieldType::ftFloat},
                  {"1a", TFieldType::ftInteger},
                  {"x&y", TFieldType::ftInteger},
                  {"rowstate", TFieldType::ftInteger},
                  {"Zero", TFieldType::ftString, 5}});
    const std::size_t r = t.AddRow();
    t.SetDouble(r, 0, 2.5);
    t.SetInt32(r, 1, 1);
    t.SetInt32(r, 2, 2);
    // 8 is the state that marks a modification. If this field were read as the row's state, the
    // row would be merged or refused instead of loaded.
    t.SetInt32(r, 3, 8);
    // The explicit length is needed because a plain literal would end at the zero byte and store
    // just "a". XML 1.0 allows that character neither raw nor as a reference, so the value needs
    // special treatment.
    t.SetString(r, 4, std::string_view("a\0b", 3));
    for (TXmlEncoding enc : {TXmlEncoding::Default, TXmlEncoding::Utf8})
        EXPECT_TRUE(ReadXmlPacket(WriteXmlPacket(t, enc)).SameContent(t));
}

// Fields whose ROW attributes would be one ("A B" and "A_B", unnamed ones, names that differ in
// case) keep their own values, also when the one before is null and its attribute left out: a
// binary packet of the fuzzer (a null SMALLINT named NUL, then bytes in an unnamed field) rewritten
// as XML gave its bytes to the SMALLINT, and the XML no longer loaded.
TEST(XmlPacket, FieldsSharingARowAttributeKeepTheirOwnValues) {
    // The string constructor is used because the literal "\0" would give an empty name. Columns 0
    // and 2 share that name, column 1 has none, and columns 3, 4 and 6 fall together once blanks
    // and case are ignored. "__2" is a real name that must not meet one made up for another field.
    TDataTable t({{std::string(1, '\0'), TFieldType::ftSmallint},
                  {"", TFieldType::ftVarBytes},
                  {std::string(1, '\0'), TFieldType::ftVarBytes},
                  {"A B", TFieldType::ftInteger},
                  {"A_B", TFieldType::ftString, 5},
                  {"__2", TFieldType::ftInteger},
                  {"a_b", TFieldType::ftInteger}});
    // The two rows fill opposite columns: 1, 4 and 6 here, then 0, 2, 3 and 5. Each value thus
    // stands beside nulls in the fields it could be confused with, and a value given to the wrong
    // field shows in SameContent.
    std::size_t r = t.AddRow();
    t.SetBytes(r, 1, TBytes{'q', 'q', 'q'});
    t.SetString(r, 4, "texto");
    t.SetInt32(r, 6, 6);
    r = t.AddRow();
    t.SetInt32(r, 0, 1);
    t.SetBytes(r, 2, TBytes{0xFF});
    t.SetInt32(r, 3, 3);
    t.SetInt32(r, 5, 5);
    for (TXmlEncoding enc : {TXmlEncoding::Default, TXmlEncoding::Utf8}) {
        const std::string xml = WriteXmlPacket(t, enc);
        const TDataTable again = ReadXmlPacket(xml);
        EXPECT_TRUE(again.SameContent(t)) << xml;
        EXPECT_EQ(WriteXmlPacket(again, enc), xml);
        // The table read from XML also goes through the binary form, so names and nulls restored
        // by the XML reader must be usable there too.
        EXPECT_TRUE(ReadBinaryPacket(WriteBinaryPacket(again)).SameContent(t));
    }
    // A packet of another writer, whose attributes are the plain names, reads as before.
    const TDataTable other = ReadXmlPacket(
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA><ROW b=\"2\"/></ROWDATA></DATAPACKET>");
    // The attribute "b" finds field B in spite of its case, and A, which has no attribute, stays
    // null rather than taking the first value present.
    EXPECT_TRUE(other.IsNull(0, 0));
    EXPECT_EQ(other.GetInt32(0, 1), 2);
}

TEST(XmlPacket, MalformedOrHostilePacketsRaiseDatabaseErrors) {
    // The metadata is complete and ROWDATA is left open, so a case adds one bad row and the end.
    // Used alone, this text is the "unclosed" case.
    const std::string fields =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"I\" fieldtype=\"i4\"/><FIELD attrname=\"D\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"boolean\"/><FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "<FIELD attrname=\"X\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    const std::string end = "</ROWDATA></DATAPACKET>";
    // Several cases sit just past a limit: 2147483648 is one above the largest Int32, 32768 one
    // above a smallint, and &#1114112; is 0x110000, one above the last Unicode character. In
    // "truncated base64" a single character carries six bits, too few for one byte. "12a" must
    // raise instead of being read as 12.
    const struct {
        const char* Name;
        std::string Xml;
    } cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"unclosed", fields},
        {"wrong root", "<PACKET/>"},
        {"no FIELDS", "<DATAPACKET><METADATA/></DATAPACKET>"},
        {"no fields at all", "<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>"},
        {"field without name",
         "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>"},
        {"unknown type",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i16\"/></FIELDS></METADATA></DATAPACKET>"},
        {"nested dataset",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"nested\"/></FIELDS></METADATA></DATAPACKET>"},
        {"negative width", "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\" "
                           "WIDTH=\"-1\"/></FIELDS></METADATA></DATAPACKET>"},
        {"integer text", fields + "<ROW I=\"12a\"/>" + end},
        {"integer overflow", fields + "<ROW I=\"2147483648\"/>" + end},
        {"smallint overflow",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i2\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW A=\"32768\"/></ROWDATA></DATAPACKET>"},
        {"negative word", "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"ui2\"/></FIELDS></METADATA>"
                          "<ROWDATA><ROW A=\"-1\"/></ROWDATA></DATAPACKET>"},
        {"empty integer", fields + "<ROW I=\"\"/>" + end},
        {"impossible date", fields + "<ROW D=\"20230230\"/>" + end},
        {"short date", fields + "<ROW D=\"2023021\"/>" + end},
        {"date with time", fields + "<ROW D=\"20230201T10:00:00\"/>" + end},
        {"boolean", fields + "<ROW B=\"yes\"/>" + end},
        {"unknown attribute", fields + "<ROW Z=\"1\"/>" + end},
        {"bad entity", fields + "<ROW S=\"&bogus;\"/>" + end},
        {"entity without end", fields + "<ROW S=\"&#65\"/>" + end},
        {"surrogate character", fields + "<ROW S=\"&#xD800;\"/>" + end},
        {"character beyond Unicode", fields + "<ROW S=\"&#1114112;\"/>" + end},
        {"bad base64", fields + "<ROW X=\"AB*C\"/>" + end},
        {"truncated base64", fields + "<ROW X=\"A\"/>" + end},
        {"bad RowState", fields + "<ROW RowState=\"x\"/>" + end},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"EBCDIC\"?><DATAPACKET/>"},
    };
    for (const auto& c : cases) {
        try {
            ReadXmlPacket(c.Xml);
            // Reached only when the read returned normally. The failure is recorded without
            // leaving the loop, so the remaining cases are still tried.
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EDatabaseError& e) {
            // The type alone is not enough: the message must also contain the common text for
            // invalid packets, which tells this error from other database errors.
            EXPECT_NE(std::string(e.what()).find("Pacote de dados inválido"), std::string::npos)
                << c.Name << ": " << e.what();
        } catch (const std::exception& e) {
            // Another standard exception is reported under the name of its case. Left uncaught, it
            // would end the test and hide the cases that follow.
            ADD_FAILURE() << c.Name << ": not an EDatabaseError: " << e.what();
        }
    }
}

// Rows in the plain form are read straight from the text, anything else through the whole
// parser; every spelling XML allows gives the same table, and what XML forbids raises either way.
TEST(XmlPacket, RowsInEveryFormXmlAllowsReadAlike) {
    // The head stops before ROWDATA, so the cases can vary that element and everything after it.
    const std::string head = "<?xml version=\"1.0\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                             "<FIELD attrname=\"I\" fieldtype=\"i4\"/><FIELD attrname=\"S\" fieldtype=\"string\" "
                             "WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA>";
    const std::string plain = head + "<ROWDATA><ROW I=\"1\" S=\"a&amp;b\"/><ROW I=\"2\"/></ROWDATA></DATAPACKET>";
    const TDataTable expected = ReadXmlPacket(plain);
    // The plain packet is checked by itself first; without this, a reader that lost rows in every
    // form would still find all the tables equal.
    ASSERT_EQ(expected.RowCount(), 2u);
    EXPECT_EQ(expected.GetString(0, 1), "a&b");
    // The variants differ in quotes, blanks around '=', separate end tags, comments and the case
    // of tags. The last has "<ROWDATA>" inside a comment before the root, which a simple search
    // for that tag would take for the start of the rows.
    const std::string same[] = {
        head + "<ROWDATA>\r\n  <ROW I='1' S='a&amp;b' />\r\n  <ROW\n I = \"2\"></ROW>\n</ROWDATA>\n</DATAPACKET>\n",
        head + "<ROWDATA><!-- linhas --><ROW I=\"1\" S=\"a&amp;b\"/><ROW I=\"2\"/></ROWDATA></DATAPACKET>",
        head + "<ROWDATA><ROW I=\"1\" S=\"a&amp;b\"/><ROW I=\"2\"/></ROWDATA></DATAPACKET><!-- fim -->",
        head + "<rowdata><ROW I=\"1\" S=\"a&amp;b\"/><row I=\"2\"/></rowdata></DATAPACKET>",
        "<!-- <ROWDATA> --><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"I\" fieldtype=\"i4\"/><FIELD "
        "attrname=\"S\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS></METADATA><ROWDATA><ROW I=\"1\" "
        "S=\"a&amp;b\"/><ROW I=\"2\"/></ROWDATA></DATAPACKET>",
    };
    // A '<' in a value or text after the root: the whole parser lets them pass, and so does the reader.
    for (const std::string& xml :
         {head + "<ROWDATA><ROW I=\"1\" S=\"a&amp;b\"/><ROW I=\"2\" S=\"<\"/></ROWDATA></DATAPACKET>", plain + "\nfim"})
        EXPECT_EQ(ReadXmlPacket(xml).RowCount(), 2u) << xml;
    for (const std::string& xml : same) EXPECT_TRUE(ReadXmlPacket(xml).SameContent(expected)) << xml;
    // In order: no blank between two attributes, a value whose quote never closes, a ROW without
    // its end, then ROWDATA and the root left open. In the last two every row is complete, so the
    // reader must check what follows the rows as well.
    const std::string wrong[] = {
        head + "<ROWDATA><ROW I=\"1\"S=\"x\"/></ROWDATA></DATAPACKET>",
        head + "<ROWDATA><ROW I=\"1/></ROWDATA></DATAPACKET>",
        head + "<ROWDATA><ROW I=\"1\"></ROWDATA></DATAPACKET>",
        head + "<ROWDATA><ROW I=\"1\"/></DATAPACKET>",
        head + "<ROWDATA><ROW I=\"1\"/></ROWDATA>",
    };
    for (const std::string& xml : wrong) EXPECT_THROW(ReadXmlPacket(xml), EDatabaseError) << xml;
}

} // namespace
} // namespace kalvo
