// Seeds of swf_fuzz: plain and compressed movies with sound, sound-stream and video-stream
// tags, a sprite and a long-form tag, behind the two bytes of the chunk size.
#include <vector>

#include "tests/fixtures/swf_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

std::vector<uint8_t> Seed(uint8_t chunk, const SwfBytes& file) {
    std::vector<uint8_t> b = {0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void WriteSwfSeeds(FuzzSeeds::SeedFolder& folder) {
    SwfMovie movie;
    movie.tags = {
        SwfTag(14, SwfDefineSound(7, 0x2E, 44100)),
        SwfTag(45, SwfSoundStreamHead(0x1B, 1470)),
        SwfTag(61, SwfBytes(100, 0x11), true),
        SwfTag(60, SwfDefineVideoStream(3, 250, 320, 240, 4)),
        SwfTag(39, SwfDefineSprite(9, 1, {SwfTag(1, {}), SwfTag(18, SwfSoundStreamHead(0x0C, 100))})),
    };
    folder.Write("plain", Seed(255, WriteSwf(movie)));
    folder.Write("plain_small_chunks", Seed(3, WriteSwf(movie)));
    folder.Write("compressed", Seed(255, WriteSwf(movie, true)));
    movie.version = 8;
    movie.rate[0] = 0x80;
    movie.rate[1] = 0x0C;
    folder.Write("compressed_v8_small_chunks", Seed(9, WriteSwf(movie, true)));
}

const FuzzSeeds::Registration registration("swf_fuzz", WriteSwfSeeds);

}  // namespace
