// Seeds of mpegts_fuzz: transport streams with a program association, program maps with
// descriptors, service descriptions, PES starts with PCRs and a map version that drops a
// stream; and one whose service description comes in two sections, repeated, with an event
// table, beside AC-3 and ADTS frames; ADTS under an MPEG audio stream type; behind the two bytes of the chunk size.
#include <vector>

#include "tests/fixtures/aac_writer.h"
#include "tests/fixtures/ac3_writer.h"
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

    // Audio PES packets of one frame each: AC-3 (a parser that counts every frame it is given)
    // and ADTS; the service description's sections, the second announcing events, and an
    // event table, each repeated.
    const auto audio = [](const Bytes& frame) {
        Bytes packet = {0x00, 0x00, 0x01, 0xC0, static_cast<uint8_t>((frame.size() + 8) >> 8),
                        static_cast<uint8_t>(frame.size() + 8), 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        packet.insert(packet.end(), frame.begin(), frame.end());
        return packet;
    };
    const Bytes ac3 = audio(MakeAc3Frame({}));
    const Bytes adts = audio(MakeAdts({MakeAacRawBlock({})}, 3, 2));
    const auto section = [](const Bytes& whole) {
        Bytes payload = {0x00};
        payload.insert(payload.end(), whole.begin(), whole.end());
        return payload;
    };
    const Bytes sdt0 = section(MakeLongSection(0x42, 1, 0, {0x00, 0x01, 0xFF}, 0, 1));
    const Bytes sdt1 = section(MakeLongSection(0x42, 1, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFD, 0xF0, 0x05, 0x48, 0x03,
                                                            0x01, 0x00, 0x00}, 1, 1));
    const Bytes eit = section(MakeLongSection(0x4E, 1, 0, {0x00, 0x01, 0x00, 0x01, 0x00, 0x4E, 0x00, 0x05, 0xD9, 0x36,
                                                           0x20, 0x05, 0x00, 0x01, 0x30, 0x00, 0x80, 0x00}));
    std::vector<std::vector<uint8_t>> counted = {
        Packet(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Packet(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x81, 0x101, {}}, {0x0F, 0x102, {}}})),
    };
    for (int round = 0; round < 3; ++round) {
        counted.push_back(Packet(0x11, sdt0));
        counted.push_back(Packet(0x101, Bytes(ac3.begin(), ac3.begin() + 176), true, true));
        counted.push_back(Packet(0x101, Bytes(ac3.begin() + 176, ac3.end()), false));
        counted.push_back(Packet(0x102, adts));
        counted.push_back(Packet(0x11, sdt1));
        counted.push_back(Packet(0x12, eit));
    }
    for (int k = 0; k < 8; ++k) counted.push_back(MakeTsPacket(TsPacketDesc{}));
    const Bytes services = LayOutTsPackets(counted, 0, 0);
    for (uint8_t chunk : {0xFF, 0x5E}) {
        Bytes seed = {0x00, chunk};
        seed.insert(seed.end(), services.begin(), services.end());
        folder.Write("services_counted_audio_" + std::to_string(chunk), seed);
    }

    // ADTS under an MPEG audio stream type (the payload's sync chooses AAC), one clock
    // reference only.
    std::vector<std::vector<uint8_t>> typed = {
        Packet(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Packet(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x04, 0x101, {}}})),
        Packet(0x101, adts, true, true),
        Packet(0x101, adts),
    };
    for (int k = 0; k < 8; ++k) typed.push_back(MakeTsPacket(TsPacketDesc{}));
    Bytes seed = {0x00, 0xFF};
    const Bytes stream04 = LayOutTsPackets(typed, 0, 0);
    seed.insert(seed.end(), stream04.begin(), stream04.end());
    folder.Write("adts_as_mpeg_audio", seed);
}

const FuzzSeeds::Registration registration("mpegts_fuzz", WriteMpegTsSeeds);

}  // namespace
