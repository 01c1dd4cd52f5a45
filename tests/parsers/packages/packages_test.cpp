// The XML packages (P2 and XDCAM clips, DCP asset maps, DXW wrappers, Smooth Streaming
// manifests, image-sequence sidecars) on hand-written trees whose media ffmpeg makes, and
// the referenced-file set they share: where names may lead, loops, missing files, merging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/packages/referenced_file_set.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "util/wide_text.h"

using namespace LumoraLib;
using namespace QuillonFixtures;
using WoxLib::WideText;
namespace fs = std::filesystem;

namespace {

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

bool Ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -v error -y " + arguments + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Described {
    Lumora_Internal File;
    uint64_t Result = 0;
    explicit Described(const fs::path& path, const char* forced = nullptr) {
        LibraryConfig::Instance().EnsureDefaults();
        if (forced != nullptr) File.SetOption(WideText(u"File_ForceParser"), WideText::FromUtf8(forced));
        Result = File.OpenByName(WideText::FromUtf8(path.string()));
    }
    std::string Get(StreamKind kind, const char* name, uint64_t number = 0) {
        return File.GetFieldByName(kind, number, WideText::FromUtf8(name)).EncodeUtf8();
    }
    uint64_t Count(StreamKind kind) { return File.CountStreamsOrFields(kind); }
};

// A PAL DV stream of our writer, with time code and audio.
std::vector<uint8_t> PalDv(size_t frames) {
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{1, 0, 0, 0};
    return MakeDvStream(ConsecutiveDvFrames(first, frames));
}

std::string P2ClipXml(const std::string& essence, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
           "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">\n"
           " <ClipContent>\n"
           "  <ClipName>0001AB</ClipName>\n"
           "  <GlobalClipID>060A2B340101010501010D4313000000AABBCCDD</GlobalClipID>\n"
           "  <Duration>25</Duration>\n"
           "  <EditUnit>1/25</EditUnit>\n"
           "  <EssenceList>\n" +
           essence +
           "  </EssenceList>\n"
           "  <ClipMetadata>\n"
           "   <Access><CreationDate>2011-05-06T12:34:56+00:00</CreationDate>"
           "<LastUpdateDate>2011-05-06T12:35:00+09:00</LastUpdateDate></Access>\n"
           "   <Device><Manufacturer>Panasonic</Manufacturer><ModelName>AG-HPX171</ModelName></Device>\n"
           "   <Shoot><Location><Longitude>139.69</Longitude><Latitude>35.68</Latitude></Location></Shoot>\n"
           "   <Scenario><ProgramName>Harbour</ProgramName><SceneNo.>4</SceneNo.><TakeNo.>2</TakeNo.></Scenario>\n" +
           extra +
           "  </ClipMetadata>\n"
           " </ClipContent>\n"
           "</P2Main>\n";
}

const char* kP2Video =
    "   <Video><Codec>DV25_411</Codec><FrameRate>50i</FrameRate><StartTimecode>01:00:00:00</StartTimecode></Video>\n";
const char* kP2Audio = "   <Audio><SamplingRate>48000</SamplingRate><BitsPerSample>16</BitsPerSample></Audio>\n";

// CARD/CONTENTS/{CLIP,VIDEO,AUDIO} with a clip of 25 PAL DV frames and two PCM channels, as
// OP-Atom MXF files.
class P2Card : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveFfmpeg()) return;
        folder_ = new TempFolder("p2card");
        const fs::path card = Card();
        WriteBytes(card / "raw.dv", PalDv(25));
        fs::create_directories(card / "CONTENTS" / "VIDEO");
        fs::create_directories(card / "CONTENTS" / "AUDIO");
        made_ = Ffmpeg("-i '" + (card / "raw.dv").string() + "' -an -c:v copy -f mxf_opatom '" +
                       (card / "CONTENTS/VIDEO/0001AB.MXF").string() + "'");
        for (const char* channel : {"00", "01"}) {
            made_ = made_ && Ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -c:a pcm_s16le "
                                    "-f mxf_opatom -mxf_audio_edit_rate 25 '" +
                                    (card / ("CONTENTS/AUDIO/0001AB" + std::string(channel) + ".MXF")).string() + "'");
        }
        fs::remove(card / "raw.dv");
        WriteText(card / "CONTENTS/CLIP/0001AB.XML",
                  P2ClipXml(std::string(kP2Video) + kP2Audio + kP2Audio));
        WriteText(card / "LASTCLIP.TXT", "0001AB\n");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
        ASSERT_TRUE(made_) << "ffmpeg could not write the OP-Atom files";
    }
    static fs::path Card() { return fs::path(folder_->Path("CARD")); }

    static inline TempFolder* folder_ = nullptr;
    static inline bool made_ = false;
};

}  // namespace

TEST_F(P2Card, ClipDescribesItsEssence) {
    const fs::path clip = Card() / "CONTENTS/CLIP/0001AB.XML";
    Described d(clip);
    ASSERT_EQ(d.Result, 1u);
    EXPECT_EQ(d.Get(Stream_General, "Format"), "P2 Clip");
    EXPECT_EQ(d.Get(Stream_General, "Duration"), "1000");
    EXPECT_EQ(d.Get(Stream_General, "UniqueID"), "060A2B340101010501010D4313000000AABBCCDD");
    EXPECT_EQ(d.Get(Stream_General, "Recorded_Date"), "UTC 2011-05-06 12:34:56");
    EXPECT_EQ(d.Get(Stream_General, "Tagged_Date"), "2011-05-06 12:35:00+09:00");
    EXPECT_EQ(d.Get(Stream_General, "Encoded_Application"), "Panasonic AG-HPX171");
    EXPECT_EQ(d.Get(Stream_General, "Recorded_Location"), "35.68, 139.69");
    EXPECT_EQ(d.Get(Stream_General, "Title"), "Harbour");
    EXPECT_EQ(d.Get(Stream_General, "Scene Number"), "4");
    EXPECT_EQ(d.Get(Stream_General, "Take Number"), "2");

    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
    EXPECT_EQ(d.Get(Stream_Video, "Standard"), "PAL");
    EXPECT_EQ(d.Get(Stream_Video, "FrameRate"), "25.000");
    EXPECT_EQ(d.Get(Stream_Video, "MuxingMode"), "MXF");
    EXPECT_EQ(d.Get(Stream_Video, "Source"), (Card() / "CONTENTS/VIDEO/0001AB.MXF").string());
    EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "");
    EXPECT_EQ(d.Get(Stream_Video, "ID").rfind("1-", 0), 0u) << d.Get(Stream_Video, "ID");

    // The DV essence's own audio comes first, then one stream per channel file.
    ASSERT_EQ(d.Count(Stream_Audio), 3u);
    EXPECT_EQ(d.Get(Stream_Audio, "MuxingMode", 0), "MXF / DV");
    EXPECT_EQ(d.Get(Stream_Audio, "Source", 0), d.Get(Stream_Video, "Source"));
    EXPECT_EQ(d.Get(Stream_Audio, "ID", 0).rfind("1-", 0), 0u) << d.Get(Stream_Audio, "ID", 0);
    for (uint64_t a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(d.Get(Stream_Audio, "Format", a + 1), "PCM");
        EXPECT_EQ(d.Get(Stream_Audio, "SamplingRate", a + 1), "48000");
        EXPECT_EQ(d.Get(Stream_Audio, "MuxingMode", a + 1), "MXF");
        EXPECT_EQ(d.Get(Stream_Audio, "ID", a + 1).rfind(std::to_string(a + 2) + "-", 0), 0u)
            << d.Get(Stream_Audio, "ID", a + 1);
        EXPECT_EQ(d.Get(Stream_Audio, "Source", a + 1),
                  (Card() / ("CONTENTS/AUDIO/0001AB0" + std::to_string(a) + ".MXF")).string());
    }
    uint64_t total = fs::file_size(clip);
    for (const char* f : {"VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF"})
        total += fs::file_size(Card() / "CONTENTS" / f);
    EXPECT_EQ(d.Get(Stream_General, "FileSize"), std::to_string(total));
    EXPECT_EQ(d.Get(Stream_General, "StreamSize"), std::to_string(fs::file_size(clip)));
}

// A channel the clip names but the card lacks is reported on a stream of its own.
TEST_F(P2Card, MissingChannelIsReported) {
    const fs::path clip = Card() / "CONTENTS/CLIP/0002AB.XML";
    fs::copy_file(Card() / "CONTENTS/VIDEO/0001AB.MXF", Card() / "CONTENTS/VIDEO/0002AB.MXF");
    WriteText(clip, P2ClipXml(std::string(kP2Video) + kP2Audio));
    Described d(clip);
    fs::remove(clip);
    fs::remove(Card() / "CONTENTS/VIDEO/0002AB.MXF");
    ASSERT_EQ(d.Count(Stream_Audio), 2u);
    EXPECT_EQ(d.Get(Stream_Audio, "Source_Info", 1), "Missing");
    EXPECT_EQ(d.Get(Stream_Audio, "Source", 1), (Card() / "CONTENTS/AUDIO/0002AB00.MXF").string());
    EXPECT_EQ(d.Get(Stream_Audio, "ID", 1), "2");
    EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
}

// With file_id_onlyroot the streams carry the package's own numbers alone.
TEST_F(P2Card, IdsOfTheRootOnly) {
    LibraryConfig::Instance().EnsureDefaults();
    Lumora_Internal file;
    file.SetOption(WideText(u"File_ID_OnlyRoot"), WideText(u"1"));
    ASSERT_EQ(file.OpenByName(WideText::FromUtf8((Card() / "CONTENTS/CLIP/0001AB.XML").string())), 1u);
    EXPECT_EQ(file.GetFieldByName(Stream_Video, 0, WideText(u"ID")), WideText(u"1"));
    EXPECT_EQ(file.GetFieldByName(Stream_Audio, 1, WideText(u"ID")), WideText(u"2"));
    EXPECT_EQ(file.GetFieldByName(Stream_Audio, 2, WideText(u"ID/String")), WideText(u"3"));
}

// The card's CONTENTS folder given to a per-file object is described through a clip file.
TEST_F(P2Card, ContentsFolderIsDescribedByItsClip) {
    Described d(Card() / "CONTENTS");
    EXPECT_EQ(d.Result, 1u);
    EXPECT_EQ(d.Get(Stream_General, "Format"), "P2 Clip");
    EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
}

#ifdef QUILLON_BINARY
namespace {

// The XML report of quillon run in `folder` on `input` (written to `out`, then removed), and
// the number of files it lists.
std::string QuillonReport(const fs::path& folder, const std::string& input, const fs::path& out, size_t& files) {
    const std::string command =
        "cd '" + folder.string() + "' && '" QUILLON_BINARY "' --xml '" + input + "' > '" + out.string() + "' 2>/dev/null";
    files = std::system(command.c_str()) == 0 ? 0 : ~size_t(0);
    const std::string report = ReadText(out);
    fs::remove(out);
    for (size_t p = report.find("<file>"); files != ~size_t(0) && p != std::string::npos; p = report.find("<file>", p + 1))
        ++files;
    return report;
}

}  // namespace

// The clip named from inside its own folders, from the card and from anywhere: the essence is
// found from every one of these names and its frames are listed once.
TEST_F(P2Card, QuillonFindsTheEssenceFromEveryFolder) {
    const fs::path contents = Card() / "CONTENTS";
    const struct {
        fs::path folder;
        std::string input;
    } cases[] = {
        {contents / "CLIP", "0001AB.XML"},
        {contents / "CLIP", "./0001AB.XML"},
        {contents, "CLIP/0001AB.XML"},
        {contents / "VIDEO", "../CLIP/0001AB.XML"},
        {Card(), "CONTENTS/CLIP/0001AB.XML"},
        {"/", (contents / "CLIP/0001AB.XML").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + " " + c.input);
        size_t files = 0;
        const std::string report = QuillonReport(c.folder, c.input, Card().parent_path() / "report.xml", files);
        EXPECT_EQ(files, 1u) << report;
        EXPECT_NE(report.find("<filepath>" + c.input + "</filepath>"), std::string::npos) << report;
        EXPECT_NE(report.find("<frames_count>25</frames_count>"), std::string::npos) << report;
    }
}

// The card given as a folder: its clip is the one entry, and the DV essence is analysed
// frame by frame once, under the clip.
TEST_F(P2Card, QuillonAnalysesTheCardOnce) {
    const fs::path out = Card().parent_path() / "report.xml";
    const std::string command = "cd '" + Card().parent_path().string() + "' && '" QUILLON_BINARY "' --xml CARD/ > '" +
                                out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string report = ReadText(out);
    size_t files = 0;
    for (size_t p = report.find("<file>"); p != std::string::npos; p = report.find("<file>", p + 1)) ++files;
    EXPECT_EQ(files, 1u) << report;
    EXPECT_NE(report.find("<filepath>CARD/CONTENTS/CLIP/0001AB.XML</filepath>"), std::string::npos) << report;
    EXPECT_NE(report.find("<frames_count>25</frames_count>"), std::string::npos) << report;
    EXPECT_NE(report.find("<dv_timecode>01:00:00:00</dv_timecode>"), std::string::npos);
}
#endif

TEST(P2Clip, HeaderCases) {
    TempFolder folder("p2clip");
    struct Case {
        const char* what;
        std::string xml;
        const char* field;
        const char* value;  // nullptr: not recognised
    };
    std::string padded = P2ClipXml("");
    padded.insert(padded.size() - 10, 65536 - padded.size(), ' ');
    std::string tooLarge = padded;
    tooLarge.insert(tooLarge.size() - 10, " ");
    const Case cases[] = {
        {"NTSC edit unit", P2ClipXml("").replace(P2ClipXml("").find("<Duration>25"), 26,
                                                   "<Duration>300</Duration>\n  <EditUnit>1001/30000</EditUnit>"),
         "Duration", "10010"},
        {"65,536 bytes", padded, "Format", "P2 Clip"},
        {"65,537 bytes", tooLarge, "Format", nullptr},
        {"four bytes", "<?xm", "Format", nullptr},
        {"no declaration", P2ClipXml("").substr(P2ClipXml("").find("<P2Main")), "Format", nullptr},
        {"another root", "<?xml version=\"1.0\"?><P2main/>", "Format", nullptr},
        {"broken XML", "<?xml version=\"1.0\"?><P2Main><ClipContent></P2Main>", "Format", nullptr},
        {"news", P2ClipXml("", "<News><Reporter>Ana</Reporter><Purpose>Tide</Purpose><Object>Pier</Object></News>"),
         "Reporter", "Ana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Write("clip.xml", std::vector<uint8_t>(c.xml.begin(), c.xml.end()));
        Described d(path, "P2_Clip");
        EXPECT_EQ(d.Get(Stream_General, "Format"), c.value ? "P2 Clip" : "");
        if (c.value) {
            EXPECT_EQ(d.Get(Stream_General, c.field), c.value);
        }
    }
}

// The essence names come from the clip file's own name.
TEST(P2Clip, EssenceNamesAndRates) {
    TempFolder folder("p2names");
    struct Case {
        const char* clipPath;
        const char* rate;
        const char* video;  // expected "Source" of the video stream; "" when no record is made
    } cases[] = {
        {"CONTENTS/CLIP/0001AB.XML", "59.94i", "CONTENTS/VIDEO/0001AB.MXF"},
        {"contents/clip/0001ab.xml", "25p", "contents/VIDEO/0001ab.MXF"},
        {"elsewhere/0001AB.XML", "50i", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipPath);
        const fs::path clip = fs::path(folder.Path(c.clipPath));
        WriteText(clip, P2ClipXml(std::string("<Video><FrameRate>") + c.rate + "</FrameRate></Video>" + kP2Audio +
                                  kP2Audio + kP2Audio));
        Described d(clip);
        EXPECT_EQ(d.Get(Stream_General, "Format"), "P2 Clip");
        if (*c.video == 0) {
            EXPECT_EQ(d.Count(Stream_Video), 0u);
            EXPECT_EQ(d.Count(Stream_Audio), 0u);
            continue;
        }
        // The essence is not there: every file is reported, with its number as its ID.
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Get(Stream_Video, "Source"), folder.Path(c.video));
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "Missing");
        ASSERT_EQ(d.Count(Stream_Audio), 3u);
        const std::string audio = std::string(c.video).replace(std::string(c.video).find("VIDEO"), 5, "AUDIO");
        for (uint64_t a = 0; a < 3; ++a) {
            std::string expected = folder.Path(audio);
            expected.insert(expected.size() - 4, "0" + std::to_string(a));
            EXPECT_EQ(d.Get(Stream_Audio, "Source", a), expected);
            EXPECT_EQ(d.Get(Stream_Audio, "ID", a), std::to_string(a + 2));
        }
    }
}

namespace {

std::string AssetMap(const std::string& p, const std::string& root, const std::string& assets) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns" + (p.empty() ? "" : ":am") +
           "=\"http://www.smpte-ra.org/schemas/429-9/2007/AM\">\n <" + p + "Id>urn:uuid:1</" + p + "Id>\n <" + p +
           "Creator>OpenDCP 0.0.30</" + p + "Creator>\n <" + p + "IssueDate>2013-01-02T03:04:05+00:00</" + p +
           "IssueDate>\n <" + p + "Issuer>Tarnwell</" + p + "Issuer>\n <" + p + "AssetList>\n" + assets + " </" + p +
           "AssetList>\n</" + root + ">\n";
}

std::string Asset(const std::string& p, const std::string& path, const std::string& second = "") {
    std::string chunks = "<" + p + "Chunk><" + p + "Path>" + path + "</" + p + "Path></" + p + "Chunk>";
    if (!second.empty()) chunks += "<" + p + "Chunk><" + p + "Path>" + second + "</" + p + "Path></" + p + "Chunk>";
    return "  <" + p + "Asset><" + p + "Id>urn:uuid:2</" + p + "Id><" + p + "ChunkList>" + chunks + "</" + p +
           "ChunkList></" + p + "Asset>\n";
}

}  // namespace

TEST(Dcp, AssetMaps) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("dcp");
    const fs::path dir = folder.Path("DCP");
    WriteBytes(dir / "raw.dv", PalDv(5));
    ASSERT_TRUE(Ffmpeg("-i '" + (dir / "raw.dv").string() + "' -an -c:v copy -f mxf '" + (dir / "picture.mxf").string() + "'"));
    WriteText(dir / "pkl.xml", "<?xml version=\"1.0\"?><PackingList/>\n");
    WriteText(dir / "cpl.xml", "<?xml version=\"1.0\"?><CompositionPlaylist/>\n");
    struct Case {
        const char* what;
        std::string xml;
        const char* version;  // nullptr: rejected
    };
    const std::string three = "pkl.xml|cpl.xml|picture.mxf";
    const auto assets = [](const std::string& p) {
        return Asset(p, "pkl.xml") + Asset(p, "cpl.xml") + Asset(p, "picture.mxf", "raw.dv");
    };
    const Case cases[] = {
        {"Interop", AssetMap("", "AssetMap", assets("")), "Interop"},
        {"SMPTE", AssetMap("am:", "am:AssetMap", assets("am:")), "SMPTE"},
        {"another prefix", AssetMap("a:", "a:AssetMap", assets("a:")), nullptr},
        {"65,537 bytes", AssetMap("", "AssetMap", assets("") + "<!--" + std::string(65537, '-') + "-->"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir / "ASSETMAP", c.xml);
        Described d(dir / "ASSETMAP");
        if (c.version == nullptr) {
            EXPECT_NE(d.Get(Stream_General, "Format"), "DCP");
            continue;
        }
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DCP");
        EXPECT_EQ(d.Get(Stream_General, "Format_Version"), c.version);
        EXPECT_EQ(d.Get(Stream_General, "Encoded_Date"), "2013-01-02T03:04:05+00:00");
        EXPECT_EQ(d.Get(Stream_General, "EncodedBy"), "Tarnwell");
        EXPECT_EQ(d.Get(Stream_General, "Encoded_Library"), "OpenDCP 0.0.30");
        // The playlists are not media; the picture track file is the third asset, and only
        // the first chunk of an asset counts.
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
        EXPECT_EQ(d.Get(Stream_Video, "Source"), "picture.mxf");
        EXPECT_EQ(d.Get(Stream_Video, "MuxingMode"), "MXF");
        EXPECT_EQ(d.Get(Stream_Video, "ID").rfind("3-", 0), 0u) << d.Get(Stream_Video, "ID");
        // Every listed file that opened counts in the package's size, media or not.
        uint64_t total = fs::file_size(dir / "ASSETMAP");
        for (const char* f : {"pkl.xml", "cpl.xml", "picture.mxf"}) total += fs::file_size(dir / f);
        EXPECT_EQ(d.Get(Stream_General, "FileSize"), std::to_string(total));
    }
}

namespace {

std::string Dxw(const std::string& clips, const char* ns = "urn:digimetrics-xml-wrapper") {
    return std::string("<?xml version=\"1.0\"?>\n<indexFile xmlns=\"") + ns + "\">\n" + clips + "</indexFile>\n";
}

}  // namespace

TEST(Dxw, ClipsAndFrameLists) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("dxw");
    const fs::path dir = folder.Path("w");
    fs::create_directories(dir / "frames");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 101 -start_number 0 '" +
                       (dir / "frames/f%03d.png").string() + "'"));
    WriteBytes(dir / "tape.dv", PalDv(4));
    fs::create_directories(dir / "lone");
    fs::copy_file(dir / "frames/f000.png", dir / "lone/one.png");
    const std::string frameFormat = Described(dir / "lone/one.png").Get(Stream_Image, "Format");
    ASSERT_NE(frameFormat, "");
    std::string frames;
    for (int i = 1; i <= 100; ++i) frames += "  <frame file=\"frames/f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                             std::to_string(i) + ".png\"/>\n";
    struct Case {
        const char* what;
        std::string xml;
        StreamKind kind;  // the stream the first clip lands in; None: rejected
        const char* count;
    } cases[] = {
        {"a sequence of 101 frames",
         Dxw(" <clip file=\"frames/f000.png\" type=\"video\" framerate=\"25\">\n" + frames + " </clip>\n"), Stream_Video,
         "101"},
        {"frames without a frame rate", Dxw(" <clip file=\"frames/f000.png\" type=\"video\">\n" + frames + " </clip>\n"),
         Stream_Video, ""},
        {"type Video: the first kind the file has", Dxw(" <clip file=\"lone/one.png\" type=\"Video\"/>\n"), Stream_Video,
         "1"},
        {"a DV clip", Dxw(" <clip file=\"tape.dv\" type=\"video\"/>\n"), Stream_Video, "4"},
        {"xmlns in capitals", Dxw(" <clip file=\"tape.dv\" type=\"video\"/>\n", "URN:DIGIMETRICS-XML-WRAPPER"), Stream_None,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir / "index.dxw", c.xml);
        Described d(dir / "index.dxw");
        if (c.kind == Stream_None) {
            EXPECT_NE(d.Get(Stream_General, "Format"), "DXW");
            continue;
        }
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        ASSERT_EQ(d.Count(c.kind), 1u);
        EXPECT_EQ(d.Get(c.kind, "Source"), std::string(c.count) == "1"      ? "lone/one.png"
                                           : std::string(c.count) == "4" ? "tape.dv"
                                                                         : "frames/f000.png");
        EXPECT_EQ(d.Get(c.kind, "ID").rfind("1", 0), 0u);
        if (*c.count) {
            EXPECT_EQ(d.Get(Stream_Video, "FrameCount"), c.count);
        }
        if (std::string(c.count) == "101") {
            EXPECT_EQ(d.Count(Stream_Image), 0u);
            EXPECT_EQ(d.Get(Stream_Video, "Format"), frameFormat);
            EXPECT_EQ(d.Get(Stream_Video, "FrameRate"), "25.000");
            uint64_t total = fs::file_size(dir / "index.dxw");
            for (const auto& e : fs::directory_iterator(dir / "frames")) total += fs::file_size(e.path());
            EXPECT_EQ(d.Get(Stream_General, "FileSize"), std::to_string(total));
        }
    }
}

TEST(Ism, TracksOfTheManifest) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("ism");
    const fs::path dir = folder.Path("ss");
    fs::create_directories(dir);
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 -f ismv '" +
                       (dir / "video.ismv").string() + "'"));
    for (const char* lang : {"en", "fr"}) {
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=1 -c:a aac -f ismv '" +
                           (dir / ("audio_" + std::string(lang) + ".isma")).string() + "'"));
    }
    const auto media = [](const char* element, const char* src, const char* track) {
        return std::string("   <") + element + " src=\"" + src + "\" systemBitrate=\"1\">\n    <param name=\"trackID\" value=\"" +
               track + "\" valuetype=\"data\"/>\n   </" + element + ">\n";
    };
    WriteText(dir / "show.ism",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<smil xmlns=\"http://www.w3.org/2001/SMIL20/Language\">\n"
              " <head/>\n <body>\n  <switch>\n" +
                  media("video", "video.ismv", "1") + media("audio", "audio_en.isma", "2") +
                  media("audio", "audio_fr.isma", "3") + media("AUDIO", "audio_en.isma", "4") +
                  "   <audio src=\"audio_de.isma\"><param name=\"trackid\" value=\"9\"/></audio>\n"
                  "  </switch>\n </body>\n</smil>\n");
    Described d(dir / "show.ism");
    EXPECT_EQ(d.Get(Stream_General, "Format"), "ISM");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Get(Stream_Video, "Format"), "MPEG-4 Visual");
    EXPECT_EQ(d.Get(Stream_Video, "ID").rfind("1-", 0), 0u) << d.Get(Stream_Video, "ID");
    EXPECT_EQ(d.Get(Stream_Video, "Source"), "video.ismv");
    // Two tracks that opened; the third names a file that is not there and no track.
    ASSERT_EQ(d.Count(Stream_Audio), 3u);
    EXPECT_EQ(d.Get(Stream_Audio, "Format", 0), "AAC");
    EXPECT_EQ(d.Get(Stream_Audio, "ID", 0).rfind("2-", 0), 0u);
    EXPECT_EQ(d.Get(Stream_Audio, "ID", 1).rfind("3-", 0), 0u);
    EXPECT_EQ(d.Get(Stream_Audio, "Source", 1), "audio_fr.isma");
    EXPECT_EQ(d.Get(Stream_Audio, "Source_Info", 2), "Missing");
    EXPECT_EQ(d.Get(Stream_Audio, "Source", 2), "audio_de.isma");
    EXPECT_EQ(d.Get(Stream_Audio, "ID", 2), "");
}

TEST(SequenceInfo, FramesInNumberedFolders) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("seqinfo");
    for (const char* extension : {"dpx", "png"}) {
        SCOPED_TRACE(extension);
        const fs::path take = fs::path(folder.Path(extension)) / "TakeA";
        for (const char* sub : {"TakeA_0000", "TakeA_0001"}) {
            fs::create_directories(take / sub);
            ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 5 -start_number 0 '" +
                               (take / sub / ("TakeA_%06d." + std::string(extension))).string() + "'"));
        }
        WriteText(take / "info.xml", "<?xml version=\"1.0\"?>\n<SEQUENCEINFO><FPS>25</FPS></SEQUENCEINFO>\n");
        Described d(take / "info.xml");
        EXPECT_EQ(d.Get(Stream_General, "Format"), "SequenceInfo");
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Get(Stream_Video, "Source"), (take / "TakeA_0000" / ("TakeA_000000." + std::string(extension))).string());
        // Formats a parser knows are one video stream of all ten frames.
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "");
        if (!d.Get(Stream_Video, "Format").empty()) {
            EXPECT_EQ(d.Get(Stream_Video, "FrameCount"), "10");
            EXPECT_EQ(d.Count(Stream_Image), 0u);
            uint64_t total = fs::file_size(take / "info.xml");
            for (const auto& e : fs::recursive_directory_iterator(take))
                if (e.is_regular_file() && e.path().extension() != ".xml") total += e.file_size();
            EXPECT_EQ(d.Get(Stream_General, "FileSize"), std::to_string(total));
        } else {
            EXPECT_EQ(std::string(extension), "dpx") << "PNG frames are known";
        }
    }
    // No numbered folder beside the sidecar: described alone.
    const fs::path lone = fs::path(folder.Path("lone")) / "info.xml";
    WriteText(lone, "<SEQUENCEINFO/>");
    Described d(lone);
    EXPECT_EQ(d.Get(Stream_General, "Format"), "SequenceInfo");
    EXPECT_EQ(d.Count(Stream_Video), 0u);
}

TEST(XdcamClip, EssenceBesideTheXml) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("xdcam");
    const fs::path clipDir = fs::path(folder.Path("XDCAM")) / "Clip";
    WriteBytes(clipDir / "raw.dv", PalDv(5));
    ASSERT_TRUE(Ffmpeg("-i '" + (clipDir / "raw.dv").string() + "' -c copy -f mxf '" + (clipDir / "C0001.MXF").string() + "'"));
    fs::remove(clipDir / "raw.dv");
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.1.30\">\n"
        " <Duration value=\"1500\"/>\n <LtcChangeTable tcFps=\"25\"/>\n <CreationDate value=\"2012-03-04T05:06:07+01:00\"/>\n"
        " <Device manufacturer=\"Sony\" modelName=\"PDW-700\"/>\n</NonRealTimeMeta>\n";
    WriteText(clipDir / "C0001M01.XML", xml);
    WriteText(clipDir / "c0002m01.xml", xml);
    Described d(clipDir / "C0001M01.XML");
    EXPECT_EQ(d.Get(Stream_General, "Format"), "XDCAM Clip");
    EXPECT_EQ(d.Get(Stream_General, "Duration"), "200");  // the essence's own
    EXPECT_EQ(d.Get(Stream_General, "Recorded_Date"), "2012-03-04T05:06:07+01:00");
    EXPECT_EQ(d.Get(Stream_General, "Encoded_Application"), "Sony PDW-700");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
    EXPECT_EQ(d.Get(Stream_Video, "Source"), (clipDir / "C0001.MXF").string());
    EXPECT_EQ(d.Get(Stream_General, "FileSize"),
              std::to_string(fs::file_size(clipDir / "C0001M01.XML") + fs::file_size(clipDir / "C0001.MXF")));
    // A name in lower case is described from its XML alone.
    Described lower(clipDir / "c0002m01.xml");
    EXPECT_EQ(lower.Get(Stream_General, "Format"), "XDCAM Clip");
    EXPECT_EQ(lower.Count(Stream_Video), 0u);
    EXPECT_EQ(lower.Get(Stream_General, "Duration"), "60000");
}

namespace {

// The current folder changed for one scope.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

}  // namespace

// Frames numbered on from one folder to the next are all counted, and the sidecar named from
// inside its own folder finds them as well.
TEST(SequenceInfo, FramesNumberedOnAndARelativeName) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("seqsplit");
    const fs::path take = fs::path(folder.Path("shots")) / "TakeA";
    const struct {
        const char* sub;
        int start;
    } parts[] = {{"TakeA_0000", 0}, {"TakeA_0001", 3}};
    for (const auto& part : parts) {
        fs::create_directories(take / part.sub);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 3 -start_number " + std::to_string(part.start) +
                           " '" + (take / part.sub / "TakeA_%06d.png").string() + "'"));
    }
    WriteText(take / "info.xml", "<?xml version=\"1.0\"?>\n<SEQUENCEINFO/>\n");
    uint64_t total = fs::file_size(take / "info.xml");
    for (const auto& e : fs::recursive_directory_iterator(take))
        if (e.is_regular_file() && e.path().extension() == ".png") total += e.file_size();
    const auto check = [&](Described& d) {
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Get(Stream_Video, "Source"), (take / "TakeA_0000" / "TakeA_000000.png").string());
        EXPECT_EQ(d.Get(Stream_Video, "FrameCount"), "6");
        EXPECT_EQ(d.Get(Stream_General, "FileSize"), std::to_string(total));
    };
    {
        Described d(take / "info.xml");
        check(d);
    }
    {
        InFolder inside(take);
        Described d("info.xml");
        EXPECT_EQ(d.Get(Stream_General, "CompleteName"), "info.xml");
        check(d);
    }
}

#ifdef QUILLON_BINARY
// An XDCAM disc named as a folder from outside, or its clip file named from inside its Clip
// folder or from the disc: the DV frames of the essence are listed once, under the clip.
TEST(XdcamClip, QuillonListsTheEssenceOnce) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("xdcamdisc");
    const fs::path disc = fs::path(folder.Path("XDCAM"));
    for (const char* sub : {"Edit", "General", "Sub"}) fs::create_directories(disc / sub);
    const fs::path clipDir = disc / "Clip";
    WriteBytes(clipDir / "raw.dv", PalDv(5));
    ASSERT_TRUE(Ffmpeg("-i '" + (clipDir / "raw.dv").string() + "' -c copy -f mxf '" + (clipDir / "C0001.MXF").string() + "'"));
    fs::remove(clipDir / "raw.dv");
    WriteText(clipDir / "C0001M01.XML",
              "<?xml version=\"1.0\"?>\n<NonRealTimeMeta><Duration value=\"5\"/><LtcChangeTable tcFps=\"25\"/></NonRealTimeMeta>\n");
    const struct {
        fs::path folder;
        std::string input;
    } cases[] = {
        {clipDir, "C0001M01.XML"},
        {disc, "Clip/C0001M01.XML"},
        {disc.parent_path(), "XDCAM/Clip/C0001M01.XML"},
        {disc.parent_path(), "XDCAM/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + " " + c.input);
        size_t files = 0;
        const std::string report = QuillonReport(c.folder, c.input, disc.parent_path() / "report.xml", files);
        EXPECT_EQ(files, 1u) << report;
        EXPECT_NE(report.find("C0001M01.XML</filepath>"), std::string::npos) << report;
        EXPECT_NE(report.find("<frames_count>5</frames_count>"), std::string::npos) << report;
    }
}
#endif
