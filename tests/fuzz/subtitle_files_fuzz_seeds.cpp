// Seeds of subtitle_files_fuzz: an N19 file (GSI block and three TTI blocks) and SubRip and
// ASS texts (also after byte-order marks), behind the parser byte and the two bytes of the
// chunk size.
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

std::vector<uint8_t> N19(uint8_t chunk) {
    std::vector<uint8_t> b = {0, 0, chunk};
    std::vector<uint8_t> gsi(1024, ' ');
    std::memcpy(gsi.data(), "850STL25.01", 11);
    std::memcpy(gsi.data() + 14, "09", 2);
    std::memcpy(gsi.data() + 230, "120318", 6);
    std::memcpy(gsi.data() + 251, "4023", 4);
    b.insert(b.end(), gsi.begin(), gsi.end());
    for (uint8_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> tti(128, 0x8F);
        const uint8_t times[8] = {10, 0, i, 12, 10, 0, static_cast<uint8_t>(i + 1), 0};
        std::memcpy(tti.data() + 5, times, 8);
        b.insert(b.end(), tti.begin(), tti.end());
    }
    return b;
}

std::vector<uint8_t> Text(const std::string& head, const std::string& line, uint8_t chunk) {
    std::string s = head;
    for (int i = 0; s.size() < 1200; ++i) s += line + std::to_string(i) + "\r\n";
    std::vector<uint8_t> b = {1, 0, chunk};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// The text after the parser and chunk bytes in big-endian 16-bit units, behind their mark.
std::vector<uint8_t> Utf16BigEndian(const std::vector<uint8_t>& seed) {
    std::vector<uint8_t> b(seed.begin(), seed.begin() + 3);
    b.push_back(0xFE);
    b.push_back(0xFF);
    for (size_t i = 3; i < seed.size(); ++i) {
        b.push_back(0);
        b.push_back(seed[i]);
    }
    return b;
}

void WriteSubtitleFileSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("n19", N19(255));
    folder.Write("n19_small_chunks", N19(7));
    folder.Write("subrip", Text("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n2\r\n", "line ", 255));
    folder.Write("ass", Text("[Script Info]\r\nScriptType: v4.00+\r\n[V4+ Styles]\r\n", "\"quoted ", 255));
    folder.Write("ass_untyped_bom8", Text("\xEF\xBB\xBF[Script Info]\r\n[Events]\r\n", "Dialogue: ", 255));
    folder.Write("subrip_utf16be", Utf16BigEndian(Text("1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n2\r\n", "l ", 255)));
}

const FuzzSeeds::Registration registration("subtitle_files_fuzz", WriteSubtitleFileSeeds);

}  // namespace
