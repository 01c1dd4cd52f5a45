// File_MpegPs: the description, from the streams of the sub-parsers that recognised their
// data, with what only the multiplex knows: identifiers, the format a stream_type implies,
// the delay of the first time stamp, durations from the first and last time stamps, and
// the captions carried inside a video stream.
#include <algorithm>

#include "parsers/mpegsys/file_mpegps.h"
#include "parsers/mpegsys/mpeg_stream_types.h"
#include "parsers/mpegsys/mpegts_multiplex.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::WideText;

WideText Utf8(const char* text) { return WideText::FromUtf8(text); }

StreamKind KindOfStreamTypeAlone(uint8_t type) {
    switch (type) {
        case 0x01: case 0x02: case 0x10: case 0x1B: case 0x1E: case 0x1F: case 0x20: case 0x80: case 0x88: case 0xD1:
            return Stream_Video;
        case 0x03: case 0x04: case 0x0F: case 0x11: case 0x1C: case 0x81: case 0x87:
            return Stream_Audio;
        case 0x1D:
            return Stream_Text;
        default:
            return Stream_None;
    }
}

}  // namespace

uint64_t File_MpegPs::FillRecordStreams(uint64_t id, MpegPsStream& record, int table) {
    ResetCurrentStream();
    StreamKind kind = Stream_None;
    uint64_t made = 0;
    File__Analyze* parser = record.First();
    if (parser != nullptr && parser->StatusBits[IsAccepted]) {
        parser->MarkFilled();
        if (parser->CountStreamsOrFields(Stream_Video, kAll) != 0 && parser->CountStreamsOrFields(Stream_Text, kAll) != 0) {
            // The captions are Text streams of their own, made when the parser finishes.
            const uint64_t position = AddStream(Stream_Video);
            if (position != kAll) {
                MergeStream(parser, Stream_Video, 0, position, true);
                kind = Stream_Video;
                made = 1;
            }
        } else {
            uint64_t before[Stream_Max];
            for (int k = Stream_Video; k < Stream_Max; ++k) before[k] = CountStreamsOrFields(static_cast<StreamKind>(k), kAll);
            MergeAllStreams(parser);
            for (int k = Stream_Video; k < Stream_Max && kind == Stream_None; ++k) {
                const uint64_t now = CountStreamsOrFields(static_cast<StreamKind>(k), kAll);
                if (now > before[k]) {
                    kind = static_cast<StreamKind>(k);
                    made = now - before[k];
                }
            }
        }
    }
    if (kind == Stream_None) {
        if (table == 0 && id == 0xBD && record.StreamType != 0) {
            // The sub-streams describe private stream 1.
            for (const MpegPsStream& sub : PrivateStreams) {
                if (sub.First() != nullptr) {
                    record.StreamType = 0;
                    break;
                }
            }
        }
        const StreamKind implied = KindOfStreamTypeAlone(record.StreamType);
        if (implied != Stream_None) {
            if (AddStream(implied) != kAll) {
                kind = implied;
                made = 1;
            }
        }
    }
    if (kind == Stream_None || made == 0) return 0;
    const uint64_t count = CountStreamsOrFields(kind, kAll);
    if (kind == Stream_Audio && SlSettings) FillFieldByName(Stream_Audio, count - 1, "MuxingMode", u"SL", true);
    record.Kind = kind;
    record.Pos = count - made;
    for (uint64_t position = count - made; position < count; ++position) {
        if (GetFieldByName(kind, position, "ID").empty()) {
            const uint8_t subId = static_cast<uint8_t>(id);
            if (table == 0) {
                FillFieldByName(kind, position, "ID", WoxLib::FormatUInt64(id));
                FillFieldByName(kind, position, "ID/String", FormatDecimalAndHex(id), true);
            } else {
                const uint64_t carrier = table == 1 ? 0xBD : 0xFD;
                WideText identifier = WoxLib::FormatUInt64(carrier);
                WideText text = FormatDecimalAndHex(carrier);
                if (subId != 0) {
                    identifier += u"-" + WoxLib::FormatUInt64(subId);
                    text += u"-" + FormatDecimalAndHex(subId);
                }
                FillFieldByName(kind, position, "ID", identifier, true);
                FillFieldByName(kind, position, "ID/String", text, true);
                if (table == 1 && subId != 0) FillFieldByName(kind, position, "MuxingMode", u"DVD-Video", true);
            }
        }
        if (record.StreamType != 0) {
            if (GetFieldByName(kind, position, "Format").empty()) {
                FillFieldByName(kind, position, "Format", Utf8(NameStreamTypeFormat(record.StreamType, 0)));
            }
            if (GetFieldByName(kind, position, "Codec").empty()) {
                FillFieldByName(kind, position, "Codec", Utf8(NameStreamTypeCodec(record.StreamType, 0)));
            }
        }
        if (record.TimeStampStart.Pts.Value != kNone) {
            for (const char* name : {"Delay", "Delay_Source", "Delay_Settings"}) {
                const WideText value = GetFieldByName(kind, position, name);
                const std::string original = std::string(name).insert(5, "_Original");
                if (!value.empty()) {
                    FillFieldByName(kind, position, original.c_str(), value, true);
                    ClearFieldByName(kind, position, name);
                }
            }
            const double delay = static_cast<double>(record.TimeStampStart.Pts.Value) / 90.0;
            FillFieldByName(kind, position, "Delay", WoxLib::FormatFloat64(delay, 3), true);
            FillFieldByName(kind, position, "Delay_Source", u"Container", true);
        }
    }
    return made;
}

void File_MpegPs::CompleteStreamFields() {
    if (Streams.empty()) return;
    for (int table = 0; table < 3; ++table) {
        MpegPsStream* records = Table(table);
        for (uint64_t id = 0; id < 256; ++id) {
            FillRecordStreams(id, records[id], table);
            if (table == 2 && (id == 0x71 || id == 0x76) && !records[id].Parsers.empty() &&
                ExtensionStreams[0x72].ParsersCreated != 0 && records[id].Kind == Stream_Audio) {
                const uint64_t position = records[id].Pos;
                FillFieldByName(Stream_Audio, position, "MuxingMode", u"Stream extension");
                if (!IsNestedParser) {
                    FillFieldByName(Stream_Audio, position, "MuxingMode_MoreInfo", u"HD part is in stream extension 114 (0x72)");
                }
            }
        }
    }
    const uint64_t videos = CountStreamsOrFields(Stream_Video, kAll);
    if (videos != 0) {
        const WideText library = GetFieldByName(Stream_Video, 0, "Encoded_Library");
        if (!library.empty()) FillFieldByName(Stream_General, 0, "Encoded_Library", library);
    }
    if (videos == 1 && GetFieldByName(Stream_Video, 0, "Format_Version") == u"Version 1") {
        FillFieldByName(Stream_General, 0, "InternetMediaType", u"video/mpeg", true);
    }
}

void File_MpegPs::FinalizeStreamFields() {
    if (Streams.empty()) return;
    BitRateSum = 0;
    LongestDuration = 0;
    for (int table = 0; table < 3; ++table) {
        MpegPsStream* records = Table(table);
        for (uint64_t id = 0; id < 256; ++id) FinishRecordStreams(id, records[id], table);
    }
    if (IsNestedParser || BitRateSum <= 0 || LongestDuration == 0 || TotalFileSize == kAll) return;
    // Durations that the file size cannot hold at the streams' bit rates come from time
    // stamps that jumped: none of them is kept.
    const unsigned __int128 overall = static_cast<unsigned __int128>(TotalFileSize) * 720000u / LongestDuration;
    const unsigned __int128 sum = static_cast<unsigned __int128>(BitRateSum);
    if (overall < 3 * sum && sum / 20 < overall) return;
    for (StreamKind kind : {Stream_General, Stream_Video, Stream_Audio, Stream_Text}) {
        for (uint64_t position = 0; position < CountStreamsOrFields(kind, kAll); ++position) {
            ClearFieldByName(kind, position, "Duration");
        }
    }
}

uint64_t File_MpegPs::AudioAfterLastTimeStamp(const File__Analyze* parser, uint64_t end) {
    // A packet holds several audio frames: the stream ends where the frames after the last
    // time stamp end. An audio parser moves its clock by one frame per frame it reads.
    if (parser == nullptr || !parser->WantsFeederTiming || end == kNone) return 0;
    const uint64_t ns = parser->CurrentTiming.PresentationTime;
    if (ns == kAll || ns > kAll / 9) return 0;
    const uint64_t reached = (ns * 9 + 50000) / 100000;
    // More than a few seconds past the last time stamp is not the packet's audio.
    if (reached <= end || reached - end > 10 * 90000) return 0;
    return reached - end;
}

void File_MpegPs::ExtendVideoToTimeStamps(const MpegPsStream& record, uint64_t position) {
    // The video parser times the pictures it could read; the packets before the first one it
    // can decode (a stream cut in the middle of a group of pictures) are frames of the stream
    // all the same, and their time stamps say how long it lasts.
    // Decoding times, a packet's own when it gives one, else its presentation time (which
    // is its decoding time then): one frame period apart whatever the reordering.
    const uint64_t start = record.TimeStampStart.Dts.Value != kNone ? record.TimeStampStart.Dts.Value : record.TimeStampStart.Pts.Value;
    const uint64_t end = record.TimeStampEnd.Dts.Value != kNone ? record.TimeStampEnd.Dts.Value : record.TimeStampEnd.Pts.Value;
    if (start == kNone || end == kNone) return;
    const uint64_t span = TimeStampSpan(start, end);
    const double rate = GetFieldByName(Stream_Video, position, "FrameRate").ParseFloat64();
    if (span == kNone || span == 0 || !(rate > 0) || span / 90 > 57600000) return;
    const double stamped = (static_cast<double>(span) + 90000.0 / rate) / 90;  // ms, the last frame included
    const double parsed = GetFieldByName(Stream_Video, position, "Duration").ParseFloat64();
    // More than a frame and a half beyond the pictures read: frames that were not read.
    if (!(stamped > parsed + 1500 / rate)) return;
    FillFieldByName(Stream_Video, position, "Duration", WoxLib::FormatFloat64(stamped, 0), true);
    FillFieldByName(Stream_Video, position, "FrameCount", WoxLib::FormatFloat64(stamped * rate / 1000, 0), true);
}

void File_MpegPs::FinishRecordStreams(uint64_t id, MpegPsStream& record, int table) {
    if (record.Kind == Stream_None) {
        if (record.First() != nullptr) FillRecordStreams(id, record, table);
        if (record.Kind == Stream_None) return;
    }
    const StreamKind kind = record.Kind;
    const uint64_t position = record.Pos;
    if (position >= CountStreamsOrFields(kind, kAll)) return;
    File__Analyze* parser = record.First();
    if (parser != nullptr) {
        if (!parser->StatusBits[IsFinished]) {
            // The parser concludes on the data it has.
            parser->NeverStopEarly = false;
            const uint64_t size = TotalFileSize;
            TotalFileSize = std::min(TotalFileSize, BufferFileOffset + BufferCursor);
            FeedSubParser(parser, nullptr, 0);
            TotalFileSize = size;
            FinishSubParserAtEnd(parser);
        }
        MergeStream(parser, kind, 0, position, true);
        const uint64_t texts = parser->CountStreamsOrFields(Stream_Text, kAll);
        if (parser->CountStreamsOrFields(Stream_Video, kAll) != 0 && texts != 0) {
            const WideText videoId = GetFieldByName(Stream_Video, position, "ID");
            const WideText videoIdText = GetFieldByName(Stream_Video, position, "ID/String");
            const WideText delay = GetFieldByName(Stream_Video, position, "Delay");
            for (uint64_t k = 0; k < texts; ++k) {
                const WideText captionId = parser->GetFieldByName(Stream_Text, k, "ID");
                const WideText combined = videoId + u"-" + captionId;
                uint64_t text = kAll;
                for (uint64_t t = 0; t < CountStreamsOrFields(Stream_Text, kAll); ++t) {
                    if (GetFieldByName(Stream_Text, t, "ID") == combined) text = t;
                }
                if (text == kAll) text = AddStream(Stream_Text);
                if (text == kAll) continue;
                MergeStream(parser, Stream_Text, k, text, true);
                if (!IsNestedParser) {
                    FillFieldByName(Stream_Text, text, "MuxingMode_MoreInfo",
                                    u"Muxed in Video #" + WoxLib::FormatUInt64(position + 1));
                }
                FillFieldByName(Stream_Text, text, "ID", combined, true);
                FillFieldByName(Stream_Text, text, "ID/String", videoIdText + u"-" + captionId, true);
                FillFieldByName(Stream_Text, text, "Delay", delay, true);
            }
        }
    }

    if (IsPesStream && kind == Stream_Video && !GetFieldByName(kind, position, "Duration").empty())
        ExtendVideoToTimeStamps(record, position);
    if (GetFieldByName(kind, position, "Duration").empty()) {
        uint64_t start = kNone, end = kNone;
        if (record.TimeStampStart.Dts.Value != kNone && record.TimeStampEnd.Dts.Value != kNone) {
            start = record.TimeStampStart.Dts.Value;
            end = record.TimeStampEnd.Dts.Value;
        } else if (record.TimeStampStart.Pts.Value != kNone && record.TimeStampEnd.Pts.Value != kNone) {
            start = record.TimeStampStart.Pts.Value;
            end = record.TimeStampEnd.Pts.Value;
        }
        // A last time stamp before the first one that is not a single wrap gives no
        // duration: never a negative one.
        uint64_t span = TimeStampSpan(start, end);
        // Audio of a single time stamp (a short stream in one packet) lasts what its frames
        // after that stamp last.
        if (span == 0 && kind == Stream_Audio) span = AudioAfterLastTimeStamp(parser, end);
        if (span != kNone && span != 0) {
            const uint64_t unwrappedEnd = start + span;
            if (TotalFileSize == kAll || TotalFileSize <= 0x1000000 || unwrappedEnd < kTimeStampWrap ||
                span / 90 <= 57600000) {
                if (kind == Stream_Video) {
                    const double rate = GetFieldByName(Stream_Video, position, "FrameRate").ParseFloat64();
                    if (rate > 0) span += WoxLib::SatFloatTo<uint64_t>(90000.0 / rate + 0.5);
                } else if (kind == Stream_Audio && start != end) {
                    span += AudioAfterLastTimeStamp(parser, end);
                }
                FillFieldByName(kind, position, "Duration", WoxLib::FormatUInt64(span / 90), true);
                LongestDuration = std::max(LongestDuration, span);
            }
        }
    }

    if (BitRateSum >= 0 && (kind == Stream_Video || kind == Stream_Audio)) {
        uint64_t rate = GetFieldByName(kind, position, "BitRate").ParseUInt64();
        if (rate == 0) rate = GetFieldByName(kind, position, "BitRate_Nominal").ParseUInt64();
        if (rate == 0) {
            BitRateSum = -1;
        } else {
            BitRateSum += static_cast<int64_t>(std::min<uint64_t>(rate, 1ULL << 40));
        }
    }
}

}  // namespace LumoraLib
