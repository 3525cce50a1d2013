// Packets written in pieces, batch by batch, as the application server streams them: the pieces
// joined are the bytes of the whole-table writers, whichever batch holds the row that decides a
// column's encoding.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/DataPacket.h"

namespace kalvo {
namespace {

// Twenty rows of an answer's usual columns, nulls among them; `wideRow` (when given) puts text
// that code page 1252 cannot hold into the string and the memo column of that row only.
TDataTable AnswerTable(int wideRow) {
    TDataTable t({
        {"ID", TFieldType::ftInteger, 0, true},
        {"NOME", TFieldType::ftString, 30},
        {"PRECO", TFieldType::ftBCD, 2},
        {"VALOR", TFieldType::ftFloat},
        {"DATA", TFieldType::ftDate},
        {"OBS", TFieldType::ftMemo},
        {"FOTO", TFieldType::ftBlob},
        {"GRANDE", TFieldType::ftLargeint},
    });
    for (int i = 0; i < 20; ++i) {
        const std::size_t r = t.AddRow();
        t.SetInt32(r, 0, i);
        if (i % 5 != 3)
            t.SetString(r, 1,
                        "Cal\xC3\xA7"
                        "ado " +
                            std::to_string(i) + " <\"&>");
        t.SetDecimal(r, 2, i * 125 - 1000);
        if (i % 4 != 1) t.SetDouble(r, 3, i / 3.0);
        t.SetDateTime(r, 4, EncodeDate(2024, 1 + i % 12, 1 + i));
        if (i % 3 != 2) t.SetString(r, 5, "linha\r\n" + std::to_string(i) + " \xE2\x82\xAC");
        if (i % 2 == 0) t.SetBytes(r, 6, TBytes(static_cast<std::size_t>(i), static_cast<std::uint8_t>(i)));
        t.SetInt64(r, 7, (std::int64_t{1} << 40) * i);
    }
    if (wideRow >= 0) {
        const auto r = static_cast<std::size_t>(wideRow);
        t.SetString(r, 1, "\xCE\xA9mega \xE4\xB8\xAD");
        t.SetString(r, 5, "\xE4\xB8\xAD\xE6\x96\x87 memo");
    }
    return t;
}

// The rows [from, to) as a table of their own.
TDataTable Slice(const TDataTable& t, std::size_t from, std::size_t to) {
    TDataTable part(t.Fields());
    for (std::size_t row = from; row < to; ++row) {
        const std::size_t r = part.AddRow();
        for (std::size_t col = 0; col < t.FieldCount(); ++col) part.Set(r, col, t.Get(row, col));
    }
    return part;
}

TEST(PacketPieces, JoinedPiecesAreTheWholeTablesPacketForEveryBatchSize) {
    for (int wideRow : {-1, 0, 19}) {
        const TDataTable table = AnswerTable(wideRow);
        const std::string wholeXml = WriteXmlPacket(table);
        const std::string wholeUtf8 = WriteXmlPacket(table, TXmlEncoding::Utf8);
        const TBytes wholeBinary = WriteBinaryPacket(table);
        for (std::size_t batch : {1u, 3u, 7u, 19u, 20u}) {
            SCOPED_TRACE("wide row " + std::to_string(wideRow) + ", batches of " + std::to_string(batch));
            std::vector<TDataTable> batches;
            for (std::size_t from = 0; from < table.RowCount(); from += batch)
                batches.push_back(Slice(table, from, std::min(table.RowCount(), from + batch)));
            batches.push_back(TDataTable(table.Fields())); // an empty last batch, as a fetch can end

            TPacketTextScan scan(table.Fields());
            for (const TDataTable& b : batches) scan.Add(b);
            for (TXmlEncoding encoding : {TXmlEncoding::Default, TXmlEncoding::Utf8}) {
                TXmlPacketPieces xml(table.Fields(), {}, encoding, scan.Wide());
                std::string joined;
                xml.Head(joined);
                for (const TDataTable& b : batches) xml.Rows(b, joined);
                TXmlPacketPieces::Tail(joined);
                EXPECT_EQ(joined, encoding == TXmlEncoding::Utf8 ? wholeUtf8 : wholeXml);
            }
            TBinaryPacketPieces binary(table.Fields(), {}, scan.Wide());
            TBytes joined;
            binary.Head(table.RowCount(), joined);
            for (const TDataTable& b : batches) binary.Records(b, joined);
            EXPECT_EQ(joined, wholeBinary);
        }
    }
    // The case that needs the scan: text only the last row holds changes both forms' heads.
    EXPECT_NE(WriteBinaryPacket(AnswerTable(19)).size(), WriteBinaryPacket(AnswerTable(-1)).size());
    EXPECT_NE(WriteXmlPacket(AnswerTable(19)).find("WideText"), std::string::npos);
    EXPECT_EQ(WriteXmlPacket(AnswerTable(-1)).find("WideText"), std::string::npos);
}

TEST(PacketPieces, OnlyMemoColumnsMakeTheXmlFormWaitForItsRows) {
    EXPECT_FALSE(TXmlPacketPieces::NeedsTextScan(
        {{"A", TFieldType::ftString, 10}, {"B", TFieldType::ftWideString, 10}, {"C", TFieldType::ftBlob}}));
    EXPECT_TRUE(TXmlPacketPieces::NeedsTextScan({{"A", TFieldType::ftInteger}, {"M", TFieldType::ftMemo}}));
    // Without memo columns the head written before any row is the whole writer's head.
    const TDataTable table = AnswerTable(7);
    TFieldDefs noMemo = table.Fields();
    noMemo.erase(noMemo.begin() + 5);
    TDataTable rows(noMemo);
    const std::string whole = WriteXmlPacket(rows);
    TXmlPacketPieces xml(noMemo, {}, TXmlEncoding::Default, {});
    std::string head;
    xml.Head(head);
    EXPECT_EQ(whole.substr(0, head.size()), head);
}

} // namespace
} // namespace kalvo
