#include "parsers/audio/file_amr.h"

#include <cstring>

#include "engine/library_config.h"

namespace LumoraLib {

// The speech modes, the comfort-noise (SID) frames, and the frames that carry no speech bits
// (NO_DATA, and the wide band's SPEECH_LOST): the header byte and the frame's class bits
// rounded up to whole bytes. The types reserved for future use have no size.
const uint8_t AmrFrameSizes[2][16] = {
    {13, 14, 16, 18, 20, 21, 27, 32, 6, 7, 6, 6, 0, 0, 0, 1},
    {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1},
};

namespace {

constexpr uint64_t kMultiChannelMarker = 0x5F4D43312E300AULL;  // "_MC1.0" 0A, 7 bytes

uint8_t ChannelsOfHeaderTail(uint64_t next8) {
    if ((next8 >> 56) == 0x0A) return 1;
    if ((next8 >> 8) == kMultiChannelMarker) return 2;
    return 0;
}

}  // namespace

// The 8 bytes at the offset from the buffer cursor, big-endian, zeros past the buffer's end
// (a header at the end of a tiny file is still recognised).
uint64_t File_Amr::PeekPadded(uint64_t offset) const {
    uint64_t value = 0;
    for (uint64_t i = 0; i < 8; ++i) {
        const uint64_t at = BufferCursor + offset + i;
        value = value << 8 | (at < BufferLength ? BufferData[at] : 0);
    }
    return value;
}

File__Analyze* CreateFileAmr() { return new File_Amr(); }

File_Amr::File_Amr() { ParserLabel = u"AMR"; }

File_Amr::~File_Amr() = default;

bool File_Amr::CheckLeadingSignature() {
    if (!ContainerCodec.empty()) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor <= 5) return false;
    if (std::memcmp(BufferData + BufferCursor, "#!AMR", 5) != 0) {
        Reject();
        return false;
    }
    // The header is read whole: wait for the longest form of it, or for the end of the file.
    const uint64_t have = BufferLength - BufferCursor;
    const uint64_t fileLeft = TotalFileSize == kNone ? kNone : TotalFileSize - (BufferFileOffset + BufferCursor);
    return have >= kLongestHeader || have >= fileLeft;
}

void File_Amr::ReadLeadingHeader() {
    if (!ContainerCodec.empty()) {
        MarkAccepted();
        if (!StatusBits[IsFinished] && !NeverStopEarly) {
            if (!StatusBits[IsFilled]) MarkFilled();
            if (ParseSpeedSetting != 1.0f) MarkFinished();
        }
        return;
    }
    SkipBytes(5);
    uint64_t consumed = 5;
    uint64_t next = PeekPadded(consumed);
    if ((next >> 40) == 0x2D5742) {  // "-WB"
        SkipBytes(3);
        consumed += 3;
        IsWideband = true;
        next = PeekPadded(consumed);
    }
    Channels = ChannelsOfHeaderTail(next);
    SkipBytes(1);
    HeaderSize = consumed + 1;
    if (!IsElementIntact()) return;
    MarkAccepted();
    // The channel description after the multi-channel marker is not read: its frames are not
    // walked.
    if (Channels != 1) FinishEarlyIfQuick();
}

uint8_t File_Amr::FrameSize(uint8_t type) const { return AmrFrameSizes[IsWideband ? 1 : 0][type & 0x0F]; }

void File_Amr::ReadElementHeader() {
    uint8_t header = 0;
    ReadUInt8(header);
    if (!IsElementIntact()) return;
    FrameType = static_cast<uint8_t>((header >> 3) & 0x0F);
    if (const uint8_t size = FrameSize(FrameType); size != 0) {
        SetElementLength(size);
        return;
    }
    if (!StatusBits[IsFinished] && !NeverStopEarly) {
        if (!StatusBits[IsFilled]) MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
    // A frame without a size: only its header byte is passed over, and it is not counted.
    SetElementLength(1);
}

void File_Amr::ReadElementBody() {
    if (FrameSize(FrameType) == 0) return;
    if (ElementLength > ElementCursor) SkipBytes(ElementLength - ElementCursor);
    if (!IsElementIntact()) return;
    ++FrameCount;
    FrameBytes += FrameSize(FrameType);
    ++FrameTypeHistogram[FrameType];
    // Frames of one type give the duration from the file's size; frames of several (speech
    // modes mixed, comfort noise, NO_DATA) are counted to the end.
    if (FrameCount >= 32 && FrameTypeHistogram.size() == 1) FinishEarlyIfQuick();
}

void File_Amr::CompleteStreamFields() {
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"AMR");
    FillFieldByName(Stream_Audio, 0, "Codec", u"AMR");
    const bool containerMode = !ContainerCodec.empty();
    if (containerMode) {
        const WoxLib::WideText band = LibraryConfig::Instance().LookupCodecId(Stream_Audio, 1, ContainerCodec, 5);
        if (band == WoxLib::WideText(u"Narrow band")) IsWideband = false;
        if (band == WoxLib::WideText(u"Wide band")) IsWideband = true;
        Channels = 1;
    }
    if (Channels == 0) return;
    if (HeaderSize != kNone) FillNamedUInt64(Stream_General, 0, "StreamSize", HeaderSize);
    FillNamedUInt8(Stream_Audio, 0, "Channel(s)", Channels);
    if (IsWideband) {
        FillFieldByName(Stream_Audio, 0, "Format_Profile", u"Wide band");
        FillFieldByName(Stream_Audio, 0, "Codec", u"sawb", true);
        if (!containerMode) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", 16000);
        FillNamedUInt8(Stream_Audio, 0, "BitDepth", 14);
    } else {
        FillFieldByName(Stream_Audio, 0, "Format_Profile", u"Narrow band");
        FillFieldByName(Stream_Audio, 0, "Codec", u"samr", true);
        if (!containerMode) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", 8000);
        FillNamedUInt8(Stream_Audio, 0, "BitDepth", 13);
    }
    if (FrameType == 255 || HeaderSize == kNone) return;
    const uint32_t size = FrameSize(FrameType);
    if (size != 0 && FrameTypeHistogram.size() == 1) {
        // One frame every 20 ms.
        const uint32_t rate = size * 400;
        FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
        FillNamedUInt32(Stream_Audio, 0, "BitRate", rate);
        FillNamedUInt32(Stream_General, 0, "OverallBitRate", rate);
        if (TotalFileSize != kNone && TotalFileSize >= HeaderSize) {
            const float duration =
                static_cast<float>(TotalFileSize - HeaderSize) * 8.0f * 1000.0f / static_cast<float>(rate);
            FillNamedFloat32(Stream_Audio, 0, "Duration", duration, 0);
        }
        return;
    }
    // Frames of several sizes: the count of frames is the duration, once every byte after
    // the header was in one of them.
    if (FrameCount == 0 || TotalFileSize == kNone || TotalFileSize < HeaderSize ||
        FrameBytes != TotalFileSize - HeaderSize)
        return;
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
    FillNamedUInt64(Stream_Audio, 0, "BitRate", (FrameBytes * 400 + FrameCount / 2) / FrameCount);
    FillNamedUInt64(Stream_Audio, 0, "Duration", FrameCount * 20);
}

}  // namespace LumoraLib
