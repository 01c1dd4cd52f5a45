// Seeds of mpega_fuzz: MPEG audio frames of our own (layers 1 to 3, MPEG-1 / 2 / 2.5), a
// Xing header with a LAME tag, and tags before and after the frames. The first two bytes of
// each seed choose the target's chunk size and feeding mode.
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

Bytes Seed(uint8_t mode, uint8_t chunk, Bytes body) {
    body.insert(body.begin(), {mode, chunk});
    return body;
}

void WriteMpegaSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("layer3", Seed(0x01, 0x00, Frames(0xFFFB9040, 12)));
    folder.Write("layer2_nested", Seed(0x81, 0x40, Frames(0xFFFDA400, 8)));
    folder.Write("layer1", Seed(0x00, 0x10, Frames(0xFFFFC400, 8)));
    folder.Write("mpeg2", Seed(0x02, 0x00, Frames(0xFFF38000, 10)));
    folder.Write("mpeg25", Seed(0x02, 0x00, Frames(0xFFE38000, 10)));

    Bytes xing = Frames(0xFFFB9040, 12);
    std::memcpy(xing.data() + 36, "Xing\x00\x00\x00\x1F\x00\x00\x00\x0B\x00\x00\x13\x8B", 16);
    std::memcpy(xing.data() + 36 + 120, "LAME3.100\x24\xC3", 11);
    folder.Write("xing_lame", Seed(0x04, 0x00, xing));

    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    const Bytes frames = Frames(0xFFFB9240, 6);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    Bytes id3v1(128, ' ');
    std::memcpy(id3v1.data(), "TAG", 3);
    tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());
    folder.Write("id3_tags", Seed(0x01, 0x11, tagged));
}

const FuzzSeeds::Registration registration("mpega_fuzz", WriteMpegaSeeds);

}  // namespace
