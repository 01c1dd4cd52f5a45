// The RIFF parser on the AVI road: chunk headers, stream headers, indexes and movi routing,
// DV type 1 and type 2 (every DV frame reaches the DV analysis once, with the rows of the raw
// DV it was made from), OpenDML, metadata and time code chunks, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "parsers/containers/file_riff.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/dv/dv_frame_event.h"
#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/peer_samples.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using namespace QuillonFixtures;
namespace fs = std::filesystem;

namespace {

struct Folder : TempFolder {
    Folder() : TempFolder("riff") {}
};

void CountFrames(const uint8_t* record, uint64_t size, uint64_t user) {
    if (size == sizeof(DvFrameEvent) && record[3] == 0x03) ++*reinterpret_cast<uint64_t*>(user);
}

// A file's description as the program makes it: whole file, DV analysis on.
struct Described {
    LumoraListHandle handle;
    uint64_t frames = 0;

    explicit Described(const std::string& path) {
        LibraryConfig::Instance().EnsureDefaults();
        handle.SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
        handle.SetOption(WideText(u"File_DvDif_Analysis"), WideText(u"1"));
        handle.SetEventCallback(CountFrames, reinterpret_cast<uint64_t>(&frames));
        handle.List->OpenNames(WideText::FromUtf8(path));
    }
    std::string Field(StreamKind kind, uint64_t pos, const char* name) {
        return handle.GetFieldOfFile(0, kind, pos, WideText::FromUtf8(name)).EncodeUtf8();
    }
    std::string General(const char* name) { return Field(Stream_General, 0, name); }
    std::string Video(const char* name) { return Field(Stream_Video, 0, name); }
    std::string Audio(const char* name, uint64_t pos = 0) { return Field(Stream_Audio, pos, name); }
    uint64_t Count(StreamKind kind) {
        const std::string n = General(kind == Stream_Video ? "VideoCount" : kind == Stream_Audio ? "AudioCount" : "TextCount");
        return n.empty() ? 0 : std::stoull(n);
    }
};

std::vector<Bytes> PalFrames(size_t count, DvTime tc = DvTime{10, 0, 0, 0}) {
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = tc;
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0x3F};
    std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(first, count);
    descs[0].recStart = true;
    if (count > 3) {
        descs[3].sta = 0xA;
        descs[3].staSequenceMask = 1u << 2;
    }
    std::vector<Bytes> frames;
    for (const auto& d : descs) frames.push_back(MakeDvFrame(d));
    return frames;
}

Bytes Concat(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const auto& f : frames) AppendBytes(out, f);
    return out;
}

#ifdef QUILLON_BINARY
// The report of `quillon --verbosity=10 --footer`, without the frame count warning of the raw DV
// parser (its DV50 and HD frame counting is not this parser's).
std::string Rows(const std::string& path) {
    const std::string out = path + ".rows";
    const std::string command = "'" QUILLON_BINARY "' --verbosity=10 --footer '" + path + "' > '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::string line, text;
    bool skipBlank = false;
    while (std::getline(in, line)) {
        if (line.rfind("Warning, frame count", 0) == 0) {
            skipBlank = true;
            continue;
        }
        if (skipBlank && line.empty()) continue;
        skipBlank = false;
        text += line + "\n";
    }
    // A report without its footer is no report: two of them must not compare equal.
    if (text.find("Frame Count") == std::string::npos) return "(no report of " + path + ")";
    return text;
}
#endif

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string Shell(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// One value of ffprobe's report of a stream ("stream=nb_read_packets" and the like).
std::string Probe(const std::string& path, const std::string& entry, const char* stream = "v:0") {
    std::string text = Shell("ffprobe -v error -count_packets -select_streams " + std::string(stream) + " -show_entries " +
                             entry + " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

// ---- The chunk layer ----

// Hand-made RIFF layouts around one INFO list: what is read of the items after an odd-sized
// chunk, a zero id, a missing list type.
TEST(RiffChunks, HeadersSizesAndPadding) {
    auto info = [](const Bytes& items) { return RiffList("INFO", items); };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    auto avi = [](const Bytes& body, uint32_t riffSize = 0xABCD) {
        Bytes hdrl = RiffList("hdrl", RiffChunk("avih", Bytes(56, 0)));
        Bytes inner = hdrl;
        AppendBytes(inner, body);
        Bytes out = RiffList("AVI ", inner, "RIFF");
        if (riffSize != 0xABCD) {
            for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
        }
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* title;     // General Title afterwards
        const char* software;  // General Encoded_Application
    };
    const Bytes odd = RiffChunk("ISFT", text("abc"));            // 3 bytes + pad
    const Bytes oddNoPad = RiffChunk("ISFT", text("abc"), false);  // the next id follows at once
    Bytes twoItems = odd;
    AppendBytes(twoItems, RiffChunk("INAM", text("Film")));
    Bytes twoItemsNoPad = oddNoPad;
    AppendBytes(twoItemsNoPad, RiffChunk("INAM", text("Film")));
    Bytes zeroId = RiffChunk("INAM", text("Film"));
    AppendBytes(zeroId, Bytes(16, 0));
    Bytes afterZero = zeroId;
    AppendBytes(afterZero, RiffChunk("ISFT", text("late")));
    Bytes missingType = RiffChunk("INAM", text("Film"));
    Bytes cutList = {'L', 'I', 'S', 'T', 4, 0, 0, 0};  // a list whose type is cut
    const Case cases[] = {
        {"pad byte after an odd size", avi(info(twoItems)), "Film", "abc"},
        {"no pad byte after an odd size", avi(info(twoItemsNoPad)), "Film", "abc"},
        {"RIFF size 0 spans the file", avi(info(twoItems), 0), "Film", "abc"},
        {"RIFF size all ones", avi(info(twoItems), 0xFFFFFFFF), "Film", "abc"},
        {"zero id: the rest is junk", avi(info(afterZero)), "Film", ""},
        {"list type cut at the end", [&] { Bytes b = avi(info(missingType)); AppendBytes(b, cutList); return b; }(), "Film", ""},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Described d(folder.Write("chunks.avi", c.file));
        EXPECT_EQ(d.General("Format"), "AVI");
        EXPECT_EQ(d.General("Title"), c.title);
        EXPECT_EQ(d.General("Encoded_Application"), c.software);
    }
}

TEST(RiffChunks, On2FilesAreAvi) {
    Bytes body = RiffList("hdrl", RiffChunk("avih", Bytes(56, 0)));
    Bytes file = RiffList("ON2f", body, "ON2 ");
    Folder folder;
    Described d(folder.Write("on2.avi", file));
    EXPECT_EQ(d.General("Format"), "AVI");
}

TEST(RiffChunks, StreamHeaderRatesAndStreamIds) {
    struct Case {
        uint32_t scale, rate;
        const char* frameRate;
    };
    const Case cases[] = {
        {1001, 30000, "29.970"}, {1, 25, "25.000"},     {100, 2997, "29.970"},
        {10000, 250004, "25.000"}, {1001, 24000, "23.976"}, {1, 0, ""},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.scale));
        Bytes strl = StreamHeader("vids", "XXXX", c.scale, c.rate, 250, 320, 240);
        AppendBytes(strl, RiffChunk("strf", BitmapInfoHeader(320, -240, 24, "XXXX")));
        Bytes avih(56, 0);
        avih[0] = 0x40;  // 40000 us per frame
        avih[1] = 0x9C;
        avih[16] = 250;  // frames
        Bytes hdrl = RiffChunk("avih", avih);
        AppendBytes(hdrl, RiffList("strl", strl));
        Described d(folder.Write("rate.avi", RiffList("AVI ", RiffList("hdrl", hdrl), "RIFF")));
        EXPECT_EQ(d.Video("FrameRate"), c.frameRate);
        EXPECT_EQ(d.Video("Height"), "240");  // a top-down bitmap's negative height
        EXPECT_EQ(d.Video("CodecID"), "XXXX");
        if (c.rate == 25) {
            EXPECT_EQ(d.Video("Duration"), "10000");
        }
    }

    // Thirteen stream lists: the last one's chunks begin with "12".
    Bytes hdrl = RiffChunk("avih", Bytes(56, 0));
    for (int i = 0; i < 13; ++i) {
        Bytes strl = StreamHeader("mids", "XXXX", 1, 1, 1);
        AppendBytes(strl, RiffChunk("strf", Bytes()));
        AppendBytes(hdrl, RiffList("strl", strl));
    }
    Described d(folder.Write("ids.avi", RiffList("AVI ", RiffList("hdrl", hdrl), "RIFF")));
    ASSERT_EQ(d.Count(Stream_Audio), 13u);
    EXPECT_EQ(d.Audio("Format", 12), "MIDI");
    EXPECT_EQ(d.Audio("ID", 12), "12");
}

// A stream header's length over its rate is the stream's duration; a huge length over a tiny rate
// (2^32 - 1 frames at one frame in 2^32 - 1 seconds) is past any 64-bit count of milliseconds and
// gives no duration instead of a wrapped one, with or without the main header's frame rate.
TEST(RiffChunks, StreamDurationPastTheRangeIsDropped) {
    struct Case {
        uint32_t scale, rate, length;
        uint8_t microSecLow, microSecHigh;  // of the main header's frame period
        const char* duration;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 1, 0xFFFFFFFF, 0, 0, ""},
        {0xFFFFFFFF, 1, 0xFFFFFFFF, 0x40, 0x9C, ""},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, "1000"},
        {1, 25, 0xFFFFFFFF, 0, 0, "171798691840"},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.rate) + "/" + std::to_string(c.scale));
        Bytes strl = StreamHeader("vids", "XXXX", c.scale, c.rate, c.length, 320, 240);
        AppendBytes(strl, RiffChunk("strf", BitmapInfoHeader(320, 240, 24, "XXXX")));
        Bytes avih(56, 0);
        avih[0] = c.microSecLow;
        avih[1] = c.microSecHigh;
        avih[16] = 250;  // frames
        Bytes hdrl = RiffChunk("avih", avih);
        AppendBytes(hdrl, RiffList("strl", strl));
        Described d(folder.Write("long.avi", RiffList("AVI ", RiffList("hdrl", hdrl), "RIFF")));
        EXPECT_EQ(d.General("Format"), "AVI");
        EXPECT_EQ(d.Video("Duration"), c.duration);
    }
}

// The broadcast extension's time reference is a delay at the format's rate, whichever chunk
// comes first; one past any 64-bit count of milliseconds (a damaged chunk at 1 Hz) gives none.
TEST(RiffChunks, BroadcastExtensionDelayInEitherOrder) {
    struct Case {
        uint64_t timeReference;
        uint32_t rate;
        const char* delay;
    };
    const Case cases[] = {
        {96000, 48000, "2000"}, {72, 48000, "2"}, {0xFFFFFFFFFFFFFF00ull, 1, ""}, {0xFFFFFFFFFFFFFF00ull, 48000, "384307168202282320"},
    };
    Folder folder;
    for (const Case& c : cases) {
        for (bool bextFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(c.timeReference) + " at " + std::to_string(c.rate) + (bextFirst ? ", bext first" : ""));
            Bytes format;
            PutLe16(format, 1), PutLe16(format, 1), PutLe32(format, c.rate), PutLe32(format, c.rate * 2);
            PutLe16(format, 2), PutLe16(format, 16);
            Bytes bext(602, 0);
            for (int k = 0; k < 8; ++k) bext[338 + k] = static_cast<uint8_t>(c.timeReference >> (8 * k));
            Bytes body = bextFirst ? RiffChunk("bext", bext) : RiffChunk("fmt ", format);
            AppendBytes(body, bextFirst ? RiffChunk("fmt ", format) : RiffChunk("bext", bext));
            AppendBytes(body, RiffChunk("data", Bytes(64, 0)));
            Described d(folder.Write("bext.wav", RiffList("WAVE", body, "RIFF")));
            EXPECT_EQ(d.General("Format"), "Wave");
            EXPECT_EQ(d.Audio("Delay"), c.delay);
        }
    }
}

TEST(RiffChunks, ChannelMaskTexts) {
    struct Case {
        uint32_t mask;
        const char* positions;
        const char* counts;
    };
    const Case cases[] = {
        {0x3F, "Front: L C R, Back: L R, LFE", "3/0/2.1"}, {0x60F, "Front: L C R, Side: L R, LFE", "3/2/0.1"},
        {0x3, "Front: L R", "2/0/0"}, {0x4, "Front: C", "1/0/0"}, {0, "", "0/0/0"}, {0x8, ", LFE", "0/0/0.1"},
        {0x600, ", Side: L R", "0/2/0"}, {0x80000000, "", "0/0/0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatChannelPositions(c.mask), c.positions) << c.mask;
        EXPECT_EQ(FormatChannelCounts(c.mask), c.counts) << c.mask;
    }
}

// ---- DV in AVI from our own writer ----

// Every DV frame reaches the DV analysis once, whatever index leads to it, and the rows are
// those of the raw DV.
TEST(RiffDv, EveryFrameOnceWithEachIndexForm) {
    const std::vector<Bytes> frames = PalFrames(30);
    Folder folder;
    const std::string raw = folder.Write("raw.dv", Concat(frames));
    struct Case {
        const char* what;
        AviDvDesc desc;
    };
    auto desc = [&](AviIndex index, size_t perForm = 0, int type = 2) {
        AviDvDesc d;
        d.frames = frames;
        d.index = index;
        d.framesPerForm = perForm;
        d.type = type;
        return d;
    };
    std::vector<Case> cases = {
        {"idx1", desc(AviIndex::Idx1)},
        {"no index", desc(AviIndex::None)},
        {"OpenDML, one form", desc(AviIndex::OpenDml)},
        {"OpenDML, AVIX forms", desc(AviIndex::OpenDml, 7)},
        {"OpenDML, one frame per form", desc(AviIndex::OpenDml, 1)},
        {"type 1, idx1", desc(AviIndex::Idx1, 0, 1)},
        {"type 1, OpenDML", desc(AviIndex::OpenDml, 8, 1)},
    };
    {
        Case upper{"capital FourCC", desc(AviIndex::Idx1)};
        upper.desc.handler = "DVSD";
        cases.push_back(upper);
    }
    // 'rec ' lists around each frame's chunks, and odd-sized audio chunks with their pad byte:
    // the DV chunks are still fed as they are read.
    for (AviIndex index : {AviIndex::Idx1, AviIndex::None, AviIndex::OpenDml}) {
        for (int type : {1, 2}) {
            Case rec{"rec lists", desc(index, index == AviIndex::OpenDml ? 7 : 0, type)};
            rec.desc.recLists = true;
            cases.push_back(rec);
        }
        Case odd{"odd audio chunks", desc(index, index == AviIndex::OpenDml ? 7 : 0)};
        odd.desc.audioBytesPerFrame = 7681;
        cases.push_back(odd);
        Case both{"rec lists, odd audio chunks", odd.desc};
        both.desc.recLists = true;
        cases.push_back(both);
    }
#ifdef QUILLON_BINARY
    const std::string rawRows = Rows(raw);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(c.desc.type) + ", index " +
                     std::to_string(static_cast<int>(c.desc.index)));
        const std::string path = folder.Write("dv.avi", MakeDvAvi(c.desc));
        Described d(path);
        EXPECT_EQ(d.frames, frames.size());
        EXPECT_EQ(d.General("Format"), "AVI");
        EXPECT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("FrameCount"), std::to_string(frames.size()));
        EXPECT_EQ(d.General("Format_Commercial").rfind("AVI ", 0), 0u) << d.General("Format_Commercial");
        if (c.desc.index == AviIndex::OpenDml && c.desc.framesPerForm != 0) {
            EXPECT_EQ(d.General("Format_Profile"), "OpenDML");
        }
#ifdef QUILLON_BINARY
        EXPECT_EQ(Rows(path), rawRows);
#endif
    }
}

TEST(RiffDv, TypeTwoDescription) {
    AviDvDesc desc;
    desc.frames = PalFrames(25);
    Folder folder;
    Described d(folder.Write("t2.avi", MakeDvAvi(desc)));
    EXPECT_EQ(d.Video("CodecID"), "dvsd");
    EXPECT_EQ(d.Video("Width"), "720");
    EXPECT_EQ(d.Video("Height"), "576");
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
    EXPECT_EQ(d.Video("Duration"), "1000");
    EXPECT_EQ(d.Video("StreamSize"), std::to_string(25 * 144000));
    EXPECT_EQ(d.General("Interleaved"), "Yes");
    // The audio comes from the PCM stream, not from the DV frames.
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Audio("Format"), "PCM");
    EXPECT_EQ(d.Audio("SamplingRate"), "48000");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    EXPECT_EQ(d.Audio("BitDepth"), "16");
    EXPECT_EQ(d.Audio("Format_Settings_Endianness"), "Little");
    EXPECT_EQ(d.Audio("Format_Settings_Sign"), "Signed");
    EXPECT_EQ(d.Audio("Alignment"), "Aligned");
    EXPECT_EQ(d.Audio("Delay"), "0");
    EXPECT_EQ(d.Audio("Duration"), "1000");
    EXPECT_EQ(d.Audio("Interleave_VideoFrames"), "1.00");
}

TEST(RiffDv, TypeOneAudioComesFromTheFrames) {
    for (size_t infoSize : {32, 72}) {
        SCOPED_TRACE(infoSize);
        AviDvDesc desc;
        desc.frames = PalFrames(20);
        desc.type = 1;
        desc.dvInfoSize = infoSize;
        Folder folder;
        Described d(folder.Write("t1.avi", MakeDvAvi(desc)));
        EXPECT_EQ(d.frames, 20u);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.General("Format_Commercial").rfind("AVI ", 0), 0u);
        ASSERT_GE(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("MuxingMode"), "DV");
        EXPECT_EQ(d.Audio("MuxingMode_MoreInfo"), "Muxed in Video #1");
        EXPECT_EQ(d.Audio("ID").rfind("0-", 0), 0u) << d.Audio("ID");
        EXPECT_EQ(d.Audio("Duration"), d.Video("Duration"));
    }
}

TEST(RiffDv, TimeCodeChunksGiveDelays) {
    struct Case {
        const char* tcA;
        const char* ismp;
        const char* videoDelay;  // the container's part, after the DV parser's own
    };
    const Case cases[] = {
        {"01:00:00:12", "", "3600480"},
        {"1:00:00:12", "", ""},          // not 11 characters
        {"01h00m00s12", "", ""},          // not a time code
        {"", "00:00:01:05", "1200"},
        {"", ":::::::::::", ""},           // no digits
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcA) + c.ismp);
        AviDvDesc desc;
        desc.frames = PalFrames(5);
        desc.tcA = c.tcA;
        desc.ismp = c.ismp;
        Described d(folder.Write("tc.avi", MakeDvAvi(desc)));
        const std::string source = d.Audio("Delay_Source");
        if (*c.videoDelay == 0) {
            EXPECT_EQ(source.find("Container"), std::string::npos) << source;
        } else {
            EXPECT_NE(d.Audio("Delay").find(c.videoDelay), std::string::npos) << d.Audio("Delay");
            EXPECT_NE(source.find(*c.tcA ? "Container (tc_A)" : "Container (ISMP)"), std::string::npos) << source;
            EXPECT_NE(d.Video("Delay").find(c.videoDelay), std::string::npos) << d.Video("Delay");
        }
    }
}

// ---- Damaged files ----

TEST(RiffDv, ZeroFilledGapInsideMovi) {
    const std::vector<Bytes> frames = PalFrames(12);
    Folder folder;
    for (AviIndex index : {AviIndex::None, AviIndex::Idx1}) {
        for (size_t gap : {16, 4000, 200000}) {
            SCOPED_TRACE(std::to_string(gap) + (index == AviIndex::None ? " no index" : " idx1"));
            AviDvDesc desc;
            desc.frames = frames;
            desc.index = index;
            desc.zeroGapBytes = gap;
            desc.zeroGapBefore = 5;
            Described d(folder.Write("gap.avi", MakeDvAvi(desc)));
            // The frames after the gap are still read (the idx1 offsets before it are off by
            // the gap only after it; the index then names wrong places there).
                if (index == AviIndex::None) {
                EXPECT_EQ(d.frames, frames.size());
            } else {
                EXPECT_GE(d.frames, 5u);
            }
            EXPECT_LE(d.frames, frames.size());
        }
    }
}

TEST(RiffDv, CutFileStillDescribesItsFrames) {
    AviDvDesc desc;
    desc.frames = PalFrames(10);
    desc.index = AviIndex::None;
    Bytes file = MakeDvAvi(desc);
    Folder folder;
    for (size_t cut : {file.size() - 5000, file.size() / 2, size_t{9000}, size_t{300}, size_t{20}}) {
        SCOPED_TRACE(cut);
        Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        Described d(folder.Write("cut.avi", part));
        EXPECT_LE(d.frames, 10u);
        if (cut > file.size() / 2) {
            EXPECT_GE(d.frames, 4u);
        }
    }
}

// A damaged index: entries pointing back, twice at one chunk, outside movi, at no chunk.
TEST(RiffDv, DamagedIndexNeverReadsAChunkTwice) {
    AviDvDesc desc;
    desc.frames = PalFrames(10);
    Bytes file = MakeDvAvi(desc);
    // The idx1 chunk is the last one: rewrite its entries.
    size_t idx1 = file.size();
    for (size_t at = 0; at + 4 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, "idx1", 4) == 0) idx1 = at;
    }
    ASSERT_LT(idx1, file.size());
    const size_t entries = (file.size() - idx1 - 8) / 16;
    auto entry = [&](size_t i) { return file.data() + idx1 + 8 + 16 * i; };
    auto offsetOf = [&](size_t i) {
        const uint8_t* p = entry(i) + 8;
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    auto setOffset = [&](size_t i, uint32_t v) {
        uint8_t* p = entry(i) + 8;
        for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    };
    ASSERT_EQ(entries, 20u);
    setOffset(8, offsetOf(2));            // video entry 4 points back at video 1
    setOffset(12, offsetOf(10));          // video entry 6 repeats video 5
    setOffset(14, 0x7FFFFFF0);            // video entry 7 lies past the file
    setOffset(16, offsetOf(16) + 1000);   // video entry 8 names no chunk header
    Folder folder;
    Described d(folder.Write("badindex.avi", file));
    EXPECT_LE(d.frames, 10u);
    EXPECT_GE(d.frames, 6u);
}

// ---- ffmpeg-made files ----

TEST(RiffFfmpeg, DvInAviAgreesWithTheRawDvAndWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixels;
        const char* muxer;  // extra options of the AVI muxer run
        bool toPipe;
    };
    const Case cases[] = {
        {"pal", "720x576", "25", "yuv420p", "", false},
        {"ntsc", "720x480", "30000/1001", "yuv411p", "", false},
        {"dv50", "720x576", "25", "yuv422p", "", false},
        {"dvcprohd", "1440x1080", "25", "yuv422p", "", false},
        {"tag_dv25", "720x576", "25", "yuv420p", "-tag:v dv25", false},
        {"tag_DVSD", "720x480", "30000/1001", "yuv411p", "-tag:v DVSD", false},
        {"pipe", "720x576", "25", "yuv420p", "", true},
    };
    Folder folder;
    // Raw DV with our own frames too: time codes, dates and a concealed block.
    const std::string writerDv = folder.Write("writer.dv", Concat(PalFrames(40)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dv = folder.Path(std::string(c.name) + ".dv");
        const std::string avi = folder.Path(std::string(c.name) + ".avi");
        const std::string source = std::string(c.name) == "pal" ? writerDv : dv;
        if (source == dv) {
            const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i testsrc=size=") + c.size + ":rate=" +
                                     c.rate + " -f lavfi -i sine=r=48000 -t 1 -c:v dvvideo -pix_fmt " + c.pixels +
                                     " -c:a pcm_s16le -ac 2 -f dv '" + dv + "'";
            ASSERT_EQ(std::system(make.c_str()), 0);
        }
        std::string remux = "ffmpeg -v quiet -y -i '" + source + "' -c:v copy -c:a pcm_s16le " + c.muxer + " -f avi ";
        remux += c.toPipe ? "- > '" + avi + "'" : "'" + avi + "'";
        ASSERT_EQ(std::system(remux.c_str()), 0);

        Described d(avi);
        const std::string packets = Probe(avi, "stream=nb_read_packets");
        EXPECT_EQ(std::to_string(d.frames), packets);
        EXPECT_EQ(d.General("Format"), "AVI");
        EXPECT_EQ(d.General("Format_Commercial").rfind("AVI ", 0), 0u) << d.General("Format_Commercial");
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("CodecID"), Probe(avi, "stream=codec_tag_string"));
        EXPECT_EQ(d.Video("Width"), Probe(avi, "stream=width"));
        EXPECT_EQ(d.Video("Height"), Probe(avi, "stream=height"));
        EXPECT_EQ(d.Video("FrameCount"), packets);
        // ffprobe takes a piped file's duration from its unpatched sizes: one second was written.
        const double duration = c.toPipe ? 1.0 : std::atof(Probe(avi, "format=duration", "v:0").c_str());
        EXPECT_NEAR(std::atof(d.Video("Duration").c_str()), duration * 1000, 41);
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
        EXPECT_EQ(d.Audio("BitDepth"), "16");
        EXPECT_EQ(d.Audio("Format_Settings_Endianness"), "Little");
        EXPECT_EQ(d.Audio("Alignment"), "Aligned");
        if (!c.toPipe) {
            EXPECT_EQ(d.General("Interleaved"), "Yes");
        }
#ifdef QUILLON_BINARY
        EXPECT_EQ(Rows(avi), Rows(source));
#endif
    }
}

namespace {

size_t Find(const Bytes& file, const char* code, size_t from = 0) {
    for (size_t at = from; at + 4 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, code, 4) == 0) return at;
    }
    return file.size();
}

void Put32At(Bytes& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32At(const Bytes& file, size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

// Inserts a chunk in front of the n-th '00dc' chunk of a file without index, and grows the
// RIFF and movi sizes by it.
Bytes InsertInMovi(Bytes file, size_t n, const Bytes& chunk) {
    size_t at = Find(file, "00dc");
    for (size_t i = 0; i < n; ++i) at = Find(file, "00dc", at + 4);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    Put32At(file, 4, Get32At(file, 4) + static_cast<uint32_t>(chunk.size()));
    const size_t movi = Find(file, "movi") - 8;
    Put32At(file, movi + 4, Get32At(file, movi + 4) + static_cast<uint32_t>(chunk.size()));
    return file;
}

}  // namespace

// Chunks of no stream, and index counts the file cannot hold, stop nothing.
TEST(RiffDv, ForeignChunksAndUntrustedCounts) {
    const std::vector<Bytes> frames = PalFrames(8);
    Folder folder;
    AviDvDesc plain;
    plain.frames = frames;
    plain.index = AviIndex::None;
    {
        SCOPED_TRACE("a chunk of stream 77");
        Bytes file = InsertInMovi(MakeDvAvi(plain), 2, RiffChunk("77dc", Bytes(100, 0x42)));
        file = InsertInMovi(file, 5, RiffChunk("JUNK", Bytes(33, 0)));
        Described d(folder.Write("foreign.avi", file));
        EXPECT_EQ(d.frames, frames.size());
        EXPECT_EQ(d.Count(Stream_Video), 1u);
    }
    AviDvDesc odml;
    odml.frames = frames;
    odml.index = AviIndex::OpenDml;
    odml.framesPerForm = 3;
    {
        SCOPED_TRACE("super and standard index counts far beyond their chunks");
        Bytes file = MakeDvAvi(odml);
        const size_t indx = Find(file, "indx");
        Put32At(file, indx + 8 + 4, 0x7FFFFFFF);
        for (size_t ix = Find(file, "ix00"); ix < file.size(); ix = Find(file, "ix00", ix + 4)) {
            Put32At(file, ix + 8 + 4, 0xFFFFFFF0);
        }
        Described d(folder.Write("counts.avi", file));
        EXPECT_EQ(d.frames, frames.size());
    }
    {
        SCOPED_TRACE("a standard index whose base offset lies before the file");
        Bytes file = MakeDvAvi(odml);
        const size_t ix = Find(file, "ix00");
        Put32At(file, ix + 8 + 12, 0);
        Put32At(file, ix + 8 + 16, 0);
        Described d(folder.Write("base.avi", file));
        EXPECT_LE(d.frames, frames.size());
    }
}

// An AVI file of one MIDI stream header, then an INFO list of these items and more chunks.
static Bytes MetadataAvi(const Bytes& info, const Bytes& more = {}) {
    Bytes hdrl = RiffChunk("avih", Bytes(56, 0));
    Bytes strl = StreamHeader("mids", nullptr, 1, 1, 1);
    AppendBytes(strl, RiffChunk("strf", Bytes()));
    AppendBytes(hdrl, RiffList("strl", strl));
    Bytes body = RiffList("hdrl", hdrl);
    AppendBytes(body, RiffList("INFO", info));
    AppendBytes(body, more);
    return RiffList("AVI ", body, "RIFF");
}

// The descriptive chunks of an AVI file.
TEST(RiffMetadata, InfoJunkMd5AndExif) {
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    Bytes info = RiffChunk("INAM", text("My film"));
    AppendBytes(info, RiffChunk("INAM", text("Part two")));
    AppendBytes(info, RiffChunk("ICRD", text("Mon Jan 02 10:20:30 2006")));
    AppendBytes(info, RiffChunk("IXYZ", text("custom")));
    AppendBytes(info, RiffChunk("ICMT", Bytes{'c', 'a', 'f', 0xE9}));  // not UTF-8: Windows-1252
    AppendBytes(info, RiffChunk("ISFT", Bytes()));
    Bytes md5;
    for (uint8_t i = 0; i < 16; ++i) md5.push_back(i);
    Bytes exif = RiffChunk("ecor", text("Maker"));
    AppendBytes(exif, RiffChunk("emdl", text("Model X")));

    Bytes more = RiffChunk("JUNK", text("Scenalyzer Live 4.0"));
    AppendBytes(more, RiffChunk("MD5 ", md5));
    AppendBytes(more, RiffList("exif", exif));
    Folder folder;
    Described d(folder.Write("meta.avi", MetadataAvi(info, more)));
    EXPECT_EQ(d.General("Title"), "My film / Part two");
    EXPECT_EQ(d.General("Recorded_Date"), "2006-01-02 10:20:30");
    EXPECT_EQ(d.General("IXYZ"), "custom");
    EXPECT_EQ(d.General("Comment"), "caf\xC3\xA9");
    EXPECT_EQ(d.General("Encoded_Application"), "");
    EXPECT_EQ(d.General("Encoded_Library"), "Scenalyzer Live 4.0");
    EXPECT_EQ(d.General("Make"), "Maker");
    EXPECT_EQ(d.General("Model"), "Model X");
    EXPECT_EQ(d.Audio("MD5"), "0f0e0d0c0b0a09080706050403020100");
}

// An ID3v1 tag kept as an item of an INFO list is read by the tag parser: its texts become
// the General fields, beside those of the other items. The INFO list of 'AVI ', the one in
// its 'hdrl' and the one of RMP3 are read alike; the lyrics, MP3 and JUNK items there are
// passed over.
TEST(RiffMetadata, Id3ItemOfTheInfoList) {
    auto field = [](Bytes& tag, const std::string& text, size_t width) {
        Bytes b(width, 0);
        std::copy(text.begin(), text.end(), b.begin());
        AppendBytes(tag, b);
    };
    Bytes tag = {'T', 'A', 'G'};
    field(tag, "Tape title", 30);
    field(tag, "The performer", 30);
    field(tag, "The album", 30);
    field(tag, "2006", 4);
    field(tag, "", 30);
    tag.push_back(255);
    Bytes info = RiffChunk("ICMT", Bytes{'n', 'o', 't', 'e'});
    AppendBytes(info, RiffChunk("JUNK", Bytes{'p', 'a', 'd', 0}));
    AppendBytes(info, RiffChunk("ILYC", Bytes{'l', 'y', 'r', 'i', 'c', 's'}));
    AppendBytes(info, RiffChunk("IMP3", Bytes{'m', 'p', '3'}));
    AppendBytes(info, RiffChunk("ID3 ", tag));

    Bytes hdrl = RiffChunk("avih", Bytes(56, 0));
    Bytes strl = StreamHeader("mids", nullptr, 1, 1, 1);
    AppendBytes(strl, RiffChunk("strf", Bytes()));
    AppendBytes(hdrl, RiffList("strl", strl));
    AppendBytes(hdrl, RiffList("INFO", info));
    Bytes rmp3 = {'R', 'M', 'P', '3'};
    AppendBytes(rmp3, RiffChunk("data", Bytes(64, 0)));
    AppendBytes(rmp3, RiffList("INFO", info));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"top.avi", MetadataAvi(info)},
        {"hdrl.avi", RiffList("AVI ", RiffList("hdrl", hdrl), "RIFF")},
        {"info.rmp", RiffChunk("RIFF", rmp3)},
    };
    Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Described d(folder.Write(c.name, c.file));
        EXPECT_EQ(d.General("Title"), "Tape title");
        EXPECT_EQ(d.General("Performer"), "The performer");
        EXPECT_EQ(d.General("Album"), "The album");
        EXPECT_EQ(d.General("Recorded_Date"), "2006");
        EXPECT_EQ(d.General("Comment"), "note");
        for (const char* item : {"ID3 ", "JUNK", "ILYC", "IMP3"}) EXPECT_EQ(d.General(item), "") << item;
    }
}

// IART is a film's director in AVI and the artist of a sound file: the same INFO list in the
// audio forms gives Performer. A WAVE file made elsewhere shows it too (exiftool: Artist).
TEST(RiffMetadata, InfoArtistByForm) {
    const Bytes name = {'S', 'o', 'm', 'e', 'o', 'n', 'e', 0};
    const Bytes info = RiffList("INFO", RiffChunk("IART", name));
    Bytes fmt;
    for (uint8_t b : {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0}) fmt.push_back(b);
    Bytes wave = {'W', 'A', 'V', 'E'};
    AppendBytes(wave, RiffChunk("fmt ", fmt));
    AppendBytes(wave, RiffChunk("data", Bytes(1600, 0)));
    AppendBytes(wave, info);
    // An ID3v2 tag naming the same artist before the INFO list: the name is given once.
    Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 18, 'T', 'P', 'E', '1', 0, 0, 0, 8, 0, 0, 0};
    id3.insert(id3.end(), name.begin(), name.end() - 1);
    Bytes tagged = {'W', 'A', 'V', 'E'};
    AppendBytes(tagged, RiffChunk("fmt ", fmt));
    AppendBytes(tagged, RiffChunk("data", Bytes(1600, 0)));
    AppendBytes(tagged, RiffChunk("id3 ", id3));
    AppendBytes(tagged, info);
    Bytes rmp3 = {'R', 'M', 'P', '3'};
    AppendBytes(rmp3, RiffChunk("data", Bytes(64, 0)));
    AppendBytes(rmp3, info);
    const struct {
        const char* name;
        Bytes file;
        const char* performer;
        const char* director;
    } cases[] = {
        {"a.wav", RiffChunk("RIFF", wave), "Someone", ""},
        {"tagged.wav", RiffChunk("RIFF", tagged), "Someone", ""},
        {"a.rmp", RiffChunk("RIFF", rmp3), "Someone", ""},
        {"a.avi", MetadataAvi(RiffChunk("IART", name)), "", "Someone"},
    };
    Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Described d(folder.Write(c.name, c.file));
        EXPECT_EQ(d.General("Performer"), c.performer);
        EXPECT_EQ(d.General("Director"), c.director);
    }
    const fs::path made = MadeSample("wav_info_iart.wav");
    if (!fs::exists(made)) return;
    Described d(made.string());
    EXPECT_EQ(d.General("Performer"), "Some Artist");
    EXPECT_EQ(d.General("Title"), "Some Title");
    EXPECT_EQ(d.General("Director"), "");
}

// H.264 copied by ffmpeg from MP4 into AVI keeps its decoder configuration record as the
// stream format's extra data and length-prefixed frames: the AVC parser reads it in that form.
TEST(RiffFfmpeg, AvcWithAConfigurationRecord) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string mp4 = folder.Path("avc.mp4"), avi = folder.Path("avc.avi");
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 "
                             "-pix_fmt yuv420p '" + mp4 + "' && ffmpeg -v error -nostdin -y -i '" + mp4 +
                             "' -c copy '" + avi + "'";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "this ffmpeg cannot write H.264";
    Described d(avi);
    EXPECT_EQ(d.Video("Format"), "AVC");
    EXPECT_EQ(d.Video("Format_Profile").rfind(Probe(avi, "stream=profile") + "@L", 0), 0u) << d.Video("Format_Profile");
    EXPECT_EQ(d.Video("Width"), Probe(avi, "stream=width"));
    EXPECT_EQ(d.Video("Height"), Probe(avi, "stream=height"));
    // The header's frame count (ffmpeg writes an empty chunk between two frames of this file).
    EXPECT_EQ(d.Video("FrameCount"), Probe(avi, "stream=nb_frames"));
}

// Audio streams of AVI files made by ffmpeg, checked against ffprobe where it is right (its
// ADPCM durations come from the block count, not the samples, and are not compared).
TEST(RiffFfmpeg, AudioFormats) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* codec;
        const char* format;
        const char* codecId;
        const char* settings;  // Format_Settings; null: not compared
        const char* profile;
        bool pcmDuration;
    };
    const Case cases[] = {
        {"pcm_s16le", "PCM", "1", "Little / Signed", "", true},
        {"pcm_u8", "PCM", "1", "Unsigned", "", true},
        {"pcm_s24le", "PCM", "00000001-0000-0010-8000-00AA00389B71", "Little / Signed", "", true},
        {"pcm_s32le", "PCM", "00000001-0000-0010-8000-00AA00389B71", "Little / Signed", "", true},
        {"pcm_f32le", "PCM", "00000003-0000-0010-8000-00AA00389B71", "Float", "", true},
        {"adpcm_ms", "ADPCM", "2", "", "", false},
        {"adpcm_ima_wav", "ADPCM", "11", "", "", false},
        {"pcm_alaw", "ADPCM", "6", "", "A-Law", false},
        {"pcm_mulaw", "ADPCM", "7", "", "U-Law", false},
        {"libmp3lame", "MPEG Audio", "55", "Joint stereo / MS Stereo", "Layer 3", false},
        {"aac", "AAC", "FF", nullptr, "LC", false},
        {"ac3", "AC-3", "2000", nullptr, "", false},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        if (Shell(std::string("ffmpeg -hide_banner -encoders 2>/dev/null | grep -c ' ") + c.codec + " '").rfind("0", 0) == 0) {
            continue;  // an encoder this ffmpeg lacks
        }
        const std::string path = folder.Path(std::string(c.codec) + ".avi");
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i sine=r=44100 -t 1 -ac 2 -c:a ") + c.codec +
                                 " -f avi '" + path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        Described d(path);
        EXPECT_EQ(d.General("Format"), "AVI");
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("CodecID"), c.codecId);
        if (c.settings != nullptr) {
            EXPECT_EQ(d.Audio("Format_Settings"), c.settings);
        }
        EXPECT_EQ(d.Audio("Format_Profile"), c.profile);
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(path, "stream=sample_rate", "a:0"));
        EXPECT_EQ(d.Audio("Channel(s)"), Probe(path, "stream=channels", "a:0"));
        const std::string bits = Probe(path, "stream=bits_per_sample", "a:0");
        // AC-3 keeps the 16 bits of its stream format, as the container says.
        if (std::string(c.codec) != "ac3") {
            EXPECT_EQ(d.Audio("BitDepth"), bits == "0" ? "" : bits);
        }
        if (c.pcmDuration) {
            const double duration = std::atof(Probe(path, "stream=duration", "a:0").c_str());
            EXPECT_NEAR(std::atof(d.Audio("Duration").c_str()), duration * 1000, 15);
        }
    }
}

// Writers spell the MPEG-4 Visual FourCCs in either case: each names the format and runs its
// parser (which gives the profile and counts the frames ffprobe counts).
TEST(RiffFfmpeg, VideoFourCcsInEitherCase) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    for (const char* tag : {"XVID", "xvid", "DX50", "dx50", "FMP4", "fmp4", "divx"}) {
        SCOPED_TRACE(tag);
        const std::string path = folder.Path(std::string("v_") + tag + ".avi");
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 30 "
                                             "-c:v mpeg4 -vtag ") + tag + " '" + path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        ASSERT_EQ(Probe(path, "stream=codec_tag_string"), tag);
        Described d(path);
        EXPECT_EQ(d.Video("Format"), "MPEG-4 Visual");
        EXPECT_EQ(d.Video("CodecID"), tag);
        EXPECT_EQ(d.Video("Format_Profile"), "Simple@L1");
        EXPECT_EQ(d.Video("FrameCount"), Probe(path, "stream=nb_frames"));
    }
}

#ifdef QUILLON_BINARY
// A capture whose last frame was cut: the DV parser holds its bytes at the end of the file and
// reports it as the raw DV does, once.
TEST(RiffDv, TrailingPartialFrameAsInTheRawDv) {
    std::vector<Bytes> frames = PalFrames(6);
    frames.back().resize(100000);
    Folder folder;
    const std::string raw = folder.Write("cut.dv", Concat(frames));
    for (AviIndex index : {AviIndex::Idx1, AviIndex::None}) {
        SCOPED_TRACE(index == AviIndex::Idx1 ? "idx1" : "no index");
        AviDvDesc desc;
        desc.frames = frames;
        desc.index = index;
        const std::string path = folder.Write("cut.avi", MakeDvAvi(desc));
        EXPECT_EQ(Rows(path), Rows(raw));
    }
}
#endif

// A movi chunk too large to hold is streamed to its parser piece by piece; the chunks after it
// are read as usual.
TEST(RiffDv, OversizedChunkIsStreamed) {
    std::vector<Bytes> frames = PalFrames(4);
    AviDvDesc desc;
    desc.frames = frames;
    desc.index = AviIndex::None;
    Bytes big = Concat(PalFrames(70));  // 10 MB in one chunk
    Bytes file = InsertInMovi(MakeDvAvi(desc), 2, RiffChunk("00dc", big));
    Folder folder;
    Described d(folder.Write("big.avi", file));
    EXPECT_EQ(d.General("Format"), "AVI");
    EXPECT_EQ(d.Video("Format"), "DV");
    // The four frames of their own chunks, and those of the large chunk as its pieces come.
    EXPECT_GE(d.frames, 4u);
    EXPECT_LE(d.frames, 74u);
    // With no index the chunks give the count: the large one is one chunk, in however many
    // pieces it was read.
    EXPECT_EQ(d.Video("FrameCount"), "5");
}

namespace {

// What a parse fed in reads of `chunk` bytes (0: the whole file at once), its jumps served,
// leaves: every field and the frames the DV analysis reported. (The chunks counted per stream
// cannot be compared: finishing, which the last read brings, lets the stream records go; what
// they counted shows in the fields.)
using PieceRun = DvPieceRun;

PieceRun FeedInPieces(const Bytes& bytes, size_t chunk, bool dvAnalysis = true) {
    return FeedDvInPieces<File_Riff>(bytes, chunk, dvAnalysis);
}

}  // namespace

// The movi chunks of the second pass are read one after another while they lie whole in the
// buffer, and through the element loop when a read ends inside one: fed whole or in reads that
// cut chunk headers and bodies anywhere (down to single bytes, and ending right after a chunk),
// every layout gives the same description, the same chunks counted and the same DV frames read:
// a resync after a damaged chunk id finds the same next chunk however little of the file each
// read brings, and a chunk whose damaged size runs past the list is fed on from its header
// whatever part of it the header's read held. The layouts: each
// index form, OpenDML over several RIFF forms, padded odd-sized audio and DV chunks, 'rec '
// lists, JUNK and a chunk of no stream among the chunks, zeros inside movi, a DV chunk id or
// size damaged, and a file cut inside a frame.
TEST(RiffDv, ChunksWhereverTheReadsEnd) {
    const std::vector<Bytes> frames = PalFrames(12);
    auto desc = [&](AviIndex index) {
        AviDvDesc d;
        d.frames = frames;
        d.index = index;
        return d;
    };
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("idx1", MakeDvAvi(desc(AviIndex::Idx1)));
    {
        AviDvDesc d = desc(AviIndex::OpenDml);
        d.framesPerForm = 5;
        files.emplace_back("OpenDML, three RIFF forms", MakeDvAvi(d));
    }
    {
        Bytes file = InsertInMovi(MakeDvAvi(desc(AviIndex::None)), 2, RiffChunk("77dc", Bytes(100, 0x42)));
        file = InsertInMovi(file, 5, RiffChunk("JUNK", Bytes(33, 0)));
        files.emplace_back("no index, JUNK and a foreign chunk", file);
    }
    for (AviIndex index : {AviIndex::Idx1, AviIndex::None}) {
        AviDvDesc d = desc(index);
        d.audioBytesPerFrame = 7681;
        d.dvTailBytes = 3;
        files.emplace_back("odd-sized chunks", MakeDvAvi(d));
        d.recLists = true;
        files.emplace_back("odd-sized chunks in rec lists", MakeDvAvi(d));
    }
    {
        AviDvDesc d = desc(AviIndex::Idx1);
        d.zeroGapBytes = 3000;
        d.zeroGapBefore = 6;
        files.emplace_back("zeros inside movi", MakeDvAvi(d));
    }
    for (AviIndex index : {AviIndex::Idx1, AviIndex::None}) {
        Bytes file = MakeDvAvi(desc(index));
        const size_t fourth = Find(file, "00dc", Find(file, "00dc", Find(file, "00dc", Find(file, "00dc") + 4) + 4) + 4);
        Bytes badId = file;
        badId[fourth] = 'X';
        files.emplace_back("damaged chunk id", badId);
        // A size running far past the file: the rest of the file is that one chunk, streamed in
        // as many pieces as there are reads, and counted once.
        Bytes badSize = file;
        badSize[fourth + 7] = 0x7f;
        files.emplace_back("damaged chunk size", badSize);
        const size_t cut = Find(file, "00dc", fourth + 4) + 70000;
        files.emplace_back("cut inside a frame", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    const size_t frameChunk = frames[0].size() + 8;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const PieceRun expected = FeedInPieces(bytes, 0);
        EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos) << expected.Fields;
        EXPECT_GE(expected.DvFrames, 5u);
        for (size_t chunk : {size_t(1), size_t(7), size_t(17), size_t(4096), size_t(65536), frameChunk, frameChunk + 1, frameChunk + 7696,
                             size_t(400000), kReadsAsAsked}) {
            SCOPED_TRACE(chunk);
            const PieceRun run = FeedInPieces(bytes, chunk);
            EXPECT_EQ(run.Fields, expected.Fields);
            EXPECT_EQ(run.DvFrames, expected.DvFrames);
        }
    }
}

// Read as the file reader reads (each read the size the parser asks for), the sound chunks
// between the frames are jumped over once the sound stream is no longer searched: the index
// leads from DV chunk to DV chunk and each read holds one, with idx1, with OpenDML indexes over
// several RIFF forms and in 'rec ' lists; the DV frames and the description are those of the
// whole file read at once. Without an index the chunks are read in file order, all of them.
TEST(RiffDv, SoundBetweenFramesIsNotRead) {
    const std::vector<Bytes> frames = PalFrames(40);
    const size_t sound = 7680;  // the sound of a PAL frame
    struct Layout {
        const char* name;
        AviIndex index;
        bool recLists;
        bool skips;
    };
    for (const Layout& layout : {Layout{"idx1", AviIndex::Idx1, false, true}, Layout{"OpenDML", AviIndex::OpenDml, false, true},
                                 Layout{"idx1, rec lists", AviIndex::Idx1, true, true},
                                 Layout{"no index", AviIndex::None, false, false}}) {
        SCOPED_TRACE(layout.name);
        AviDvDesc d;
        d.frames = frames;
        d.index = layout.index;
        d.recLists = layout.recLists;
        if (layout.index == AviIndex::OpenDml) d.framesPerForm = 15;
        const Bytes file = MakeDvAvi(d);
        const PieceRun whole = FeedInPieces(file, 0);
        const PieceRun asked = FeedInPieces(file, kReadsAsAsked);
        EXPECT_EQ(asked.Fields, whole.Fields);
        EXPECT_EQ(asked.DvFrames, whole.DvFrames);
        EXPECT_EQ(asked.DvFrames, frames.size());
        // The sound chunks held by the reads of the frames (the reads planned by the essence,
        // at most two frames long; the walk's first reads, of the indexes and the start of the
        // list, are longer): the first few, until the sound stream is described, then none.
        size_t soundChunks = 0, soundRead = 0;
        for (size_t at = Find(file, "01wb"); at < file.size(); at = Find(file, "01wb", at + 4)) {
            if (Get32At(file, at + 4) != sound) continue;  // an index entry
            ++soundChunks;
            if (asked.ReadWhole(at, at + 8 + sound, 2 * frames[0].size())) ++soundRead;
        }
        EXPECT_EQ(soundChunks, frames.size());
        if (layout.skips) {
            EXPECT_LE(soundRead, 5u);
        } else {
            EXPECT_GE(soundRead, frames.size() / 2);
        }
    }
}

// In a file of 'rec ' lists the index leads the walk from chunk to chunk inside the lists, and the
// chunks whole in a read are read straight from the buffer as in a file without lists; without an
// index the lists are walked in file order. Every index form, plain and padded odd sizes, a chunk
// id damaged late in the file and chunks of noise, with and without the DV analysis, give the same
// description wherever the reads end.
TEST(RiffDv, RecListsWhereverTheReadsEnd) {
    const std::vector<Bytes> frames = PalFrames(40);
    struct Layout {
        std::string name;
        Bytes bytes;
        size_t smallestRead = 1;
    };
    std::vector<Layout> files;
    for (AviIndex index : {AviIndex::Idx1, AviIndex::OpenDml, AviIndex::None}) {
        AviDvDesc d;
        d.frames = frames;
        d.index = index;
        d.recLists = true;
        if (index == AviIndex::OpenDml) d.framesPerForm = 15;
        files.push_back({"rec lists", MakeDvAvi(d)});
        d.audioBytesPerFrame = 7681;
        d.dvTailBytes = 3;
        files.push_back({"rec lists, odd-sized chunks", MakeDvAvi(d)});
    }
    {
        AviDvDesc d;
        d.frames = frames;
        d.recLists = true;
        Bytes file = MakeDvAvi(d);
        file[Find(file, "00dc", Find(file, "00dc") + frames.size() / 2 * frames[0].size()) + 1] = 'X';
        files.push_back({"rec lists, a damaged chunk id late", file});
    }
    for (AviIndex index : {AviIndex::Idx1, AviIndex::OpenDml}) {
        // Chunks of no DV at all under a DV stream header.
        AviDvDesc d;
        for (size_t i = 0; i < frames.size(); ++i) {
            Bytes noise(frames[0].size());
            for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>((k * 7919 + i * 104729) >> 5);
            d.frames.push_back(noise);
        }
        d.index = index;
        d.recLists = true;
        if (index == AviIndex::OpenDml) d.framesPerForm = 15;
        files.push_back({"rec lists of noise", MakeDvAvi(d)});
    }
    for (AviIndex index : {AviIndex::Idx1, AviIndex::OpenDml}) {
        // One DV stream whose chunks are marked as audio ("00wb"): they are DV frames all the same.
        AviDvDesc d;
        d.frames = frames;
        d.type = 1;
        d.index = index;
        d.recLists = true;
        if (index == AviIndex::OpenDml) d.framesPerForm = 15;
        Bytes file = MakeDvAvi(d);
        for (size_t at = Find(file, "00db"); at < file.size(); at = Find(file, "00db", at + 4)) {
            file[at + 2] = 'w';
            file[at + 3] = 'b';
        }
        files.push_back({"rec lists, DV chunks marked as audio", file});
    }
    const size_t frameChunk = frames[0].size() + 8;
    for (const auto& [name, bytes, smallestRead] : files) {
        SCOPED_TRACE(name);
        for (bool analysis : {false, true}) {
            SCOPED_TRACE(analysis);
            const PieceRun expected = FeedInPieces(bytes, 0, analysis);
            EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos) << expected.Fields;
            for (size_t chunk : {size_t(7), size_t(4096), frameChunk, frameChunk + 1, frameChunk + 7700, size_t(400000),
                                 kReadsAsAsked}) {
                if (chunk < smallestRead) continue;
                SCOPED_TRACE(chunk);
                const PieceRun run = FeedInPieces(bytes, chunk, analysis);
                EXPECT_EQ(run.Fields, expected.Fields);
                EXPECT_EQ(run.DvFrames, expected.DvFrames);
            }
        }
    }
}

// An idx1 whose entries are not in file order (written in two halves, the later first; in
// reverse; in swapped pairs; with the audio entries after all the video entries) still leads
// the walk to every chunk in file order: every frame is read once, as with the index in order.
TEST(RiffDv, IndexEntriesOutOfOrder) {
    const std::vector<Bytes> frames = PalFrames(30);
    AviDvDesc desc;
    desc.frames = frames;
    const Bytes file = MakeDvAvi(desc);
    const size_t idx1 = Find(file, "idx1");
    ASSERT_LT(idx1, file.size());
    const size_t count = Get32At(file, idx1 + 4) / 16;
    ASSERT_EQ(count, 2 * frames.size());
    std::vector<Bytes> entries;
    for (size_t i = 0; i < count; ++i) {
        const auto at = file.begin() + static_cast<std::ptrdiff_t>(idx1 + 8 + 16 * i);
        entries.emplace_back(at, at + 16);
    }
    struct Case {
        const char* what;
        std::vector<size_t> order;
    };
    std::vector<Case> cases(4);
    cases[0].what = "later half first";
    cases[1].what = "reversed";
    cases[2].what = "pairs swapped";
    cases[3].what = "video entries, then audio entries";
    for (size_t i = 0; i < count; ++i) {
        cases[0].order.push_back((i + count / 2) % count);
        cases[1].order.push_back(count - 1 - i);
        cases[2].order.push_back(i ^ 1);
    }
    for (size_t i = 0; i < count; i += 2) cases[3].order.push_back(i);
    for (size_t i = 1; i < count; i += 2) cases[3].order.push_back(i);
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes shuffled = file;
        for (size_t i = 0; i < count; ++i) {
            std::copy(entries[c.order[i]].begin(), entries[c.order[i]].end(),
                      shuffled.begin() + static_cast<std::ptrdiff_t>(idx1 + 8 + 16 * i));
        }
        Described d(folder.Write("shuffled.avi", shuffled));
        EXPECT_EQ(d.frames, frames.size());
        EXPECT_EQ(d.Video("FrameCount"), std::to_string(frames.size()));
        EXPECT_EQ(d.Audio("Format"), "PCM");
    }
}

#ifdef QUILLON_BINARY
// A wrong index over intact chunks loses no frame: an entry that does not land on the chunk
// it names (its id and size there) gives way to the walk of the movi list, idx1 offsets from
// the start of the file are found as such, the chunks an index leaves out are read where they
// lie, and a DV chunk a byte short is that frame with its missing blocks, as in the raw DV.
// Every case lists every frame with the rows of the raw DV, and no frame count warning.
TEST(RiffDv, WrongIndexesLoseNoFrame) {
    const std::vector<Bytes> frames = PalFrames(20);
    std::vector<Bytes> shortFrames = frames;
    shortFrames[7].pop_back();
    // The raw DV of those frames: the block cut short is missing (a raw stream a byte short
    // loses its block alignment, which a chunk keeps).
    std::vector<Bytes> blockShortFrames = frames;
    blockShortFrames[7].resize(frames[7].size() - 80);
    Folder folder;
    struct Case {
        std::string what;
        AviDvDesc desc;
    };
    std::vector<Case> cases;
    auto add = [&](const std::string& what, AviIndex index, int type, size_t perForm, auto&& damage) {
        Case c{what, {}};
        c.desc.frames = frames;
        c.desc.index = index;
        c.desc.type = type;
        c.desc.framesPerForm = perForm;
        damage(c.desc);
        cases.push_back(c);
    };
    struct Form {
        const char* name;
        AviIndex index;
        int type;
        size_t perForm;
    };
    const Form forms[] = {
        {"idx1, type 2", AviIndex::Idx1, 2, 0},
        {"idx1, type 1", AviIndex::Idx1, 1, 0},
        {"ix00, type 1", AviIndex::OpenDml, 1, 0},
        {"ix00, type 2", AviIndex::OpenDml, 2, 0},
        {"ix00, type 2, AVIX forms", AviIndex::OpenDml, 2, 7},
    };
    for (const Form& f : forms) {
        const std::string n = f.name;
        add(n + ", offsets 12 on", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.indexShift = 12; });
        add(n + ", offsets 8 back", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.indexShift = -8; });
        add(n + ", frame 7 not indexed", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.unindexedFrame = 7; });
        add(n + ", first frame not indexed", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.unindexedFrame = 0; });
        add(n + ", last frame not indexed", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.unindexedFrame = 19; });
        add(n + ", second half damaged", f.index, f.type, f.perForm, [](AviDvDesc& d) { d.damagedIndexFrom = 10; });
        add(n + ", frame 7 a byte short", f.index, f.type, f.perForm,
            [&](AviDvDesc& d) { d.frames = shortFrames; });
    }
    for (int type : {1, 2}) {
        add("idx1 absolute, type " + std::to_string(type), AviIndex::Idx1, type, 0,
            [](AviDvDesc& d) { d.idx1Absolute = true; });
        add("no index, frame 7 a byte short, type " + std::to_string(type), AviIndex::None, type, 0,
            [&](AviDvDesc& d) { d.frames = shortFrames; });
    }
    add("idx1 absolute, rec lists", AviIndex::Idx1, 2, 0, [](AviDvDesc& d) {
        d.idx1Absolute = true;
        d.recLists = true;
    });
    add("idx1, rec lists, frame 7 not indexed", AviIndex::Idx1, 2, 0, [](AviDvDesc& d) {
        d.recLists = true;
        d.unindexedFrame = 7;
    });
    const std::string rawRows = Rows(folder.Write("raw.dv", Concat(frames)));
    const std::string shortRows = Rows(folder.Write("short.dv", Concat(blockShortFrames)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Write("wrong.avi", MakeDvAvi(c.desc));
        Described d(path);
        EXPECT_EQ(d.frames, frames.size());
        const std::string rows = Rows(path);
        const std::string& expected = c.desc.frames[7].size() == frames[7].size() ? rawRows : shortRows;
        size_t differ = 0;
        while (differ < rows.size() && differ < expected.size() && rows[differ] == expected[differ]) ++differ;
        const size_t line = rows.rfind('\n', differ) == std::string::npos ? 0 : rows.rfind('\n', differ) + 1;
        EXPECT_TRUE(rows == expected) << "from: " << rows.substr(line, 200);
        const std::string report = Shell("'" QUILLON_BINARY "' '" + path + "'");
        EXPECT_EQ(report.find("frame count is maybe"), std::string::npos) << report;
    }
}
#endif

#ifdef QUILLON_BINARY
// An idx1 larger than the parser holds (a long capture's: here 40 MiB, mostly entries that name
// no stream, between the halves of the frames' entries) is read in pieces as its bytes come:
// every frame is listed and counted, and the description is not cut. A file that ends inside
// such an index lists the frames the walk meets, and at a quick read the description counts
// the frames too. Read in pieces of 4,099 bytes (entries cut by the end of each read), of
// 64 KiB and as the file reader reads, the frames are the raw DV's.
TEST(RiffDv, LongIdx1IsReadInPieces) {
    const std::vector<Bytes> frames = PalFrames(12);
    AviDvDesc desc;
    desc.frames = frames;
    desc.idx1EmptyEntries = 40 * 1024 * 1024 / 16;
    const Bytes file = MakeDvAvi(desc);
    Folder folder;
    const std::string rawRows = Rows(folder.Write("raw.dv", Concat(frames)));
    const std::string path = folder.Write("long.avi", file);
    {
        Described d(path);
        EXPECT_EQ(d.frames, frames.size());
        EXPECT_EQ(d.Video("FrameCount"), "12");
        EXPECT_EQ(d.Video("StreamSize"), std::to_string(12 * 144000));
        EXPECT_EQ(d.Audio("StreamSize"), std::to_string(12 * 7680));
        EXPECT_EQ(d.General("IsTruncated"), "");
    }
    EXPECT_EQ(Rows(path), rawRows);
    const std::string report = Shell("'" QUILLON_BINARY "' '" + path + "'");
    EXPECT_EQ(report.find("frame count is maybe"), std::string::npos) << report;
    if (HaveTool("ffprobe")) {
        EXPECT_EQ(Probe(path, "stream=nb_read_packets"), "12");
    }

    const Bytes cutFile(file.begin(), file.end() - 20 * 1024 * 1024);
    Described cut(folder.Write("cut.avi", cutFile));
    EXPECT_EQ(cut.frames, frames.size());
    EXPECT_EQ(cut.Video("FrameCount"), "12");

    const std::string quick = DescribeAtSpeed<File_Riff>(0.5f, file).first;
    EXPECT_NE(quick.find("FrameCount=12\n"), std::string::npos) << quick;

    const DvPieceRun raw = FeedDvInPieces<File_DvDif>(Concat(frames), 0);
    for (size_t chunk : {size_t(4099), size_t(65536), kReadsAsAsked}) {
        SCOPED_TRACE(chunk);
        const DvPieceRun run = FeedDvInPieces<File_Riff>(file, chunk);
        EXPECT_EQ(run.DvFrames, frames.size());
        EXPECT_EQ(run.Rows, raw.Rows);
    }
}

// Index entries that name chunks again (a damaged idx1) count each chunk once, and no size is
// more than the file holds: each entry three times gave FrameCount 9 and three times the
// sizes; 1,000 entries naming the first chunk gave FrameCount 1000 and a stream of 144 MB in a
// file of 470 KB. The frames are listed as the raw DV's, without a frame count warning, and
// ffprobe counts the packets the index leads to.
TEST(RiffDv, IndexEntriesNamingChunksAgainCountThemOnce) {
    Folder folder;
    struct Case {
        const char* what;
        int type;
        size_t repeats;
        bool firstChunkOnly;
        const char* videoSize;  // the chunks the index names
        const char* probed;     // ffprobe's video packets
    } cases[] = {
        {"each entry three times, type 2", 2, 3, false, "432000", "3"},
        {"each entry three times, type 1", 1, 3, false, "", "3"},
        {"1000 entries of the first chunk", 2, 1000, true, "144000", "1"},
    };
    const std::vector<Bytes> frames = PalFrames(3);
    const std::string rawRows = Rows(folder.Write("raw.dv", Concat(frames)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviDvDesc desc;
        desc.frames = frames;
        desc.type = c.type;
        desc.idx1Repeats = c.repeats;
        desc.idx1FirstChunkOnly = c.firstChunkOnly;
        const Bytes file = MakeDvAvi(desc);
        const std::string path = folder.Write("again.avi", file);
        Described d(path);
        EXPECT_EQ(d.frames, frames.size());
        EXPECT_EQ(d.Video("FrameCount"), "3");
        EXPECT_EQ(d.Video("Duration"), "120");
        if (c.type == 1) {
            // One stream of frames and their sound, its size every byte the frames hold.
            EXPECT_EQ(d.Video("StreamSize"), std::to_string(3 * frames[0].size()));
        } else {
            EXPECT_EQ(d.Video("StreamSize"), c.videoSize);
            // The sound of the three frames, which the walk reads whatever the index names.
            EXPECT_EQ(d.Audio("StreamSize"), "23040");
        }
        for (uint64_t a = 0; a < d.Count(Stream_Audio); ++a) {
            const std::string size = d.Audio("StreamSize", a);
            EXPECT_LE(size.empty() ? 0 : std::stoull(size), file.size());
        }
        EXPECT_EQ(Rows(path), rawRows);
        const std::string report = Shell("'" QUILLON_BINARY "' '" + path + "'");
        EXPECT_EQ(report.find("frame count is maybe"), std::string::npos) << report;
        if (HaveTool("ffprobe")) {
            EXPECT_EQ(Probe(path, "stream=nb_read_packets"), c.probed);
        }
    }
}
#endif

// ---- The quick description ----

namespace {

// The description of a file at a speed, fed in 64 KiB reads with its jumps served, and the
// bytes that took.
std::pair<std::string, uint64_t> DescribeAt(float speed, const Bytes& file) { return DescribeAtSpeed<File_Riff>(speed, file); }

}  // namespace

// Once every stream has what a quick read wants, the chunks after the last one fed are not
// walked (the whole file, only to count them): the index counts them. The description is the
// one the walk gave, whatever the index form.
TEST(RiffQuick, ChunksAfterTheLastOneFedAreNotWalked) {
    const std::vector<Bytes> frames = PalFrames(80);
    auto desc = [&](AviIndex index, size_t perForm = 0, int type = 2, bool recLists = false) {
        AviDvDesc d;
        d.frames = frames;
        d.index = index;
        d.framesPerForm = perForm;
        d.type = type;
        d.recLists = recLists;
        return d;
    };
    const struct {
        const char* what;
        AviDvDesc desc;
    } cases[] = {
        {"idx1", desc(AviIndex::Idx1)},
        {"OpenDML, one form", desc(AviIndex::OpenDml)},
        {"OpenDML, AVIX forms", desc(AviIndex::OpenDml, 20)},
        {"type 1, idx1", desc(AviIndex::Idx1, 0, 1)},
        {"rec lists, idx1", desc(AviIndex::Idx1, 0, 2, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = MakeDvAvi(c.desc);
        const auto [quick, quickBytes] = DescribeAt(0.5f, file);
        EXPECT_LT(quickBytes, file.size() / 4);
        for (const char* field : {"FrameCount=80\n", "Duration=3200\n", "Format=DV\n"})
            EXPECT_NE(quick.find(field), std::string::npos) << field << quick;
    }
}

// An MPEG-4 Visual stream is fed every chunk up to the cap of a quick read (its B-VOP runs,
// packed bitstream and field order are counted over them) unless its frames can change nothing
// more: a low-delay progressive stream stops being fed once its parser has its frames. The
// fields counted are those of the longer read.
TEST(RiffFfmpeg, QuickReadOfMpeg4VisualStopsWhereMoreFramesChangeNothing) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const struct {
        const char* what;
        const char* options;
        bool short_read;
        const char* fields[3];
    } cases[] = {
        {"low delay", "-bf 0", true, {"Format_Settings_BVOP=No\n", "ScanType=Progressive\n", "Codec_Settings_PacketBitStream=No\n"}},
        {"B-VOPs", "-bf 2", false, {"Format_Settings_BVOP=2\n", "ScanType=Progressive\n", "Codec_Settings_PacketBitStream=No\n"}},
        {"interlaced", "-bf 0 -flags +ildct+ilme -top 1", false, {"Format_Settings_BVOP=No\n", "ScanType=Interlaced\n", "ScanOrder=TFF\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path("v.avi");
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 400 "
                                             "-c:v mpeg4 -q:v 2 -g 50 ") + c.options + " '" + path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 1000000u);
        const auto [quick, fed] = DescribeAt(0.5f, file);
        if (c.short_read) {
            EXPECT_LT(fed, file.size() / 4);
        } else {
            EXPECT_GT(fed, file.size() / 2);
        }
        EXPECT_NE(quick.find("FrameCount=" + Probe(path, "stream=nb_frames") + "\n"), std::string::npos) << quick;
        for (const char* field : c.fields) EXPECT_NE(quick.find(field), std::string::npos) << field << quick;
        // A complete read counts the same.
        const auto [whole, all] = DescribeAt(1.0f, file);
        EXPECT_GE(all, file.size());
        for (const char* field : c.fields) EXPECT_NE(whole.find(field), std::string::npos) << field << whole;
    }
}
