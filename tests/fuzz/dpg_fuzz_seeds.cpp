// Seeds of dpg_fuzz: DPG headers locating MPEG audio frames of our own and a small MPEG video
// block (audio first, video first, a block past the end), behind the two bytes of the chunk
// size.
#include <cstring>
#include <vector>

#include "parsers/audio/file_mpega.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frames(uint32_t header, size_t count) {
    const uint8_t h[4] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                          static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    Bytes frame(LumoraLib::MpegAudioFrameLengthAt(h), 0x5A);
    std::memcpy(frame.data(), h, 4);
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Dpg(uint8_t chunk, bool videoFirst, uint32_t audioSizeExtra) {
    const Bytes audio = Frames(0xFFFDA400, 6);  // MPEG-1 layer 2
    const Bytes video = {0, 0, 1, 0xB3, 0x10, 0x00, 0xC0, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB8,
                         0, 8, 0, 0, 0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
    const uint32_t a = static_cast<uint32_t>(audio.size()), v = static_cast<uint32_t>(video.size());
    Bytes b = {0, chunk, 'D', 'P', 'G', '0'};
    for (uint32_t x : {12u, 24u << 8, 32000u, 0u, videoFirst ? 36 + v : 36u, a + audioSizeExtra,
                       videoFirst ? 36u : 36 + a, v})
        PutLe32(b, x);
    const Bytes& one = videoFirst ? video : audio;
    const Bytes& two = videoFirst ? audio : video;
    b.insert(b.end(), one.begin(), one.end());
    b.insert(b.end(), two.begin(), two.end());
    return b;
}

void WriteDpgSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("audio_first", Dpg(255, false, 0));
    folder.Write("audio_first_small_chunks", Dpg(7, false, 0));
    folder.Write("video_first", Dpg(100, true, 0));
    folder.Write("audio_past_end", Dpg(255, false, 100000));
}

const FuzzSeeds::Registration registration("dpg_fuzz", WriteDpgSeeds);

}  // namespace
