// Seeds of aes3_fuzz: plain 16-bit words, words holding SMPTE 337M bursts (16-bit in both byte
// orders, 24-bit), an MXF AES3 element and SMPTE 302M packets.
#include <cstdint>
#include <vector>

#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/dts_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

// The mode byte and big must agree, since the target takes its byte order from the mode: 0x08 goes
// with low byte first, 0x24 with high byte first. The 16 gives calls of 1 + 16 * 64 = 1025 bytes,
// an odd size, so calls also end inside a word.
std::vector<uint8_t> Words(uint8_t mode, bool burst, bool big, size_t pairs) {
    std::vector<uint8_t> out = {mode, 16};
    for (size_t k = 0; k < pairs * 2; ++k) {
        uint16_t w = static_cast<uint16_t>(k * 2654435761u >> 7);
        // A burst header returns every 1536 words. Its length, 0x3000 bits, is 768 words, so the
        // rest of the period stays filler.
        if (burst && k % 1536 == 0) w = 0xF872;
        if (burst && k % 1536 == 1) w = 0x4E1F;
        if (burst && k % 1536 == 2) w = 28;
        if (burst && k % 1536 == 3) w = 0x3000;
        if (big) out.insert(out.end(), {uint8_t(w >> 8), uint8_t(w)});
        else out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
    }
    return out;
}

// Bursts of a real codec frame in 16-bit little-endian words, padded to the burst period.
std::vector<uint8_t> CodecBursts(uint8_t mode, uint8_t dataType, const std::vector<uint8_t>& frame, size_t period,
                                 int count) {
    std::vector<uint8_t> out = {mode, 40};
    for (int k = 0; k < count; ++k) {
        // The length field counts bits in 16 bits, so a frame must stay below 8192 bytes; 512
        // bytes give 4096, stored as 0x10, 0x00.
        std::vector<uint8_t> burst = {0xF8, 0x72, 0x4E, 0x1F, 0x00, dataType, uint8_t(frame.size() * 8 >> 8),
                                      uint8_t(frame.size() * 8)};
        burst.insert(burst.end(), frame.begin(), frame.end());
        // The period must hold the 8 header bytes and the frame, or this would cut the frame.
        burst.resize(period, 0);
        for (size_t i = 0; i + 1 < burst.size(); i += 2) out.insert(out.end(), {burst[i + 1], burst[i]});
    }
    return out;
}

void WriteAes3Seeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("ac3_bursts", CodecBursts(0x08, 1, QuillonFixtures::MakeAc3Frame({}), 6144, 4));
    QuillonFixtures::DtsCoreDesc dts;
    dts.frameSize = 512;
    folder.Write("dts_bursts_probed", CodecBursts(0x28, 11, QuillonFixtures::MakeDtsCoreFrame(dts), 2048, 6));
    folder.Write("pcm_nested", Words(0x08, false, false, 4000));
    folder.Write("burst_le_nested", Words(0x08, true, false, 3072));
    folder.Write("burst_be_probed", Words(0x24, true, true, 3072));
    std::vector<uint8_t> burst24 = {0x00, 8};
    for (uint32_t w : {0x96F872u, 0xA54E1Fu, 0x1C00u, 0x100000u}) burst24.insert(burst24.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)});
    // The 6000 includes the two target bytes.
    burst24.resize(6000, 0x11);
    folder.Write("burst24", burst24);
    std::vector<uint8_t> element = {0x01, 255, 0x00, 0x07, 0x80, 0x0F};
    // The 6404 bytes after the target's two fit in one call of 16321.
    element.resize(2 + 4 + 32 * 200, 0);
    folder.Write("mxf_element", element);
    std::vector<uint8_t> packets = {0x02, 10};
    for (int k = 0; k < 3; ++k) {
        packets.insert(packets.end(), {0x02, 0x58, 0x80, 0x10});
        // Only the 600 payload bytes count in the header's 0x0258. Calls of 641 bytes run across
        // the 604-byte packets.
        packets.resize(packets.size() + 600, uint8_t(0x5A + k));
    }
    folder.Write("smpte302m", packets);
}

const FuzzSeeds::Registration registration("aes3_fuzz", WriteAes3Seeds);

}  // namespace
