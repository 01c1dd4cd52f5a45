#include "parsers/audio_other/file_au.h"

#include <cstring>

namespace LumoraLib {

File__Analyze* CreateFileAu() { return new File_Au(); }

namespace {

struct AuEncoding {
    uint32_t Number;
    const char* Format;
    const char* Name;
    uint32_t BitsPerSample;  // of the stored samples, for the duration; 0: not a plain run of them
    uint8_t BitDepth;        // the resolution of a sample of the PCM family; 0: none to give
    const char16_t* Law;     // the companding of G.711 samples
};

// mu-law and A-law (G.711) store each sample as one companded byte: linear PCM's family, not
// ADPCM's. Squelched mu-law leaves its silences out, so its bytes do not count its time.
const AuEncoding kEncodings[] = {
    {1, "PCM", "8-bit mu-law", 8, 8, u"U-Law"},
    {2, "PCM", "8-bit signed linear", 8, 8, nullptr},
    {3, "PCM", "16-bit signed linear", 16, 16, nullptr},
    {4, "PCM", "24-bit signed linear", 24, 24, nullptr},
    {5, "PCM", "32-bit signed linear", 32, 32, nullptr},
    {6, "PCM", "floating-point", 32, 32, nullptr},
    {7, "PCM", "double precision float", 64, 64, nullptr},
    {8, "fragmented sampled data", "fragmented sampled data", 0, 0, nullptr},
    {10, "DSP program", "DSP program", 0, 0, nullptr},
    {11, "PCM", "8-bit fixed-point", 8, 8, nullptr},
    {12, "PCM", "16-bit fixed-point", 16, 16, nullptr},
    {13, "PCM", "24-bit fixed-point", 24, 24, nullptr},
    {14, "PCM", "32-bit fixed-point", 32, 32, nullptr},
    {17, "PCM", "mu-law squelch", 0, 8, u"U-Law"},
    {18, "PCM", "16-bit linear with emphasis", 16, 16, nullptr},
    {19, "PCM", "16-bit linear with compression", 16, 16, nullptr},
    {20, "PCM", "16-bit linear with emphasis and compression", 16, 16, nullptr},
    {21, "Music Kit DSP commands", "Music Kit DSP commands", 0, 0, nullptr},
    {22, "Music Kit DSP samples", "Music Kit DSP samples", 0, 0, nullptr},
    {23, "ADPCM", "G.721 ADPCM", 4, 0, nullptr},
    {24, "ADPCM", "G.722 ADPCM", 0, 0, nullptr},
    {25, "ADPCM", "G.723 ADPCM", 3, 0, nullptr},
    {26, "ADPCM", "5-bit G.723 ADPCM", 5, 0, nullptr},
    {27, "PCM", "8-bit a-law", 8, 8, u"A-Law"},
};

const AuEncoding* FindEncoding(uint32_t encoding) {
    for (const AuEncoding& e : kEncodings)
        if (e.Number == encoding) return &e;
    return nullptr;
}

}  // namespace

const char* NameAuEncodingFormat(uint32_t encoding) {
    const AuEncoding* e = FindEncoding(encoding);
    return e ? e->Format : "";
}

const char* NameAuEncoding(uint32_t encoding) {
    const AuEncoding* e = FindEncoding(encoding);
    return e ? e->Name : "";
}

uint32_t AuEncodingBitsPerSample(uint32_t encoding) {
    const AuEncoding* e = FindEncoding(encoding);
    return e ? e->BitsPerSample : 0;
}

uint8_t AuEncodingBitDepth(uint32_t encoding) {
    const AuEncoding* e = FindEncoding(encoding);
    return e ? e->BitDepth : 0;
}

const char16_t* AuEncodingLaw(uint32_t encoding) {
    const AuEncoding* e = FindEncoding(encoding);
    return e ? e->Law : nullptr;
}

bool File_Au::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, ".snd", 4) != 0) {
        Reject();
        return false;
    }
    return true;
}

void File_Au::ReadLeadingHeader() {
    uint32_t dataOffset = 0, dataSize = 0, encoding = 0, samplingRate = 0, channels = 0;
    SkipBytes(4);
    ReadUInt32BE(dataOffset);
    ReadUInt32BE(dataSize);
    ReadUInt32BE(encoding);
    ReadUInt32BE(samplingRate);
    ReadUInt32BE(channels);
    WideText annotation;
    if (dataOffset > kHeaderSize) ReadTextLocal(dataOffset - kHeaderSize, annotation);
    if (!IsElementIntact()) return;

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"AU");
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", WideText::FromUtf8(NameAuEncodingFormat(encoding)));
    FillFieldByName(Stream_Audio, 0, "CodecID", WideText::FromUtf8(NameAuEncoding(encoding)));
    FillFieldByName(Stream_Audio, 0, "Codec", WideText::FromUtf8(NameAuEncoding(encoding)));
    // The law goes where the PCM parser puts its settings: the summary, its own field and
    // their codec forms.
    if (const char16_t* law = AuEncodingLaw(encoding)) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings", law);
        FillFieldByName(Stream_Audio, 0, "Format_Settings_Law", law);
        FillFieldByName(Stream_Audio, 0, "Codec_Settings", law);
        FillFieldByName(Stream_Audio, 0, "Codec_Settings_Law", law);
    }
    if (const uint8_t depth = AuEncodingBitDepth(encoding)) FillNamedUInt8(Stream_Audio, 0, "BitDepth", depth);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", samplingRate);

    // The file says how much audio it holds better than a header a writer may not have
    // come back to; a data offset past the file's end leaves the header's count.
    uint32_t byteCount = dataSize;
    if (TotalFileSize != kNone && TotalFileSize >= dataOffset)
        byteCount = static_cast<uint32_t>(TotalFileSize - dataOffset);
    const uint64_t bitsPerFrame = static_cast<uint64_t>(AuEncodingBitsPerSample(encoding)) * channels;
    if (samplingRate != 0 && bitsPerFrame != 0 && byteCount != 0 && byteCount != 0xFFFFFFFFu) {
        const uint64_t durationMs = static_cast<uint64_t>(byteCount) * 8 * 1000 / (bitsPerFrame * samplingRate);
        FillNamedUInt64(Stream_Audio, 0, "Duration", durationMs);
    }
    const uint64_t headerEnd = ElementCursor;
    if (TotalFileSize != kNone && TotalFileSize >= headerEnd)
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", TotalFileSize - headerEnd);
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    FillFieldByName(Stream_General, 0, "Comment", annotation);
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
