// DvDifAnalysis, the summary: the counts of frames in error, the totals, the continuity table
// and the percentages, as the fields the parser writes into the video stream.
#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/dv/dv_dif_analysis.h"
#include "parsers/dv/dv_dif_shared.h"

namespace LumoraLib {

using WoxLib::WideText;


// Turns the counters, ranges and report texts gathered during the analysis into a list of named
// text fields. Two texts grow side by side: the short one takes only the error lines, while the
// long one also takes the frame count, the continuity table and the percentages. Each block ends
// in "&&", where "&" ends a line and the second one leaves a gap, and the last pair is cut once
// all blocks are in. If the analysis is off and the configuration does not ask for it, the list
// comes back empty. The call also closes the last continuity range in place, so it belongs after
// the last frame has been evaluated.
std::vector<DvSummaryField> DvDifAnalysis::FinalizeAnalysis(FileConfig& config) {
    std::vector<DvSummaryField> fields;
    if (!AnalysisOn) {
        if (!config.GetDvDifAnalysis()) return fields;
        // Asked for in the configuration but never switched on: the summary is still written from
        // whatever the counters hold.
        AnalysisOn = true;
    }
    // Frames evaluated: the frame starts met, less the first one, which only primed.
    const uint64_t frames = AnalysedFrameCount ? AnalysedFrameCount - 1 : 0;

    WideText shortSummary, longSummary;
    if (frames != 0) {
        AppendAscii(longSummary, "Frame Count: ");
        AppendDecimal(longSummary, frames);
        AppendAscii(longSummary, "&&");
    }

    // Errors.
    WideText errors;
    // A zero count writes nothing, so an empty `errors` further down means that nothing at all was
    // counted.
    const auto countLine = [&errors](const char* text, uint64_t count) {
        if (!count) return;
        AppendAscii(errors, text);
        AppendDecimal(errors, count);
        AppendAscii(errors, " frames &");
    };
    countLine("Frame count with video error concealment: ", FramesWithVideoError);
    {
        WideText list;
        uint64_t sum = 0;
        // One entry per nonzero value, the value shown as a hex digit. With 12 counted for value 7
        // and 3 for value 15, the list holds 12 "7" errors and 3 "F" errors, and the sum in front
        // of it is 15.
        for (unsigned v = 0; v < 16; ++v) {
            if (!StaTotals[v]) continue;
            sum += StaTotals[v];
            AppendRightAligned(list, StaTotals[v], 8);
            AppendAscii(list, " \"");
            AppendHexDigit(list, v);
            AppendAscii(list, "\" errors, ");
        }
        if (list.size() > 2) {
            // Each entry ends in ", ", so the last separator has to go before the closing bracket.
            DropLastTwo(list);
            AppendAscii(errors, "Total video error concealment:  ");
            AppendRightAligned(errors, sum, 8);
            AppendAscii(errors, " errors (");
            errors += list;
            AppendAscii(errors, ")&");
        }
    }
    // Channels are indexed from 0 but printed from 1. The frame count and the error total of a
    // channel are tested separately, so either line can appear without the other.
    if (AudioErrorTotalsHasEntries) {
        for (unsigned c = 0; c < 8; ++c) {
            if (FramesWithAudioError[c]) {
                AppendAscii(errors, "Frame count with CH");
                AppendDecimal(errors, c + 1);
                AppendAscii(errors, " audio error code: ");
                AppendDecimal(errors, FramesWithAudioError[c]);
                AppendAscii(errors, " frames &");
            }
            WideText list;
            uint64_t sum = 0;
            for (unsigned d = 0; d < 16; ++d) {
                if (!AudioErrorTotals[c][d]) continue;
                sum += AudioErrorTotals[c][d];
                AppendRightAligned(list, AudioErrorTotals[c][d], 8);
                AppendAscii(list, " Dseq=");
                AppendHexDigit(list, d);
                AppendAscii(list, ", ");
            }
            if (list.size() > 2) {
                DropLastTwo(list);
                AppendAscii(errors, "Total audio error code for CH");
                AppendDecimal(errors, c + 1);
                AppendAscii(errors, ":  ");
                AppendRightAligned(errors, sum, 8);
                AppendAscii(errors, " errors (");
                errors += list;
                AppendAscii(errors, ")&");
            }
        }
    }
    countLine("Frame count with DV timecode incoherency: ", FramesWithTimeCodeIncoherency);
    countLine("Frame count with DIF incoherency: ", FramesWithNullBlocks);
    countLine("Frame count with Arbitrary bit inconsistency: ", FramesWithArbitraryBitInconsistency);
    countLine("Frame count with stts fluctuation: ", FramesWithSttsFluctuation);
    countLine("Frame count with recorded date/time incoherency: ", FramesWithRecDateTimeIncoherency);
    // The error lines already end in "&"; the extra one completes the "&&" that closes a block.
    if (!errors.empty()) {
        shortSummary += errors;
        shortSummary.push_back(u'&');
        longSummary += errors;
        longSummary.push_back(u'&');
    }

    // Continuity table.
    if ((RecDateShown[0].Held() || RecTimeShown[0].Held()) && !AnalysisRanges.empty()) {
        // End of the range before the last one, or 0 when there is only one; it is where the last
        // range starts.
        const uint64_t previousEnd = AnalysisRanges.size() >= 2 ? AnalysisRanges[AnalysisRanges.size() - 2].EndFrame : 0;
        AnalysisRange& last = AnalysisRanges.back();
        // EndFrame is exclusive: it is the number of the first frame after the range. The last
        // range therefore ends at the number of evaluated frames.
        last.EndFrame = frames;
        // A last range of a single frame, such as previous end 99 and 100 frames, starts and ends
        // on the same frame, so its start texts serve as its end texts. A longer one takes its end
        // from the values currently shown.
        if (last.EndFrame - previousEnd == 1) {
            last.EndTimeCodeText = last.StartTimeCodeText;
            last.EndRecDateText = last.StartRecDateText;
            last.EndRecTimeText = last.StartRecTimeText;
        } else {
            last.EndTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
            last.EndRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
            last.EndRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
        }

        // Empty texts are replaced so that each row keeps its columns filled.
        const auto orPlaceholder = [](const WideText& t, const char16_t* placeholder) -> WideText {
            return t.empty() ? WideText(placeholder) : t;
        };
        WideText table(u"Absolute time\tDV timecode range        \tRecorded date/time range                         \tFrame range&");
        // Ranges store only their end, so the start of each row is carried over from the row
        // before. Ends of 100 and 250 give the rows 0 - 99 and 100 - 249.
        uint64_t start = 0;
        bool firstRange = true;
        for (const AnalysisRange& r : AnalysisRanges) {
            WideText absolute;
            // The first range is shown from frame 0, whatever frame first carried a value.
            absolute.AssignDurationMs(firstRange ? 0 : r.StartAbsoluteMs);
            firstRange = false;
            table += absolute;
            table.push_back(u'\t');
            table += orPlaceholder(r.StartTimeCodeText, kNoTimeCodeText);
            AppendAscii(table, " - ");
            table += orPlaceholder(r.EndTimeCodeText, kNoTimeCodeText);
            table.push_back(u'\t');
            table += orPlaceholder(r.StartRecDateText, kNoDateText);
            table.push_back(u' ');
            table += orPlaceholder(r.StartRecTimeText, kNoTimeCodeText);
            AppendAscii(table, " - ");
            table += orPlaceholder(r.EndRecDateText, kNoDateText);
            table.push_back(u' ');
            table += orPlaceholder(r.EndRecTimeText, kNoTimeCodeText);
            table.push_back(u'\t');
            AppendRightAligned(table, start, 8);
            AppendAscii(table, " - ");
            // A range that ended where it began (a break at its own first frame) shows one frame.
            AppendRightAligned(table, r.EndFrame > start ? r.EndFrame - 1 : start, 8);
            table.push_back(u'&');
            start = r.EndFrame;
        }
        longSummary += table;
        longSummary.push_back(u'&');
    }

    // Percentages.
    if (FramesWithError != 0) {
        WideText block;
        const auto percentLine = [&block, frames](const char* text, uint64_t count) {
            AppendAscii(block, text);
            block += Percent(count, frames);
            AppendAscii(block, "%&");
        };
        // The two overall lines are written even if their count is 0, unlike the column lines
        // below.
        percentLine("Percent of frames with Error: ", FramesWithErrorNoArbitraryBits);
        percentLine("Percent of frames with Error (including Arbitrary bit inconsistency): ", FramesWithError);
        // The order must match the indexes of ColumnFrameCounts, since text and count are paired
        // by position alone.
        static constexpr const char* kColumnLines[6] = {
            "Percent of frames with Video Error Concealment: ", "Percent of frames with Audio Errors: ",
            "Percent of frames with Timecode Incoherency: ",    "Percent of frames with DIF Incoherency: ",
            "Percent of frames with Arbitrary bit inconsistency: ", "Percent of frames with Stts Fluctuation: "};
        for (size_t k = 0; k < 6; ++k)
            if (ColumnFrameCounts[k]) percentLine(kColumnLines[k], ColumnFrameCounts[k]);
        longSummary += block;
        longSummary.push_back(u'&');
    }

    // Removes the closing "&&" of the last block. This must come before the "No identified errors"
    // text is added, because that brings its own "&&" in front.
    if (shortSummary.size() > 2) DropLastTwo(shortSummary);
    if (longSummary.size() > 2) DropLastTwo(longSummary);
    // The short text holds nothing but error lines, so its being empty decides for both texts. The
    // long one may already carry a frame count or a table, hence it is appended to and not
    // replaced.
    if (shortSummary.empty()) {
        shortSummary = u"No identified errors";
        longSummary += u"&&No identified errors";
    }

    // Thresholds are tested from the highest down, so 0.95 selects level 9 and anything below 0.5
    // falls to level 3. The closing text has just two forms and changes at 0.5.
    const float verbosity = LibraryConfig::Instance().GetVerbosity();
    const WideText& levelLines = verbosity >= 1.0f   ? ReportLevel10
                                 : verbosity >= 0.9f ? ReportLevel9
                                 : verbosity >= 0.5f ? ReportLevel5
                                                     : ReportLevel3;
    const WideText& endText = verbosity >= 0.5f ? longSummary : shortSummary;

    // Ten fields are always added from here on. All four levels and both closing texts go out
    // whatever the verbosity; it only picks which of them are repeated as Errors_Stats and
    // Errors_Stats_End.
    fields.reserve(10);
    fields.emplace_back(u"Errors_Stats_Begin",
                        u"Frame # \tAbsolute time\tDV timecode\tN\tRecorded date/time     \tN\tA\tN\tS\tE\t1\t2\t3\t4"
                        u"\t5\t6\t7\t8\t9\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t0");
    fields.emplace_back(u"Errors_Stats_03", ReportLevel3);
    fields.emplace_back(u"Errors_Stats_05", ReportLevel5);
    fields.emplace_back(u"Errors_Stats_09", ReportLevel9);
    fields.emplace_back(u"Errors_Stats_10", ReportLevel10);
    fields.emplace_back(u"Errors_Stats", levelLines);
    fields.emplace_back(u"Errors_Stats_End_03", shortSummary);
    fields.emplace_back(u"Errors_Stats_End_05", longSummary);
    fields.emplace_back(u"Errors_Stats_End", endText);
    // Written even when no frame was evaluated, in which case the text is "0".
    WideText count;
    AppendDecimal(count, frames);
    fields.emplace_back(u"FrameCount_Speed", count);
    return fields;
}

}  // namespace LumoraLib
