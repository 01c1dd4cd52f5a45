// Runs the built program on fixture streams and compares its output with the
// reviewed outputs under tests/cli/expected. With QUILLON_UPDATE_EXPECTED set
// in the environment the outputs are written there instead (review the diff).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<tinyxml2.h>)
#include <tinyxml2.h>
#define QUILLON_HAVE_TINYXML2 1
#endif

#include "tests/fixtures/dif_writer.h"

#ifdef QUILLON_BINARY

namespace fs = std::filesystem;
using namespace QuillonFixtures;

namespace {

const fs::path kExpected = fs::path(QUILLON_CLI_EXPECTED_DIR);

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void WriteStream(const fs::path& path, const std::vector<DvFrameDesc>& frames) {
    const std::vector<uint8_t> bytes = MakeDvStream(frames);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

class QuillonProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("quillon_cli_test_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "empty");
        fs::create_directories(dir_ / "tapes");

        // Tape a: two recordings in PAL. The first has an arbitrary-bit count that
        // breaks at frame 6, concealed blocks in frame 5, a repeated frame 8 and a
        // REC END on its last frame; the second starts with a time-code jump and a
        // REC START and has audio error codes in frame 20.
        DvFrameDesc first;
        first.pal = true;
        first.timeCode = DvTime{10, 0, 0, 0};
        first.recDate = DvDate{2011, 6, 1};
        first.recTime = DvTime{8, 0, 0, 0x3F};
        std::vector<DvFrameDesc> a = ConsecutiveDvFrames(first, 15);
        for (size_t i = 0; i < a.size(); ++i) a[i].arbitraryBits = static_cast<uint8_t>(i < 6 ? i : i + 3);
        a[0].recStart = true;
        a[14].recEnd = true;
        a[5].sta = 0xA;
        a[5].staSequenceMask = 1u << 2;
        a.insert(a.begin() + 9, a[8]);
        DvFrameDesc second = first;
        second.timeCode = DvTime{10, 10, 0, 0};
        second.recTime = DvTime{9, 0, 0, 0x3F};
        std::vector<DvFrameDesc> b = ConsecutiveDvFrames(second, 15);
        b[0].recStart = true;
        b[4].audioErrorSequenceMask = 1u << 1;
        a.insert(a.end(), b.begin(), b.end());
        WriteStream(dir_ / "tapes" / "a.dv", a);

        // Tape b: ten clean NTSC frames with drop-frame time code.
        DvFrameDesc ntsc;
        ntsc.timeCode = DvTime{0, 0, 59, 28};
        ntsc.dropFrame = true;
        ntsc.recDate = DvDate{1999, 12, 31};
        ntsc.recTime = DvTime{23, 59, 59, 0x3F};
        WriteStream(dir_ / "tapes" / "b.dv", ConsecutiveDvFrames(ntsc, 10));
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Runs quillon in the fixture folder with the arguments (shell words).
    static RunResult Run(const std::string& arguments) {
        const std::string command = "cd '" + dir_.string() + "' && '" QUILLON_BINARY "' " + arguments +
                                    " > out.bin 2> err.bin; echo $? > status.txt";
        RunResult r;
        if (std::system(command.c_str()) != 0) return r;
        r.out = ReadFile(dir_ / "out.bin");
        r.err = ReadFile(dir_ / "err.bin");
        r.status = std::atoi(ReadFile(dir_ / "status.txt").c_str());
        return r;
    }

    // The output with the fixture folder written as "@DIR@".
    static std::string Portable(std::string text) {
        const std::string d = dir_.string();
        for (size_t p = text.find(d); p != std::string::npos; p = text.find(d, p)) text.replace(p, d.size(), "@DIR@");
        return text;
    }

    static void ExpectOutput(const std::string& arguments, const char* expectedName, int status) {
        const RunResult r = Run(arguments);
        EXPECT_EQ(r.status, status) << arguments;
        EXPECT_EQ(r.err, "") << arguments;
        const std::string out = Portable(r.out);
        if (std::getenv("QUILLON_UPDATE_EXPECTED")) {
            WriteFile(kExpected / expectedName, out);
            return;
        }
        EXPECT_EQ(out, ReadFile(kExpected / expectedName)) << "quillon " << arguments;
    }

    static fs::path dir_;
};

fs::path QuillonProgram::dir_;

void ExpectWellFormed(const std::string& xml) {
#ifdef QUILLON_HAVE_TINYXML2
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
#else
    (void)xml;
#endif
}

}  // namespace

TEST_F(QuillonProgram, FixedTextsAndTheirStatuses) {
    struct Case {
        const char* arguments;
        const char* expected;
        int status;
    };
    for (const Case& c : {Case{"", "usage.txt", 0}, Case{"--xml", "usage.txt", 0}, Case{"tapes/a.dv --HELP", "help.txt", 0},
                          Case{"-h", "help.txt", 0}, Case{"--Version", "version.txt", 0},
                          Case{"--Help-Verbosity", "help_verbosity.txt", 1}}) {
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out, ReadFile(kExpected / c.expected)) << c.arguments;
    }
    const RunResult detail = Run("--Help-Detail");
    EXPECT_EQ(detail.status, 1);
    EXPECT_EQ(detail.out, "No help available yet");
    const RunResult details = Run("--help-details");
    EXPECT_EQ(details.status, 0);
    EXPECT_EQ(details.out.rfind(ReadFile(kExpected / "version.txt") + "Information Details\n", 0), 0u);
    EXPECT_NE(details.out.back(), '\n');
    const RunResult summary = Run("--help-summaryX");
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out.rfind(ReadFile(kExpected / "version.txt") + "Information Summary\n", 0), 0u);
}

TEST_F(QuillonProgram, TextReportAtEachVerbosity) {
    ExpectOutput("--verbosity=0 tapes/a.dv", "text_v0.txt", 0);
    ExpectOutput("--verbosity=3 --header --footer tapes/a.dv", "text_v3_header_footer.txt", 0);
    ExpectOutput("tapes/a.dv", "text_v5.txt", 0);
    ExpectOutput("tapes/a.dv --Header --Footer", "text_v5_header_footer.txt", 0);
    ExpectOutput("--verbosity=9 tapes/a.dv", "text_v9.txt", 0);
    ExpectOutput("--verbosity=10 --header tapes/a.dv", "text_v10_header.txt", 0);
}

TEST_F(QuillonProgram, TwoFilesAndFolders) {
    ExpectOutput("--header --footer tapes/a.dv tapes/b.dv", "two_files.txt", 0);
    // A folder gives the same files in name order.
    const RunResult folder = Run("--header --footer tapes");
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.out, ReadFile(kExpected / "two_files.txt"));
}

TEST_F(QuillonProgram, NothingToAnalyse) {
    for (const char* arguments : {"missing.dv", "empty", "--xml missing.dv"}) {
        const RunResult r = Run(arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        if (std::string(arguments).find("--xml") == std::string::npos) {
            EXPECT_EQ(r.out, "\n") << arguments;
        }
    }
    // One missing name among good ones does not fail the run.
    EXPECT_EQ(Run("missing.dv tapes/b.dv").status, 0);
}

TEST_F(QuillonProgram, XmlReports) {
    ExpectOutput("--xml tapes/a.dv tapes/b.dv", "report.xml", 0);
    ExpectOutput("--AppleXMLIFv3 tapes/a.dv", "report_xmeml_v3.xml", 0);
    ExpectOutput("--AppleXMLIFv4 tapes/a.dv", "report_xmeml_v4.xml", 0);
    ExpectOutput("--AppleXMLIFv5 tapes/a.dv tapes/b.dv", "report_xmeml_v5.xml", 0);
    for (const char* expected : {"report.xml", "report_xmeml_v3.xml", "report_xmeml_v4.xml", "report_xmeml_v5.xml"})
        ExpectWellFormed(ReadFile(kExpected / expected));
}

TEST_F(QuillonProgram, LogFileHoldsTheReportBytes) {
    const RunResult r = Run("--footer tapes/a.dv --LogFile=Run.LOG");
    EXPECT_EQ(r.status, 0);
    const std::string log = ReadFile(dir_ / "Run.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log + "\n", r.out);  // the console adds one line end
    // A log file that cannot be one (here a folder) is refused before anything is
    // analysed: a message on standard error, no report, status 1.
    const RunResult bad = Run("tapes/a.dv --logfile=empty");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("quillon: empty: the log file is not a regular file"), std::string::npos) << bad.err;
}

TEST_F(QuillonProgram, SampleCaptures) {
    const fs::path samples = QUILLON_CAPTURES_DIR;
    ASSERT_TRUE(fs::exists(samples / "sony_good_quality.dv"));
    const RunResult r = Run("--xml '" + (samples / "sony_good_quality.dv").string() + "' '" +
                            (samples / "sony_head_clog.dv").string() + "'");
    EXPECT_EQ(r.status, 0);
    ExpectWellFormed(r.out);
    EXPECT_NE(r.out.find("<frames_count>"), std::string::npos);
}

namespace {

// The frame rows of a text report: the lines that start with a right-aligned frame number.
std::vector<std::string> FrameRows(const std::string& report) {
    std::vector<std::string> rows;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 9 && line[8] == '\t' && line[7] >= '0' && line[7] <= '9') rows.push_back(line);
    return rows;
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace

TEST_F(QuillonProgram, JoinedCaptureInEveryContainer) {
    // 19 frames of real recordings joined (625/50, then 525/60); the first frame ends in two
    // DIF sequences of zero bytes. One row per frame, raw and wrapped, numbered as the
    // container's packets are.
    const fs::path sample = fs::path(QUILLON_CAPTURES_DIR) / "joined_pal_ntsc.dv";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    const RunResult raw = Run("--Verbosity=10 --footer '" + sample.string() + "'");
    EXPECT_EQ(raw.status, 0);
    const std::vector<std::string> rows = FrameRows(raw.out);
    ASSERT_EQ(rows.size(), 19u) << raw.out;
    EXPECT_NE(rows[0].find("300 NULL DIFs"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].substr(0, 34), "       1\t00:00:00.040\t00:00:03:03\t");
    EXPECT_EQ(rows[18].substr(0, 34), "      18\t00:00:00.660\t00:11:05;13\t");
    EXPECT_NE(raw.out.find("Frame Count: 19"), std::string::npos);
    EXPECT_EQ(raw.out.find("maybe incoherant"), std::string::npos) << raw.out;

    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    struct Wrap {
        const char* name;
        const char* options;
        size_t frames;
    };
    // ffmpeg's MXF muxer takes 48 kHz audio only: the 625/50 part alone, without audio.
    // ffmpeg's 525/60 packets hold the last eight sequences of a frame and the first two of the
    // next one (see below): the first 525/60 frame lacks its first two, and the last packet ends with the
    // first two sequences of the last frame again, after that frame's blocks, which begin a
    // frame of their own (a 20th row, the two sequences its only blocks).
    const Wrap wraps[] = {{"joined.mov", "-c copy", 20},
                          {"joined.avi", "-c copy", 20},
                          {"joined.mkv", "-c copy", 20},
                          {"joined.mxf", "-an -c copy -frames:v 9", 9}};
    for (const Wrap& w : wraps) {
        SCOPED_TRACE(w.name);
        const fs::path out = dir_ / w.name;
        const std::string command = "ffmpeg -v error -y -f dv -i '" + sample.string() + "' " + w.options + " '" +
                                    out.string() + "' </dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::exists(out)) {
            ADD_FAILURE() << "ffmpeg could not write " << w.name;
            continue;
        }
        const RunResult r = Run("--Verbosity=10 --footer '" + out.string() + "'");
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> wrapped = FrameRows(r.out);
        ASSERT_EQ(wrapped.size(), w.frames) << r.out;
        // ffmpeg frames the 625/50 part as the raw stream is framed, but at the switch to
        // 525/60 its packets start 24,000 bytes into the raw frames (it keeps the 625/50 frame
        // size one frame too long), so from frame 10 on the wrapped bytes differ from the raw
        // ones: the rows of the first nine frames are compared. Audio carried apart by the
        // container is not judged in the DV rows: the columns up to the error marks are.
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(wrapped[i].substr(0, 60), rows[i].substr(0, 60)) << i;
        EXPECT_NE(wrapped[0].find("300 NULL DIFs"), std::string::npos) << wrapped[0];
        if (w.frames == 20) {
            // Every frame keeps its number and time code; the first 525/60 one and the last row
            // lack blocks.
            for (size_t i = 9; i < 19; ++i) EXPECT_EQ(wrapped[i].substr(0, 34), rows[i].substr(0, 34)) << i;
            EXPECT_NE(wrapped[10].find("300 missing DIFs"), std::string::npos) << wrapped[10];
            EXPECT_NE(wrapped[19].find("1200 missing DIFs"), std::string::npos) << wrapped[19];
        } else {
            EXPECT_EQ(r.out.find("maybe incoherant"), std::string::npos) << r.out;
        }
        fs::remove(out);
    }
}

// The DV in a container is read where it lies, in pieces cut by the ends of the reads: each
// container that ffmpeg copies the tape into reports what the raw tape reports, frame by frame.
TEST_F(QuillonProgram, DvInEveryContainerReportsAsTheRawTape) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{1, 0, 0, 0};
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0x3F};
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 60);
    frames[0].recStart = true;
    frames[7].sta = 0xA;
    frames[7].staSequenceMask = 0x5;
    for (size_t i = 20; i < 30; ++i) frames[i].damagedVauxSequenceMask = 0x1;  // a clogged head
    frames[41].audioErrorSequenceMask = 1u << 3;
    frames[50].timeCode = DvTime{1, 0, 10, 0};
    const fs::path folder = dir_ / "wrapped";
    fs::create_directories(folder);
    WriteStream(folder / "tape.dv", frames);
    const RunResult raw = Run("--verbosity=10 wrapped/tape.dv");
    ASSERT_EQ(raw.status, 0);
    ASSERT_NE(raw.out.find("01:00:10:00"), std::string::npos) << raw.out;
    // OP-Atom holds one track (the video, clip-wrapped).
    for (const char* form : {"mov", "avi", "matroska", "mxf", "mxf_opatom"}) {
        SCOPED_TRACE(form);
        const fs::path wrapped = folder / (std::string("tape.") + form);
        const std::string wrap = "ffmpeg -nostdin -v quiet -y -i '" + (folder / "tape.dv").string() + "' -c copy " +
                                 (std::string(form) == "mxf_opatom" ? "-an " : "") + "-f " + form + " '" +
                                 wrapped.string() + "'";
        ASSERT_EQ(std::system(wrap.c_str()), 0);
        const RunResult r = Run("--verbosity=10 '" + wrapped.string() + "'");
        EXPECT_EQ(r.status, 0);
        // The frame lines; what follows them may name the container's own frame count.
        EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")), raw.out.substr(0, raw.out.find("\n\n")));
    }
    fs::remove_all(folder);
}

// A tape that joins 625/50 frames and 720-line DVCPRO HD frames of the same system: each frame
// lasts its own frame's time (40 and 20 ms), whichever kind the stream is described by.
TEST_F(QuillonProgram, EachFrameLastsItsOwnFramesTime) {
    struct MixCase {
        size_t Before, Hd, After;
    };
    const fs::path folder = dir_ / "mixed";
    fs::create_directories(folder);
    for (const MixCase& c : {MixCase{1, 4, 1}, MixCase{50, 4, 26}, MixCase{2, 30, 2}}) {
        SCOPED_TRACE(std::to_string(c.Before) + "+" + std::to_string(c.Hd) + "+" + std::to_string(c.After));
        DvFrameDesc pal;
        pal.pal = true;
        pal.timeCode = DvTime{1, 0, 0, 0};
        std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(pal, c.Before + c.Hd + c.After);
        std::vector<std::string> expected;
        uint64_t ms = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool hd = i >= c.Before && i < c.Before + c.Hd;
            if (hd) {
                frames[i].difChannels = 2;
                frames[i].videoStype = 24;
            }
            char time[16];
            std::snprintf(time, sizeof time, "00:00:%02u.%03u", static_cast<unsigned>(ms / 1000),
                          static_cast<unsigned>(ms % 1000));
            expected.push_back(time);
            ms += hd ? 20 : 40;
        }
        WriteStream(folder / "tape.dv", frames);
        const RunResult r = Run("--verbosity=10 mixed/tape.dv");
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> times;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            if (tab == 8 && line.find_first_not_of(' ') < 8) times.push_back(line.substr(9, 12));
        }
        EXPECT_EQ(times, expected);
    }
    fs::remove_all(folder);
}

#endif  // QUILLON_BINARY
