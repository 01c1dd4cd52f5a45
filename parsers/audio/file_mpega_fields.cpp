// File_Mpega: the VBR headers of the first frames, the encoder search and the stream fields.
#include <cstring>
#include <limits>
#include <string_view>

#include "parsers/audio/file_mpega.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::FormatFloat32;
using WoxLib::FormatUInt32;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;

uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Bytes as text, one unit per byte, ending at the first zero byte.
WideText ByteText(const uint8_t* p, uint64_t count) {
    WideText text;
    for (uint64_t i = 0; i < count && p[i] != 0; ++i) text.push_back(static_cast<char16_t>(p[i]));
    return text;
}

const uint8_t* Find(const uint8_t* data, uint64_t length, std::string_view what) {
    if (what.size() > length) return nullptr;
    const void* found = memmem(data, length, what.data(), what.size());
    return static_cast<const uint8_t*>(found);
}

// [Id]
constexpr const char16_t* kCodecVersionIds[4] = {u"MPA2.5", u"", u"MPA2", u"MPA1"};
constexpr const char16_t* kVersionNames[4] = {u"Version 2.5", u"", u"Version 2", u"Version 1"};
constexpr const char16_t* kCodecVersionNames[4] = {u"MPEG-2.5 Audio", u"", u"MPEG-2 Audio", u"MPEG-1 Audio"};
// [Layer]
constexpr const char16_t* kCodecLayerIds[4] = {u"", u"L3", u"L2", u"L1"};
constexpr const char16_t* kLayerNames[4] = {u"", u"Layer 3", u"Layer 2", u"Layer 1"};
constexpr const char16_t* kCodecLayerNames[4] = {u"", u" layer 3", u" layer 2", u" layer 1"};
// [Mode], [ModeExtension], [Emphasis]
constexpr const char16_t* kModeNames[4] = {u"", u"Joint stereo", u"Dual mono", u""};
constexpr const char16_t* kModeExtensionNames[4] = {u"", u"Intensity Stereo", u"MS Stereo",
                                                    u"Intensity Stereo + MS Stereo"};
constexpr const char16_t* kEmphasisNames[4] = {u"", u"50/15ms", u"Reserved", u"CCITT"};
constexpr uint8_t kChannelsByMode[4] = {2, 2, 2, 1};
// LAME VBR methods 0-15.
constexpr const char16_t* kLameMethodNames[16] = {u"",    u"CBR", u"VBR", u"VBR", u"VBR", u"VBR", u"VBR", u"",
                                                  u"CBR", u"VBR", u"",    u"",    u"",    u"",    u"",    u""};
constexpr char kStereoModeLetters[8] = {'m', 's', 'd', 'j', 'f', 'a', 'i', 0};

// Whether an encoder version text names a version before LAME 3.90. Versions are compared
// by their numbers ("LAME3.100" is later than "LAME3.90"); a text that does not read as
// "LAME<major>.<minor>" is compared as text on its first 8 characters.
bool IsLameVersionBefore390(const WideText& version) {
    const std::u16string_view text(version);
    if (text.substr(0, 4) == u"LAME") {
        size_t i = 4;
        uint32_t major = 0;
        uint32_t minor = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 4) {
            major = major * 10 + (text[i++] - u'0');
            ++digits;
        }
        if (digits != 0 && i < text.size() && text[i] == u'.') {
            ++i;
            size_t minorDigits = 0;
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && minorDigits < 3) {
                minor = minor * 10 + (text[i++] - u'0');
                ++minorDigits;
            }
            // "3.9" reads as 3.90, "3.100" as 3.100.
            if (minorDigits == 1) minor *= 10;
            if (minorDigits != 0) return major < 3 || (major == 3 && minor < 90);
        }
    }
    return text.substr(0, 8) < std::u16string_view(u"LAME3.90");
}

// The body offset of a Xing / Info header: after the side information.
uint64_t XingOffset(const MpegAudioHeader& h) {
    if (h.Id == 3) return h.Mode != 3 ? 32 : 17;
    return h.Mode != 3 ? 17 : 9;
}

// A value computed in floating point from stream data, as a 32-bit count (0 when it is
// not a number or negative, saturated above).
uint32_t ToUInt32Checked(double value) {
    if (!(value >= 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace

// ---- VBR headers ----

bool File_Mpega::ReadXingHeader(const uint8_t* body, uint64_t length) {
    const uint64_t o = XingOffset(Header);
    if (length < o + 129) return false;
    const bool xing = std::memcmp(body + o, "Xing", 4) == 0;
    if (!xing && std::memcmp(body + o, "Info", 4) != 0) return false;
    const uint32_t flags = BigEndian32(body + o + 4) & 0xFF;
    const uint64_t needed = 8 + 4 * (flags & 1) + 4 * ((flags >> 1) & 1) + 100 * ((flags >> 2) & 1) +
                            4 * ((flags >> 3) & 1) + 348 * ((flags >> 4) & 1);
    if (length - o < needed) return false;

    uint64_t p = o + 8;
    if (flags & 0x01) {
        VbrFrameCount = BigEndian32(body + p);
        p += 4;
    }
    if (flags & 0x02) {
        const uint32_t bytes = BigEndian32(body + p);
        p += 4;
        // The count includes this frame.
        if (bytes > length + 4) StreamBytes = bytes - 4 - length;
        if (!FitsTheFile(bytes)) {
            // The header describes more than the file holds (a file cut short, or a
            // header copied in front of other data): its counts are not this file's.
            StreamBytes = 0;
            VbrFrameCount = 0;
        }
    }
    if (flags & 0x04) p += 100;
    if (flags & 0x08) {
        VbrQuality = BigEndian32(body + p);
        p += 4;
    }
    if (p + 4 <= length) {
        const uint8_t* id = body + p;
        if ((flags & 0x10) != 0 || std::memcmp(id, "LAME", 4) == 0 || std::memcmp(id, "GOGO", 4) == 0 ||
            std::memcmp(id, "L3.9", 4) == 0) {
            ReadLameTag(body, length, p);
        }
    }
    // An Info header marks a constant-rate stream: its frame count is not used.
    if (!xing) VbrFrameCount = 0;
    return true;
}

bool File_Mpega::FitsTheFile(uint64_t bytes) const {
    const uint64_t end = AudioEndOffset();
    if (IsNestedParser || end == kNone) return true;
    // From the start of this frame (its 4 header bytes are behind the cursor).
    const uint64_t start = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t frameStart = start >= 4 ? start - 4 : 0;
    const uint64_t room = end > frameStart ? end - frameStart : 0;
    // A little more than the room is a rounding of the encoder, not another file.
    return bytes <= room + room / 16;
}

bool File_Mpega::ReadVbriHeader(const uint8_t* body, uint64_t length) {
    if (length < 65 || std::memcmp(body + 32, "VBRI\x00\x01", 6) != 0) return false;
    // version (2), delay (2), quality (2), bytes (4), frames (4), then the table, skipped.
    StreamBytes = BigEndian32(body + 32 + 10);
    VbrFrameCount = BigEndian32(body + 32 + 14);
    if (!FitsTheFile(StreamBytes)) {
        StreamBytes = 0;
        VbrFrameCount = 0;
    }
    return true;
}

void File_Mpega::ReadLameTag(const uint8_t* body, uint64_t length, uint64_t at) {
    const uint64_t left = at < length ? length - at : 0;
    WideText version = ByteText(body + at, left < 8 ? left : 8);
    EncodedLibrary = version;
    if (version.compare(0, 5, u"L3.99") == 0) version.insert(1, u"AME");
    // Versions before 3.90 have no tag behind their version text. The version is read
    // from the 9 bytes of the text, so that "3.100" is not cut to "3.10".
    if (version.compare(0, 4, u"LAME") == 0) version = ByteText(body + at, left < 9 ? left : 9);
    if (IsLameVersionBefore390(version) || left == 0) {
        EncodedLibrary = ByteText(body + at, left < 20 ? left : 20);
        return;
    }
    EncodedLibrary = ByteText(body + at, left < 9 ? left : 9);
    // version (9), revision and method (1), lowpass (1), replay gain and flags (9),
    // bit rate (1), delay and padding (3), source rate / unwise / stereo / noise (1), rest (11).
    if (left < 36) return;  // cut: no settings
    const uint8_t* t = body + at + 9;
    const uint8_t revision = t[0] >> 4;
    const uint8_t method = t[0] & 0x0F;
    const uint8_t lowpass = t[1];
    const uint8_t bitRate = t[11];
    const uint8_t stereoMode = (t[15] >> 2) & 0x07;
    if (revision <= 2) {
        BitRateModeText = kLameMethodNames[method];
        if (method == 1 || method == 8) VbrFrameCount = 0;
    }

    WideText settings = u"-m ";
    if (kStereoModeLetters[stereoMode] != 0) settings.push_back(static_cast<char16_t>(kStereoModeLetters[stereoMode]));
    if (VbrQuality <= 100) {
        settings += u" -V " + FormatUInt32((100 - VbrQuality) / 10) + u" -q " + FormatUInt32((100 - VbrQuality) % 10);
    }
    if (lowpass != 0) {
        settings += u" -lowpass ";
        settings += lowpass % 10 != 0 ? FormatFloat32(lowpass / 10.0f, 1) : FormatUInt32(lowpass / 10);
    }
    switch (method) {
        case 2:
        case 9: settings += u" --abr"; break;
        case 3: settings += u" --vbr-old"; break;
        case 4: settings += u" --vbr-new"; break;
        case 5: settings += u" --vbr-mt"; break;
        default: break;
    }
    if (bitRate != 0 && bitRate != 255) {
        if (method == 1 || method == 8) {
            settings += u" -b " + FormatUInt32(bitRate);
        } else if (method == 2 || method == 9) {
            BitRateNominalText = FormatUInt32(bitRate * 1000u);
            settings += u" " + FormatUInt32(bitRate);
        } else if (method >= 3 && method <= 5) {
            BitRateMinimumText = FormatUInt32(bitRate * 1000u);
            settings += u" -b " + FormatUInt32(bitRate);
        }
    }
    EncodedLibrarySettings = settings;
}

bool File_Mpega::DetectEncoder(const uint8_t* body, uint64_t length) {
    if (const uint8_t* lame = Find(body, length, "LAME"); lame != nullptr && static_cast<uint64_t>(lame - body) + 8 <= length) {
        const uint64_t left = length - static_cast<uint64_t>(lame - body);
        // The name runs up to the first byte that is not printable: the frame's own data
        // may follow it at once.
        const uint64_t take = left >= 20 ? 20 : 8;
        uint64_t printable = 0;
        while (printable < take && lame[printable] >= 0x20 && lame[printable] < 0x7F) ++printable;
        EncodedLibrary = ByteText(lame, printable);
        for (char16_t c : {u'A', u'U', u'\u00AA'}) EncodedLibrary.StripBoth(c);
        return true;
    }
    if (const uint8_t* rca = Find(body, length, "RCA mp3PRO Encoder");
        rca != nullptr && length >= 23 && static_cast<uint64_t>(rca - body) < length - 23 && length >= 23) {
        EncodedLibrary = u"RCA " + ByteText(body + 18, 5);
        return true;
    }
    if (const uint8_t* thomson = Find(body, length, "THOMSON mp3PRO Encoder");
        thomson != nullptr && length >= 29 && static_cast<uint64_t>(thomson - body) < length - 29) {
        EncodedLibrary = u"Thomson " + ByteText(body + 22, 6);
        return true;
    }
    if (Find(body, length, "MPGE") != nullptr) {
        EncodedLibrary = u"Gogo <3.0";
        return true;
    }
    if (Find(body, length, "GOGO") != nullptr) {
        EncodedLibrary = u"Gogo >=3.0";
        return true;
    }
    return false;
}

// ---- Stream fields ----

void File_Mpega::FillDelayFromLeadingBytes() {
    if (!DelayFromLeadingBytes || BytesBeforeFirstSync <= 10 || NominalBitRate == 0) return;
    const unsigned __int128 ms = static_cast<unsigned __int128>(BytesBeforeFirstSync) * 8000u / NominalBitRate;
    FillNamedUInt64(Stream_Audio, 0, "Delay", ms > kAll ? kAll : static_cast<uint64_t>(ms), true);
    FillFieldByName(Stream_Audio, 0, "Delay_Source", u"Stream", true);
}

void File_Mpega::CompleteStreamFields() {
    const MpegAudioHeader& h = Header;
    if (VbrFrameCount == 0 && BitRateHistogram.size() > 1) BitRateModeText = u"VBR";
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);

    FillFieldByName(Stream_Audio, 0, "Format", u"MPEG Audio", true);
    FillFieldByName(Stream_Audio, 0, "Format_Version", kVersionNames[h.Id], true);
    FillFieldByName(Stream_Audio, 0, "Format_Profile", kLayerNames[h.Layer], true);
    if (h.Mode >= 1 && h.Mode <= 3 && kModeNames[h.Mode][0] != 0) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings", kModeNames[h.Mode]);
        FillFieldByName(Stream_Audio, 0, "Format_Settings_Mode", kModeNames[h.Mode], true);
    }
    if (h.ModeExtension >= 1) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings", kModeExtensionNames[h.ModeExtension]);
        FillFieldByName(Stream_Audio, 0, "Format_Settings_ModeExtension", kModeExtensionNames[h.ModeExtension], true);
    }
    if (h.Emphasis >= 1) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings", kEmphasisNames[h.Emphasis]);
        FillFieldByName(Stream_Audio, 0, "Format_Settings_Emphasis", kEmphasisNames[h.Emphasis], true);
    }
    FillFieldByName(Stream_Audio, 0, "Codec", WideText(kCodecVersionIds[h.Id]) + kCodecLayerIds[h.Layer], true);
    FillFieldByName(Stream_Audio, 0, "Codec/String", WideText(kCodecVersionNames[h.Id]) + kCodecLayerNames[h.Layer],
                    true);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", h.SamplingRate(), true);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", kChannelsByMode[h.Mode], true);
    if (kModeNames[h.Mode][0] != 0) FillFieldByName(Stream_Audio, 0, "Codec_Profile", kModeNames[h.Mode], true);

    if (VbrFrameCount == 0 && BitRateModeText != u"VBR") {
        BitRateModeText = u"CBR";
        NominalBitRate = h.BitRateKbps() * 1000;
        // The General overall rate is the file's (tags included): the finishing gives it
        // from the file size and the duration.
        FillNamedUInt32(Stream_Audio, 0, "BitRate", NominalBitRate, true);
        FillDelayFromLeadingBytes();
    }
    if (!BitRateModeText.empty()) FillFieldByName(Stream_Audio, 0, "BitRate_Mode", BitRateModeText, true);
    if (!BitRateMinimumText.empty()) FillFieldByName(Stream_Audio, 0, "BitRate_Minimum", BitRateMinimumText, true);
    if (!BitRateNominalText.empty()) FillFieldByName(Stream_Audio, 0, "BitRate_Nominal", BitRateNominalText, true);
    MergeKeptTags();
}

void File_Mpega::FinalizeStreamFields() {
    const MpegAudioHeader& h = Header;
    const uint64_t tags = SatAdd(LeadingTagsSize, TrailingTagsSize);
    const uint64_t audioFrames = FramesParsed > VbrHeaderFrames ? FramesParsed - VbrHeaderFrames : 0;
    // A top-level stream read to its end had every frame counted.
    const bool countedToEnd = !IsNestedParser && !FramesPassedOver && LastFrameEnd != kNone && audioFrames != 0;
    // Walked to the end: the audio is the frames found, without what lay between them.
    if (countedToEnd && StreamBytes == 0) StreamBytes = AudioFrameBytes;
    if (!IsNestedParser && StreamBytes == 0 && !(TotalFileSize == kNone && LastFrameEnd == kNone)) {
        // The audio frames: from the end of the leading tags to the last frame (or to the
        // trailing tags), without the frame that holds the VBR header.
        const uint64_t end = LastFrameEnd != kNone ? LastFrameEnd : AudioEndOffset();
        const uint64_t first = SatAdd(LeadingTagsSize, VbrHeaderBytes);
        StreamBytes = end != kNone && end > first ? end - first : 0;
    }
    const uint32_t samples = h.SamplesPerFrame();
    const uint32_t rate = h.SamplingRate();
    if (VbrFrameCount != 0) {
        uint64_t s = StreamBytes;
        if (s == 0 && TotalFileSize != kNone && TotalFileSize > tags) s = TotalFileSize - tags;
        const float perFrame = static_cast<float>(s) / static_cast<float>(VbrFrameCount);
        NominalBitRate = ToUInt32Checked(static_cast<float>(rate) * perFrame / static_cast<float>(samples / 8));
        BitRateModeText = u"VBR";
    } else if (NominalBitRate == 0 && audioFrames != 0 && rate != 0 && samples != 0) {
        // Variable rate without a VBR header: the average of the frames walked.
        const double seconds = static_cast<double>(audioFrames) * samples / rate;
        NominalBitRate = ToUInt32Checked(static_cast<double>(AudioFrameBytes) * 8 / seconds);
    }
    if (StreamBytes != 0) {
        if (NominalBitRate != 0) {
            const unsigned __int128 ms = static_cast<unsigned __int128>(StreamBytes) * 8000u / NominalBitRate;
            FillNamedUInt64(Stream_General, 0, "Duration", ms > kAll ? kAll : static_cast<uint64_t>(ms), true);
            FillNamedUInt32(Stream_Audio, 0, "BitRate", NominalBitRate, true);
            FillDelayFromLeadingBytes();
        }
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", StreamBytes, true);
    }
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", BitRateModeText, true);
    if (!EncodedLibrary.empty()) FillFieldByName(Stream_General, 0, "Encoded_Library", EncodedLibrary, true);
    FillFieldByName(Stream_Audio, 0, "Encoded_Library", EncodedLibrary, true);
    FillFieldByName(Stream_Audio, 0, "Encoded_Library_Settings", EncodedLibrarySettings, true);

    uint64_t frames = VbrFrameCount;
    const uint64_t now = CurrentTiming.PresentationTime;
    const bool cbr = GetFieldByName(Stream_Audio, 0, "BitRate_Mode") == u"CBR";
    // The time stamps span the frames walked: the whole stream only when none was passed over.
    if (!FramesPassedOver && now != FrameTiming::kNoValue && FirstPresentationTime != kNone &&
        FirstPresentationTime < now) {
        const uint64_t span = now - FirstPresentationTime;
        FillNamedUInt64(Stream_Audio, 0, "Duration", (span + 500000) / 1000000, true);
        if (cbr && rate != 0) {
            const double perFrame = static_cast<double>(samples) / rate;
            const double count = static_cast<double>(span) / 1e9 / perFrame + 0.5;
            frames = count >= 0 && count < 1.8e19 ? static_cast<uint64_t>(count) : 0;
        }
    }
    // Every frame up to the end of the audio was walked: the count is known, and better
    // than an estimate from the size (padded frames make the average frame longer).
    if (countedToEnd && (frames == 0 || VbrFrameCount == 0)) frames = audioFrames;
    if (frames == 0 && StreamBytes != 0 && cbr && rate != 0) {
        const uint64_t frameLength = h.FrameLengthWithoutPadding();
        if (frameLength != 0) frames = (StreamBytes + frameLength / 2) / frameLength;
    }
    if (frames != 0) {
        FillNamedUInt64(Stream_Audio, 0, "FrameCount", frames, true);
        FillNamedUInt64(Stream_Audio, 0, "SamplingCount", frames * samples, true);
    }
    FinishStreamSizes();
}

}  // namespace LumoraLib
