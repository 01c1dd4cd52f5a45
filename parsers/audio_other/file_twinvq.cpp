/*
 * Reads a TwinVQ file as a 16-byte header followed by chunks of a four-character id, a big-endian
 * size and a body. The leading header accepts the file and adds the audio stream, which the "COMM"
 * chunk then describes, while text chunks fill general fields. The "DATA" chunk sets inAudioData_,
 * and from then on the bytes are passed over without being read as chunks.
 */
#include "parsers/audio_other/file_twinvq.h"

#include <cstring>

namespace LumoraLib {

File__Analyze* CreateFileTwinVQ() { return new File_TwinVQ(); }

namespace {

// Packs the characters with the first one highest, as ReadUInt32BE reads them: "COMM" is
// 0x434F4D4D. The casts to uint8_t keep a negative char from spreading its sign, and the array
// size admits only literals of four characters.
constexpr uint32_t Id(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

constexpr uint32_t kComm = Id("COMM");
constexpr uint32_t kName = Id("NAME");
constexpr uint32_t kAuth = Id("AUTH");
constexpr uint32_t kCopyright = Id("(c) ");
constexpr uint32_t kComt = Id("COMT");
constexpr uint32_t kDsiz = Id("DSIZ");
constexpr uint32_t kData = Id("DATA");
constexpr uint64_t kChunkHeaderSize = 8;

// The code is the rate in whole thousands, so the exact rate comes from this table; a code not
// listed gives an empty text.
const char16_t* SamplingRateText(uint32_t code) {
    switch (code) {
        case 11: return u"11025";
        case 22: return u"22050";
        case 44: return u"44100";
        default: return u"";
    }
}

}  // namespace

bool File_TwinVQ::CheckLeadingSignature() {
    // With fewer than four bytes nothing is decided: the file is rejected only after a real
    // comparison.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "TWIN", 4) != 0) {
        Reject();
        return false;
    }
    return true;
}

void File_TwinVQ::ReadLeadingHeader() {
    SkipBytes(4);   // "TWIN"
    SkipBytes(8);   // version text
    SkipBytes(4);   // header size
    if (!IsElementIntact()) return;
    MarkAccepted();
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"TwinVQ");
    FillFieldByName(Stream_Audio, 0, "Codec", u"TwinVQ");
}

void File_TwinVQ::ReadElementHeader() {
    // This test must come first, since audio bytes would otherwise be read as an id and a size.
    if (inAudioData_) {
        // The audio frames: passed over as they come.
        File__Analyze::ReadElementHeader();
        return;
    }
    uint32_t id = 0, size = 0;
    ReadUInt32BE(id);
    ReadUInt32BE(size);
    // The id is stored in the chunk's stack entry, and ReadElementBody gets it as
    // CurrentElementCode.
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = id;
    // The size leaves out the 8 header bytes: 16 makes an element of 24. "DATA" is cut to its
    // header alone, so its body runs at once and sets inAudioData_ without the audio being waited
    // for.
    SetElementLength(id == kData ? kChunkHeaderSize : kChunkHeaderSize + size);
}

void File_TwinVQ::ReadElementBody() {
    if (inAudioData_) return;
    switch (CurrentElementCode) {
        case kComm: ReadCommonChunk(); break;
        case kName: ReadTextChunk("Title"); break;
        case kAuth: ReadTextChunk("Performer"); break;
        case kCopyright: ReadTextChunk("Copyright"); break;
        case kComt: ReadTextChunk("Comment"); break;
        case kDsiz: SkipBytes(4); break;
        case kData:
            inAudioData_ = true;
            if (!StatusBits[IsFinished]) FinishEarlyIfQuick();
            break;
        default: break;  // "FILE" and chunks not known: passed over
    }
}

void File_TwinVQ::ReadCommonChunk() {
    uint32_t channelMode = 0, bitRate = 0, rateCode = 0;
    ReadUInt32BE(channelMode);
    ReadUInt32BE(bitRate);
    ReadUInt32BE(rateCode);
    SkipBytes(4);
    // The mode is one less than the channel count, so 0 gives 1 channel and 1 gives 2. The bit
    // rate is stored in thousands: 96 becomes 96000.
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channelMode + 1);
    FillNamedUInt32(Stream_Audio, 0, "BitRate", bitRate * 1000);
    FillFieldByName(Stream_Audio, 0, "SamplingRate", SamplingRateText(rateCode));
    if (!IsNestedParser && TotalFileSize != kNone) FillNamedUInt64(Stream_Audio, 0, "StreamSize", TotalFileSize);
}

void File_TwinVQ::ReadTextChunk(const char* field) {
    WideText text;
    // The text is the whole body, so it is read only from the body's start; at any other cursor
    // the element is distrusted and the text stays empty.
    if (ElementCursor == 0) ReadTextLocal(ElementLength, text);
    else DistrustElement();
    FillFieldByName(Stream_General, 0, field, text);
}

}  // namespace LumoraLib
