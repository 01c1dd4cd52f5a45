/*
 * Walks the metadata objects of a TAK file, each a type byte, a 24-bit size and a body. The
 * stream-information object accepts the file and fills the audio fields, and the encoder object
 * adds the library fields. The end object stores MetadataEnd and hands over to the search for
 * trailing tags, during which no further object header is read. FinalizeStreamFields later takes
 * the size of the audio from MetadataEnd and the place where the trailing tags begin.
 */
#include "parsers/audio_other/file_tak.h"

#include <cstring>
#include <string>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

File__Analyze* CreateFileTak() { return new File_Tak(); }

namespace {

enum ObjectType : uint8_t { kEndOfMetadata = 0, kStreamInfo = 1, kSeekTable = 2, kWaveMetadata = 3, kEncoderInfo = 4 };

// Objects larger than this are passed over, not waited for whole.
constexpr uint64_t kHeldObjectLimit = 1048576;

}  // namespace

File_Tak::File_Tak() : File__Tags_Helper(this) { ParserLabel = u"TAK"; }

// Before the tag search there is nothing to do for a chunk; once it is on, the search is taken
// further here with the data that has come.
void File_Tak::ParseBufferChunk() {
    if (SearchingTrailingTags) ContinueTrailingTags();
}

bool File_Tak::CanReadElementHeader() {
    // After the metadata nothing of the stream is read.
    if (SearchingTrailingTags) {
        // Returning false keeps the bytes of audio frames from being taken for object headers.
        ContinueTrailingTags();
        return false;
    }
    return true;
}

void File_Tak::FinalizeStreamFields() {
    // The audio frames run from the end of the metadata to the trailing tags.
    if (StatusBits[IsAccepted] && MetadataEnd != kNone) {
        const uint64_t audioEnd = AudioEndOffset();
        // The comparison keeps the subtraction from wrapping. Metadata ending at 200 and audio
        // ending at 10200 give a StreamSize of 10000.
        if (audioEnd != kNone && audioEnd >= MetadataEnd)
            FillNamedUInt64(Stream_Audio, 0, "StreamSize", audioEnd - MetadataEnd, true);
    }
    FinishStreamSizes();
}

bool File_Tak::CheckLeadingSignature() {
    // Tags may stand before the signature, so ParseTags runs first; while it returns false the
    // signature is not looked at.
    if (!ParseTags()) return false;
    // Too few bytes are no mismatch: the method returns false without Reject, so the signature can
    // still be checked when more data is there.
    if (BytesAtCursor(*this) < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "tBaK", 4) == 0) return true;
    Reject();
    return false;
}

void File_Tak::ReadLeadingHeader() { SkipBytes(4); }

void File_Tak::ReadElementHeader() {
    uint8_t type = 0;
    uint32_t size = 0;
    ReadUInt8(type);
    ReadUInt24LE(size);
    if (!IsElementIntact()) return;
    ElementStack[ElementDepth - 1].Code = type;
    // Set anew for every header, so the choice for one object does not carry over to the next. The
    // four header bytes count towards the limit: a size of 1048572 is still held whole, 1048573 is
    // not.
    NeedWholeElement = (type == kStreamInfo || type == kEncoderInfo || type == kEndOfMetadata) &&
                       4 + static_cast<uint64_t>(size) <= kHeldObjectLimit;
    // The stored size leaves out the header: a size of 10 makes an element of 14 bytes.
    SetElementLength(4 + static_cast<uint64_t>(size));
}

void File_Tak::ReadElementBody() {
    switch (CurrentElementCode) {
        case kEndOfMetadata: {
            const uint64_t end = ElementStack[ElementDepth].EndOffset;
            ElementCursor = ElementLength;
            if (StatusBits[IsAccepted]) {
                FillFieldByName(Stream_General, 0, "StreamSize", u"0");
                // In a nested parser, with an unknown file size, or when the end lies beyond the
                // file, MetadataEnd stays kNone and FinalizeStreamFields fills no audio size. It
                // is stored before the tag search starts.
                if (!IsNestedParser && TotalFileSize != kNone && end <= TotalFileSize) MetadataEnd = end;
                MergeKeptTags();
            }
            FinishAndSearchTags(u"TAK");
            return;
        }
        case kStreamInfo: ReadStreamInfo(); break;
        case kEncoderInfo: ReadEncoderInfo(); break;
        // Seek table, WAVE metadata (the encoded file's RIFF header) and others: nothing
        // that describes the stream.
        default: break;
    }
    ElementCursor = ElementLength;
}

void File_Tak::ReadStreamInfo() {
    uint8_t b1 = 0, channelsAndBits = 0;
    uint32_t sampleHigh = 0, rateField = 0;
    SkipBytes(1);
    ReadUInt8(b1);
    ReadUInt32LE(sampleHigh);
    ReadUInt24LE(rateField);
    ReadUInt8(channelsAndBits);
    SkipBytes(3);
    // All 13 bytes must be there and the rate field must not be 0; otherwise the object does not
    // accept the file.
    if (!IsElementIntact() || rateField == 0) return;
    // The sample count has 34 bits: the upper 32 in sampleHigh, the lowest two at the top of b1.
    // With sampleHigh = 100 and b1 = 0xC0 it is 400 + 3 = 403.
    const uint64_t samples = static_cast<uint64_t>(sampleHigh) * 4 + (b1 >> 6);
    // The low four bits of the field are not part of the rate. A field of 609600 gives 38100 +
    // 6000 = 44100, and the added 6000 keeps the later division from dividing by 0.
    const uint32_t rate = rateField / 16 + 6000;
    // Bits 1 and 2 choose the depth, bit 3 the second channel. The byte 0x0A gives index 1, so 16
    // bits, and two channels; index 3 fills no BitDepth.
    const uint8_t bitIndex = (channelsAndBits >> 1) & 0x03;
    MarkAccepted();
    // The stream is added only when there is none, so a repeated stream-information object does
    // not add a second one.
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"TAK");
    FillFieldByName(Stream_Audio, 0, "Codec", u"TAK");
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", 1 + ((channelsAndBits >> 3) & 0x01));
    if (bitIndex < 3) FillNamedUInt32(Stream_Audio, 0, "BitDepth", 8 + 8 * bitIndex);
    FillNamedUInt64(Stream_Audio, 0, "Duration", samples * 1000 / rate);
}

void File_Tak::ReadEncoderInfo() {
    uint8_t v0 = 0, v1 = 0, v2 = 0, preset = 0;
    ReadUInt8(v0);
    ReadUInt8(v1);
    ReadUInt8(v2);
    ReadUInt8(preset);
    if (!IsElementIntact()) return;
    // The version bytes are stored with the lowest part first: 1, 3, 2 becomes "2.3.1".
    const std::string version = std::to_string(v2) + "." + std::to_string(v1) + "." + std::to_string(v0);
    // The upper four bits modify the preset in the lower four: 0x12 gives "-p2e", 0x24 "-p4m" and
    // 0x30 "-p0-3".
    const uint8_t modifier = preset >> 4;
    std::string settings = "-p" + std::to_string(preset & 0x0F);
    if (modifier == 1) settings += "e";
    else if (modifier == 2) settings += "m";
    else if (modifier != 0) settings += "-" + std::string(1, "0123456789ABCDEF"[modifier]);
    FillFieldByName(Stream_Audio, 0, "Encoded_Library", u"TAK");
    FillFieldByName(Stream_Audio, 0, "Encoded_Library/String", WoxLib::WideText::FromUtf8("TAK " + version));
    FillFieldByName(Stream_Audio, 0, "Encoded_Library/Name", u"TAK");
    FillFieldByName(Stream_Audio, 0, "Encoded_Library/Version", WoxLib::WideText::FromUtf8(version));
    FillFieldByName(Stream_Audio, 0, "Encoded_Library_Settings", WoxLib::WideText::FromUtf8(settings));
}

}  // namespace LumoraLib
