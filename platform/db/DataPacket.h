#pragma once
// The client dataset's data packets, in their XML and binary forms. Readers raise EDatabaseError for
// malformed, truncated or hostile input and never allocate from an unchecked length.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/DataTable.h"

namespace kalvo {

enum class TXmlEncoding {
    Default, // no declaration; every non-ASCII character as &#NNN; of its code-page 1252 value
    Utf8,    // encoding="UTF-8"
};

TDataTable ReadXmlPacket(std::string_view xml);
std::string WriteXmlPacket(const TDataTable& table, TXmlEncoding encoding = TXmlEncoding::Default);

TDataTable ReadBinaryPacket(std::span<const std::uint8_t> bytes);
TBytes WriteBinaryPacket(const TDataTable& table);

// Writing a packet in pieces, for answers too large to hold at once: the rows come batch by batch
// (tables with the same fields), and the pieces joined give the bytes the whole-table writer gives
// for all the rows in one table.
//
// Both forms write a string or memo column whose text code page 1252 cannot hold as UTF-16, a choice
// made over every row: the scan gathers it batch by batch.
class TPacketTextScan {
public:
    explicit TPacketTextScan(const TFieldDefs& fields);
    void Add(const TDataTable& rows);
    const std::vector<bool>& Wide() const { return FWide; } // per column

private:
    std::vector<bool> FScanned; // text columns not yet known to need UTF-16
    std::vector<bool> FWide;
};

// The XML form: Head, Rows per batch, Tail. Only memo columns depend on the scan (`wide`), so a
// packet without them can be written before any row is known.
class TXmlPacketPieces {
public:
    TXmlPacketPieces(TFieldDefs fields, TPacketProperties properties, TXmlEncoding encoding,
                     const std::vector<bool>& wide);
    ~TXmlPacketPieces();
    static bool NeedsTextScan(const TFieldDefs& fields);
    void Head(std::string& out);
    void Rows(const TDataTable& rows, std::string& out);
    static void Tail(std::string& out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The binary form: the head holds the record count and the string encodings, so it needs the whole
// scan and the count before the first record goes out.
class TBinaryPacketPieces {
public:
    TBinaryPacketPieces(TFieldDefs fields, TPacketProperties properties, const std::vector<bool>& wide);
    ~TBinaryPacketPieces();
    void Head(std::size_t recordCount, TBytes& out);
    void Records(const TDataTable& rows, TBytes& out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

enum class TPacketForm { Xml, Binary, Unknown };
TPacketForm DetectPacketForm(std::span<const std::uint8_t> bytes);
// Either form, detected by the first bytes.
TDataTable ReadPacket(std::span<const std::uint8_t> bytes);

} // namespace kalvo
