// Arbitrary bytes into the XML packet reader: it loads them or raises EDatabaseError, and what it
// loads survives our writers. An input whose first byte is odd is wrapped as the rows of a packet
// that declares a field of every type, so the fuzzer reaches the value parsers quickly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/packets/PacketFuzzCheck.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace {

constexpr const char* Head =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"I\" fieldtype=\"i4\"/><FIELD attrname=\"S\" fieldtype=\"i2\"/>"
    "<FIELD attrname=\"W\" fieldtype=\"ui2\"/><FIELD attrname=\"L\" fieldtype=\"i8\"/>"
    "<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"8\"/><FIELD attrname=\"U\" fieldtype=\"string.uni\" "
    "WIDTH=\"8\"/>"
    "<FIELD attrname=\"F\" fieldtype=\"r8\"/><FIELD attrname=\"M\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
    "<FIELD attrname=\"X\" fieldtype=\"fixed\" DECIMALS=\"2\"/><FIELD attrname=\"B\" fieldtype=\"boolean\"/>"
    "<FIELD attrname=\"D\" fieldtype=\"date\"/><FIELD attrname=\"T\" fieldtype=\"time\"/>"
    "<FIELD attrname=\"DT\" fieldtype=\"dateTime\"/><FIELD attrname=\"TS\" fieldtype=\"SQLdateTime\"/>"
    "<FIELD attrname=\"O\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/><FIELD attrname=\"OW\" fieldtype=\"bin.hex\" "
    "SUBTYPE=\"WideText\"/>"
    "<FIELD attrname=\"BL\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA>";
constexpr const char* Tail = "</ROWDATA></DATAPACKET>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvo;
    if (size == 0) return 0;
    std::string xml;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        xml = std::string(Head) + std::string(rest) + Tail;
    else
        xml = std::string(rest);
    try {
        const TDataTable table = ReadXmlPacket(xml);
        CheckRewrites(table);
    } catch (const EDatabaseError&) {}
    return 0;
}
