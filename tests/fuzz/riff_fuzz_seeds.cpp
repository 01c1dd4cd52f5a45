// Seeds of riff_fuzz: small AVI files of our own writer around short DV frames: type 1 and 2,
// with idx1, OpenDML indexes and AVIX forms, without index, with a zero-filled gap, with 'rec '
// lists and padded odd-sized chunks; WAVE, RF64 and Wave64; the smaller forms (CD audio, QCP,
// MP3 in RIFF, MIDI, SMV, CMJP, W3DI); MPEG-4 Visual in AVI made by ffmpeg.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/riff_forms_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes: 1 + 0x0100 x 64 bytes.
void WriteSeed(FuzzSeeds::SeedFolder& folder, const char* name, const Bytes& file) {
    Bytes seed = {0x01, 0x00};
    AppendBytes(seed, file);
    folder.Write(name, seed);
}

void WriteRiffSeeds(FuzzSeeds::SeedFolder& folder) {
    DvFrameDesc first;
    first.timeCode = DvTime{0, 0, 1, 2};
    first.recDate = DvDate{2024, 7, 8};
    // One DIF sequence of each frame is enough for the parsers to recognise it; the seeds stay small.
    std::vector<Bytes> frames;
    for (const auto& desc : ConsecutiveDvFrames(first, 3)) {
        Bytes frame = MakeDvFrame(desc);
        frame.resize(kDifSequenceSize);
        frames.push_back(frame);
    }
    auto make = [&](AviIndex index, int type, size_t perForm, size_t infoSize = 32) {
        AviDvDesc desc;
        desc.frames = frames;
        desc.pal = false;
        desc.index = index;
        desc.type = type;
        desc.framesPerForm = perForm;
        desc.dvInfoSize = infoSize;
        desc.audioBytesPerFrame = 64;
        return MakeDvAvi(desc);
    };
    WriteSeed(folder, "type2_idx1.avi", make(AviIndex::Idx1, 2, 0));
    WriteSeed(folder, "type2_none.avi", make(AviIndex::None, 2, 0));
    WriteSeed(folder, "type2_opendml.avi", make(AviIndex::OpenDml, 2, 1));
    WriteSeed(folder, "type1_idx1.avi", make(AviIndex::Idx1, 1, 0, 72));
    WriteSeed(folder, "type1_opendml.avi", make(AviIndex::OpenDml, 1, 2));
    AviDvDesc gap;
    gap.frames = frames;
    gap.pal = false;
    gap.audioBytesPerFrame = 32;
    gap.zeroGapBytes = 40;
    gap.zeroGapBefore = 1;
    gap.tcA = "00:00:01:02";
    gap.ismp = "00:00:01;02";
    WriteSeed(folder, "type2_gap_tc.avi", MakeDvAvi(gap));
    // 'rec ' lists around each frame's chunks, odd-sized audio and DV chunks with pad bytes.
    AviDvDesc rec;
    rec.frames = frames;
    rec.pal = false;
    rec.recLists = true;
    rec.audioBytesPerFrame = 33;
    rec.dvTailBytes = 1;
    WriteSeed(folder, "type2_rec_odd.avi", MakeDvAvi(rec));
    // Wrong indexes over intact chunks: idx1 offsets 12 bytes on, counted from the file's start,
    // a frame left out of the standard indexes; a DV chunk that is not a whole number of blocks.
    AviDvDesc wrong;
    wrong.frames = frames;
    wrong.pal = false;
    wrong.audioBytesPerFrame = 64;
    wrong.indexShift = 12;
    WriteSeed(folder, "type2_idx1_shifted.avi", MakeDvAvi(wrong));
    wrong.indexShift = 0;
    wrong.idx1Absolute = true;
    WriteSeed(folder, "type2_idx1_absolute.avi", MakeDvAvi(wrong));
    wrong.idx1Absolute = false;
    wrong.index = AviIndex::OpenDml;
    wrong.unindexedFrame = 1;
    wrong.frames[0].pop_back();
    WriteSeed(folder, "type2_ix00_unindexed_short.avi", MakeDvAvi(wrong));
    // idx1 entries that name their chunks again, and an idx1 longer than a read (entries that
    // name no stream between its halves), read in pieces with entries cut by the reads' ends.
    AviDvDesc again;
    again.frames = frames;
    again.pal = false;
    again.audioBytesPerFrame = 64;
    again.idx1Repeats = 3;
    WriteSeed(folder, "type2_idx1_entries_thrice.avi", MakeDvAvi(again));
    again.idx1Repeats = 1;
    again.idx1EmptyEntries = 2000;
    WriteSeed(folder, "type2_idx1_long.avi", MakeDvAvi(again));

    // WAVE, RF64 and Wave64: format, broadcast extension, 64-bit sizes, chunks after the samples.
    auto le = [](Bytes& b, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto id = [](Bytes& b, const char* s) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
    };
    Bytes fmt;
    le(fmt, 1, 2), le(fmt, 2, 2), le(fmt, 48000, 4), le(fmt, 192000, 4), le(fmt, 4, 2), le(fmt, 16, 2);
    auto wave = [&](const char* riff, bool ds64) {
        Bytes b;
        id(b, riff), le(b, ds64 ? 0xFFFFFFFF : 0, 4), id(b, "WAVE");
        if (ds64) id(b, "ds64"), le(b, 28, 4), le(b, 0, 8), le(b, 64, 8), le(b, 16, 8), le(b, 0, 4);
        id(b, "fmt "), le(b, fmt.size(), 4), AppendBytes(b, fmt);
        Bytes bext(602, 0);
        bext[0] = 'D';
        bext[338] = 0x80;
        id(b, "bext"), le(b, bext.size(), 4), AppendBytes(b, bext);
        id(b, "fact"), le(b, 4, 4), le(b, 16, 4);
        id(b, "data"), le(b, ds64 ? 0xFFFFFFFF : 64, 4);
        b.insert(b.end(), 64, 0x22);
        id(b, "LIST"), le(b, 16, 4), id(b, "INFO"), id(b, "INAM"), le(b, 3, 4), id(b, "abc");
        if (!ds64) b[4] = static_cast<uint8_t>(b.size() - 8), b[5] = static_cast<uint8_t>((b.size() - 8) >> 8);
        return b;
    };
    WriteSeed(folder, "pcm.wav", wave("RIFF", false));
    WriteSeed(folder, "rf64.wav", wave("RF64", true));
    Bytes w64;
    static const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    auto guid = [&](Bytes& b, const char* s) {
        id(b, s);
        b.insert(b.end(), tail, tail + 12);
    };
    guid(w64, "riff"), le(w64, 40 + 24 + 16 + 24 + 40, 8), guid(w64, "wave");
    guid(w64, "fmt "), le(w64, 24 + fmt.size(), 8), AppendBytes(w64, fmt);
    guid(w64, "data"), le(w64, 24 + 37, 8);
    w64.insert(w64.end(), 40, 0x33);
    WriteSeed(folder, "pcm.w64", w64);

    // The smaller forms.
    const Bytes trailer = W3diTrailer({"Title", "Artist", "Album", "", "Genre", "Comment"}, 4, 3);
    Bytes cda = CddaFile(3, 0x12345678, {0, 2, 0}, {4, 10, 25});
    WriteSeed(folder, "track.cda", cda);
    AppendBytes(cda, trailer);
    WriteSeed(folder, "tagged.cda", cda);
    WriteSeed(folder, "speech.qcp", QcpFile(0x11D0B1155E7F6D41ULL, 13300, 8000, 16, 5, 150));
    WriteSeed(folder, "song.rmp", Rmp3File(Mp3Frames(3), "Song"));
    WriteSeed(folder, "three.mid", MidiFile(3));
    WriteSeed(folder, "song.rmi", RmidFile(MidiFile(1)));
    SmvDesc smv;
    smv.blockField = 61;
    smv.frameField = 3;
    smv.picture = {0xFF, 0xD8, 0xFF, 0xD9};
    Bytes smvFile = SmvFile(smv);
    AppendBytes(smvFile, trailer);
    WriteSeed(folder, "clip.smv", smvFile);
    smv.version = '1';
    WriteSeed(folder, "old.smv", SmvFile(smv));
    WriteSeed(folder, "still.cmjp", CmjpFile({0xFF, 0xD8, 0xFF, 0xD9}));
    // A stream of 2^32 - 1 frames at one frame in 2^32 - 1 seconds: a duration past 2^64 ms.
    Bytes strl = StreamHeader("vids", "XXXX", 0xFFFFFFFF, 1, 0xFFFFFFFF, 320, 240);
    AppendBytes(strl, RiffChunk("strf", BitmapInfoHeader(320, 240, 24, "XXXX")));
    Bytes avih(56, 0);
    avih[16] = 250;  // frames
    Bytes hdrl = RiffChunk("avih", avih);
    AppendBytes(hdrl, RiffList("strl", strl));
    WriteSeed(folder, "long_tiny_rate.avi", RiffList("AVI ", RiffList("hdrl", hdrl), "RIFF"));

    // MPEG-4 Visual made by ffmpeg (when it is installed), low delay and with B-VOPs: a quick read
    // stops feeding the first once its parser has its frames, and feeds the second on.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    for (const char* bframes : {"0", "2"}) {
        const std::string out = folder.Path() + "/mpeg4.avi.tmp";
        const std::string command = std::string("ffmpeg -nostdin -v fatal -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 40 "
                                                "-c:v mpeg4 -q:v 10 -f avi -bf ") + bframes + " '" + out + "' </dev/null";
        if (std::system(command.c_str()) != 0) continue;
        std::ifstream in(out, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        std::remove(out.c_str());
        WriteSeed(folder, std::string("mpeg4_bf").append(bframes).append(".avi").c_str(), bytes);
    }
}

const FuzzSeeds::Registration registration("riff_fuzz", WriteRiffSeeds);

}  // namespace
