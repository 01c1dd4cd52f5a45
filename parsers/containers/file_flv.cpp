// File_Flv: the file header, the tag layer, the walk back from the end and the finishing.
#include "parsers/containers/file_flv.h"

#include <algorithm>
#include <limits>

#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint32_t kUnset = FlvStreamRecord::kUnset;

using WoxLib::SatAdd;

}  // namespace

File__Analyze* CreateFileFlv() { return new File_Flv(); }

File_Flv::File_Flv() {
    ParserLabel = u"FLV";
    StreamIdPath.ParserIds[0] = 6;
    StreamIdPath.Widths[0] = 2;
    // A tag is read whole; a high-definition key frame may be far above the default.
    MaxHeldBytes = kLargestElement + 4096;
}

File_Flv::~File_Flv() = default;

bool File_Flv::CreateStreamParser(StreamKind kind, const char16_t* name) {
    Streams[kind].Parser.reset(ParserRegistry::CreateByName(WideText(name)));
    return Streams[kind].Parser != nullptr;
}

void File_Flv::FeedRest(File__Analyze* parser) {
    if (parser != nullptr && !parser->StatusBits[IsFinished] && DataLeft()) FeedSubParser(parser, RestData(), RestSize());
    SkipRest();
}

void File_Flv::ReadUInt24BE(uint32_t& out) {
    uint8_t high = 0;
    uint16_t low = 0;
    ReadUInt8(high);
    ReadUInt16BE(low);
    out = (static_cast<uint32_t>(high) << 16) | low;
}

// ---- File header ----

void File_Flv::ReadLeadingHeader() {
    uint8_t signature[3] = {};
    uint8_t version = 0;
    uint8_t flags = 0;
    uint32_t dataOffset = 0;
    for (uint8_t& b : signature) ReadUInt8(b);
    ReadUInt8(version);
    ReadUInt8(flags);
    ReadUInt32BE(dataOffset);
    if (!IsElementIntact()) return;
    if (signature[0] != 'F' || signature[1] != 'L' || signature[2] != 'V' || version == 0 || dataOffset < 9) {
        Reject();
        return;
    }
    if (dataOffset > 9) {
        const uint64_t skip = dataOffset - 9;
        // An offset beyond what is here is reached by a jump, not held in memory.
        if (skip <= RestSize()) {
            SkipBytes(skip);
        } else {
            MarkAccepted();
            RequestSeek(SatAdd(SatAdd(BufferFileOffset, BufferCursor), dataOffset));
        }
    }
    if (!StatusBits[IsAccepted]) MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Flash Video", true);

    bool video = (flags & 0x01) != 0;
    bool audio = (flags & 0x04) != 0;
    if (!video && !audio) video = audio = true;
    if (video) {
        AddStream(Stream_Video);
    } else {
        FrameRateDetected = true;
    }
    if (audio) AddStream(Stream_Audio);
    VideoStillNeeded = video;
    AudioStillNeeded = audio;
    if (version > 1) FinishEarlyIfQuick();
}

// ---- Tag headers ----

void File_Flv::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    if (SearchingLastTag && TotalFileSize != kAll && TotalFileSize >= 4 && here == TotalFileSize - 4) {
        ReadUInt32BE(PreviousTagSize);
        element.Code = kEndMarkerCode;
        SetElementLength(4);
        return;
    }
    ReadUInt32BE(PreviousTagSize);
    if (!IsElementIntact()) return;
    if (SatAdd(here, 4) >= TotalFileSize) {
        element.Code = 0;
        SetElementLength(4);
        return;
    }
    uint8_t type = 0;
    uint32_t dataSize = 0;
    uint32_t timeStamp = 0;
    uint8_t extension = 0;
    ReadUInt8(type);
    ReadUInt24BE(dataSize);
    ReadUInt24BE(timeStamp);
    ReadUInt8(extension);
    SkipBytes(3);
    if (!IsElementIntact()) return;

    StreamKind kind = Stream_Max;
    if (type == 9 || type == 8) {
        kind = type == 9 ? Stream_Video : Stream_Audio;
        if (dataSize >= 2) {
            // An AAC sequence header, and an AVC decoder configuration or end of sequence,
            // carry no frame: they are left out of the timing and of the frames counted.
            const uint64_t at = BufferCursor + 15;
            if (BufferLength < at + 2) {
                DistrustElement();  // waits: the two bytes are not here yet
                return;
            }
            const uint16_t peek = static_cast<uint16_t>((BufferData[at] << 8) | BufferData[at + 1]);
            if (type == 8 && (peek >> 12) == 10 && (peek & 0xFF) == 0) kind = Stream_Max;
            if (type == 9 && ((peek >> 8) & 0x0F) == 7 && (peek & 0xFF) != 1) kind = Stream_Max;
        }
    }
    if (kind != Stream_Max) {
        FlvStreamRecord& record = Streams[kind];
        CurrentTimeStamp = (static_cast<uint32_t>(extension) << 24) | timeStamp;
        if (record.TimeStampStart == kUnset) {
            record.TimeStampStart = CurrentTimeStamp;
        } else if (record.TimeStampEnd != kUnset && CurrentTimeStamp > record.TimeStampEnd) {
            record.TimeStampGapSum += CurrentTimeStamp - record.TimeStampEnd;
            ++record.TimeStampGapCount;
        }
        if (!SearchingLastTag || record.TimeStampEnd == kUnset) record.TimeStampEnd = CurrentTimeStamp;
    }
    // Counted with the body, which is read once (this header may be read again while its
    // bytes come in).
    FrameTagKind = kind;
    element.Code = type;
    SetElementLength(15 + static_cast<uint64_t>(dataSize));
}

// ---- Tag bodies ----

void File_Flv::ReadElementBody() {
    if ((CurrentElementCode == 8 || CurrentElementCode == 9) && FrameTagKind != Stream_Max && !SearchingLastTag)
        ++Streams[FrameTagKind].FrameTags;
    switch (CurrentElementCode) {
        case 0:
            return;
        case 8:
            ReadAudioTag();
            break;
        case 9:
            ReadVideoTag();
            break;
        case 18:
            ReadScriptDataTag();
            break;
        case 250:
            ReadRealMediaTag();
            break;
        case kEndMarkerCode:
            JumpToLastTag();
            return;
        default:
            if (SearchingLastTag) {
                FinishEarlyIfQuick();
                return;
            }
            break;
    }
    DecideAfterTag();
}

void File_Flv::DecideAfterTag() {
    if (SearchingLastTag && !NeedsSync) {
        const uint64_t elementStart = BufferFileOffset + BufferCursor - HeaderLength;
        // A previous-tag size pointing before the file start ends the walk.
        const bool previousKnown = elementStart >= static_cast<uint64_t>(PreviousTagSize) + 4;
        const uint64_t previousStart = previousKnown ? elementStart - PreviousTagSize - 4 : 0;
        bool done = true;
        if (CountStreamsOrFields(Stream_Video, kNone) != 0 && Streams[Stream_Video].TimeStampEnd == kUnset) done = false;
        if (CountStreamsOrFields(Stream_Audio, kNone) != 0 && Streams[Stream_Audio].TimeStampEnd == kUnset) done = false;
        if (TotalFileSize != kAll && TotalFileSize > 0x20000 && previousStart < TotalFileSize - 0x10000) done = true;
        if (!previousKnown) done = true;
        if (done && ParseSpeedSetting < 1.0f) {
            FinishEarlyIfQuick();
        } else if (CurrentElementCode == 250) {
            // The size before a RealMedia tag is never reliable: find a tag from further back.
            SearchingLastTag = false;
            NeedsSync = true;
            SyncGiveUpOffset = TotalFileSize;
            const uint64_t span = HeaderLength + ElementLength + 0x10000;
            if (span <= TotalFileSize) RequestSeek(TotalFileSize - span);
        } else if (!done) {
            RequestSeek(previousStart);
        }
        return;
    }
    if (!VideoStillNeeded && !AudioStillNeeded && FrameRateDetected && TotalFileSize != kAll &&
        SatAdd(BufferFileOffset, 0x20000) < TotalFileSize && LibraryConfig::Instance().GetParseSpeed() < 1.0f) {
        MarkFilled();
        ResetAfterSeek();
        if (TotalFileSize >= 4) RequestSeek(TotalFileSize - 4);
        SearchingLastTag = true;
        WalkedBack = true;
    }
}

void File_Flv::JumpToLastTag() {
    if (static_cast<uint64_t>(PreviousTagSize) + 8 > TotalFileSize) {
        // The last size cannot be right: search a tag from 64 KiB before the end.
        SearchingLastTag = false;
        NeedsSync = true;
        SyncGiveUpOffset = TotalFileSize;
        if (TotalFileSize >= 0x10000) RequestSeek(TotalFileSize - 0x10000);
        return;
    }
    RequestSeek(TotalFileSize - PreviousTagSize - 8);
}

void File_Flv::ReadRealMediaTag() {
    ParserRegistryRow row;
    if (!ParserRegistry::FindByName(WideText(u"Rm"), row) || row.Create == nullptr) {
        SkipRest();
        return;
    }
    std::unique_ptr<File__Analyze> rm(row.Create());
    if (!rm) {
        SkipRest();
        return;
    }
    StartSubParser(rm.get(), TotalFileSize);
    if (DataLeft()) FeedSubParser(rm.get(), RestData(), RestSize());
    SkipRest();
    FinishSubParserAtEnd(rm.get());
    MergeStream(rm.get(), Stream_General, 0, 0, true);
    // The tag brings rates, texts and metadata; the file stays a Flash Video file.
    FillFieldByName(Stream_General, 0, "Format", u"Flash Video", true);
}

bool File_Flv::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t c = BufferCursor < length ? BufferCursor : length;
    while (length - c >= 15) {
        const uint8_t type = b[c + 4];
        if (type == 8 || type == 9) {
            const uint64_t size = (static_cast<uint64_t>(b[c + 5]) << 16) | (b[c + 6] << 8) | b[c + 7];
            const uint64_t end = SatAdd(SatAdd(BufferFileOffset, c), size + 15);
            if (end == TotalFileSize) break;
            if (end < TotalFileSize) {
                if (length < c + size + 30) {
                    BufferCursor = c;
                    return false;  // the next tag's type is not here yet
                }
                const uint8_t next = b[c + size + 19];
                if (next == 8 || next == 9) break;
            }
        }
        ++c;
    }
    BufferCursor = c;
    if (length - c < 15) return false;
    SyncFound = true;
    return true;
}

void File_Flv::ResetAfterSeek() {
    if (SearchingLastTag) return;
    for (StreamKind kind : {Stream_Video, Stream_Audio}) {
        Streams[kind].TimeStampEnd = kUnset;
        if (Streams[kind].Parser) Streams[kind].Parser->DropSyncAfterSeek();
    }
}

// ---- Finishing ----

void File_Flv::CompleteStreamFields() {
    // "videodatarate" is the video's rate even when the audio has none (VBR MP3 is written as
    // 0): it is not the file's, whose rate comes from its size and duration.

    if (VideoTimeStamps.size() >= 2) {
        std::vector<uint32_t> steps;
        steps.reserve(VideoTimeStamps.size() - 1);
        for (size_t k = 1; k < VideoTimeStamps.size(); ++k) steps.push_back(VideoTimeStamps[k] - VideoTimeStamps[k - 1]);
        std::sort(steps.begin(), steps.end());
        const double smallest = steps.front();
        const double largest = steps.back();
        if (largest > 0.9 * smallest && largest < 1.1 * smallest) {
            double mean = 0;
            if (VideoTimeStamps.size() > 30) {
                mean = static_cast<double>(static_cast<uint32_t>(VideoTimeStamps[30] - VideoTimeStamps[0])) / 30;
            } else {
                mean = static_cast<double>(static_cast<uint32_t>(VideoTimeStamps.back() - VideoTimeStamps.front())) /
                       static_cast<double>(VideoTimeStamps.size() - 1);
            }
            if (mean != 0) {
                FillFieldByName(Stream_Video, 0, "FrameRate", FormatFloat64(1000 / mean, 3), true);
                FillFieldByName(Stream_Video, 0, "FrameRate_Mode", u"CFR", true);
            }
        } else {
            FillFieldByName(Stream_Video, 0, "FrameRate_Mode", u"VFR", true);
        }
    }

    if (File__Analyze* video = Streams[Stream_Video].Parser.get()) {
        if (!video->StatusBits[IsFilled]) video->MarkFilled();
        MergeStream(video, Stream_Video, 0, 0, true);
    }
    if (File__Analyze* audio = Streams[Stream_Audio].Parser.get()) {
        if (!audio->StatusBits[IsFilled]) audio->MarkFilled();
        MergeStream(audio, Stream_Audio, 0, 0, true);
        const WideText format = GetFieldByName(Stream_Audio, 0, "Format");
        if (format == u"AAC" || format == u"MPEG Audio" || format == u"Vorbis") ClearFieldByName(Stream_Audio, 0, "BitDepth");
    }
    for (StreamKind kind : {Stream_Video, Stream_Audio}) {
        if (Streams[kind].TimeStampStart == kUnset || CountStreamsOrFields(kind, kNone) == 0) continue;
        const WideText delay = GetFieldByName(kind, 0, "Delay");
        // The meta data's delay may be any number: it and the sum stay within 64 bits.
        const int64_t base = delay.empty() ? 0 : WoxLib::SatFloatTo<int64_t>(delay.ParseFloat64());
        const int64_t start = Streams[kind].TimeStampStart;
        const int64_t sum = base > std::numeric_limits<int64_t>::max() - start ? std::numeric_limits<int64_t>::max() : base + start;
        FillFieldByName(kind, 0, "Delay", WoxLib::FormatInt64(sum), true);
        FillFieldByName(kind, 0, "Delay_Source", u"Container", true);
    }
}

void File_Flv::FinishStreamDuration(StreamKind kind) {
    FlvStreamRecord& record = Streams[kind];
    if (record.TimeStampEnd == kUnset || CountStreamsOrFields(kind, kNone) == 0) return;
    uint64_t end = record.TimeStampEnd;
    if (record.TimeStampGapCount != 0) {
        const uint64_t n = record.TimeStampGapCount;
        end += (record.TimeStampGapSum + n / 2) / n;  // the mean step, rounded half up
    }
    // The stream lasts from its first frame (its Delay) to the end of its last. A lone tag, or
    // tags that all stand at one time (a file cut after its first tag), tell no duration: the
    // frame rate or onMetaData's is taken then.
    const uint64_t start = record.TimeStampStart == kUnset ? 0 : record.TimeStampStart;
    LastStreamEnd = std::max(LastStreamEnd, end);
    if (end <= start) return;
    FillFieldByName(kind, 0, "Duration", FormatUInt64(end - start), true);
}

void File_Flv::FinalizeStreamFields() {
    FinishStreamDuration(Stream_Video);
    FinishStreamDuration(Stream_Audio);
    for (StreamKind kind : {Stream_Video, Stream_Audio}) {
        File__Analyze* parser = Streams[kind].Parser.get();
        if (parser == nullptr) continue;
        if (!parser->StatusBits[IsFinished]) FinishSubParserAtEnd(parser);
        // The tag times are the stream's duration; a parser's own comes from its frames at
        // a rate of its own (for AVC often only a bound on the rate).
        const WideText tagged = CountStreamsOrFields(kind, kNone) != 0 ? GetFieldByName(kind, 0, "Duration") : WideText();
        MergeStream(parser, kind, 0, 0, true);
        if (!tagged.empty()) FillFieldByName(kind, 0, "Duration", tagged, true);
    }
    // Every tag was read (no walk back from the end): the video holds the frames counted.
    if (!WalkedBack && Streams[Stream_Video].FrameTags != 0 && CountStreamsOrFields(Stream_Video, kNone) != 0)
        FillFieldByName(Stream_Video, 0, "FrameCount", FormatUInt64(Streams[Stream_Video].FrameTags), true);
    // The file lasts until its last stream ends, counted from 0 (a stream's own duration starts
    // at its first frame).
    if (LastStreamEnd != 0 && GetFieldByName(Stream_General, 0, "Duration").empty())
        FillFieldByName(Stream_General, 0, "Duration", FormatUInt64(LastStreamEnd), true);
    if (GetFieldByName(Stream_General, 0, "Duration").empty() && GetFieldByName(Stream_Video, 0, "Duration").empty() &&
        MetaDuration != 0) {
        FillFieldByName(Stream_General, 0, "Duration", FormatFloat64(MetaDuration, 0), true);
    }
    if (!SourceFileName.empty()) {
        for (FlvStreamRecord& record : Streams) record.Parser.reset();
    }
}

}  // namespace LumoraLib
