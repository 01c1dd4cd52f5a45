// DvBusPackets: DIF blocks as a capture that kept the bus packets' headers wrote them.
//
// Over the IEEE 1394 bus a DV stream travels in packets of 480 bytes (six DIF blocks), each
// behind an 8-byte header (its CIP header: source node, data block size 120 quadlets, counter,
// format DV, the 50/60 and STYPE bits, time stamp). A capture tool that writes the packets as
// they came leaves that header before every six blocks: the blocks are all there, only not
// where a DIF stream puts them. The header is recognised by what the format fixes in it (the
// block size 0x78, no fractions and no source packet header, end of header 1 and format DV),
// which the ID of a DIF block cannot carry (a header block's byte 4 has its top five bits set).
//
// While packets are read, Strip passes over each header and hands on the payloads, so that the
// frames are the blocks they hold. A sequence starts a packet (a sequence is 25 packets), so the
// start of one in packets is a header, the sequence's first six blocks, a header and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LumoraLib {

class DvBusPackets {
public:
    static constexpr size_t kHeaderBytes = 8;
    static constexpr size_t kPayloadBytes = 480;
    static constexpr size_t kPacketBytes = kHeaderBytes + kPayloadBytes;
    // Bytes StartsSequence looks at: a packet, a header and the two blocks that complete the
    // eight of a sequence start.
    static constexpr size_t kSequenceStartBytes = kPacketBytes + kHeaderBytes + 2 * 80;

    // Whether the 8 bytes at `p` are a bus packet header of DV.
    static bool IsHeader(const uint8_t* p) {
        return (p[0] & 0xC0) == 0 && p[1] == 0x78 && p[2] == 0 && p[4] == 0x80;
    }
    // Whether the kSequenceStartBytes bytes at `s` start a DIF sequence in packets.
    static bool StartsSequence(const uint8_t* s);

    bool Active() const { return Reading; }
    // The bytes handed next begin with a packet header.
    void Begin() {
        Reading = true;
        Offset = 0;
        Returned = 0;
    }
    // Packets are no longer read (a jump, or what follows is not packets).
    void End() {
        Reading = false;
        Offset = 0;
        Returned = 0;
    }
    // Appends to `out` the payload bytes of in[0, size) and returns how many bytes were taken:
    // all of them, or those before the place of a header that holds none (the stream goes on
    // without packets there, and Active() turns false). A header cut by the end of `in` is kept
    // for the next call; a payload cut by it is handed on as far as it goes.
    // At most `most` payload bytes are handed on.
    size_t Strip(const uint8_t* in, size_t size, std::vector<uint8_t>& out, size_t most = ~size_t{0});
    // Once the packets ended: the first bytes of the stream after them that earlier calls took
    // as the start of a header (at most 7), or none; `bytes` points at them until the next call.
    size_t TakeBack(const uint8_t*& bytes) {
        bytes = HeaderBytes;
        const size_t n = Reading ? 0 : Returned;
        Returned = 0;
        return n;
    }

private:
    bool Reading = false;
    // Position in the current packet: 0-7 in its header, 8-487 in its payload.
    size_t Offset = 0;
    uint8_t HeaderBytes[kHeaderBytes] = {};
    size_t Returned = 0;  // bytes of HeaderBytes TakeBack gives
};

}  // namespace LumoraLib
