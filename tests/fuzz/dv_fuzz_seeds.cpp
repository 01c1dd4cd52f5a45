// Seeds of dv_fuzz: small DV streams from our own fixture writer, clean and damaged, whole
// and cut.
#include <algorithm>
#include <vector>

#include "tests/fixtures/dif_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

void WriteDvSeeds(FuzzSeeds::SeedFolder& folder) {
    DvFrameDesc ntsc;
    ntsc.timeCode = DvTime{0, 0, 59, 28};
    ntsc.dropFrame = true;
    ntsc.recDate = DvDate{2024, 7, 8};
    ntsc.recTime = DvTime{19, 55, 58, 0x3F};
    ntsc.samplingRate = 32000;
    ntsc.bitDepth = 12;
    folder.Write("ntsc2", MakeDvStream(ConsecutiveDvFrames(ntsc, 2)));

    DvFrameDesc pal;
    pal.pal = true;
    pal.timeCode = DvTime{1, 2, 3, 4};
    pal.recStart = true;
    pal.sta = 0xA;
    pal.staSequenceMask = 0x3;
    pal.audioErrorSequenceMask = 0x4;
    pal.nullBlocks = 2;
    std::vector<uint8_t> p = MakeDvStream(ConsecutiveDvFrames(pal, 2));
    folder.Write("pal2_damaged", p);

    std::vector<uint8_t> cut(p.begin(), p.begin() + 144000 + 12345);
    folder.Write("pal_cut", cut);

    std::vector<uint8_t> shifted = MakeDvStream(ConsecutiveDvFrames(ntsc, 2));
    shifted.erase(shifted.begin() + 50000);  // a lost byte mid-frame
    folder.Write("ntsc_lost_byte", shifted);

    // VAUX packs repeated as ffmpeg writes them; the second frame lost its first header block,
    // so its blocks land on positions the first frame holds. Within the fuzzer's length limit.
    DvFrameDesc repeated = ntsc;
    repeated.repeatVauxPacks = true;
    std::vector<uint8_t> merged = MakeDvStream(ConsecutiveDvFrames(repeated, 2));
    merged.erase(merged.begin() + 120000, merged.begin() + 120080);
    merged.resize(148000);
    folder.Write("ntsc_repeated_lost_header", merged);

    // The start of a 720-line DVCPRO HD frame whose first VAUX blocks are wiped.
    DvFrameDesc hd;
    hd.difChannels = 2;
    hd.videoStype = 24;
    hd.damagedVauxSequenceMask = 0x1;
    std::vector<uint8_t> h = MakeDvFrame(hd);
    h.resize(148000);
    folder.Write("hd720_damaged_vaux", h);

    // Damaged block IDs, read in their places: the first header's and one of each kind, and a
    // dropped 480-byte packet after which the blocks go on on the grid.
    std::vector<uint8_t> ids = MakeDvStream(ConsecutiveDvFrames(ntsc, 2));
    for (size_t block : {0, 1, 4, 6, 7, 149, 150, 1500}) ids[block * 80 + block % 3] ^= 0xFF;
    ids.erase(ids.begin() + 3 * 12000 + 60 * 80, ids.begin() + 3 * 12000 + 66 * 80);
    ids.erase(ids.begin() + 120000 - 480, ids.begin() + 120000 + 480);
    folder.Write("ntsc_damaged_ids_dropped_packets", ids);

    // The first packet lost (the stream begins inside its first frame), and a frame whose last
    // two sequences are null blocks followed by a packet lost across the frame's end (the next
    // frame starts at its first VAUX block within the null run), the first frame's source
    // packs split between both systems. Within the fuzzer's length limit.
    std::vector<uint8_t> late = MakeDvStream(ConsecutiveDvFrames(ntsc, 2));
    late.erase(late.begin(), late.begin() + 480);
    late.resize(150000);
    folder.Write("ntsc_first_packet_lost", late);
    DvFrameDesc plain;
    plain.pal = true;
    std::vector<uint8_t> nulls = MakeDvStream(ConsecutiveDvFrames(plain, 2));
    std::fill(nulls.begin() + 10 * 12000, nulls.begin() + 144000, 0);
    for (size_t s = 0; s < 10; s += 2)
        for (size_t at = s * 12000 + 3 * 80; at < s * 12000 + 6 * 80; at += 80)
            for (size_t pack = 3; pack + 5 <= 80; pack += 5)
                if (nulls[at + pack] == 0x60) nulls[at + pack + 3] ^= 0xFF;
    nulls.erase(nulls.begin() + 144000 - 240, nulls.begin() + 144000 + 240);
    nulls.resize(150000);
    folder.Write("pal_null_run_lost_header", nulls);

    // A frame as a capture that kept the bus packets' headers writes it (8 bytes before every
    // 480), then a plain frame, cut within the fuzzer's length limit.
    std::vector<uint8_t> two = MakeDvStream(ConsecutiveDvFrames(ntsc, 2));
    std::vector<uint8_t> packets;
    for (size_t o = 0, i = 0; o < 120000; o += 480, ++i) {
        const uint8_t header[8] = {0x00, 0x78, 0x00, static_cast<uint8_t>(i), 0x80, 0x80, 0xFF, 0xFF};
        packets.insert(packets.end(), header, header + 8);
        packets.insert(packets.end(), two.begin() + static_cast<std::ptrdiff_t>(o), two.begin() + static_cast<std::ptrdiff_t>(o + 480));
    }
    packets.insert(packets.end(), two.begin() + 120000, two.begin() + 150000 - 2000);
    folder.Write("ntsc_bus_packets", packets);
}

const FuzzSeeds::Registration registration("dv_fuzz", WriteDvSeeds);

}  // namespace
