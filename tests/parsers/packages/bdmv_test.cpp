// Blu-ray BDMV files on hand-built trees: the file frame, index and movie-object files,
// playlists with their stream tables, chapters and clips, and clip information files with
// their transport streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/packages/file_bdmv.h"
#include "tests/fixtures/bdmv_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "util/wide_text.h"

using namespace LumoraLib;
using namespace QuillonFixtures;
using WoxLib::WideText;

namespace {

// Owns the engine object for as long as a test queries it. The constructor does the opening, so a
// test builds the tree on disk first and then reads fields through Get and Count.
struct Opened {
    Lumora_Internal File;
    uint64_t Result = 0;
    // With targeted false the option is set to "0" before OpenByName, because parsing takes place
    // within that call and a later change could not affect it.
    explicit Opened(const std::string& path, bool targeted = true) {
        LibraryConfig::Instance().EnsureDefaults();
        if (!targeted) File.SetOption(WideText(u"File_Bdmv_ParseTargetedFile"), WideText(u"0"));
        Result = File.OpenByName(WideText::FromUtf8(path));
    }
    // The number is the index within one stream kind, so the default 0 asks for the first stream.
    // Tests compare with "" to say that a field is absent.
    std::string Get(StreamKind kind, const char* name, uint64_t number = 0) {
        return File.GetFieldByName(kind, number, WideText::FromUtf8(name)).EncodeUtf8();
    }
    uint64_t Count(StreamKind kind) { return File.CountStreamsOrFields(kind); }
};

// The third value packs two codes, one per hex digit. In 0x61 the 6 gives 1920x1080 and the 1
// gives 23.976; the clip test's 0x63 keeps the size and changes the rate to 25.
const BdmvStream kAvc{0x1011, 0x1B, 0x61, "und"};   // 1920x1080 PPF, 23.976
const BdmvStream kAc3{0x1100, 0x81, 0x31, "eng"};   // stereo, 48 kHz
const BdmvStream kPgs{0x1200, 0x90, 0, "fra"};

}  // namespace

// Each case is checked through the Format field alone. The version 0300 playlist has a complete
// PlayItem with a video entry, so its zero video count shows that the body is left unread when the
// version is not accepted.
TEST(BdmvFrame, HeaderCases) {
    TempFolder folder("bdmv_frame");
    struct Case {
        const char* what;
        BdmvBytes data;
        const char* format;  // nullptr: not recognised
    };
    // Four letters and three version digits: one byte short of the eight that the tag and version
    // take.
    BdmvBytes seven = {'M', 'P', 'L', 'S', '0', '2', '0'};
    BdmvBytes indexWithIdex = BdmvFile("INDX", {{0, BdmvBytes(34, 0)}, {1, BdmvBytes(18, 0)}});
    BdmvBytes movie = BdmvFile("MOBJ", {{0, {0, 0, 0, 0, 0, 2, 0, 0, 0, 1}}});
    // These 16 bytes are added after BdmvFile has framed the ten-byte section, so they lie beyond
    // the body it was given.
    movie.resize(movie.size() + 12 + 4, 0);
    const Case cases[] = {
        {"seven bytes", seven, nullptr},
        {"version 0300: the format only", BdmvFile("MPLS", {{1, BdmvPlayList({BdmvPlayItem("00000", 0, 45000, {kAvc})})}}, "0300"),
         "Blu-ray Playlist"},
        {"index", indexWithIdex, "Blu-ray Index"},
        {"movie objects running past the end", movie, "Blu-ray Movie object"},
        {"not a BDMV file", {'A', 'B', 'C', 'D', 0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = folder.Write("f.bin", c.data);
        LibraryConfig::Instance().EnsureDefaults();
        // A new engine object per case keeps fields of the previous file out of the next result,
        // since every case reuses the same path.
        Lumora_Internal file;
        // Forcing the parser keeps other formats from claiming the small files, so an empty Format
        // means that this parser refused the data.
        file.SetOption(WideText(u"File_ForceParser"), WideText(u"Bdmv"));
        file.OpenByName(WideText::FromUtf8(path));
        const std::string format = file.GetFieldByName(Stream_General, 0, WideText(u"Format")).EncodeUtf8();
        // A null expected format is turned into "" first, because comparing a std::string with a
        // null pointer is undefined.
        EXPECT_EQ(format, c.format ? c.format : "") << c.what;
        EXPECT_EQ(file.CountStreamsOrFields(Stream_Video), 0u) << c.what;
    }
}

// Name and stream kind are separate lookups: 0x91 has a name but no kind, which is why interactive
// graphics add no stream. An unknown code must give an empty string and not null, as EXPECT_STREQ
// tells the two apart.
TEST(BdmvFrame, CodingTypes) {
    EXPECT_STREQ(NameBdmvCodingType(0x91), "Interactive");
    EXPECT_EQ(ClassifyBdmvCodingType(0x91), Stream_None);
    EXPECT_STREQ(NameBdmvCodingType(0x86), "DTS");
    EXPECT_EQ(ClassifyBdmvCodingType(0xEA), Stream_Video);
    EXPECT_EQ(ClassifyBdmvCodingType(0x92), Stream_Text);
    EXPECT_STREQ(NameBdmvCodingType(0x42), "");
    EXPECT_EQ(ClassifyBdmvCodingType(0x42), Stream_None);
}

TEST(BdmvPlaylist, DurationStreamsAndChapters) {
    TempFolder folder("bdmv_playlist");
    const std::string bdmv = BdmvMakeTree(folder.Path("Disc"));
    const BdmvBytes mpls = BdmvFile(
        "MPLS", {{0, BdmvBytes(14, 0)},
                 {1, BdmvPlayList({BdmvPlayItem("00001", 1000, 46000, {kAvc, kAc3, kPgs, {0, 0x81, 0x31, "deu"}, {0x1400, 0x91, 0, "eng"}}),
                                   BdmvPlayItem("00001", 0, 90000, {kAvc}),
                                   BdmvPlayItem("00002", 5000, 5000, {})})},
                 {2, BdmvMarks({{1, 0, 900000}, {1, 0, 2250000}, {1, 1, 2700000}, {4, 0, 0}})}});
    const std::string path = bdmv + "/PLAYLIST/00000.mpls";
    BdmvWriteFile(path, mpls);
    Opened o(path);
    ASSERT_NE(o.Result, 0u);
    EXPECT_EQ(o.Get(Stream_General, "Format"), "Blu-ray Playlist");
    // Times are in 45 kHz ticks and the PlayItems add up: (46000 - 1000) / 45000 is 1 s, 90000 /
    // 45000 is 2 s, and the third item, with equal in and out times, adds 0.
    EXPECT_EQ(o.Get(Stream_General, "Duration"), "3000");
    ASSERT_EQ(o.Count(Stream_Video), 2u);  // each PlayItem's table adds its streams
    EXPECT_EQ(o.Get(Stream_Video, "Format"), "AVC");
    EXPECT_EQ(o.Get(Stream_Video, "Width"), "1920");
    EXPECT_EQ(o.Get(Stream_Video, "Height"), "1080");
    EXPECT_EQ(o.Get(Stream_Video, "FrameRate"), "23.976");
    // 0x1011 is 4113 in decimal; the ID/String form shows both.
    EXPECT_EQ(o.Get(Stream_Video, "ID"), "4113");
    EXPECT_EQ(o.Get(Stream_Video, "ID/String"), "4113 (0x1011)");
    ASSERT_EQ(o.Count(Stream_Audio), 2u);
    EXPECT_EQ(o.Get(Stream_Audio, "Format"), "AC-3");
    EXPECT_EQ(o.Get(Stream_Audio, "Channel(s)"), "2");
    EXPECT_EQ(o.Get(Stream_Audio, "SamplingRate"), "48000");
    EXPECT_EQ(o.Get(Stream_Audio, "ID", 1), "");  // PID 0: no ID, but a language
    EXPECT_NE(o.Get(Stream_Audio, "Language", 1), "");
    ASSERT_EQ(o.Count(Stream_Text), 1u);  // the interactive-graphics entry adds nothing
    EXPECT_EQ(o.Get(Stream_Text, "Format"), "PGS");
    ASSERT_EQ(o.Count(Stream_Menu), 1u);
    EXPECT_EQ(o.Get(Stream_Menu, "00:00:00.000"), "Chapter 1");
    // Chapter times count from the first mark, not from the PlayItem's in time: (2250000 - 900000)
    // / 45000 is 30 s. The mark on PlayItem 1 would fall at 40 s by the same sum.
    EXPECT_EQ(o.Get(Stream_Menu, "00:00:30.000"), "Chapter 2");
    EXPECT_EQ(o.Get(Stream_Menu, "00:00:40.000"), "");  // on PlayItem 1: not a chapter
}

TEST(BdmvPlaylist, CorruptCountsStayInsideTheFile) {
    TempFolder folder("bdmv_corrupt");
    BdmvBytes list = BdmvPlayList({BdmvPlayItem("00001", 0, 45000, {kAvc, kAc3})});
    // Bytes 2 and 3 of the list body hold the PlayItem count, while only one item follows.
    list[2] = 0xFF;  // 65535 PlayItems announced
    list[3] = 0xFF;
    BdmvBytes items = BdmvPlayItem("00001", 0, 45000, {kAvc});
    // The item is patched before BdmvPlayList wraps it, so offset 34 counts from the start of the
    // item and not of the list.
    items[34] = 0xFF;  // the stream table's length runs past the file
    for (const BdmvBytes& body : {list, BdmvPlayList({items})}) {
        const std::string path = folder.Write("x.mpls", BdmvFile("MPLS", {{1, body}, {2, BdmvMarks({{1, 0, 0}})}}));
        Opened o(path);
        EXPECT_EQ(o.Get(Stream_General, "Format"), "Blu-ray Playlist");
        // The single real item has one video entry. A damaged table may yield it or nothing, but a
        // second stream would mean that items were made up from other bytes.
        EXPECT_LE(o.Count(Stream_Video), 1u);
    }
    // A cut at every length never reads past the end.
    const BdmvBytes whole = BdmvFile("MPLS", {{1, list}, {2, BdmvMarks({{1, 0, 0}, {1, 0, 45000}})}});
    // Starts at 8 because a shorter file is not recognised at all, as the frame test shows. The
    // list still announces 65535 items here, so each cut combines a false count with missing data.
    for (size_t n = 8; n < whole.size(); n += 3) {
        const std::string path = folder.Write("cut.mpls", BdmvBytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        Opened o(path);
        EXPECT_EQ(o.Get(Stream_General, "Format"), "Blu-ray Playlist") << n;
    }
}

// A clip's table gives a PID, a coding type, attribute bytes and a language per stream. With no
// transport stream to open, all stream fields have to come from that table, and turning the
// targeted option off must not change them.
TEST(BdmvClipInfo, StreamsFromTheClipAlone) {
    TempFolder folder("bdmv_clpi");
    const std::string bdmv = BdmvMakeTree(folder.Path("Disc"));
    const std::string path = bdmv + "/CLIPINF/00001.clpi";
    BdmvWriteFile(path, BdmvFile("HDMV", {{2, BdmvProgramInfo({{0x1011, 0x1B, 0x63, 0x30, ""},
                                                              {0x1100, 0x81, 0x61, 0, "jpn"},
                                                              {0x1101, 0x83, 0x31, 0, "eng"},
                                                              {0x1200, 0x92, 0, 0, "spa"},
                                                              {0x1400, 0x91, 0, 0, "eng"}})}}));
    for (const bool targeted : {true, false}) {  // no transport stream beside it either way
        Opened o(path, targeted);
        EXPECT_EQ(o.Get(Stream_General, "Format"), "Blu-ray Clip info");
        ASSERT_EQ(o.Count(Stream_Video), 1u);
        EXPECT_EQ(o.Get(Stream_Video, "Format"), "AVC");
        EXPECT_EQ(o.Get(Stream_Video, "Width"), "1920");
        EXPECT_EQ(o.Get(Stream_Video, "FrameRate"), "25.000");
        EXPECT_EQ(o.Get(Stream_Video, "DisplayAspectRatio"), "1.778");
        EXPECT_EQ(o.Get(Stream_Video, "ID/String"), "4113 (0x1011)");
        ASSERT_EQ(o.Count(Stream_Audio), 2u);
        EXPECT_EQ(o.Get(Stream_Audio, "Channel(s)"), "");  // multichannel: not from the table
        EXPECT_EQ(o.Get(Stream_Audio, "Format", 1), "TrueHD");
        // Attribute 0x31 means stereo and gives a count, unlike the 0x61 of the first audio
        // stream.
        EXPECT_EQ(o.Get(Stream_Audio, "Channel(s)", 1), "2");
        // Five table entries make four streams: 0x92 is text, while 0x91 has no stream kind.
        ASSERT_EQ(o.Count(Stream_Text), 1u);
        EXPECT_EQ(o.Get(Stream_Text, "Format"), "Subtitle");
        EXPECT_NE(o.Get(Stream_Text, "Language"), "");
        EXPECT_EQ(o.Get(Stream_Text, "ID"), "4608");
    }
}

// The clip's transport stream (ffmpeg, M2TS mode) describes the video; the clip information
// labels it by PID, and the playlist takes the clip's video fields.
TEST(BdmvClipInfo, TransportStreamThroughClipAndPlaylist) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
    TempFolder folder("bdmv_m2ts");
    const std::string bdmv = BdmvMakeTree(folder.Path("Disc"));
    const std::string m2ts = bdmv + "/STREAM/00001.m2ts";
    // The streamid option gives the video PID 0x1011, the one used in the clip and playlist tables
    // below. Without it the entries could not be matched to the stream.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video "
                            "-f mpegts -mpegts_m2ts_mode 1 -streamid 0:0x1011 '" + m2ts + "'";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not write the clip";
    // The table claims another picture size (0x13, 720 wide) than the 320x240 that is encoded, so
    // the checks can tell which source a width came from.
    BdmvWriteFile(bdmv + "/CLIPINF/00001.clpi", BdmvFile("HDMV", {{2, BdmvProgramInfo({{0x1011, 0x02, 0x13, 0x20, ""}})}}));
    const std::string mpls = bdmv + "/PLAYLIST/00000.mpls";
    BdmvWriteFile(mpls, BdmvFile("MPLS", {{1, BdmvPlayList({BdmvPlayItem("00001", 0, 45000, {{0x1011, 0x02, 0x13, "und"}})})}}));

    // Opened on its own first, to serve as the reference for the clip and the playlist.
    Opened ts(m2ts);
    ASSERT_EQ(ts.Count(Stream_Video), 1u);
    const std::string width = ts.Get(Stream_Video, "Width");  // empty when no video parser reads it
    Opened clip(bdmv + "/CLIPINF/00001.clpi");
    ASSERT_EQ(clip.Count(Stream_Video), 1u);
    EXPECT_EQ(clip.Get(Stream_Video, "Width"), width);  // the stream's own size stays
    EXPECT_EQ(clip.Get(Stream_Video, "Format"), ts.Get(Stream_Video, "Format"));
    EXPECT_EQ(clip.Get(Stream_Video, "ID/String"), "4113 (0x1011)");
    EXPECT_EQ(clip.Get(Stream_Video, "Source"), "00001.m2ts");

    Opened list(mpls);
    ASSERT_EQ(list.Count(Stream_Video), 1u);
    // If the stream gave no width, the clip leaves it empty too, but the playlist falls back on
    // its own table, where 0x13 stands for 720.
    EXPECT_EQ(list.Get(Stream_Video, "Width"), width.empty() ? "720" : width);
    EXPECT_EQ(list.Get(Stream_Video, "ID"), "4113");
}

// A second view named by the SubPath extension: Video ID "base / dependent", the form the
// transport stream parser reads to pair the views.
TEST(BdmvPlaylist, SubPathExtensionPairsViews) {
    TempFolder folder("bdmv_mvc");
    const std::string bdmv = BdmvMakeTree(folder.Path("Disc"));
    // The playlist names the second view only by clip number, so its PID 0x1012 can be learned
    // only from this clip information file.
    BdmvWriteFile(bdmv + "/CLIPINF/00002.clpi", BdmvFile("HDMV", {{2, BdmvProgramInfo({{0x1012, 0x20, 0x61, 0, ""}})}}));
    const std::string mpls = bdmv + "/PLAYLIST/00000.mpls";
    BdmvWriteFile(mpls, BdmvFile("MPLS", {{1, BdmvPlayList({BdmvPlayItem("00001", 0, 45000, {kAvc})})},
                                          {3, BdmvSubPathExtension({BdmvSubPlayItem("00002")})}}));
    Opened o(mpls);
    ASSERT_EQ(o.Count(Stream_Video), 1u);
    // 0x1012 from the extension's clip comes first, then 0x1011 from the playlist's own table.
    EXPECT_EQ(o.Get(Stream_Video, "ID"), "4114 / 4113");
    // A clip name that is no clip number opens nothing.
    BdmvWriteFile(mpls, BdmvFile("MPLS", {{1, BdmvPlayList({BdmvPlayItem("00001", 0, 45000, {kAvc})})},
                                          {3, BdmvSubPathExtension({BdmvSubPlayItem("../00")})}}));
    // "../00" has five characters like a real clip name, so its length alone does not rule it out.
    // The video then keeps its single ID.
    Opened crafted(mpls);
    EXPECT_EQ(crafted.Get(Stream_Video, "ID"), "4113");
}

// Opening the BDMV folder itself reports one playlist as the movie. Each playlist has its own PID,
// so the video ID reveals which was picked.
TEST(BdmvFolder, LongestPlaylistAndProfiles) {
    TempFolder folder("bdmv_folder");
    struct Case {
        const char* what;
        bool protection, javaFile, javaEmptyFolder;
        const char* profile;
    };
    const Case cases[] = {
        {"plain", false, false, false, ""},
        {"BD+ and BD-Java", true, true, false, "BD+ / BD-Java"},
        {"an empty folder in BDJO", false, false, true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new root per case keeps the folders of one case from changing the profile of the next.
        // The dot in the name checks that nothing after it is cut off as an extension.
        const std::string root = folder.Path("My.Movie" + std::to_string(n++));
        const std::string bdmv = BdmvMakeTree(root);
        const auto playlist = [&](const char* name, uint32_t ticks, uint16_t pid) {
            BdmvWriteFile(bdmv + "/PLAYLIST/" + name,
                          BdmvFile("MPLS", {{1, BdmvPlayList({BdmvPlayItem("00001", 0, ticks, {{pid, 0x1B, 0x61, "und"}})})}}));
        };
        playlist("00000.mpls", 45000 * 600, 0x1011);
        playlist("00001.mpls", 45000 * 7200, 0x1012);
        playlist("00002.mpls", 45000 * 7200, 0x1013);  // as long: the first listed stays
        // The folder is left empty: its presence is enough for BD+, whereas BD-Java needs a file
        // in BDJO.
        if (c.protection) std::filesystem::create_directories(bdmv + "/BDSVM");
        if (c.javaFile) {
            std::filesystem::create_directories(bdmv + "/BDJO");
            BdmvWriteFile(bdmv + "/BDJO/00000.bdjo", {1, 2, 3});
        }
        if (c.javaEmptyFolder) std::filesystem::create_directories(bdmv + "/BDJO/empty");
        Opened o(bdmv);
        EXPECT_EQ(o.Get(Stream_General, "Format"), "Blu-ray movie") << c.what;
        EXPECT_EQ(o.Get(Stream_General, "CompleteName"), root) << c.what;
        // Path("") ends in a separator, which is dropped to get the parent folder's plain name.
        EXPECT_EQ(o.Get(Stream_General, "FolderName"), folder.Path("").substr(0, folder.Path("").size() - 1)) << c.what;
        // n was already advanced when the root was named, hence n - 1.
        EXPECT_EQ(o.Get(Stream_General, "FileName"), "My.Movie" + std::to_string(n - 1)) << c.what;
        // 7200 s in milliseconds, the length of one playlist and not the sum of the three.
        EXPECT_EQ(o.Get(Stream_General, "Duration"), "7200000") << c.what;
        ASSERT_EQ(o.Count(Stream_Video), 1u) << c.what;
        // 4114 is 0x1012, from 00001.mpls: longer than 00000 and listed before the equally long
        // 00002.
        EXPECT_EQ(o.Get(Stream_Video, "ID"), "4114") << c.what;
        EXPECT_EQ(o.Get(Stream_General, "Format_Profile"), c.profile) << c.what;
    }
}
