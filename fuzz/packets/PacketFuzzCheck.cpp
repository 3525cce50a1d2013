#include "fuzz/packets/PacketFuzzCheck.h"

#include <cstdlib>

#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace kalvo {

void CheckRewrites(const TDataTable& table) {
    TBytes bin;
    try {
        bin = WriteBinaryPacket(table);
    } catch (const EDatabaseError&) {
        return; // e.g. a name longer than the binary form holds
    }
    try {
        const TDataTable again = ReadBinaryPacket(bin);
        if (WriteBinaryPacket(again) != bin) std::abort();
        const std::string xml = WriteXmlPacket(again, TXmlEncoding::Utf8);
        const TDataTable fromXml = ReadXmlPacket(xml);
        if (WriteXmlPacket(fromXml, TXmlEncoding::Utf8) != xml) std::abort();
    } catch (const Exception&) {
        std::abort(); // what we wrote must load
    }
}

} // namespace kalvo
