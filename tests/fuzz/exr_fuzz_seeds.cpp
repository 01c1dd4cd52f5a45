// Seeds of exr_fuzz: OpenEXR headers (scan lines, tiles with long names) behind the two bytes of
// the chunk size.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Name and type each end with a zero byte, and the little-endian size counts the value alone. The
// name must not be empty, since a zero byte in its place ends the attribute list.
void Attribute(Bytes& b, const std::string& name, const std::string& type, const Bytes& value) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), type.begin(), type.end());
    b.push_back(0);
    Le32(b, static_cast<uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

Bytes Exr(uint8_t flags, const std::string& longName) {
    // After the chunk size come the magic, version 2 and the flag byte; 0x02 marks tiles and 0x04
    // long names.
    Bytes b = {0, 40, 0x76, 0x2F, 0x31, 0x01, 2, flags, 0, 0};
    Attribute(b, "channels", "chlist", Bytes(18, 1));
    Attribute(b, "compression", "compression", {3});
    Bytes box;
    // Both corners are inclusive, so 0,0 to 63,47 describes 64 x 48 pixels.
    for (uint32_t v : {0u, 0u, 63u, 47u}) Le32(box, v);
    Attribute(b, "dataWindow", "box2i", box);
    Attribute(b, "displayWindow", "box2i", box);
    // 1.0 as a little-endian float.
    Attribute(b, "pixelAspectRatio", "float", {0, 0, 0x80, 0x3F});
    Attribute(b, "comments", "string", {'s', 'e', 'e', 'd'});
    if (!longName.empty()) Attribute(b, longName, "string", {'x'});
    // The empty name that closes the header.
    b.push_back(0);
    b.resize(b.size() + 64, 0x20);
    return b;
}

void WriteExrSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("scan_lines", Exr(0, ""));
    // Sixty letters exceed the 31 bytes a name may have without the long-name flag.
    folder.Write("tiled_long_names", Exr(0x06, std::string(60, 'n')));
}

const FuzzSeeds::Registration registration("exr_fuzz", WriteExrSeeds);

}  // namespace
