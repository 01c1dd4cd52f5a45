// The smaller RIFF forms and chunk-built files, from our own writers: CD audio tracks, QCP,
// MP3 in RIFF, MIDI and RIFF MIDI, SMV and CMJP motion JPEG, the W3DI trailer, and forms that
// name nothing on their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/riff_forms_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace EngineDescription;
using namespace QuillonFixtures;

namespace {

struct Folder : TempFolder {
    Folder() : TempFolder("riffforms") {}
};


}  // namespace

// A 44-byte .cda file: the track's audio is described from its start and length alone.
TEST(RiffForms, CdAudioTrack) {
    Folder folder;
    const Bytes cda = CddaFile(3, 0x2A1B3C4D, {0, 2, 0}, {4, 10, 25});
    ASSERT_EQ(cda.size(), 44u);
    Described d(folder.Write("track03.cda", cda));
    EXPECT_EQ(d.General("Format"), "CDDA");
    EXPECT_EQ(d.General("Format/Info"), "Compact Disc for Digital Audio");
    EXPECT_EQ(d.General("Track/Position"), "3");
    EXPECT_EQ(d.General("UniqueID"), std::to_string(0x2A1B3C4D));
    EXPECT_EQ(d.General("FileSize"), std::to_string(44 + (4 * 4500 + 10 * 75 + 25) * 2352ull));
    EXPECT_EQ(d.Audio("Format"), "PCM");
    EXPECT_EQ(d.Audio("FrameCount"), "18775");
    EXPECT_EQ(d.Audio("Duration"), "250333");
    EXPECT_EQ(d.Audio("Delay"), "2000");
    EXPECT_EQ(d.Audio("SamplingRate"), "44100");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    EXPECT_EQ(d.Audio("BitDepth"), "16");
    EXPECT_EQ(d.Audio("BitRate"), "1411200");

    // Another version of the format chunk is not read.
    Described other(folder.Write("v2.cda", CddaFile(3, 1, {0, 2, 0}, {4, 10, 25}, 2)));
    EXPECT_EQ(other.Count("AudioCount"), 0u);
    EXPECT_EQ(other.General("Track/Position"), "");
}

// QCP: the format chunk must end exactly after the rate table and its reserved words.
TEST(RiffForms, QcpFormatChunk) {
    Folder folder;
    const struct {
        uint64_t guid;
        uint32_t rates;
        uint32_t size;
        const char* format;  // nullptr: no Audio stream
    } cases[] = {
        {0x11D0B1155E7F6D41ULL, 5, 150, "QCELP"},  // the fourth reserved word is the last
        {0x11D0B1155E7F6D42ULL, 4, 150, "QCELP"},  // the optional word is read as well
        {0x46B59076E689D48DULL, 8, 150, nullptr},  // the table runs past the chunk
        {0x46B59076E689D48DULL, 4, 0, "EVRC"},
        {0xED49A7978D7C2B75ULL, 4, 0, "SMV"},
        {0x1122334455667788ULL, 4, 0, ""},  // a codec not known: no format
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rates) + " rates, chunk " + std::to_string(c.size));
        Described d(folder.Write("speech.qcp", QcpFile(c.guid, 13300, 8000, 16, c.rates, c.size)));
        EXPECT_EQ(d.General("Format"), "QLCM");
        if (c.format == nullptr) {
            EXPECT_EQ(d.Count("AudioCount"), 0u);
            continue;
        }
        ASSERT_EQ(d.Count("AudioCount"), 1u);
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("BitRate"), "13300");
        EXPECT_EQ(d.Audio("SamplingRate"), "8000");
        EXPECT_EQ(d.Audio("BitDepth"), "16");
        EXPECT_EQ(d.Audio("Channel(s)"), "1");
    }
}

// MP3 in RIFF: the data chunk's frames reach the MPEG audio parser; INFO items are read.
TEST(RiffForms, Rmp3AgreesWithFfprobeOnItsFrames) {
    Folder folder;
    const Bytes frames = Mp3Frames(40);
    const std::string path = folder.Write("song.rmp", Rmp3File(frames, "Song title"));
    Described d(path);
    EXPECT_EQ(d.General("Format"), "RMP3");
    EXPECT_EQ(d.General("Title"), "Song title");
    ASSERT_EQ(d.Count("AudioCount"), 1u);
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(d.Audio("StreamSize"), std::to_string(frames.size()));
    EXPECT_EQ(d.Audio("SamplingRate"), "44100");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    EXPECT_EQ(d.Audio("BitRate"), "128000");
    if (HaveTool("ffprobe")) {
        const std::string raw = folder.Write("song.mp3", frames);
        const std::string probe = "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,bit_rate "
                                  "-of default=nw=1:nk=1 '" + raw + "' 2>/dev/null";
        EXPECT_EQ(Shell(probe), "44100\n2\n128000");
    }
}

// Standard MIDI files: one Audio stream per track; a damaged header rejects the file. RIFF
// MIDI names itself and keeps its MIDI file unread.
TEST(RiffForms, MidiAndRiffMidi) {
    Folder folder;
    Described midi(folder.Write("three.mid", MidiFile(3)));
    EXPECT_EQ(midi.General("Format"), "MIDI");
    ASSERT_EQ(midi.Count("AudioCount"), 3u);
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(midi.Audio("Format", i), "MIDI");

    // The MIDI parser turns it down; the minor-format table still names it by its magic.
    Described bad(folder.Write("bad.mid", MidiFile(3, 8)));
    EXPECT_EQ(bad.General("Format"), "MIDI");
    EXPECT_EQ(bad.Count("AudioCount"), 0u);

    Described rmid(folder.Write("song.rmi", RmidFile(MidiFile(2))));
    EXPECT_EQ(rmid.General("Format"), "RIFF MIDI");
    EXPECT_EQ(rmid.Count("AudioCount"), 0u);
}

// SMV: version 2 blocks (the first picture only; the rest is jumped over, to a trailer that
// is then read), version 1 header values, other versions accepted with nothing.
TEST(RiffForms, SmvHeaderBlocksAndJump) {
    Folder folder;
    SmvDesc v2;
    v2.picture = Bytes(3000, 0x55);
    Bytes file = SmvFile(v2);
    ASSERT_EQ(file.size(), 51u + 100 * 8192);
    AppendBytes(file, W3diTrailer({"Title", "Artist", "Album", "", "Genre", "Comment"}, 7));
    Described d(folder.Write("clip.smv", file));
    EXPECT_EQ(d.General("Format_Profile"), "SMV v2");
    ASSERT_EQ(d.Count("VideoCount"), 1u);
    EXPECT_EQ(d.Video("Format"), "JPEG");
    EXPECT_EQ(d.Video("MuxingMode"), "SMV v2");
    EXPECT_EQ(d.Video("Width"), "176");
    EXPECT_EQ(d.Video("Height"), "144");
    EXPECT_EQ(d.Video("FrameRate"), "15");
    EXPECT_EQ(d.Video("FrameCount"), "100");
    EXPECT_EQ(d.Video("StreamSize"), "819200");
    // Past the 99 other blocks, the trailer at the end.
    EXPECT_EQ(d.General("Track/Position"), "7");
    EXPECT_EQ(d.General("Performer"), "Artist");

    SmvDesc v1;
    v1.version = '1';
    v1.width = 320;
    v1.height = 240;
    v1.frameRate = 25;
    v1.frameField = 250;
    Described one(folder.Write("old.smv", SmvFile(v1)));
    EXPECT_EQ(one.General("Format_Profile"), "SMV v1");
    EXPECT_EQ(one.Video("MuxingMode"), "SMV v1");
    EXPECT_EQ(one.Video("Width"), "320");
    EXPECT_EQ(one.Video("Height"), "240");
    EXPECT_EQ(one.Video("FrameRate"), "25.000");
    EXPECT_EQ(one.Video("FrameCount"), "250");

    SmvDesc v9;
    v9.version = '9';
    Described nine(folder.Write("nine.smv", SmvFile(v9)));
    EXPECT_EQ(nine.Count("VideoCount"), 0u);
    EXPECT_EQ(nine.General("Format_Profile"), "");
}

// W3DI trailers after a RIFF file: six texts, a track number; offsets follow bytes, not
// characters, and bytes between the track number and the footer are passed over.
TEST(RiffForms, W3diTrailer) {
    Folder folder;
    Bytes palette;
    PutFourCc(palette, "PAL ");
    AppendBytes(palette, RiffChunk("data", Bytes(16, 0)));
    const struct {
        std::vector<std::string> texts;
        size_t extra;
        const char* title;
        const char* album;
        const char* comment;
    } cases[] = {
        {{"Caf\xC3\xA9 \xE2\x99\xAB", "Perf", "Alb", "x", "Pop", "Note"}, 0, "Caf\xC3\xA9 \xE2\x99\xAB", "Alb", "Note"},
        {{"T", "P", "A", "", "G", "C"}, 5, "T", "A", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Bytes file = RiffChunk("RIFF", palette);
        AppendBytes(file, W3diTrailer(c.texts, 12, c.extra));
        Described d(folder.Write("tagged.pal", file));
        EXPECT_EQ(d.General("Format"), "RIFF Palette");
        EXPECT_EQ(d.General("Track"), c.title);
        EXPECT_EQ(d.General("Performer"), c.texts[1]);
        EXPECT_EQ(d.General("Album"), c.album);
        EXPECT_EQ(d.General("Genre"), c.texts[4]);
        EXPECT_EQ(d.General("Comment"), c.comment);
        EXPECT_EQ(d.General("Track/Position"), "12");
    }
}

// Forms that accept nothing on their own describe nothing when they stand alone.
TEST(RiffForms, FormsThatDoNotAcceptTheFile) {
    Folder folder;
    Bytes cadp;
    PutFourCc(cadp, "CADP");
    PutFourCc(cadp, "Adpc");
    cadp.resize(40, 0);
    Bytes menu;
    PutFourCc(menu, "menu");
    AppendBytes(menu, RiffChunk("JUNK", Bytes(8, 0)));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cadp", RiffChunk("RIFF", cadp)},
        {"cmjp", CmjpFile(Bytes(500, 0xAA))},
        {"menu", RiffChunk("RIFF", menu)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Described d(folder.Write(c.name, c.file));
        EXPECT_EQ(d.General("Format"), "");
        EXPECT_EQ(d.Count("AudioCount") + d.Count("VideoCount") + d.Count("MenuCount"), 0u);
    }
    // Named forms: palette, DIB, multimedia movie, CMP4 with its title.
    Bytes cmp4;
    PutFourCc(cmp4, "CMP4");
    const std::string title = "Holiday";
    cmp4.insert(cmp4.end(), title.begin(), title.end());
    cmp4.push_back(0);
    const struct {
        const char* type;
        const char* format;
    } named[] = {{"PAL ", "RIFF Palette"}, {"RDIB", "RIFF DIB"}, {"RMMP", "RIFF MMP"}};
    for (const auto& n : named) {
        SCOPED_TRACE(n.type);
        Bytes body;
        PutFourCc(body, n.type);
        AppendBytes(body, RiffChunk("data", Bytes(64, 1)));
        Described d(folder.Write("named", RiffChunk("RIFF", body)));
        EXPECT_EQ(d.General("Format"), n.format);
    }
    Described c4(folder.Write("movie.cmp4", RiffChunk("RIFF", cmp4)));
    EXPECT_EQ(c4.General("Format"), "CMP4");
    EXPECT_EQ(c4.General("Title"), "Holiday");
}

// Vorbis header packets carried in a WAVE format chunk (tag 0x566F) are read by the Ogg
// stream identification; a size table claiming more than the chunk holds is not read.
TEST(RiffForms, VorbisHeaderPacketsInTheFormatChunk) {
    Folder folder;
    auto packet = [](uint8_t type, size_t size) {
        Bytes p = {type, 'v', 'o', 'r', 'b', 'i', 's'};
        p.resize(size, 0);
        return p;
    };
    Bytes id = packet(1, 30);
    id[11] = 2;  // channels
    id[12] = 0x44, id[13] = 0xAC;  // 44100 Hz
    id[28] = 0xB8, id[29] = 1;
    const Bytes comment = packet(3, 20), setup = packet(5, 12);
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "table fits" : "table too large");
        Bytes ext = {2, static_cast<uint8_t>(fits ? id.size() : 200), static_cast<uint8_t>(fits ? comment.size() : 200)};
        AppendBytes(ext, id);
        AppendBytes(ext, comment);
        AppendBytes(ext, setup);
        Bytes fmt;
        PutLe16(fmt, 0x566F);
        PutLe16(fmt, 2);
        PutLe32(fmt, 44100);
        PutLe32(fmt, 16000);
        PutLe16(fmt, 1);
        PutLe16(fmt, 16);
        PutLe16(fmt, static_cast<uint16_t>(ext.size()));
        AppendBytes(fmt, ext);
        Bytes body;
        PutFourCc(body, "WAVE");
        AppendBytes(body, RiffChunk("fmt ", fmt));
        AppendBytes(body, RiffChunk("data", Bytes(4000, 0)));
        Described d(folder.Write("vorbis.wav", RiffChunk("RIFF", body)));
        EXPECT_EQ(d.Audio("Format"), "Vorbis");
        EXPECT_EQ(d.Audio("SamplingRate"), "44100");
        EXPECT_EQ(d.Audio("BitDepth"), fits ? "" : "16");
    }
}
