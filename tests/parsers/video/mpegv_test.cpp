// MPEG-1/2 video: streams written by ffmpeg checked against ffprobe (format, profile, aspect,
// scan, GOP, duration, one picture event per picture with its type), and streams written here
// for what no tool writes (captions in display order, active format, encoder texts, time-code
// rules, damaged input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mpegv_writer.h"
#include "tests/fixtures/ps_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/picture_event.h"

using namespace LumoraLib;
using WoxLib::WideText;
using QuillonFixtures::Es;

namespace {

// Builds MPEG video bytes, either by running ffmpeg or with the Es writer, parses them and
// compares the resulting fields and picture events with ffprobe's answers or with literal values.
// Parser-level tests go through Parse, which feeds one File_Mpegv from memory and returns a Run
// holding the parser, its config and the events the callback collected. Container tests write a
// file and open it with Lumora_Internal instead, reading fields back by name. LibraryConfig is
// shared by the whole process, so its defaults must be in place before a parser or the engine is
// used, and a changed parse speed has to be put back. Tests that need ffmpeg or ffprobe skip
// themselves when the tool is absent.
constexpr uint64_t kNone = File__Base::kNone;

// Asks the shell whether the name resolves to a command; only the exit status counts, as both
// output streams are discarded. The name goes into the command line unquoted, so it must be a
// plain word.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command writes to standard output. A pipe that cannot be opened and a command
// that prints nothing both give an empty string, and the exit status is dropped, so callers have
// to judge the text itself.
std::string Shell(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread may return a partial block, so exactly n bytes are appended; zero means end of
        // output or an error and ends the loop.
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The trailing line ends are gone by now, so a one-line answer such as "45" can be compared
    // directly with a field value.
    return text;
}

// A file that cannot be opened yields an empty vector rather than an error, because the stream
// iterator is then at its end from the start.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Three parallel vectors that grow together in Receive: index k in each of them describes the k-th
// picture event, in the order of arrival.
struct Recorded {
    std::vector<uint8_t> Types;
    std::vector<uint64_t> Offsets;
    std::vector<uint64_t> Frames;
};

// Event callback handed to FileConfig. The user value is the address of a Recorded cast to an
// integer, so that object must stay where it is for as long as the parser can raise events.
void Receive(const uint8_t* record, uint64_t size, uint64_t user) {
    // The callback can be given records of other kinds; one whose size is not exactly that of
    // PictureEvent is ignored before its bytes are interpreted.
    if (size != sizeof(PictureEvent)) return;
    PictureEvent event;
    // Copied out instead of cast, since a byte pointer promises no alignment for the wider
    // members.
    std::memcpy(&event, record, sizeof(event));
    // Equal size does not prove equal kind, so the event code has to match as well.
    if (event.Code != 0x00780100) return;
    auto* recorded = reinterpret_cast<Recorded*>(user);
    recorded->Types.push_back(event.PictureType);
    recorded->Offsets.push_back(event.AbsoluteOffset);
    recorded->Frames.push_back(event.FrameCounters[0]);
}

// Keeps together what must live as long as the parser. The parser gets a raw pointer to the
// config, and members are destroyed in reverse order, so the config has to stay declared before
// the parser.
struct Run {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File_Mpegv> parser;
    Recorded events;

    // Reads a field of the first video stream. The tests take an empty string to mean that the
    // field has no value.
    std::string Video(const char* name) const { return parser->GetFieldByName(Stream_Video, 0, name).EncodeUtf8(); }
    std::string General(const char* name) const {
        return parser->GetFieldByName(Stream_General, 0, name).EncodeUtf8();
    }
};

// Parses the bytes as a whole file, fed in chunks of `chunk` bytes (0: at once).
std::unique_ptr<Run> Parse(const std::vector<uint8_t>& data, size_t chunk = 0, bool macroblocks = false,
                           float speed = 1.0f) {
    LibraryConfig::Instance().EnsureDefaults();
    // The parse speed is a process-wide setting. It is remembered here and changed only around the
    // construction of the parser, so that a test asking for 0.5 does not slow or shorten the
    // parsing in later tests.
    const float before = LibraryConfig::Instance().GetParseSpeed();
    LibraryConfig::Instance().SetParseSpeed(speed);
    auto run = std::make_unique<Run>();
    run->parser = std::make_unique<File_Mpegv>();
    // The parser has been constructed under the requested speed, so the earlier value can return
    // before any byte is fed.
    LibraryConfig::Instance().SetParseSpeed(before);
    // Run is allocated on the heap, so the address of its events stays valid when the unique_ptr
    // is moved to the caller.
    run->config->SetEventCallback(&Receive, reinterpret_cast<uint64_t>(&run->events));
    run->config->SetMacroblocksParse(macroblocks);
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    // Announces the total size before the first byte, as a real file reader could; the parser
    // needs it to know where the tail of the stream lies.
    run->parser->StartInput(data.size());
    size_t pos = 0;
    // Stops when the bytes run out or when the parser declares itself finished, whichever comes
    // first.
    while (pos < data.size() && !run->parser->StatusBits[IsFinished]) {
        size_t n = chunk == 0 ? data.size() : std::min(chunk, data.size() - pos);
        // The parser asks for a jump by setting SeekTarget. The request is cleared and
        // BufferFileOffset set to the new position before more bytes are fed, so that offsets stay
        // file offsets. A target past the end is clamped to the data size, which ends the loop.
        if (run->parser->SeekTarget != kNone) {
            pos = static_cast<size_t>(std::min<uint64_t>(run->parser->SeekTarget, data.size()));
            run->parser->SeekTarget = kNone;
            run->parser->BufferFileOffset = pos;
            continue;
        }
        // Limits the piece to what is left. With chunk 0 and a jump to 600 in 1000 bytes, n starts
        // as 1000 and becomes 400 here.
        n = std::min(n, data.size() - pos);
        run->parser->FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    // Runs however the loop ended, also for empty data where nothing was fed, so that the parser
    // can close its last picture and fill the final fields.
    run->parser->FinalizeInput();
    return run;
}

// Sets bit 7 so that the byte has an odd number of ones, as CEA-608 requires. 0x14 has two ones
// and becomes 0x94; 'C' (0x43) has three and stays 0x43.
uint8_t OddParity(uint8_t c) {
    int ones = 0;
    // Only the low seven bits are counted, so a top bit already set in the argument has no
    // influence: 0x00 and 0x80 both give 0x80, the null byte.
    for (int k = 0; k < 7; ++k) ones += (c >> k) & 1;
    return static_cast<uint8_t>((c & 0x7F) | ((ones % 2 == 0) ? 0x80 : 0));
}

// "GA94" 0x03 cc_data with the given CEA-608 field-1 pairs.
std::vector<uint8_t> A53(const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
    // The count sits in the low five bits of the flags byte, below the 0x40 that says the caption
    // data is to be processed: three pairs give 0x43. More than 31 pairs would spill into the flag
    // bits.
    std::vector<uint8_t> out = {'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0x40 | pairs.size()), 0xFF};
    // 0xFC is five marker bits, the valid bit and cc_type 0, which is field 1. Parity is added
    // here, so callers pass plain seven-bit codes.
    for (auto [a, b] : pairs) out.insert(out.end(), {0xFC, OddParity(a), OddParity(b)});
    // Closing marker byte that follows the last caption triple.
    out.push_back(0xFF);
    return out;
}

// ---- Streams written by ffmpeg, against ffprobe ----

struct FfmpegCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits, as googletest demands.
    const char* Name;
    const char* Arguments;  // after the input
    // Also chooses the output format, since ffmpeg derives it from the file name.
    const char* Extension;
    const char* Version;
    const char* Profile;
    const char* ScanType;
    // An empty string here, as in the fields around it, means that the description must leave the
    // value empty.
    const char* ScanOrder;
    const char* Gop;
    const char* Matrix;
};

// Holds no state; it exists only to bind the test body to the FfmpegCase parameter.
class MpegvFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(MpegvFfmpeg, DescribesAsFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase& c = GetParam();
    QuillonFixtures::TempFolder folder("mpegv");
    const std::string path = folder.Path(std::string("v.") + c.Extension);
    const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 45 ") +
                             c.Arguments + " " + path;
    // Without the encoded stream nothing below has a meaning, so a failing ffmpeg ends the test
    // here.
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Feeding 7001 bytes at a time lets headers, start codes and slices straddle two feeds, so the
    // parser's buffering is exercised along with its parsing.
    const auto run = Parse(ReadFile(path), 7001);

    EXPECT_EQ(run->Video("Format"), "MPEG Video");
    EXPECT_EQ(run->Video("Format_Version"), c.Version);
    EXPECT_EQ(run->Video("Format_Profile"), c.Profile);
    EXPECT_EQ(run->Video("ScanType"), c.ScanType);
    EXPECT_EQ(run->Video("ScanOrder"), c.ScanOrder);
    EXPECT_EQ(run->Video("Format_Settings_GOP"), c.Gop);
    EXPECT_EQ(run->Video("Format_Settings_Matrix"), c.Matrix);
    EXPECT_EQ(run->Video("Width"), "720");
    EXPECT_EQ(run->Video("Height"), "576");
    EXPECT_EQ(run->Video("FrameRate"), "25.000");

    // Display aspect ratio: ffprobe's ratio to 3 decimals.
    const std::string dar = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio -of csv=p=0 " + path);
    int num = 0, den = 0;
    // Both numbers are required, so an answer such as "N/A" fails here with the text shown instead
    // of going on to a division by zero.
    ASSERT_EQ(std::sscanf(dar.c_str(), "%d:%d", &num, &den), 2) << dar;
    char expected[32];
    // Formats the ratio the way the field is written: 5:4 becomes "1.250".
    std::snprintf(expected, sizeof(expected), "%.3f", static_cast<float>(num) / static_cast<float>(den));
    EXPECT_EQ(run->Video("DisplayAspectRatio"), expected);

    // One event per picture, with ffprobe's types in decoding order.
    const std::string lines = Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type "
                                    "-of csv=p=0 " + path);
    std::string types;
    std::istringstream in(lines);
    // Looks only at the first character of each line, so anything ffprobe appends after the type
    // letter, and blank lines, do no harm.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && (line[0] == 'I' || line[0] == 'P' || line[0] == 'B')) types += line[0];
    const size_t frames = types.size();
    EXPECT_EQ(run->events.Types.size(), frames);
    std::string ours;
    std::string theirs;
    // Event types 0, 1 and 2 stand for I, P and B. Any other value maps to '?', which cannot occur
    // in ffprobe's string and so makes the comparison fail.
    for (uint8_t t : run->events.Types) ours += "IPB?"[t < 3 ? t : 3];
    theirs = types;
    // Sorting both strings removes the order, leaving a comparison of how many pictures there are
    // of each type: "IPBB" and "IBBP" both become "BBIP".
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    // One frame lasts 40 ms at 25 frames per second, so 45 frames must give "1800".
    EXPECT_EQ(run->Video("Duration"), std::to_string(frames * 40));

    // Walking every slice down to its coefficients changes nothing of the description: each
    // slice of these streams parses to its end.
    const auto walked = Parse(ReadFile(path), 7001, true);
    // The fields are read from both runs and compared by name, so a failure tells which value the
    // slice walk altered.
    for (const char* name : {"Format", "Format_Version", "Format_Profile", "ScanType", "ScanOrder",
                             "Format_Settings_GOP", "Format_Settings_Matrix", "DisplayAspectRatio", "FrameRate",
                             "Duration", "BitRate_Maximum", "BufferSize"})
        EXPECT_EQ(walked->Video(name), run->Video(name)) << name;
    // The event list must match entry by entry here, order included, because both runs see the
    // pictures in the same stream order.
    EXPECT_EQ(walked->events.Types, run->events.Types);
    EXPECT_EQ(walked->parser->FramesParsed, run->parser->FramesParsed);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpegvFfmpeg,
    ::testing::Values(
        FfmpegCase{"Mpeg2Progressive", "-c:v mpeg2video -g 15 -bf 2 -b:v 4M", "m2v", "Version 2", "Main@Main",
                   "Progressive", "", "M=3, N=15", "Default"},
        FfmpegCase{"Mpeg2Interlaced", "-c:v mpeg2video -flags +ilme+ildct -top 1 -g 15 -bf 2 -b:v 4M", "m2v",
                   "Version 2", "Main@Main", "Interlaced", "TFF", "M=3, N=15", "Default"},
        FfmpegCase{"Mpeg2IntraOnly422", "-c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 20M", "m2v", "Version 2",
                   "4:2:2@Main", "Progressive", "", "N=1", "Default"},
        FfmpegCase{"Mpeg2CustomMatrix",
                   "-c:v mpeg2video -g 15 -bf 2 -intra_matrix "
                   "8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,22,22,26,27,29,34,37,40,"
                   "22,26,27,29,32,35,40,48,26,27,29,32,35,40,48,58,26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83",
                   "m2v", "Version 2", "Main@Main", "Progressive", "", "M=3, N=15", "Custom"},
        FfmpegCase{"Mpeg1", "-c:v mpeg1video -g 15 -bf 2 -b:v 2M", "m1v", "Version 1", "", "Progressive", "", "",
                   "Default"}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.Name); });

TEST(Mpegv, CustomMatrixIsListedAsHexadecimal) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv");
    const std::string path = folder.Path("m.m2v");
    std::string matrix;
    // Builds the list 16, 17, up to 79: sixty-four distinct values, with a comma before each one
    // but the first.
    for (int k = 0; k < 64; ++k) matrix += (k ? "," : "") + std::to_string(16 + k);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 3 -c:v mpeg2video "
                           "-intra_matrix " + matrix + " " + path).c_str()),
              0);
    const auto run = Parse(ReadFile(path));
    const std::string data = run->Video("Format_Settings_Matrix_Data");
    // Sixty-four weights at two hexadecimal digits each make 128 characters. The check comes first
    // because the substring below relies on there being text.
    ASSERT_GE(data.size(), 128u);
    // The matrix is sent in zigzag order; its first value is the DC weight.
    EXPECT_EQ(data.substr(0, 2), "10");
    EXPECT_NE(run->Video("Format_Settings").find("CustomMatrix"), std::string::npos);
}

TEST(Mpegv, ImxInMxfThroughTheEngine) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv");
    const std::string path = folder.Path("imx.mxf");
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -frames:v 10 -vf setfield=tff -c:v mpeg2video "
        "-pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 "
        "-minrate 50M -maxrate 50M -b:v 50M -bufsize 2000000 -rc_init_occupancy 2000000 -rc_max_vbv_use 1 "
        "-rc_min_vbv_use 1 -ps 1 -an -f mxf_d10 " + path;
    // A failure to encode is a skip here, not an error, because support for this output format
    // depends on the installed ffmpeg.
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "this ffmpeg writes no D-10";
    LibraryConfig::Instance().EnsureDefaults();
    Lumora_Internal file;
    // The test goes on only when OpenByName reports 1.
    ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
    // Fields are found by walking the indexes and comparing names, since the engine is asked here
    // by position. A name that is not present gives an empty string, which then fails the
    // comparison.
    auto video = [&](const char* name) {
        const uint64_t n = file.CountStreamsOrFields(Stream_Video, 0);
        for (uint64_t f = 0; f < n; ++f) {
            if (file.GetField(Stream_Video, 0, f, FieldInfoKind::Name).EncodeUtf8() == name)
                return file.GetField(Stream_Video, 0, f, FieldInfoKind::Value).EncodeUtf8();
        }
        return std::string();
    };
    EXPECT_EQ(video("Format"), "MPEG Video");
    EXPECT_EQ(video("Format_Profile"), "4:2:2@Main");
    EXPECT_EQ(video("ScanType"), "Interlaced");
    EXPECT_EQ(video("ScanOrder"), "TFF");
    EXPECT_EQ(video("Format_Settings_GOP"), "N=1");
}

// ---- Streams written here ----

std::vector<uint8_t> SmallStream(const std::vector<std::vector<uint8_t>>& userData, int gops = 1) {
    // One inner vector is the user data of one picture, in decoding order. The tests below rely on
    // four pictures in each GOP: one GOP gives 4 events, two give 8 frames.
    return QuillonFixtures::MpegvSmallStream(userData, gops);
}

// Captions travel with their picture in decoding order but must be read in display order, so the
// parser has to hold them back and sort them. Passed on as they arrive, these would spell "ADBC".
TEST(Mpegv, A53CaptionsAreFedInDisplayOrder) {
    // Pictures in decoding order I0 P3 B1 B2 carry 'A', 'D', 'B', 'C': in display order the
    // paint-on caption reads "ABCD".
    const std::vector<std::vector<uint8_t>> data = {
        A53({{0x14, 0x29}, {0x14, 0x70}, {'A', 0x80}}), A53({{'D', 0x80}}), A53({{'B', 0x80}}), A53({{'C', 0x80}})};
    // The sizes are whole input, 3 bytes and 64 bytes. With 3-byte pieces a four-byte start code
    // cannot fit into one feed, so it has to be recognised across a boundary.
    for (size_t chunk : {0, 3, 64}) {
        const auto run = Parse(SmallStream(data, 1), chunk);
        ASSERT_NE(run->parser->A53CaptionParser, nullptr);
        // The first field's decoder is held through a base type; the cast gives null for another
        // kind of decoder, and the assertion then stops the test before it is used.
        auto* decoder = dynamic_cast<File_Eia608*>(run->parser->A53CaptionParser->Decoders.Decoder(0));
        ASSERT_NE(decoder, nullptr);
        const Eia608Channel* channel = decoder->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        std::string text;
        // Collects the characters of the whole displayed screen row by row, leaving out blanks and
        // unset cells, so the text is checked but not its position.
        for (const auto& row : channel->DisplayedMemory)
            for (const auto& cell : row)
                if (cell.Code != u' ' && cell.Code != 0) text += static_cast<char>(cell.Code);
        EXPECT_EQ(text, "ABCD") << "chunk " << chunk;
        EXPECT_EQ(run->events.Types.size(), 4u);
        EXPECT_GE(run->parser->CountStreamsOrFields(Stream_Text), 1u);
        // The first seven characters are compared, exactly the length of "A/53 / "; what follows
        // names the inner transport and is left open.
        EXPECT_EQ(run->parser->GetFieldByName(Stream_Text, 0, "MuxingMode").EncodeUtf8().substr(0, 7), "A/53 / ");
    }
}

TEST(Mpegv, AfdUserDataGivesTheActiveFormat) {
    // 720x576 with aspect code 3 (16:9) and no display extension: the 16:9 table.
    const auto run = Parse(SmallStream({{'D', 'T', 'G', '1', 0x41, 0xF8}}));
    // The format code is the low half of the payload's last byte: 0xF8 & 0x0F is 8. The 0x41
    // before it has bit 6 set, which announces that a format code follows.
    EXPECT_EQ(run->Video("ActiveFormatDescription"), "8");
    EXPECT_EQ(run->Video("ActiveFormatDescription/String"), "Full frame 16:9 image");
    EXPECT_EQ(run->Video("ActiveFormatDescription_MuxingMode"), "A/53");
    EXPECT_EQ(run->Video("DisplayAspectRatio"), "1.778");
}

TEST(Mpegv, EncoderTexts) {
    struct Case {
        // Each text becomes the user data of one picture; several texts test that the parser joins
        // them with a space.
        std::vector<std::string> Texts;
        const char* Library;
        const char* Name;
        const char* Version;
    };
    // In the second case the added text counts as part of the version, which runs from after "ver"
    // to the end. In the third the trailing number is not taken for a version, so that value stays
    // empty.
    const Case cases[] = {
        {{"encoded by TMPGEnc (ver. 2.5)"}, "encoded by TMPGEnc (ver. 2.5)", "TMPGEnc", "2.5"},
        {{"encoded by avi2mpg1 ver 1.2", "build 42"}, "encoded by avi2mpg1 ver 1.2 build 42", "avi2mpg1",
         "1.2 build 42"},
        {{"Created with Nero 7"}, "Created with Nero 7", "Ahead Nero", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> data;
        // Copies the characters without a terminating zero, so the payload's end is given only by
        // the next start code.
        for (const std::string& t : c.Texts) data.emplace_back(t.begin(), t.end());
        const auto run = Parse(SmallStream(data));
        EXPECT_EQ(run->parser->Library.EncodeUtf8(), c.Library);
        EXPECT_EQ(run->parser->LibraryName.EncodeUtf8(), c.Name);
        EXPECT_EQ(run->parser->LibraryVersion.EncodeUtf8(), c.Version);
        // The joined text must reach the published field too, not only the parser's own members
        // checked above.
        EXPECT_EQ(run->Video("Encoded_Library"), c.Library);
    }
}

TEST(Mpegv, TwoZeroGopTimeCodesAreIgnored) {
    // Every GOP of SmallStream starts at frame g * 4; with all-zero time codes twice in a row
    // the time codes are not used and the duration comes from nothing but the frame count.
    Es es;
    for (int g = 0; g < 2; ++g) {
        es.SequenceHeader(352, 288, 2, 3);
        es.SequenceExtension(4, 8, true);
        es.Gop(0, 0, 0, 0);
        es.Picture(0, 1);
        es.PictureCodingExtension(3, false, false, true);
        es.Slice();
    }
    es.SequenceEnd();
    auto run = Parse(es.data);
    // The second all-zero time code is what sets this flag; a single one at the start is ordinary,
    // as the next stream shows.
    EXPECT_TRUE(run->parser->IgnoreGopTimeCode);
    EXPECT_EQ(run->Video("FrameCount"), "2");

    // 00:00:00:00 then 00:00:00:04: time codes are used; 8 frames at 25 fps.
    run = Parse(SmallStream({}, 2));
    EXPECT_FALSE(run->parser->IgnoreGopTimeCode);
    EXPECT_EQ(run->Video("Duration"), "320");
    // The delay comes from the first time code, which is zero here and still used.
    EXPECT_EQ(run->Video("Delay"), "0");
    EXPECT_EQ(run->Video("ScanType"), "Interlaced");
    EXPECT_EQ(run->Video("ScanOrder"), "TFF");
}

TEST(Mpegv, BitRateMaximumOnlyWhileEverySequenceHeaderAgrees) {
    struct Case {
        std::vector<uint32_t> Rates;
        const char* Maximum;
    };
    // The header's rate counts units of 400 bit/s: 20000 * 400 = 8000000. In the second case the
    // last header agrees with the first again, but one differing header in between is enough to
    // leave the maximum empty.
    const Case cases[] = {{{20000, 20000}, "8000000"}, {{20000, 30000, 20000}, ""}};
    for (const Case& c : cases) {
        Es es;
        for (uint32_t rate : c.Rates) {
            es.SequenceHeader(352, 288, 2, 3, rate);
            es.SequenceExtension(4, 8, true);
            es.Picture(0, 1);
            es.PictureCodingExtension(3, false, false, true);
            es.Slice();
        }
        es.SequenceEnd();
        EXPECT_EQ(Parse(es.data)->Video("BitRate_Maximum"), c.Maximum);
    }
}

// A start code of the system layer in the middle of a video stream must neither end the parsing
// nor swallow the picture after it.
TEST(Mpegv, SystemStartCodeInsideIsPassedOver) {
    Es es;
    es.SequenceHeader(352, 288, 2, 3);
    es.SequenceExtension(4, 8, true);
    es.Picture(0, 1);
    es.PictureCodingExtension(3, false, false, true);
    es.Slice();
    es.StartCode(0xBA);
    // Filler that follows the pack start code. It contains no 00 00 01, so the next start code the
    // parser can find is that of the second picture.
    es.Bytes({0x44, 0x00, 0x04, 0x00, 0x04, 0x01});
    es.Picture(1, 2);
    es.PictureCodingExtension(3, false, false, true);
    es.Slice();
    es.SequenceEnd();
    const auto run = Parse(es.data);
    // Event types are the picture coding types minus one: the pictures written as 1 and 2 are
    // reported as 0 and 1.
    EXPECT_EQ(run->events.Types, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(run->parser->FramesParsed, 2u);
}

TEST(Mpegv, DamagedInputNeverCrashes) {
    const std::vector<uint8_t> good = SmallStream(
        {A53({{0x14, 0x29}, {'A', 0x80}}), {'D', 'T', 'G', '1', 0x41, 0xF8}, {0x03, 0x81, 0x22, 0x33, 0x44}}, 3);
    // The fixed seed makes the generator repeat the same sequence, so a failing round can be run
    // again with the same bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = good;
        // Between one and eight bytes are overwritten, the number cycling with the round.
        const int flips = 1 + round % 8;
        for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        // Every third round is also cut to a random length from zero up to one byte less than the
        // whole, so empty input can occur.
        if (round % 3 == 0) bad.resize(rng() % bad.size());
        // Feeds pieces of 1 to 40 bytes, and walks the macroblocks in odd rounds. As truncation
        // follows a cycle of three and walking one of two, they meet in each combination.
        const auto run = Parse(bad, 1 + rng() % 40, round % 2 == 1);
        // The undamaged stream has 12 pictures. The bound leaves room for damage that creates
        // picture start codes, while still catching a parser that reports pictures without end.
        EXPECT_LE(run->events.Types.size(), 64u);
    }
}

// ---- Active format description and bar data ----

TEST(AfdBarData, PayloadTable) {
    struct Case {
        int Format;
        // Chooses the wording for a payload that has no aspect ratio of its own: in the first two
        // rows the same bytes read as 4:3 with 0 and as 16:9 with 1. With 0xFF the number is kept
        // but no text or muxing mode is given.
        uint8_t Hint;
        std::vector<uint8_t> Payload;
        const char* Afd;
        const char* Text;
        const char* Muxing;
    };
    // Format 3 carries its own ratio, so the hint of 0 does not matter: 0x44 holds code 8 in bits
    // 6 to 3 and the 16:9 flag in bit 2. The lone 0x01 has its format flag clear, so the muxing
    // mode appears without a code.
    const Case cases[] = {
        {1, 0, {0x41, 0xF8}, "8", "Full frame 4:3 image", "A/53"},
        {1, 1, {0x41, 0xF8}, "8", "Full frame 16:9 image", "A/53"},
        {1, 0xFF, {0x41, 0xF8}, "8", "", ""},
        {1, 1, {0x41, 0xF3}, "3", "Pillarbox 14:9 image (top)", "A/53"},
        {1, 0, {0x01}, "", "", "A/53"},
        {1, 0, {0xC1, 0xF8}, "", "", ""},  // first bit must be 0: nothing stored or filled
        {2, 0xFF, {0x80, 0xC0, 0x20}, "", "", ""},
        {3, 0, {0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "8", "Full frame 16:9 image", "SMPTE ST 2016-3"},
        {7, 0, {0x41, 0xF8}, "", "", ""},
    };
    for (const Case& c : cases) {
        LibraryConfig::Instance().EnsureDefaults();
        FileConfig config;
        File__Analyze owner;
        File_AfdBarData parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        owner.AttachStreamStore(&config, nullptr, nullptr);
        // The order matters: both parsers share the config, the owner starts the child, and the
        // child's format and hint are set before the payload is fed because they decide how its
        // bytes are read.
        owner.StartSubParser(&parser, kNone);
        parser.Format = c.Format;
        parser.AspectRatioHint = c.Hint;
        owner.FeedSubParser(&parser, c.Payload.data(), c.Payload.size());
        // Ends the child's input explicitly, since a single payload has no end of file to do so;
        // the fields are read only afterwards.
        parser.MarkFinished();
        // A payload that was not accepted is treated as having no fields, so the rows expecting
        // empty strings cover refusal as well as missing values.
        const bool accepted = parser.StatusBits[IsAccepted];
        auto field = [&](const char* name) {
            return accepted ? parser.GetFieldByName(Stream_Video, 0, name).EncodeUtf8() : std::string();
        };
        // The first payload byte is cast to int so that the failure message shows a number and not
        // a raw character.
        EXPECT_EQ(field("ActiveFormatDescription"), c.Afd) << c.Format << " " << int(c.Payload[0]);
        EXPECT_EQ(field("ActiveFormatDescription/String"), c.Text) << c.Format << " " << int(c.Payload[0]);
        EXPECT_EQ(field("ActiveFormatDescription_MuxingMode"), c.Muxing) << c.Format << " " << int(c.Payload[0]);
    }
}

TEST(AfdBarData, BarValuesAreRead) {
    LibraryConfig::Instance().EnsureDefaults();
    FileConfig config;
    File__Analyze owner;
    File_AfdBarData parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    owner.AttachStreamStore(&config, nullptr, nullptr);
    owner.StartSubParser(&parser, kNone);
    // Selects the bar data syntax, where the high bits of the first byte say which bars follow:
    // 0xC0 announces the top and bottom bars and leaves out left and right.
    parser.Format = File_AfdBarData::kFormatA53BarData;
    // top and bottom bars: 0xC0 | 72, then 0xC0 | 504 (14-bit values behind "11").
    const std::vector<uint8_t> payload = {0xC0, 0xC0, 72, 0xC1, 0xF8};
    // Each bar takes two bytes, of which the low 14 bits count: 0xC048 & 0x3FFF is 72 and 0xC1F8 &
    // 0x3FFF is 504.
    owner.FeedSubParser(&parser, payload.data(), payload.size());
    EXPECT_EQ(parser.Stored.line_number_end_of_top_bar, 72);
    EXPECT_EQ(parser.Stored.line_number_start_of_bottom_bar, 504);
    // The left bar was not announced, so its member must hold 0xFFFF, the mark for no value; zero
    // would be a real position.
    EXPECT_EQ(parser.Stored.pixel_number_end_of_left_bar, 0xFFFF);
}

}  // namespace

namespace {

TEST(MpegvMacroblocks, SlicesThatDoNotParseAreNotCounted) {
    // The slices written here are filler bytes: passed over they count, walked they are damage.
    const std::vector<uint8_t> stream = SmallStream({}, 2);
    EXPECT_EQ(Parse(stream)->parser->FramesParsed, 8u);
    const auto walked = Parse(stream, 0, true);
    EXPECT_EQ(walked->parser->FramesParsed, 0u);
    // With no picture counted the walking parser must not claim the stream as MPEG Video either.
    EXPECT_FALSE(walked->parser->StatusBits[IsAccepted]);
}

TEST(MpegvMacroblocks, TruncatedSlicesOfARealStreamAreDistrusted) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv");
    const std::string path = folder.Path("t.m2v");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 6 -c:v mpeg2video "
                           "-g 3 -bf 1 " + path).c_str()),
              0);
    std::vector<uint8_t> bytes = ReadFile(path);
    const auto whole = Parse(bytes, 0, true);
    // The uncut stream has to count fully when walked; otherwise the lower count below would prove
    // nothing about the cut.
    ASSERT_EQ(whole->parser->FramesParsed, 6u);
    // Cut every slice of the last picture short: it is not counted when walked.
    size_t last = 0;
    // Leaves in last the offset of the final picture start code, 00 00 01 00. Testing k + 3
    // against the size keeps the four reads inside the vector.
    for (size_t k = 0; k + 3 < bytes.size(); ++k)
        if (bytes[k] == 0 && bytes[k + 1] == 0 && bytes[k + 2] == 1 && bytes[k + 3] == 0) last = k;
    std::vector<uint8_t> cut;
    for (size_t k = 0; k < bytes.size(); ++k) {
        cut.push_back(bytes[k]);
        // Slice start codes run from 0x01 to 0xAF. Only those behind the last picture header
        // match, so the earlier pictures are copied unchanged.
        const bool sliceStart = k > last && k + 3 < bytes.size() && bytes[k] == 0 && bytes[k + 1] == 0 &&
                                bytes[k + 2] == 1 && bytes[k + 3] >= 1 && bytes[k + 3] <= 0xAF;
        if (sliceStart) {
            // The first zero was already pushed, so this adds the other three bytes of the start
            // code and then three filler bytes in place of the slice's data.
            cut.insert(cut.end(), {0, 1, bytes[k + 3], 0x0F, 0xFF, 0xFF});
            // Steps onto the code byte, from where the inner loop looks one byte ahead for 00 00
            // 01. It stops just before that sequence, and the outer loop's increment lands on its
            // first zero.
            k += 3;
            // Jump to the next start code.
            while (k + 3 < bytes.size() && !(bytes[k + 1] == 0 && bytes[k + 2] == 0 && bytes[k + 3] == 1)) ++k;
        }
    }
    // The same bytes give 5 when slices are walked and 6 when they are passed over, so it is the
    // slice contents that cost the picture its place in the count.
    EXPECT_EQ(Parse(cut, 0, true)->parser->FramesParsed, 5u);
    EXPECT_EQ(Parse(cut, 0, false)->parser->FramesParsed, 6u);
}

}  // namespace

namespace {

// Soft telecine: progressive frames of an interlaced sequence whose flags repeat fields.
std::vector<uint8_t> PulldownStream(uint8_t rateCode, const std::vector<std::pair<bool, bool>>& tffRff, int frames) {
    Es es;
    es.SequenceHeader(720, 480, 2, rateCode);
    // The false marks the sequence as not progressive, although each picture below is flagged
    // progressive; repeated fields only have this telecine meaning in that combination.
    es.SequenceExtension(4, 8, false);
    es.Gop(0, 0, 0, 0);
    for (int k = 0; k < frames; ++k) {
        es.Picture(static_cast<uint16_t>(k), k == 0 ? 1 : 2);
        // The flag list is repeated for as long as there are frames, so it must not be empty: the
        // index is taken modulo its size.
        const auto [tff, rff] = tffRff[static_cast<size_t>(k) % tffRff.size()];
        es.PictureCodingExtension(3, tff, rff, true);
        es.Slice();
    }
    es.SequenceEnd();
    return es.data;
}

TEST(Mpegv, PulldownFromHandSetFlags) {
    struct Case {
        const char* Name;
        uint8_t RateCode;
        std::vector<std::pair<bool, bool>> Flags;
        const char* ScanOrder;
        const char* FrameRate;
        const char* ScanType;
        const char* Gop;
    };
    // Twenty-four frames that fill 50 fields, or 25 frames. The first twelve give 11 * 2 + 3 = 25
    // fields, an odd number, so the next twelve begin with the bottom field; the repeat at index
    // 23 brings the order back to top first.
    std::vector<std::pair<bool, bool>> pal(24, {true, false});
    pal[11] = {true, true};
    for (size_t k = 12; k < 24; ++k) pal[k] = {false, k == 23};
    // In the first row four frames fill 2 + 3 + 2 + 3 = 10 fields, the time of five frames, so
    // 29.970 * 4 / 5 gives 23.976. The last row has no repeats and must keep both its field order
    // and the coded rate.
    const Case cases[] = {
        {"2:3", 4, {{true, false}, {true, true}, {false, false}, {false, true}}, "2:3 Pulldown", "23.976",
         "Progressive", ""},
        {"2:2:2:2:2:2:2:2:2:2:2:3", 3, pal, "2:2:2:2:2:2:2:2:2:2:2:3 Pulldown", "24.000", "Progressive", ""},
        {"none", 4, {{true, false}}, "TFF", "29.970", "Progressive", ""},
    };
    for (const Case& c : cases) {
        // 48 frames are twelve rounds of the four-frame pattern and two rounds of the 24-frame
        // one, so each pattern is seen to repeat.
        const auto run = Parse(PulldownStream(c.RateCode, c.Flags, 48));
        EXPECT_EQ(run->Video("ScanOrder"), c.ScanOrder) << c.Name;
        EXPECT_EQ(run->Video("FrameRate"), c.FrameRate) << c.Name;
        EXPECT_EQ(run->Video("ScanType"), c.ScanType) << c.Name;
        EXPECT_EQ(run->Video("Interlacement"), "PPF") << c.Name;
        EXPECT_EQ(run->events.Types.size(), 48u) << c.Name;
    }
}

TEST(Mpegv, AspectRatioRules) {
    struct Case {
        uint8_t Version;
        uint16_t W, H;
        uint8_t Aspect;
        const char* Dar;
        const char* Par;
    };
    // For version 2 the code names the display ratio, apart from 1, which means square samples.
    // For version 1 it describes the sample shape: 352 / 288 = 1.2222 divided by 0.9375 gives
    // 1.304, and divided by 1.125 gives 1.086.
    const Case cases[] = {
        {2, 720, 576, 2, "1.333", ""}, {2, 720, 576, 3, "1.778", ""}, {2, 720, 576, 1, "", "1.000"},
        {2, 1920, 1080, 4, "2.210", ""}, {1, 352, 288, 8, "1.304", ""}, {1, 352, 288, 12, "1.086", ""},
    };
    for (const Case& c : cases) {
        Es es;
        es.SequenceHeader(c.W, c.H, c.Aspect, 3);
        // The sequence extension is what makes a stream version 2, so version 1 rows write neither
        // it nor the picture coding extension.
        if (c.Version == 2) es.SequenceExtension(4, 8, true);
        es.Picture(0, 1);
        if (c.Version == 2) es.PictureCodingExtension(3, false, false, true);
        es.Slice();
        es.SequenceEnd();
        const auto run = Parse(es.data);
        EXPECT_EQ(run->Video("Format_Version"), c.Version == 2 ? "Version 2" : "Version 1");
        // Only the first five characters are compared. A row with an empty expected ratio takes
        // zero characters, so it places no demand on this field.
        EXPECT_EQ(run->Video("DisplayAspectRatio").substr(0, std::string(c.Dar).empty() ? 0 : 5),
                  std::string(c.Dar).empty() ? "" : c.Dar)
            << c.W << "x" << c.H << " " << int(c.Aspect);
        // The pixel ratio is checked only in rows that state one.
        if (*c.Par) {
            EXPECT_EQ(run->Video("PixelAspectRatio"), c.Par);
        }
    }
}

}  // namespace

namespace {

// Finds a field of the first video stream by walking its indexes and comparing names. The first
// match is returned, and a missing field gives an empty string, the same as one without a value.
std::string EngineVideoField(Lumora_Internal& file, const char* name) {
    const uint64_t n = file.CountStreamsOrFields(Stream_Video, 0);
    for (uint64_t f = 0; f < n; ++f) {
        if (file.GetField(Stream_Video, 0, f, FieldInfoKind::Name).EncodeUtf8() == name)
            return file.GetField(Stream_Video, 0, f, FieldInfoKind::Value).EncodeUtf8();
    }
    return std::string();
}

// MPEG-2 video in the containers that carry it, through the engine as the program reads files.
TEST(Mpegv, InContainersThroughTheEngine) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        // The extension decides which container ffmpeg writes, so the file name is what varies the
        // container under test.
        const char* File;
        const char* Arguments;
        const char* Profile;
        const char* Gop;
        const char* ScanType;
        // Compared in each row, so the empty entries also demand that no commercial name is
        // invented for ordinary streams.
        const char* Commercial;
    };
    // The first row is rescaled to 1440x1080 by its own arguments, since the source is 720x576;
    // its size, interlacing and tag belong together for the expected name.
    const Case cases[] = {
        {"hdv.mov",
         "-s 1440x1080 -c:v mpeg2video -flags +ilme+ildct -top 1 -g 12 -bf 2 -b:v 20M -maxrate 25M -bufsize 9M "
         "-aspect 16:9 -tag:v hdv3",
         "Main@High 1440", "M=3, N=12", "Interlaced", "HDV 1080i"},
        {"v.avi", "-c:v mpeg2video -g 15 -bf 2 -b:v 4M", "Main@Main", "M=3, N=15", "Progressive", ""},
        {"v.mkv", "-c:v mpeg2video -g 15 -bf 2 -b:v 4M", "Main@Main", "M=3, N=15", "Progressive", ""},
        {"v.mxf", "-c:v mpeg2video -g 15 -bf 2 -b:v 4M", "Main@Main", "M=3, N=15", "Progressive", ""},
    };
    for (const Case& c : cases) {
        QuillonFixtures::TempFolder folder("mpegv");
        const std::string path = folder.Path(c.File);
        ASSERT_EQ(std::system((std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 36 ") +
                               c.Arguments + " -an " + path).c_str()),
                  0)
            << c.File;
        LibraryConfig::Instance().EnsureDefaults();
        Lumora_Internal file;
        ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u) << c.File;
        EXPECT_EQ(EngineVideoField(file, "Format"), "MPEG Video") << c.File;
        EXPECT_EQ(EngineVideoField(file, "Format_Profile"), c.Profile) << c.File;
        EXPECT_EQ(EngineVideoField(file, "Format_Settings_GOP"), c.Gop) << c.File;
        EXPECT_EQ(EngineVideoField(file, "ScanType"), c.ScanType) << c.File;
        EXPECT_EQ(EngineVideoField(file, "Format_Commercial_IfAny"), c.Commercial) << c.File;
        // Has ffprobe decode and count the frames, rather than trusting a number stored in the
        // container.
        const std::string frames = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=nb_read_frames -of default=nw=1:nk=1 " + path);
        EXPECT_EQ(EngineVideoField(file, "FrameCount"), frames) << c.File;
    }
}

}  // namespace

namespace {

TEST(Mpegv, OversizedCaptionPayloadsAreCut) {
    std::vector<uint8_t> big = A53({{0x14, 0x29}});
    // Keeps the valid caption header and pads far beyond the limit. The filler 0x5A, like 0x33
    // below, cannot form a start code, so each payload stays one piece of user data.
    big.resize(200000, 0x5A);
    std::vector<uint8_t> scte(100000, 0x33);
    // A first byte of 0x03 marks the user data as SCTE 20 captions, which are stored separately
    // from the A/53 bytes.
    scte[0] = 0x03;
    const auto run = Parse(SmallStream({big, scte, big, scte}, 1));
    ASSERT_GE(run->parser->TemporalRecords.size(), 4u);
    for (const auto& record : run->parser->TemporalRecords) {
        // A slot may be empty, so it is tested before use.
        if (!record) continue;
        EXPECT_LE(record->A53Data.size(), File_Mpegv::kMaxCaptionPayload);
        for (const auto& payload : record->Scte20Payloads) EXPECT_LE(payload.size(), File_Mpegv::kMaxCaptionPayload);
    }
    // The cut must drop only caption bytes: the pictures after each oversized payload are still
    // found.
    EXPECT_EQ(run->events.Types.size(), 4u);
}

}  // namespace

namespace {

TEST(Mpegv, QuickParseJumpsToTheTail) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv");
    const std::string path = folder.Path("long.m2v");
    // 8 Mbit/s for 8 seconds: about 8 MB, windows of 2 MB.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 200 -c:v mpeg2video "
                           "-g 15 -bf 2 -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M " + path).c_str()),
              0);
    const std::vector<uint8_t> bytes = ReadFile(path);
    const auto full = Parse(bytes, 65536);
    // At half speed the parser may request a jump, which Parse carries out through SeekTarget, so
    // the middle of the stream is not fed.
    const auto quick = Parse(bytes, 65536, false, 0.5f);
    EXPECT_EQ(full->events.Types.size(), 200u);
    EXPECT_LT(quick->events.Types.size(), 200u);
    // The lower bound makes sure that a useful share of the 200 pictures was still parsed, not
    // just the first few.
    EXPECT_GE(quick->events.Types.size(), 40u);
    // These values must not depend on how much was read. Counts and durations are deliberately not
    // in the list.
    for (const char* name : {"Format", "Format_Profile", "Format_Settings_GOP", "ScanType", "DisplayAspectRatio",
                             "FrameRate", "BitRate_Maximum"})
        EXPECT_EQ(quick->Video(name), full->Video(name)) << name;
}

}  // namespace

namespace {

// DVD-Video captions ("CC" 0x01 0xF8 user data) put into every picture of a stream ffmpeg wrote:
// one block per picture, a caption pair then a null pair, the first with the marker byte given.
std::vector<uint8_t> WithDvdCaptions(const std::vector<uint8_t>& stream, uint8_t marker) {
    // Caption commands 0x14 0x20 (start loading) and 0x14 0x2F (show the caption) are each sent
    // twice, as CEA-608 control codes are, around the text "HI".
    const std::vector<std::pair<uint8_t, uint8_t>> pairs = {
        {0x14, 0x20}, {0x14, 0x20}, {'H', 'I'}, {0x14, 0x2F}, {0x14, 0x2F}};
    std::vector<uint8_t> out;
    // from is the first source byte not yet copied, and picture counts the headers met so far.
    size_t from = 0, picture = 0;
    // Returns the offset of the next 00 00 01 code at or after start, or the stream size when
    // there is none, so the result can be used as a copy limit without a further test.
    auto find = [&](uint8_t code, size_t start) {
        for (size_t k = start; k + 4 <= stream.size(); ++k) {
            if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1 && stream[k + 3] == code) return k;
        }
        return stream.size();
    };
    for (size_t header = find(0x00, 0); header < stream.size(); header = find(0x00, header + 4)) {
        // User data belongs after the picture's headers and before its first slice, so the bytes
        // up to slice code 0x01 are copied first and the block follows them.
        const size_t slice = find(0x01, header + 4);
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(from),
                   stream.begin() + static_cast<std::ptrdiff_t>(slice));
        // Pictures after the fifth carry 0, 0, which parity turns into 0x80 0x80, the null pair.
        // The block's second entry uses the marker with bit 0 flipped, so it belongs to the other
        // field.
        const auto pair = picture < pairs.size() ? pairs[picture] : std::pair<uint8_t, uint8_t>{0, 0};
        ++picture;
        // Odd field first, one block of two entries.
        out.insert(out.end(), {0, 0, 1, 0xB2, 'C', 'C', 0x01, 0xF8, 0x82, marker, OddParity(pair.first),
                               OddParity(pair.second), static_cast<uint8_t>(marker ^ 1), 0x80, 0x80});
        from = slice;
    }
    // Copies the last picture's slices and whatever ends the stream; with no picture at all this
    // is the whole input.
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(from), stream.end());
    return out;
}

// The field of a DVD caption pair is bit 0 of its marker byte, 1 for the first field: ffmpeg's
// decoder hands the 0xFF pairs on as field-1 (cc_type 0) data, which the library reports as CC1.
TEST(Mpegv, DvdCaptionFieldAgreesWithFfmpeg) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv_dvdcc");
    const std::string plain = folder.Path("plain.m2v");
    // Without B pictures the stream order is the display order, so the pairs inserted one per
    // picture are also read in that order. Twelve pictures leave room for the five pairs.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 -c:v mpeg2video "
                           "-g 6 -bf 0 " + plain).c_str()),
              0);
    for (const uint8_t marker : {uint8_t{0xFF}, uint8_t{0xFE}}) {
        SCOPED_TRACE(marker);
        const std::string path = folder.Write(marker == 0xFF ? "odd.m2v" : "even.m2v",
                                              WithDvdCaptions(ReadFile(plain), marker));
        // ffmpeg's caption side data is cc_data: the low bits of its first byte are the cc_type.
        const std::string data = Shell("ffprobe -v error -f lavfi \"movie=" + path +
                                       "[out0+subcc]\" -select_streams s -read_intervals %+#1 -show_packets "
                                       "-show_data 2>/dev/null | grep -m1 '^00000000:' | cut -c11-12");
        // Exactly two hexadecimal digits are expected, the first byte of the first packet;
        // anything else means that this ffmpeg offers nothing to compare with.
        if (data.size() != 2) GTEST_SKIP() << "this ffmpeg gives no caption side data";
        // Parsed as base 16 and reduced to the low two bits: 0xFC gives 0 and 0xFD gives 1.
        const int ccType = std::stoi(data, nullptr, 16) & 0x03;
        EXPECT_EQ(ccType, marker == 0xFF ? 0 : 1);

        EngineDescription::Described file(path);
        // The expected name follows from ffmpeg's own answer: field 1 is reported as CC1 and field
        // 2 as CC3.
        EXPECT_EQ(file.Field(Stream_Text, "ID"), ccType == 0 ? "CC1" : "CC3");
        EXPECT_EQ(file.Field(Stream_Text, "MuxingMode"), "DVD-Video");
        EXPECT_EQ(file.Field(Stream_Text, "Format"), "EIA-608");
    }
}

}  // namespace

// The head of a picture ends with the 4 bytes of the start code after its first slice; an
// element that does not start as a picture's bytes do (a slice first), or whose first slice has
// no start code after it in the bytes given, has none.
TEST(Mpegv, PictureHeadEndsAfterTheFirstSlice) {
    // Start codes lie at offsets 0, 6, 11, 17, 24 and 30. The first slice begins at 17 and the
    // code after it at 24, so the head is 24 + 4 = 28 bytes.
    const std::vector<uint8_t> picture = {0, 0, 1, 0xB3, 9,    9, 0, 0, 1, 0xB8, 7, 0, 0, 1, 0x00, 5, 5,
                                          0, 0, 1, 0x01, 0x44, 3, 3, 0, 0, 1, 0x02, 6, 6, 0, 0, 1, 0x03};
    // The cut at 27 lacks only the last byte of the second slice's code and must already give 0.
    // In the user data row the closing code starts at offset 10, hence 14.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t head;
    } cases[] = {
        {"headers, two slices", picture, 28},
        {"cut inside the second start code", std::vector<uint8_t>(picture.begin(), picture.begin() + 27), 0},
        {"cut after the first slice", std::vector<uint8_t>(picture.begin(), picture.begin() + 24), 0},
        {"a slice first", std::vector<uint8_t>(picture.begin() + 17, picture.end()), 0},
        {"no start code first", std::vector<uint8_t>(picture.begin() + 1, picture.end()), 0},
        {"a user data start code ends the first slice", {0, 0, 1, 0x00, 1, 0, 0, 1, 0xAF, 2, 0, 0, 1, 0xB2, 8}, 14},
        {"too short", {0, 0, 1, 0x00}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(File_Mpegv::PictureHeadLength(c.bytes.data(), c.bytes.size()), c.head);
    }
    // A null pointer must give 0 even with a length that claims 100 bytes.
    EXPECT_EQ(File_Mpegv::PictureHeadLength(nullptr, 100), 0u);
}

namespace {

// An MPEG-1 sequence of one GOP, its pictures (I, P, B) carrying `extra` as their extra
// information, each picture one slice.
std::vector<uint8_t> Mpeg1Pictures(const std::vector<uint8_t>& extra, int pictures, bool withEnd) {
    Es es;
    // No sequence extension follows, which keeps the stream MPEG-1.
    es.SequenceHeader(160, 120, 1, 3);
    es.Gop(0, 0, 0, 0);
    const uint8_t types[3] = {1, 2, 3};
    // The types repeat as I, P, B while the temporal reference simply counts up: 19 pictures are
    // six rounds and one more I.
    for (int k = 0; k < pictures; ++k) {
        es.Picture(static_cast<uint16_t>(k), types[k % 3], extra);
        es.Slice();
    }
    // Without the end code the last slice has no start code after it, so the parser can close that
    // picture only when the input ends.
    if (withEnd) es.SequenceEnd();
    return es.data;
}

}  // namespace

// Picture headers that carry extra information (extra_bit_picture 1, then a byte, as some
// encoders write them) are pictures like any other: the raw stream is MPEG Video with every
// picture ffprobe counts, and a program stream of one such picture, its only slice running to
// the end of the stream, lists its video with that picture.
TEST(Mpegv, PictureExtraInformationAndALastPictureOpenToTheEnd) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("mpegv_extra");
    struct Case {
        const char* name;
        std::vector<uint8_t> extra;
        int pictures;
    };
    // Covers no extra information, two bytes and a single zero byte; the values show that a byte's
    // content must not affect whether the picture counts.
    const Case cases[] = {{"plain.m1v", {}, 19}, {"extra.m1v", {0xFF, 0xFF}, 19}, {"extra1.m1v", {0x00}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        const std::vector<uint8_t> data = Mpeg1Pictures(c.extra, c.pictures, false);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before ffprobe and the engine open it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<std::streamsize>(data.size()));
        EXPECT_EQ(Shell("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path),
                  std::to_string(c.pictures));
        LibraryConfig::Instance().EnsureDefaults();
        Lumora_Internal file;
        ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
        EXPECT_EQ(EngineVideoField(file, "Format"), "MPEG Video");
        EXPECT_EQ(EngineVideoField(file, "Width"), "160");
        // The count includes the last picture, which is complete only because the file ends.
        EXPECT_EQ(EngineVideoField(file, "FrameCount"), std::to_string(c.pictures));
    }
    for (const std::vector<uint8_t>& extra : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF}}) {
        SCOPED_TRACE(extra.empty() ? "program stream" : "program stream, extra information");
        QuillonFixtures::PsBytes ps = QuillonFixtures::MakeMpeg1PackHeader(0);
        QuillonFixtures::PesDesc pes;
        // Presentation times count at 90 kHz, so this is half a second.
        pes.pts = 45000;
        pes.payload = Mpeg1Pictures(extra, 1, false);
        pes.payload.resize(pes.payload.size() + 3000, 0x5A);  // the slice's data, to the end
        const QuillonFixtures::PsBytes packet = QuillonFixtures::MakeMpeg1Packet(pes);
        ps.insert(ps.end(), packet.begin(), packet.end());
        // Both rounds use the same name; opening the stream for output empties the earlier file
        // first.
        const std::string path = folder.Path("one.mpg");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ps.data()),
                                                   static_cast<std::streamsize>(ps.size()));
        // Confirms first that ffprobe too sees one picture in this packet, so the engine's answer
        // below is held against a known reading.
        EXPECT_EQ(Shell("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of "
                        "csv=p=0 " + path),
                  "1");
        LibraryConfig::Instance().EnsureDefaults();
        Lumora_Internal file;
        ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
        EXPECT_EQ(EngineVideoField(file, "Format"), "MPEG Video");
        EXPECT_EQ(EngineVideoField(file, "Width"), "160");
        EXPECT_EQ(EngineVideoField(file, "FrameCount"), "1");
    }
}
