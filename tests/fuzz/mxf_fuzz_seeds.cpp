// Seeds of mxf_fuzz: a short DV stream from our own fixture writer wrapped by ffmpeg (OP1a
// and OP-Atom), whole and cut, and short MPEG-2 and PCM made by ffmpeg, so that the fuzzer
// starts inside the essence code; and DV MXF files of our own writer with a body partition
// before every frame, their header closed or left open, so that it starts inside the end
// pass's visits of partitions. Without ffmpeg only ours are written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mxf_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

void WriteMxfSeeds(FuzzSeeds::SeedFolder& folder) {
    DvFrameDesc pal;
    pal.pal = true;
    pal.timeCode = DvTime{1, 0, 0, 0};
    const std::vector<uint8_t> frames = MakeDvStream(ConsecutiveDvFrames(pal, 3));
    for (const bool open : {false, true}) {
        MxfDvFileLayout layout;
        layout.Frames = 3;
        layout.FramesPerPartition = 1;
        layout.EmptyPartitions = 2;
        layout.OpenHeader = open;
        const std::vector<uint8_t> bytes = MakeMxfDvFile(layout, [&](uint64_t index, std::vector<uint8_t>& frame) {
            const auto at = frames.begin() + static_cast<std::ptrdiff_t>(index * frame.size());
            frame.assign(at, at + static_cast<std::ptrdiff_t>(frame.size()));
        });
        for (uint8_t mode : {0x00, 0x01}) {
            std::vector<uint8_t> seed = {0x10, mode};
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            folder.Write(std::string(open ? "partitions_open" : "partitions") + (mode ? "_quick" : "_whole"), seed);
        }
    }

    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    DvFrameDesc ntsc;
    ntsc.timeCode = DvTime{0, 0, 59, 28};
    ntsc.dropFrame = true;
    ntsc.recDate = DvDate{2024, 7, 8};
    ntsc.recTime = DvTime{19, 55, 58, 0x3F};
    const std::string dv = folder.Path() + "/source.dv.tmp";
    folder.Write("source.dv.tmp", MakeDvStream(ConsecutiveDvFrames(ntsc, 2)));
    for (const char* muxer : {"mxf", "mxf_opatom"}) {
        const std::string out = folder.Path() + "/" + muxer + ".tmp";
        const std::string command = std::string("ffmpeg -nostdin -v fatal -y -i '") + dv + "' -map 0:v -c copy -timecode 01:00:00:00 -f " +
                                    muxer + " '" + out + "' </dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not write the %s seed\n", muxer);
            continue;
        }
        std::ifstream in(out, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::remove(out.c_str());
        // Two leading bytes choose the fuzz target's chunk size and parse speed.
        for (uint8_t mode : {0x00, 0x01}) {
            std::vector<uint8_t> seed = {0x10, mode};
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            folder.Write(std::string(muxer) + (mode ? "_quick" : "_whole"), seed);
            if (seed.size() > 20000) {
                seed.resize(seed.size() * 2 / 3);
                folder.Write(std::string(muxer) + (mode ? "_quick_cut" : "_whole_cut"), seed);
            }
        }
    }
    std::remove(dv.c_str());

    // MPEG-2 pictures of several slices with PCM, frame-wrapped: a quick read takes the heads of
    // the pictures and jumps over the rest of each.
    const std::string mpeg2 = folder.Path() + "/mpeg2.tmp";
    const std::string make = "ffmpeg -nostdin -v fatal -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i "
                             "sine=sample_rate=48000 -t 1.2 -c:v mpeg2video -q:v 8 -g 12 -bf 2 -c:a pcm_s16le -ac 1 -f mxf '" +
                             mpeg2 + "' </dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not write the MPEG-2 seed\n");
        return;
    }
    std::ifstream in(mpeg2, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(mpeg2.c_str());
    for (uint8_t mode : {0x00, 0x01}) {
        std::vector<uint8_t> seed = {0x10, mode};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        folder.Write(std::string("mpeg2") + (mode ? "_quick" : "_whole"), seed);
    }
}

const FuzzSeeds::Registration registration("mxf_fuzz", WriteMxfSeeds);

}  // namespace
