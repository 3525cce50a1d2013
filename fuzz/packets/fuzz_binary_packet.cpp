// Arbitrary bytes into the binary packet reader: it loads them or raises EDatabaseError, never
// reads past the input or allocates from an unchecked length, and what it loads survives our
// writers. An input whose first byte is odd is appended as records to a valid header that declares
// a field of every type, so the fuzzer reaches the value readers quickly.
#include <cstddef>
#include <cstdint>

#include "fuzz/packets/PacketFuzzCheck.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"

namespace {

kalvo::TBytes Header() {
    using namespace kalvo;
    const TDataTable t({{"I", TFieldType::ftInteger},
                        {"S", TFieldType::ftSmallint},
                        {"W", TFieldType::ftWord},
                        {"L", TFieldType::ftLargeint},
                        {"N", TFieldType::ftString, 8},
                        {"U", TFieldType::ftWideString, 8},
                        {"F", TFieldType::ftFloat},
                        {"X", TFieldType::ftBCD, 2},
                        {"B", TFieldType::ftBoolean},
                        {"D", TFieldType::ftDate},
                        {"T", TFieldType::ftTime},
                        {"DT", TFieldType::ftDateTime},
                        {"O", TFieldType::ftMemo},
                        {"BL", TFieldType::ftBlob}});
    return WriteBinaryPacket(t); // no records: the header alone
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvo;
    if (size == 0) return 0;
    TBytes packet;
    if (data[0] & 1) {
        static const TBytes header = Header();
        packet = header;
        // The record count follows the field count; take it from the input's second byte.
        packet[14] = size > 1 ? data[1] : 0;
        packet.insert(packet.end(), data + 2 < data + size ? data + 2 : data + size, data + size);
    } else {
        packet.assign(data + 1, data + size);
    }
    try {
        const TDataTable table = ReadBinaryPacket(packet);
        CheckRewrites(table);
    } catch (const EDatabaseError&) {}
    return 0;
}
