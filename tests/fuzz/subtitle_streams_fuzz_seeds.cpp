// Seeds of subtitle_streams_fuzz: DVB subtitle data fields with page and region composition,
// a Kate identification header and CMML header and XML packets, each buffer behind its length.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length is a single byte, so a buffer may hold at most 255 bytes; 256 would be stored as 0
// and its content read as further lengths.
void AddBuffer(Bytes& out, const Bytes& buffer) {
    out.push_back(static_cast<uint8_t>(buffer.size()));
    out.insert(out.end(), buffer.begin(), buffer.end());
}

Bytes Dvb(uint8_t settings) {
    // Each segment has its own length in its fifth and sixth bytes, which must follow any edit: 8
    // for the page, 0x12 = 18 for the region with one object, 0 for the end of the display set.
    // 0xFF closes the field.
    const Bytes field = {0x20, 0x00,
                         0x0F, 0x10, 0x00, 0x01, 0x00, 0x08, 5, 0x04, 1, 0, 0, 10, 1, 144,
                         0x0F, 0x11, 0x00, 0x01, 0x00, 0x12, 1, 0, 2, 208, 0, 80, 0x28, 0, 0, 0,
                         0, 1, 0x40, 0x10, 0x00, 0x20, 1, 2,
                         0x0F, 0x80, 0x00, 0x01, 0x00, 0x00, 0xFF};
    Bytes b = {settings};
    for (int i = 0; i < 4; ++i) AddBuffer(b, field);
    return b;
}

Bytes Kate() {
    Bytes header = {0x80, 'k', 'a', 't', 'e', 0, 0, 0};
    // Each resize pads with zeros up to the offset of the next field: language at 32, category at
    // 48, end at 64.
    header.resize(32, 0);
    header.insert(header.end(), {'e', 'n'});
    header.resize(48, 0);
    header.insert(header.end(), {'S', 'U', 'B'});
    header.resize(64, 0);
    Bytes b = {1};
    AddBuffer(b, header);
    AddBuffer(b, Bytes(20, 0x81));
    return b;
}

Bytes Cmml() {
    Bytes id = {'C', 'M', 'M', 'L', 0, 0, 0, 0};
    id.resize(29, 0);
    const std::string head = "<head><title>My film</title></head>";
    const std::string clip = "<clip id=\"c1\" start=\"npt:0\"/>";
    Bytes b = {2};
    AddBuffer(b, id);
    AddBuffer(b, Bytes(head.begin(), head.end()));
    AddBuffer(b, Bytes(clip.begin(), clip.end()));
    return b;
}

void WriteSubtitleStreamSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("dvb", Dvb(0));
    // The top bit only lowers the parse speed; the other bits still pick parser 0.
    folder.Write("dvb_quick", Dvb(0x80));
    folder.Write("kate", Kate());
    folder.Write("cmml", Cmml());
    // Written out by hand: parser 3, length 4, then the four bytes of the buffer.
    folder.Write("pgs", Bytes{3, 4, 0x50, 0x47, 0, 0});
}

const FuzzSeeds::Registration registration("subtitle_streams_fuzz", WriteSubtitleStreamSeeds);

}  // namespace
