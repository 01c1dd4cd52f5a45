// Seeds of mpegts_fuzz: transport streams with a program association, program maps with
// descriptors, service descriptions, PES starts with PCRs and a map version that drops a
// stream, behind the two bytes of the chunk size.
#include <vector>

#include "tests/fixtures/ts_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;
using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> Packet(uint16_t pid, const Bytes& payload, bool start = true, bool pcr = false) {
    TsPacketDesc packet;
    packet.pid = pid;
    packet.payloadStart = start;
    packet.payload = payload;
    if (pcr) packet.pcr = 27000000;
    return MakeTsPacket(packet);
}

void WriteMpegTsSeeds(FuzzSeeds::SeedFolder& folder) {
    const Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    Bytes sdt = MakeLongSection(0x42, 1, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0xF0, 0x0B, 0x48, 0x09, 0x01, 0x03,
                                             'A', 'B', 'C', 0x03, 'X', 'Y', 'Z'});
    sdt.insert(sdt.begin(), 0x00);
    std::vector<std::vector<uint8_t>> packets = {
        Packet(0, MakePatPayload(1, 0, 0, {{1, 0x100}, {2, 0x200}})),
        Packet(0x100, MakePmtPayload(1, 0, 0x101, {0x05, 0x04, 'H', 'D', 'M', 'V'},
                                     {{0x02, 0x101, {}}, {0x81, 0x102, {0x0A, 0x04, 'f', 'r', 'e', 0}}})),
        Packet(0x200, MakePmtPayload(2, 0, 0x1FFF, {}, {{0x06, 0x201, {0x59, 0x08, 'g', 'e', 'r', 0x10, 0, 1, 0, 1}}})),
        Packet(0x11, sdt),
        Packet(0x101, pes, true, true),
        Packet(0x102, pes),
        Packet(0x201, pes),
        Packet(0x100, MakePmtPayload(1, 1, 0x101, {}, {{0x02, 0x101, {}}})),
        Packet(0x101, pes, true, true),
    };
    for (int k = 0; k < 8; ++k) packets.push_back(MakeTsPacket(TsPacketDesc{}));
    const Bytes stream = LayOutTsPackets(packets, 0, 0);
    for (uint8_t chunk : {0xFF, 0xBC, 0x07}) {
        Bytes seed = {0x00, chunk};
        seed.insert(seed.end(), stream.begin(), stream.end());
        folder.Write("programs_" + std::to_string(chunk), seed);
    }
}

const FuzzSeeds::Registration registration("mpegts_fuzz", WriteMpegTsSeeds);

}  // namespace
