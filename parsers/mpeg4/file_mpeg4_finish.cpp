// File_Mpeg4: stream finishing — delays, durations, frame counts and rates, the merge of
// each track's sub-parser, the writing library, referenced media and commercial names.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_config.h"
#include "framework/finish_rules.h"
#include "parsers/audio/file_channel_grouping.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "parsers/packages/referenced_file_set.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

WideText Decimal(uint64_t v) {
    WideText t;
    t.AssignUInt64(v);
    return t;
}

WideText Float(double v, uint8_t decimals) {
    WideText t;
    t.AssignFloat64(v, decimals);
    return t;
}

// Rows 0 to 7 (Count .. StreamOrder) tell where a stream stands, not what it holds: a merge
// does not copy them.
constexpr uint64_t kFirstContentRow = 8;

uint64_t RoundHalfUp(double v) {
    if (!(v >= 0) || v >= 1.8e19) return 0;
    const double t = std::floor(v);
    return static_cast<uint64_t>(t) + (v - t >= 0.5 ? 1 : 0);
}

}  // namespace

void File_Mpeg4::FinalizeStreamFields() {
    if (InCompressedHeader) return;
    // A channel whose partner never brought its sample has the parser it would have had.
    FeedDeferredChannelSamples();
    if (GetFieldByName(Stream_General, 0, "Format") == u"Final Cut EIA-608") {
        FinishCaptionOnlyFile();
        return;
    }
    ResetCurrentStream();
    FinishTimeCodeTracks();
    const bool releaseTrackParsers = PerFileConfig != nullptr && !PerFileConfig->GetKeepInfo() && !PerFileConfig->GetIsSub();

    // The longest track that an empty edit delays, in movie time-scale units, the edit
    // included: the file lasts until it ends.
    uint64_t longestDelayed = 0;
    for (auto& [id, track] : Tracks) {
        CurrentStreamKind = track.Kind;
        CurrentStreamPos = track.Kind == Stream_None ? kAll : track.StreamPos;
        const uint64_t presented = track.TkhdDuration;
        const double editDelay = TrimEditList(track);
        if (track.TkhdDuration != presented && track.Kind != Stream_None) longestDelayed = std::max(longestDelayed, presented);
        FinishTrackTimes(track, editDelay);
        if (HasTrackParser(track)) MergeTrackParser(track, id, releaseTrackParsers);
        else if (track.ChannelConfirmedPlainPcm) ConfirmPlainPcmStream(track.StreamPos);
        // A track that lists no samples (an initialisation segment's) fed its parser only
        // the decoder configuration: the bytes counted there are no size of the stream.
        if (track.SampleTotal == 0 && track.StreamSize == 0 && track.Kind != Stream_None)
            ClearFieldByName(track.Kind, track.StreamPos, "StreamSize");
        FinishPictureOverrides(track);
        // What the track's parser found is in this parser's streams now. When this parser
        // is not kept after the description either, the track's parser goes here, so that
        // the streams of a file of many tracks do not grow on top of every track's parser
        // (the partner of a channel pair keeps the group they share).
        if (releaseTrackParsers) {
            track.Parser.reset();
            track.ChannelParserPending = false;
        }
    }

    if (longestDelayed != 0 && MovieTimeScale != 0 && GetFieldByName(Stream_General, 0, "Duration").empty()) {
        // The General duration would be the longest stream's, which a delayed one's is not.
        uint64_t longest = RoundHalfUp(static_cast<double>(longestDelayed) * 1000.0 / MovieTimeScale);
        for (StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text}) {
            for (uint64_t pos = 0; pos < CountStreamsOrFields(kind, kAll); ++pos)
                longest = std::max(longest, GetFieldByName(kind, pos, "Duration").ParseUInt64());
        }
        FillFieldByName(Stream_General, 0, "Duration", Decimal(longest));
    }
    if (HandlerManufacturer != 0 && HandlerManufacturer != 0xFFFFFFFF) {
        const WideText name = NameMpeg4Vendor(HandlerManufacturer);
        WideText library = name;
        if (!QuickTimeVersion.empty()) {
            library += u" ";
            library += QuickTimeVersion;
        }
        FillFieldByName(Stream_General, 0, "Encoded_Library", library);
        FillFieldByName(Stream_General, 0, "Encoded_Library/Name", name);
        FillFieldByName(Stream_General, 0, "Encoded_Library/Version", QuickTimeVersion);
    }
    if (CountStreamsOrFields(Stream_Video, kAll) == 0 && CountStreamsOrFields(Stream_Image, kAll) == 0 &&
        CountStreamsOrFields(Stream_Audio, kAll) != 0) {
        FillFieldByName(Stream_General, 0, "InternetMediaType", u"audio/mp4", true);
    }
    FinishReferencedFiles();
    SetCommercialNames();
}

void File_Mpeg4::FinishTrackTimes(Mpeg4Track& track, double editDelay) {
    if (FinishAudioTrack(track, editDelay)) return;
    FillTrackDelay(track, editDelay);
    if (HasFragments && track.MediaTimeScale != 0 && track.Kind != Stream_None) {
        FillDuration(track.Kind, track.StreamPos,
                     WoxLib::SatFloatTo<int64_t>(static_cast<double>(track.MediaDurationTotal) / track.MediaTimeScale * 1000),
                     true);
        // An initialisation segment lists no samples: its count is not known, not 0.
        if (track.SampleTotal != 0)
            FillFieldByName(track.Kind, track.StreamPos, "FrameCount", Decimal(track.SampleTotal), true);
    }
    if (MovieTimeScale != 0 && track.MediaTimeScale != 0 && !track.TimeCodeInfo && track.Kind != Stream_None)
        FinishTrackDurations(track);
    if (track.Kind == Stream_Video && !track.TimeCodeInfo) FinishTrackFrameRate(track);
    if (!HasFragments && track.MediaDuration != 0 && track.MediaDuration != track.MediaDurationTotal &&
        track.MediaTimeScale != 0 && track.Kind != Stream_None) {
        FillFieldByName(track.Kind, track.StreamPos, "mdhd_Duration",
                        Float(static_cast<double>(track.MediaDuration) / track.MediaTimeScale * 1000, 0));
    }
}

bool File_Mpeg4::FinishAudioTrack(Mpeg4Track& track, double editDelay) {
    // Of an audio track not in fragments whose header and media durations agree: the delay,
    // then the durations, frame count and size, then the media header's duration.
    if (track.Kind != Stream_Audio || HasFragments || MovieTimeScale == 0 || track.MediaTimeScale == 0 ||
        track.TimeCodeInfo)
        return false;
    // Whether the size is the encoded one is read from the track's parser before the fills:
    // the same only when that parser keeps a store of its own.
    if (track.Parser && track.Parser->StreamValues == StreamValues) return false;
    const TrackDurations t = WorkOutTrackDurations(track);
    if (!t.Agrees) return false;
    WideText mdhd;
    if (track.MediaDuration != 0 && track.MediaDuration != track.MediaDurationTotal)
        mdhd = Float(static_cast<double>(track.MediaDuration) / track.MediaTimeScale * 1000, 0);
    const StreamKind kind = track.Kind;
    const uint64_t pos = track.StreamPos;
    auto fills = [&] {
        FillTrackDelay(track, editDelay);
        FillAgreedDurations(kind, pos, t);
        if (!mdhd.empty()) FillFieldByName(kind, pos, "mdhd_Duration", mdhd);
        return true;
    };
    // The key: what is filled, and what the fills' rules read of other streams (the delay of
    // the first video stream, the file size the stream size is a share of).
    std::u16string& key = ReplayKey;
    key.clear();
    auto add = [&key](const std::u16string_view text) {
        key += text;
        key += u'\0';
    };
    uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(editDelay));
    std::memcpy(&bits, &editDelay, sizeof(bits));
    for (int shift = 0; shift < 64; shift += 16) key += static_cast<char16_t>(bits >> shift);
    for (const WideText* text : {&t.Duration, &t.FirstFrame, &t.LastFrame, &t.FrameCount, &t.StreamSize,
                                 static_cast<const WideText*>(&mdhd)})
        add(*text);
    key += t.Encoded ? u'1' : u'0';
    static const FinishRules::NamedField delay(u"Delay"), fileSize(u"FileSize");
    if (StreamCountOf(Stream_Video) != 0) {
        key += u'v';
        add(delay.In(*this, Stream_Video, 0));
    }
    add(fileSize.In(*this, Stream_General, 0));
    FillReplayBlock block;
    block.Kind = kind;
    block.Pos = pos;
    auto none = [] { return uint8_t(0); };
    ReplayFillBlock(TrackFinishReplays, key, block, fills, none);
    return true;
}

void File_Mpeg4::FinishTimeCodeTracks() {
    bool any = false;
    for (const auto& [id, track] : Tracks) any = any || track.TimeCodeInfo != nullptr;
    if (!any) return;
    // A file with one time-code reference: every track takes it.
    uint64_t references = 0;
    uint32_t referenced = kNoTrack;
    for (auto& [id, track] : Tracks) {
        if (track.TimeCodeTrackId != kNoTrack) {
            ++references;
            referenced = track.TimeCodeTrackId;
        }
    }
    if (references == 1)
        for (auto& [id, track] : Tracks) track.TimeCodeTrackId = referenced;

    // The tracks that reference each time-code track and the tracks of a stream, in track
    // order: each time-code track reaches its own without a look at every track.
    std::map<uint32_t, std::vector<const Mpeg4Track*>> referrers;
    std::vector<const Mpeg4Track*> streams;
    for (const auto& [id, track] : Tracks) {
        if (track.TimeCodeTrackId != kNoTrack) referrers[track.TimeCodeTrackId].push_back(&track);
        if (track.Kind != Stream_None) streams.push_back(&track);
    }
    for (const auto& [trackId, source] : Tracks) {
        if (!source.TimeCodeInfo) continue;
        // Referenced: the tracks that reference it; else every track of a stream.
        const auto found = referrers.find(trackId);
        const std::vector<const Mpeg4Track*>& targets = found != referrers.end() ? found->second : streams;
        const Mpeg4TimeCodeInfo& info = *source.TimeCodeInfo;
        WideText delay;
        if (source.Parser) delay = source.Parser->GetFieldByName(Stream_General, 0, "Delay");
        for (const Mpeg4Track* target : targets) {
            const Mpeg4Track& track = *target;
            if (track.Kind == Stream_None) continue;
            if (track.Kind == Stream_Video) {
                FillFieldByName(Stream_Video, track.StreamPos, "Delay_Settings",
                                info.DropFrame ? WideText(u"DropFrame=Yes") : WideText(u"DropFrame=No"));
                FillFieldByName(Stream_Video, track.StreamPos, "Delay_Settings",
                                info.Max24Hours ? WideText(u"24HourMax=Yes") : WideText(u"24HourMax=No"));
                FillFieldByName(Stream_Video, track.StreamPos, "Delay_Settings",
                                source.TimeCodeVisual ? WideText(u"IsVisual=Yes") : WideText(u"IsVisual=No"));
            }
            if (!delay.empty()) {
                FillFieldByName(track.Kind, track.StreamPos, "Delay", delay);
                FillFieldByName(track.Kind, track.StreamPos, "Delay_Source", u"Container");
            }
        }
    }
}

double File_Mpeg4::TrimEditList(Mpeg4Track& track) {
    std::vector<Mpeg4EditEntry>& e = track.EditList;
    if (e.size() > 1 && e[0].SegmentDuration == track.TkhdDuration) {
        bool same = true;
        for (size_t i = 1; i < e.size() && same; ++i)
            same = e[i].SegmentDuration == e[0].SegmentDuration && e[i].MediaTime == e[0].MediaTime &&
                   e[i].MediaRate == e[0].MediaRate;
        if (same) e.resize(1);
    }
    double seconds = 0;
    if (e.size() == 1 && e[0].SegmentDuration == track.TkhdDuration && e[0].MediaRate == 0x10000) {
        if (track.MediaTimeScale != 0) seconds = static_cast<double>(e[0].MediaTime) / track.MediaTimeScale;
    } else if (e.size() == 2 && e[0].MediaTime == 0xFFFFFFFF &&
               static_cast<uint32_t>(e[0].SegmentDuration + e[1].SegmentDuration) == track.TkhdDuration &&
               e[0].MediaRate == 0x10000 && e[1].MediaRate == 0x10000) {
        if (MovieTimeScale != 0) seconds = static_cast<double>(e[0].SegmentDuration) / MovieTimeScale;
        track.TkhdDuration -= e[0].SegmentDuration;
        // The track header's duration, given to the stream when it was read, counts the empty
        // edit, which is the track's delay now: the stream lasts what the track presents.
        if (track.Kind != Stream_None && MovieTimeScale != 0) {
            ClearFieldByName(track.Kind, track.StreamPos, "Duration");
            FillDuration(track.Kind, track.StreamPos,
                         static_cast<int64_t>(RoundHalfUp(static_cast<double>(track.TkhdDuration) * 1000.0 / MovieTimeScale)),
                         true);
        }
    }
    return seconds;
}

void File_Mpeg4::FillTrackDelay(const Mpeg4Track& track, double seconds) {
    if (track.Kind == Stream_None) return;
    const StreamKind kind = track.Kind;
    const uint64_t pos = track.StreamPos;
    const WideText delay = GetFieldByName(kind, pos, "Delay");
    const WideText source = GetFieldByName(kind, pos, "Delay_Source");
    seconds += delay.ParseFloat64() / 1000;
    if (!source.empty() && source != u"Container") {
        FillFieldByName(kind, pos, "Delay_Original", delay);
        FillFieldByName(kind, pos, "Delay_Original_Source", source);
    }
    FillFieldByName(kind, pos, "Delay", Float(seconds * 1000, 0), true);
    FillFieldByName(kind, pos, "Delay_Source", u"Container", true);
}

File_Mpeg4::TrackDurations File_Mpeg4::WorkOutTrackDurations(const Mpeg4Track& track) const {
    TrackDurations out;
    const double ts = track.MediaTimeScale, mts = MovieTimeScale;
    const float m = static_cast<float>(static_cast<double>(track.MediaDurationTotal) / ts);
    const double d = static_cast<double>(track.TkhdDuration);
    WideText firstText, lastText;
    if (track.FirstSampleDuration != 0 && track.TimeToSample.size() > 1) {
        const int32_t diff = static_cast<int32_t>(track.FirstSampleDuration - track.TimeToSample[1].SampleDuration);
        firstText = Float(diff * 1000.0 / ts, 0);
    }
    if (track.LastSampleDuration != 0 && !track.TimeToSample.empty()) {
        const size_t ref = track.FirstSampleDuration != 0 && track.TimeToSample.size() > 1 ? 1 : 0;
        const int32_t diff = static_cast<int32_t>(track.LastSampleDuration - track.TimeToSample[ref].SampleDuration);
        lastText = Float(diff * 1000.0 / ts, 0);
    }
    const bool perSample = track.TimeToSample.size() == 1 && track.MediaTimeScale >= 100 &&
                           track.TimeToSample[0].SampleDuration == 1;
    // A track duration of 0 is not known (the header said 0 or all ones, or an edit list only
    // delays the track): it cuts nothing, the media describes the track.
    out.Agrees = HasFragments || m == 0 || d == 0 || ((d - 1) / mts <= m && m <= (d + 1) / mts);
    out.Media = m;
    out.FirstFrame = std::move(firstText);
    out.LastFrame = std::move(lastText);
    out.PerSample = perSample;
    if (out.Agrees) {
        if (m != 0) out.Duration = Float(m * 1000.0, 0);
        if (!perSample && track.SampleTotal != 0) out.FrameCount = Decimal(track.SampleTotal);
        if (track.StreamSize != 0) {
            out.StreamSize = Decimal(track.StreamSize);
            if (track.Parser) {
                File__Analyze& p = *track.Parser;
                out.Encoded = !p.GetFieldByName(track.Kind, 0, "BitRate_Encoded").empty() ||
                              (p.BytesParsedTotal != 0 &&
                               static_cast<double>(p.PaddingBytes) / static_cast<double>(p.BytesParsedTotal) > 0.02);
            }
        }
    }
    return out;
}

void File_Mpeg4::FillAgreedDurations(StreamKind kind, uint64_t pos, const TrackDurations& t) {
    if (!t.Duration.empty() && GetFieldByName(kind, pos, "Duration").empty())
        FillFieldByName(kind, pos, "Duration", t.Duration);
    if (!t.FirstFrame.empty()) FillFieldByName(kind, pos, "Duration_FirstFrame", t.FirstFrame);
    if (!t.LastFrame.empty()) FillFieldByName(kind, pos, "Duration_LastFrame", t.LastFrame);
    if (!t.FrameCount.empty() && GetFieldByName(kind, pos, "FrameCount").empty())
        FillFieldByName(kind, pos, "FrameCount", t.FrameCount);
    if (!t.StreamSize.empty()) FillFieldByName(kind, pos, t.Encoded ? "StreamSize_Encoded" : "StreamSize", t.StreamSize);
}

void File_Mpeg4::FinishTrackDurations(Mpeg4Track& track) {
    const StreamKind kind = track.Kind;
    const uint64_t pos = track.StreamPos;
    const double ts = track.MediaTimeScale, mts = MovieTimeScale;
    TrackDurations t = WorkOutTrackDurations(track);
    if (t.Agrees) {
        FillAgreedDurations(kind, pos, t);
        return;
    }
    const float m = t.Media;
    const double d = static_cast<double>(track.TkhdDuration);
    const bool perSample = t.PerSample;
    const WideText& firstText = t.FirstFrame;
    const WideText& lastText = t.LastFrame;
    // The edit list cuts the media: the media's own values become the "Source_" ones.
    FillFieldByName(kind, pos, "Source_Duration", Float(m * 1000.0, 0));
    FillFieldByName(kind, pos, "Source_Duration_FirstFrame", firstText);
    FillFieldByName(kind, pos, "Source_Duration_LastFrame", lastText);
    if (!perSample && track.SampleTotal != 0)
        FillFieldByName(kind, pos, "Source_FrameCount", Decimal(track.SampleTotal));
    if (track.StreamSize != 0) FillFieldByName(kind, pos, "Source_StreamSize", Decimal(track.StreamSize));
    FillFieldByName(kind, pos, "Duration", Float(d / mts * 1000, 0), true);
    ClearFieldByName(kind, pos, "Duration_LastFrame");
    uint64_t frames = 0;
    if (track.SampleDurationMin != 0 && track.SampleDurationMin == track.SampleDurationMax) {
        frames = RoundHalfUp(d / mts * ts / track.SampleDurationMin);
    } else {
        const uint64_t target = RoundHalfUp(d / mts * ts);
        uint64_t ticks = 0;
        bool reached = false;
        for (const Mpeg4TimeToSampleEntry& e : track.TimeToSample) {
            const uint64_t span = static_cast<uint64_t>(e.SampleCount) * e.SampleDuration;
            if (ticks + span >= target) {
                if (e.SampleDuration != 0) frames += RoundHalfUp(static_cast<double>(target - ticks) / e.SampleDuration);
                reached = true;
                break;
            }
            ticks += span;
            frames += e.SampleCount;
        }
        if (!reached) frames = track.SampleTotal;
    }
    // An edit that runs past the end of the media presents no more samples than there are.
    if (track.SampleTotal != 0 && frames > track.SampleTotal) frames = track.SampleTotal;
    if (!perSample) FillFieldByName(kind, pos, "FrameCount", Decimal(frames), true);
    if (track.SampleSizes.empty()) {
        FillFieldByName(kind, pos, "StreamSize", Decimal(track.SampleSize * track.SampleSizeMultiplier * frames));
    } else if (frames <= track.SampleSizes.size()) {
        uint64_t sum = 0;
        for (uint64_t i = 0; i < frames; ++i) sum += track.SampleSizes[i];
        const bool encoded = !GetFieldByName(kind, pos, "BitRate_Encoded").empty();
        FillFieldByName(kind, pos, encoded ? "StreamSize_Encoded" : "StreamSize", Decimal(sum));
    }
}

void File_Mpeg4::FinishTrackFrameRate(Mpeg4Track& track) {
    const double ts = track.MediaTimeScale;
    if (ts == 0 || track.SampleDurationMin == 0 || track.SampleDurationMax == 0 ||
        track.SampleDurationMin == 0xFFFFFFFF)
        return;
    const uint64_t pos = track.StreamPos;
    const double fastest = ts / track.SampleDurationMin, slowest = ts / track.SampleDurationMax;
    if (track.SampleDurationMin != track.SampleDurationMax && fastest - slowest >= 0.001) {
        FillFieldByName(Stream_Video, pos, "FrameRate_Minimum", Float(slowest, 3), true);
        FillFieldByName(Stream_Video, pos, "FrameRate_Maximum", Float(fastest, 3), true);
        if (track.MediaDurationTotal != 0)
            FillFieldByName(Stream_Video, pos, "FrameRate",
                            Float(static_cast<double>(track.SampleTotal) / track.MediaDurationTotal * ts, 3), true);
        FillFieldByName(Stream_Video, pos, "FrameRate_Mode", u"VFR", true);
    } else {
        FillFieldByName(Stream_Video, pos, "FrameRate", Float(slowest, 3), true);
        FillFieldByName(Stream_Video, pos, "FrameRate_Mode", u"CFR", true);
    }
}

bool File_Mpeg4::StreamAlreadyHolds(File__Analyze& other, StreamKind kind, uint64_t from, uint64_t to) {
    if (from >= other.CountStreamsOrFields(kind, kAll) || to >= CountStreamsOrFields(kind, kAll)) return false;
    // Extra fields carry options of their own, and a delay the other stream gives as the
    // container's moves this stream's one aside: such a stream is merged.
    if (other.CountStreamsOrFields(kind, from) > GetKindTableInfo(kind).RowCount ||
        other.GetFieldByName(kind, from, "Delay_Source") == u"Container") return false;
    other.SettleStreamSummaries();
    // The other parser's own list is read straight (its summaries were just written): most
    // of its rows are empty, and only the rows it holds a text for are visited.
    bool holds = true;
    (*other.StreamValues)[kind][from].ForEachSet([&](size_t row, const WideText& value) {
        if (holds && row >= kFirstContentRow && !value.empty() && value != GetField(kind, to, row)) holds = false;
    });
    return holds;
}

bool File_Mpeg4::StreamSaysPlainPcm(uint64_t pos) {
    if (pos >= CountStreamsOrFields(Stream_Audio, kAll)) return false;
    const KindTableInfo& info = GetKindTableInfo(Stream_Audio);
    static const FinishRules::NamedField codec(u"Codec"), mode(u"BitRate_Mode");
    // Compared as views: the lengths first, without measuring the words.
    constexpr std::u16string_view pcm = u"PCM", cbr = u"CBR";
    return std::u16string_view(GetFieldRef(Stream_Audio, pos, info.Format)) == pcm &&
           std::u16string_view(GetFieldRef(Stream_Audio, pos, info.FormatCommercial)) == pcm &&
           std::u16string_view(codec.In(*this, Stream_Audio, pos)) == pcm &&
           std::u16string_view(mode.In(*this, Stream_Audio, pos)) == cbr;
}

void File_Mpeg4::ConfirmPlainPcmStream(uint64_t pos) {
    FillUInt64(Stream_Audio, pos, GetKindTableInfo(Stream_Audio).Count, CountStreamsOrFields(Stream_Audio, pos), 10, true);
}

void File_Mpeg4::MergeTrackParser(Mpeg4Track& track, uint32_t trackId, bool parserReleased) {
    // The channel of a pair that found no compressed burst describes plain PCM once
    // finished, which the stream of its track says already: the merge would find every value
    // in place and only count the fields again. A parser kept after the description is
    // finished as any other. A channel parser not made yet was never fed: it is not made
    // only to say so.
    if (parserReleased && track.Kind == Stream_Audio) {
        const auto* channel = dynamic_cast<const File_ChannelGrouping*>(track.Parser.get());
        if ((track.Parser ? channel != nullptr && channel->FinishesAsPlainPcm() : track.ChannelParserPending) &&
            StreamSaysPlainPcm(track.StreamPos)) {
            ConfirmPlainPcmStream(track.StreamPos);
            return;
        }
    }
    File__Analyze* p = TrackParser(trackId, track);
    if (ParseSpeedSetting <= 1.0f) {
        p->MarkFilled();
        p->DropSyncAfterSeek();
    }
    FinishSubParserAtEnd(p);
    const StreamKind kind = track.Kind;
    if (kind == Stream_General) {
        for (auto& [id, other] : Tracks) {
            if (other.Kind == Stream_General || other.Kind == Stream_None) continue;
            MergeStream(p, other.Kind, 0, other.StreamPos, true);
        }
        return;
    }
    if (kind == Stream_None) return;
    const uint64_t pos = track.StreamPos;

    WideText savedRate, savedMode, savedDuration, savedDelay;
    if (kind == Stream_Video) {
        if (GetFieldByName(Stream_Video, 0, "CodecID/Hint") == u"DVCPRO HD") {
            for (const char* f : {"FrameRate", "Width", "Height", "DisplayAspectRatio", "PixelAspectRatio"})
                p->ClearFieldByName(Stream_Video, 0, f);
        }
        savedRate = GetFieldByName(Stream_Video, pos, "FrameRate");
        savedMode = GetFieldByName(Stream_Video, pos, "FrameRate_Mode");
        savedDuration = GetFieldByName(Stream_Video, pos, "Duration");
        savedDelay = GetFieldByName(Stream_Video, pos, "Delay");
        // A nested movie reads each sample as a file of its own (a JP2 picture): its size
        // is one picture's, the track's samples give the stream's.
        if (dynamic_cast<File_Mpeg4*>(p) != nullptr) p->ClearFieldByName(Stream_Video, 0, "StreamSize");
        if (p->GetFieldByName(Stream_Video, 0, "Format") == u"DV" &&
            GetFieldByName(Stream_Video, pos, "Width") == u"1080")
            ClearFieldByName(Stream_Video, pos, "Width");
    }

    // A channel pair found compressed becomes the grouping parser's streams in place of its
    // two tracks' streams; every other sub-parser's stream is merged one to one.
    const WideText subFormat = p->GetFieldByName(Stream_General, 0, "Format");
    if (subFormat == u"ChannelGrouping" && p->CountStreamsOrFields(Stream_Audio, kAll) != 0 && kind == Stream_Audio) {
        MergeTrackStreams(track, trackId, kind, true);
        return;
    }
    // A caption track becomes one stream per caption channel or service its parser found.
    if ((subFormat == u"Final Cut EIA-608" || subFormat == u"Final Cut CDP") && p->CountStreamsOrFields(kind, kAll) != 0) {
        MergeTrackStreams(track, trackId, kind, false);
        return;
    }
    // The track's samples are its stream, and their sizes are known: the bytes its parser
    // counted are no size of it (they hold the sample description's configuration, avcC or
    // the decoder specific information, and only the samples the parser was fed).
    if (track.StreamSize != 0 && p->StreamValues != StreamValues) p->ClearFieldByName(kind, 0, "StreamSize");
    // A parser that only confirms what the stream says already (the channel parser of a
    // mono PCM track that found no compressed pair) is not merged again: a merge would fill
    // the same values once more.
    if (StreamAlreadyHolds(*p, kind, 0, pos)) {
        FillUInt64(kind, pos, GetKindTableInfo(kind).Count, CountStreamsOrFields(kind, pos), 10, true);
    } else {
        MergeStream(p, kind, 0, pos, true);
    }

    if (kind == Stream_Video) {
        FillFieldByName(Stream_Video, pos, "Duration", savedDuration, true);
        if (!savedRate.empty() && savedRate != GetFieldByName(Stream_Video, pos, "FrameRate"))
            FillFieldByName(Stream_Video, pos, "FrameRate", savedRate, true);
        if (!savedMode.empty() && savedMode != GetFieldByName(Stream_Video, pos, "FrameRate_Mode"))
            FillFieldByName(Stream_Video, pos, "FrameRate_Mode", savedMode, true);
        if (GetFieldByName(Stream_Menu, pos, "Format") == u"TimeCode") {
            ClearFieldByName(Stream_Menu, pos, "Duration");
            ClearFieldByName(Stream_Menu, pos, "StreamSize");
        }
    } else if (kind == Stream_Audio) {
        const WideText format = GetFieldByName(Stream_Audio, pos, "Format");
        if (format == u"AAC" || format == u"MPEG Audio" || format == u"Vorbis")
            ClearFieldByName(Stream_Audio, pos, "BitDepth");
    }

    // Audio and captions carried inside the video (DV) become streams of their own.
    if (kind == Stream_Video) {
        const WideText videoFormat = GetFieldByName(Stream_Video, pos, "Format");
        const WideText videoId = GetFieldByName(Stream_Video, pos, "ID");
        const WideText videoDuration = GetFieldByName(Stream_Video, pos, "Duration");
        for (StreamKind inner : {Stream_Audio, Stream_Text}) {
            const uint64_t count = p->CountStreamsOrFields(inner, kAll);
            for (uint64_t i = 0; i < count; ++i) {
                ResetCurrentStream();
                const uint64_t at = AddStream(inner);
                if (at == kAll) continue;
                MergeStream(p, inner, i, at, true);
                const WideText muxing = GetFieldByName(inner, at, "MuxingMode");
                WideText mode = videoFormat;
                if (!muxing.empty()) {
                    mode += u" / ";
                    mode += muxing;
                }
                FillFieldByName(inner, at, "MuxingMode", mode, true);
                WideText more = u"Muxed in Video #";
                more += Decimal(pos + 1);
                FillFieldByName(inner, at, "MuxingMode_MoreInfo", more);
                FillFieldByName(inner, at, "Duration", videoDuration);
                FillFieldByName(inner, at, "StreamSize_Encoded", u"0");
                WideText id = videoId;
                id += u"-";
                id += GetFieldByName(inner, at, "ID");
                FillFieldByName(inner, at, "ID", id, true);
                FillFieldByName(inner, at, "Source", GetFieldByName(Stream_Video, pos, "Source"));
                FillFieldByName(inner, at, "Source_Info", GetFieldByName(Stream_Video, pos, "Source_Info"));
            }
        }
        if (!savedDelay.empty() && savedDelay != GetFieldByName(Stream_Video, pos, "Delay")) {
            for (StreamKind inner : {Stream_Audio, Stream_Text}) {
                const uint64_t count = CountStreamsOrFields(inner, kAll);
                for (uint64_t i = 0; i < count; ++i) {
                    if (GetFieldByName(inner, i, "MuxingMode_MoreInfo") != u"Muxed in Video #1") continue;
                    for (const char* f : {"Delay", "Delay_Settings", "Delay_Source", "Delay_Original",
                                          "Delay_Original_Settings", "Delay_Original_Source"})
                        FillFieldByName(inner, i, f, GetFieldByName(Stream_Video, pos, f), true);
                }
            }
        }
        CurrentStreamKind = kind;
        CurrentStreamPos = pos;
    }
}

void File_Mpeg4::FinishPictureOverrides(Mpeg4Track& track) {
    if (track.CleanApertureWidth == 0 || track.Kind != Stream_Video) return;
    const uint64_t pos = track.StreamPos;
    const WideText width = Float(track.CleanApertureWidth, 0);
    if (width != GetFieldByName(Stream_Video, pos, "Width")) {
        FillFieldByName(Stream_Video, pos, "Width_Original", GetFieldByName(Stream_Video, pos, "Width"), true);
        FillFieldByName(Stream_Video, pos, "Width", width, true);
    }
    const WideText height = Float(track.CleanApertureHeight, 0);
    if (height != GetFieldByName(Stream_Video, pos, "Height")) {
        FillFieldByName(Stream_Video, pos, "Height_Original", GetFieldByName(Stream_Video, pos, "Height"), true);
        FillFieldByName(Stream_Video, pos, "Height", height, true);
    }
    if (track.PixelAspectRatio != 0) {
        ClearFieldByName(Stream_Video, pos, "DisplayAspectRatio");
        ClearFieldByName(Stream_Video, pos, "PixelAspectRatio");
        FillFieldByName(Stream_Video, pos, "PixelAspectRatio", Float(track.PixelAspectRatio, 3), true);
        if (GetFieldByName(Stream_Video, pos, "PixelAspectRatio_Original") ==
            GetFieldByName(Stream_Video, pos, "PixelAspectRatio"))
            ClearFieldByName(Stream_Video, pos, "PixelAspectRatio_Original");
        if (GetFieldByName(Stream_Video, pos, "DisplayAspectRatio_Original") ==
            GetFieldByName(Stream_Video, pos, "DisplayAspectRatio")) {
            ClearFieldByName(Stream_Video, pos, "DisplayAspectRatio_Original");
            ClearFieldByName(Stream_Video, pos, "DisplayAspectRatio_Original/String");
        }
    }
}

void File_Mpeg4::FinishReferencedFiles() {
    for (auto& [id, track] : Tracks) {
        if (track.FileName.empty() || track.Kind == Stream_None) continue;
        if (!ReferencedFiles) ReferencedFiles = std::make_unique<ReferencedFileSet>(this, PerFileConfig, TotalFileSize);
        ReferencedFile file;
        file.FileNames.push_back(track.FileName);
        file.Kind = track.Kind;
        file.StreamPos = track.StreamPos;
        file.StreamId = GetFieldByName(track.Kind, track.StreamPos, "ID");
        if (track.Kind == Stream_Video)
            file.FrameRate = GetFieldByName(Stream_Video, track.StreamPos, "FrameRate").ParseFloat64();
        ReferencedFiles->Append(file);
    }
    if (ReferencedFiles) ReferencedFiles->ParseRemainingFiles();
}

void File_Mpeg4::FinishCaptionOnlyFile() {
    for (auto& [id, track] : Tracks) {
        // The decoders report their channels once finished.
        if (track.Parser) FinishSubParserAtEnd(track.Parser.get());
        if (!track.Parser) continue;
        // One stream per channel or service the decoder saw (CC1, CC2, T1, ...).
        const uint64_t services = track.Parser->CountStreamsOrFields(Stream_Text, kAll);
        for (uint64_t service = 0; service < services; ++service) {
            const uint64_t at = AddStream(Stream_Text);
            if (at == kAll) break;
            FillFieldByName(Stream_Text, at, "ID", id == 1 ? u"608-1" : u"608-2");
            FillFieldByName(Stream_Text, at, "MuxingMode", u"Final Cut");
            MergeStream(track.Parser.get(), Stream_Text, service, at, true);
        }
    }
}

void File_Mpeg4::SetCommercialNames() {
    if (StreamValues == nullptr || CountStreamsOrFields(Stream_Video, kAll) != 1) return;
    FinishEachStream();
    const WideText format = GetFieldByName(Stream_Video, 0, "Format");
    // The DV parser names DVCPRO HD in the field it fills.
    const WideText commercial = GetFieldByName(Stream_Video, 0, "Format_Commercial_IfAny");
    if (format == u"DV" && commercial == u"DVCPRO HD") {
        const uint32_t rate = GetFieldByName(Stream_Video, 0, "BitRate").ParseUInt32();
        const uint32_t maximum = GetFieldByName(Stream_Video, 0, "BitRate_Maximum").ParseUInt32();
        if (maximum != 0 && rate >= maximum) {
            ClearFieldByName(Stream_Video, 0, "BitRate_Maximum");
            FillFieldByName(Stream_Video, 0, "BitRate", Decimal(maximum), true);
            FillFieldByName(Stream_Video, 0, "BitRate_Mode", u"CBR", true);
        }
    }
    if (!commercial.empty()) {
        FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", commercial, true);
        WideText name = GetFieldByName(Stream_General, 0, "Format");
        name += u" ";
        name += commercial;
        FillFieldByName(Stream_General, 0, "Format_Commercial", name, true);
        return;
    }
    if (format != u"MPEG Video" || GetFieldByName(Stream_Video, 0, "Format_Settings_GOP") == u"N=1") return;
    const WideText colorimetry = GetFieldByName(Stream_Video, 0, "Colorimetry");
    auto rateIs = [this](const char16_t* value) {
        return GetFieldByName(Stream_Video, 0, "BitRate") == value ||
               GetFieldByName(Stream_Video, 0, "BitRate_Nominal") == value ||
               GetFieldByName(Stream_Video, 0, "BitRate_Maximum") == value;
    };
    const char16_t* name = nullptr;
    if (colorimetry == u"4:2:0") {
        if (rateIs(u"18000000")) name = u"XDCAM EX 18";
        else if (rateIs(u"25000000")) name = u"XDCAM EX 25";
        else if (rateIs(u"35000000")) name = u"XDCAM EX 35";
    } else if (colorimetry == u"4:2:2" && rateIs(u"50000000")) {
        name = u"XDCAM HD422";
    }
    if (name == nullptr) return;
    FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", name, true);
    FillFieldByName(Stream_Video, 0, "Format_Commercial_IfAny", name, true);
}

// The track's container stream (for a channel pair: the pair's two, the even position and the
// one after it) is replaced by the sub-parser's streams of the kind, which keep the
// container's values they lack and carry the track's ID (both tracks' IDs for a pair) before
// their own.
void File_Mpeg4::MergeTrackStreams(Mpeg4Track& track, uint32_t trackId, StreamKind kind, bool channelPair) {
    File__Analyze* p = track.Parser.get();
    const uint64_t q = channelPair ? track.StreamPos & ~static_cast<uint64_t>(1) : track.StreamPos;
    const uint64_t replaced = channelPair ? 2 : 1;
    if (!StreamValues || !StreamExtras || q + replaced > CountStreamsOrFields(kind, kAll)) {
        MergeStream(p, kind, 0, track.StreamPos, true);
        return;
    }
    ClearFieldByName(kind, track.StreamPos, "StreamSize");
    if (kind == Stream_Audio) ClearFieldByName(kind, track.StreamPos, "Format_Settings_Sign");
    const StreamFieldValues savedValues = (*StreamValues)[kind][track.StreamPos];
    const StreamExtraFields savedExtras = track.StreamPos < (*StreamExtras)[kind].size()
                                              ? (*StreamExtras)[kind][track.StreamPos]
                                              : StreamExtraFields();
    WideText base = GetFieldByName(kind, q, "ID");
    if (channelPair) {
        base += u" / ";
        base += GetFieldByName(kind, q + 1, "ID");
        RemoveStream(kind, q + 1);
    }
    RemoveStream(kind, q);
    // The streams of later tracks of the kind move by the streams gained or lost.
    const uint64_t count = p->CountStreamsOrFields(kind, kAll);
    for (auto& [id, other] : Tracks) {
        if (id > trackId && other.Kind == kind && other.StreamPos + count >= replaced) {
            other.StreamPos = other.StreamPos + count - replaced;
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = AddStream(kind, q + i);
        if (at == kAll) break;
        MergeStream(p, kind, i, at, true);
        WideText id = base;
        id += u"-";
        id += GetFieldByName(kind, at, "ID");
        FillFieldByName(kind, at, "ID", id, true);
        const StreamFieldValues& now = (*StreamValues)[kind][at];
        for (uint64_t f = 0; f < savedValues.size(); ++f) {
            if (savedValues[f].empty() || (f < now.size() && !now[f].empty())) continue;
            FillField(kind, at, f, savedValues[f]);
        }
        for (const WoxLib::WideTextList& row : savedExtras) {
            if (row.size() < 2 || row[0].empty()) continue;
            FillFieldByName(kind, at, row[0].EncodeUtf8().c_str(), row[1]);
        }
    }
}

}  // namespace LumoraLib
