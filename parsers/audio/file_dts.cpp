// File_Dts: sync words of the four word forms, the conversion of the non-native forms, the
// element layer, the core frame header and body, and the frame counting.
#include "parsers/audio/file_dts.h"
#include "util/saturating.h"

#include <cstring>

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;

constexpr uint32_t kCoreSamplingRates[16] = {0,     8000,  16000, 32000, 0,     0,     11025, 22050,
                                             44100, 0,     0,     12000, 24000, 48000, 96000, 192000};
constexpr uint32_t kCoreBitRates[32] = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,  256000,  320000,  384000,
    448000,  512000,  576000,  640000,  754500,  960000,  1024000, 1152000, 1280000, 1344000, 1408000,
    1411200, 1472000, 1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
constexpr uint32_t kHdSamplingRates[16] = {8000,  16000, 32000,  64000,  128000, 22050, 44100, 88200,
                                           176400, 352800, 12000, 24000, 48000, 96000, 192000, 384000};

// The form a sync pattern at b (6 bytes) announces: 0 none, 1 16-bit big-endian, 2 16-bit
// little-endian, 3 14-bit big-endian, 4 14-bit little-endian, 5 DTS-HD extension substream.
int MatchSync(const uint8_t* b) {
    switch (b[0]) {
        case 0x7F: return b[1] == 0xFE && b[2] == 0x80 && b[3] == 0x01 && (b[4] & 0xFC) == 0xFC ? 1 : 0;
        case 0xFE: return b[1] == 0x7F && b[2] == 0x01 && b[3] == 0x80 && (b[5] & 0xFC) == 0xFC ? 2 : 0;
        case 0x1F:
            return b[1] == 0xFF && b[2] == 0xE8 && b[3] == 0x00 && (b[4] & 0xF7) == 0x07 && (b[5] & 0xF0) == 0xF0 ? 3 : 0;
        case 0xFF:
            return b[1] == 0x1F && b[2] == 0x00 && b[3] == 0xE8 && (b[4] & 0xF0) == 0xF0 && (b[5] & 0xF7) == 0x07 ? 4 : 0;
        case 0x64: return b[1] == 0x58 && b[2] == 0x20 && b[3] == 0x25 ? 5 : 0;
        default: return 0;
    }
}

const uint8_t kSyncWords[5][4] = {
    {0x7F, 0xFE, 0x80, 0x01}, {0xFE, 0x7F, 0x01, 0x80}, {0x1F, 0xFF, 0xE8, 0x00},
    {0xFF, 0x1F, 0x00, 0xE8}, {0x64, 0x58, 0x20, 0x25},
};

bool IsSyncWord(const uint8_t* b) {
    for (const auto& word : kSyncWords) {
        if (std::memcmp(b, word, 4) == 0) return true;
    }
    return false;
}

// Whether the `left` bytes (1 to 5) at b may be the start of a sync pattern.
bool IsSyncPrefix(const uint8_t* b, uint64_t left) {
    for (int form = 0; form < 5; ++form) {
        const uint64_t n = left < 4 ? left : 4;
        if (std::memcmp(b, kSyncWords[form], n) != 0) continue;
        if (left < 5) return true;
        switch (form) {
            case 0: if ((b[4] & 0xFC) == 0xFC) return true; break;
            case 2: if ((b[4] & 0xF7) == 0x07) return true; break;
            case 3: if ((b[4] & 0xF0) == 0xF0) return true; break;
            default: return true;
        }
    }
    return false;
}

bool Matches(const uint8_t* b, uint32_t word) {
    return (static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
            b[3]) == word;
}

}  // namespace

uint32_t DtsCoreSamplingRate(uint8_t sfreq) { return sfreq < 16 ? kCoreSamplingRates[sfreq] : 0; }
uint32_t DtsCoreBitRate(uint8_t rate) { return rate < 32 ? kCoreBitRates[rate] : 0; }
uint32_t DtsHdSamplingRate(uint8_t index) { return index < 16 ? kHdSamplingRates[index] : 0; }

File__Analyze* CreateFileDts() { return new File_Dts(); }

// ---- Construction ----

File_Dts::File_Dts() {
    ParserLabel = u"Dts";
    StreamIdPath.Widths[0] = 0;
    StreamIdPath.ParserIds[0] = 0xA0;
    FramesToParse = ParseSpeedSetting >= 0.3f ? 32 : 2;
    NeedsSync = true;
    IsElementaryInput = true;
    WantsFeederTiming = true;
    SyncGiveUpOffset = 32768;
}

File_Dts::~File_Dts() = default;

// ---- Sync ----

bool File_Dts::CheckLeadingSignature() {
    const uint64_t available = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    if (available < 4) return false;
    const uint8_t* b = BufferData + BufferCursor;
    if ((b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x01 && b[3] == 0xFD) || std::memcmp(b, "RIFF", 4) == 0) {
        // A program stream or a RIFF file: its own parser hands the DTS data over.
        if (!NeverStopEarly) {
            if (!StatusBits[IsFilled]) MarkFilled();
            if (ParseSpeedSetting != 1.0f) MarkFinished();
        }
        return false;
    }
    return true;
}

bool File_Dts::FindSync() {
    if (BufferData == nullptr) return false;
    while (BufferCursor <= BufferLength && BufferLength - BufferCursor >= 6) {
        const int form = MatchSync(BufferData + BufferCursor);
        if (form != 0 && (!ConvertedInput || form == 1 || form == 5)) {
            Is16BitWords = form == 1 || form == 2 || form == 5;
            IsBigEndian = form == 1 || form == 3 || form == 5;
            return true;
        }
        ++BufferCursor;
    }
    // Keep what may be the start of a sync pattern cut by the end of the buffer.
    while (BufferCursor < BufferLength && !IsSyncPrefix(BufferData + BufferCursor, BufferLength - BufferCursor)) {
        ++BufferCursor;
    }
    return false;
}

bool File_Dts::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    if (!IsSyncWord(BufferData + BufferCursor)) SyncFound = false;
    return true;
}

// ---- Non-native forms ----

void File_Dts::ConvertAndFeed(const uint8_t* data, uint64_t size) {
    const uint64_t group = Is16BitWords ? 2 : 8;
    const uint64_t total = size + CarryBytes;
    const uint64_t outSize = Is16BitWords ? total / 2 * 2 : total / 8 * 7;
    if (Converted.size() < outSize) Converted.resize(outSize);
    uint8_t* out = Converted.data();
    auto convert = [this, &out](const uint8_t* b) {
        if (Is16BitWords) {
            out[0] = b[1];
            out[1] = b[0];
            out += 2;
            return;
        }
        // Four words of 14 significant bits make 7 bytes.
        uint64_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t word = IsBigEndian ? (static_cast<uint32_t>(b[2 * k]) << 8 | b[2 * k + 1])
                                              : (static_cast<uint32_t>(b[2 * k + 1]) << 8 | b[2 * k]);
            bits = bits << 14 | (word & 0x3FFF);
        }
        for (int k = 6; k >= 0; --k) *out++ = static_cast<uint8_t>(bits >> (8 * k));
    };
    uint64_t i = 0;
    // The group the previous buffer cut goes first, so that words never straddle wrongly.
    if (CarryBytes != 0) {
        while (CarryBytes < group && i < size) Carry[CarryBytes++] = data[i++];
        if (CarryBytes < group) return;
        convert(Carry);
        CarryBytes = 0;
    }
    for (; i + group <= size; i += group) convert(data + i);
    while (i < size) Carry[CarryBytes++] = data[i++];
    const uint64_t produced = static_cast<uint64_t>(out - Converted.data());
    // Fed as a file of its own, not at this input's positions, which the conversion changes.
    if (produced != 0) NestedParser->FeedBuffer(Converted.data(), produced);
}

void File_Dts::ParseBufferChunk() {
    if (!NestedParser) {
        if (!SyncFound) EnsureSync();
        if (!SyncFound || StatusBits[IsFinished]) return;
        if (Is16BitWords && IsBigEndian) return;  // native: the element loop reads it
        NestedParser = std::make_unique<File_Dts>();
        NestedParser->FramesToParse = FramesToParse;
        NestedParser->ConvertedInput = true;
        // The converted stream has positions of its own: its size follows from the bytes
        // after the sync point when this input's size is that of the stream.
        uint64_t convertedSize = kAll;
        const uint64_t syncOffset = SatAdd(BufferFileOffset, BufferCursor);
        if (!IsNestedParser && TotalFileSize != kAll && TotalFileSize >= syncOffset) {
            const uint64_t rest = TotalFileSize - syncOffset;
            convertedSize = Is16BitWords ? rest / 2 * 2 : rest / 8 * 7;
        }
        StartSubParser(NestedParser.get(), convertedSize);
    }
    // Conversion starts at the first sync point and runs on without a break.
    const uint64_t start = BufferCursor < BufferLength ? BufferCursor : BufferLength;
    ElementCursor = 0;
    ConvertAndFeed(BufferData + start, BufferLength - start);
    ElementCursor = BufferLength - start;

    File_Dts& nested = *NestedParser;
    if (nested.StatusBits[IsFinished] && !nested.StatusBits[IsAccepted]) {
        // What looked like a sync word in another form was none.
        Reject();
        return;
    }
    if (!StatusBits[IsFilled] && nested.StatusBits[IsFilled]) {
        MarkAccepted();
        MarkFilled();
    }
    if (!StatusBits[IsFinished] && nested.StatusBits[IsFinished] && !NeverStopEarly) {
        if (!StatusBits[IsFilled]) MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

// ---- Elements ----

void File_Dts::ReadElementHeader() {
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t available = ElementLength < inBuffer ? ElementLength : inBuffer;
    if (available < 4) {
        DistrustElement();
        return;
    }
    if (Matches(BufferData + BufferCursor, 0x64582025)) {
        ReadExtensionSubstreamHeader();
    } else {
        ReadCoreHeader();
    }
}

void File_Dts::ReadCoreHeader() {
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t available = ElementLength < inBuffer ? ElementLength : inBuffer;
    FastBitReader r;
    r.Attach(BufferData + BufferCursor + 4, available - 4);
    r.SkipBits(6);  // FTYPE, SHORT
    const bool crcPresent = r.ReadUpTo8Bits(1) != 0;
    const uint8_t blocks = r.ReadUpTo8Bits(7);  // NBLKS
    const uint16_t fsize = r.ReadUpTo16Bits(14);
    const uint8_t amode = r.ReadUpTo8Bits(6);
    const uint8_t sfreq = r.ReadUpTo8Bits(4);
    const uint8_t rate = r.ReadUpTo8Bits(5);
    r.SkipBits(5);  // FixedBit, DYNF, TIMEF, AUXF, HDCD
    const uint8_t extAudioId = r.ReadUpTo8Bits(3);
    const bool extAudio = r.ReadUpTo8Bits(1) != 0;
    r.SkipBits(1);  // ASPF
    const uint8_t lff = r.ReadUpTo8Bits(2);
    r.SkipBits(1);  // HFLAG
    if (crcPresent) r.SkipBits(16);
    r.SkipBits(1);  // FILTS
    r.SkipBits(4);  // VERNUM
    r.SkipBits(2);  // CHIST
    const uint8_t pcmr = r.ReadUpTo8Bits(3);
    r.SkipBits(2);  // SUMF, SUMS
    r.SkipBits(8);  // DIALNORM or UNSPEC
    if (r.Overrun) {
        DistrustElement();
        return;
    }
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    const uint64_t headerBytes = 4 + r.BytesConsumed();
    // No real core frame is shorter than 96 bytes; a shorter size would leave the body
    // less room than its own scan needs. The sync word was a false one: search again from
    // the next byte.
    if (fsize < 95) {
        SyncFound = false;
        element.Code = 2;
        SetElementLength(1);
        return;
    }
    FrameSize = static_cast<uint16_t>(fsize + 1);
    SamplesPerFrame = static_cast<uint16_t>((blocks + 1) * 32);
    Amode = amode;
    Sfreq = sfreq;
    Rate = rate;
    ExtAudioId = extAudioId;
    ExtAudio = extAudio;
    Lff = lff;
    BitDepthCode = static_cast<uint8_t>(pcmr >> 1);
    EsFlag = (pcmr & 1) != 0;
    element.Code = 0;
    ElementCursor = headerBytes;
    SetElementLength(FrameSize);
}

void File_Dts::ReadElementBody() {
    if (CurrentElementCode == 2) return;
    const uint64_t total = SatAdd(HeaderLength, ElementLength);
    // A frame cut by the end of the input is not counted.
    if (total < (CurrentElementCode == 0 ? uint64_t(FrameSize) : uint64_t(SubstreamSize))) {
        ElementCursor = ElementLength;
        return;
    }
    if (SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) == TotalFileSize) FramesToParse = FramesParsed;
    if (CurrentElementCode == 0 || !CoreSeen) CountFrame();
    if (StatusBits[IsFilled]) {
        ElementCursor = ElementLength;
        return;
    }
    if (CurrentElementCode == 0) {
        ReadCoreFrame();
    } else {
        ReadExtensionSubstream();
    }
    ElementCursor = ElementLength;
}

void File_Dts::CountFrame() {
    if (FramesParsed == 0) FirstPresentationTime = CurrentTiming.PresentationTime;
    ++FramesParsed;
    ++FramesInChunk;
    const double rate = ComputeBitRate(false);
    if (rate <= 0) return;
    const double bytes = static_cast<double>(SatAdd(HeaderLength, ElementLength));
    const uint64_t duration = WoxLib::SatFloatTo<uint64_t>(bytes * 8 / rate * 1000000000.0 + 0.5);
    CurrentTiming.Duration = duration;
    if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) CurrentTiming.DecodeTime += duration;
    if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime != FrameTiming::kNoValue
                                             ? CurrentTiming.DecodeTime
                                             : CurrentTiming.PresentationTime + duration;
    }
}

void File_Dts::FillAfterBudget() {
    if (!IsElementIntact() || CountStreamsOrFields(Stream_Audio, kAll) != 0 || FramesParsed < FramesToParse) return;
    MarkAccepted();
    MarkFilled();
    if (!IsNestedParser && ParseSpeedSetting < 1.0f) FinishEarlyIfQuick();
}

void File_Dts::ReadCoreFrame() {
    CoreSeen = true;
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t length = ElementLength < inBuffer ? ElementLength : inBuffer;
    const uint8_t* body = BufferData + BufferCursor;
    if (ExtAudio && length >= 4) {
        const bool wantXch = ExtAudioId == 0 || ExtAudioId == 3;
        const bool wantXxch = ExtAudioId == 6;
        const bool wantX96 = ExtAudioId == 2 || ExtAudioId == 3;
        uint64_t xch = kAll, xxch = kAll, x96 = kAll;
        for (uint64_t p = 0; p + 4 <= length; ++p) {
            const uint8_t* b = body + p;
            if (wantXch && Matches(b, 0x5A5A5A5A)) xch = p;
            if (wantXxch && Matches(b, 0x47004A03)) xxch = p;
            if (wantX96 && Matches(b, 0x1D95F262)) x96 = p;
        }
        // Each extension is read at its own sync word; one that is not there changes nothing.
        FastBitReader r;
        if (x96 != kAll) {
            r.Attach(body + x96 + 4, length - x96 - 4);
            r.SkipBits(16);  // FSIZE96, REVNO
            if (!r.Overrun) {
                X96RateIndex = 14;
                Profile = u"96/24";
            }
        }
        if (xch != kAll) {
            r.Attach(body + xch + 4, length - xch - 4);
            r.SkipBits(10);  // XChFSIZE
            const uint8_t amode = r.ReadUpTo8Bits(4);
            if (!r.Overrun) EsChannels = amode;
        }
        if (xxch != kAll) {
            r.Attach(body + xxch + 4, length - xxch - 4);
            r.SkipBits(8);
            const uint8_t channels = r.ReadUpTo8Bits(2);
            r.SkipBits(6);
            if (!r.Overrun) EsChannels = channels;
        }
    }
    FillAfterBudget();
}

// ---- Bit rate ----

double File_Dts::ComputeBitRate(bool includeExtension) const {
    const bool express = Profile == u"Express";
    if ((!CoreSeen || Rate >= 29) && !express) return 0;
    uint64_t rate = express || !CoreSeen ? 0 : DtsCoreBitRate(Rate);
    if (includeExtension && HdFrameDurationCode != 0xFF && HdMaxSampleRate < 16) {
        static const uint8_t kShift[16] = {7, 8, 9, 10, 11, 8, 9, 10, 11, 12, 7, 8, 9, 10, 11, 12};
        const uint64_t samples = static_cast<uint64_t>(HdFrameDurationCode) << kShift[HdMaxSampleRate];
        if (samples != 0) rate += uint64_t(DtsHdSamplingRate(HdMaxSampleRate)) * SubstreamSize * 8 / samples;
    }
    return static_cast<double>(rate);
}

}  // namespace LumoraLib
