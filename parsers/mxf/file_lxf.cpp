// File_Lxf: sync, packet headers and their blocks, metadata, sub-parsers and the totals.
#include "parsers/mxf/file_lxf.h"

#include <bitset>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/video/file_mpegv.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint8_t kMagic[8] = {'L', 'E', 'I', 'T', 'C', 'H', 0, 0};
constexpr uint64_t kSyncBytes = 20;  // the magic and the fields up to the packet type
constexpr uint64_t kVideoBlockCode = 0x10100;
constexpr uint64_t kAudioBlockCode = 0x10200;
constexpr uint64_t kSkippedCode = 0x20000;  // a damaged header: nothing to parse

using WoxLib::SatAdd;
using WoxLib::SatMul;

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// a / b rounded half up; b must not be 0.
uint64_t DivideRounded(uint64_t a, uint64_t b) { return a / b + (a % b >= b - a % b ? 1 : 0); }

}  // namespace

File__Analyze* CreateFileLxf() { return new File_Lxf(); }

File_Lxf::File_Lxf() {
    ParserLabel = u"LXF";
    StreamIdPath.ParserIds[0] = 14;
    StreamIdPath.Widths[0] = 4;
    NeedsSync = true;
    SyncSearchLimit = kAll;
}

File_Lxf::~File_Lxf() = default;

uint64_t File_Lxf::UnitsToNs(uint64_t units) {
    const uint64_t whole = SatMul(units / 720, 1000000);
    return SatAdd(whole, ((units % 720) * 1000000 + 360) / 720);
}

bool File_Lxf::IsDvFrameSize(uint64_t size) {
    switch (size) {
        case 120000: case 144000:  // DV25, 525 and 625 lines
        case 240000: case 288000:  // DV50
        case 480000: case 576000:  // DVCPRO HD
            return true;
        default:
            return false;
    }
}

bool File_Lxf::PendingBlock(const std::vector<uint64_t>& sizes, uint64_t& index) {
    if (index == kUnknown) return false;
    while (index < sizes.size() && sizes[index] == 0) ++index;
    return index < sizes.size();
}

File__Analyze* File_Lxf::CreateRegisteredParser(const char16_t* name) {
    return ParserRegistry::CreateByName(WoxLib::WideText(name));
}

// ---- Sync ----

bool File_Lxf::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t c = BufferCursor < length ? BufferCursor : length;
    while (length - c >= sizeof(kMagic)) {
        const void* found = std::memchr(b + c, 'L', static_cast<size_t>(length - c - sizeof(kMagic) + 1));
        if (found == nullptr) {
            c = length - sizeof(kMagic) + 1;
            break;
        }
        c = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - b);
        if (std::memcmp(b + c, kMagic, sizeof(kMagic)) != 0) {
            ++c;
            continue;
        }
        BufferCursor = c;
        if (length - c < kSyncBytes) return false;  // the rest of the magic's fields is not here
        SyncFound = true;
        if (!StatusBits[IsAccepted]) {
            MarkAccepted();
            FillFieldByName(Stream_General, 0, "Format", u"LXF", true);
            if (PerFileConfig != nullptr) BufferSizeHint = PerFileConfig->GetBufferSizeHintPointer();
            MaxHeldBytes = 0x1000000;
        }
        return true;
    }
    // Keep what may be the start of a magic cut by the end of the buffer.
    while (c < length && std::memcmp(b + c, kMagic, static_cast<size_t>(length - c)) != 0) ++c;
    BufferCursor = c;
    LimitResync();
    return false;
}

bool File_Lxf::ConfirmSync() {
    // Inside a packet come its blocks, not headers.
    if (ElementDepth != 0) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 16) return false;
    if (std::memcmp(BufferData + BufferCursor, kMagic, sizeof(kMagic)) != 0) SyncFound = false;
    return true;
}

bool File_Lxf::CanReadElementHeader() {
    if (ElementDepth != 0) return true;
    return BufferData != nullptr && BufferCursor <= BufferLength && BufferLength - BufferCursor >= kHeaderSize;
}

// ---- Packets and blocks ----

void File_Lxf::ReadElementHeader() {
    auto setCode = [this](uint64_t code) {
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = code;
    };
    // The element and its header level are open: deeper than 2 is a block of a packet.
    if (ElementDepth > 2) {
        if (PendingBlock(VideoSizes, VideoIndex)) {
            setCode(kVideoBlockCode + VideoIndex);
            SetElementLength(VideoSizes[VideoIndex]);
            ++VideoIndex;
        } else if (PendingBlock(AudioSizes, AudioIndex)) {
            setCode(kAudioBlockCode + AudioIndex);
            SetElementLength(AudioSizes[AudioIndex]);
            ++AudioIndex;
        } else {
            setCode(kSkippedCode);  // bytes of the packet after its blocks
            SetElementLength(kAll);
        }
        return;
    }
    if (BufferData == nullptr || BufferLength - BufferCursor < kHeaderSize || ElementLength < kHeaderSize) {
        DistrustElement();
        return;
    }

    const uint8_t* h = BufferData + BufferCursor;
    const uint32_t type = Le32(h + 16);
    const uint64_t t = Le64(h + 24);
    const uint64_t d = Le64(h + 32);
    uint64_t payload = 0;
    uint64_t frameSize = 0;
    uint64_t ancillarySize = 0;
    size_t channels = 0;
    uint64_t blockSize = 0;
    if (type == 0) {
        frameSize = Le64(h + 44);
        ancillarySize = Le64(h + 52);
        if (ancillarySize >= 65536) ancillarySize = 0;
        payload = SatAdd(ancillarySize, frameSize);
    } else if (type == 1) {
        channels = std::bitset<32>(Be32(h + 44)).count();
        blockSize = Le32(h + 48);
        payload = SatMul(blockSize, channels);
    } else if (type == 2) {
        payload = SatAdd(Le32(h + 44), Le32(h + 48));
    }
    ElementCursor = kHeaderSize;
    // The blocks of the packet before are all opened; the sizes of the last packet of each
    // type stay known.
    VideoIndex = kUnknown;
    AudioIndex = kUnknown;

    if (payload > kMaxPayload) {
        // No packet is this large: the header is damaged. Nothing of it is taken, and the next
        // magic is searched for after it.
        setCode(kSkippedCode);
        SetElementLength(kHeaderSize);
        SyncFound = false;
        return;
    }

    Version = Le32(h + 8);
    if (type == 0) {
        const uint32_t bits = Be32(h + 40);
        VideoFormat = static_cast<uint8_t>(bits >> 28);
        const uint32_t w = (bits >> 18) & 0x7;
        const uint32_t m = (bits >> 8) & 0x3;
        VideoSizes = {ancillarySize, frameSize};
        uint64_t p = t;
        if (w > 1) {
            if (m == 2) p = SatAdd(t, SatMul(w, d));
            else if (m != 3) p = SatAdd(t, d);
        }
        CurrentTiming.DecodeTime = UnitsToNs(t);
        CurrentTiming.Duration = UnitsToNs(d);
        CurrentTiming.PresentationTime = UnitsToNs(p);
        if (VideoStart == kUnknown) VideoStart = t;
        VideoEnd = t <= kAll - d ? t + d : kUnknown;  // an end that does not fit is unknown
        VideoFrameDuration = d;
    } else if (type == 1) {
        AudioSampleSize = h[40] >> 2;
        AudioSizes.assign(channels, blockSize);
        CurrentTiming.DecodeTime = UnitsToNs(t);
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
        CurrentTiming.Duration = UnitsToNs(d);
        if (AudioStart == kUnknown) AudioStart = t;
        AudioEnd = t <= kAll - d ? t + d : kUnknown;
        AudioPacketDuration = d;
    } else if (type == 2) {
        HeaderSizes = {Le32(h + 44), Le32(h + 48)};
    }

    if (BufferSizeHint != nullptr && BufferCursor + kHeaderSize + payload > BufferLength) {
        // Ask the reader for this whole packet and the next header at once.
        const uint64_t wish = BufferCursor + payload + 2 * kHeaderSize;
        if (*BufferSizeHint < wish) *BufferSizeHint = wish;
    }
    setCode(type);
    SetElementLength(kHeaderSize + payload);
}

void File_Lxf::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    if (code == 0 || code == 1) {
        if (code == 0) VideoIndex = 0;
        else AudioIndex = 0;
        DescendIntoElement = true;
        return;
    }
    if (code == 2) {
        ParseHeaderPacket();
        return;
    }
    if ((code & ~0xFFull) == kVideoBlockCode) {
        ParseVideoBlock(code & 0xFF);
    } else if ((code & ~0xFFull) == kAudioBlockCode) {
        ParseAudioChannel(code & 0xFF);
    }
}

void File_Lxf::ParseHeaderPacket() {
    const uint8_t* p = BufferData != nullptr ? BufferData + BufferCursor : nullptr;
    const uint64_t size = p != nullptr ? ElementLength : 0;
    // Section 0 is skipped as 120 bytes whatever its announced size.
    constexpr uint64_t kSection0 = 120;
    if (HeaderSizes.size() == 2 && size > kSection0) {
        uint64_t section1 = HeaderSizes[1];
        if (section1 > size - kSection0) section1 = size - kSection0;
        ParseMetadataSection(p + kSection0, section1);
    }
    ElementCursor = ElementLength;
    HeaderSizes.clear();
    OverheadBytes = SatAdd(size, kHeaderSize);
}

void File_Lxf::ParseMetadataSection(const uint8_t* data, uint64_t size) {
    uint64_t at = 0;
    for (uint64_t item = 0; at < size; ++item) {
        uint64_t length = data[at++];
        if (length > size - at) length = size - at;
        const uint8_t* v = data + at;
        WideText text;
        switch (item) {
            case 1:
                text.AssignUtf8Counted(reinterpret_cast<const char*>(v), static_cast<size_t>(length));
                if (text.empty()) text.AssignLocalCounted(reinterpret_cast<const char*>(v), static_cast<size_t>(length));
                FillFieldByName(Stream_General, 0, "Encoded_Library", text, true);
                break;
            case 7:
                text.AssignUtf16LE(v, static_cast<size_t>(length & ~1ull));
                FillFieldByName(Stream_General, 0, "ServiceName", text, true);
                break;
            case 12:
                text.AssignUtf16LE(v, static_cast<size_t>(length & ~1ull));
                FillFieldByName(Stream_General, 0, "Title", text, true);
                break;
            default:
                break;
        }
        at += length;
    }
}

void File_Lxf::ParseVideoBlock(uint64_t index) {
    ElementCursor = ElementLength;
    if (StopFeedingVideo || index >= VideoSizes.size()) return;
    const uint64_t size = VideoSizes[index];
    if (VideoParsers.size() <= index) VideoParsers.resize(index + 1);
    SubParserEntry& entry = VideoParsers[index];
    ElementCursor = 0;

    if (IsDvFrameSize(size)) {
        if (!entry.Parser) {
            auto dv = std::make_unique<File_DvDif>();
            dv->AudioInContainer = true;  // the audio travels in the audio packets
            entry.Parser = std::move(dv);
            StartSubParser(entry.Parser.get(), TotalFileSize);
            ++ParsersToFill;
        }
        FeedElementToSubParser(entry.Parser.get());
    } else if (index == 0) {
        SkipBytes(3);
        entry.Size = VideoSizes[0];
        if (!entry.Parser) {
            entry.Parser.reset(CreateRegisteredParser(u"Ancillary"));
            if (auto* ancillary = dynamic_cast<File_Ancillary*>(entry.Parser.get())) {
                // The block belongs to its frame: captions are decoded as they come.
                ancillary->FeedCdpImmediately = true;
            }
            if (entry.Parser) {
                entry.Parser->NeedsSync = true;
                StartSubParser(entry.Parser.get(), TotalFileSize);
                ++ParsersToFill;
            }
        }
        if (entry.Parser) {
            entry.Parser->CurrentTiming = CurrentTiming;
            FeedElementToSubParser(entry.Parser.get());
        }
    } else {
        if (!entry.Parser) {
            entry.Parser.reset(CreateRegisteredParser(u"Mpegv"));
            // Each video block is one whole frame.
            if (auto* mpegv = dynamic_cast<File_Mpegv*>(entry.Parser.get())) mpegv->FramesAreComplete = true;
            if (entry.Parser) {
                StartSubParser(entry.Parser.get(), TotalFileSize);
                ++ParsersToFill;
            } else {
                // Without its parser the track is still a video stream of the container.
                entry.Parser = std::make_unique<File__Analyze>();
                StartSubParser(entry.Parser.get(), TotalFileSize);
                entry.Parser->MarkAccepted();
                entry.Parser->AddStream(Stream_Video);
                entry.Parser->MarkFilled();
                entry.Inert = true;
            }
        }
        if (!entry.Inert) FeedElementToSubParser(entry.Parser.get());
    }
    ElementCursor = ElementLength;
    if (entry.Parser && entry.Parser->StatusBits[IsFilled] && ParsersToFill != 0) --ParsersToFill;

    if (index == 1 && IsElementIntact()) {
        ++FramesParsed;
        // A quick parse has seen enough after a few frames; a full parse reads every frame, so
        // its sub-parsers are merged only at the end.
        if (FramesParsed > 6 && ParsersToFill == 0 && !StatusBits[IsFilled] &&
            LibraryConfig::Instance().GetParseSpeed() < 1.0f) {
            EndBeginScan();
        }
    }
}

// The quick parse has read enough at the start: as much again is read at the end of the file.
void File_Lxf::EndBeginScan() {
    MarkFilled();
    StopFeedingVideo = true;
    const uint64_t position = BufferFileOffset + BufferCursor;
    if (TotalFileSize != kAll && TotalFileSize / 2 >= position) {
        RequestSeek(TotalFileSize - position);
        SyncFound = false;
        ResetAfterSeek();
    }
}

// Bytes searched for a magic count against the reach of a quick parse as packets do: a body of
// zeros (space kept for a recording, a damaged copy) would otherwise be searched to its end.
// 64 MiB into the file the search ends the begin scan as the first frames would.
void File_Lxf::LimitResync() {
    constexpr uint64_t kQuickReach = 0x4000000;
    if (ParseSpeedSetting >= 1.0f || IsNestedParser || !StatusBits[IsAccepted] || StatusBits[IsFilled] ||
        BufferFileOffset + BufferCursor < kQuickReach) {
        return;
    }
    EndBeginScan();
}

void File_Lxf::ParseAudioChannel(uint64_t channel) {
    ElementCursor = ElementLength;
    if (channel >= AudioSizes.size()) return;
    if (AudioParsers.size() <= channel) AudioParsers.resize(channel + 1);
    SubParserEntry& entry = AudioParsers[channel];
    if (entry.Parser) return;
    entry.Size = AudioSizes[channel];
    entry.Parser = std::make_unique<File__Analyze>();
    File__Analyze& audio = *entry.Parser;
    StartSubParser(&audio, TotalFileSize);
    audio.MarkAccepted();
    audio.AddStream(Stream_Audio);
    // A span of 0 (or one that runs backwards) gives no rate.
    if (AudioStart != kUnknown && AudioEnd != kUnknown && AudioEnd > AudioStart) {
        audio.FillFieldByName(Stream_Audio, 0, "BitRate", FormatUInt64(SatMul(entry.Size, 5760000) / (AudioEnd - AudioStart)));
    }
    audio.FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    audio.FillFieldByName(Stream_Audio, 0, "Format", u"PCM");
    audio.FillFieldByName(Stream_Audio, 0, "SamplingRate", u"48000");
    audio.FillFieldByName(Stream_Audio, 0, "Channel(s)", u"1");
    audio.FillFieldByName(Stream_Audio, 0, "BitDepth", FormatUInt64(AudioSampleSize));
    audio.MarkFilled();
}

// ---- Fill and finish ----

void File_Lxf::MergeSubParser(File__Analyze* sub) {
    if (sub == nullptr) return;
    FinishSubParserAtEnd(sub);
    const bool mergeMono = PerFileConfig != nullptr && PerFileConfig->GetAudioMergeMonoStreams();
    if (sub->CountStreamsOrFields(Stream_Audio) != 0 && mergeMono) {
        if (CountStreamsOrFields(Stream_Audio) != 0) return;
        MergeAllStreams(sub);
        // The channels of the last audio packet (of the channels met, when that is unknown).
        const uint64_t channels = !AudioSizes.empty() ? AudioSizes.size() : AudioParsers.size();
        FillFieldByName(Stream_Audio, 0, "Channel(s)", FormatUInt64(channels), true);
        const uint64_t rate = GetFieldByName(Stream_Audio, 0, "BitRate").ParseUInt64();
        if (rate != 0) FillFieldByName(Stream_Audio, 0, "BitRate", FormatUInt64(SatMul(rate, channels)), true);
        return;
    }
    MergeAllStreams(sub);
}

void File_Lxf::CompleteStreamFields() {
    WideText version = u"Version ";
    version += FormatUInt64(Version);
    FillFieldByName(Stream_General, 0, "Format_Version", version, true);
    for (SubParserEntry& entry : VideoParsers) MergeSubParser(entry.Parser.get());
    for (SubParserEntry& entry : AudioParsers) MergeSubParser(entry.Parser.get());
    if (!VideoParsers.empty()) FillFieldByName(Stream_Video, 0, "CodecID", FormatUInt64(VideoFormat), true);
}

void File_Lxf::FinalizeStreamFields() {
    // Durations and counts come from the time stamps; packet durations of 0, a span of 0 and a
    // span that runs backwards (time stamps that decrease) leave them unknown.
    if (AudioStart != kUnknown && AudioEnd != kUnknown && AudioEnd >= AudioStart) {
        const uint64_t span = AudioEnd - AudioStart;
        const uint64_t count = CountStreamsOrFields(Stream_Audio);
        const bool packetsKnown = AudioPacketDuration != 0 && AudioPacketDuration != kUnknown;
        const uint64_t packets = packetsKnown ? DivideRounded(span, AudioPacketDuration) : 0;
        for (uint64_t a = 0; a < count; ++a) {
            if (span != 0) FillFieldByName(Stream_Audio, a, "Duration", FormatUInt64(DivideRounded(span, 720)), true);
            if (packetsKnown) FillFieldByName(Stream_Audio, a, "FrameCount", FormatUInt64(packets), true);
        }
        OverheadBytes = SatAdd(OverheadBytes, SatMul(packets, kHeaderSize));
    }
    uint64_t frames = 0;
    if (VideoStart != kUnknown && VideoEnd != kUnknown && VideoEnd >= VideoStart) {
        const uint64_t span = VideoEnd - VideoStart;
        const uint64_t count = CountStreamsOrFields(Stream_Video);
        for (uint64_t v = 0; v < count && span != 0; ++v) {
            FillFieldByName(Stream_Video, v, "Duration", FormatUInt64(DivideRounded(span, 720)), true);
        }
        if (VideoFrameDuration != 0 && VideoFrameDuration != kUnknown) frames = DivideRounded(span, VideoFrameDuration);
        OverheadBytes = SatAdd(OverheadBytes, SatMul(frames, kHeaderSize));
    }
    if (CountStreamsOrFields(Stream_Video) == 1 && GetFieldByName(Stream_Video, 0, "BitRate").empty()) {
        for (const SubParserEntry& entry : VideoParsers) {
            if (entry.Size != kUnknown) OverheadBytes = SatAdd(OverheadBytes, SatMul(frames, entry.Size));
        }
        for (size_t c = 0; c < AudioParsers.size(); ++c) {
            if (AudioParsers[c].Size == kUnknown) continue;
            const uint64_t packets = GetFieldByName(Stream_Audio, c, "FrameCount").ParseUInt64();
            OverheadBytes = SatAdd(OverheadBytes, SatMul(packets, AudioParsers[c].Size));
        }
        FillFieldByName(Stream_General, 0, "StreamSize", FormatUInt64(OverheadBytes), true);
        if (TotalFileSize != kAll && TotalFileSize >= OverheadBytes) {
            FillFieldByName(Stream_Video, 0, "StreamSize", FormatUInt64(TotalFileSize - OverheadBytes), true);
        }
    }
}

void File_Lxf::ResetAfterSeek() {
    VideoSizes.clear();
    AudioSizes.clear();
    VideoIndex = kUnknown;
    AudioIndex = kUnknown;
    for (SubParserEntry& entry : VideoParsers) {
        if (entry.Parser) entry.Parser->DropSyncAfterSeek();
    }
    for (SubParserEntry& entry : AudioParsers) {
        if (entry.Parser) entry.Parser->DropSyncAfterSeek();
    }
}

}  // namespace LumoraLib
