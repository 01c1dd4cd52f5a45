// File_Wm: the objects that describe the streams (stream properties with their type-specific
// data, codec list, extended stream properties, bit rates, languages) and the stream parsers
// created from them.
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "framework/fill_rules.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_wm.h"
#include "parsers/containers/file_wm_internal.h"
#include "parsers/video/file_vc1.h"
#include "util/unsigned128.h"

namespace LumoraLib {

using WoxLib::WideText;
using namespace WmCodes;

namespace {

// Reads the objects that describe streams and gathers what they say in the records of Streams,
// keyed by stream number. Stream properties lead to a reader for the media type, which adds an
// output stream and, for a few codecs, creates a parser that the record owns. Extended stream
// properties can embed such an object and then run the same path, adding language, rates and
// payload extension systems to the record. The readers find their record through
// CurrentStreamNumber and report back through CurrentStreamKind and CurrentStreamPos, so the
// number must be set before they run. Codec names and languages go to lists of their own.
constexpr int kRiffFamily = 3;

// Returns a raw pointer that the callers hand to record.Parser at once, which then owns it. They
// allow for null and for a parser of another class.
File__Analyze* CreateByName(const char16_t* name) { return ParserRegistry::CreateByName(WideText(name)); }

}  // namespace

// Runs for an object of its own and for one embedded in extended stream properties. The
// type-specific reader works between PushElementLevel and PopElementLevel, and the record is
// completed after it.
void File_Wm::ReadStreamProperties() {
    WoxLib::Unsigned128 type;
    uint32_t typeSpecificLength = 0, errorCorrectionLength = 0;
    uint16_t flags = 0;
    ReadGuid(type);
    SkipBytes(16 + 8);  // error correction type, time offset
    ReadUInt32LE(typeSpecificLength);
    ReadUInt32LE(errorCorrectionLength);
    ReadUInt16LE(flags);
    SkipBytes(4);
    CurrentStreamNumber = flags;
    // The top bit marks an encrypted stream and the low 7 bits hold its number: 0x8002 is stream
    // 2, encrypted.
    if ((flags & 0x8000) != 0) Streams[flags & 0x7F].Info["Encryption"] = u"Encrypted";
    CurrentStreamNumber = flags & 0x7F;

    // Taken before the reader moves the cursor, so that the declared end can be compared
    // afterwards with where the reader stopped.
    const uint64_t typeSpecificEnd = ElementCursor + typeSpecificLength;
    PushElementLevel();
    // Compares the first 8 bytes of the GUID, the part that Code builds; the other 8 play no role
    // in the choice.
    switch (type.hi) {
        case kAudioMedia: ReadAudioStreamFormat(); break;
        case kVideoMedia: ReadVideoStreamFormat(); break;
        case kJfifMedia: ReadJfifStreamFormat(); break;
        case kDegradableJpegMedia: ReadDegradableJpegStreamFormat(); break;
        case kBinaryMedia:
        case kFileTransferMedia:
            ReadBinaryStreamFormat();
            // No output stream was added, so kind and position are reset. Otherwise the record
            // below would take over those of the stream read before.
            CurrentStreamKind = Stream_None;
            CurrentStreamPos = kNone;
            break;
        default:
            SkipAtMost(typeSpecificLength);
            CurrentStreamKind = Stream_None;
            CurrentStreamPos = kNone;
            break;
    }
    PopElementLevel();
    // The error correction data follows the type-specific data as declared.
    if (ElementCursor < typeSpecificEnd) SkipAtMost(typeSpecificEnd - ElementCursor);
    SkipAtMost(errorCorrectionLength);

    WmStreamRecord& record = Streams[CurrentStreamNumber];
    record.Kind = CurrentStreamKind;
    record.StreamPos = CurrentStreamPos;
    record.Info["ID"] = WoxLib::FormatUInt32(CurrentStreamNumber);
}

// Reads a WAVEFORMATEX structure, fills an audio stream from it, and starts a parser if the codec
// is MPEG Audio.
void File_Wm::ReadAudioStreamFormat() {
    uint16_t tag = 0, channels = 0, bits = 0, extraSize = 0;
    uint32_t rate = 0, avgBytes = 0;
    ReadUInt16LE(tag);
    ReadUInt16LE(channels);
    ReadUInt32LE(rate);
    ReadUInt32LE(avgBytes);
    SkipBytes(2);  // block alignment
    ReadUInt16LE(bits);
    ReadUInt16LE(extraSize);

    const uint64_t pos = AddStream(Stream_Audio);
    WideText codec;
    // The format tag is looked up as upper-case hexadecimal text, so 0x7A21 is searched as "7A21".
    codec.AssignUInt16(tag, 16);
    codec.UppercaseAll();
    FillCodecIdFields(*this, codec, Stream_Audio, pos, kRiffFamily);
    FillFieldByName(Stream_Audio, pos, "Codec", codec);
    FillFieldByName(Stream_Audio, pos, "Codec/CC", codec);
    FillNamedUInt32(Stream_Audio, pos, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, pos, "SamplingRate", rate);
    // The header gives bytes per second. Widening before the multiplication matters for large
    // values: 600000000 * 8 is 4800000000, which does not fit in 32 bits.
    FillNamedUInt64(Stream_Audio, pos, "BitRate", static_cast<uint64_t>(avgBytes) * 8);
    // Compressed formats often declare 0 bits per sample: that is no bit depth.
    if (bits != 0) FillNamedUInt32(Stream_Audio, pos, "BitDepth", bits);

    WmStreamRecord& record = Streams[CurrentStreamNumber];
    // A parser the record already owns is kept, so a second description of the same stream does
    // not discard its state.
    if (IsElementIntact() && !record.Parser &&
        LibraryConfig::Instance().LookupCodecId(Stream_Audio, kRiffFamily, codec, 1) == u"MPEG Audio") {
        record.Parser.reset(CreateByName(u"Mpega"));
        if (auto* mpega = dynamic_cast<File_Mpega*>(record.Parser.get())) mpega->FramesToParse = 8;
        if (record.Parser) record.Parser->NeverStopEarly = true;
        CurrentElementCode = CurrentStreamNumber;
        StartSubParser(record.Parser.get(), TotalFileSize);
    }

    // Leaves before PushElementLevel, so that the push and pop below stay paired.
    if (extraSize == 0) return;
    PushElementLevel();
    if (tag <= 0x0160) {
        SkipAtMost(extraSize);
    } else if (tag <= 0x0163) {
        // These tags, 0x0161 to 0x0163, have a known layout of which 10 bytes are passed over.
        // What remains of the extra data is covered by ReadStreamProperties, which moves on to the
        // declared end.
        SkipBytes(4 + 2 + 4);  // samples per block, encode options, super block alignment
    } else if (tag == 0x7A21 || tag == 0x7A22) {
        ReadAmrAudioFlags();
    } else {
        SkipAtMost(extraSize);
    }
    PopElementLevel();
}

// Bit 1 of the flags selects the mode: 3 gives VBR, 1 gives CBR. The result goes to
// CurrentStreamPos, so the audio stream must have been added before the call.
void File_Wm::ReadAmrAudioFlags() {
    uint32_t flags = 0;
    ReadUInt32LE(flags);
    if (IsElementIntact()) FillFieldByName(Stream_Audio, CurrentStreamPos, "BitRate_Mode", (flags & 2) != 0 ? u"VBR" : u"CBR");
}

// Reads a BITMAPINFOHEADER behind a short prefix, fills a video stream and prepares a parser for
// VC-1 or MPEG-2.
void File_Wm::ReadVideoStreamFormat() {
    uint16_t formatDataSize = 0, bitsPerPixel = 0;
    uint32_t width = 0, height = 0, compression = 0;
    SkipBytes(4 + 4 + 1);  // encoded width and height, reserved flags
    ReadUInt16LE(formatDataSize);
    SkipBytes(4);  // its own size
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    SkipBytes(2);  // planes
    ReadUInt16LE(bitsPerPixel);
    // Read big-endian, unlike the numbers around it, so that the first character in the file ends
    // up in the highest byte of the code.
    ReadUInt32BE(compression);
    SkipBytes(5 * 4);

    const uint64_t pos = AddStream(Stream_Video);
    WideText codec;
    codec.AssignFourCc(compression);
    FillCodecIdFields(*this, codec, Stream_Video, pos, kRiffFamily);
    FillFieldByName(Stream_Video, pos, "Codec", codec);
    FillFieldByName(Stream_Video, pos, "Codec/CC", codec);
    FillNamedUInt32(Stream_Video, pos, "Width", width);
    FillNamedUInt32(Stream_Video, pos, "Height", height);
    if (bitsPerPixel != 0) {
        // A total divisible by 3 is taken as three equal components: 24 gives 8 and 30 gives 10,
        // while 16 stays 16.
        FillNamedUInt32(Stream_Video, pos, "BitDepth", bitsPerPixel % 3 != 0 ? bitsPerPixel : bitsPerPixel / 3u);
    }
    if (codec == u"DVR ") IsDvrMs = true;
    // The pair comes from the file's attributes. 16:9 and 4:3 are taken as the shape of the
    // picture, other pairs as the shape of a pixel: 64 and 45 give a pixel ratio of about 1.422.
    // The zero test also guards the division.
    if (AspectRatioX != 0 && AspectRatioY != 0) {
        if (AspectRatioX == 16 && AspectRatioY == 9) {
            FillFieldByName(Stream_Video, pos, "DisplayAspectRatio", WoxLib::FormatFloat64(16.0 / 9, 3));
        } else if (AspectRatioX == 4 && AspectRatioY == 3) {
            FillFieldByName(Stream_Video, pos, "DisplayAspectRatio", WoxLib::FormatFloat64(4.0 / 3, 3));
        } else {
            const double ratio = static_cast<double>(AspectRatioX) / static_cast<double>(AspectRatioY);
            FillFieldByName(Stream_Video, pos, "PixelAspectRatio", WoxLib::FormatFloat64(ratio, 3), true);
        }
    }

    WmStreamRecord& record = Streams[CurrentStreamNumber];
    // The bitmap header takes 40 bytes and the rest is codec data: a size of 44 leaves 4. Sizes up
    // to 40 give 0 instead of wrapping around.
    const uint64_t codecData = formatDataSize > 40 ? formatDataSize - 40u : 0;
    LibraryConfig& config = LibraryConfig::Instance();
    CurrentElementCode = CurrentStreamNumber;
    if (config.LookupCodecId(Stream_Video, kRiffFamily, codec, 1) == u"VC-1") {
        if (!record.Parser) {
            record.Parser.reset(CreateByName(u"Vc1"));
            if (auto* vc1 = dynamic_cast<File_Vc1*>(record.Parser.get())) {
                vc1->FramesAreComplete = true;
                if (codec == u"WMV3") {
                    // The codec data is the Simple/Main sequence header; frames follow without start codes.
                    vc1->FromWmv3 = true;
                    vc1->NeedsSync = false;
                }
            }
        }
        File__Analyze* parser = record.Parser.get();
        StartSubParser(parser, TotalFileSize);
        // The parser gets a pointer into this buffer, so the codec data must lie wholly within the
        // bytes left. The cursor moves past it later, in the SkipAtMost that runs whether or not
        // the data was fed.
        if (parser != nullptr && codecData != 0 && codecData <= BytesLeft()) {
            FeedSubParser(parser, BufferData + BufferCursor + ElementCursor, codecData);
            // If the codec data alone was enough, the result is merged into the stream just added
            // and the parser is destroyed. The local pointer dangles after the reset and must not
            // be used again.
            if (parser->StatusBits[IsFinished]) {
                FinishSubParserAtEnd(parser);
                MergeStream(parser, Stream_Video, 0, pos, true);
                record.Parser.reset();
            } else {
                // Set after the codec data has been fed, since that data is a header and not a
                // frame; from here on the parser is told to expect frames alone.
                if (auto* vc1 = dynamic_cast<File_Vc1*>(parser)) vc1->OnlyFrames = true;
                parser->NeedsSync = false;
            }
        }
        SkipAtMost(codecData);
    } else if (config.LookupCodec(codec, 4).starts_with(u"MPEG-2")) {
        // The parser is started only when it is created here, and the codec data is passed over
        // without being fed to it.
        if (!record.Parser) {
            record.Parser.reset(CreateByName(u"Mpegv"));
            StartSubParser(record.Parser.get(), TotalFileSize);
        }
        SkipAtMost(codecData);
    } else {
        SkipAtMost(codecData);
    }
}

// The size in this header is all that is needed, so the image stream is filled directly and no
// parser is created.
void File_Wm::ReadJfifStreamFormat() {
    uint32_t width = 0, height = 0;
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    SkipBytes(4);
    const uint64_t pos = AddStream(Stream_Image);
    FillFieldByName(Stream_Image, pos, "Format", u"JPEG");
    FillFieldByName(Stream_Image, pos, "Codec", u"JPEG");
    FillNamedUInt32(Stream_Image, pos, "Width", width);
    FillNamedUInt32(Stream_Image, pos, "Height", height);
}

void File_Wm::ReadDegradableJpegStreamFormat() {
    uint32_t width = 0, height = 0;
    uint16_t interchangeLength = 0;
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    SkipBytes(3 * 2);
    ReadUInt16LE(interchangeLength);
    // A declared length of 0 still occupies one byte, so at least one is passed over.
    SkipBytes(interchangeLength != 0 ? interchangeLength : 1u);
    const uint64_t pos = AddStream(Stream_Image);
    FillFieldByName(Stream_Image, pos, "Format", u"JPEG");
    FillFieldByName(Stream_Image, pos, "Codec", u"JPEG");
    FillNamedUInt32(Stream_Image, pos, "Width", width);
    FillNamedUInt32(Stream_Image, pos, "Height", height);
}

// Moves past 60 fixed bytes and the format data; it adds no stream, and the caller marks the
// record accordingly.
void File_Wm::ReadBinaryStreamFormat() {
    uint32_t formatDataSize = 0;
    SkipBytes(16 + 16 + 4 + 4 + 4 + 16);  // media type, subtype, sample flags and size, format type
    ReadUInt32LE(formatDataSize);
    SkipAtMost(formatDataSize);
}

void File_Wm::ReadCodecList() {
    uint32_t count = 0;
    SkipBytes(16);
    ReadUInt32LE(count);
    // Only the low 16 bits count; each entry takes at least 8 bytes, so no more entries than
    // the object can hold are made.
    uint64_t entries = count & 0xFFFF;
    if (entries > BytesLeft() / 8) entries = BytesLeft() / 8;
    // Replaces an earlier list. Entries are made in advance and filled by index, so those after a
    // damaged one keep their default values.
    CodecInfos.assign(entries, WmCodecInfo());
    for (uint64_t k = 0; k < entries && IsElementIntact(); ++k) {
        uint16_t type = 0, nameLength = 0, descriptionLength = 0, infoLength = 0;
        WideText name, description;
        ReadUInt16LE(type);
        ReadUInt16LE(nameLength);
        // Name and description lengths count 16-bit characters and are doubled to get bytes, so 5
        // means 10 bytes. The information length below already counts bytes.
        ReadUtf16Text(static_cast<uint64_t>(nameLength) * 2, name);
        ReadUInt16LE(descriptionLength);
        ReadUtf16Text(static_cast<uint64_t>(descriptionLength) * 2, description);
        ReadUInt16LE(infoLength);
        SkipAtMost(infoLength);
        // Checked before storing, so an entry that was cut short leaves its slot untouched.
        if (!IsElementIntact()) break;
        CodecInfos[k].Type = type;
        CodecInfos[k].Info = name;
        if (!description.empty()) CodecInfos[k].Info += u" - " + description;
    }
}

void File_Wm::ReadExtendedStreamProperties() {
    uint32_t dataBitRate = 0;
    uint16_t streamNumber = 0, languageIndex = 0, nameCount = 0, systemCount = 0;
    uint64_t averageTimePerFrame = 0;
    SkipBytes(8 + 8);  // start and end times
    ReadUInt32LE(dataBitRate);
    SkipBytes(6 * 4 + 4);  // buffers, alternate rates, maximum object size, flags
    ReadUInt16LE(streamNumber);
    ReadUInt16LE(languageIndex);
    ReadUInt64LE(averageTimePerFrame);
    ReadUInt16LE(nameCount);
    ReadUInt16LE(systemCount);
    for (uint16_t k = 0; k < nameCount && IsElementIntact(); ++k) {
        uint16_t length = 0;
        SkipBytes(2);
        ReadUInt16LE(length);
        SkipBytes(length);
    }
    for (uint16_t k = 0; k < systemCount && IsElementIntact(); ++k) {
        WoxLib::Unsigned128 guid;
        uint16_t dataSize = 0;
        uint32_t infoLength = 0;
        ReadGuid(guid);
        ReadUInt16LE(dataSize);
        ReadUInt32LE(infoLength);
        SkipBytes(infoLength);
        if (!IsElementIntact()) break;
        std::vector<WmPayloadExtensionSystem>& systems = Streams[streamNumber].ExtensionSystems;
        // Systems are kept in file order. Those beyond kMostExtensionSystems are still read, which
        // keeps the cursor right for what follows, but are not stored.
        if (systems.size() < kMostExtensionSystems) systems.push_back(WmPayloadExtensionSystem{guid.hi, dataSize});
    }
    if (IsElementIntact() && BytesLeft() >= 24) {
        // An embedded Stream Properties Object (a stream hidden from older readers).
        WoxLib::Unsigned128 guid;
        uint64_t size = 0;
        const uint64_t left = BytesLeft();
        ReadGuid(guid);
        ReadUInt64LE(size);
        // The size includes its own 24-byte header, so it is compared with the bytes counted
        // before that header was read: with 100 left it must be 100, and 76 remain for the
        // content.
        if (size >= 24 && size == left && guid.hi == kStreamProperties) {
            ReadStreamProperties();
        } else {
            SkipRest();
        }
    }
    if (!IsElementIntact()) return;
    // Uses the number given by this object, not CurrentStreamNumber, which an embedded object may
    // have changed.
    WmStreamRecord& record = Streams[streamNumber];
    record.LanguageIndex = languageIndex;
    record.AverageBitRate = dataBitRate;
    record.AverageTimePerFrame = averageTimePerFrame;
}

void File_Wm::ReadStreamBitrateProperties() {
    uint16_t count = 0;
    ReadUInt16LE(count);
    for (uint16_t k = 0; k < count && IsElementIntact(); ++k) {
        uint16_t flags = 0;
        uint32_t bitRate = 0;
        ReadUInt16LE(flags);
        ReadUInt32LE(bitRate);
        if (!IsElementIntact()) break;
        WmStreamRecord& record = Streams[flags];
        // Fills a gap only. A nonzero rate from extended stream properties therefore wins
        // whichever object comes first, because that reader overwrites the value.
        if (record.AverageBitRate == 0) record.AverageBitRate = bitRate;
    }
}

// The place of a text in the list matters, as streams refer to languages by index. A repeated text
// is therefore stored again: lengths 12, 0, 12 give three entries, the second equal to the first.
void File_Wm::ReadLanguageList() {
    uint16_t count = 0;
    ReadUInt16LE(count);
    WideText text;
    for (uint16_t k = 0; k < count && IsElementIntact(); ++k) {
        uint8_t length = 0;
        ReadUInt8(length);
        // A record of length 0 repeats the text before it.
        if (length != 0) ReadUtf16Text(length, text);
        // Records past kMostLanguages are read but not stored, so the list stays bounded and the
        // indexes of stored entries do not shift.
        if (Languages.size() < kMostLanguages) Languages.push_back(text);
    }
}

}  // namespace LumoraLib
