// File_Mk: the end of the parse. The General duration, aspect ratios, the delay of each track,
// what each track's parser found merged into the track's stream, the frame rate and its mode
// from the block times of video tracks, the Default and Forced flags, chapters and attachments.
#include <algorithm>
#include <cmath>

#include "framework/finish_rules.h"
#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_mk_internal.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

using WoxLib::SatAdd;

WideText Float(double value, uint8_t decimals) { return WideText().AssignFloat64(value, decimals); }

// The track fields read back by name, by reference (see FinishRules::NamedField).
const FinishRules::NamedField kDurationField(u"Duration");
const FinishRules::NamedField kCodecField(u"Codec");
const FinishRules::NamedField kStreamSizeField(u"StreamSize");
const FinishRules::NamedField kFormatField(u"Format");

}  // namespace

void File_Mk::FinalizeStreamFields() {
    if (SegmentDuration != 0 && TimecodeScale != 0) {
        FillFieldByName(Stream_General, 0, "Duration",
                        Float(static_cast<double>(TimecodeScale) * SegmentDuration / 1000000, 0));
    }

    const uint64_t videoCount = CountStreamsOrFields(Stream_Video);
    // Blocks are counted wherever the clusters are read; a jump out of them before the end
    // of the Segment (or of the file) leaves blocks unread.
    const uint64_t clustersEnd = SegmentEnd != 0 && SegmentEnd < TotalFileSize ? SegmentEnd : TotalFileSize;
    const bool everyBlockCounted = ClusterSeen && InputSeenToEnd() && (!ClustersLeft || ClustersLeftAt >= clustersEnd);
    Tracks.ForEach([&](uint64_t, MkTrackRecord& record) {
        const StreamKind kind = record.Kind;
        const uint64_t pos = record.StreamPos;
        const bool hasStream = kind != Stream_None && pos < CountStreamsOrFields(kind);
        if (!hasStream) return;
        // A PCM track whose parser was never needed (no frame nor codec private reached it)
        // has none: made now, it would only finish having read nothing, accept nothing and
        // give nothing to merge. The track is finished as one with a parser all the same.
        // (Without a file name the records outlive this pass, and so would the parser.)
        const bool parserUnneeded = record.ParserPending && !InputFileName.empty();
        if (!parserUnneeded) TrackParser(record);

        if (record.DisplayAspectRatio != 0 && kind == Stream_Video) {
            FillFieldByName(Stream_Video, pos, "DisplayAspectRatio", Float(record.DisplayAspectRatio, 3), true);
            const uint64_t width = GetFieldByName(Stream_Video, pos, "Width").ParseUInt64();
            const uint64_t height = GetFieldByName(Stream_Video, pos, "Height").ParseUInt64();
            if (width != 0) {
                FillFieldByName(Stream_Video, pos, "PixelAspectRatio",
                                Float(static_cast<double>(height) * record.DisplayAspectRatio / static_cast<double>(width), 3), true);
            }
        }

        // The delay and the frame rate come from the block times: a track without a parser
        // (its codec has none here) is timed as well.
        CurrentStreamKind = kind;
        CurrentStreamPos = pos;
        if (record.TimeCodeStart != MkTrackRecord::kNoTime && TimecodeScale != 0) {
            double delay = static_cast<double>(record.TimeCodeStart) * static_cast<double>(TimecodeScale) / 1000000;
            const uint64_t skipped = record.Parser ? record.Parser->BytesBeforeFirstSync : 0;
            if (kind == Stream_Audio && videoCount == 1 && skipped != 0 &&
                record.Parser->CountStreamsOrFields(Stream_General) != 0) {
                File__Analyze& parser = *record.Parser;
                const uint64_t bitRate = parser.GetFieldByName(Stream_Audio, 0, "BitRate").ParseUInt64();
                const uint64_t nominal = parser.GetFieldByName(Stream_Audio, 0, "BitRate_Nominal").ParseUInt64();
                if (record.AvgBytesPerSec != 0) {
                    delay += static_cast<double>(skipped) * 1000 / record.AvgBytesPerSec;
                } else if (bitRate != 0) {
                    delay += static_cast<double>(skipped) * 8000 / static_cast<double>(bitRate);
                } else if (nominal != 0) {
                    delay += static_cast<double>(skipped) * 8000 / static_cast<double>(nominal);
                }
            }
            FillFieldByName(kind, pos, "Delay", Float(delay, 0), true);
            FillFieldByName(kind, pos, "Delay_Source", u"Container");
        }

        if (record.Parser || parserUnneeded) {
            // Copies: the merge below changes the store.
            const WideText savedDuration = kDurationField.In(*this, kind, pos);
            const WideText savedCodec = kind == Stream_Video ? kCodecField.In(*this, kind, pos) : WideText();
            const WideText savedSize = kStreamSizeField.In(*this, kind, pos);
            // A parser that saw every frame of its track keeps its own duration; one that saw
            // only the first frames knows no duration.
            const bool sawEveryFrame = record.WantsEveryFrame && ParseSpeedSetting >= 1.0f;
            const bool fedEveryFrame = sawEveryFrame && record.SearchingPayload;
            if (record.Parser) {
                File__Analyze& parser = *record.Parser;
                if (ParseSpeedSetting <= 1.0f && !sawEveryFrame) {
                    parser.MarkFilled();
                    parser.DropSyncAfterSeek();
                }
                FinishSubParserAtEnd(&parser);
                MergeStream(&parser, kind, 0, pos, true);
            } else if (SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) >= TotalFileSize) {
                ElementLength = 0;  // as finishing a parser at the end of the input leaves it
            }
            // Without a parser nothing changed since the values were saved: an empty one is
            // still empty, and clearing it again would do nothing.
            const bool restore = record.Parser != nullptr;
            if ((!sawEveryFrame || !savedDuration.empty()) && (restore || !savedDuration.empty()))
                FillFieldByName(kind, pos, "Duration", savedDuration, true);
            // The parser counted only the bytes it was given (the first frames, or frames
            // without the other tracks' blocks): that is not the size of the track.
            if (restore || !savedSize.empty()) FillFieldByName(kind, pos, "StreamSize", savedSize, true);
            if (kind == Stream_Video && !savedCodec.empty()) FillFieldByName(kind, pos, "Codec", savedCodec, true);
            // Every frame of the track was fed: their number is the count, which one from the
            // duration and one frame's rate is not when the frames do not all last the same.
            if (kind == Stream_Video && fedEveryFrame && record.FramesFed != 0)
                FillFieldByName(kind, pos, "FrameCount", WoxLib::FormatUInt64(record.FramesFed), true);
            if (kind == Stream_Audio) {
                const WideText& format = kFormatField.In(*this, kind, pos);
                if (format == u"AAC" || format == u"MPEG Audio" || format == u"Vorbis") ClearFieldByName(kind, pos, "BitDepth");
            }
            // Its findings are in the track's stream now. The records go at the end of this
            // pass anyway: the next track's parser takes the room this one leaves.
            if (!InputFileName.empty()) record.Parser.reset();
        }

        // Block times that do not advance by one step: the track's rate, from whatever, is no
        // rate of every frame, and its frames do not last the same.
        bool irregularTimes = false;
        if (kind == Stream_Video && record.TimeCodes.size() >= 2) {
            std::vector<int64_t> times = record.TimeCodes;
            std::sort(times.begin(), times.end());
            std::vector<int64_t> steps;
            for (size_t i = 1; i < times.size() && steps.size() < 31; ++i) steps.push_back(times[i] - times[i - 1]);
            std::sort(steps.begin(), steps.end());
            const double smallest = static_cast<double>(steps.front());
            const double largest = static_cast<double>(steps.back());
            if (largest > smallest * 0.9 && largest < smallest * 1.1) {
                if (times.size() > 30) {
                    const float interval = static_cast<float>(times[30] - times[0]) / 30;
                    if (interval != 0) {
                        const float rate = 1000000000.0f / interval / static_cast<float>(TimecodeScale);
                        const WideText known = GetFieldByName(Stream_Video, pos, "FrameRate");
                        if (!known.empty()) {
                            const float f = known.ParseFloat32();
                            if (f * 0.99f > rate * 1.01f || f * 1.01f < rate * 0.99f) {
                                ClearFieldByName(Stream_Video, pos, "FrameRate");
                            }
                        } else {
                            FillFieldByName(Stream_Video, pos, "FrameRate", Float(rate, 3));
                            // The times measured say what the track's parser could only bound.
                            FillFieldByName(Stream_Video, pos, "FrameRate_Mode", u"CFR", true);
                        }
                    }
                }
            } else {
                irregularTimes = true;
                // Replacing: a parser's own "VFR" is not said twice.
                FillFieldByName(Stream_Video, pos, "FrameRate_Mode", u"VFR", true);
                if (GetFieldByName(Stream_Video, pos, "FrameRate").ParseFloat64() == 1000) {
                    ClearFieldByName(Stream_Video, pos, "FrameRate");
                }
            }
        }

        if (record.FrameRate != 0 && kind == Stream_Video && GetFieldByName(Stream_Video, pos, "FrameRate").empty()) {
            FillFieldByName(Stream_Video, pos, "FrameRate", Float(record.FrameRate, 3));
        }
        // Every block of the track was counted (the clusters were read to the end) and each
        // holds one frame (the track declares no lacing, or no block of it was laced): their
        // number is the count, which one from a duration and a rate is not when the rate is a
        // nominal one or the frames do not all last the same.
        const uint64_t wholeBlocks = record.BlockCount - std::min(record.CutBlocks, record.BlockCount);
        const bool blocksAreFrames = kind == Stream_Video && everyBlockCounted && wholeBlocks != 0 &&
                                     (!record.MayBeLaced || record.UnlacedBlocks == wholeBlocks);
        // A track without a duration of its own lasts at most until the Segment ends, from its
        // first block: one that starts later neither lasts the whole Segment nor holds as many
        // frames. A video track of a known rate whose blocks were not all counted is given the
        // whole frames of that time (the Segment may end with a longer track), its duration
        // following from them; one whose blocks were, and whose frames last as that rate says,
        // has its duration from them.
        if ((kind == Stream_Video || kind == Stream_Audio) && record.TimeCodeStart != MkTrackRecord::kNoTime &&
            (record.TimeCodeStart > 0 || (blocksAreFrames && irregularTimes)) && SegmentDuration != 0 &&
            TimecodeScale != 0 && kDurationField.In(*this, kind, pos).empty()) {
            const double scale = static_cast<double>(TimecodeScale) / 1000000;
            const double span = SegmentDuration * scale - static_cast<double>(record.TimeCodeStart) * scale;
            const double rate = kind == Stream_Video ? GetFieldByName(kind, pos, "FrameRate").ParseFloat64() : 0;
            if (blocksAreFrames) {
                if (span > 0 && (rate <= 0 || irregularTimes)) FillFieldByName(kind, pos, "Duration", Float(span, 0));
            } else if (span > 0 && rate > 0 && GetFieldByName(kind, pos, "FrameCount").empty()) {
                FillFieldByName(kind, pos, "FrameCount", Float(span * rate / 1000, 0));
            } else if (span > 0 && rate <= 0) {
                FillFieldByName(kind, pos, "Duration", Float(span, 0));
            }
        }
        if (blocksAreFrames) FillFieldByName(kind, pos, "FrameCount", WoxLib::FormatUInt64(wholeBlocks), true);
        // An audio parser counts the frames its stream header announces (an MPEG audio Info
        // or Xing header counts those after its own frame), where the track holds every frame
        // its blocks hold. When every block went to the parser whole, the frames fed are the
        // count, and the samples follow at the parser's samples per frame; the duration then
        // follows from them.
        if (kind == Stream_Audio && everyBlockCounted && record.BlockCount != 0 &&
            record.BlocksFed == record.BlockCount && record.FramesFed != 0) {
            const uint64_t counted = GetFieldByName(kind, pos, "FrameCount").ParseUInt64();
            if (counted != 0 && counted != record.FramesFed) {
                const uint64_t samples = GetFieldByName(kind, pos, "SamplingCount").ParseUInt64();
                FillFieldByName(kind, pos, "FrameCount", WoxLib::FormatUInt64(record.FramesFed), true);
                const uint64_t perFrame = samples % counted == 0 ? samples / counted : 0;
                if (perFrame != 0 && record.FramesFed <= UINT64_MAX / perFrame)
                    FillFieldByName(kind, pos, "SamplingCount", WoxLib::FormatUInt64(record.FramesFed * perFrame), true);
                else
                    ClearFieldByName(kind, pos, "SamplingCount");
            }
        }
        // Filled, not replayed: at the finish the stream is no longer in the cache, and reading
        // its content rows to compare them costs more than the two fills.
        FillFieldByName(kind, pos, "Default", record.Default ? u"Yes" : u"No");
        FillFieldByName(kind, pos, "Forced", record.Forced ? u"Yes" : u"No");
    });

    OutputChapters();
    OutputAttachments();
    if (!InputFileName.empty()) {
        Tracks.clear();
        ForgetBlockTracks();
    }
}

}  // namespace LumoraLib
