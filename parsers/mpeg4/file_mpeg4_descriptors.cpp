// File_Mpeg4_Descriptors: descriptor framing, the descriptors that describe a stream, and
// the objectTypeIndication table; File_Mpeg4::ParseDescriptors runs it over a box.
#include "parsers/mpeg4/file_mpeg4_descriptors.h"

#include "parsers/audio/file_aac.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_mpeg4v.h"

namespace LumoraLib {

namespace {

// All bits set. It serves as the whole-count argument of CountStreamsOrFields and as the current
// element code while a codec parser is started.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// One row of the lookup by objectTypeIndication. Format is written without a null check, so every
// row needs one. A null Profile, Version or Codec leaves that field untouched.
struct ObjectTypeRow {
    uint8_t Value;
    StreamKind Kind;  // Stream_None: the current kind
    const char* Format;
    const char* Profile;
    const char* Version;
    const char* Codec;
    const char16_t* Parser;  // registry name of the codec parser; null: none
};

// Searched from the top, so the first row with a matching Value wins. A row whose Kind is
// Stream_None never changes the kind: 0xDD inside an audio track stays audio and gets the format
// Ogg.
const ObjectTypeRow kObjectTypes[] = {
    {0x01, Stream_None, "System", nullptr, nullptr, "System", nullptr},
    {0x02, Stream_None, "System Core", nullptr, nullptr, "System Core", nullptr},
    {0x08, Stream_Text, "Streaming Text", nullptr, nullptr, nullptr, nullptr},
    {0x20, Stream_Video, "MPEG-4 Visual", nullptr, nullptr, "MPEG-4V", u"Mpeg4v"},
    {0x21, Stream_Video, "AVC", nullptr, nullptr, "H264", u"Avc"},
    {0x40, Stream_Audio, "AAC", nullptr, nullptr, "AAC", u"Aac"},
    {0x60, Stream_Video, "MPEG Video", "Simple", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x61, Stream_Video, "MPEG Video", "Main", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x62, Stream_Video, "MPEG Video", "SNR", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x63, Stream_Video, "MPEG Video", "Spatial", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x64, Stream_Video, "MPEG Video", "High", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x65, Stream_Video, "MPEG Video", "4:2:2", "Version 2", "MPEG-2V", u"Mpegv"},
    {0x66, Stream_Audio, "AAC", "Main", nullptr, "AAC", u"Aac"},
    {0x67, Stream_Audio, "AAC", "LC", nullptr, "AAC", u"Aac"},
    {0x68, Stream_Audio, "AAC", "SSR", nullptr, "AAC", u"Aac"},
    {0x69, Stream_Audio, "MPEG Audio", "Layer 3", "Version 2", "MPEG-2A L3", u"Mpega"},
    {0x6A, Stream_Video, "MPEG Video", nullptr, "Version 1", "MPEG-1V", u"Mpegv"},
    {0x6B, Stream_Audio, "MPEG Audio", nullptr, "Version 1", "MPEG-1A", u"Mpega"},
    {0x6C, Stream_Video, "JPEG", nullptr, nullptr, "JPEG", u"Jpeg"},
    {0x6D, Stream_Video, "PNG", nullptr, nullptr, "PNG", u"Png"},
    // Motion JPEG 2000: each sample is a JP2 picture (boxes round a codestream), read as the
    // samples of a "mjp2" track are.
    {0x6E, Stream_Video, "JPEG 2000", nullptr, nullptr, "JPEG 2000", u"Mpeg4"},
    {0xA0, Stream_Audio, "EVRC", nullptr, nullptr, "EVRC", nullptr},
    {0xA1, Stream_Audio, "SMV", nullptr, nullptr, "SMV", nullptr},
    {0xA2, Stream_None, "3GPP2", nullptr, nullptr, nullptr, nullptr},
    {0xA3, Stream_Video, "VC-1", nullptr, nullptr, "VC-1", u"Vc1"},
    {0xA4, Stream_Video, "Dirac", nullptr, nullptr, "Dirac", u"Dirac"},
    {0xA5, Stream_Audio, "AC-3", nullptr, nullptr, "AC3", u"Ac3"},
    {0xA6, Stream_Audio, "E-AC-3", nullptr, nullptr, "AC3+", u"Ac3"},
    {0xA9, Stream_Audio, "DTS", nullptr, nullptr, "DTS", u"Dts"},
    {0xAA, Stream_Audio, "DTS", "HRA", nullptr, "DTS-HD", u"Dts"},
    {0xAB, Stream_Audio, "DTS", "MA", nullptr, "DTS-HD", u"Dts"},
    {0xAC, Stream_Audio, "DTS", "Express", nullptr, "DTS Express", u"Dts"},
    {0xD1, Stream_Audio, "EVRC", nullptr, nullptr, "EVRC", nullptr},
    {0xD3, Stream_Audio, "AC-3", nullptr, nullptr, "AC3", u"Ac3"},
    {0xD4, Stream_Audio, "DTS", nullptr, nullptr, "DTS", u"Dts"},
    {0xDD, Stream_None, "Ogg", nullptr, nullptr, "Ogg", u"Ogg"},
    {0xDE, Stream_None, "Ogg", nullptr, nullptr, "Ogg", u"Ogg"},
    {0xE1, Stream_Audio, "QCELP", nullptr, nullptr, "QCELP", nullptr},
};

// The result points into the static table and is never freed. It is null for a value without a
// row, and ParseDecoderConfig then writes the numeric codec id but no format.
const ObjectTypeRow* FindObjectType(uint8_t value) {
    for (const ObjectTypeRow& row : kObjectTypes)
        if (row.Value == value) return &row;
    return nullptr;
}

// These codes are the EVRC, SMV and QCELP rows. Such streams run at 8000 Hz in mono, which lets
// ParseDecoderConfig fill both fields without reading any audio.
bool IsSpeechCodec(uint8_t v) { return v == 0xA0 || v == 0xA1 || v == 0xD1 || v == 0xE1; }

}  // namespace

File_Mpeg4_Descriptors::File_Mpeg4_Descriptors() {
    ParserLabel = u"MPEG-4 Descriptor";
    IsElementaryInput = true;
}

// Each flag says who frees the object behind its pointer. Once ParserIsHandedOver is set, whoever
// set it must take Parser over, as File_Mpeg4::ParseDescriptors does.
File_Mpeg4_Descriptors::~File_Mpeg4_Descriptors() {
    if (!ParserIsHandedOver && Parser != nullptr) delete Parser;
    if (!SlConfigIsHandedOver) delete SlConfigRecord;
}

void File_Mpeg4_Descriptors::ReplaceParser(File__Analyze* parser) {
    // Without hand-over the parser is ours; with it, an earlier one was never given away.
    delete Parser;
    Parser = parser;
}

// Reads one tag byte and a size of up to four bytes, then sets the element's code and its length
// with the header included. ReadElementBody later chooses its branch by that code.
void File_Mpeg4_Descriptors::ReadElementHeader() {
    uint8_t tag = 0;
    if (ElementLength == 0) return;
    ReadUInt8(tag);
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    // A zero tag has no size field, so it becomes an element of a single byte and reading goes on
    // at the next byte.
    if (tag == 0) {
        element.Code = 0;
        SetElementLength(1);
        return;
    }
    uint64_t size = 0;
    // Each byte gives seven bits of size, high group first, and a set top bit announces another
    // byte. So 0x81 0x00 gives (1 << 7) | 0 = 128, and the padded form 0x80 0x80 0x80 0x22 gives
    // 34. The fourth byte ends the loop whatever its top bit says.
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        ReadUInt8(b);
        if (!IsElementIntact()) return;
        size = (size << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    element.Code = tag;
    const uint64_t header = ElementCursor;
    const uint64_t room = ElementLength;  // what the enclosing element holds from here
    // The size counts only what follows the header, so the bytes already read are added. The cap
    // keeps a descriptor with an overlong size inside its enclosing element.
    SetElementLength(std::min<uint64_t>(header + size, room));
}

// Container descriptors (object, ES and decoder config) read their fixed fields here and then set
// DescendIntoElement, so that their children come back through ReadElementHeader and this switch.
// Tags without a case read nothing.
void File_Mpeg4_Descriptors::ReadElementBody() {
    StatusBits[IsAccepted] = true;
    switch (CurrentElementCode) {
        case 0x01:
        case 0x11: ParseObjectDescriptor(false); break;
        case 0x02:
        case 0x10: ParseObjectDescriptor(true); break;
        case 0x03: ParseEsDescriptor(); break;
        case 0x04: ParseDecoderConfig(); break;
        case 0x05: ParseDecoderSpecificInfo(); break;
        case 0x06: ParseSlConfig(); break;
        case 0x09:
        case 0x0F: SkipBytes(2); break;
        case 0x0E: SkipBytes(4); break;
        default: break;
    }
}

// The 16 bits hold a ten-bit id, then the URL flag at 0x0020, then bits that are not used here.
// The initial form carries five more bytes ahead of its child descriptors, and these must be
// skipped for the first child tag to be found.
void File_Mpeg4_Descriptors::ParseObjectDescriptor(bool initial) {
    uint16_t bits = 0;
    ReadUInt16BE(bits);
    if (bits & 0x0020) {
        uint8_t length = 0;
        ReadUInt8(length);
        SkipBytes(length);
    }
    if (initial) SkipBytes(5);
    if (IsElementIntact()) DescendIntoElement = true;
}

// The optional fields come in the order of their flags: two bytes for 0x80, a length-prefixed
// string for 0x40, two bytes for 0x20. Missing one would shift the start of the child descriptors.
void File_Mpeg4_Descriptors::ParseEsDescriptor() {
    ReadUInt16BE(EsId);
    uint8_t flags = 0;
    ReadUInt8(flags);
    if (flags & 0x80) SkipBytes(2);
    if (flags & 0x40) {
        uint8_t length = 0;
        ReadUInt8(length);
        SkipBytes(length);
    }
    if (flags & 0x20) SkipBytes(2);
    if (IsElementIntact()) DescendIntoElement = true;
}

// Turns the object type into stream fields and a codec parser. It must run before the nested
// descriptor 0x05, whose bytes ParseDecoderSpecificInfo feeds to the parser chosen here.
void File_Mpeg4_Descriptors::ParseDecoderConfig() {
    uint8_t type = 0, streamBits = 0;
    uint32_t buffer = 0, maxRate = 0, avgRate = 0;
    ReadUInt8(type);
    ReadUInt8(streamBits);
    uint8_t bufferHigh = 0;
    uint16_t bufferLow = 0;
    ReadUInt8(bufferHigh);
    ReadUInt16BE(bufferLow);
    // The buffer size is a 24-bit number read as one byte and two bytes: 0x00 and 0x1800 give
    // 6144.
    buffer = (static_cast<uint32_t>(bufferHigh) << 16) | bufferLow;
    ReadUInt32BE(maxRate);
    ReadUInt32BE(avgRate);
    ObjectTypeIndication = type;
    // Stops a truncated descriptor before any stream is added or any field is filled from partial
    // values.
    if (!IsElementIntact()) return;

    const ObjectTypeRow* row = FindObjectType(type);
    // A kind set by the caller wins over the table. The row's kind counts only while none is
    // known.
    if (KindOfStream == Stream_None && row != nullptr && row->Kind != Stream_None) KindOfStream = row->Kind;
    const StreamKind kind = KindOfStream;
    // An existing stream of this kind is reused, so a second decoder config does not add another
    // one.
    if (kind == Stream_None || CountStreamsOrFields(kind, kAll) == 0) AddStream(kind);
    const uint64_t pos = CurrentStreamPos;
    if (kind != Stream_None) {
        if (row != nullptr) {
            FillFieldByName(kind, pos, "Format", WideText::FromUtf8(row->Format), true);
            if (row->Profile) FillFieldByName(kind, pos, "Format_Profile", WideText::FromUtf8(row->Profile), true);
            if (row->Version) FillFieldByName(kind, pos, "Format_Version", WideText::FromUtf8(row->Version), true);
            if (row->Codec) FillFieldByName(kind, pos, "Codec", WideText::FromUtf8(row->Codec), true);
            if (IsSpeechCodec(type)) {
                FillFieldByName(kind, pos, "SamplingRate", u"8000", true);
                FillFieldByName(kind, pos, "Channel(s)", u"1", true);
            }
        }
        // The id is written in base 16, so type 0x40 appears as "40". This happens for types
        // without a table row too.
        WideText hex;
        hex.AssignUInt32(type, 16);
        FillFieldByName(kind, pos, "CodecID", hex, true);
        FillFieldByName(kind, pos, "Codec/CC", hex, true);
        // No rates are written when the average is zero or when buffer, average and maximum are
        // all 4096.
        if (avgRate != 0 && !(buffer == 4096 && avgRate == 4096 && maxRate == 4096)) {
            WideText v;
            FillFieldByName(kind, pos, "BitRate_Nominal", v.AssignUInt32(avgRate));
            // A maximum within half a percent of the average counts as constant. With an average
            // of 128000 the limit is 128640: a maximum of 128500 gives CBR, while 192000 gives VBR
            // and is also stored as the maximum.
            if (static_cast<double>(avgRate) * 1.005 >= maxRate) {
                FillFieldByName(kind, pos, "BitRate_Mode", u"CBR");
            } else {
                FillFieldByName(kind, pos, "BitRate_Mode", u"VBR");
                FillFieldByName(kind, pos, "BitRate_Maximum", v.AssignUInt32(maxRate));
            }
        }
    }
    File__Analyze* parser = nullptr;
    if (row != nullptr && row->Parser != nullptr) parser = File_Mpeg4::CreateParserByName(row->Parser);
    // AAC: the decoder-specific information that follows is its AudioSpecificConfig.
    if (auto* aac = dynamic_cast<File_Aac*>(parser)) aac->Mode = AacMode::AudioSpecificConfig;
    if (auto* mpegv = dynamic_cast<File_Mpegv*>(parser)) mpegv->FramesAreComplete = true;
    // A stream configured by its descriptor: one whole frame per sample is enough.
    if (auto* mpeg4v = dynamic_cast<File_Mpeg4v*>(parser)) {
        mpeg4v->FramesToParse = 1;
        mpeg4v->WholeFramesPerChunk = true;
    }
    // The upper six bits of streamBits are the stream type. Type 1 with object type 0x01 means the
    // stream itself carries descriptors, so another instance of this class parses it. The row for
    // 0x01 names no parser, so no object is lost by this assignment.
    if (type == 0x01 && (streamBits >> 2) == 1) parser = new File_Mpeg4_Descriptors();
    // Called even with null, so that a parser from an earlier decoder config does not receive this
    // one's specific info.
    ReplaceParser(parser);
    if (Parser != nullptr) {
        CurrentElementCode = kAll;
        StartSubParser(Parser, TotalFileSize);
    }
    DescendIntoElement = true;
}

void File_Mpeg4_Descriptors::ParseDecoderSpecificInfo() {
    // With an object type of zero and no parser yet, the stream kind alone picks the codec: MPEG-4
    // Visual for video, AAC for audio. Other kinds get no parser.
    if (ObjectTypeIndication == 0 && Parser == nullptr) {
        if (KindOfStream == Stream_Video) Parser = File_Mpeg4::CreateParserByName(u"Mpeg4v");
        if (KindOfStream == Stream_Audio) {
            Parser = File_Mpeg4::CreateParserByName(u"Aac");
            if (auto* aac = dynamic_cast<File_Aac*>(Parser)) aac->Mode = AacMode::AudioSpecificConfig;
        }
        if (Parser != nullptr) {
            CurrentElementCode = kAll;
            StartSubParser(Parser, TotalFileSize);
        }
    }
    if (Parser != nullptr) {
        FeedElementToSubParser(Parser);
    } else {
        // Without a parser the payload is passed over whole by moving the cursor to the element's
        // end.
        ElementCursor = ElementLength;
    }
}

void File_Mpeg4_Descriptors::ParseSlConfig() {
    // A repeated SL config replaces the former record, which is freed here only while it still
    // belongs to this object.
    if (!SlConfigIsHandedOver) delete SlConfigRecord;
    SlConfigRecord = new SlConfig();
    SlConfig& c = *SlConfigRecord;
    uint8_t predefined = 0;
    ReadUInt8(predefined);
    // Value 0 means that the fields are spelled out in the descriptor. Values 1 and 2 are presets
    // that set a few fields, and any other value leaves the new record as constructed.
    if (predefined == 0) {
        uint8_t flags = 0;
        ReadUInt8(flags);
        c.UseAccessUnitStartFlag = flags & 0x80;
        c.UseAccessUnitEndFlag = flags & 0x40;
        c.UseRandomAccessPointFlag = flags & 0x20;
        c.HasRandomAccessUnitsOnlyFlag = flags & 0x10;
        c.UsePaddingFlag = flags & 0x08;
        c.UseTimeStampsFlag = flags & 0x04;
        c.UseIdleFlag = flags & 0x02;
        c.DurationFlag = flags & 0x01;
        ReadUInt32BE(c.TimeStampResolution);
        ReadUInt32BE(c.OcrResolution);
        ReadUInt8(c.TimeStampLength);
        ReadUInt8(c.OcrLength);
        ReadUInt8(c.AuLength);
        ReadUInt8(c.InstantBitrateLength);
        uint16_t bits = 0;
        ReadUInt16BE(bits);
        // The 16 bits split into 4, 5 and 5 bits, with the last two unused. For example, 0x3284
        // gives 3, 5 and 1.
        c.DegradationPriorityLength = static_cast<uint8_t>(bits >> 12);
        c.AuSeqNumLength = static_cast<uint8_t>((bits >> 7) & 0x1F);
        c.PacketSeqNumLength = static_cast<uint8_t>((bits >> 2) & 0x1F);
    } else if (predefined == 1) {
        c.TimeStampResolution = 1000;
        c.TimeStampLength = 32;
    } else if (predefined == 2) {
        c.UseTimeStampsFlag = true;
    }
    if (c.DurationFlag) {
        ReadUInt32BE(c.TimeScale);
        ReadUInt16BE(c.AccessUnitDuration);
        ReadUInt16BE(c.CompositionUnitDuration);
    }
    if (!c.UseTimeStampsFlag) {
        // Two values of TimeStampLength bits each, most significant bit first (at most 64 kept).
        const uint64_t bitsWanted = 2ull * c.TimeStampLength;
        // Rounds up to whole bytes: two 33-bit stamps are 66 bits and take 9 bytes.
        const uint64_t bytes = (bitsWanted + 7) / 8;
        // The bits below are taken straight from the buffer, so the length has to be checked
        // first. The inner min keeps the subtraction from wrapping when the cursor is already
        // beyond the element's end.
        if (bytes > ElementLength - std::min(ElementCursor, ElementLength)) {
            SkipBytes(bytes);
            return;
        }
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        uint64_t bitPos = 0;
        // bitPos is shared by both calls, so the second stamp starts at the bit where the first
        // ended, even in mid-byte. For n above 64 the leading bits are passed over: with n = 70
        // the first six are dropped.
        auto take = [&](uint64_t n) {
            uint64_t v = 0;
            for (uint64_t i = 0; i < n; ++i, ++bitPos) {
                const uint64_t bit = (p[bitPos / 8] >> (7 - bitPos % 8)) & 1;
                if (n - i <= 64) v = (v << 1) | bit;
            }
            return v;
        };
        c.StartDecodingTimeStamp = take(c.TimeStampLength);
        c.StartCompositionTimeStamp = take(c.TimeStampLength);
        // The direct reads did not move the element cursor, so it catches up here.
        SkipBytes(bytes);
    }
}

// ---- Running the descriptors over the rest of a box ----

void File_Mpeg4::ParseDescriptors() {
    File_Mpeg4_Descriptors descriptors;
    // Passing on the track's kind makes it win over the kind in the object type table.
    descriptors.KindOfStream = CurrentStreamKind;
    descriptors.ParserIsHandedOver = true;
    const uint64_t saved = CurrentElementCode;
    // The track id is the current element code only while the sub-parser starts. The box's own
    // code is back before any data is fed.
    CurrentElementCode = CurrentTrackId;
    StartSubParser(&descriptors, TotalFileSize);
    CurrentElementCode = saved;
    MdatParsingNeeded = true;
    FeedElementToSubParser(&descriptors);
    FinishSubParserAtEnd(&descriptors);
    // The descriptors' own bytes are no size of the stream: the track's samples give it.
    if (CurrentStreamKind != Stream_None) descriptors.ClearFieldByName(CurrentStreamKind, 0, "StreamSize");
    if (CurrentStreamKind != Stream_None) {
        // Runs after the sub-parser has finished, so its fields are complete. Its stream 0 is
        // merged into the track's current stream.
        MergeStream(&descriptors, CurrentStreamKind, 0, CurrentStreamPos, true);
        if (CurrentStreamKind == Stream_Audio) {
            // Read after the merge, because the descriptors may just have supplied the format.
            // These are lossy formats, for which a bit depth says nothing about the stored data.
            const WideText format = GetFieldByName(Stream_Audio, CurrentStreamPos, "Format");
            if (format == u"AAC" || format == u"MPEG Audio" || format == u"Vorbis")
                ClearFieldByName(Stream_Audio, CurrentStreamPos, "BitDepth");
        }
    }
    if (descriptors.Parser != nullptr) {
        Mpeg4Track& track = CurrentTrack();
        // The track now owns the codec parser, already configured by the descriptors, and it
        // outlives the local descriptors object.
        track.Parser.reset(descriptors.Parser);
        descriptors.Parser = nullptr;
        MdatParsingNeeded = true;
    }
}

}  // namespace LumoraLib
