// The QuickTime/MPEG-4 parser: names, stts hand-over to the DV parser, files made by ffmpeg
// checked against ffprobe, and damaged files.
#include "mpeg4_test_support.h"

#include <algorithm>
#include <cmath>

#include "parsers/packages/referenced_file_set.h"
#include "tests/fixtures/aac_writer.h"

using namespace Mpeg4Test;
using WoxLib::WideText;

namespace {

TEST(Mpeg4Names, LanguageAndVendor) {
    struct Case {
        uint16_t code;
        const char16_t* text;
    } cases[] = {{0, u"en"}, {6, u"es"}, {255, u"255"}, {0x7FFF, u""}, {0xFFFF, u""}, {0x15C7, u"eng"}, {0x8000, u"```"}};
    for (const Case& c : cases) EXPECT_EQ(DecodeMdhdLanguage(c.code), WideText(c.text)) << c.code;
    EXPECT_EQ(NameMpeg4Vendor(0x6170706C), WideText(u"Apple QuickTime"));
    EXPECT_EQ(NameMpeg4Vendor(0x46464D50), WideText(u"FFMP"));
}

// A sample table keeps its first entry in place and moves to the heap past it: the entries
// stay as written through growth, reservation, runs of copies and copies of the table, for
// tables that stayed in place and tables that grew.
TEST(Mpeg4Table, EntriesSurviveGrowthAndCopies) {
    for (const size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(17)}) {
        SCOPED_TRACE(count);
        LumoraLib::Mpeg4Table<uint64_t> table;
        std::vector<uint64_t> expected;
        if (count > 4) table.reserve(5);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t value = 0x0101010101010101ull * (i + 1);
            table.push_back(value);
            expected.push_back(value);
        }
        table.append(3, 7);
        expected.insert(expected.end(), 3, 7);
        table.reserve(table.size());  // no room to make
        const LumoraLib::Mpeg4Table<uint64_t> copy(table);
        LumoraLib::Mpeg4Table<uint64_t> assigned;
        assigned.push_back(99);
        assigned = copy;
        table.back() = 5;  // the copies are their own
        expected.back() = 5;
        EXPECT_EQ(std::vector<uint64_t>(table.begin(), table.end()), expected);
        expected.back() = 7;
        for (const LumoraLib::Mpeg4Table<uint64_t>* t : {&copy, static_cast<const LumoraLib::Mpeg4Table<uint64_t>*>(&assigned)}) {
            ASSERT_EQ(t->size(), expected.size());
            EXPECT_EQ(std::vector<uint64_t>(t->begin(), t->end()), expected);
            EXPECT_EQ((*t)[0], expected[0]);
        }
        table.clear();
        EXPECT_TRUE(table.empty());
        table.push_back(1);
        EXPECT_EQ(table.back(), 1u);
    }
}

// The runs of differing sample durations reach the DV parser, whatever the box order.
TEST(Mpeg4Stts, RangesHandedToTheDvParser) {
    const TempFolder dir("mpeg4_stts");
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        bool sttsFirst;
        std::vector<SttsRange> expected;  // empty: no list at all
    } cases[] = {
        {"two_long", {{2, 1}, {1, 2}, {4, 1}, {1, 2}, {2, 1}}, false, {{2, 3, 2}, {7, 8, 2}}},
        {"two_long_stts_first", {{2, 1}, {1, 2}, {4, 1}, {1, 2}, {2, 1}}, true, {{2, 3, 2}, {7, 8, 2}}},
        {"uniform", {{10, 1}}, false, {}},
        {"equal_totals", {{5, 1}, {5, 2}}, false, {{0, 5, 1}}},  // the later duration wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovDesc desc = DvMovie(10, c.stts);
        desc.tracks[0].sttsBeforeStsd = c.sttsFirst;
        const fs::path path = dir / (std::string(c.name) + ".mov");
        WriteFile(path, MakeMov(desc));
        Described d(path);
        ASSERT_TRUE(d.Opened);
        File_DvDif* dv = d.Dv(1);
        ASSERT_NE(dv, nullptr);
        if (c.expected.empty()) {
            EXPECT_EQ(dv->Analysis.SttsRanges, nullptr);
            continue;
        }
        ASSERT_NE(dv->Analysis.SttsRanges, nullptr);
        const SttsRangeList& got = *dv->Analysis.SttsRanges;
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].FirstFrame, c.expected[i].FirstFrame);
            EXPECT_EQ(got[i].EndFrame, c.expected[i].EndFrame);
            EXPECT_EQ(got[i].SampleDuration, c.expected[i].SampleDuration);
        }
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), "10");
    }
}

// Our writer's movie, plain, media first, with its header compressed and in fragments: one
// description, and the DV analysis sees every frame.
TEST(Mpeg4Boxes, PlainMediaFirstAndCompressedHeaderAgree) {
    const TempFolder dir("mpeg4_forms");
    std::vector<std::string> seen;
    // The same frames as a raw DV file: the analysis must see as many.
    std::vector<uint8_t> raw;
    for (const auto& frame : DvSamples(6)) raw.insert(raw.end(), frame.begin(), frame.end());
    WriteFile(dir / "raw.dv", raw);
    Described rawDv(dir / "raw.dv", true);
    ASSERT_TRUE(rawDv.Opened);
    const uint64_t rawFrames = dynamic_cast<File_DvDif*>(rawDv.File.Parser.get())->Analysis.AnalysedFrameCount;
    for (int form = 0; form < 4; ++form) {
        MovDesc desc = DvMovie(6, {{6, 1}});
        desc.moovFirst = form != 1;
        desc.compressMoov = form == 2;
        desc.fragmented = form == 3;
        const fs::path path = dir / ("f" + std::to_string(form) + ".mov");
        WriteFile(path, MakeMov(desc));
        Described d(path, true);
        ASSERT_TRUE(d.Opened) << form;
        EXPECT_EQ(d.Field(Stream_Video, 0, "Format"), "DV") << form;
        EXPECT_EQ(d.Field(Stream_Video, 0, "Width"), "720") << form;
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), "6") << form;
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameRate"), "25.000") << form;
        EXPECT_EQ(d.Field(Stream_General, 0, "Encoded_Date"), "UTC 2003-01-01 00:00:00") << form;
        EXPECT_EQ(d.Dv(1)->Analysis.AnalysedFrameCount, rawFrames) << form;
        EXPECT_EQ(d.Field(Stream_General, 0, "Format_Settings") == "Compressed header", form == 2);
        seen.push_back(d.Field(Stream_Video, 0, "Errors_Stats_End_05"));
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[0], seen[3]);
}

// The track header's matrix and size are signed 16.16 numbers: the rotation comes from its
// first terms and the display aspect ratio from the scale and the size, negative terms and
// fractions included (values as the matrix gives them: 90, 270 and 180 degrees, a turn of
// -30 degrees, a scale of 2 and of 1.5, and no size at all; else the picture's own 5:4).
TEST(Mpeg4Boxes, TrackHeaderMatrixGivesRotationAndAspect) {
    struct Case {
        const char* name;
        double a, b, c, d, width, height;
        const char* rotation;
        const char* rotationString;  // empty: none
        const char* displayAspect;
        const char* pixelAspect;
    };
    const Case cases[] = {
        {"identity", 1, 0, 0, 1, 720, 576, "0.000", "", "1.250", "1.000"},
        {"quarter", 0, 1, -1, 0, 720, 576, "90.000", "90\u00B0", "1.250", "1.000"},
        {"three quarters", 0, -1, 1, 0, 720, 576, "270.000", "270\u00B0", "1.250", "1.000"},
        {"half", -1, 0, 0, -1, 720, 576, "180.000", "180\u00B0", "1.250", "1.000"},
        {"minus 30", 56756 / 65536.0, -0.5, 0.5, 56756 / 65536.0, 720, 576, "330.000", "330\u00B0", "1.250", "1.000"},
        {"scale 2", 2, 0, 0, 1, 720, 576, "0.000", "", "2.500", "2.000"},
        {"scale 1.5", 1.5, 0, 0, 1, 720, 576, "0.000", "", "1.875", "1.500"},
        {"no size", 2, 0, 0, 1, 0, 0, "0.000", "", "1.250", "1.000"},
    };
    const TempFolder dir("mpeg4_tkhd_matrix");
    // A 720x576 track whose one sample says nothing of its own picture (no DV frame).
    MovDesc desc;
    desc.tracks.emplace_back();
    desc.tracks[0].samples = {std::vector<uint8_t>(16, 0)};
    const std::vector<uint8_t> movie = MakeMov(desc);
    const std::string tkhd = "tkhd";
    const auto found = std::search(movie.begin(), movie.end(), tkhd.begin(), tkhd.end());
    ASSERT_NE(found, movie.end());
    const size_t payload = static_cast<size_t>(found - movie.begin()) + 4;  // after the type
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = movie;
        const auto put = [&](size_t offset, double value) {
            const uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 65536)));
            for (int i = 0; i < 4; ++i) bytes[payload + offset + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
        };
        // Version and flags, two dates, the ID, 4 reserved, the duration, 8 reserved, layer,
        // group, volume and 2 reserved: the matrix (a b u / c d v / x y w), then the size.
        put(40, c.a);
        put(44, c.b);
        put(52, c.c);
        put(56, c.d);
        put(76, c.width);
        put(80, c.height);
        const fs::path path = dir / "matrix.mov";
        WriteFile(path, bytes);
        Described d(path);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Rotation"), c.rotation);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Rotation/String"), c.rotationString);
        EXPECT_EQ(d.Field(Stream_Video, 0, "DisplayAspectRatio"), c.displayAspect);
        EXPECT_EQ(d.Field(Stream_Video, 0, "PixelAspectRatio"), c.pixelAspect);
    }
}

// Damaged files: described as far as they go, never a crash, a hang or a huge allocation.
TEST(Mpeg4Boxes, DamagedFiles) {
    const TempFolder dir("mpeg4_damaged");
    const std::vector<uint8_t> good = MakeMov(DvMovie(3, {{3, 1}}));
    std::vector<uint8_t> moovOnly = MakeMov(DvMovie(3, {{3, 1}}));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool recognised;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated_moov", std::vector<uint8_t>(good.begin(), good.begin() + 200), true});
    cases.push_back({"cut_in_media", std::vector<uint8_t>(good.begin(), good.end() - 70000), true});
    {
        std::vector<uint8_t> g = good;
        g.insert(g.end(), 1000, 0xAB);  // garbage after the last box
        cases.push_back({"garbage_after", g, true});
    }
    {
        // mdat without moov.
        std::vector<uint8_t> m;
        AppendBox(m, "mdat", std::vector<uint8_t>(5000, 1));
        cases.push_back({"mdat_only", m, true});
    }
    {
        // A zero-size box in the middle of moov, a box running past the end, counts of 4e9.
        std::vector<uint8_t> stts = {0, 0, 0, 0, 0xEE, 0x6B, 0x28, 0x00};
        std::vector<uint8_t> stbl;
        AppendBox(stbl, "stts", stts);
        AppendBox(stbl, "stsz", {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
        AppendBox(stbl, "stco", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 8});
        AppendBox(stbl, "stsc", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
        std::vector<uint8_t> minf, mdia, trak, moov, f;
        AppendBox(minf, "stbl", stbl);
        AppendBox(mdia, "minf", minf);
        AppendBox(trak, "mdia", mdia);
        AppendBox(moov, "trak", trak);
        AppendU32(moov, 0);  // size 0 inside a box
        AppendBox(moov, "udta", std::vector<uint8_t>(12, 0));
        AppendBox(f, "moov", moov);
        AppendU32(f, 0x7FFFFFF0);  // runs past the end
        f.insert(f.end(), {'f', 'r', 'e', 'e', 1, 2, 3});
        cases.push_back({"hostile_counts", f, true});
    }
    {
        // Eight zero bytes at the top level after acceptance: media data to the end.
        std::vector<uint8_t> f;
        AppendBox(f, "free", {});
        f.insert(f.end(), 8, 0);
        f.insert(f.end(), 100, 7);
        cases.push_back({"zero_header_mdat", f, true});
    }
    {
        // A compressed header that claims 4 GiB inflated from a few bytes, and a fragment
        // run of 4 billion samples of 8 MiB each, in boxes of 20 bytes.
        std::vector<uint8_t> dcom = {'z', 'l', 'i', 'b'};
        std::vector<uint8_t> cmvd = {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
        std::vector<uint8_t> cmov, moov, f;
        AppendBox(cmov, "dcom", dcom);
        AppendBox(cmov, "cmvd", cmvd);
        AppendBox(moov, "cmov", cmov);
        AppendBox(f, "moov", moov);
        std::vector<uint8_t> trex = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0};
        std::vector<uint8_t> mvex, moov2, tfhd = {0, 0, 0, 0, 0, 0, 0, 1};
        AppendBox(mvex, "trex", trex);
        AppendBox(moov2, "mvex", mvex);
        AppendBox(f, "moov", moov2);
        std::vector<uint8_t> trun = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> traf, moof;
        AppendBox(traf, "tfhd", tfhd);
        AppendBox(traf, "trun", trun);
        AppendBox(moof, "traf", traf);
        AppendBox(f, "moof", moof);
        AppendBox(f, "mdat", std::vector<uint8_t>(1000, 3));
        cases.push_back({"hostile_sizes", f, true});
    }
    cases.push_back({"not_a_movie", std::vector<uint8_t>(4096, 0x55), false});
    cases.push_back({"box_pointing_back", {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 4, 'm', 'o', 'o', 'v', 0, 0, 0, 4, 'm', 'o', 'o', 'v'}, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        WriteFile(path, c.bytes);
        Described d(path);
        const std::string format = d.Field(Stream_General, 0, "Format");
        EXPECT_EQ(format == "QuickTime" || format == "MPEG-4", c.recognised) << format;
    }
}

TEST(ReferencedFileSet, NamesStayBesideTheOwner) {
    struct Case {
        const char16_t* written;
        const char16_t* resolved;  // empty: refused
    } cases[] = {
        {u"clip.dv", u"/media/tape/clip.dv"},
        {u"Media\\clip.dv", u"/media/tape/Media/clip.dv"},
        {u"Media/clip.dv", u"/media/tape/Media/clip.dv"},
        {u"/etc/passwd", u""},
        {u"../other/clip.dv", u""},
        {u"Media/../../x", u""},
        {u"./clip.dv", u""},
        {u"C:\\clip.dv", u""},
        {u"file:///clip.dv", u""},
        {u"", u""},
        {u"Media//clip.dv", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReferencedFileSet::ResolveName(WideText(u"/media/tape/owner.mov"), WideText(c.written)),
                  WideText(c.resolved))
            << WideText(c.written).EncodeUtf8();
}

// A reference movie whose DV track lies in another file, named by an alias record: the file
// beside the movie is described in the track's stream; a name outside the movie's folder, and
// the movie itself, are not opened.
TEST(ReferencedFileSet, AliasRecordsOpenOnlyFilesBesideTheMovie) {
    const TempFolder dir("mpeg4_alias");
    fs::create_directories(dir / "Media");
    std::vector<uint8_t> dv;
    for (const auto& f : DvSamples(3)) dv.insert(dv.end(), f.begin(), f.end());
    WriteFile(dir / "Media" / "clip.dv", dv);
    struct Case {
        const char* movie;
        const char* folder;
        const char* file;
        const char* sourceInfo;  // empty: the file opens
    } cases[] = {
        {"ref.mov", "Media", "clip.dv", ""},
        {"up.mov", "..", "clip.dv", "Refused"},
        {"self.mov", "", "self.mov", "Circular"},
        {"gone.mov", "", "nothing.dv", "Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        MovDesc desc = DvMovie(0, {});
        desc.tracks[0].aliasFolder = c.folder;
        desc.tracks[0].aliasFileName = c.file;
        WriteFile(dir / c.movie, MakeMov(desc));
        Described d(dir / c.movie);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Source_Info"), c.sourceInfo);
        if (*c.sourceInfo == 0) {
            EXPECT_EQ(d.Field(Stream_Video, 0, "Source"), "Media\\clip.dv");
            EXPECT_EQ(d.Field(Stream_Video, 0, "Standard"), "PAL");
            EXPECT_EQ(d.Field(Stream_General, 0, "FileSize"),
                      std::to_string(fs::file_size(dir / c.movie) + dv.size()));
        }
    }
}

// DV made by our writer, put in MOV by ffmpeg: the container's description agrees with
// ffprobe and the DV track has its DV parser under the track's ID.
TEST(Mpeg4Ffmpeg, DvGeometriesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_ffmpeg");
    struct Case {
        const char* name;
        bool pal;
        uint8_t channels;
        uint8_t stype;
        const char* extra;  // ffmpeg output options
        const char* tag;    // expected codec tag
    } cases[] = {
        {"pal", true, 1, 0, "", "dvcp"},
        {"ntsc", false, 1, 0, "", "dvc "},
        {"pal_timecode_faststart", true, 1, 0, "-timecode 01:02:03:04 -movflags +faststart", "dvcp"},
        {"ntsc_twos", false, 1, 0, "-c:a pcm_s16be", "dvc "},
        {"pal_in24", true, 1, 0, "-c:a pcm_s24be", "dvcp"},
        {"dv50", true, 2, 4, "", "dv5p"},
        {"hd1080", false, 4, 20, "", "dvh6"},
        {"hd720", false, 2, 24, "", "dvhp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc first;
        first.pal = c.pal;
        first.difChannels = c.channels;
        first.videoStype = c.stype;
        first.timeCode = DvTime{1, 0, 0, 0};
        const fs::path raw = dir / (std::string(c.name) + ".dv");
        const fs::path mov = dir / (std::string(c.name) + ".mov");
        WriteFile(raw, MakeDvStream(ConsecutiveDvFrames(first, 30)));
        const std::string audio = std::string(c.extra).find("-c:a") == std::string::npos ? "-c copy " : "-c:v copy ";
        if (!Ffmpeg("-i '" + raw.string() + "' " + audio + c.extra + " -f mov '" + mov.string() + "'")) {
            if (c.stype < 20) ADD_FAILURE() << "ffmpeg could not write " << c.name;
            continue;
        }
        if (c.stype >= 20) {
            // DVCPRO HD: the commercial name the DV parser gives reaches the General stream.
            Described hd(mov);
            EXPECT_EQ(hd.Field(Stream_Video, 0, "Format_Commercial_IfAny"), "DVCPRO HD");
            EXPECT_EQ(hd.Field(Stream_General, 0, "Format_Commercial"),
                      hd.Field(Stream_General, 0, "Format") + " DVCPRO HD");
        }
        Described d(mov);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_Video, 0, "CodecID"), Probe(mov, 0, "codec_tag_string"));
        EXPECT_EQ(Probe(mov, 0, "codec_tag_string"), c.tag);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Format"), "DV");
        EXPECT_EQ(d.Field(Stream_Video, 0, "Width"), Probe(mov, 0, "width"));
        EXPECT_EQ(d.Field(Stream_Video, 0, "Height"), Probe(mov, 0, "height"));
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), Probe(mov, 0, "nb_frames"));
        const double rate = std::stod(d.Field(Stream_Video, 0, "FrameRate"));
        const std::string probed = Probe(mov, 0, "r_frame_rate");
        const double num = std::stod(probed.substr(0, probed.find('/')));
        const double den = std::stod(probed.substr(probed.find('/') + 1));
        EXPECT_NEAR(rate, num / den, 0.001);
        EXPECT_NEAR(std::stod(d.Field(Stream_Video, 0, "Duration")), std::stod(Probe(mov, 0, "duration")) * 1000, 1);
        EXPECT_EQ(d.Field(Stream_Audio, 0, "SamplingRate"), Probe(mov, 1, "sample_rate"));
        EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), Probe(mov, 1, "channels"));
        EXPECT_EQ(d.Field(Stream_Audio, 0, "CodecID"), Probe(mov, 1, "codec_tag_string"));
        // The track header counts in movie ticks (ffmpeg: milliseconds), ffprobe in media ones.
        EXPECT_NEAR(std::stod(d.Field(Stream_Audio, 0, "Duration")), std::stod(Probe(mov, 1, "duration")) * 1000, 2);
        File_DvDif* dv = d.Dv(1);
        ASSERT_NE(dv, nullptr);
        EXPECT_EQ(dv->StreamIdPath.Ids[0], 1u);
        if (std::string(c.extra).find("-timecode") != std::string::npos) {
            // 01:02:03:04 at 25 frames per second.
            EXPECT_EQ(d.Field(Stream_Video, 0, "Delay"), "3723160");
        }
    }
}

// QuickTime user-data texts become General fields.
TEST(Mpeg4Ffmpeg, UserDataTexts) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_udta");
    std::vector<uint8_t> raw;
    for (const auto& f : DvSamples(3)) raw.insert(raw.end(), f.begin(), f.end());
    WriteFile(dir / "a.dv", raw);
    const fs::path mov = dir / "a.mov";
    ASSERT_TRUE(Ffmpeg("-i '" + (dir / "a.dv").string() + "' -c copy -metadata title='Tape 12' -f mov '" + mov.string() + "'"));
    Described d(mov);
    EXPECT_EQ(d.Field(Stream_General, 0, "Title"), "Tape 12");
    EXPECT_EQ(d.Field(Stream_General, 0, "Encoded_Application").rfind("Lavf", 0), 0u);
}

// Families whose parsers are not built yet: described from the boxes alone.
TEST(Mpeg4Ffmpeg, OtherFamiliesFromTheBoxes) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_families");
    const fs::path mp4 = dir / "m.mp4";
    if (!Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v mpeg4 -c:a aac "
                "'" + mp4.string() + "'"))
        GTEST_SKIP() << "this ffmpeg cannot encode mpeg4/aac";
    Described d(mp4);
    ASSERT_TRUE(d.Opened);
    EXPECT_EQ(d.Field(Stream_General, 0, "Format"), "MPEG-4");
    EXPECT_EQ(d.Field(Stream_Video, 0, "Width"), "320");
    EXPECT_EQ(d.Field(Stream_Video, 0, "Format"), "MPEG-4 Visual");
    EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), "25");
    EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "AAC");
    EXPECT_EQ(d.Field(Stream_Audio, 0, "SamplingRate"), Probe(mp4, 1, "sample_rate"));
    EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), Probe(mp4, 1, "channels"));
    // AC-3 with its "dac3" record: the AC-3 parser reports the channels.
    const fs::path ac3 = dir / "a.mp4";
    if (Ffmpeg("-f lavfi -i sine=duration=1 -ac 2 -c:a ac3 '" + ac3.string() + "'")) {
        Described a(ac3);
        ASSERT_TRUE(a.Opened);
        EXPECT_EQ(a.Field(Stream_Audio, 0, "Format"), "AC-3");
        EXPECT_EQ(a.Field(Stream_Audio, 0, "Channel(s)"), Probe(ac3, 0, "channels"));
        EXPECT_EQ(a.Field(Stream_Audio, 0, "SamplingRate"), Probe(ac3, 0, "sample_rate"));
        EXPECT_EQ(a.Field(Stream_General, 0, "InternetMediaType"), "audio/mp4");
    }
}

}  // namespace

// The PCM FourCCs of QuickTime, three mono tracks each (a pair and one left over), made by
// ffmpeg: the codec ID and "Codec/CC" are the FourCC ffprobe reports, "Codec" is PCM, and the
// sign, byte order and depth are those of ffprobe's codec name (pcm_s16le: signed, little,
// 16); the 24- and 32-bit integer FourCCs say "Unsigned" whatever the encoder, by their
// description. At both speeds and without the parsers kept, as a description is usually made.
TEST(Mpeg4Ffmpeg, PcmFourCcsDescribedAsPcm) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_pcm_fourcc");
    const struct Case {
        const char* encoder;
        bool signAsNamed;
    } cases[] = {{"pcm_s16le", true}, {"pcm_s16be", true}, {"pcm_s24be", false}, {"pcm_s32be", false}, {"pcm_u8", true}};
    for (const Case& c : cases) {
        const char* encoder = c.encoder;
        SCOPED_TRACE(encoder);
        const fs::path mov = dir / (std::string(encoder) + ".mov");
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=f=440:d=0.2:r=48000 -map 0:a -map 0:a -map 0:a -c:a " +
                           std::string(encoder) + " '" + mov.string() + "'"));
        const std::string name = Probe(mov, 0, "codec_name");  // pcm_<s|u><bits>[le|be]
        ASSERT_EQ(name, encoder);
        const std::string tag = Probe(mov, 0, "codec_tag_string");
        const std::string bits = name.substr(5, name.find_first_not_of("0123456789", 5) - 5);
        const std::string order = name.size() > 5 + bits.size() ? name.substr(5 + bits.size()) : "";
        for (const char* speed : {"0.5", "1.0"}) {
            SCOPED_TRACE(speed);
            LibraryConfig::Instance().SetOption(u"ParseSpeed", WoxLib::WideText::FromUtf8(speed));
            Lumora_Internal file;
            ASSERT_NE(file.OpenByName(WoxLib::WideText::FromUtf8(mov.string())), 0u);
            ASSERT_EQ(file.CountStreamsOrFields(Stream_Audio), 3u);
            for (uint64_t pos = 0; pos < 3; ++pos) {
                SCOPED_TRACE(pos);
                const auto audio = [&](const char16_t* field) { return file.GetFieldByName(Stream_Audio, pos, field).EncodeUtf8(); };
                EXPECT_EQ(audio(u"Format"), "PCM");
                EXPECT_EQ(audio(u"CodecID"), tag);
                EXPECT_EQ(audio(u"Codec/CC"), tag);
                EXPECT_EQ(audio(u"Codec"), "PCM");
                EXPECT_EQ(audio(u"Codec/String"), "PCM");
                EXPECT_EQ(audio(u"BitDepth"), bits);
                EXPECT_EQ(audio(u"Format_Settings_Sign"), name[4] == 's' && c.signAsNamed ? "Signed" : "Unsigned");
                if (!order.empty()) {
                    EXPECT_EQ(audio(u"Format_Settings_Endianness"), order == "le" ? "Little" : "Big");
                }
                EXPECT_EQ(audio(u"ID"), std::to_string(pos + 1));
            }
        }
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.000");
}

// MPEG-4 ALS in an 'mp4a' entry: its bit depth is the ALSSpecificConfig's (the entry's own
// sample size is no depth for MPEG-4 audio), its rate and channels too.
TEST(Mpeg4Audio, AlsBitDepthFromItsConfiguration) {
    const struct {
        uint8_t resolution;
        bool floating;
        const char* bitDepth;
    } cases[] = {{1, false, "16"}, {2, false, "24"}, {3, true, "32"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitDepth);
        const std::vector<uint8_t> config = MakeAlsConfig(96000, 9600, 6, c.resolution, c.floating);
        // ES descriptor: decoder configuration of MPEG-4 audio (0x40) with the configuration,
        // then the SL configuration.
        std::vector<uint8_t> decoder = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        decoder.push_back(0x05);
        decoder.push_back(static_cast<uint8_t>(config.size()));
        decoder.insert(decoder.end(), config.begin(), config.end());
        std::vector<uint8_t> es = {0, 1, 0, 0x04, static_cast<uint8_t>(decoder.size())};
        es.insert(es.end(), decoder.begin(), decoder.end());
        es.insert(es.end(), {0x06, 0x01, 0x02});
        std::vector<uint8_t> esds = {0, 0, 0, 0, 0x03, static_cast<uint8_t>(es.size())};
        esds.insert(esds.end(), es.begin(), es.end());
        MovTrackDesc audio;
        audio.handler = "soun";
        audio.fourCc = "mp4a";
        audio.channels = 2;
        audio.sampleBits = 16;
        audio.sampleRate = 96000;
        audio.timeScale = 96000;
        audio.samples = {std::vector<uint8_t>(64, 0)};
        audio.stts = {{1, 9600}};
        AppendBox(audio.entryChildren, "esds", esds);
        MovDesc desc;
        desc.tracks.push_back(audio);
        const TempFolder dir("mpeg4_als");
        const fs::path file = dir / "als.mp4";
        WriteFile(file, MakeMov(desc));
        Described d(file);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "ALS");
        EXPECT_EQ(d.Field(Stream_Audio, 0, "BitDepth"), c.bitDepth);
        EXPECT_EQ(d.Field(Stream_Audio, 0, "SamplingRate"), "96000");
        EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), "6");
    }
}

// Mono PCM tracks pair up as the two channels of one AES3 stream: a pair carrying a burst is
// one stream of the burst's format with both track IDs; plain PCM keeps one stream per track.
// Samples of 1920 and of 4000 words: the words of a pair interleaved at the first samples may
// have been handed on whole before the second sample of the first track comes.
TEST(Mpeg4Audio, MonoPcmTracksPairedThroughChannelGrouping) {
    for (size_t frameWords : {1920, 4000}) {
        SCOPED_TRACE(frameWords);
        // 24-bit little-endian stereo words: a Dolby E burst, or a plain ramp.
        auto stereo = [frameWords](bool burst) {
            std::vector<uint8_t> out;
            auto put = [&out](uint32_t w) { out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); };
            if (burst) {
                put(0x96F872);
                put(0xA54E1F);
                put(28u << 8);
                put(0x200000);
            }
            for (uint32_t k = 0; out.size() < frameWords * 6; ++k) put(burst ? 0x123456 : k * 97);
            return out;
        };
        for (bool burst : {true, false}) {
            SCOPED_TRACE(burst ? "burst" : "plain PCM");
            const std::vector<uint8_t> words = stereo(burst);
            MovDesc desc;
            for (int channel = 0; channel < 2; ++channel) {
                MovTrackDesc audio = MonoPcmTrack(24);
                for (int frame = 0; frame < 2; ++frame) {
                    std::vector<uint8_t> mono;
                    for (size_t k = channel * 3; k + 3 <= words.size(); k += 6) mono.insert(mono.end(), words.begin() + k, words.begin() + k + 3);
                    audio.samples.push_back(mono);
                }
                desc.tracks.push_back(audio);
            }
            const TempFolder dir("mpeg4_pcm_pair");
            const fs::path mov = dir / (burst ? "burst.mov" : "pcm.mov");
            WriteFile(mov, MakeMov(desc));
            Described d(mov);
            ASSERT_TRUE(d.Opened);
            if (burst) {
                ASSERT_EQ(d.Count(Stream_Audio), 1u);
                EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "Dolby E");
                EXPECT_EQ(d.Field(Stream_Audio, 0, "ID").rfind("1 / 2-", 0), 0u) << d.Field(Stream_Audio, 0, "ID");
            } else {
                ASSERT_EQ(d.Count(Stream_Audio), 2u);
                for (uint64_t a = 0; a < 2; ++a) {
                    EXPECT_EQ(d.Field(Stream_Audio, a, "Format"), "PCM");
                    EXPECT_EQ(d.Field(Stream_Audio, a, "Channel(s)"), "1");
                    EXPECT_EQ(d.Field(Stream_Audio, a, "BitDepth"), "24");
                    EXPECT_EQ(d.Field(Stream_Audio, a, "ID"), std::to_string(a + 1));
                }
            }
        }
    }
}
