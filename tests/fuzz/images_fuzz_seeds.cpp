// Seeds of images_fuzz: small PNG, GIF and BMP files behind the parser byte (see images_fuzz.cpp)
// and the two bytes of the chunk size.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Be32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The parser byte indexes kParsers in images_fuzz.cpp (0 PNG, 1 GIF, 2 BMP, 3 JPEG), so reordering
// that table sends these seeds to other parsers.
Bytes Seed(uint8_t parser, uint8_t chunk, const Bytes& file) {
    Bytes b = {parser, 0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

Bytes Png() {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A chunk length counts only the data, not the type or the CRC: 13 here, 5 for IDAT, 0 for
    // IEND. The CRC fields hold fixed bytes, not computed sums.
    Be32(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    Be32(b, 16);
    Be32(b, 9);
    b.insert(b.end(), {8, 6, 0, 0, 0, 1, 2, 3, 4});
    Be32(b, 5);
    b.insert(b.end(), {'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 0, 0, 0, 0});
    Be32(b, 0);
    b.insert(b.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
    return b;
}

Bytes Gif() {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 9, 0, 0x81, 0, 0};
    // Flag byte 0x81 announces a global colour table of 4 entries, 3 bytes each, hence 12 bytes.
    b.resize(b.size() + 12, 0x40);
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 16, 0, 9, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return b;
}

Bytes Bmp(uint32_t headerSize) {
    Bytes b = {'B', 'M'};
    // Two rows of two 24-bit pixels take 6 bytes each, padded to 8, which gives the 16. A 40-byte
    // header puts the pixels at 54 in a 70-byte file.
    Le32(b, 14 + headerSize + 16);
    Le32(b, 0);
    Le32(b, 14 + headerSize);
    Le32(b, headerSize);
    Le32(b, 2);
    Le32(b, 2);
    b.insert(b.end(), {1, 0, 24, 0});
    Le32(b, 0);
    // Zero-fills the rest of the header and the pixels.
    b.resize(14 + headerSize + 16, 0);
    return b;
}

Bytes Jpeg() {
    // The scan data holds both a stuffed FF 00 and a restart marker FF D0, neither of which ends
    // the image; FF D9 does.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'A', 'V', 'I', '1', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x21, 0, 2, 0x11, 0, 3, 0x11, 0,
               0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0xFF, 0xD0, 0x34, 0xFF, 0xD9};
    return b;
}

// A 64 x 48 reference grid; the image starts at the offsets given.
Bytes J2k(uint32_t xOffset = 0, uint32_t yOffset = 0) {
    // Segment length 47 is 38 fixed bytes plus 3 for each of the three components.
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51, 0, 47, 0, 0};
    Be32(b, 64);
    Be32(b, 48);
    // The grid size includes the offset, so offsets 8 and 6 leave an image of 56 x 42.
    Be32(b, xOffset);
    Be32(b, yOffset);
    b.resize(b.size() + 16, 0);
    // Depth is stored minus one (7 means 8 bits); the second and third components are halved
    // horizontally.
    b.insert(b.end(), {0, 3, 7, 1, 1, 7, 2, 1, 7, 2, 1});
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 1, 5, 4, 4, 0, 1});
    // A tile-part length of zero means the data runs up to the end marker.
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x93, 1, 2, 0xFF, 3, 0xFF, 0xD9});
    return b;
}

void WriteImagesSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("png", Seed(0, 255, Png()));
    folder.Write("png_small_chunks", Seed(0, 7, Png()));
    folder.Write("gif", Seed(1, 255, Gif()));
    folder.Write("bmp_v3", Seed(2, 255, Bmp(40)));
    folder.Write("bmp_v5_small_chunks", Seed(2, 9, Bmp(124)));
    folder.Write("jpeg", Seed(3, 255, Jpeg()));
    folder.Write("jpeg_small_chunks", Seed(3, 3, Jpeg()));
    // JPEG 2000 codestreams go to the JPEG parser too, under index 3.
    folder.Write("j2k", Seed(3, 255, J2k()));
    folder.Write("j2k_offset", Seed(3, 255, J2k(8, 6)));
    folder.Write("j2k_small_chunks", Seed(3, 5, J2k()));
}

const FuzzSeeds::Registration registration("images_fuzz", WriteImagesSeeds);

}  // namespace
