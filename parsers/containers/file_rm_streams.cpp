// File_Rm: the media-properties chunk and the RealVideo, RealAudio and logical-stream headers
// it carries.
#include <string>

#include "framework/fill_rules.h"
#include "parsers/containers/file_rm.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr int kRealMediaFamily = 2;

bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

WideText FourCcText(uint32_t code) {
    char text[4];
    for (int k = 0; k < 4; ++k) text[k] = static_cast<char>(code >> (24 - 8 * k));
    WideText out;
    out.AssignLocalCounted(text, 4);
    return out;
}

}  // namespace

void File_Rm::AddChunkStream(StreamKind kind) {
    if (AddStream(kind) != File__Base::kNone) StreamAddedForChunk = true;
}

void File_Rm::SkipCountedBytes() {
    uint8_t length = 0;
    ReadUInt8(length);
    SkipBytes(length);
}

void File_Rm::ReadCountedText(WideText& out) {
    uint8_t length = 0;
    ReadUInt8(length);
    ReadTextLocal(length, out);
}

// ---- "MDPR" ----

void File_Rm::ReadMediaProperties() {
    uint16_t version = 0;
    ReadUInt16BE(version);
    if (!IsElementIntact()) return;
    if (version != 0) {
        SkipRest();
        return;
    }
    uint16_t streamNumber = 0;
    uint32_t averageBitRate = 0;
    uint32_t startTime = 0;
    uint32_t duration = 0;
    ReadUInt16BE(streamNumber);
    SkipBytes(4);  // maximum bit rate
    ReadUInt32BE(averageBitRate);
    SkipBytes(8);  // maximum and average packet sizes
    ReadUInt32BE(startTime);
    SkipBytes(4);  // preroll
    ReadUInt32BE(duration);
    SkipCountedBytes();  // stream name
    uint8_t mimeLength = 0;
    std::string mime;
    ReadUInt8(mimeLength);
    ReadByteString(mimeLength, mime);
    SkipBytes(4);  // type-specific data length
    if (!IsElementIntact()) return;

    MediaPropertiesIsStream = true;
    StreamAddedForChunk = false;
    const bool plain = MatroskaStreamKind == Stream_None;
    if (mime == "audio/x-pn-multirate-realaudio") {
        MediaPropertiesIsStream = false;
    } else if (mime == "audio/X-MP3-draft-00") {
        AddChunkStream(Stream_Audio);
        if (StreamAddedForChunk) {
            if (plain) FillCodecIdFields(*this, WideText::FromUtf8(mime), Stream_Audio, CurrentStreamPos, kRealMediaFamily);
            FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec", WideText(u"MPEG1AL3"));
        }
    } else if (mime == "audio/x-pn-realaudio") {
        ReadRealAudioHeader();
    } else if (mime == "audio/x-pn-realaudio-encrypted") {
        ReadRealAudioHeader();
        if (StreamAddedForChunk) FillFieldByName(Stream_Audio, CurrentStreamPos, "Encryption", WideText(u"Y"));
    } else if (mime == "audio/x-ralf-mpeg4" || mime == "audio/x-ralf-mpeg4-generic") {
        AddChunkStream(Stream_Audio);
        if (StreamAddedForChunk) {
            if (plain) FillCodecIdFields(*this, WideText::FromUtf8(mime), Stream_Audio, CurrentStreamPos, kRealMediaFamily);
            FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec", WideText(u"ralf"));
        }
    } else if (BeginsWith(mime, "audio/")) {
        AddChunkStream(Stream_Audio);
    } else if (mime == "video/text") {
        AddChunkStream(Stream_Text);
    } else if (mime == "video/x-pn-multirate-realvideo") {
        MediaPropertiesIsStream = false;
    } else if (mime == "video/x-pn-realvideo") {
        ReadRealVideoHeader();
    } else if (mime == "video/x-pn-realvideo-encrypted") {
        ReadRealVideoHeader();
        if (StreamAddedForChunk) FillFieldByName(Stream_Video, CurrentStreamPos, "Encryption", WideText(u"Y"));
    } else if (BeginsWith(mime, "video/")) {
        AddChunkStream(Stream_Video);
    } else if (mime == "logical-fileinfo") {
        ReadLogicalFileInfo();
    } else {
        // "logical-audio/..." and "logical-video/..." describe a group of streams, not one.
        MediaPropertiesIsStream = false;
    }

    // The stream's common fields; a header that added no stream (an unknown RealAudio
    // version) leaves the streams before it untouched.
    if (!IsElementIntact() || !MediaPropertiesIsStream || !StreamAddedForChunk) return;
    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;
    FillFieldByName(kind, pos, "ID", FormatUInt64(streamNumber));
    FillFieldByName(kind, pos, "BitRate", FormatUInt64(averageBitRate), true);
    FillFieldByName(kind, pos, "Delay", FormatUInt64(startTime));
    FillFieldByName(kind, pos, "Delay_Source", WideText(u"Container"));
    FillFieldByName(kind, pos, "Duration", FormatUInt64(duration));
}

// ---- RealVideo ----

void File_Rm::ReadRealVideoHeader() {
    uint32_t codec = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t framesPerSecond = 0;
    SkipBytes(8);  // header size, tag
    ReadUInt32BE(codec);
    ReadUInt16BE(width);
    ReadUInt16BE(height);
    SkipBytes(6);  // bits per pixel, 4 bytes
    ReadUInt16BE(framesPerSecond);
    SkipBytes(10);  // fraction of the frame rate, 8 bytes
    if (!IsElementIntact()) return;

    if (!StatusBits[IsAccepted]) MarkAccepted();
    AddChunkStream(Stream_Video);
    if (!StreamAddedForChunk) return;
    const uint64_t pos = CurrentStreamPos;
    const WideText codecText = FourCcText(codec);
    if (MatroskaStreamKind == Stream_None) FillCodecIdFields(*this, codecText, Stream_Video, pos, kRealMediaFamily);
    FillFieldByName(Stream_Video, pos, "Codec", codecText);
    FillFieldByName(Stream_Video, pos, "Width", FormatUInt64(width));
    FillFieldByName(Stream_Video, pos, "Height", FormatUInt64(height));
    // The integer part of the NTSC rates stands for the rate itself.
    double rate = framesPerSecond;
    if (framesPerSecond == 23) rate = 23.976;
    if (framesPerSecond == 29) rate = 29.970;
    FillFieldByName(Stream_Video, pos, "FrameRate", FormatFloat64(rate, 3));
}

// ---- RealAudio ----

void File_Rm::ReadRealAudioHeader() {
    uint16_t version = 0;
    uint32_t samplingRate = 8000;
    uint16_t sampleSize = 16;
    uint16_t channels = 0;
    uint32_t bytesPerMinute = 0;
    WideText codec;
    WideText texts[4];
    SkipBytes(4);  // signature
    ReadUInt16BE(version);
    if (!IsElementIntact()) version = 0;

    switch (version) {
        case 3: {
            codec = u"lpcJ";
            SkipBytes(2);  // header size
            ReadUInt16BE(channels);
            SkipBytes(12);
            for (WideText& text : texts) ReadCountedText(text);
            if (IsElementIntact() && RestSize() != 0) {
                uint32_t length = 0;
                SkipBytes(1);
                ReadUInt32BE(length);
                ReadTextLocal(length, codec);
            }
            break;
        }
        case 4:
        case 5: {
            uint16_t rate = 0;
            SkipBytes(26);  // 2 bytes, signature, 20 bytes
            ReadUInt32BE(bytesPerMinute);
            SkipBytes(version == 4 ? 12 : 18);
            ReadUInt16BE(rate);
            SkipBytes(2);
            ReadUInt16BE(sampleSize);
            ReadUInt16BE(channels);
            samplingRate = rate;
            if (version == 4) {
                SkipCountedBytes();  // interleaver identifier
                ReadCountedText(codec);
                SkipBytes(3);
            } else {
                uint32_t fourCc = 0;
                SkipBytes(4);  // interleaver identifier
                ReadUInt32BE(fourCc);
                SkipBytes(4);
                codec = FourCcText(fourCc);
            }
            uint32_t extraLength = 0;
            ReadUInt32BE(extraLength);
            SkipBytes(extraLength);
            break;
        }
        default:
            if (version > 5) {
                SkipRest();
                return;
            }
            break;
    }
    if (!IsElementIntact()) return;

    if (!StatusBits[IsAccepted]) MarkAccepted();
    if (version == 3) {
        const char* names[4] = {"Title", "Performer", "Copyright", "Comment"};
        for (int k = 0; k < 4; ++k) {
            if (!texts[k].empty()) FillFieldByName(Stream_General, 0, names[k], texts[k]);
        }
    }
    AddChunkStream(Stream_Audio);
    if (!StreamAddedForChunk) return;
    const uint64_t pos = CurrentStreamPos;
    if (!codec.empty()) {
        if (MatroskaStreamKind == Stream_None) FillCodecIdFields(*this, codec, Stream_Audio, pos, kRealMediaFamily);
        FillFieldByName(Stream_Audio, pos, "Codec", codec);
    }
    FillFieldByName(Stream_Audio, pos, "SamplingRate", FormatUInt64(samplingRate));
    FillFieldByName(Stream_Audio, pos, "BitDepth", FormatUInt64(sampleSize));
    // Versions before 3 say nothing of the channels: no count rather than a count of 0.
    if (channels != 0) FillFieldByName(Stream_Audio, pos, "Channel(s)", FormatUInt64(channels));
    if (bytesPerMinute != 0) FillFieldByName(Stream_Audio, pos, "BitRate", FormatUInt64(bytesPerMinute * 8ull / 60), true);
}

// ---- "logical-fileinfo" ----

void File_Rm::ReadLogicalFileInfo() {
    MediaPropertiesIsStream = false;
    uint16_t version = 0;
    uint16_t physicalStreams = 0;
    uint16_t rules = 0;
    uint16_t properties = 0;
    SkipBytes(4);  // size
    ReadUInt16BE(version);
    if (!IsElementIntact()) return;
    if (version != 0) {
        SkipRest();
        return;
    }
    ReadUInt16BE(physicalStreams);
    SkipBytes(static_cast<uint64_t>(physicalStreams) * 6);  // number and data offset of each
    ReadUInt16BE(rules);
    SkipBytes(static_cast<uint64_t>(rules) * 2);
    ReadUInt16BE(properties);
    for (uint16_t k = 0; k < properties && IsElementIntact() && RestSize() != 0; ++k) {
        uint32_t type = 0;
        uint16_t valueLength = 0;
        SkipBytes(6);  // size, version
        SkipCountedBytes();  // name
        ReadUInt32BE(type);
        ReadUInt16BE(valueLength);
        SkipBytes(type == 0 ? 4 : valueLength);
    }
}

}  // namespace LumoraLib
