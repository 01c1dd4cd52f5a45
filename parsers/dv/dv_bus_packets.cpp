#include "parsers/dv/dv_bus_packets.h"

#include <algorithm>
#include <cstring>

#include "parsers/dv/dif_sequence_start.h"

namespace LumoraLib {

bool DvBusPackets::StartsSequence(const uint8_t* s) {
    if (!IsHeader(s) || !IsHeader(s + kPacketBytes)) return false;
    uint8_t joined[DifSequenceStart::kPatternBytes];
    std::memcpy(joined, s + kHeaderBytes, kPayloadBytes);
    std::memcpy(joined + kPayloadBytes, s + kPacketBytes + kHeaderBytes, sizeof joined - kPayloadBytes);
    return DifSequenceStart::Matches(joined);
}

size_t DvBusPackets::Strip(const uint8_t* in, size_t size, std::vector<uint8_t>& out, size_t most) {
    size_t at = 0;
    while (Reading && at < size) {
        if (Offset < kHeaderBytes) {
            const size_t take = std::min(kHeaderBytes - Offset, size - at);
            std::memcpy(HeaderBytes + Offset, in + at, take);
            if (Offset + take < kHeaderBytes) {
                Offset += take;
                at += take;
                break;  // the rest of the header comes with the next bytes
            }
            if (!IsHeader(HeaderBytes)) {
                // No header where one belongs: the packets ended before it, and these bytes are
                // the stream's own: those of this call are not taken, those of earlier calls are
                // given back (TakeBack).
                Reading = false;
                Returned = Offset;
                Offset = 0;
                break;
            }
            Offset = kHeaderBytes;
            at += take;
            continue;
        }
        if (most == 0) break;
        const size_t take = std::min({kPacketBytes - Offset, size - at, most});
        out.insert(out.end(), in + at, in + at + take);
        Offset += take;
        at += take;
        most -= take;
        if (Offset == kPacketBytes) Offset = 0;
    }
    return at;
}

}  // namespace LumoraLib
