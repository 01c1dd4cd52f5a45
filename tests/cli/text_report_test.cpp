/*
 * Checks the tab-separated text report from a single row up to the whole output. The row tests
 * turn an EventDesc into a library event and compare the UTF-8 text of BuildTextRow with cells put
 * together by Join. The next tests cover the two values the report depends on, the level threshold
 * and the frame rate. The TextReportRun tests then build a report for two files and compare it,
 * mostly byte for byte, with pieces kept in the fixture. Padding, blank columns and line ends are
 * therefore part of what is tested.
 */
#include "cli/text_report.h"

#include <gtest/gtest.h>

#include "cli/help_texts.h"
#include "report_test_support.h"

using namespace QuillonTest;
using Quillon::BuildTextRow;

namespace {

// The address comparison matters when the first cell is empty: the output is still empty at the
// second cell, yet a tab is due. Cells "" and "x" give a tab followed by x.
std::string Join(std::initializer_list<std::string> cells) {
    std::string out;
    for (const std::string& c : cells) {
        if (!out.empty() || &c != cells.begin()) out += '\t';
        out += c;
    }
    return out;
}

// The four trailing spaces fill the place of a fraction such as ".480", so the column keeps its
// width when the recording frame is unknown.
const std::string kCleanDate = "2009-03-14 12:30:00    ";

}  // namespace

TEST(TextRow, ColumnsFollowTheRecord) {
    struct Case {
        const char* what;
        EventDesc spec;
        uint64_t position;
        double rate;
        std::string row;
    };
    EventDesc noValues;
    noValues.noTimeCode = true;
    noValues.year = 127;
    noValues.noRecTime = true;
    // Zero also clears the 0x10 bit that the default has, so the column shows X and not the digit
    // 0.
    noValues.arb = 0;
    EventDesc drop;
    // Position 1234 at 29.97 is about 41.1745 seconds and is shown as 41.174. The time code comes
    // from the event, not from the position, and drop-frame puts a semicolon before the frame.
    drop.tcH = 0, drop.tcM = 1, drop.tcS = 0, drop.tcF = 2, drop.dropFrame = true;
    EventDesc frames74;
    // Recording frame 12 at 25 frames per second is 480 milliseconds. Years 74 and 75 lie on the
    // two sides of the change of century.
    frames74.year = 74, frames74.recFrames = 12;
    EventDesc year75;
    year75.year = 75, year75.month = 12, year75.day = 31, year75.recH = 23, year75.recM = 59, year75.recS = 59;
    EventDesc flags;
    flags.tcRepeat = flags.tcNonConsecutive = flags.recJump = flags.recStart = flags.recEnd = true;
    // The low four bits are the value, shown as the hexadecimal digit B. Both 0x80 and 0x40 are
    // set here, and the row shows R; with 0x40 alone, as in the next event, it shows N.
    flags.arb = 0x80 | 0x40 | 0x10 | 0xB;
    EventDesc nonConsecutive;
    nonConsecutive.tcNonConsecutive = true;
    nonConsecutive.arb = 0x40 | 0x10 | 0x5;
    EventDesc errors;
    // Tabs separate the ten error items. Each item has a one-character column, and the texts
    // follow after all ten; empty texts at the end of the row are dropped.
    errors.errors = "2 \"A\"\t1 Dseq=3\t\t\t\t\t\t\t\t\t";
    EventDesc lastItem;
    // Nine tabs come before z, which makes it item 10. Its nine empty predecessors keep their
    // cells in the text part, since a later one is filled.
    lastItem.errors = "\t\t\t\t\t\t\t\t\tz\t";
    EventDesc endMark;
    endMark.recEnd = true;

    const Case cases[] = {
        {"clean frame ends after the arbitrary bit", EventDesc{}, 0, 25,
         Join({"       0", "00:00:00.000", "10:00:00:00", " ", kCleanDate, " ", "0"})},
        {"drop-frame time code, default rate", drop, 1234, 29.97,
         Join({"    1234", "00:00:41.174", "00:01:00;02", " ", kCleanDate, " ", "0"})},
        {"nothing known", noValues, 99999999, 25,
         Join({"99999999", "1111:06:39.960", "XX:XX:XX:XX", " ", "XXXX-XX-XX XX:XX:XX.XXX", " ", "X"})},
        {"year 74 is 2074; recording frame as milliseconds", frames74, 25, 25,
         Join({"      25", "00:00:01.000", "10:00:00:00", " ", "2074-03-14 12:30:00.480", " ", "0"})},
        {"year 75 is 1975", year75, 1, 25,
         Join({"       1", "00:00:00.040", "10:00:00:00", " ", "1975-12-31 23:59:59    ", " ", "0"})},
        {"repeat wins over non-consecutive; marks", flags, 2, 25,
         Join({"       2", "00:00:00.080", "10:00:00:00", "R", kCleanDate, "N", "B", "R", "S", "E"})},
        {"non-consecutive", nonConsecutive, 3, 25,
         Join({"       3", "00:00:00.120", "10:00:00:00", "N", kCleanDate, " ", "5", "N"})},
        {"error items 1 and 2", errors, 4, 25,
         Join({"       4", "00:00:00.160", "10:00:00:00", " ", kCleanDate, " ", "0", " ", " ", " ", "1", "2", " ", " ",
               " ", " ", " ", " ", " ", " ", "2 \"A\"", "1 Dseq=3"})},
        {"error item 10 shows 0", lastItem, 5, 25,
         Join({"       5", "00:00:00.200", "10:00:00:00", " ", kCleanDate, " ", "0", " ", " ", " ", " ", " ", " ", " ",
               " ", " ", " ", " ", " ", "0", "", "", "", "", "", "", "", "", "", "z"})},
        {"REC END only keeps blank columns before it", endMark, 6, 25,
         Join({"       6", "00:00:00.240", "10:00:00:00", " ", kCleanDate, " ", "0", " ", " ", "E"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(BuildTextRow(MakeEvent(c.spec), c.position, c.rate)), c.row) << c.what;
    }
}

TEST(TextRow, RecordingTimeMillisecondsRoundHalfUp) {
    // Frame 1 at 29.97: 33.3667 ms -> 033; frame 15 at 30: exactly 500.
    EventDesc s;
    // Only the recording time is searched for, as the rest of the row is covered above.
    s.recFrames = 1;
    EXPECT_NE(Utf8(BuildTextRow(MakeEvent(s), 0, 29.97)).find("12:30:00.033"), std::string::npos);
    s.recFrames = 15;
    EXPECT_NE(Utf8(BuildTextRow(MakeEvent(s), 0, 30)).find("12:30:00.500"), std::string::npos);
}

// The threshold is the verbosity in tenths, as a whole number: 0.25 is 2.5 tenths and gives 3.
// Values such as 0.3f and 0.9f are not exact in binary and must still give 3 and 9.
TEST(TextReport, ThresholdFromVerbosity) {
    const std::pair<float, int64_t> cases[] = {{0.0f, 0}, {0.25f, 3}, {0.3f, 3}, {0.5f, 5}, {0.9f, 9}, {1.0f, 10}, {10.0f, 100}};
    for (const auto& [verbosity, threshold] : cases) EXPECT_EQ(Quillon::ReportThreshold(verbosity), threshold) << verbosity;
}

TEST(TextReport, FrameRateFallsBack) {
    FakeFields fields;
    // File 2 stays without fields, and file 3 has a negative rate. Both end at 29.97, while file 0
    // shows that FrameRate_Original goes before FrameRate.
    fields.Files.resize(4);
    fields.Files[0].Video[u"FrameRate_Original"] = u"30.000";
    fields.Files[0].Video[u"FrameRate"] = u"29.970";
    fields.Files[1].Video[u"FrameRate"] = u"25.000";
    fields.Files[3].Video[u"FrameRate"] = u"-5";
    const std::vector<Quillon::FileEventList> none;
    const Quillon::ReportContext ctx{fields, none};
    EXPECT_DOUBLE_EQ(Quillon::ReportFrameRate(ctx, 0), 30.0);
    EXPECT_DOUBLE_EQ(Quillon::ReportFrameRate(ctx, 1), 25.0);
    EXPECT_DOUBLE_EQ(Quillon::ReportFrameRate(ctx, 2), 29.97);
    EXPECT_DOUBLE_EQ(Quillon::ReportFrameRate(ctx, 3), 29.97);
}

// Two files share the report. The first has rows at levels 3, 10 and 5, and counts of 4 and 3 that
// bring the warning; the second has neither rows nor a warning.
class TextReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        FakeFile a = DvFile(u"/media/tapes/a&b.dv", u"4");
        a.Video[u"FrameCount_Speed"] = u"3";
        a.Video[u"Errors_Stats_Begin"] = u"Frame #\tAbsolute time";
        a.Video[u"Errors_Stats_End_05"] = u"Frame Count: 3&&No identified errors";
        a.Video[u"Errors_Stats_End_03"] = u"No identified errors";
        fields.Files.push_back(a);
        fields.Files.push_back(DvFile(u"/media/tapes/c.dv"));
        feed.StartFile();
        EventDesc first;
        first.level = 3;
        feed.Frame(first);
        EventDesc plain;
        plain.tcF = 1;
        feed.Frame(plain);
        EventDesc start;
        start.tcF = 2, start.recStart = true, start.level = 5;
        feed.Frame(start);
        // The second file sent no frames and, here, no file-start event: it has no rows.
    }
    // Finish closes the file that SetUp left open. Later calls in the same test use the lists
    // already stored.
    std::string Build(float verbosity, bool header, bool footer) {
        const Quillon::ReportContext ctx{fields, feed.Finish(), verbosity, header, footer};
        return Quillon::BuildTextReport(ctx);
    }

    FakeFields fields;
    EventFeed feed;
    const std::string row0 = Join({"       0", "00:00:00.000", "10:00:00:00", " ", kCleanDate, " ", "0"}) + "\n";
    const std::string row1 = Join({"       1", "00:00:00.040", "10:00:00:01", " ", kCleanDate, " ", "0"}) + "\n";
    const std::string row2 =
        Join({"       2", "00:00:00.080", "10:00:00:02", " ", kCleanDate, " ", "0", " ", "S"}) + "\n";
    const std::string warning = "\nWarning, frame count is maybe incoherant (reported by Lumora: 4)\n";
    const std::string separator = "\n" + std::string(75, '*') + "\n\n";
};

// Thresholds 5, 3 and 0 let through two rows, one row and none. The warning and the separator stay
// in all three cases, so neither depends on the level.
TEST_F(TextReportRun, RowsOnlyAtDefaultVerbosity) {
    EXPECT_EQ(Build(0.5f, false, false), row0 + row2 + warning + separator);
    EXPECT_EQ(Build(0.25f, false, false), row0 + warning + separator);
    EXPECT_EQ(Build(0.0f, false, false), warning + separator);
}

TEST_F(TextReportRun, HeaderAndFooter) {
    const std::string banner = Quillon::VersionBanner();
    // An ampersand in the summary text becomes a line break, but the one in the file name stays.
    // The second file has no heading or summary text, which leaves only empty lines after its
    // path.
    const std::string expected = banner + ", verbosity is 5\n\n/media/tapes/a&b.dv\n\nFrame #\tAbsolute time\n" + row0 + row2 +
                                 "\nFrame Count: 3\n\nNo identified errors" + warning + separator + banner +
                                 ", verbosity is 5\n\n/media/tapes/c.dv\n\n\n\n";
    EXPECT_EQ(Build(0.5f, true, true), expected);
}

TEST_F(TextReportRun, FooterFollowsVerbosity) {
    // Threshold 3 takes the shorter _03 summary. At 0.2 the threshold is 2, below both summaries
    // and below the level of the first row, so only the line breaks of the footer remain.
    EXPECT_EQ(Build(0.3f, false, true), row0 + "\nNo identified errors" + warning + separator + "\n");
    EXPECT_EQ(Build(0.2f, false, true), "\n" + warning + separator + "\n");
    // The header prints the threshold, not the verbosity given: 10.0 is shown as 100, and even the
    // level 10 row appears.
    const std::string all = Build(10.0f, true, false);
    EXPECT_NE(all.find(", verbosity is 100\n"), std::string::npos);
    EXPECT_NE(all.find(row0 + row1 + row2), std::string::npos);
}
