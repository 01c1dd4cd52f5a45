/*
 * Builds the program's fixed texts and writes them to standard output. The work is layered: the
 * text builders join lines, the Output functions put the version banner in front, and the Print
 * functions write the result and answer an exit status. Keeping the complete output separate from
 * the writing lets a caller obtain the exact bytes without printing them. The banner and the two
 * long descriptions are built once, on first use, and handed out by reference; the shorter texts
 * are built anew on each call.
 */
#include "cli/help_texts.h"

#include "cli/report_output.h"

namespace Quillon {

namespace {

// Ends every line with a line feed, the last one included: "ab" and "c" give "ab\nc\n". Callers
// therefore add no line end of their own, and an empty entry shows as a blank line.
std::string JoinLines(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// Shared by the usage and the help text so that both show the same syntax. The escaped quotes are
// part of what is printed.
constexpr std::string_view kUsageLine = "Usage: \"quillon [-Options...] FileName1 [Filename2...]\"";

}  // namespace

// The returned reference stays valid until the program's statics are destroyed. The banner carries
// no line end, so whoever prints it adds one.
const std::string& VersionBanner() {
    // Both parts are turned into std::string first, because a string_view cannot be relied on to
    // join with "+".
    static const std::string banner = std::string(kVersionBannerStart) + " " + std::string(kMakerWebAddress);
    return banner;
}

std::string BuildUsageText() {
    return JoinLines({
        kUsageLine,
        "\"quillon --Help\" for displaying more information",
    });
}

// The descriptions line up because each option is padded by hand to 19 characters; a longer option
// name means padding all the rows again.
std::string BuildHelpText() {
    return JoinLines({
        kUsageLine,
        "",
        "Options:",
        "--Help, -h         Display this help and exit",
        "--Version          Display TWL Quillon version and exit",
        "",
        "--Header           With a header (file name, column names...)",
        "--Footer           With a footer (global stats)",
        "--XML              XML form",
        "--AppleXMLIFv3     Apple XML Interchange Format, version 3 (for Final Cut 5 or higher)",
        "--AppleXMLIFv4     Apple XML Interchange Format, version 4 (for Final Cut 6 or higher)",
        "--AppleXMLIFv5     Apple XML Interchange Format, version 5 (for Final Cut 7 or higher)",
        "",
        "--Verbosity=x      Set the verbosity of the output",
        "",
        "--Help-Summary     Display more info about the output format (short)",
        "--Help-Detail      Display more info about the output format (long)",
        "--Help-Verbosity   Display more info about the verbosity option",
        "--LogFile=...      Save the output in the specified file",
    });
}

// The rows are levels from 0 to 10, while the report context holds the level divided by ten. Its
// default of 0.5 is level 5 and so falls in the row 5-8.
std::string BuildVerbosityHelpText() {
    return JoinLines({
        "0-2                : No info",
        "3-4                : Errors only",
        "5-8                : Errors and info",
        "9                  : Errors and info (including arbitrary bit)",
        "10                 : All",
    });
}

// Neighbouring literals without a comma between them form one output line, as in the recording
// date entry; a comma lost elsewhere would silently merge two lines. This text and the detailed
// one both name error column 7 by number, so a change in the order of the report's columns has to
// be carried into both.
const std::string& HelpSummaryText() {
    static const std::string text = JoinLines({
        "Information Summary",
        "Frame Information",
        "",
        "Frame: Frame number, counted from the start of the file. The first frame is zero.",
        "Absolute time: Time of the frame from the start of the file, computed from the frame rate.",
        "DV timecode: Timecode recorded in the subcode of the frame (hours:minutes:seconds:frames).",
        "Timecode info: 'N' when the timecode does not follow the one of the previous frame, 'R' when it repeats it.",
        "Rec. date/time: Recording date and time written by the camera for this frame; when its packs disagree "
        "(a frame that mixes two recordings) the first value is shown and error column 7 is marked.",
        "Rec. date/time Info: 'N' when the recording date and time jump compared to the previous frame.",
        "Arb bits: Value of the arbitrary bits (one hexadecimal digit), 'X' when the frame carries none.",
        "Arb bits info: 'N' when the arbitrary bits do not follow the previous frame, 'R' when they repeat it.",
        "Start: 'S' when this frame is the first frame of a recording.",
        "End: 'E' when this frame is the last frame of a recording.",
        "",
        "Error Detection",
        "",
        "Video error concealment: The deck concealed damaged blocks of video data in this frame.",
        "Audio errors: The deck replaced audio samples of this frame by error codes.",
        "Timecode inconsistency: The timecode of this frame is not coherent within the frame.",
        "DIF incoherency: Blocks of this frame are missing or out of order (DIF structure).",
        "Arbitrary bit inconsistency: The arbitrary bits differ between blocks of this frame.",
        "Stts fluctuation: The container gives this frame a duration that differs from the others.",
    });
    return text;
}

const std::string& HelpDetailsText() {
    // The lambda runs once, at the first call, and lets the text be changed before it becomes the
    // constant.
    static const std::string text = [] {
        // The STA limits quoted below follow from DV's 135 video blocks per DIF sequence: 10
        // sequences give 1,350 for NTSC and 12 give 1,620 for PAL.
        std::string t = JoinLines({
            "Information Details",
            "Frame Information",
            "Frame",
            "The number of the frame in the file. The first frame of the file is frame zero; frames are counted "
            "in the order they are stored.",
            "Absolute time",
            "The position of the frame in the file as a time (hours:minutes:seconds.milliseconds), computed from "
            "the frame number and the frame rate of the file.",
            "DV timecode",
            "The timecode written on the tape with the frame (hours:minutes:seconds:frames). A ';' before the "
            "frames means drop-frame counting. 'XX:XX:XX:XX' means the frame carries no timecode.",
            "Timecode info",
            "'N' when the timecode is not the one expected after the previous frame (a jump), 'R' when it repeats "
            "the timecode of the previous frame.",
            "Rec. date/time",
            "The recording date and time written by the camera (year-month-day hours:minutes:seconds and, when "
            "present, milliseconds derived from the frame number). 'X' marks a missing part. When the recording "
            "date or time packs of a frame disagree (a frame that mixes two recordings), the first value found is "
            "shown and error column 7 says so.",
            "Rec. date/time Info",
            "'N' when the recording date and time jump compared to the previous frame, typically where a new "
            "recording begins.",
            "Arb bits",
            "The value of the arbitrary bits of the frame, one hexadecimal digit. 'X' when the frame carries none.",
            "Arb bits info",
            "'N' when the arbitrary bits are not the value expected after the previous frame, 'R' when they repeat "
            "the previous value.",
            "Start",
            "'S' when the camera marked this frame as the first frame of a recording (REC START).",
            "End",
            "'E' when the camera marked this frame as the last frame of a recording (REC END).",
            "",
            "Error Detection",
            "Video error concealment",
            "When the deck cannot read a block of video data it conceals it, and records for each video block a "
            "status (STA) that says how the block was replaced.",
            "",
            "STA = 'A': This block of video data is replaced by the corresponding video data of the previous frame "
            "(very common).",
            "STA = 'C': This block of video data is replaced by the corresponding video data of the next frame.",
            "STA = 'E': Unspecified concealment.",
            "STA = 'F': Error. Typically represented as grey blocks on the frame.",
            "",
            "An NTSC frame can hold up to 1,350 STA errors and a PAL frame up to 1,620; when all the blocks of a "
            "frame carry one, the whole frame failed.",
            "Audio errors",
            "The deck could not read audio samples of this frame and wrote error codes in their place; the count "
            "is given per channel and per DIF sequence.",
            "Timecode inconsistency",
            "The timecode packs of this frame do not agree with each other, so the timecode of the frame cannot "
            "be trusted. The first value found in the frame is shown.",
            "DIF incoherency",
            "Blocks of this frame are missing, repeated or out of order, or hold no data (null blocks), so the "
            "DIF structure of the frame is broken.",
            "Arbitrary bit inconsistency",
            "The arbitrary bits are not the same in every block of this frame.",
            "Stts fluctuation",
            "The container (QuickTime or MPEG-4) gives this frame a presentation duration that differs from the "
            "duration of most frames of the track.",
        });
        t.pop_back();  // the last sentence has no line end
        return t;
    }();
    return text;
}

std::string HelpOutput() { return VersionBanner() + "\n" + BuildHelpText(); }
std::string VersionOutput() { return VersionBanner() + "\n"; }
std::string HelpSummaryOutput() { return VersionBanner() + "\n" + HelpSummaryText(); }
// Ends without a line feed because the details text drops its last one; the summary output keeps
// its own.
std::string HelpDetailsOutput() { return VersionBanner() + "\n" + HelpDetailsText(); }

// Matches by prefix, so anything after the option's name, such as "=x", is accepted and ignored.
// The comparison is case-sensitive: "--Help-Summary" is found only after it has been lower-cased.
// The three prefixes exclude each other, so the order of the tests does not matter.
SubHelpResult BuildSubHelp(std::u16string_view lowered) {
    if (lowered.starts_with(u"--help-summary")) return {HelpSummaryOutput(), 0};
    if (lowered.starts_with(u"--help-details")) return {HelpDetailsOutput(), 0};
    // Unlike the summary and the details, this answer has no banner and carries status 1.
    if (lowered.starts_with(u"--help-verbosity")) return {BuildVerbosityHelpText(), 1};
    // Reached by any other ending, a bare "--help-" included. The text has no line end.
    return {"No help available yet", 1};
}

// The 0 does not say that the write succeeded; main passes the run's status through
// FinishStandardOutput for that. A printer's status has to stay at 0 or more if it is to serve as
// a result of ParseArgument, where -1 and -2 mean a name and a consumed argument.
int PrintHelp() {
    WriteToStandardOutput(HelpOutput());
    return 0;
}

int PrintVersion() {
    WriteToStandardOutput(VersionOutput());
    return 0;
}

// The status comes from the text chosen, so a caller sees 1 for the verbosity table even though it
// was printed.
int PrintSubHelp(std::u16string_view lowered) {
    const SubHelpResult r = BuildSubHelp(lowered);
    WriteToStandardOutput(r.Output);
    return r.Status;
}

// Writes the two usage lines without the banner and answers 0, the same status as the full help.
int PrintUsage() {
    WriteToStandardOutput(BuildUsageText());
    return 0;
}

}  // namespace Quillon
