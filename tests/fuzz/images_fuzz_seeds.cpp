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

Bytes Seed(uint8_t parser, uint8_t chunk, const Bytes& file) {
    Bytes b = {parser, 0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

Bytes Png() {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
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
    b.resize(b.size() + 12, 0x40);
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 16, 0, 9, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return b;
}

Bytes Bmp(uint32_t headerSize) {
    Bytes b = {'B', 'M'};
    Le32(b, 14 + headerSize + 16);
    Le32(b, 0);
    Le32(b, 14 + headerSize);
    Le32(b, headerSize);
    Le32(b, 2);
    Le32(b, 2);
    b.insert(b.end(), {1, 0, 24, 0});
    Le32(b, 0);
    b.resize(14 + headerSize + 16, 0);
    return b;
}

void WriteImagesSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("png", Seed(0, 255, Png()));
    folder.Write("png_small_chunks", Seed(0, 7, Png()));
    folder.Write("gif", Seed(1, 255, Gif()));
    folder.Write("bmp_v3", Seed(2, 255, Bmp(40)));
    folder.Write("bmp_v5_small_chunks", Seed(2, 9, Bmp(124)));
}

const FuzzSeeds::Registration registration("images_fuzz", WriteImagesSeeds);

}  // namespace
