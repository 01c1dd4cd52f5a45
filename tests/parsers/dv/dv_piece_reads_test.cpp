// Every container that carries DV gives the same DV frames (their events, as the report rows are
// made of them) and the same description whether the file is read whole or in pieces of any
// size, on clean tape and on damaged tape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_riff.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mxf/file_gxf.h"
#include "parsers/mxf/file_lxf.h"
#include "parsers/mxf/file_mxf.h"
#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/gxf_writer.h"
#include "tests/fixtures/lxf_writer.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

// Six PAL frames: a recording start, concealed video, audio error codes, a time-code jump.
std::vector<Bytes> TapeFrames() {
    // Each field set here belongs to the first frame; the rest of the run is derived from it, so a
    // change to this description moves the whole tape.
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    first.recDate = DvDate{2011, 5, 2};
    first.recTime = DvTime{9, 15, 0, 0x3F};
    std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(first, 6);
    descs[0].recStart = true;
    descs[2].sta = 0xA;
    // 0x5 sets bits 0 and 2 and, for the audio errors of frame 3, 0x3 sets bits 0 and 1, so the
    // two kinds of damage lie in different frames and under different masks.
    descs[2].staSequenceMask = 0x5;
    descs[3].audioErrorSequenceMask = 0x3;
    descs[4].timeCode = DvTime{10, 0, 20, 0};
    // The last frame follows frame 4 by one count. Left as the consecutive run made it, it would
    // go back to the first count and put a second jump on the tape.
    descs[5].timeCode = DvTime{10, 0, 20, 1};
    std::vector<Bytes> frames;
    for (const auto& d : descs) frames.push_back(MakeDvFrame(d));
    return frames;
}

// One byte flipped in a tenth of the blocks, in the payload only (ids: the 3-byte block IDs).
std::vector<Bytes> Damaged(std::vector<Bytes> frames, bool ids, unsigned seed) {
    // The standard fixes the output of mt19937, and the draws use plain remainders instead of a
    // library distribution, so a given seed damages the same bytes on every platform.
    std::mt19937 rng(seed);
    for (Bytes& f : frames) {
        // The step is one 80-byte DIF block. The bound leaves out an incomplete block at the end,
        // so the write below stays inside the frame, and no frame changes its size.
        for (size_t b = 0; b + 80 <= f.size(); b += 80) {
            if (rng() % 10 != 0) continue;
            // With ids the offset is 0 to 2. Otherwise it is 3 plus 0 to 76, so 79, the last byte
            // of the block, is the highest, and the block ID is left whole.
            const size_t at = ids ? rng() % 3 : 3 + rng() % 77;
            // Inverting all eight bits changes the byte whatever its value was; writing a fixed
            // value could leave it as it stood.
            f[b + at] ^= 0xFF;
        }
    }
    return frames;
}

// Frames follow each other with nothing between them. This is both the wrapping of the raw path
// and the input that ffmpeg gets for MXF.
Bytes Joined(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

Bytes Mov(const std::vector<Bytes>& frames) {
    MovDesc d;
    MovTrackDesc t;
    // One element becomes one sample, so bytes appended to a frame by a caller end up inside that
    // frame's sample.
    t.samples = frames;
    d.tracks.push_back(t);
    return MakeMov(d);
}

Bytes Avi(const std::vector<Bytes>& frames, int type, bool audioIds) {
    AviDvDesc d;
    d.frames = frames;
    d.type = type;
    // One flag drives two things: the recLists setting of the writer and the renaming of the
    // chunks below.
    d.recLists = audioIds;
    Bytes file = MakeDvAvi(d);
    if (audioIds) {
        // The DV chunks marked as audio ("00wb"), as some writers of type-1 files do.
        for (size_t at = 0; at + 4 <= file.size(); ++at) {
            // The scan tests each byte offset of the finished file and does not walk the chunks,
            // so the ID is changed wherever these four bytes occur. The replacement has the same
            // length, which keeps sizes and offsets valid.
            if (file[at] == '0' && file[at + 1] == '0' && file[at + 2] == 'd' && file[at + 3] == 'b') {
                file[at + 2] = 'w';
                file[at + 3] = 'b';
            }
        }
    }
    return file;
}

Bytes Mkv(const std::vector<Bytes>& frames) {
    // The track number 1 set here is the one the blocks below refer to. The codec ID says only
    // that a bitmap header follows in CodecPrivate; DV itself is named there, by "dvsd".
    const Bytes track = Ebml(MkId::TrackEntry,
                             Cat({EbmlUInt(MkId::TrackNumber, 1), EbmlUInt(MkId::TrackUID, 101), EbmlUInt(MkId::TrackType, 1),
                                  EbmlText(MkId::CodecID, "V_MS/VFW/FOURCC"),
                                  Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 576, 24, "dvsd"))}));
    Bytes blocks;
    // The scale of 1000000 ns makes a tick one millisecond, so PAL frames start at 0, 40, up to
    // 200. Block times are signed 16-bit values relative to the one cluster at 0: index 819 gives
    // 32760, and a longer tape would need more clusters.
    for (size_t i = 0; i < frames.size(); ++i)
        AppendBytes(blocks, MkSimpleBlock(1, static_cast<int16_t>(i * 40), {frames[i]}));
    const Bytes info = Ebml(MkId::Info, EbmlUInt(MkId::TimecodeScale, 1000000));
    return Cat({MkEbmlHeader(), Ebml(MkId::Segment, Cat({info, Ebml(MkId::Tracks, track), MkCluster(0, blocks)}), 8)});
}

// The redirections need a POSIX shell. The result is zero when ffmpeg was found and ran; its
// output is thrown away.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, which the test treats like a missing
    // ffmpeg.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The raw stream made an MXF file by ffmpeg; empty when ffmpeg is not installed.
Bytes Mxf(const std::vector<Bytes>& frames, const TempFolder& dir, const std::string& name) {
    if (!HaveFfmpeg()) return {};
    const std::string dv = (dir / (name + ".dv")).string();
    const std::string mxf = (dir / (name + ".mxf")).string();
    {
        // The inner scope closes the stream, which flushes it to disk before ffmpeg opens the
        // file; otherwise ffmpeg could read a shortened tape.
        std::ofstream out(dv, std::ios::binary);
        const Bytes bytes = Joined(frames);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Naming the input format spares ffmpeg from guessing it on damaged tape, and "-c copy" keeps
    // it from encoding the video anew, which would hide the damage. The paths stand in single
    // quotes, so they must not contain one.
    const std::string command = "ffmpeg -nostdin -v quiet -y -f dv -i '" + dv + "' -map 0:v -c copy -f mxf '" + mxf + "'";
    if (std::system(command.c_str()) != 0) return {};
    return ReadAll(mxf);
}

// wrap turns frames into a file and may return nothing when the file cannot be made; feed parses
// such a file in pieces of the given size, with 0 for the reference run.
struct Path {
    const char* name;
    std::function<DvPieceRun(const Bytes&, size_t)> feed;
    std::function<Bytes(const std::vector<Bytes>&)> wrap;
};

}  // namespace

// Nothing is compared with stored text. The run with piece size 0 sets the expected rows and
// fields, so it gets checks of its own first: the format, and six frames where the block IDs are
// intact.
TEST(DvPieceReads, EveryPathGivesTheSameFramesWhateverTheReads) {
    const TempFolder dir("dv_piece_reads");
    const std::vector<Bytes> clean = TapeFrames();
    const Path paths[] = {
        {"raw", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_DvDif>(b, c); }, Joined},
        {"MOV", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Mpeg4>(b, c); }, Mov},
        {"AVI type 2", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Riff>(b, c); },
         [](const std::vector<Bytes>& f) { return Avi(f, 2, false); }},
        {"AVI type 1", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Riff>(b, c); },
         [](const std::vector<Bytes>& f) { return Avi(f, 1, false); }},
        {"AVI type 1, DV chunks marked 00wb", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Riff>(b, c); },
         [](const std::vector<Bytes>& f) { return Avi(f, 1, true); }},
        {"MKV", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Mk>(b, c); }, Mkv},
        {"GXF", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Gxf>(b, c); },
         [](const std::vector<Bytes>& f) { return MakeGxfDvFile(f, 2, GxfTimeCode{10, 0, 0, 0}); }},
        {"LXF", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Lxf>(b, c); },
         [](const std::vector<Bytes>& f) { return MakeLxfDvFile(f, 2); }},
        {"MXF", [](const Bytes& b, size_t c) { return FeedDvInPieces<File_Mxf>(b, c); },
         [&dir](const std::vector<Bytes>& f) {
             // The counter gives the three tapes separate names, tape1 to tape3, in the shared
             // folder.
             static int made = 0;
             return Mxf(f, dir, "tape" + std::to_string(++made));
         }},
    };
    struct Tape {
        const char* name;
        std::vector<Bytes> frames;
    };
    const Tape tapes[] = {
        {"clean", clean},
        {"payload damage", Damaged(clean, false, 1)},
        {"block ID damage", Damaged(clean, true, 2)},
    };
    // Damage does not alter lengths, so the size of one clean frame serves for all three tapes.
    const size_t frame = clean[0].size();
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        for (const Tape& tape : tapes) {
            SCOPED_TRACE(tape.name);
            const Bytes file = path.wrap(tape.frames);
            if (file.empty()) continue;  // (MXF without ffmpeg)
            const DvPieceRun expected = path.feed(file, 0);
            EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos) << expected.Fields;
            // (Damaged block IDs may still cost frames; the reads must not change which.)
            if (std::string(tape.name) != "block ID damage") {
                EXPECT_EQ(expected.DvFrames, 6u) << expected.Rows;
            }
            // Sizes next to a structure's length make the read borders drift: with 79 they fall
            // one byte earlier in each following 80-byte block, and 479 is one less than six
            // blocks. 7 splits even a block into many reads; frame - 1 and frame + 1 do the same
            // drift at the scale of frames.
            for (size_t chunk : {size_t(7), size_t(79), size_t(80), size_t(81), size_t(479), size_t(500), size_t(4096),
                                 frame - 1, frame + 1, size_t(65536), kReadsAsAsked}) {
                SCOPED_TRACE(chunk);
                const DvPieceRun run = path.feed(file, chunk);
                EXPECT_EQ(run.Rows, expected.Rows);
                EXPECT_EQ(run.Fields, expected.Fields);
            }
        }
    }
    // Samples with tails (QuickTime, Matroska): the block position is found again after each,
    // whatever the reads, clean and damaged, also where a tail ends the file, where other bytes
    // (a sound track's, read or not) lie between the frames and where the media comes first.
    const auto movWith = [](bool moovFirst, const char* sound) {
        // The returned function is called after movWith has ended, so it captures by value. The
        // sound pointer stays valid because the callers pass string literals.
        return [moovFirst, sound](const std::vector<Bytes>& frames) {
            MovDesc d;
            d.moovFirst = moovFirst;
            MovTrackDesc video;
            video.samples = frames;
            d.tracks.push_back(video);
            if (sound != nullptr) {
                MovTrackDesc s = MonoPcmTrack(16);
                s.fourCc = sound;  // "sowt" is read; a type no parser takes is passed over
                // Sizes grow from 3840 to 3875 bytes in steps of 7, so the gaps between frames
                // differ and a fixed distance would not find the next one.
                for (size_t i = 0; i < frames.size(); ++i) s.samples.push_back(Bytes(3840 + 7 * i, 0x11));
                d.tracks.push_back(s);
            }
            return MakeMov(d);
        };
    };
    // Entries are taken by position: 1 is MOV and 5 is MKV. Inserting or moving a row in paths
    // means changing these indices, as well as the feeds reused below.
    const Path tailPaths[] = {
        paths[1],
        paths[5],
        {"MOV, media first", paths[1].feed, movWith(false, nullptr)},
        {"MOV with sound", paths[1].feed, movWith(true, "sowt")},
        {"MOV with sound, media first", paths[1].feed, movWith(false, "sowt")},
        {"MOV with sound no parser takes", paths[1].feed, movWith(true, "zzzz")},
    };
    struct Tails {
        const char* name;
        size_t bytes;
        size_t first;  // after frames first, first + step, ...
        size_t step;
    };
    // None of the tails is a multiple of 80, so each shifts the blocks that follow; 117 is a whole
    // block plus 37.
    const Tails tailCases[] = {
        {"37 bytes after every other frame", 37, 0, 2},
        {"1 byte after each frame", 1, 0, 1},
        {"117 bytes after the odd frames, the last one too", 117, 1, 2},
    };
    for (const Path& path : tailPaths) {
        SCOPED_TRACE(path.name);
        for (const Tails& tails : tailCases) {
            SCOPED_TRACE(tails.name);
            for (const Tape& tape : tapes) {
                SCOPED_TRACE(tape.name);
                std::vector<Bytes> frames = tape.frames;
                // With first 1 and step 2 the tails go to frames 1, 3 and 5. The vector is a copy,
                // so the next case starts again from frames without tails.
                for (size_t i = tails.first; i < frames.size(); i += tails.step)
                    frames[i].insert(frames[i].end(), tails.bytes, 0x55);
                const Bytes file = path.wrap(frames);
                const DvPieceRun expected = path.feed(file, 0);
                if (std::string(tape.name) != "block ID damage") {
                    EXPECT_EQ(expected.DvFrames, 6u) << expected.Rows;
                }
                // These sizes are fitted to the tails: frame + 37 and frame + 117 are the lengths
                // of samples with a tail, so a read can end just where such a sample does.
                for (size_t chunk : {size_t(7), size_t(37), size_t(80), size_t(117), size_t(479), size_t(500),
                                     size_t(4096), frame - 37, frame + 37, frame + 117, kReadsAsAsked}) {
                    SCOPED_TRACE(chunk);
                    const DvPieceRun run = path.feed(file, chunk);
                    EXPECT_EQ(run.Rows, expected.Rows);
                    EXPECT_EQ(run.Fields, expected.Fields);
                }
            }
        }
    }
}
