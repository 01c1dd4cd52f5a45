/*
 * Describes a Monkey's Audio file from its header alone. CheckLeadingSignature lets ParseTags deal
 * with leading tags, then looks for "MAC ". ReadLeadingHeader reads one of two layouts by version,
 * fills Audio stream 0 and starts the search for trailing tags, which ParseBufferChunk continues.
 * FinalizeStreamFields needs what those steps leave behind: DurationMs, UncompressedSize and both
 * tag sizes.
 */
#include "parsers/audio_other/file_ape.h"

#include <cstring>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

File__Analyze* CreateFileApe() { return new File_Ape(); }

namespace {

const char16_t* CompressionLevelName(uint16_t level) {
    switch (level) {
        case 1000: return u"Fast";
        case 2000: return u"Normal";
        case 3000: return u"High";
        case 4000: return u"Extra-high";
        case 5000: return u"Insane";
        default: return u"";
    }
}

}  // namespace

uint64_t ApeTotalSamples(uint32_t totalFrames, uint32_t blocksPerFrame, uint32_t finalFrameBlocks) {
    // No frames, no samples: the count must not wrap to four thousand million frames.
    if (totalFrames == 0) return 0;
    // Three frames of 73728 blocks with 1000 in the last give 1000 + 73728 * 2 = 148456. The cast
    // keeps the product from overflowing 32 bits.
    return finalFrameBlocks + static_cast<uint64_t>(blocksPerFrame) * (totalFrames - 1);
}

File_Ape::File_Ape() : File__Tags_Helper(this) { ParserLabel = u"APE"; }

void File_Ape::ParseBufferChunk() {
    if (SearchingTrailingTags) ContinueTrailingTags();
}

bool File_Ape::CheckLeadingSignature() {
    if (!ParseTags()) return false;
    // Too few bytes give no verdict: false without Reject leaves the question open, while four
    // bytes that differ reject the file.
    if (BytesAtCursor(*this) < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "MAC ", 4) == 0) return true;
    Reject();
    return false;
}

void File_Ape::ReadLeadingHeader() {
    uint16_t version = 0, level = 0, bits = 0, channels = 0;
    uint32_t rate = 0, blocksPerFrame = 0, finalFrameBlocks = 0, totalFrames = 0;
    SkipBytes(4);
    ReadUInt16LE(version);
    // Six bytes are read by now, signature and version, hence the 52 - 6 below. The older layout
    // stores neither bit depth nor blocks per frame, so that branch derives both.
    if (version >= 3980) {
        // A descriptor comes first; the header proper begins at offset 52.
        SkipBytes(52 - 6);
        uint16_t flags = 0;
        ReadUInt16LE(level);
        ReadUInt16LE(flags);
        ReadUInt32LE(blocksPerFrame);
        ReadUInt32LE(finalFrameBlocks);
        ReadUInt32LE(totalFrames);
        ReadUInt16LE(bits);
        ReadUInt16LE(channels);
        ReadUInt32LE(rate);
    } else {
        uint16_t flags = 0;
        uint32_t seekElements = 0;
        ReadUInt16LE(level);
        ReadUInt16LE(flags);
        ReadUInt16LE(channels);
        ReadUInt32LE(rate);
        SkipBytes(8);
        ReadUInt32LE(totalFrames);
        ReadUInt32LE(finalFrameBlocks);
        SkipBytes(4);
        ReadUInt32LE(seekElements);
        const uint8_t f = static_cast<uint8_t>(flags);
        bits = (f & 0x01) != 0 ? 8 : (f & 0x08) != 0 ? 24 : 16;
        // Version 3850 gives 73728 at level 4000 but 9216 at level 3000; from 3900 on the level no
        // longer matters.
        blocksPerFrame = version >= 3950                              ? 294912
                         : version >= 3900 || (version >= 3800 && level == 4000) ? 73728
                                                                                 : 9216;
        // The WAV header and the seek table are passed over as far as they are here.
        auto skipUpTo = [this](uint64_t count) {
            const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
            ElementCursor += count < left ? count : left;
        };
        if ((f & 0x20) == 0) skipUpTo(44);
        skipUpTo(static_cast<uint64_t>(seekElements) * 4);
    }
    if (!IsElementIntact()) {
        if (ElementStack[ElementDepth].Distrusted) Reject();
        return;
    }
    const uint64_t samples = ApeTotalSamples(totalFrames, blocksPerFrame, finalFrameBlocks);
    // Tested before the division by rate and before acceptance, so a header without usable values
    // adds no stream.
    if (samples == 0 || rate == 0 || channels == 0 || bits == 0) {
        Reject();
        return;
    }
    MarkAccepted();
    // 441000 samples at 44100 Hz give 10000 ms; in 16-bit stereo they take 2 * 2 * 441000 =
    // 1764000 bytes uncompressed.
    DurationMs = samples * 1000 / rate;
    UncompressedSize = static_cast<uint64_t>(bits / 8) * channels * samples;
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"Monkey's Audio");
    FillFieldByName(Stream_Audio, 0, "Encoded_Library_Settings", CompressionLevelName(level));
    FillFieldByName(Stream_Audio, 0, "Codec", u"APE");
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", bits);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "Duration", DurationMs);
    MergeKeptTags();
    FinishAndSearchTags(u"APE");
}

void File_Ape::FinalizeStreamFields() {
    const uint64_t tags = LeadingTagsSize + TrailingTagsSize;
    // The strict comparison keeps the subtraction from wrapping and the divisor of the ratio above
    // 0.
    if (StatusBits[IsAccepted] && TotalFileSize != kNone && TotalFileSize > tags && !IsNestedParser) {
        const uint64_t compressed = TotalFileSize - tags;
        FillNamedFloat32(Stream_Audio, 0, "Compression_Ratio",
                         static_cast<float>(UncompressedSize) / static_cast<float>(compressed), 3);
        // Bytes times 8 bits times 1000 ms: 5000000 bytes over 200000 ms give 200000 bits per
        // second. A duration of 0 gives 0.
        FillNamedUInt64(Stream_Audio, 0, "BitRate", DurationMs != 0 ? compressed * 8000 / DurationMs : 0);
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", compressed);
    }
    FinishStreamSizes();
}

}  // namespace LumoraLib
