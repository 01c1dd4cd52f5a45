#include "parsers/audio/file_amr.h"

#include <cstring>

#include "engine/library_config.h"

namespace LumoraLib {

const uint32_t AmrFrameRates[16] = {5200, 5600, 6400, 7200, 8000, 8400, 10800, 12800,
                                    3600, 3600, 3600, 3600, 0,    0,    0,     400};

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
    if (Channels != 1 || IsWideband) FinishEarlyIfQuick();
}

void File_Amr::ReadElementHeader() {
    uint8_t header = 0;
    ReadUInt8(header);
    if (!IsElementIntact()) return;
    FrameType = static_cast<uint8_t>((header >> 3) & 0x0F);
    const uint32_t rate = AmrFrameRates[FrameType];
    if (rate != 0) {
        SetElementLength(rate / 400);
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
    if (AmrFrameRates[FrameType] == 0) return;
    if (ElementLength > ElementCursor) SkipBytes(ElementLength - ElementCursor);
    if (!IsElementIntact()) return;
    ++FrameCount;
    ++FrameTypeHistogram[FrameType];
    if (FrameCount >= 32) FinishEarlyIfQuick();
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
        return;
    }
    FillFieldByName(Stream_Audio, 0, "Format_Profile", u"Narrow band");
    FillFieldByName(Stream_Audio, 0, "Codec", u"samr", true);
    if (!containerMode) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", 8000);
    FillNamedUInt8(Stream_Audio, 0, "BitDepth", 13);
    if (FrameType == 255 || AmrFrameRates[FrameType] == 0 || FrameTypeHistogram.size() != 1) return;
    const uint32_t rate = AmrFrameRates[FrameType];
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    FillNamedUInt32(Stream_Audio, 0, "BitRate", rate);
    FillNamedUInt32(Stream_General, 0, "OverallBitRate", rate);
    if (TotalFileSize != kNone && HeaderSize != kNone && TotalFileSize >= HeaderSize) {
        const float duration = static_cast<float>(TotalFileSize - HeaderSize) * 8.0f * 1000.0f / static_cast<float>(rate);
        FillNamedFloat32(Stream_Audio, 0, "Duration", duration, 0);
    }
}

}  // namespace LumoraLib
