// Writes the seed corpus of the fuzz targets: small DV streams from our own fixture writer,
// clean and damaged, whole and cut.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/fixtures/dif_writer.h"

using namespace QuillonFixtures;

static void Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) { std::perror(path.c_str()); return; }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int main(int argc, char** argv) {
    if (argc != 2) { std::fprintf(stderr, "usage: %s DIR\n", argv[0]); return 2; }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);

    DvFrameDesc ntsc;
    ntsc.timeCode = DvTime{0, 0, 59, 28};
    ntsc.dropFrame = true;
    ntsc.recDate = DvDate{2024, 7, 8};
    ntsc.recTime = DvTime{19, 55, 58, 0x3F};
    ntsc.samplingRate = 32000;
    ntsc.bitDepth = 12;
    Write(dir, "ntsc2", MakeDvStream(ConsecutiveDvFrames(ntsc, 2)));

    DvFrameDesc pal;
    pal.pal = true;
    pal.timeCode = DvTime{1, 2, 3, 4};
    pal.recStart = true;
    pal.sta = 0xA;
    pal.staSequenceMask = 0x3;
    pal.audioErrorSequenceMask = 0x4;
    pal.nullBlocks = 2;
    std::vector<uint8_t> p = MakeDvStream(ConsecutiveDvFrames(pal, 2));
    Write(dir, "pal2_damaged", p);

    std::vector<uint8_t> cut(p.begin(), p.begin() + 144000 + 12345);
    Write(dir, "pal_cut", cut);

    std::vector<uint8_t> shifted = MakeDvStream(ConsecutiveDvFrames(ntsc, 2));
    shifted.erase(shifted.begin() + 50000);  // a lost byte mid-frame
    Write(dir, "ntsc_lost_byte", shifted);
    return 0;
}
