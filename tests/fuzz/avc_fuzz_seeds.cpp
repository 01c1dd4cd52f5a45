// Seeds of avc_fuzz: hand-built byte streams (B-slices aside: I and P pictures, one and four
// slices, captions in SEI, each order count type) and the same pictures as a container gives
// them: a decoder configuration record, then length-prefixed NAL units.
#include <vector>

#include "tests/fixtures/avc_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures::AvcWriter;

Bytes Seed(uint8_t mode, uint8_t chunk, Bytes body) {
    body.insert(body.begin(), {mode, chunk});
    return body;
}

// The NAL units of a byte stream without their start codes and escapes kept.
std::vector<Bytes> Units(const Bytes& stream) {
    std::vector<Bytes> out;
    size_t k = 0;
    while (k + 4 <= stream.size()) {
        if (!(stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 0 && stream[k + 3] == 1)) {
            ++k;
            continue;
        }
        size_t end = k + 4;
        while (end + 4 <= stream.size() &&
               !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] == 0 && stream[end + 3] == 1))
            ++end;
        if (end + 4 > stream.size()) end = stream.size();
        out.emplace_back(stream.begin() + static_cast<long>(k + 4), stream.begin() + static_cast<long>(end));
        k = end;
    }
    return out;
}

// A record of the first SPS and PPS, then one sample per slice, each behind 16-bit lengths.
Bytes Sized(const Bytes& stream) {
    const std::vector<Bytes> units = Units(stream);
    if (units.size() < 2) return {};
    Bytes record = {1, units[0][1], units[0][2], units[0][3], 0xFF, 0xE1};
    auto put16 = [](Bytes& b, size_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    put16(record, units[0].size());
    record.insert(record.end(), units[0].begin(), units[0].end());
    record.push_back(1);
    put16(record, units[1].size());
    record.insert(record.end(), units[1].begin(), units[1].end());
    Bytes out;
    put16(out, record.size());
    out.insert(out.end(), record.begin(), record.end());
    for (size_t k = 2; k < units.size(); ++k) {
        Bytes sample = {0, 0, 0, 0};
        sample[2] = static_cast<uint8_t>(units[k].size() >> 8);
        sample[3] = static_cast<uint8_t>(units[k].size());
        sample.insert(sample.end(), units[k].begin(), units[k].end());
        put16(out, sample.size());
        out.insert(out.end(), sample.begin(), sample.end());
    }
    return out;
}

void WriteAvcSeeds(FuzzSeeds::SeedFolder& folder) {
    SpsDesc plain;
    plain.timeScale = 50;
    folder.Write("frames", Seed(0x00, 0x00, Stream(plain, 8)));
    folder.Write("sliced_small_chunks", Seed(0x00, 0x07, Stream(plain, 6, 4)));
    SpsDesc poc1, poc2, predictive;
    poc1.pocType = 1;
    poc1.pocCycle = 2;
    poc2.pocType = 2;
    predictive.profile = 244;
    predictive.chroma = 3;
    predictive.scalingMatrix = true;
    predictive.aspectIdc = 14;
    folder.Write("poc1_nested", Seed(0x80, 0x00, Stream(poc1, 6)));
    folder.Write("poc2", Seed(0x00, 0x00, Stream(poc2, 6)));
    folder.Write("predictive", Seed(0x00, 0x00, Stream(predictive, 4)));
    // Captions before every picture.
    Bytes captions = Concat({Sps(plain), Pps()});
    for (int f = 0; f < 12; ++f) {
        Bytes sei = {0x04, 17, 0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0xC2, 0xFF, 0xFC, 0x94, 0x2C, 0xFE, 0x00,
                     0x00, 0xFF, 0x80};
        captions = Concat({captions, Nal(6, 0, sei), Slice(f == 0, f == 0 ? 2 : 0, 0, f % 16, (2 * f) % 64)});
    }
    folder.Write("captions", Seed(0x00, 0x00, captions));
    folder.Write("sized_record", Seed(0x70, 0x00, Sized(Stream(plain, 6, 2))));
    folder.Write("sized_boundaries", Seed(0x60, 0x00, Sized(Stream(poc2, 6))));
}

const FuzzSeeds::Registration registration("avc_fuzz", WriteAvcSeeds);

}  // namespace
