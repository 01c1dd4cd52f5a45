#include "parsers/audio_other/file_flac.h"

#include <cstring>
#include <string>

#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/file_vorbiscom.h"
#include "util/base64_url.h"

namespace LumoraLib {

namespace {

// A block this size or smaller is read whole: it may hold what is described. Larger
// blocks (a huge cover) are passed over, so that they never end the parse.
constexpr uint64_t kHeldBlockLimit = 4194304;

enum BlockType : uint8_t { kStreamInfo = 0, kApplication = 2, kVorbisComment = 4, kPicture = 6 };

// VORBIS_COMMENT: the comments of the stream and the file; they never overwrite what the
// stream's own blocks say.
void ReadFlacComments(File__Analyze& flac) {
    if (!flac.StatusBits[IsAccepted] || flac.BufferData == nullptr || flac.BufferCursor > flac.BufferLength) return;
    const uint64_t inBuffer = flac.BufferLength - flac.BufferCursor;
    if (flac.ElementCursor > inBuffer || flac.ElementLength > inBuffer) return;  // not all here: passed over
    File_VorbisCom comments;
    flac.StartSubParser(&comments, flac.TotalFileSize);
    flac.FeedSubParser(&comments, flac.BufferData + flac.BufferCursor + flac.ElementCursor,
                       flac.ElementLength - flac.ElementCursor);
    if (!comments.StatusBits[IsFinished]) comments.MarkFinished();
    if (!comments.StatusBits[IsAccepted]) return;
    flac.MergeStream(&comments, Stream_General, 0, 0, false);
    flac.MergeStream(&comments, Stream_Audio, 0, 0, false);
    if (comments.CountStreamsOrFields(Stream_Menu, File__Base::kNone) != 0) flac.MergeStream(&comments, Stream_Menu, 0, 0, false);
}

}  // namespace

File__Analyze* CreateFileFlac() { return new File_Flac(); }

File_Flac::File_Flac() : File__Tags_Helper(this) { ParserLabel = u"FLAC"; }

File_Flac::~File_Flac() = default;

void File_Flac::FinalizeStreamFields() { FinishStreamSizes(); }

bool File_Flac::CheckLeadingSignature() {
    if (!ParseTags()) return false;
    if (BufferData == nullptr || BufferCursor > BufferLength) return false;
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t have = BufferLength - BufferCursor;
    if (!OggMappingHeader && have >= 5 && std::memcmp(p, "\x7F" "FLAC", 5) == 0) OggMappingHeader = true;
    const uint64_t skip = OggMappingHeader ? 9 : 0;
    if (have < skip + 4) {
        // A file that ends before the signature is no FLAC file.
        if (TotalFileSize != kNone && BufferFileOffset + BufferLength >= TotalFileSize) Reject();
        return false;
    }
    if (std::memcmp(p + skip, "fLaC", 4) == 0) return true;
    Reject();
    return false;
}

void File_Flac::ReadLeadingHeader() {
    SkipBytes((OggMappingHeader ? 9 : 0) + 4);
}

void File_Flac::ReadElementHeader() {
    uint8_t flagAndType = 0;
    ReadUInt8(flagAndType);
    uint8_t l0 = 0, l1 = 0, l2 = 0;
    ReadUInt8(l0);
    ReadUInt8(l1);
    ReadUInt8(l2);
    if (!IsElementIntact()) return;
    IsLastMetadataBlock = (flagAndType & 0x80) != 0;
    const uint8_t type = flagAndType & 0x7F;
    const uint64_t length = static_cast<uint64_t>(l0) << 16 | static_cast<uint64_t>(l1) << 8 | l2;
    ElementStack[ElementDepth - 1].Code = type;
    // Only the blocks that are described are waited for whole.
    NeedWholeElement = (type == kStreamInfo || type == kVorbisComment || type == kPicture) &&
                       4 + length <= kHeldBlockLimit;
    SetElementLength(4 + length);
}

void File_Flac::ReadElementBody() {
    switch (CurrentElementCode) {
        case kStreamInfo: ReadStreamInfo(); break;
        case kPicture: ReadPicture(); break;
        case kVorbisComment: ReadFlacComments(*this); break;
        // APPLICATION, PADDING, SEEKTABLE, CUESHEET and others: nothing described.
        default: break;
    }
    if (!IsLastMetadataBlock || !IsElementIntact()) return;
    if (!StatusBits[IsAccepted]) {
        // The metadata ended without a usable STREAMINFO.
        Reject();
        return;
    }
    if (!IsNestedParser && TotalFileSize != kNone) {
        const uint64_t end = ElementStack[ElementDepth].EndOffset;
        if (end <= TotalFileSize) FillNamedUInt64(Stream_Audio, 0, "StreamSize", TotalFileSize - end);
    }
    // The audio frames carry nothing more to describe.
    if (!StatusBits[IsFilled]) MarkFilled();
    MarkFinished();
}

void File_Flac::ReadStreamInfo() {
    // The stream information is the first block, once: a later one is bytes of a damaged
    // walk (a block shorter than it says, read on from inside it).
    if (StatusBits[IsAccepted]) return;
    SkipBytes(4);
    uint32_t minFrame = 0, maxFrame = 0, packed = 0, samplesLow = 0;
    uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
    ReadUInt8(b0), ReadUInt8(b1), ReadUInt8(b2);
    minFrame = static_cast<uint32_t>(b0) << 16 | static_cast<uint32_t>(b1) << 8 | b2;
    ReadUInt8(b3), ReadUInt8(b4), ReadUInt8(b5);
    maxFrame = static_cast<uint32_t>(b3) << 16 | static_cast<uint32_t>(b4) << 8 | b5;
    // 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 4 high bits of the
    // total samples; then the 32 low bits.
    ReadUInt32BE(packed);
    ReadUInt32BE(samplesLow);
    SkipBytes(16);
    if (!IsElementIntact()) return;
    const uint32_t rate = packed >> 12;
    if (rate == 0) return;
    const uint32_t channels = ((packed >> 9) & 0x07) + 1;
    const uint32_t bits = ((packed >> 4) & 0x1F) + 1;
    const uint64_t samples = static_cast<uint64_t>(packed & 0x0F) << 32 | samplesLow;

    MarkAccepted();
    MergeKeptTags();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"FLAC");
    FillFieldByName(Stream_Audio, 0, "Codec", u"FLAC");
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", minFrame == maxFrame && minFrame != 0 ? u"CBR" : u"VBR");
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", bits);
    // 36 bits of samples times 1000 stay far below 64 bits.
    if (!IsNestedParser) FillNamedUInt64(Stream_Audio, 0, "Duration", samples * 1000 / rate);
    if (MaxHeldBytes < kHeldBlockLimit) MaxHeldBytes = kHeldBlockLimit;
}

void File_Flac::ReadPicture() {
    // A block too large to be held is passed over unread.
    if (!ElementStack[ElementDepth].CompleteInBuffer) return;
    uint32_t type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
    WoxLib::WideText mime, description;
    ReadUInt32BE(type);
    ReadUInt32BE(mimeLength);
    if (mimeLength > ElementLength - ElementCursor) {
        DistrustElement();
        return;
    }
    ReadTextLocal(mimeLength, mime);
    ReadUInt32BE(descriptionLength);
    if (descriptionLength > ElementLength - ElementCursor) {
        DistrustElement();
        return;
    }
    ReadTextUtf8(descriptionLength, description);
    SkipBytes(16);
    ReadUInt32BE(dataLength);
    if (!IsElementIntact() || dataLength > ElementLength - ElementCursor) return;
    const std::string data(reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor), dataLength);
    ElementCursor = ElementLength;
    FillFieldByName(Stream_General, 0, "Cover", u"Yes");
    FillFieldByName(Stream_General, 0, "Cover_Description", description);
    FillFieldByName(Stream_General, 0, "Cover_Type", NamePictureType(static_cast<uint8_t>(type & 0xFF)));
    FillFieldByName(Stream_General, 0, "Cover_Mime", mime);
    WoxLib::WideText base64;
    const std::string text = WoxLib::ToBase64Text(data);
    base64.AssignUtf8Counted(text.data(), text.size());
    FillFieldByName(Stream_General, 0, "Cover_Data", base64);
}

}  // namespace LumoraLib
