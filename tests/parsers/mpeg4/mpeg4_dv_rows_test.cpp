// DV in QuickTime through the whole program: `quillon --verbosity=10 --footer` lists for a MOV
// exactly the rows and the summary of the raw DV it was made from, and marks the frames whose
// sample duration differs from the others as "stts" fluctuations.
#include "mpeg4_test_support.h"
#include "tests/fixtures/piece_feed.h"

using namespace Mpeg4Test;
using QuillonFixtures::DvPieceRun;
using QuillonFixtures::FeedDvInPieces;
using QuillonFixtures::kReadsAsAsked;

namespace {

#ifdef QUILLON_BINARY

std::string Report(const fs::path& file, const std::string& options = "--verbosity=10 --footer") {
    std::string out;
    RunCommand(std::string("'") + QUILLON_BINARY + "' " + options + " '" + file.string() + "'", out);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// The rows of frame n (the first cell is the frame number, right-aligned).
std::string RowOf(const std::string& report, int frame) {
    for (const std::string& line : Lines(report)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string first = line.substr(0, tab);
        if (first.find_first_not_of(' ') != std::string::npos && std::atoi(first.c_str()) == frame &&
            first.find_first_not_of(" 0123456789") == std::string::npos)
            return line;
    }
    return std::string();
}

void ExpectSameReport(const std::string& raw, const std::string& mov) {
    const std::vector<std::string> a = Lines(raw), b = Lines(mov);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size()) << raw << "\n----\n" << mov;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "line " << i;
}

TEST(Mpeg4DvRows, FfmpegMoviesOfEachGeometryReportAsTheRawDv) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_rows");
    struct Case {
        const char* name;
        bool pal;
        uint8_t channels;
        uint8_t stype;
        const char* options;
    } cases[] = {
        {"pal", true, 1, 0, ""},
        {"ntsc", false, 1, 0, ""},
        {"dv50", true, 2, 4, ""},
        {"pal_faststart_timecode", true, 1, 0, "-timecode 10:00:00:00 -movflags +faststart"},
        {"pal_fragmented", true, 1, 0, "-movflags +frag_keyframe+empty_moov"},
        {"hd1080", false, 4, 20, ""},
        {"hd720", false, 2, 24, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc first;
        first.pal = c.pal;
        first.difChannels = c.channels;
        first.videoStype = c.stype;
        first.timeCode = DvTime{1, 0, 0, 0};
        first.recDate = DvDate{2010, 5, 6};
        first.recTime = DvTime{8, 9, 10, 0x3F};
        first.arbitraryBits = 5;
        std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 40);
        frames[3].recStart = true;
        frames[12].sta = 0xA;
        frames[12].staSequenceMask = 0x3;
        frames[20].audioErrorSequenceMask = 0x2;
        frames.erase(frames.begin() + 30);  // a time-code jump
        const fs::path raw = dir / (std::string(c.name) + ".dv");
        const fs::path mov = dir / (std::string(c.name) + ".mov");
        WriteFile(raw, MakeDvStream(frames));
        if (!Ffmpeg("-i '" + raw.string() + "' -c copy " + c.options + " -f mov '" + mov.string() + "'")) {
            if (c.stype >= 20) continue;  // an ffmpeg that does not take this HD form
            ADD_FAILURE() << "ffmpeg could not write " << c.name;
            continue;
        }
        const std::string rawReport = Report(raw);
        const std::string movReport = Report(mov);
        ExpectSameReport(rawReport, movReport);
        EXPECT_EQ(movReport.find("stts"), std::string::npos);
        EXPECT_NE(RowOf(movReport, 12), "");
    }
}

// The real captures, put in QuickTime by ffmpeg, report as they do raw.
TEST(Mpeg4DvRows, RealCapturesInQuickTime) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const fs::path samples = QUILLON_CAPTURES_DIR;
    const TempFolder dir("mpeg4_captures");
    int seen = 0;
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        SCOPED_TRACE(name);
        const fs::path raw = samples / name;
        ASSERT_TRUE(fs::exists(raw)) << raw;
        const fs::path mov = dir / (std::string(name) + ".mov");
        ASSERT_TRUE(Ffmpeg("-i '" + raw.string() + "' -c copy -f mov '" + mov.string() + "'"));
        ExpectSameReport(Report(raw), Report(mov));
        ++seen;
    }
    if (seen == 0) GTEST_SKIP() << "no sample captures";
}

// Samples 2 and 7 last twice as long as the others: exactly those frames carry the mark, the
// summary counts them, and the XML report lists them; the uniform movie marks none.
TEST(Mpeg4DvRows, SttsFluctuationsMarkTheirFrames) {
    const TempFolder dir("mpeg4_sttsrows");
    const fs::path odd = dir / "odd.mov";
    const fs::path uniform = dir / "uniform.mov";
    const fs::path compressed = dir / "compressed.mov";
    WriteFile(odd, MakeMov(DvMovie(10, {{2, 1}, {1, 2}, {4, 1}, {1, 2}, {2, 1}})));
    WriteFile(uniform, MakeMov(DvMovie(10, {{10, 1}})));
    MovDesc packed = DvMovie(10, {{2, 1}, {1, 2}, {4, 1}, {1, 2}, {2, 1}});
    packed.compressMoov = true;
    packed.tracks[0].sttsBeforeStsd = true;
    WriteFile(compressed, MakeMov(packed));

    const std::string report = Report(odd);
    for (int frame = 0; frame < 10; ++frame) {
        const bool marked = RowOf(report, frame).find("stts flucuation") != std::string::npos;
        EXPECT_EQ(marked, frame == 2 || frame == 7) << frame << "\n" << report;
    }
    EXPECT_NE(report.find("Frame count with stts fluctuation: 2"), std::string::npos) << report;
    ExpectSameReport(report, Report(compressed));
    const std::string xml = Report(odd, "--xml --verbosity=10");
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(xml, "event_type=\"Stts fluctuation\""), 2u) << xml;
    EXPECT_NE(xml.find("event_type=\"stts fluctuation\">\n\t\t\t\t<frames_count>2</frames_count>"), std::string::npos);
    // The marker list for editing systems marks the same two frames.
    const std::string xmeml = Report(odd, "--AppleXMLIFv5 --verbosity=10");
    EXPECT_EQ(count(xmeml, "<name>Stts fluctuation</name>"), 2u) << xmeml;
    EXPECT_NE(xmeml.find("<name>Stts fluctuation</name>\n\t\t\t<comment>stts flucuation</comment>\n\t\t\t<in>2</in>"),
              std::string::npos);
    EXPECT_NE(xmeml.find("<name>Stts fluctuation</name>\n\t\t\t<comment>stts flucuation</comment>\n\t\t\t<in>7</in>"),
              std::string::npos);
    EXPECT_EQ(Report(uniform).find("stts flucuation"), std::string::npos);
}

// A sample that is not a whole number of DIF blocks costs that frame only.
TEST(Mpeg4DvRows, ShortSampleCostsOneFrame) {
    const TempFolder dir("mpeg4_shortsample");
    MovDesc desc = DvMovie(8, {{8, 1}});
    desc.tracks[0].samples[3].resize(144000 - 8080 - 37);  // a cut frame, not block aligned
    const fs::path mov = dir / "short.mov";
    WriteFile(mov, MakeMov(desc));
    std::vector<uint8_t> whole;
    for (const auto& s : DvSamples(8)) whole.insert(whole.end(), s.begin(), s.end());
    const fs::path rawWhole = dir / "whole.dv";
    WriteFile(rawWhole, whole);
    const std::string report = Report(mov);
    const std::string clean = Report(rawWhole);
    for (int frame : {0, 1, 2, 4, 5, 6, 7}) {
        // The frames around the cut one read as in the clean stream, time code and all.
        const std::string a = RowOf(clean, frame), b = RowOf(report, frame);
        EXPECT_EQ(a.substr(0, 60), b.substr(0, 60)) << frame << "\n" << report;
    }
}

// Samples that share an offset (a repeated frame, as an edit writes it) are each a frame of the
// movie: every sample gets its row, as the raw DV of the samples in the table's order lists them.
TEST(Mpeg4DvRows, SamplesSharingAnOffsetEachGetTheirRow) {
    const TempFolder dir("mpeg4_sharedoffsets");
    struct Case {
        const char* name;
        std::vector<size_t> listed;
        bool moovFirst;
    };
    const std::vector<Case> cases = {
        {"pairs", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}, false},
        {"pairs, header first", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}, true},
        {"one repeated", {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}, true},
        {"the last repeated", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, false},
        {"the last repeated, header first", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, true},
        {"the last, then an earlier one, header first", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4}, true},
        {"thrice", {0, 1, 1, 1, 2, 3}, true},
        {"back to an earlier one", {0, 1, 2, 3, 4, 1, 5, 6, 7, 8, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovDesc desc = DvMovie(10, {});
        desc.moovFirst = c.moovFirst;
        desc.tracks[0].listed = c.listed;
        std::vector<uint8_t> raw;
        for (size_t s : c.listed) raw.insert(raw.end(), desc.tracks[0].samples[s].begin(), desc.tracks[0].samples[s].end());
        const fs::path mov = dir / (std::string(c.name) + ".mov"), dv = dir / (std::string(c.name) + ".dv");
        const std::vector<uint8_t> movie = MakeMov(desc);
        WriteFile(mov, movie);
        WriteFile(dv, raw);
        ExpectSameReport(Report(dv), Report(mov));
        // The same frame events whatever the reads, the jumps back served as the reader serves them.
        const DvPieceRun expected = FeedDvInPieces<File_DvDif>(raw, 0);
        EXPECT_EQ(expected.DvFrames, c.listed.size());
        for (size_t chunk : {size_t(0), size_t(500), size_t(144000), size_t(65536), kReadsAsAsked}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(FeedDvInPieces<File_Mpeg4>(movie, chunk).Rows, expected.Rows);
        }
    }
}

// One frame listed many times at its offset (a long hold), or a few frames listed in turn: every
// listed sample is a row, numbered in order, beyond the jumps one buffer serves (each repeat was
// a jump back inside the buffer, and past 65,536 of them the rest of the walk was lost); the
// description counts them all, as ffprobe does. Read as the file reader reads, and in pieces of
// 64 KiB, they are all listed too.
TEST(Mpeg4DvRows, FramesListedManyTimesEachGetTheirRow) {
    const TempFolder dir("mpeg4_hold");
    struct Case {
        size_t listed;
        size_t frames;  // listed in turn
        bool moovFirst;
    } cases[] = {{32769, 1, true}, {70000, 1, true}, {70000, 1, false}, {70000, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " of " + std::to_string(c.frames) + (c.moovFirst ? ", header first" : ""));
        MovDesc desc = DvMovie(c.frames, {});
        desc.moovFirst = c.moovFirst;
        for (size_t i = 0; i < c.listed; ++i) desc.tracks[0].listed.push_back(i % c.frames);
        const std::vector<uint8_t> movie = MakeMov(desc);
        const fs::path mov = dir / "hold.mov";
        WriteFile(mov, movie);
        size_t rows = 0;
        for (const std::string& line : Lines(Report(mov, "--verbosity=10"))) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            if (std::atoi(line.substr(0, tab).c_str()) != static_cast<int>(rows)) {
                ADD_FAILURE() << "row " << rows << ": " << line;
                break;
            }
            ++rows;
        }
        EXPECT_EQ(rows, c.listed);
        Described d(mov);
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), std::to_string(c.listed));
        if (HaveTool("ffprobe")) {
            EXPECT_EQ(Probe(mov, 0, "nb_read_packets -count_packets"), std::to_string(c.listed));
        }
        for (size_t chunk : {size_t(65536), kReadsAsAsked}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(FeedDvInPieces<File_Mpeg4>(movie, chunk).DvFrames, c.listed);
        }
    }
}

// Two DV tracks: the frame list is the first track's, never the two interleaved.
TEST(Mpeg4DvRows, TwoDvTracksListTheFirstTrack) {
    const TempFolder dir("mpeg4_twotracks");
    MovDesc desc = DvMovie(6, {{6, 1}});
    MovTrackDesc second = desc.tracks[0];
    DvFrameDesc other;
    other.pal = true;
    other.timeCode = DvTime{5, 0, 0, 0};
    second.samples.clear();
    for (const DvFrameDesc& f : ConsecutiveDvFrames(other, 6)) second.samples.push_back(MakeDvFrame(f));
    desc.tracks.push_back(second);
    const fs::path mov = dir / "two.mov";
    WriteFile(mov, MakeMov(desc));
    std::vector<uint8_t> first;
    for (const auto& s : desc.tracks[0].samples) first.insert(first.end(), s.begin(), s.end());
    const fs::path raw = dir / "first.dv";
    WriteFile(raw, first);
    ExpectSameReport(Report(raw), Report(mov));
    Described d(mov);
    EXPECT_EQ(d.Count(Stream_Video), 2u);
    EXPECT_EQ(d.Field(Stream_Video, 1, "Format"), "DV");
}

#endif  // QUILLON_BINARY

}  // namespace
