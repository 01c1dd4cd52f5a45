#include "parsers/containers/file_swf.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace LumoraLib {

File__Analyze* CreateFileSwf() { return new File_Swf(); }

namespace {

constexpr uint64_t kSignatureSize = 8;  // signature, version, file length

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct SoundFormatRow {
    const char16_t* Format;
    const char16_t* Version;
    const char16_t* Profile;
    const char16_t* Codec;
};

const SoundFormatRow kSoundFormats[16] = {
    {u"PCM", u"", u"", u"Uncompressed"},
    {u"ADPCM", u"", u"", u"SWF ADPCM"},
    {u"MPEG Audio", u"Version 1", u"Layer 3", u"MPEG-1L3"},
    {u"PCM", u"", u"", u"Uncompressed Little Endian"},
    {u"Nellymoser", u"", u"", u""},
    {u"Nellymoser", u"", u"", u""},
    {u"Nellymoser", u"", u"", u"Nellymoser"},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"Speex", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
};

const uint32_t kSamplingRates[4] = {5500, 11025, 22050, 44100};

struct VideoCodecRow {
    const char16_t* Format;
    const char16_t* Profile;
    const char16_t* Codec;
};

const VideoCodecRow kVideoCodecs[8] = {
    {u"", u"", u""},
    {u"", u"", u""},
    {u"H.263", u"", u"Sorenson H263"},
    {u"Screen video", u"", u"Screen video"},
    {u"VP6", u"", u"On2 VP6"},
    {u"VP6", u"Alpha channel", u"On2 VP6 with alpha channel"},
    {u"Screen video 2", u"", u"Screen video 2"},
    {u"AVC", u"", u"AVC"},
};

void FillText(File__Analyze& parser, StreamKind kind, uint64_t position, const char* name, const char16_t* text) {
    if (text[0] != 0) parser.FillFieldByName(kind, position, name, WoxLib::WideText(text));
}

}  // namespace

File_Swf::File_Swf() {
    ParserLabel = u"SWF";
    // Tags are read as they come: only the handlers that read a tag wait for its bytes, so
    // a large sound or video tag is passed over rather than held.
    NeedWholeElement = false;
}

// ---- File header ----

bool File_Swf::CheckLeadingSignature() {
    if (FileLength != 0 || Version != 0) return true;  // the inflated body of a compressed file
    if (BufferData == nullptr || BufferCursor > BufferLength) return false;
    const uint64_t have = BufferLength - BufferCursor;
    const uint64_t here = BufferFileOffset + BufferCursor;
    const uint64_t fileLeft = TotalFileSize == kNone || TotalFileSize < here ? kNone : TotalFileSize - here;
    if (have < kSignatureSize) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (std::memcmp(p, "CWS", 3) == 0) {
        // A compressed body is inflated in one piece: a file small enough is held whole first.
        if (TotalFileSize != kNone && TotalFileSize <= kMaxHeldCompressed && Le32(p + 4) <= kMaxAnnouncedLength) {
            if (MaxHeldBytes < TotalFileSize) MaxHeldBytes = TotalFileSize;
            return have >= fileLeft;
        }
        return true;
    }
    // The header is read whole: wait for all of it (its rectangle's size is in its first five
    // bits), or for the end of a file too short to hold it.
    if (have < kSignatureSize + 1) return have >= fileLeft;
    const uint64_t rectBits = 5 + 4 * static_cast<uint64_t>(p[kSignatureSize] >> 3);
    const uint64_t need = kSignatureSize + (rectBits + 7) / 8 + 4;
    return have >= need || have >= fileLeft;
}

void File_Swf::ReadLeadingHeader() {
    const bool topLevel = FileLength == 0 && Version == 0;
    if (topLevel) {
        uint8_t signature[3] = {};
        uint8_t version = 0;
        uint32_t fileLength = 0;
        for (uint8_t& b : signature) ReadUInt8(b);
        ReadUInt8(version);
        ReadUInt32LE(fileLength);
        if (!IsElementIntact()) return;
        const bool compressed = std::memcmp(signature, "CWS", 3) == 0;
        if (!compressed && std::memcmp(signature, "FWS", 3) != 0) {
            Reject();
            return;
        }
        Version = version;
        FileLength = fileLength;
        if (compressed) {
            DecompressBody();
            return;
        }
    }

    // The frame rectangle, in twips: a 5-bit field width, then four fields of that width.
    uint8_t bits = 0;
    uint32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    AttachFastBitReader();
    ReadBitsToUInt8(5, bits);
    ReadBitsToUInt32(bits, xMin);
    ReadBitsToUInt32(bits, xMax);
    ReadBitsToUInt32(bits, yMin);
    ReadBitsToUInt32(bits, yMax);
    EndBitReading();
    double frameRate = 0;
    if (Version > 7) {
        uint16_t rate = 0;  // 8.8 fixed point
        ReadUInt16LE(rate);
        frameRate = (rate >> 8) + (rate & 0xFF) / 256.0;
    } else {
        uint8_t rate = 0;
        SkipBytes(1);
        ReadUInt8(rate);
        frameRate = rate;
    }
    uint16_t frameCount = 0;
    ReadUInt16LE(frameCount);
    if (!IsElementIntact()) {
        if (topLevel) FileLength = Version = 0;  // read again from the signature
        return;
    }

    MarkAccepted();
    if (!IsNestedParser) FillFieldByName(Stream_General, 0, "Format", u"ShockWave");
    AddStream(Stream_Video);
    // A rectangle whose maximum lies below its minimum has no size.
    if (xMax >= xMin) FillNamedUInt32(Stream_Video, 0, "Width", (xMax - xMin) / 20);
    if (yMax >= yMin) FillNamedUInt32(Stream_Video, 0, "Height", (yMax - yMin) / 20);
    if (frameRate != 0) FillNamedFloat64(Stream_Video, 0, "FrameRate", frameRate, 3);
    if (frameCount != 0) FillNamedUInt16(Stream_Video, 0, "FrameCount", frameCount);
}

void File_Swf::DecompressBody() {
    // A body said to inflate beyond the bound is not inflated, whatever is buffered, so that
    // the description does not depend on how the file is read.
    const bool whole = TotalFileSize != kNone && BufferFileOffset + BufferLength >= TotalFileSize &&
                       BufferLength >= BufferCursor + kSignatureSize;
    if (!whole || FileLength > kMaxAnnouncedLength) {
        // Too large to hold or to inflate, or read from a pipe: only the format is known.
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"ShockWave");
        AddStream(Stream_Video);
        // The compressed bytes are no tags: nothing more is read.
        MarkFinished();
        return;
    }
    const uint64_t fileEnd = TotalFileSize - BufferFileOffset;
    const uint64_t end = fileEnd < BufferLength ? fileEnd : BufferLength;
    const uint64_t bodyStart = BufferCursor + kSignatureSize;
    const uint64_t compressed = end > bodyStart ? end - bodyStart : 0;
    if (FileLength <= kSignatureSize || compressed == 0) {
        DistrustElement();
        Reject();
        return;
    }
    // Nor is the announced length trusted beyond what the compressed bytes can give.
    uint64_t capacity = FileLength - kSignatureSize;
    if (capacity > compressed * kMaxInflateRatio + kInflateSlack) capacity = compressed * kMaxInflateRatio + kInflateSlack;
    std::vector<uint8_t> body(capacity);
    uLongf length = static_cast<uLongf>(capacity);
    const int result = uncompress(body.data(), &length, BufferData + bodyStart, static_cast<uLong>(compressed));
    if (result != Z_OK) {
        DistrustElement();
        Reject();
        return;
    }

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"ShockWave");
    File_Swf inner;
    inner.TagLimit = 1024;
    inner.FileLength = FileLength;
    inner.Version = Version;
    // The inner parser's input is the inflated body alone, so it is told that length: the
    // size of the compressed file would end it early.
    StartSubParser(&inner, length);
    inner.FeedBuffer(body.data(), length);
    inner.FinalizeInput();
    MergeStream(&inner, Stream_General, 0, 0, true);
    MergeAllStreams(&inner);
    // The compressed bytes are no tags: nothing more is read.
    MarkFinished();
}

// ---- Tags ----

void File_Swf::ReadElementHeader() {
    uint16_t codeAndLength = 0;
    ReadUInt16LE(codeAndLength);
    uint64_t length = codeAndLength & 0x3F;
    if (length == 0x3F) {
        uint32_t longLength = 0;
        ReadUInt32LE(longLength);
        length = longLength;
    }
    if (!IsElementIntact()) return;
    ElementStack[ElementDepth - 1].Code = codeAndLength >> 6;
    SetElementLength(ElementCursor + length);
}

bool File_Swf::HaveTagBytes(uint64_t count) {
    if (ElementStack[ElementDepth].CompleteInBuffer || ElementLength >= count) return true;
    DistrustElement();  // the tag goes on past the buffer: it waits for more data
    return false;
}

void File_Swf::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    if (ElementDepth <= 1) {
        switch (code) {
            case 14:
                ReadDefineSound();
                break;
            case 18:
            case 45:
                ReadSoundStreamHead();
                break;
            case 39:  // a sprite: its own tags follow its id and frame count
                SkipBytes(4);
                if (IsElementIntact()) DescendIntoElement = true;
                break;
            case 60:
                ReadDefineVideoStream();
                break;
            default:
                break;  // passed over
        }
    } else if (code == 18 || code == 45) {
        ReadSoundStreamHead();  // inside a sprite
    }
    if (ElementStack[ElementDepth].CutByBufferEnd) return;  // read again when its bytes are here
    if (++TagsRead >= TagLimit) MarkFinished();
}

void File_Swf::AddSoundStream(uint64_t position, uint8_t settings) {
    const uint8_t format = settings >> 4;
    const SoundFormatRow& row = kSoundFormats[format];
    FillText(*this, Stream_Audio, position, "Format", row.Format);
    FillText(*this, Stream_Audio, position, "Format_Version", row.Version);
    FillText(*this, Stream_Audio, position, "Format_Profile", row.Profile);
    FillText(*this, Stream_Audio, position, "Codec", row.Codec);
    FillNamedUInt32(Stream_Audio, position, "SamplingRate", kSamplingRates[(settings >> 2) & 3]);
    if (format != 2) FillNamedUInt8(Stream_Audio, position, "BitDepth", (settings & 0x02) ? 16 : 8);
    FillNamedUInt8(Stream_Audio, position, "Channel(s)", (settings & 0x01) ? 2 : 1);
}

void File_Swf::ReadDefineSound() {
    if (!HaveTagBytes(7)) return;
    uint16_t id = 0;
    uint8_t settings = 0;
    ReadUInt16LE(id);
    const bool haveId = IsElementIntact();
    ReadUInt8(settings);
    const bool haveSettings = IsElementIntact();
    SkipBytes(4);  // sample count
    const uint64_t position = AddStream(Stream_Audio);
    if (position == kNone) return;
    if (haveId) FillNamedUInt16(Stream_Audio, position, "ID", id);
    if (haveSettings) AddSoundStream(position, settings);
}

void File_Swf::ReadSoundStreamHead() {
    if (!HaveTagBytes(6)) return;
    uint8_t playback = 0, settings = 0;
    uint16_t sampleCount = 0;
    ReadUInt8(playback);
    ReadUInt8(settings);
    ReadUInt16LE(sampleCount);
    if (sampleCount == 0) return;
    if ((settings >> 4) == 2) SkipBytes(2);  // latency seek
    const uint64_t position = AddStream(Stream_Audio);
    if (position != kNone) AddSoundStream(position, settings);
}

void File_Swf::ReadDefineVideoStream() {
    if (!HaveTagBytes(10)) return;
    uint16_t id = 0, frameCount = 0, width = 0, height = 0;
    uint8_t flags = 0, codec = 0;
    ReadUInt16LE(id);
    const bool haveId = IsElementIntact();
    ReadUInt16LE(frameCount);
    const bool haveFrameCount = IsElementIntact();
    ReadUInt16LE(width);
    ReadUInt16LE(height);
    const bool haveSize = IsElementIntact();
    ReadUInt8(flags);
    ReadUInt8(codec);
    const bool haveCodec = IsElementIntact();
    const uint64_t position = AddStream(Stream_Video);
    if (position == kNone) return;
    if (haveId) FillNamedUInt16(Stream_Video, position, "ID", id);
    if (haveSize) {
        FillNamedUInt16(Stream_Video, position, "Width", width);
        FillNamedUInt16(Stream_Video, position, "Height", height);
    }
    if (haveCodec) {
        const VideoCodecRow& row = kVideoCodecs[codec < 8 ? codec : 0];
        FillText(*this, Stream_Video, position, "Format", row.Format);
        FillText(*this, Stream_Video, position, "Format_Profile", row.Profile);
        FillText(*this, Stream_Video, position, "Codec", row.Codec);
    }
    if (haveFrameCount) FillNamedUInt16(Stream_Video, position, "FrameCount", frameCount);
}

}  // namespace LumoraLib
