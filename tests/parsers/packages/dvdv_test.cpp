// The DVD-Video IFO parser: dvdauthor's files (from ffmpeg's DVD program streams) against
// lsdvd and ffprobe through the whole engine, and IFO files of our own writer for the
// attributes, chains and damaged tables dvdauthor does not write.
#include <gtest/gtest.h>

#include <regex>

#include "parsers/packages/file_dvdv.h"
#include "tests/fixtures/ifo_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;
using namespace QuillonFixtures;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// The texts of every <tag> element of lsdvd's XML, in order.
std::vector<std::string> XmlValues(const std::string& xml, const std::string& tag) {
    std::vector<std::string> out;
    const std::regex re("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

// The part of lsdvd's XML inside each <tag> ... </tag> block.
std::vector<std::string> XmlBlocks(const std::string& xml, const std::string& tag) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = xml.find("<" + tag + ">", at)) != std::string::npos) {
        const size_t end = xml.find("</" + tag + ">", at);
        if (end == std::string::npos) break;
        out.push_back(xml.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string Milliseconds(const std::string& seconds) {
    return std::to_string(static_cast<uint64_t>(std::stod(seconds) * 1000 + 0.5));
}

std::string Clock(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", static_cast<unsigned>(ms / 3600000),
                  static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

std::unique_ptr<AudioTest::ParserRun> Parse(const Bytes& data, const std::vector<size_t>& chunks = {}) {
    return AudioTest::ParseFile(new File_Dvdv(), data, chunks);
}

// The chapter fields of a Menu stream: (name, value) from Chapters_Pos_Begin to _End.
std::vector<std::pair<std::string, std::string>> Chapters(File__Analyze& parser, uint64_t menu) {
    std::vector<std::pair<std::string, std::string>> out;
    const uint64_t begin = parser.GetFieldByName(Stream_Menu, menu, "Chapters_Pos_Begin").ParseUInt64();
    const uint64_t end = parser.GetFieldByName(Stream_Menu, menu, "Chapters_Pos_End").ParseUInt64();
    for (uint64_t k = begin; k < end; ++k) {
        out.emplace_back(parser.GetFieldRef(Stream_Menu, menu, k, FieldInfoKind::Name).EncodeUtf8(),
                         parser.GetFieldRef(Stream_Menu, menu, k).EncodeUtf8());
    }
    return out;
}

IfoChain TitleChain() {
    IfoChain c;
    c.Playback = {0, 1, 40, 0, 1};
    c.AudioControl = {0x81, 0x80};
    c.ProgramMap = {1, 3, 4};
    c.Cells = {{0, 0, 10, 0, 1}, {0, 0, 20, 0, 1}, {0, 0, 30, 0, 1}, {0, 0, 40, 0, 1}};
    return c;
}

IfoTitleSet TwoAudioSet() {
    IfoTitleSet set;
    IfoAudio ac3;
    IfoAudio mp2;
    mp2.Coding = 2;
    mp2.Language = "de";
    set.Audio = {ac3, mp2};
    set.Chains = {TitleChain()};
    return set;
}

}  // namespace

TEST(DvdvParser, DvdauthorFilesAgainstLsdvdAndFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("dvdauthor") || !HaveTool("lsdvd"))
        GTEST_SKIP() << "ffmpeg, dvdauthor or lsdvd missing";
    TempFolder folder("dvdv");
    struct Disc {
        std::string Name;
        std::string Ffmpeg;
        std::string Standard;
        std::string Chapters;
    };
    const Disc discs[] = {
        // PAL 16:9, AC-3 and MPEG-1 audio, three chapters.
        {"pal", "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -f lavfi -i "
                "sine=frequency=880:sample_rate=48000 -t 4 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -g 12 -b:v 3M "
                "-aspect 16:9 -c:a:0 ac3 -b:a:0 192k -c:a:1 mp2 -ac:a:1 2",
         "PAL", "0,1,2.5"},
        // NTSC 4:3, LPCM of 24 bits at 96 kHz and of 16 bits in 6 channels.
        {"ntsc", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=96000 -f lavfi -i "
                 "sine=sample_rate=48000 -t 2 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -b:v 3M -aspect 4:3 "
                 "-c:a:0 pcm_dvd -sample_fmt:a:0 s32 -ac:a:0 2 -c:a:1 pcm_dvd -ac:a:1 6",
         "NTSC", "0"},
    };
    for (const Disc& disc : discs) {
        const std::string mpg = folder.Path(disc.Name + ".mpg");
        const std::string dir = folder.Path(disc.Name);
        ASSERT_TRUE(Ffmpeg(disc.Ffmpeg + " -f dvd '" + mpg + "'")) << disc.Name;
        const std::string env = "VIDEO_FORMAT=" + disc.Standard + " ";
        ASSERT_EQ(std::system((env + "dvdauthor -o '" + dir + "' -t -c " + disc.Chapters + " '" + mpg + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system((env + "dvdauthor -o '" + dir + "' -T >/dev/null 2>&1").c_str()), 0);
        const std::string xml = RunCommand("lsdvd -x -Ox '" + dir + "' 2>/dev/null");
        const auto tracks = XmlBlocks(xml, "track");
        ASSERT_EQ(tracks.size(), 1u) << disc.Name;
        const std::string& track = tracks[0];
        const std::string vob = dir + "/VIDEO_TS/VTS_01_1.VOB";

        Described manager(dir + "/VIDEO_TS/VIDEO_TS.IFO");
        EXPECT_EQ(manager.General("Format"), "DVD Video");
        EXPECT_EQ(manager.General("Format_Profile"), "Menu");
        EXPECT_EQ(manager.Field(Stream_Video, 0, "ID"), "224");

        Described d(dir + "/VIDEO_TS/VTS_01_0.IFO");
        EXPECT_EQ(d.General("Format"), "DVD Video") << disc.Name;
        EXPECT_EQ(d.General("Format_Profile"), "Program") << disc.Name;
        EXPECT_EQ(d.Video("Format"), "MPEG Video");
        EXPECT_EQ(d.Video("Format_Version"), "Version 2");
        EXPECT_EQ(d.Video("Width"), XmlValues(track, "width").at(0)) << disc.Name;
        EXPECT_EQ(d.Video("Height"), XmlValues(track, "height").at(0)) << disc.Name;
        EXPECT_EQ(d.Video("FrameRate").substr(0, 5), XmlValues(track, "fps").at(0)) << disc.Name;
        EXPECT_EQ(d.Video("DisplayAspectRatio"), XmlValues(track, "aspect").at(0) == "16/9" ? "1.778" : "1.333");

        const auto audios = XmlBlocks(track, "audio");
        ASSERT_EQ(d.General("AudioCount"), std::to_string(audios.size())) << disc.Name;
        for (size_t k = 0; k < audios.size(); ++k) {
            const std::string format = XmlValues(audios[k], "format").at(0);
            const std::string expected = format == "ac3" ? "AC-3" : format.rfind("mpeg", 0) == 0 ? "MPEG Audio" : "PCM";
            EXPECT_EQ(d.Field(Stream_Audio, k, "Format"), expected) << disc.Name << " audio " << k;
            EXPECT_EQ(d.Field(Stream_Audio, k, "Channel(s)"), XmlValues(audios[k], "channels").at(0)) << disc.Name << k;
            // The stream identifier the program stream itself carries (lsdvd numbers MPEG
            // audio by its position instead).
            const std::string id = d.Field(Stream_Audio, k, "ID");
            const std::string probed = Probe(vob, "stream=id", ("a:" + std::to_string(k)).c_str());
            const uint32_t streamId = static_cast<uint32_t>(std::stoul(probed, nullptr, 16)) & 0xFF;
            EXPECT_EQ(id.substr(0, id.find(' ')), std::to_string(streamId)) << disc.Name << " audio " << k;
            if (format != "mpeg1") {
                EXPECT_EQ(streamId, std::stoul(XmlValues(audios[k], "streamid").at(0), nullptr, 16)) << disc.Name << k;
            }
            // The sampling rate the program stream carries: lsdvd 0.17 shows 48000 for the
            // 96 kHz code too.
            EXPECT_EQ(d.Field(Stream_Audio, k, "SamplingRate"),
                      Probe(vob, "stream=sample_rate", ("a:" + std::to_string(k)).c_str())) << disc.Name << k;
            if (expected == "PCM") {
                const std::string quantization = XmlValues(audios[k], "quantization").at(0);
                EXPECT_EQ(d.Field(Stream_Audio, k, "BitDepth") + "bit", quantization) << disc.Name << " audio " << k;
            } else {
                EXPECT_EQ(d.Field(Stream_Audio, k, "BitDepth"), "") << disc.Name << " audio " << k;
            }
        }

        // One title chain: its duration and its chapters, each starting where the ones before end.
        ASSERT_EQ(d.General("MenuCount"), "1") << disc.Name;
        EXPECT_EQ(d.Field(Stream_Menu, 0, "Duration"), Milliseconds(XmlValues(track, "length").at(0))) << disc.Name;
        const auto chapters = XmlBlocks(track, "chapter");
        const uint64_t begin = std::stoull(d.Field(Stream_Menu, 0, "Chapters_Pos_Begin"));
        const uint64_t end = std::stoull(d.Field(Stream_Menu, 0, "Chapters_Pos_End"));
        ASSERT_EQ(end - begin, chapters.size()) << disc.Name;
        uint64_t start = 0;
        for (size_t k = 0; k < chapters.size(); ++k) {
            EXPECT_EQ(d.Field(Stream_Menu, 0, Clock(start).c_str()), "Chapter " + std::to_string(k + 1)) << disc.Name;
            start += std::stoull(Milliseconds(XmlValues(chapters[k], "length").at(0)));
        }
    }
}

TEST(DvdvParser, TitleSetAttributes) {
    IfoTitleSet set = TwoAudioSet();
    set.MenuAudio = {IfoAudio(), IfoAudio(), IfoAudio()};
    set.VideoWord = 0x5C00;  // MPEG-2, 625 lines, 16:9, 720 pixels, VBR
    IfoAudio hebrew;
    hebrew.Language = "iw";
    hebrew.Extension = 3;
    IfoAudio unnamed;
    unnamed.Language = "\x80\x81";
    IfoAudio lpcm;
    lpcm.Coding = 4;
    lpcm.Quantization = 2;
    lpcm.Sampling = 1;
    lpcm.ChannelBits = 0x0D;  // bit 3 is reserved: 6 channels
    IfoAudio mpeg2;
    mpeg2.Coding = 3;
    mpeg2.Quantization = 3;
    mpeg2.Sampling = 2;
    IfoAudio karaoke;
    karaoke.ApplicationMode = 1;
    karaoke.Application = 0x50;  // assignment 5
    set.Audio.insert(set.Audio.end(), {hebrew, unnamed, lpcm, mpeg2, karaoke});
    IfoSubpicture normal;
    IfoSubpicture director;
    director.Language = "fr";
    director.Extension = 13;
    set.Subpictures = {normal, director};
    const Bytes data = WriteTitleSetIfo(set);
    for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{100}, AudioTest::RandomChunks(4, 3000)}) {
        auto run = Parse(data, chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "DVD Video");
        EXPECT_EQ(run->General("Format_Profile"), "Program");
        // The menus' three audio entries make no stream.
        ASSERT_EQ(run->Count(Stream_Audio), 7u);
        ASSERT_EQ(run->Count(Stream_Video), 1u);
        EXPECT_EQ(run->Field(Stream_Video, "Format"), "MPEG Video");
        EXPECT_EQ(run->Field(Stream_Video, "Format_Version"), "Version 2");
        EXPECT_EQ(run->Field(Stream_Video, "Codec"), "MPEG-2V");
        EXPECT_EQ(run->Field(Stream_Video, "Width"), "720");
        EXPECT_EQ(run->Field(Stream_Video, "Height"), "576");
        EXPECT_EQ(run->Field(Stream_Video, "DisplayAspectRatio"), "1.778");
        EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), "25.000");
        EXPECT_EQ(run->Field(Stream_Video, "BitRate_Mode"), "VBR");
        EXPECT_EQ(run->Field(Stream_Video, "ID"), "224");

        EXPECT_EQ(run->Field(Stream_Audio, "Format"), "AC-3");
        EXPECT_EQ(run->Field(Stream_Audio, "SamplingRate"), "48000");
        EXPECT_EQ(run->Field(Stream_Audio, "Channel(s)"), "2");
        EXPECT_EQ(run->Field(Stream_Audio, "Language"), "en");
        EXPECT_EQ(run->Field(Stream_Audio, "Format_Profile", 1), "Version 1");
        EXPECT_EQ(run->Field(Stream_Audio, "Language", 1), "de");
        EXPECT_EQ(run->Field(Stream_Audio, "Language", 2), "he");
        EXPECT_EQ(run->Field(Stream_Audio, "Language_More", 2), "Director's comments");
        EXPECT_EQ(run->Field(Stream_Audio, "Language", 3), "");
        EXPECT_EQ(run->Field(Stream_Audio, "Format", 4), "PCM");
        EXPECT_EQ(run->Field(Stream_Audio, "BitDepth", 4), "24");
        EXPECT_EQ(run->Field(Stream_Audio, "SamplingRate", 4), "96000");
        EXPECT_EQ(run->Field(Stream_Audio, "Channel(s)", 4), "6");
        // MPEG-2 audio: the quantization field is no depth; sampling code 2 names no rate.
        EXPECT_EQ(run->Field(Stream_Audio, "BitDepth", 5), "");
        EXPECT_EQ(run->Field(Stream_Audio, "SamplingRate", 5), "");
        EXPECT_EQ(run->Field(Stream_Audio, "ChannelPositions", 6), "Front: L C R, Side: C");
        EXPECT_EQ(run->Field(Stream_Audio, "ChannelPositions/String2", 6), "3/1/0");

        ASSERT_EQ(run->Count(Stream_Text), 2u);
        EXPECT_EQ(run->Field(Stream_Text, "Format"), "RLE");
        EXPECT_EQ(run->Field(Stream_Text, "BitDepth"), "2");
        EXPECT_EQ(run->Field(Stream_Text, "Language_More"), "Normal");
        EXPECT_EQ(run->Field(Stream_Text, "Language", 1), "fr");
        EXPECT_EQ(run->Field(Stream_Text, "Language_More", 1), "Director comments");
    }
}

TEST(DvdvParser, ProgramChains) {
    IfoTitleSet set = TwoAudioSet();
    IfoChain chain = TitleChain();
    chain.SubpictureControl = {{0x80, 1, 2, 3}};
    IfoChain second = TitleChain();
    second.AudioControl = {0x83, 0x85, 0, 0, 0, 0x82};  // stream 5: streams 2 to 5 are added
    second.ProgramMap.clear();
    second.WriteProgramMap = false;
    second.Playback = {1, 23, 45, 5, 1};
    IfoChain third = TitleChain();
    third.Playback = {1, 23, 45, 15, 3};
    set.Chains = {chain, second, third};
    set.Subpictures = {IfoSubpicture()};
    IfoChain menuChain = TitleChain();
    menuChain.AudioControl = {0x87};
    set.MenuChains = {menuChain};
    const Bytes data = WriteTitleSetIfo(set);
    for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1000}, AudioTest::RandomChunks(8, 5000)}) {
        auto run = Parse(data, chunks);
        ASSERT_TRUE(run->Accepted());
        ASSERT_EQ(run->Count(Stream_Menu), 3u);
        // Identifiers come from the first title chain that names a stream; menu chains name none.
        ASSERT_EQ(run->Count(Stream_Audio), 6u);
        EXPECT_EQ(run->Field(Stream_Audio, "ID"), "129 (0x81)");
        EXPECT_EQ(run->Field(Stream_Audio, "ID", 1), "192 (0xC0)");
        EXPECT_EQ(run->Field(Stream_Audio, "ID", 5), "2 (0x2)");
        EXPECT_EQ(run->Field(Stream_Audio, "ID", 2), "");
        EXPECT_EQ(run->Field(Stream_Text, "ID"), "33 (0x21)");

        // 3 programs starting at cells 1, 3 and 4 of cells of 10, 20, 30 and 40 seconds.
        const auto chapters = Chapters(*run->parser, 0);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"00:00:00.000", "Chapter 1"}, {"00:00:30.000", "Chapter 2"}, {"00:01:00.000", "Chapter 3"}};
        EXPECT_EQ(chapters, expected);
        EXPECT_EQ(run->Field(Stream_Menu, "Duration"), "100000");
        EXPECT_EQ(run->Field(Stream_Menu, "List (Audio)"), "1 / 0");
        EXPECT_EQ(run->Field(Stream_Menu, "List (Subtitles 4/3)"), "0");
        EXPECT_EQ(run->Field(Stream_Menu, "List (Subtitles Wide)"), "1");
        EXPECT_EQ(run->Field(Stream_Menu, "List (Subtitles Letterbox)"), "2");
        EXPECT_EQ(run->Field(Stream_Menu, "List (Subtitles Pan&Scan)"), "3");
        // No program map: no chapter.
        EXPECT_TRUE(Chapters(*run->parser, 1).empty());
        EXPECT_EQ(run->Field(Stream_Menu, "Chapters_Pos_Begin", 1), run->Field(Stream_Menu, "Chapters_Pos_End", 1));
        // BCD times: 01:23:45 and 5 frames at 25 fps, 15 frames at 30 fps.
        EXPECT_EQ(run->Field(Stream_Menu, "Duration", 1), "5025200");
        EXPECT_EQ(run->Field(Stream_Menu, "Duration", 2), "5025500");
    }
}

TEST(DvdvParser, ManagerFile) {
    IfoAudio menuAudio;
    const Bytes data = WriteManagerIfo(0x4000, {menuAudio, menuAudio}, true);
    auto run = Parse(data, {512});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->General("Format_Profile"), "Menu");
    ASSERT_EQ(run->Count(Stream_Video), 1u);
    EXPECT_EQ(run->Field(Stream_Video, "Height"), "480");
    EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), "29.970");
    EXPECT_EQ(run->Count(Stream_Audio), 2u);
    EXPECT_EQ(run->Count(Stream_Text), 1u);
    EXPECT_EQ(run->Count(Stream_Menu), 0u);
}

TEST(DvdvParser, DamagedHeadersAndTables) {
    // Rejected: another identifier, another suffix, too short.
    Bytes other = WriteTitleSetIfo(TwoAudioSet());
    other[3] = 'X';
    EXPECT_FALSE(Parse(other)->Accepted());
    Bytes suffix = WriteTitleSetIfo(TwoAudioSet());
    suffix[11] = 'X';
    EXPECT_FALSE(Parse(suffix)->Accepted());
    EXPECT_FALSE(Parse(Bytes{'D', 'V', 'D', 'V', 'I', 'D'})->Accepted());

    // A version above 0x1F: the attributes, but no table is read.
    IfoTitleSet newer = TwoAudioSet();
    newer.Version = 0x20;
    auto run = Parse(WriteTitleSetIfo(newer));
    EXPECT_EQ(run->General("Format_Profile"), "Program");
    EXPECT_EQ(run->Count(Stream_Audio), 2u);
    EXPECT_EQ(run->Count(Stream_Menu), 0u);

    // The last sector unknown: the table reaches the end of the file.
    IfoTitleSet unknownEnd = TwoAudioSet();
    unknownEnd.LastSectorOverride = 0xFFFFFFFFu;
    EXPECT_EQ(Parse(WriteTitleSetIfo(unknownEnd))->Count(Stream_Menu), 1u);
    // ... and so does a last sector far past it.
    IfoTitleSet farEnd = TwoAudioSet();
    farEnd.LastSectorOverride = 0xFFFFFF00u;
    EXPECT_EQ(Parse(WriteTitleSetIfo(farEnd))->Count(Stream_Menu), 1u);

    // Two pointers to one sector: the later one in header order names it (here the VOBU map,
    // which describes nothing, in place of the program chains).
    Bytes twice = WriteTitleSetIfo(TwoAudioSet());
    twice[0xE4] = 0;
    twice[0xE5] = 0;
    twice[0xE6] = 0;
    twice[0xE7] = 2;
    EXPECT_EQ(Parse(twice)->Count(Stream_Menu), 0u);

    // A header cut by the end of the file is read as far as it goes.
    Bytes cut = WriteTitleSetIfo(TwoAudioSet());
    cut.resize(520);
    run = Parse(cut);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->General("Format"), "DVD Video");
    EXPECT_EQ(run->Count(Stream_Video), 1u);
    EXPECT_EQ(run->General("Format_Profile"), "");
}

TEST(DvdvParser, TableCountsStopAtTheTableEnd) {
    // A menu table claiming 65535 language units of 65535 chains in a sector that holds one:
    // once its data ran out the walk ends (not 4e9 chain reads).
    IfoTitleSet set = TwoAudioSet();
    set.MenuChains = {TitleChain()};
    set.MenuUnitCountOverride = 0xFFFF;
    set.MenuChainCountOverride = 0xFFFF;
    // A title chain whose counts of programs and cells run past its table.
    IfoChain big = TitleChain();
    big.ProgramCountOverride = 255;
    big.CellCountOverride = 255;
    set.Chains.push_back(big);
    for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{700}}) {
        auto run = Parse(WriteTitleSetIfo(set), chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Field(Stream_Audio, "ID"), "129 (0x81)");
        EXPECT_GE(run->Count(Stream_Menu), 1u);
    }
}

TEST(DvdvParser, UnknownFileSizeSizesNoTable) {
    // Fed as a stream of unknown size with the last sector given as 0xFFFFFFFF: nothing is
    // sized by the sector count, and the chains are still read.
    IfoTitleSet set = TwoAudioSet();
    set.LastSectorOverride = 0xFFFFFFFFu;
    const Bytes data = WriteTitleSetIfo(set);
    auto run = std::make_unique<AudioTest::ParserRun>();
    run->parser.reset(new File_Dvdv());
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    run->parser->StartInput(File__Base::kNone);
    for (size_t at = 0; at < data.size(); at += 1024) {
        run->parser->FeedBuffer(data.data() + at, std::min<size_t>(1024, data.size() - at));
    }
    run->parser->FinalizeInput();
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Count(Stream_Audio), 2u);
    EXPECT_EQ(run->Count(Stream_Menu), 1u);
    EXPECT_EQ(run->Field(Stream_Menu, "Duration"), "100000");
}
