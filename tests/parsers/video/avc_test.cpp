// The AVC parser: streams of our own bit writer (parameter sets, slice headers, SEI) for what
// no encoder writes, and x264 streams made by ffmpeg (raw, MP4, Matroska) checked against
// ffprobe and against the x264 identification text in the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/video/file_avc.h"
#include "parsers/video/file_mpeg4v.h"
#include "parsers/video/file_vc1.h"
#include "parsers/video/picture_event.h"
#include "tests/fixtures/avc_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/audio/audio_test_support.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace LumoraLib;
using Bytes = std::vector<uint8_t>;
using namespace QuillonFixtures::AvcWriter;

namespace {

// ParseSpeed 1 for the test, the former value afterwards.
struct FullSpeed {
    // The initializer runs before the constructor body, so this holds the speed from before the
    // change.
    float Former = LibraryConfig::Instance().GetParseSpeed();
    FullSpeed() {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
    ~FullSpeed() { LibraryConfig::Instance().SetParseSpeed(Former); }
};

// Collects the picture events of one parser. The callback is a static function, so the address of
// the log travels in the user value; the log must stay in place as long as the parser can send
// events.
struct EventLog {
    std::vector<PictureEvent> Events;
    static void Receive(const uint8_t* record, uint64_t size, uint64_t user) {
        // The callback may receive records of other kinds. The size is checked first, so that the
        // copy below reads no more than the record holds, and then the code.
        if (size != sizeof(PictureEvent)) return;
        PictureEvent e;
        // Copied byte by byte because a byte pointer promises no alignment for the structure.
        std::memcpy(&e, record, sizeof e);
        if (e.Code != EventHeaderCode::Picture) return;
        reinterpret_cast<EventLog*>(user)->Events.push_back(e);
    }
};

// Runs the AVC parser over bytes in memory and keeps the parser, its results and its events.
// Members are destroyed in reverse order: the run goes before the log it reports to, and the speed
// is restored last.
struct Parsed {
    FullSpeed speed;
    EventLog log;
    std::unique_ptr<AudioTest::ParserRun> run;
    // The piece sizes are used in turn and start over at the end of the list: {1, 2, 3} cuts at 1,
    // 3, 6, 7, 9 and so on. An empty list feeds everything at once.
    explicit Parsed(const Bytes& data, std::vector<size_t> chunks = {}) {
        auto* avc = new File_Avc();
        auto prepared = std::make_unique<AudioTest::ParserRun>();
        // The events need the configuration before the first byte: parse by hand.
        prepared->config->SetEventCallback(&EventLog::Receive, reinterpret_cast<uint64_t>(&log));
        // The run owns the parser from here on; the plain pointer stays valid for the calls below.
        prepared->parser.reset(avc);
        avc->AttachStreamStore(prepared->config.get(), nullptr, nullptr);
        avc->StartInput(data.size());
        uint64_t pos = 0;
        for (size_t k = 0; pos < data.size() && !avc->StatusBits[IsFinished]; ++k) {
            // A size of 0 is raised to 1, otherwise the position would not move and the loop would
            // not end.
            uint64_t n = chunks.empty() ? data.size() : std::max<size_t>(1, chunks[k % chunks.size()]);
            n = std::min<uint64_t>(n, data.size() - pos);
            avc->FeedBuffer(data.data() + pos, n);
            pos += n;
        }
        avc->FinalizeInput();
        // Set only after the input is finalized. The accessors below go through it and need it to
        // be filled.
        run = std::move(prepared);
    }
    // The cast is sound because the constructor puts a File_Avc into the run.
    File_Avc& Avc() { return *static_cast<File_Avc*>(run->parser.get()); }
    bool Accepted() { return run->Accepted(); }
    std::string Video(const char* name) { return run->Field(Stream_Video, name); }
};

}  // namespace

// ---- Parameter sets of our own writer ----

TEST(Avc, HandBuiltParameterSetsAreAcceptedOrRefusedAndGiveTheirFields) {
    // One sequence parameter set, whether a stream with it is accepted, and the fields to compare.
    // Fields not listed are not checked.
    struct Case {
        const char* name;
        SpsDesc sps;
        bool accepted;
        std::map<std::string, std::string> fields;
    };
    // 120 macroblocks of 16 give 1920 columns and 68 give 1088 rows. In a progressive 4:2:0 stream
    // a crop unit is 2 rows, so 4 units take off 8 and leave 1080.
    SpsDesc hd;
    hd.widthMbs = 120;
    hd.heightUnits = 68;
    hd.cropBottom = 4;
    hd.level = 40;
    SpsDesc hdFields = hd;
    // Without frame_mbs_only the height counts units of 32 rows and a crop unit is 4 rows: 34 * 32
    // - 2 * 4 = 1080, the same picture as above.
    hdFields.frameMbsOnly = false;
    hdFields.heightUnits = 34;
    hdFields.cropBottom = 2;
    SpsDesc id31, id32, frameNum13, tail98, tailE3, tailOther, poc1, poc2, hugeCycle, zeroes, predictive, aspect,
        timing;
    // 31 is the highest id the standard allows, so 31 and 32 test both sides of the limit.
    id31.id = 31;
    id32.id = 32;
    // The standard allows 0 to 12 for this field.
    frameNum13.log2FrameNum = 13;
    // The three trailing cases put bytes after the stop bit of the set. Two patterns are tolerated
    // and a lone 0x55 makes the set refused.
    tail98.trailing = {0x98};
    tailE3.trailing = {0xE3, 0x06, 0x33, 0xC0};
    tailOther.trailing = {0x55};
    poc1.pocType = 1;
    poc1.pocCycle = 3;
    poc2.pocType = 2;
    hugeCycle.pocType = 1;
    // One more than the 255 the standard allows. A parser that loops over the count must refuse it
    // before reading the entries.
    hugeCycle.pocCycle = 256;
    zeroes.zeroes = true;
    predictive.profile = 244;
    predictive.level = 40;
    predictive.chroma = 3;
    predictive.scalingMatrix = true;
    // 90 macroblocks are 1440 columns and the crop leaves 1080 rows. Aspect 14 is 4:3 per pixel,
    // so the display ratio is 1440 * 4 / 3 / 1080 = 1.778.
    aspect.widthMbs = 90;
    aspect.heightUnits = 68;
    aspect.cropBottom = 4;
    aspect.aspectIdc = 14;
    // A frame lasts two ticks, so the rate is 50 / (2 * 1) = 25.
    timing.timeScale = 50;
    const std::vector<Case> cases = {
        {"1920x1088 cropped by 4 rows of 2", hd, true,
         {{"Width", "1920"}, {"Height", "1080"}, {"Format", "AVC"}, {"Format_Profile", "Baseline@L4.0"},
          {"ScanType", "Progressive"}}},
        {"field-coded 1088 cropped by 2 units of 4 rows", hdFields, true, {{"Width", "1920"}, {"Height", "1080"}}},
        {"seq_parameter_set_id 31 is kept", id31, false, {}},
        {"seq_parameter_set_id 32 is refused", id32, false, {}},
        {"log2_max_frame_num_minus4 13 is refused", frameNum13, false, {}},
        {"a last byte 0x98 after the stop bit", tail98, true, {{"Width", "320"}}},
        {"four last bytes E3 06 33 C0", tailE3, true, {{"Width", "320"}}},
        {"any other byte after the stop bit", tailOther, false, {}},
        {"pic_order_cnt_type 1", poc1, true, {{"Height", "240"}}},
        {"pic_order_cnt_type 2", poc2, true, {{"Height", "240"}}},
        {"num_ref_frames_in_pic_order_cnt_cycle 256", hugeCycle, false, {}},
        {"an Exp-Golomb code of 64 zero bits", zeroes, false, {}},
        {"High 4:4:4 Predictive with eight scaling lists", predictive, true,
         {{"Format_Profile", "High 4:4:4 Predictive@L4.0"}, {"Colorimetry", "4:4:4"}, {"BitDepth", "8"}}},
        {"aspect_ratio_idc 14 on 1440x1080", aspect, true,
         {{"PixelAspectRatio", "1.333"}, {"DisplayAspectRatio", "1.778"}}},
        {"time_scale 50, one unit per tick, fixed", timing, true, {{"FrameRate", "25.000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The PPS of the stream names SPS 0; SPS 31 is checked with a PPS of its own.
        Bytes data = Stream(c.sps, 4);
        // The picture parameter set here has id 0 and names sequence parameter set 31, so the
        // slices lead to the set under test.
        if (c.sps.id == 31) {
            data = Concat({Sps(c.sps), Pps(0, 31), Slice(true, 2, 0, 0, 0), Slice(false, 0, 0, 1, 2)});
        }
        Parsed p(data);
        // This case compares the width and leaves the loop body, so its accepted flag in the table
        // is not looked at. Acceptance here shows that id 31 is stored and found again.
        if (c.sps.id == 31) {
            EXPECT_TRUE(p.Accepted());
            EXPECT_EQ(p.Video("Width"), "320");
            continue;
        }
        EXPECT_EQ(p.Accepted(), c.accepted);
        // For a refused stream the list is empty and only the acceptance counts.
        for (const auto& [name, value] : c.fields) EXPECT_EQ(p.Video(name.c_str()), value) << name;
    }
}

TEST(Avc, SlicesAreFramedByEitherStartCodeAndSendOneEventEach) {
    SpsDesc sps;
    // Four slices per picture; the stream is fed in pieces of every size from 1 to 7 bytes.
    const Bytes data = Stream(sps, 6, 4);
    for (std::vector<size_t> chunks : {std::vector<size_t>{}, std::vector<size_t>{1, 2, 3, 4, 5, 6, 7}}) {
        Parsed p(data, chunks);
        ASSERT_TRUE(p.Accepted());
        // Six pictures of four slices.
        ASSERT_EQ(p.log.Events.size(), 24u);
        const uint64_t mbs = sps.widthMbs * sps.heightUnits;
        for (size_t k = 0; k < p.log.Events.size(); ++k) {
            const PictureEvent& e = p.log.Events[k];
            // The slices divide the picture evenly: with 20 by 15 macroblocks, 300 in all, they
            // start at 0, 75, 150 and 225.
            EXPECT_EQ(e.FirstMacroblock, mbs * (k % 4) / 4);
            EXPECT_EQ(e.FrameCounters[0], k / 4);  // one count per picture, not per slice
            // The first four events belong to the first picture, the only intra one.
            EXPECT_EQ(e.PictureType, k < 4 ? PictureEventType::Intra : PictureEventType::Predicted);
            EXPECT_EQ(e.StreamIdCount, 1u);
            EXPECT_EQ(e.Reserved, 0u);
            EXPECT_EQ(e.StreamParserIds[0], PictureEventParserId::Avc);
        }
    }
    // A three-byte start code frames the same NAL units; an unknown slice_type is reported
    // as such and the stream goes on.
    Bytes threeByte;
    const Bytes four = Stream(sps, 3);
    for (size_t k = 0; k < four.size(); ++k) {
        // Leaves out the first zero of each 00 00 00 01, so the next three bytes remain as a short
        // start code. The bound keeps the look ahead inside the stream.
        if (k + 3 < four.size() && four[k] == 0 && four[k + 1] == 0 && four[k + 2] == 0 && four[k + 3] == 1) continue;
        threeByte.push_back(four[k]);
    }
    Bits odd;
    odd.Ue(0);
    // The slice type follows the first macroblock number, both as Exp-Golomb codes. Valid types
    // end at 9, so 12 has no meaning.
    odd.Ue(12);
    odd.Put(0xFF, 8);
    const Bytes strange = Nal(1, 2, odd.Out);
    threeByte.insert(threeByte.end(), strange.begin(), strange.end());
    Parsed p(threeByte);
    // Three pictures of one slice each, plus the odd slice. The width shows that the parameter
    // sets were read behind short start codes as well.
    ASSERT_EQ(p.log.Events.size(), 4u);
    EXPECT_EQ(p.log.Events[3].PictureType, PictureEventType::Unknown);
    EXPECT_EQ(p.Video("Width"), "320");
}

TEST(Avc, EmulationPreventionBytesAreRemovedBeforeReading) {
    // frame_crop_bottom_offset written so that the SPS holds 00 00 03: the value read must be
    // the one written (the writer escapes, the parser must unescape).
    SpsDesc sps;
    // The 32-bit value 0x300 holds a run of zeros followed by a 3, which the writer has to escape.
    // An escape byte left in place would push the bits after it back by eight and change the rate.
    sps.timeScale = 0x00000300;
    sps.unitsInTick = 0x00000001;
    const Bytes data = Stream(sps, 4);
    bool escaped = false;
    for (size_t k = 0; k + 2 < data.size(); ++k) escaped = escaped || (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 3);
    // Fields need not start on a byte boundary, so the values alone do not prove that an escape
    // was written. Without this check the test could pass with nothing to unescape.
    ASSERT_TRUE(escaped);
    Parsed p(data);
    // 0x300 is 768, and 768 / (2 * 1) = 384.
    EXPECT_EQ(p.Video("FrameRate"), "384.000");
}

TEST(Avc, ParsingWaitsForParameterSetsAndHostileHeadersAreHarmless) {
    SpsDesc sps;
    // Slices before any parameter set are passed over.
    const Bytes early = Concat({Slice(false, 0, 0, 3, 6), Slice(false, 0, 0, 4, 8), Stream(sps, 3)});
    Parsed p(early);
    EXPECT_TRUE(p.Accepted());
    // Only the three pictures after the parameter sets send events; the two early slices add none.
    EXPECT_EQ(p.log.Events.size(), 3u);
    // Bytes that are mostly zero runs and start codes, and a NAL with the forbidden bit.
    Bytes hostile = {0, 0, 1, 0x87, 0, 0, 0, 0, 0, 0, 1, 0xE7, 0xFF, 0, 0, 1};
    // 0x67 announces a sequence parameter set, but its content is zeros only. Five hundred
    // refusals in a row must neither stop the parser from ending nor lead to acceptance.
    for (int k = 0; k < 500; ++k) hostile.insert(hostile.end(), {0, 0, 1, 0x67, 0, 0, 0, 0});
    Parsed h(hostile);
    EXPECT_FALSE(h.Accepted());
}

TEST(Avc, GopAndFieldOrderTexts) {
    auto repeat = [](const std::string& gop, int times) {
        std::string s;
        for (int k = 0; k < times; ++k) s += gop;
        return s + "I";
    };
    struct Case {
        std::string types;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {repeat("IBBPBBPBBPBB", 6), "M=3, N=12"},
        {repeat("IBBPBBPBBPBB", 5), "M=3, N=12"},
        {repeat("IBBPBBPBBPBB", 3), ""},
        {repeat("IPPPPPPPPPPPPPP", 6), "M=1, N=15"},
        {repeat("I", 6), "N=1"},
        {repeat("IBBPBBPBBPBB", 3) + "BBPBPBBPBBPBB" + repeat("IBBPBBPBBPBB", 2), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        EXPECT_EQ(DescribeGopStructure(1000, c.types), c.expected);
    }
    // Each letter is a field, top or bottom, in the order of the stream. Strict alternation is
    // named after the field that comes first; tops with blanks between them have no partner and
    // give no order.
    EXPECT_EQ(DescribeFieldOrder("TBTBTBTBTBTB"), "TFF");
    EXPECT_EQ(DescribeFieldOrder("BTBTBTBTBT"), "BFF");
    EXPECT_EQ(DescribeFieldOrder("T T T T T T T T "), "");
}

TEST(Avc, EncoderTextGivesNameVersionSettingsAndNominalRate) {
    // No stream is fed: the function is called directly and fills public members of the parser.
    File_Avc avc;
    avc.ReadEncoderText("x264 - core 120 - H.264/MPEG-4 AVC codec - options: cabac=1 ref=3 bitrate=2000");
    EXPECT_EQ(avc.EncodedLibraryName.EncodeUtf8(), "x264");
    EXPECT_EQ(avc.EncodedLibraryVersion.EncodeUtf8(), "core 120");
    // The spaces between the options become " / ".
    EXPECT_EQ(avc.EncodedLibrarySettings.EncodeUtf8(), "cabac=1 / ref=3 / bitrate=2000");
    // x264 writes its bitrate in kbit/s and the field holds bit/s: 2000 * 1000.
    EXPECT_EQ(avc.BitRateNominalText.EncodeUtf8(), "2000000");
}

// ---- Captions in SEI ----

TEST(Avc, CaptionsInSeiAreHandedToTheTransportInPresentationOrder) {
    SpsDesc sps;
    Bytes data = Concat({Sps(sps), Pps()});
    // Each picture has its own caption message in front of its slice. The picture number wraps at
    // 16 and the order count at 64: picture 33 is written with 1 and 2. A parser that ignored the
    // wraps would put later captions in front of earlier ones.
    for (int f = 0; f < 40; ++f) {
        data = Concat({data, CaptionSei(CaptionData(static_cast<uint8_t>(f))),
                       Slice(f == 0, f == 0 ? 2 : 0, 0, f % 16, (2 * f) % 64)});
    }
    Parsed p(data);
    ASSERT_TRUE(p.Accepted());
    // Stops here when no caption stream was found, since the checks below would have nothing to
    // look at.
    ASSERT_GE(p.run->Count(Stream_Text), 1u);
    std::vector<std::string> ids;
    for (uint64_t t = 0; t < p.run->Count(Stream_Text); ++t) {
        ids.push_back(p.run->Field(Stream_Text, "ID", t));
        EXPECT_EQ(p.run->Field(Stream_Text, "MuxingMode", t), "SCTE 128 / DTVCC Transport");
    }
    // The same messages carry both caption systems: CC1 is a channel of the older one and 1 a
    // service number of the newer one, and each must give a text stream.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "CC1"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "1"), ids.end());
}

// ---- x264 streams through the engine ----

namespace {

// Asks ffprobe for one entry of the first video stream and returns its bare text, without line
// ends, so that it can be compared with a field directly.
std::string ProbeVideo(const std::string& path, const std::string& entry) {
    std::string v = AudioTest::Probe(path, "stream=" + entry, "v:0");
    // A transport stream lists the stream under its program as well: the first line is enough.
    v = v.substr(0, v.find('\n'));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// The x264 options text in the stream, as the settings field lists it.
std::string X264Options(const std::string& path) {
    const Bytes bytes = AudioTest::ReadBytes(path);
    // The file is searched as plain bytes, which finds the text only where the container leaves it
    // in one piece.
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("options: ");
    if (at == std::string::npos) return std::string();
    // The text in the stream ends with a zero byte. If there is none, the rest of the file is
    // taken.
    const size_t end = text.find('\0', at);
    std::string options = text.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
    std::string out;
    size_t start = 0;
    while (start < options.size()) {
        size_t stop = options.find(' ', start);
        if (stop == std::string::npos) stop = options.size();
        // Empty pieces from repeated spaces are left out, so "cabac=1  ref=3" still gives "cabac=1
        // / ref=3".
        if (stop > start) out += (out.empty() ? "" : " / ") + options.substr(start, stop - start);
        start = stop + 1;
    }
    return out;
}

// Apart from the fixed name, the result points into the argument, so it has to be used while that
// string exists.
const char* ProfileName(const std::string& ffprobeProfile) {
    if (ffprobeProfile == "High 4:4:4 Predictive") return "High 4:4:4 Predictive";
    return ffprobeProfile.c_str();
}

}  // namespace

TEST(Avc, X264StreamsInEveryCarrierAgreeWithFfprobe) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    FullSpeed speed;
    QuillonFixtures::TempFolder folder("avc_x264");
    // Scene cuts and adaptive B-frames are off and the key frame distance is fixed, so the encoder
    // repeats one pattern of 12 pictures with two B-frames between the others. Only then can an
    // exact group text be expected.
    const std::string gop = "keyint=12:min-keyint=12:scenecut=0:bframes=2:b-adapt=0:force-cfr=1";
    struct Case {
        const char* name;
        const char* extension;
        std::string options;  // x264 parameters; empty: x264's defaults
        const char* pixels;
        const char* gopText;  // null: not checked
        const char* colorimetry;
        const char* frameRateMode;  // x264 writes fixed_frame_rate_flag 0 unless the rate is forced
    };
    const std::vector<Case> cases = {
        {"raw, B-frames", "264", gop, "yuv420p", "M=3, N=12", "4:2:0", ""},
        {"MP4", "mp4", gop, "yuv420p", "M=3, N=12", "4:2:0", "CFR"},
        {"Matroska", "mkv", gop, "yuv420p", "M=3, N=12", "4:2:0", ""},
        {"raw, no B-frames (order count type 2)", "264", "keyint=10:min-keyint=10:scenecut=0:bframes=0:force-cfr=1",
         "yuv420p", "M=1, N=10", "4:2:0", ""},
        {"MP4, 4:4:4", "mp4", gop, "yuv444p", "M=3, N=12", "4:4:4", "CFR"},
        // x264's defaults: B-frames, no fixed frame rate; the picture window slides in 4 s.
        {"raw, x264 defaults", "264", "", "yuv420p", nullptr, "4:2:0", "VFR"},
        {"raw, baseline (order count type 2, no fixed rate)", "264", "bframes=0", "yuv420p", nullptr, "4:2:0", "VFR"},
        {"transport stream, x264 defaults", "ts", "", "yuv420p", nullptr, "4:2:0", "VFR"},
        {"Blu-ray transport stream, x264 defaults", "m2ts", "", "yuv420p", nullptr, "4:2:0", "VFR"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path("s" + std::to_string(n++) + "." + c.extension);
        // An empty list leaves the whole option out, so that x264 runs with its own defaults.
        const std::string params = c.options.empty() ? std::string() : " -x264-params " + c.options;
        // 200x100 is no multiple of 16, so the coded size is 208x112 and the right size needs the
        // cropping values. Four seconds at 25 pictures a second are 100 pictures.
        ASSERT_TRUE(AudioTest::Ffmpeg("-f lavfi -i testsrc=size=200x100:rate=25 -t 4 -c:v libx264 -pix_fmt " +
                                      std::string(c.pixels) + params + " '" + path + "'"));
        SmallTest::Described d(path);
        const std::string profile = ProbeVideo(path, "profile");
        const std::string level = ProbeVideo(path, "level");
        const int levelValue = std::atoi(level.c_str());
        char levelText[16];
        // ffprobe gives the level as a whole number ten times its value: 12 becomes 1.2 and 40
        // becomes 4.0.
        std::snprintf(levelText, sizeof levelText, "%d.%d", levelValue / 10, levelValue % 10);
        EXPECT_EQ(d.Video("Format"), "AVC");
        EXPECT_EQ(d.Video("Format_Profile"), std::string(ProfileName(profile)) + "@L" + levelText);
        EXPECT_EQ(d.Video("Width"), ProbeVideo(path, "width"));
        EXPECT_EQ(d.Video("Height"), ProbeVideo(path, "height"));
        EXPECT_EQ(d.Video("FrameRate"), "25.000");
        EXPECT_EQ(d.Video("FrameRate_Mode"), c.frameRateMode);
        EXPECT_EQ(d.Video("ScanType"), "Progressive");
        // With the defaults the encoder chooses picture types from the content, so those cases
        // have no fixed text to compare.
        if (c.gopText != nullptr) {
            EXPECT_EQ(d.Video("Format_Settings_GOP"), c.gopText);
        }
        EXPECT_EQ(d.Video("Colorimetry"), c.colorimetry);
        EXPECT_EQ(d.Video("Encoded_Library/Name"), "x264");
        // The options text of a transport stream is cut by packet headers in the file's bytes.
        if (std::string(c.extension).find("ts") == std::string::npos) {
            // This works for the raw, MP4 and Matroska files, whose bytes hold the text unbroken.
            EXPECT_EQ(d.Video("Encoded_Library_Settings"), X264Options(path));
        }
        // Every picture lasts 40 ms: ffprobe's packet count gives the frames and the duration
        // (a raw stream has no duration of its own for ffprobe).
        const std::string packets = ProbeVideo(path, "nb_read_packets");
        EXPECT_EQ(d.Video("FrameCount"), packets);
        // 100 packets give 100 * 40 = 4000 ms.
        EXPECT_EQ(d.Video("Duration"), std::to_string(std::atoi(packets.c_str()) * 40));
    }
}

TEST(Avc, SlicedPicturesGiveOneEventPerSliceWithTheCodingTypesFfprobeSees) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    QuillonFixtures::TempFolder folder("avc_slices");
    const std::string path = folder.Path("sliced.264");
    // The number of slices is fixed at 4, so the events can be taken in groups of four, one group
    // per picture.
    ASSERT_TRUE(AudioTest::Ffmpeg(
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -x264-params slices=4:keyint=25:bframes=2 '" +
        path + "'"));
    const std::string types =
        AudioTest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + path + "'");
    std::map<char, size_t> expected;
    // The output has one letter per picture among line ends and separators; only the three picture
    // letters are counted.
    for (char ch : types)
        if (ch == 'I' || ch == 'P' || ch == 'B') ++expected[ch];
    Parsed p(AudioTest::ReadBytes(path));
    ASSERT_TRUE(p.Accepted());
    std::map<char, size_t> seen;
    // A missing or extra slice would shift the groups, and each comparison below would then mix
    // two pictures.
    ASSERT_EQ(p.log.Events.size() % 4, 0u);
    for (size_t k = 0; k < p.log.Events.size(); k += 4) {
        const PictureEvent& first = p.log.Events[k];
        EXPECT_EQ(first.FirstMacroblock, 0u);
        for (size_t s = 1; s < 4; ++s) {
            EXPECT_EQ(p.log.Events[k + s].PictureType, first.PictureType);
            EXPECT_EQ(p.log.Events[k + s].FrameCounters[0], first.FrameCounters[0]);
            // Slices come in macroblock order, so the first macroblock must rise within a picture.
            EXPECT_GT(p.log.Events[k + s].FirstMacroblock, p.log.Events[k + s - 1].FirstMacroblock);
        }
        ++seen["IPB"[first.PictureType < 3 ? first.PictureType : 0]];
    }
    // The totals per type are compared, not the order of the pictures.
    EXPECT_EQ(seen, expected);
}

// Tried on a file of another format (the probe tries the video streams of start codes before
// the audio ones), a parser of start codes syncs on a chance 00 00 01 in the data, as in
// compressed sound, and gives up a mebibyte later instead of reading the file.
TEST(StartCodeCandidates, GiveUpOnChanceStartCodes) {
    // Noise with a start code every 1,000 bytes or so, of every value in turn.
    Bytes noise(6 << 20);
    // A fixed start value gives the same noise in each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (size_t i = 0; i < noise.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps; the bits from 16 upwards vary
        // much better.
        noise[i] = static_cast<uint8_t>(state >> 16);
    }
    // The index is cut to its low byte, so the 256 possible codes all occur within 256 * 997 =
    // 255,232 bytes, well before a parser is expected to give up.
    for (size_t i = 100, k = 0; i + 4 < noise.size(); i += 997, ++k) {
        noise[i] = 0;
        noise[i + 1] = 0;
        noise[i + 2] = 1;
        noise[i + 3] = static_cast<uint8_t>(k);
    }
    LibraryConfig::Instance().EnsureDefaults();
    // The functions capture nothing and so convert to plain pointers. Each call makes a new
    // parser, so no state passes from one round to the next.
    const struct {
        const char* name;
        File__Analyze* (*make)();
    } parsers[] = {
        {"AVC", [] { return static_cast<File__Analyze*>(new File_Avc()); }},
        {"VC-1", [] { return static_cast<File__Analyze*>(new File_Vc1()); }},
        {"MPEG-4 Visual", [] { return static_cast<File__Analyze*>(new File_Mpeg4v()); }},
    };
    for (float speed : {0.5f, 1.0f}) {
        LibraryConfig::Instance().SetParseSpeed(speed);
        for (const auto& p : parsers) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(speed));
            std::unique_ptr<File__Analyze> parser(p.make());
            FileConfig config;
            parser->AttachStreamStore(&config, nullptr, nullptr);
            parser->StartInput(noise.size());
            uint64_t fed = 0;
            while (fed < noise.size() && !parser->StatusBits[IsFinished]) {
                // A parser that asks to jump elsewhere gets no answer here: feeding stops, and the
                // check of the finished flag below decides.
                if (parser->SeekTarget != File__Base::kNone) break;
                const uint64_t n = std::min<uint64_t>(65536, noise.size() - fed);
                parser->FeedBuffer(noise.data() + fed, n);
                fed += n;
            }
            // The input is not finalized in this test, so the flag can only come from the parser
            // giving up by itself.
            EXPECT_TRUE(parser->StatusBits[IsFinished]);
            EXPECT_FALSE(parser->StatusBits[IsAccepted]);
            // The flag is looked at between pieces, so a parser that gives up inside a piece has
            // been fed that whole piece. The limit is therefore one mebibyte plus one piece of
            // 65,536 bytes.
            EXPECT_LE(fed, (1u << 20) + 65536);
        }
    }
    LibraryConfig::Instance().SetParseSpeed(1.0f);
}
