// Writes a tape of our own DIF writer for the damage sweep (tests/tools/dv_damage_sweep.py):
// consecutive frames from time code 01:00:00:00, recorded 2009-03-14 12:30:00, in one of the
// systems the program reads.
//
//   write_dv_tape PAL|NTSC|DV50|DVCPROHD FRAMES OUTPUT.dv
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/dif_writer.h"

using namespace QuillonFixtures;

int main(int argc, char** argv) {
    const std::string system = argc == 4 ? argv[1] : "";
    const long frames = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    if ((system != "PAL" && system != "NTSC" && system != "DV50" && system != "DVCPROHD") || frames <= 0 ||
        frames > 100000) {
        std::fputs("Usage: write_dv_tape PAL|NTSC|DV50|DVCPROHD FRAMES OUTPUT.dv\n", stderr);
        return 2;
    }
    DvFrameDesc first;
    first.timeCode = DvTime{1, 0, 0, 0};
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0x3F};
    first.pal = system == "PAL" || system == "DV50";
    if (system == "DV50") {
        first.difChannels = 2;
        first.videoStype = 4;
    } else if (system == "DVCPROHD") {
        first.difChannels = 4;
        first.videoStype = 20;
    }
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) {
        std::fprintf(stderr, "write_dv_tape: cannot create %s\n", argv[3]);
        return 1;
    }
    // In batches, so that a long tape needs no more memory than one batch.
    bool written = true;
    DvFrameDesc next = first;
    for (long done = 0; done < frames && written; done += 100) {
        const size_t n = static_cast<size_t>(frames - done < 100 ? frames - done : 100);
        std::vector<DvFrameDesc> specs = ConsecutiveDvFrames(next, n + 1);
        next = specs.back();
        specs.pop_back();
        const std::vector<uint8_t> bytes = MakeDvStream(specs);
        written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "write_dv_tape: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
