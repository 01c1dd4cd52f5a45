// Seeds of mpegv_fuzz: small MPEG-2 streams with captions, active format and encoder texts in
// their user data, MPEG-1 streams (one with extra information in its picture headers) and a
// progressive one, behind the three option bytes.
#include <vector>

#include "tests/fixtures/mpegv_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

// Puts the target's three option bytes before the stream. The read size is 1 plus the low 15 bits
// of the first two, so 0 and 5 give reads of 6 bytes; 0x80 in chunkHigh selects nested mode and
// adds nothing to the size.
std::vector<uint8_t> Seed(uint8_t chunkHigh, uint8_t chunkLow, uint8_t options, const std::vector<uint8_t>& es) {
    std::vector<uint8_t> b = {chunkHigh, chunkLow, options};
    b.insert(b.end(), es.begin(), es.end());
    return b;
}

void WriteMpegvSeeds(FuzzSeeds::SeedFolder& folder) {
    const std::vector<uint8_t> cc = {'G', 'A', '9', '4', 0x03, 0x42, 0xFF, 0xFC, 0x94, 0x29, 0xFC, 0xC1, 0x80, 0xFF};
    const std::vector<uint8_t> afd = {'D', 'T', 'G', '1', 0x41, 0xF8};
    const std::vector<uint8_t> scte = {0x03, 0x81, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint8_t> dvd = {'C', 'C', 0x01, 0xF8, 0x8A, 0xFF, 0x94, 0x29};
    const std::vector<uint8_t> text = {'e', 'n', 'c', 'o', 'd', 'e', 'd', ' ', 'b', 'y', ' ', 'T', 'M', 'P', 'G', 'E', 'n', 'c', ' ', '2'};
    // One stream serves the four seeds below, which differ only in how it is read.
    const std::vector<uint8_t> captions = MpegvSmallStream({cc, cc, cc, cc, scte, dvd, afd, text}, 3);
    folder.Write("captions_whole", Seed(0x7F, 0xFF, 0, captions));
    folder.Write("captions_small_reads", Seed(0, 5, 0, captions));
    folder.Write("captions_nested_macroblocks", Seed(0x80, 64, 1, captions));
    // Options 6 sets bits 1 and 2: ParseSpeed 0.5 with whole pictures per chunk, here in reads of
    // 201 bytes.
    folder.Write("captions_quick_whole_pictures", Seed(0, 200, 6, captions));

    // No sequence extension follows the sequence headers, which is what marks the stream as
    // MPEG-1. The header is repeated before each of the two groups, and picture numbers restart at
    // 0 in each.
    Es mpeg1;
    for (int g = 0; g < 2; ++g) {
        mpeg1.SequenceHeader(352, 288, 8, 3, 0x3FFFF);
        mpeg1.Gop(1, 2, 3, static_cast<uint8_t>(g));
        mpeg1.Picture(0, 1);
        mpeg1.Slice();
        mpeg1.Picture(1, 2);
        mpeg1.Slice();
    }
    mpeg1.SequenceEnd();
    folder.Write("mpeg1", Seed(0, 100, 0, mpeg1.data));

    // Picture headers with extra information bytes.
    Es extra;
    extra.SequenceHeader(160, 120, 1, 3);
    extra.Gop(0, 0, 0, 0);
    for (uint16_t k = 0; k < 3; ++k) {
        // The type is 1 + k, so the three pictures are I, P and B, each with two extra bytes.
        extra.Picture(k, static_cast<uint8_t>(1 + k), {0xFF, 0x00});
        extra.Slice();
    }
    folder.Write("mpeg1_extra_information", Seed(0, 100, 0, extra.data));

    Es progressive;
    progressive.SequenceHeader(1920, 1080, 3, 4);
    progressive.SequenceExtension(4, 4, true);
    for (uint16_t k = 0; k < 8; ++k) {
        progressive.Picture(k, k == 0 ? 1 : 2);
        // Has to stand between the picture header and its slice. The two middle flags swap on each
        // picture: true, false for even k and false, true for odd k.
        progressive.PictureCodingExtension(3, k % 2 == 0, k % 2 == 1, true);
        progressive.Slice();
    }
    folder.Write("progressive_pulldown", Seed(0, 255, 1, progressive.data));
}

const FuzzSeeds::Registration registration("mpegv_fuzz", WriteMpegvSeeds);

}  // namespace
