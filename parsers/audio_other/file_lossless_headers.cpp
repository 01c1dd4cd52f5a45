/*
 * Four header readers each turn a fixed run of bytes into the fields of one audio stream and
 * derive two numbers from it, the duration and the decoded size. Control passes from the shared
 * signature check to the reader of the format. With its header whole, a reader either rejects the
 * data on a zero result or runs AcceptWithAudio, its fills and EndHeader, in that order. After
 * that, ParseBufferChunk only drives the trailing-tag search. FinalizeStreamFields uses the
 * decoded size last, once the tag sizes can be taken off the file size.
 */
#include "parsers/audio_other/file_lossless_headers.h"

#include <cstring>
#include <string>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

File__Analyze* CreateFileAls() { return new File_Als(); }
File__Analyze* CreateFileLa() { return new File_La(); }
File__Analyze* CreateFileRkau() { return new File_Rkau(); }
File__Analyze* CreateFileTta() { return new File_Tta(); }

// The length is passed along because "ALS\0" ends in a zero byte that counts as signature, which a
// string length would miss. The signature pointer is kept, not copied, so it must outlive the
// parser; string literals do.
File__LosslessHeader::File__LosslessHeader(const char* signature, uint8_t signatureLength, bool variableBitRate)
    : File__Tags_Helper(this), Signature(signature), SignatureLength(signatureLength), VariableBitRate(variableBitRate) {}

void File__LosslessHeader::ParseBufferChunk() {
    if (SearchingTrailingTags) ContinueTrailingTags();
}

bool File__LosslessHeader::CheckLeadingSignature() {
    // False without Reject() means "not decided yet": the leading tags are not finished, or too
    // few bytes follow them. Only a real mismatch rejects.
    if (!ParseTags()) return false;
    if (BytesAtCursor(*this) < SignatureLength) return false;
    if (std::memcmp(BufferData + BufferCursor, Signature, SignatureLength) == 0) return true;
    Reject();
    return false;
}

void File__LosslessHeader::AcceptWithAudio() {
    MarkAccepted();
    // The fills all address audio stream 0, so one is added only when none exists.
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
}

void File__LosslessHeader::EndHeader(const char16_t* name) {
    // The header's fields come first: the tags read before it never overwrite them.
    MergeKeptTags();
    // This comes last in each header reader: the header's fields are filled and the kept tags
    // merged before the search for trailing tags starts.
    FinishAndSearchTags(name);
}

void File__LosslessHeader::FinalizeStreamFields() {
    const uint64_t tags = LeadingTagsSize + TrailingTagsSize;
    // The test that the file is larger than its tags keeps the unsigned subtraction from wrapping
    // and the divisor below from being zero. With 1,000,128 bytes in the file, 128 of them tags,
    // and 2,000,000 decoded bytes, the stream size is 1,000,000 and the ratio 2.
    if (StatusBits[IsAccepted] && TotalFileSize != kNone && TotalFileSize > tags && !IsNestedParser) {
        const uint64_t compressed = TotalFileSize - tags;
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", compressed);
        FillNamedFloat32(Stream_Audio, 0, "Compression_Ratio",
                         static_cast<float>(UncompressedSize) / static_cast<float>(compressed), 3);
    }
    // This stands outside the size test, so the mode is also given when the file size is unknown.
    if (VariableBitRate) FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
    FinishStreamSizes();
}

// ---- ALS ----

File_Als::File_Als() : File__LosslessHeader("ALS\0", 4, false) { ParserLabel = u"ALS"; }

void File_Als::ReadLeadingHeader() {
    uint32_t rate = 0, samples = 0;
    uint16_t channels = 0;
    uint8_t packed = 0;
    SkipBytes(4);
    ReadUInt32BE(rate);
    ReadUInt32BE(samples);
    ReadUInt16BE(channels);
    ReadUInt8(packed);
    if (!IsElementIntact()) return;
    // A header that gives no duration or no decoded size is no ALS header.
    const uint64_t resolution = (packed >> 2) & 0x07;
    // A zero rate gives duration 0 instead of a division by zero, and the test below then rejects.
    DurationMs = rate != 0 ? static_cast<uint64_t>(samples) * 1000 / rate : 0;
    // The header stores both the channel count and the bytes per sample less one. A packed byte of
    // 0x04 gives resolution 1, so 2 bytes or 16 bits; with channels 1 and 1000 samples the decoded
    // size is 2 * 2 * 1000 = 4000 bytes. The casts to 64 bits come first so that the product
    // cannot overflow.
    UncompressedSize = (static_cast<uint64_t>(channels) + 1) * (resolution + 1) * samples;
    if (DurationMs == 0 || UncompressedSize == 0) {
        Reject();
        return;
    }
    AcceptWithAudio();
    FillFieldByName(Stream_Audio, 0, "Format", u"ALS");
    FillFieldByName(Stream_Audio, 0, "Codec", u"ALS");
    FillNamedUInt64(Stream_Audio, 0, "BitDepth", resolution * 8 + 8);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", static_cast<uint32_t>(channels) + 1);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "Duration", DurationMs);
    EndHeader(u"ALS");
}

// ---- LA ----

File_La::File_La() : File__LosslessHeader("LA0", 3, false) { ParserLabel = u"LA"; }

void File_La::ReadLeadingHeader() {
    std::string version;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0, samples = 0;
    // Only "LA" is skipped, not the whole signature: its third character, "0", is also the first
    // version digit. "LA04" gives version "0.4".
    SkipBytes(2);
    ReadByteString(2, version);
    SkipBytes(22);
    ReadUInt16LE(channels);
    ReadUInt32LE(rate);
    SkipBytes(6);
    ReadUInt16LE(bits);
    ReadUInt32LE(samples);
    SkipBytes(5);
    if (!IsElementIntact() || version.size() != 2) return;
    // Both divisors are tested first, so a zero rate or channel count ends in the rejection below.
    DurationMs = rate != 0 && channels != 0 ? static_cast<uint64_t>(samples / channels) * 1000 / rate : 0;
    UncompressedSize = static_cast<uint64_t>(bits / 8) * channels * samples;
    if (DurationMs == 0 || UncompressedSize == 0) {
        Reject();
        return;
    }
    WoxLib::WideText versionText, major, minor;
    major.AssignLocalCounted(version.data(), 1);
    minor.AssignLocalCounted(version.data() + 1, 1);
    versionText = major + WoxLib::WideText(u".") + minor;
    AcceptWithAudio();
    FillFieldByName(Stream_General, 0, "Format_Version", versionText);
    FillFieldByName(Stream_Audio, 0, "Format", u"LA");
    FillFieldByName(Stream_Audio, 0, "Codec", u"LA");
    FillFieldByName(Stream_Audio, 0, "Format_Version", versionText);
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", bits);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "Duration", DurationMs);
    EndHeader(u"LA");
}

// ---- RK Audio ----

File_Rkau::File_Rkau() : File__LosslessHeader("RKA", 3, true) { ParserLabel = u"RKAU"; }

void File_Rkau::ReadLeadingHeader() {
    std::string version;
    uint32_t length = 0, rate = 0;
    uint8_t channels = 0, bits = 0, lossy = 0;
    SkipBytes(3);
    ReadByteString(1, version);
    ReadUInt32LE(length);
    ReadUInt32LE(rate);
    ReadUInt8(channels);
    ReadUInt8(bits);
    ReadUInt8(lossy);
    SkipBytes(1);
    if (!IsElementIntact() || version.size() != 1) {
        // Not intact because the file ends here: no RK Audio file.
        if (ElementStack[ElementDepth].Distrusted) Reject();
        return;
    }
    // The length counts the decoded bytes; the duration takes them as 4-byte sample frames.
    DurationMs = rate != 0 ? static_cast<uint64_t>(length) * 250 / rate : 0;
    UncompressedSize = length;
    // A length of 0 already shows up as duration 0. The product catches a zero channel count and
    // depths below 8 bits, which the duration does not depend on.
    if (DurationMs == 0 || static_cast<uint32_t>(bits / 8) * channels == 0) {
        Reject();
        return;
    }
    WoxLib::WideText versionChar;
    versionChar.AssignLocalCounted(version.data(), 1);
    AcceptWithAudio();
    FillFieldByName(Stream_Audio, 0, "Format", u"RK Audio");
    FillFieldByName(Stream_Audio, 0, "Codec", u"Rkau");
    // The header holds just the last character of the version: "7" gives "1.07".
    FillFieldByName(Stream_Audio, 0, "Encoded_Library", WoxLib::WideText(u"1.0") + versionChar);
    FillFieldByName(Stream_Audio, 0, "Compression_Mode", lossy != 0 ? u"Lossy" : u"Lossless");
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", bits);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "Duration", DurationMs);
    EndHeader(u"RKAU");
}

// ---- TTA ----

File_Tta::File_Tta() : File__LosslessHeader("TTA1", 4, true) { ParserLabel = u"TTA"; }

void File_Tta::ReadLeadingHeader() {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0, samples = 0;
    SkipBytes(6);
    ReadUInt16LE(channels);
    ReadUInt16LE(bits);
    ReadUInt32LE(rate);
    ReadUInt32LE(samples);
    SkipBytes(4);
    if (!IsElementIntact()) {
        // A header that is cut short but not distrusted leaves the parser neither accepted nor
        // rejected, with no field filled.
        if (ElementStack[ElementDepth].Distrusted) Reject();
        return;
    }
    DurationMs = rate != 0 ? static_cast<uint64_t>(samples) * 1000 / rate : 0;
    // The sample count is per channel here. At 44100 Hz, 441,000 samples of 16 bits in 2 channels
    // last 10,000 ms and decode to 1,764,000 bytes. Depths below 8 bits make the product 0 and are
    // rejected.
    UncompressedSize = static_cast<uint64_t>(samples) * (static_cast<uint64_t>(bits / 8) * channels);
    if (DurationMs == 0 || UncompressedSize == 0) {
        Reject();
        return;
    }
    AcceptWithAudio();
    FillFieldByName(Stream_Audio, 0, "Format", u"TTA");
    FillFieldByName(Stream_Audio, 0, "Codec", u"TTA ");
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", bits);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "Duration", DurationMs);
    EndHeader(u"TTA");
}

}  // namespace LumoraLib
