/*
 * Tells the forms of a data packet apart by their first bytes and hands the bytes to the matching
 * reader, raising an error when neither form fits. It also gathers, over batches of rows, which
 * text columns hold a character that code page 1252 lacks. That scan is separate from reading: its
 * result is for the writers, which need it before they encode such columns.
 */
#include "platform/db/DataPacket.h"

#include <cstring>

#include "platform/app/CodePage1252.h"
#include "platform/db/BinaryPacket.h"
#include "platform/db/PacketCommon.h"

namespace kalvo {

TPacketTextScan::TPacketTextScan(const TFieldDefs& fields) : FScanned(fields.size()), FWide(fields.size()) {
    for (std::size_t col = 0; col < fields.size(); ++col)
        FScanned[col] = StorageKindOf(fields[col].DataType) == TStorageKind::String;
}

void TPacketTextScan::Add(const TDataTable& rows) {
    for (std::size_t col = 0; col < FScanned.size(); ++col) {
        if (!FScanned[col]) continue;
        for (std::size_t row = 0; row < rows.RowCount(); ++row) {
            if (!rows.IsNull(row, col) && !FitsCp1252(rows.GetString(row, col))) {
                // One such text settles the column for good, so this and later batches skip it.
                FWide[col] = true;
                FScanned[col] = false;
                break;
            }
        }
    }
}

TPacketForm DetectPacketForm(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), binpacket::Magic, 4) == 0) return TPacketForm::Binary;
    // UTF-16 with a byte order mark: '<' is one of its first code units after blanks.
    if (bytes.size() >= 4 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // Offset of the low byte within a code unit: FF FE 3C 00 gives low 0 and FE FF 00 3C gives
        // low 1, and both yield c = '<' with high = 0.
        const std::size_t low = bytes[0] == 0xFF ? 0 : 1;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const std::uint8_t c = bytes[i + low], high = bytes[i + 1 - low];
            if (high != 0) break;
            if (c == '<') return TPacketForm::Xml;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        }
        return TPacketForm::Unknown;
    }
    std::size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    if (i < bytes.size() && bytes[i] == '<') return TPacketForm::Xml;
    return TPacketForm::Unknown;
}

TDataTable ReadPacket(std::span<const std::uint8_t> bytes) {
    switch (DetectPacketForm(bytes)) {
    case TPacketForm::Binary: return ReadBinaryPacket(bytes);
    case TPacketForm::Xml:
        return ReadXmlPacket(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case TPacketForm::Unknown: break;
    }
    // Empty input is also detected as Unknown, so it gets its own message here.
    if (bytes.empty()) packet::RaiseBadPacket("pacote vazio");
    packet::RaiseBadPacket("formato desconhecido (nem XML nem binário)");
}

} // namespace kalvo
