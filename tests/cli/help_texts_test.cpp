/*
 * Checks the help texts in three ways: whole texts byte for byte against stored files, the choice
 * of sub-help text and status by argument prefix, and the line layout of the summary and details
 * texts. The layout checks use fixed line numbers, so adding or removing a help line means
 * adjusting the indexes that follow it.
 */
#include "cli/help_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps line ends untouched for the byte comparison. A file that can't be opened gives
// an empty string, which shows up as a mismatch and not as a read error.
std::string Expected(const char* name) {
    const auto path = std::filesystem::path(QUILLON_CLI_EXPECTED_DIR) / name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blank lines are kept, but a final line feed adds no extra entry: "a\n\nb\n" and "a\n\nb" both
// give three lines. That is why the tests look at the last character separately.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(HelpTexts, FixedTextsByteForByte) {
    EXPECT_EQ(Quillon::BuildUsageText(), Expected("usage.txt"));
    EXPECT_EQ(Quillon::HelpOutput(), Expected("help.txt"));
    EXPECT_EQ(Quillon::VersionOutput(), Expected("version.txt"));
    EXPECT_EQ(Quillon::BuildVerbosityHelpText(), Expected("help_verbosity.txt"));
}

TEST(HelpTexts, SubHelpChoosesByPrefix) {
    struct Case {
        const char16_t* argument;
        std::string output;
        int status;
    };
    // Both expected texts are built from the same functions the program uses, so this test covers
    // the choice of text and not its wording.
    const std::string summary = Quillon::VersionBanner() + "\n" + Quillon::HelpSummaryText();
    const std::string details = Quillon::VersionBanner() + "\n" + Quillon::HelpDetailsText();
    const Case cases[] = {
        {u"--help-summary", summary, 0},
        {u"--help-summaryx", summary, 0},
        {u"--help-details", details, 0},
        {u"--help-detail", "No help available yet", 1},
        {u"--help-verbosity", Expected("help_verbosity.txt"), 1},
        {u"--help-", "No help available yet", 1},
    };
    for (const Case& c : cases) {
        const Quillon::SubHelpResult r = Quillon::BuildSubHelp(c.argument);
        EXPECT_EQ(r.Output, c.output);
        EXPECT_EQ(r.Status, c.status);
    }
}

TEST(HelpTexts, SummaryAndDetailsLayout) {
    const std::string& summary = Quillon::HelpSummaryText();
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary.back(), '\n');
    const std::vector<std::string> s = Lines(summary);
    // Three heading lines, ten items, a blank, a heading, a blank and six errors make 22. The test
    // stops here on a mismatch because the indexes below would run past the end.
    ASSERT_EQ(s.size(), 22u);
    const char* const items[] = {"Frame",          "Absolute time",       "DV timecode", "Timecode info",
                                 "Rec. date/time", "Rec. date/time Info", "Arb bits",    "Arb bits info",
                                 "Start",          "End"};
    const char* const errors[] = {"Video error concealment", "Audio errors",       "Timecode inconsistency",
                                  "DIF incoherency",         "Arbitrary bit inconsistency", "Stts fluctuation"};
    EXPECT_EQ(s[0], "Information Summary");
    EXPECT_EQ(s[1], "Frame Information");
    EXPECT_EQ(s[2], "");
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(s[3 + k].rfind(std::string(items[k]) + ": ", 0), 0u) << s[3 + k];
    EXPECT_EQ(s[13], "");
    EXPECT_EQ(s[14], "Error Detection");
    EXPECT_EQ(s[15], "");
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(s[16 + k].rfind(std::string(errors[k]) + ": ", 0), 0u) << s[16 + k];

    const std::string& details = Quillon::HelpDetailsText();
    // Unlike the summary, the details text ends without a line feed.
    EXPECT_NE(details.back(), '\n');
    const std::vector<std::string> d = Lines(details);
    ASSERT_EQ(d.size(), 43u);
    EXPECT_EQ(d[0], "Information Details");
    EXPECT_EQ(d[1], "Frame Information");
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(d[2 + 2 * k], items[k]);
        EXPECT_FALSE(d[3 + 2 * k].empty());
    }
    EXPECT_EQ(d[22], "");
    EXPECT_EQ(d[23], "Error Detection");
    EXPECT_EQ(d[24], "Video error concealment");
    EXPECT_EQ(d[26], "");
    EXPECT_EQ(d[27], "STA = 'A': This block of video data is replaced by the corresponding video data of the previous frame (very common).");
    EXPECT_EQ(d[28], "STA = 'C': This block of video data is replaced by the corresponding video data of the next frame.");
    EXPECT_EQ(d[29], "STA = 'E': Unspecified concealment.");
    EXPECT_EQ(d[30], "STA = 'F': Error. Typically represented as grey blocks on the frame.");
    EXPECT_EQ(d[31], "");
    EXPECT_NE(d[32].find("1,350"), std::string::npos);
    EXPECT_NE(d[32].find("1,620"), std::string::npos);
    for (size_t k = 1; k < 6; ++k) {
        EXPECT_EQ(d[33 + 2 * (k - 1)], errors[k]);
        EXPECT_FALSE(d[34 + 2 * (k - 1)].empty());
    }
}
