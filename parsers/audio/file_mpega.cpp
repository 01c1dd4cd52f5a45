// File_Mpega: frame headers, synchronisation, acceptance and the per-frame walk.
#include "parsers/audio/file_mpega.h"
#include "util/saturating.h"

#include <cstring>

namespace LumoraLib {

namespace {


using WoxLib::SatAdd;

// [Id][SamplingFrequencyIndex]
constexpr uint32_t kSamplingRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

// [Id][Layer][BitRateIndex], kbit/s. MPEG-2 and 2.5 share their tables; their layers 2 and
// 3 share the low-rate column.
constexpr uint32_t kBitRates[4][4][16] = {
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {{0}, {0}, {0}, {0}},
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};

// [Id][Layer]
constexpr uint32_t kFrameFactors[4][4] = {{0, 72, 144, 12}, {0, 0, 0, 0}, {0, 72, 144, 12}, {0, 144, 144, 12}};
// [Layer]: layer 1 counts in 4-byte slots.
constexpr uint32_t kSlotSizes[4] = {0, 1, 1, 4};

uint64_t RoundedDivision(uint64_t numerator, uint64_t denominator) {
    return denominator == 0 ? 0 : (numerator + denominator / 2) / denominator;
}

}  // namespace

// ---- Frame header ----

MpegAudioHeader MpegAudioHeader::FromBytes(const uint8_t* b) {
    MpegAudioHeader h;
    h.Id = (b[1] >> 3) & 0x03;
    h.Layer = (b[1] >> 1) & 0x03;
    h.ProtectionAbsent = (b[1] & 0x01) != 0;
    h.BitRateIndex = b[2] >> 4;
    h.SamplingFrequencyIndex = (b[2] >> 2) & 0x03;
    h.Padding = (b[2] & 0x02) != 0;
    h.Mode = b[3] >> 6;
    h.ModeExtension = (b[3] >> 4) & 0x03;
    h.Copyright = (b[3] & 0x08) != 0;
    h.Original = (b[3] & 0x04) != 0;
    h.Emphasis = b[3] & 0x03;
    return h;
}

uint32_t MpegAudioHeader::SamplingRate() const { return kSamplingRates[Id][SamplingFrequencyIndex]; }
uint32_t MpegAudioHeader::BitRateKbps() const { return kBitRates[Id][Layer][BitRateIndex]; }

uint32_t MpegAudioHeader::SamplesPerFrame() const {
    if (Layer == 3) return 384;
    if (Layer == 1 && Id != 3) return 576;
    return 1152;
}

uint32_t MpegAudioHeader::FrameLengthWithoutPadding() const {
    const uint32_t rate = SamplingRate();
    const uint32_t factor = kFrameFactors[Id][Layer];
    const uint32_t bitRate = BitRateKbps();
    const uint32_t slot = kSlotSizes[Layer];
    if (rate == 0 || factor == 0 || bitRate == 0 || slot == 0) return 0;
    return bitRate * factor * 1000 / rate * slot;
}

uint32_t MpegAudioHeader::FrameLength() const {
    const uint32_t rate = SamplingRate();
    const uint32_t factor = kFrameFactors[Id][Layer];
    const uint32_t bitRate = BitRateKbps();
    const uint32_t slot = kSlotSizes[Layer];
    if (rate == 0 || factor == 0 || bitRate == 0 || slot == 0) return 0;
    return (bitRate * factor * 1000 / rate + (Padding ? 1 : 0)) * slot;
}

bool IsMpegAudioCandidate(const uint8_t* b) {
    return b[0] == 0xFF && b[1] >= 0xE0 && b[2] < 0xF0 && ((b[2] >> 2) & 0x03) != 3;
}

uint32_t MpegAudioFrameLengthAt(const uint8_t* b) {
    if (!IsMpegAudioCandidate(b)) return 0;
    uint8_t four[4] = {b[0], b[1], b[2], 0};
    return MpegAudioHeader::FromBytes(four).FrameLength();
}

// ---- Construction ----

File_Mpega::File_Mpega() : File__Tags_Helper(this) {
    ParserLabel = u"Mpega";
    FramesToParse = ParseSpeedSetting >= 0.5f ? 128 : ParseSpeedSetting >= 0.3f ? 32 : 4;
    NeedsSync = true;
    SyncGiveUpOffset = 65536;
    WantsFeederTiming = true;
    IsElementaryInput = true;
}

File_Mpega::~File_Mpega() = default;

// ---- File header ----

bool File_Mpega::CheckLeadingSignature() {
    const uint64_t available = BufferData != nullptr && BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (available < 8) return TotalFileSize < 8;
    const uint8_t* b = BufferData + BufferCursor;
    auto starts = [b](const char* signature, size_t n) { return std::memcmp(b, signature, n) == 0; };
    if (starts("RIFF", 4) || starts("FWS", 3) || starts("FLV", 3) || starts("\x7F" "ELF", 4) || starts("DPG0", 4) ||
        starts("\x30\x26\xB2\x75", 4) || starts("MZ", 2) || starts("\x00\x00\x01\xBA", 4) ||
        starts("\x00\x00\x01\xB3", 4) || starts("\x00\x00\x01\x00", 4) || starts("DLG V1.0", 8)) {
        Reject();
        return false;
    }
    return true;
}

// ---- Synchronisation ----

bool File_Mpega::EndsAudio(uint64_t position) const {
    if (IsNestedParser && position == BufferLength) return true;
    const uint64_t end = AudioEndOffset();
    return end != kNone && SatAdd(BufferFileOffset, position) == end;
}

bool File_Mpega::FindSync() {
    if (BufferData == nullptr) return false;
    const uint8_t* b = BufferData;
    const uint64_t length = BufferLength;
    uint64_t c = BufferCursor;

    auto accept = [this, &c]() {
        BufferCursor = c;
        if (!StatusBits[IsAccepted]) MarkAccepted();
        return true;
    };
    // -1: wait for more data, 1: a tag or the end of the audio begins here, 0: neither.
    // -2: the frame before ran past the end of the audio (into the trailing tags or beyond
    // the file), so it was no frame.
    auto tagAt = [this](uint64_t position) {
        bool tag = false;
        if (!CheckTagsAt(tag, position)) return -1;
        const uint64_t end = AudioEndOffset();
        if (!IsNestedParser && end != kNone && SatAdd(BufferFileOffset, position) > end) return -2;
        return tag ? 1 : 0;
    };
    // A single frame header is a weak sign (two bytes of sync in any data): one frame that
    // ends where the audio or a tag ends counts only when it is the first thing of the
    // audio, where nothing was passed over to find it, or in a stream known to be one.
    auto atAudioStart = [this](uint64_t position) {
        return IsNestedParser || StatusBits[IsAccepted] || SatAdd(BufferFileOffset, position) == LeadingTagsSize;
    };

    while (length - c >= 4) {
        // Tags before (or instead of) the frames are passed over here.
        BufferCursor = c;
        if (!ParseTags()) return false;
        if (BufferCursor != c) {
            c = BufferCursor;
            continue;
        }

        if (!IsMpegAudioCandidate(b + c)) {
            if (FramesParsed == 0 && std::memcmp(b + c, "\x00\x00\x01\xBA", 4) == 0 && ++PackStartCount >= 2) {
                // A program stream, not an audio stream.
                Reject();
                return false;
            }
            ++c;
            continue;
        }
        const uint64_t s1 = MpegAudioFrameLengthAt(b + c);
        if (s1 == 0) {
            ++c;
            continue;
        }
        const uint64_t second = c + s1;
        if (EndsAudio(second)) {
            if (atAudioStart(c)) return accept();
            ++c;
            continue;
        }
        if (length < second || length - second < 4) {
            if (!IsNestedParser && TotalFileSize != kNone &&
                SatAdd(BufferFileOffset, SatAdd(second, 4)) > TotalFileSize) {
                ++c;  // the frame runs past the end of the file
                continue;
            }
            BufferCursor = c;
            return false;
        }
        int tag = tagAt(second);
        if (tag == -1) {
            BufferCursor = c;
            return false;
        }
        if (tag == -2) {
            ++c;
            continue;
        }
        if (tag > 0 || EndsAudio(second)) {
            if (atAudioStart(c)) return accept();
            ++c;
            continue;
        }

        if (!IsMpegAudioCandidate(b + second)) {
            // A VBRI frame: zeros after the header, then the VBRI signature.
            bool vbri = false;
            for (uint64_t q = c + 3; q + 4 <= second; ++q) {
                if (b[q] == 0) continue;
                vbri = std::memcmp(b + q, "VBRI", 4) == 0;
                break;
            }
            if (vbri) return accept();
            ++c;
            continue;
        }
        const uint64_t s2 = MpegAudioFrameLengthAt(b + second);
        if (s2 == 0) {
            ++c;
            continue;
        }
        const uint64_t third = second + s2;
        if (EndsAudio(third)) return accept();
        if (length < third || length - third < 4) {
            BufferCursor = c;
            return false;
        }
        tag = tagAt(third);
        if (tag == -1) {
            BufferCursor = c;
            return false;
        }
        if (tag == -2) {
            ++c;
            continue;
        }
        if (tag > 0 || EndsAudio(third)) return accept();

        const uint64_t s3 = MpegAudioFrameLengthAt(b + third);
        if (s3 == 0) {
            ++c;
            continue;
        }
        const uint64_t fourth = third + s3;
        if (EndsAudio(fourth)) return accept();
        if (length < fourth || length - fourth < 4) {
            if (IsNestedParser) return accept();
            if (TotalFileSize != kNone && SatAdd(BufferFileOffset, fourth) >= TotalFileSize) {
                BufferCursor = c;
                return false;
            }
            return accept();
        }
        tag = tagAt(fourth);
        if (tag == -1) {
            BufferCursor = c;
            return false;
        }
        if (tag == -2) {
            ++c;
            continue;
        }
        if (tag > 0 || EndsAudio(fourth) || IsMpegAudioCandidate(b + fourth)) return accept();
        ++c;
    }

    // Fewer than 4 bytes left: keep what may be the start of a header.
    if (length - c == 3 && (((b[c] << 8) | b[c + 1]) & 0xFFE0) != 0xFFE0) ++c;
    if (length - c == 2 && (((b[c] << 8) | b[c + 1]) & 0xFFE0) != 0xFFE0) ++c;
    if (length - c == 1 && b[c] != 0) ++c;
    BufferCursor = c;
    return false;
}

bool File_Mpega::ConfirmSync() {
    if (!ParseTags()) return false;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    if (MpegAudioFrameLengthAt(BufferData + BufferCursor) == 0) SyncFound = false;
    return true;
}

// ---- One frame ----

void File_Mpega::ReadElementHeader() {
    HeaderValid = false;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) {
        DistrustElement();
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    Header = MpegAudioHeader::FromBytes(b);
    const uint32_t length = IsMpegAudioCandidate(b) ? Header.FrameLength() : 0;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    if (length == 0) {
        // A false start: one byte is passed over and the search resumes after it.
        ElementCursor = 1;
        SetElementLength(1);
        SyncFound = false;
        return;
    }
    ElementCursor = 4;
    HeaderValid = true;
    SetElementLength(length);
}

void File_Mpega::ReadElementBody() {
    if (!HeaderValid || ElementLength == 0) return;
    const uint32_t frameLength = Header.FrameLength();
    if (ElementLength + HeaderLength < frameLength) {
        // A frame cut by the end of the input: nothing of it counts.
        ElementCursor = ElementLength;
        return;
    }
    const uint8_t* body = BufferData + BufferCursor;
    const uint64_t inBuffer = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t bodyLength = ElementLength < inBuffer ? ElementLength : inBuffer;

    bool vbrHeader = false;
    if (FramesParsed < 3 && (ReadXingHeader(body, bodyLength) || ReadVbriHeader(body, bodyLength))) {
        vbrHeader = true;
        ++VbrHeaderFrames;
        VbrHeaderBytes = SatAdd(VbrHeaderBytes, frameLength);
    }

    const uint64_t frameEnd = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength);
    const uint64_t audioEnd = AudioEndOffset();
    const bool last = audioEnd != kNone && frameEnd == audioEnd;
    if (last) FramesToParse = FramesParsed;

    if (FramesParsed == 0) FirstPresentationTime = CurrentTiming.PresentationTime;
    ++FramesInChunk;
    ++FramesParsed;
    LastFrameEnd = frameEnd;

    const uint32_t rate = Header.SamplingRate();
    const uint64_t duration = RoundedDivision(static_cast<uint64_t>(Header.SamplesPerFrame()) * 1000000000u, rate);
    CurrentTiming.Duration = duration;
    if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) CurrentTiming.DecodeTime += duration;
    if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime != FrameTiming::kNoValue
                                             ? CurrentTiming.DecodeTime
                                             : CurrentTiming.PresentationTime + duration;
    }

    if (EncodedLibrary.empty() && (FramesParsed < FramesToParse || last)) DetectEncoder(body, bodyLength);
    ++BitRateHistogram[Header.BitRateKbps()];
    if (!vbrHeader) AudioFrameBytes = SatAdd(AudioFrameBytes, frameLength);
    ElementCursor = ElementLength;

    if (!IsElementIntact()) return;
    if (IsNestedParser && BitRateHistogram.size() > 1 && !EncodedLibrary.empty()) FramesToParse = FramesParsed;
    if (!StatusBits[IsFilled] && FramesParsed >= FramesToParse) {
        MarkFilled();
        if (IsNestedParser) return;
        // What is left is read anyway when it is no more than the last 16 KiB: the walk
        // goes on to the trailing tags.
        const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
        const bool nearEnd = TotalFileSize != kNone && (TotalFileSize <= here || TotalFileSize - here <= 16384);
        if (ParseSpeedSetting < 1.0f && !nearEnd) {
            // The frames up to the last 16 KiB are passed over: the walk no longer tells
            // where the audio ends or how many frames there are.
            LastFrameEnd = kNone;
            FramesPassedOver = true;
            RequestSeekFromEnd(16384, u"MPEG-A");
        }
    }
}

File__Analyze* CreateFileMpega() { return new File_Mpega(); }

}  // namespace LumoraLib
