// File_Ogg_SubElement: one logical stream of an Ogg file. The first packet names the codec;
// later packets go to the codec's parser.
#include <cstring>

#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "framework/fill_rules.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/containers/file_ogg.h"
#include "parsers/tags/file_vorbiscom.h"
#include "parsers/video/file_mpeg4v.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

// The caller owns the returned object and puts it straight into Parser. It can be null when the
// registry has no parser of that name, so the callers test Parser before using it.
File__Analyze* CreateByName(const char16_t* name) {
    return ParserRegistry::CreateByName(WoxLib::WideText(name));
}

// The size test comes first, so memcmp never reads past a short packet. The count is passed in
// because some signatures contain zero bytes, at which a string length would stop.
bool Starts(const uint8_t* p, uint64_t size, const char* text, size_t count) {
    return size >= count && std::memcmp(p, text, count) == 0;
}

}  // namespace

File_Ogg_SubElement::File_Ogg_SubElement() {
    ParserLabel = u"OGG";
    // A packet is held whole until the empty feed that completes it.
    MaxHeldBytes = 0x1000000;
}

File_Ogg_SubElement::~File_Ogg_SubElement() = default;

// The stream is accepted without any check here; what it holds is only decided when its first
// packet reaches IdentifyStream.
void File_Ogg_SubElement::ReadLeadingHeader() { MarkAccepted(); }

// A packet is complete when a feed adds nothing to the buffer. A feed of 300 bytes stores 300 and
// waits; 200 more make 500, which differs from 300, so it waits again; the empty feed finds 500
// unchanged, resets LastBufferSize for the next packet and lets the element be read. Without that
// empty feed the packet stays in the buffer.
bool File_Ogg_SubElement::CanReadElementHeader() {
    if (BufferCursor == 0 && BufferLength == LastBufferSize) {
        LastBufferSize = 0;
        return true;
    }
    LastBufferSize = BufferLength;
    return false;
}

void File_Ogg_SubElement::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    element.Code = 0;
    // The type byte is taken off only once the codec is known and its packets carry one. The first
    // packet must stay whole, because its signature starts at that very byte.
    if (Identified && WithType) {
        uint8_t type = 0;
        ReadUInt8(type);
        // With bit 0 clear, bits 1, 7 and 6 add 4, 2 and 1 bytes to skip before the payload. 0xC0
        // skips 2 + 1 = 3 bytes; 0x82, which opens a Theora setup packet, skips 4 + 2 = 6, the
        // length of the name "theora".
        if ((type & 0x01) == 0) {
            const uint64_t length = ((type >> 1) & 1) * 4 + ((type >> 7) & 1) * 2 + ((type >> 6) & 1);
            SkipBytes(length);
        }
        element.Code = type;
    }
    SetElementLength(ElementLength);
}

void File_Ogg_SubElement::ReadElementBody() {
    // Identified stays false after skeleton and unknown packets, so the following packet is tried
    // as a first packet again.
    if (!Identified) {
        IdentifyStream();
        return;
    }
    if (!WithType) {
        FeedPacket();
        return;
    }
    // Masking bit 7 lets Theora and Vorbis headers share the cases: the Theora comment packet 0x81
    // becomes 1 and its setup packet 0x82 becomes 2, beside 3 and 5 for Vorbis.
    switch (CurrentElementCode & 0x7F) {
        case 0: case 2: case 5: case 8:
            FeedPacket();
            break;
        case 1: case 3:
            ReadCommentPacket();
            break;
        default:
            // Packets of other types are consumed without reaching the codec's parser.
            ElementCursor = ElementLength;
            FinishEarlyIfQuick();
            break;
    }
}

void File_Ogg_SubElement::AddNamedStream(StreamKind kind, const char16_t* format) {
    AddStream(kind);
    FillFieldByName(kind, CurrentStreamPos, "Format", format);
    FillFieldByName(kind, CurrentStreamPos, "Codec", format);
}

// With a parser, no stream is added here: the streams appear when MergeCodecParser copies them
// over. Only the fallback without a parser adds one at once. A null parserName leaves Parser as it
// was.
void File_Ogg_SubElement::StartCodec(StreamKind kind, const char16_t* parserName, const char16_t* format) {
    CurrentStreamKind = kind;
    if (parserName != nullptr) Parser.reset(CreateByName(parserName));
    if (!Parser) {
        AddNamedStream(kind, format);
        return;
    }
    StartSubParser(Parser.get(), TotalFileSize);
}

// A packet too short for byte 41 leaves TheoraGranules false, so the other granule fields must not
// be relied on unless that flag is set.
void File_Ogg_SubElement::ReadTheoraGranuleLayout(const uint8_t* p, uint64_t size) {
    // Identification header: version at 7, frame rate at 22 and 26, the granule shift in the
    // 5 bits after the 6-bit quality at 40.
    if (size < 42) return;
    auto be32 = [p](size_t at) {
        return (static_cast<uint32_t>(p[at]) << 24) | (static_cast<uint32_t>(p[at + 1]) << 16) |
               (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3];
    };
    FrameRateNumerator = be32(22);
    FrameRateDenominator = be32(26);
    // The low 2 bits of byte 40 are the high bits of the shift and the top 3 bits of byte 41 the
    // low ones, giving 0 to 31. With those 2 bits clear and byte 41 at 0xC0, the shift is 0xC0 >>
    // 5 = 6.
    GranuleShift = static_cast<uint8_t>(((p[40] & 0x03) << 3) | (p[41] >> 5));
    const uint32_t version = (static_cast<uint32_t>(p[7]) << 16) | (static_cast<uint32_t>(p[8]) << 8) | p[9];
    GranuleCountsFromOne = version >= 0x030201;
    // A frame lasts denominator / numerator seconds, so a zero in either would give a division by
    // zero or frames without length.
    TheoraGranules = FrameRateNumerator != 0 && FrameRateDenominator != 0;
}

void File_Ogg_SubElement::IdentifyStream() {
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    const uint64_t size = ElementLength - ElementCursor;
    // Only the upper 32 bits of v are tested, for "fLaC". A packet of exactly 4 bytes is shifted
    // up so that it matches as well as a longer one: "fLaC" alone gives 0x664C614300000000. Sizes
    // below 4 and from 5 to 7 leave v at 0 and end in the last branch.
    uint64_t v = 0;
    if (size >= 8) {
        for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];
    } else if (size == 4) {
        for (int k = 0; k < 4; ++k) v = (v << 8) | p[k];
        v <<= 32;
    }
    auto is8 = [&](const char* text) { return size >= 8 && std::memcmp(p, text, 8) == 0; };
    // Branches that set withType to false are for codecs whose packets have no type byte; their
    // later packets go to the parser from the first byte.
    bool withType = true;
    bool identified = true;
    bool skeleton = false;
    StreamKind kind = Stream_None;

    if (is8("CELT    ")) {
        kind = Stream_Audio, withType = false;
        StartCodec(kind, u"Celt", u"CELT");
    } else if (is8("CMML\0\0\0\0")) {
        kind = Stream_Text, withType = false;
        StartCodec(kind, u"Cmml", u"CMML");
    } else if (size >= 8 && Starts(p, size, "BBCD\0", 5)) {
        kind = Stream_Video, withType = false;
        StartCodec(kind, u"Dirac", u"Dirac");
    } else if (size >= 8 && Starts(p, size, "\x7F" "FLAC", 5)) {
        // The signature literal is split after \x7F because the F of "FLAC" is a hex digit and
        // would be read as part of the escape. The "audio" literal further down is split for the
        // same reason.
        kind = Stream_Audio, withType = false;
        StartCodec(kind, u"Flac", u"FLAC");
    } else if (is8("\x8BJNG\r\n\x1A\n")) {
        kind = Stream_Video;
        AddNamedStream(kind, u"JNG");
    } else if (is8("\x80kate\0\0\0")) {
        kind = Stream_Text;
        StartCodec(kind, u"Kate", u"Kate");
    } else if (is8("KW-DIRAC")) {
        kind = Stream_Video, withType = false;
        StartCodec(kind, u"Dirac", u"Dirac");
        FillFieldByName(Stream_Video, 0, "CodecID", u"KW-DIRAC", true);
    } else if (is8("MggMIDI\0")) {
        kind = Stream_Audio;
        AddNamedStream(kind, u"Midi");
    } else if (is8("\x8AMNG\r\n\x1A\n")) {
        kind = Stream_Video;
        AddNamedStream(kind, u"MNG");
    } else if (is8("PCM     ")) {
        kind = Stream_Audio;
        AddNamedStream(kind, u"PCM");
    } else if (is8("\x89PNG\r\n\x1A\n")) {
        kind = Stream_Video;
        AddNamedStream(kind, u"PNG");
    } else if (is8("Speex   ")) {
        kind = Stream_Audio, withType = false;
        StartCodec(kind, u"Speex", u"Speex");
    } else if (size >= 8 && Starts(p, size, "\x80theora", 7)) {
        kind = Stream_Video;
        StartCodec(kind, u"Theora", u"Theora");
        // The layout is read directly from the packet and leaves the cursor alone, so the parser
        // still gets the whole packet below.
        ReadTheoraGranuleLayout(p, size);
    } else if (size >= 8 && Starts(p, size, "\x01vorbis", 7)) {
        kind = Stream_Audio;
        StartCodec(kind, u"Vorbis", u"Vorbis");
    } else if (is8("YUV4MPEG")) {
        kind = Stream_Video;
        AddNamedStream(kind, u"YUV");
    } else if (size >= 8 && Starts(p, size, "\x01video\0", 7)) {
        kind = Stream_Video;
        // Skips the type byte and the 8-byte, zero-padded stream name; the header reader expects
        // the cursor on the field after them.
        ElementCursor += 9;
        ReadOgmVideoHeader();
    } else if (size >= 8 && Starts(p, size, "\x01" "audio\0", 7)) {
        kind = Stream_Audio;
        ElementCursor += 9;
        ReadOgmAudioHeader();
    } else if (size >= 8 && Starts(p, size, "\x01text\0\0", 7)) {
        kind = Stream_Text;
        AddNamedStream(kind, u"Subrip");
    } else if (is8("OpusHead")) {
        // Opus: granule positions count 48 kHz samples whatever the input rate.
        kind = Stream_Audio, withType = false;
        StartCodec(kind, u"Opus", u"Opus");
        GranuleResolution = 48000;
    } else if ((v >> 32) == 0x664C6143) {  // "fLaC"
        kind = Stream_Audio, withType = false;
        StartCodec(kind, u"Flac", u"FLAC");
        // When no FLAC parser was built, StartCodec has already added the audio stream. The count
        // avoids a second one, and adds one when a parser exists, so the fields below have a
        // stream to go to.
        if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, 0, "Format", u"FLAC");
        FillFieldByName(Stream_Audio, 0, "Codec", u"FLAC");
        FillFieldByName(Stream_Audio, 0, "MuxingMode", u"pre-FLAC 1.1.1");
    } else if (is8("fishead\0")) {
        // The skeleton stream describes other streams and has no codec of its own. It stays
        // unidentified, so that its next packets are compared with the signatures too.
        identified = false, skeleton = true;
        SkipSkeletonHead();
    } else if (is8("fisbone\0")) {
        identified = false, skeleton = true;
        SkipSkeletonBone();
    } else {
        // An unknown first packet is consumed and the stream still accepted, with IdentifiedKind
        // left as it was.
        ElementCursor = ElementLength;
        MarkAccepted();
        FinishEarlyIfQuick();
        return;
    }
    (void)v;

    // StartCodec leaves the cursor at the start, so those parsers see the whole identification
    // packet. The two OGM header readers move it to the end, so their parsers start with the next
    // packet.
    if (Parser && ElementCursor < ElementLength && !skeleton)
        FeedSubParser(Parser.get(), BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
    ElementCursor = ElementLength;
    IdentifiedKind = kind;
    WithType = withType;
    if (identified) Identified = true;
    MarkAccepted();
}

void File_Ogg_SubElement::ReadOgmVideoHeader() {
    uint32_t fourCc = 0, width = 0, height = 0;
    uint64_t timeUnit = 0;
    ReadUInt32BE(fourCc);
    SkipBytes(4);
    ReadUInt64LE(timeUnit);
    // Skips 20 bytes of header fields that are not used, to land on the width.
    SkipBytes(8 + 4 + 4 + 2 + 2);
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    AddStream(Stream_Video);
    WideText codec;
    codec.AssignFourCc(fourCc);
    FillCodecIdFields(*this, codec, Stream_Video, CurrentStreamPos, 3);
    FillFieldByName(Stream_Video, CurrentStreamPos, "Codec", codec);
    // A time unit of 0 gives no frame rate.
    if (timeUnit != 0) FillFieldByName(Stream_Video, CurrentStreamPos, "FrameRate", FormatFloat64(10000000.0 / timeUnit, 3));
    FillFieldByName(Stream_Video, CurrentStreamPos, "Width", FormatUInt64(width));
    FillFieldByName(Stream_Video, CurrentStreamPos, "Height", FormatUInt64(height));
    // Only this codec gets a parser here; for others the header fields are all that describes the
    // stream. The time unit above counts 100 ns steps: 400000 gives 10000000 / 400000 = 25 frames
    // per second.
    if (LibraryConfig::Instance().LookupCodecId(Stream_Video, 3, codec, 1) == u"MPEG-4 Visual") {
        Parser.reset(CreateByName(u"Mpeg4v"));
        if (auto* mpeg4v = dynamic_cast<File_Mpeg4v*>(Parser.get())) mpeg4v->WholeFramesPerChunk = true;
        if (Parser) StartSubParser(Parser.get(), TotalFileSize);
    }
    ElementCursor = ElementLength;
}

void File_Ogg_SubElement::ReadOgmAudioHeader() {
    std::string subtype;
    uint64_t samplesPerUnit = 0;
    uint16_t channels = 0;
    uint32_t bytesPerSecond = 0;
    ReadByteString(4, subtype);
    SkipBytes(4 + 8);
    ReadUInt64LE(samplesPerUnit);
    SkipBytes(4 + 4 + 2 + 2);
    ReadUInt16LE(channels);
    SkipBytes(2);
    ReadUInt32LE(bytesPerSecond);
    AddStream(Stream_Audio);
    const uint64_t pos = CurrentStreamPos;
    // The subtype is a format tag written as hex digits, and only its leading zeros go: "0055"
    // becomes "55", while "2000" stays as it is. A subtype of zeros alone gives an empty id, not
    // "(empty)".
    size_t zeros = 0;
    while (zeros < subtype.size() && subtype[zeros] == '0') ++zeros;
    WideText id;
    if (subtype.empty()) {
        id = WideText(u"(empty)");
    } else {
        id = WideText::FromUtf8(subtype.substr(zeros));
    }
    FillCodecIdFields(*this, id, Stream_Audio, pos, 3);
    FillFieldByName(Stream_Audio, pos, "Codec", id);
    // Values with the top bit set are left out as not being a rate. The factor is 64-bit, since 8
    // times a value just under the limit would not fit in 32 bits.
    if (bytesPerSecond < 0x80000000u) FillFieldByName(Stream_Audio, pos, "BitRate", FormatUInt64(8ull * bytesPerSecond));
    FillFieldByName(Stream_Audio, pos, "Channel(s)", FormatUInt64(channels == 5 ? 6 : channels));
    FillFieldByName(Stream_Audio, pos, "SamplingRate", FormatUInt64(samplesPerUnit));
    // Granule positions of this stream count samples, so the sampling rate is their resolution.
    GranuleResolution = samplesPerUnit;
    const WideText family = LibraryConfig::Instance().LookupCodec(id, 4);
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    if (family.EncodeUtf8().rfind("MPEG-", 0) == 0) {
        Parser.reset(CreateByName(u"Mpega"));
    } else if (subtype == "2000") {
        Parser.reset(CreateByName(u"Ac3"));
        if (auto* ac3 = dynamic_cast<File_Ac3*>(Parser.get())) ac3->FramesToParse = 2;
    }
    if (Parser) StartSubParser(Parser.get(), TotalFileSize);
    ElementCursor = ElementLength;
}

void File_Ogg_SubElement::SkipSkeletonHead() {
    uint16_t major = 0;
    SkipBytes(8);
    ReadUInt16LE(major);
    if (major == 3) SkipBytes(54);
    ElementCursor = ElementLength;
}

void File_Ogg_SubElement::SkipSkeletonBone() {
    uint32_t offset = 0;
    SkipBytes(8);
    ReadUInt32LE(offset);
    SkipBytes(37);
    // The sum is made in 64 bits: an offset of 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and
    // pass the upper bound.
    if (static_cast<uint64_t>(offset) + 8 > ElementCursor && static_cast<uint64_t>(offset) + 8 <= ElementLength)
        ElementCursor = static_cast<uint64_t>(offset) + 8;
    ElementCursor = ElementLength;
}

void File_Ogg_SubElement::ReadCommentPacket() {
    // After the packet type, the codec's name ("vorbis", "theora") and the comments. They
    // describe this stream (and the file); they never overwrite what the stream says.
    SkipBytes(6);
    // The comment parser lives only within this block, so it is finished and merged before the
    // block ends. IdentifiedKind must be known by now, as it tells that parser which kind of
    // stream the comments belong to.
    if (Identified && IdentifiedKind != Stream_None && ElementCursor < ElementLength) {
        File_VorbisCom comments;
        comments.CodecStreamKind = IdentifiedKind;
        comments.TrackStreamKind = IdentifiedKind;
        comments.FileStreamKind = Stream_General;
        StartSubParser(&comments, TotalFileSize);
        FeedSubParser(&comments, BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
        if (!comments.StatusBits[IsFinished]) comments.MarkFinished();
        if (comments.StatusBits[IsAccepted]) {
            MergeStream(&comments, Stream_General, 0, 0, false);
            if (IdentifiedKind != Stream_General) MergeStream(&comments, IdentifiedKind, 0, 0, false);
            if (comments.CountStreamsOrFields(Stream_Menu, kNone) != 0) MergeStream(&comments, Stream_Menu, 0, 0, false);
        }
    }
    ElementCursor = ElementLength;
    // Stopping here is allowed only when no codec parser still wants data; otherwise the setup and
    // data packets after the comments would be lost to it.
    if (Identified && (!Parser || Parser->StatusBits[IsFinished])) FinishEarlyIfQuick();
}

// A finished parser gets no more data, but the packet is still consumed. The stream may stop early
// as soon as the parser has filled its fields, or at once when there is no parser to feed.
void File_Ogg_SubElement::FeedPacket() {
    if (Parser) {
        if (ElementCursor < ElementLength && !Parser->StatusBits[IsFinished])
            FeedSubParser(Parser.get(), BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
        ElementCursor = ElementLength;
        if (Identified && Parser->StatusBits[IsFilled]) FinishEarlyIfQuick();
        return;
    }
    ElementCursor = ElementLength;
    if (Identified) FinishEarlyIfQuick();
}

// Needs a non-null Parser, which both callers check. It can run twice for one stream; the merges
// that overwrite then replace the earlier values with the final ones. Only the first stream of
// each kind is merged.
void File_Ogg_SubElement::MergeCodecParser() {
    File__Analyze* parser = Parser.get();
    for (StreamKind kind : {Stream_Video, Stream_Audio}) {
        if (parser->CountStreamsOrFields(kind, kNone) == 0) continue;
        // The overwriting merge would replace the "Codec" already set from the container's header,
        // such as an OGM four-character code, so it is saved before and written back after. An
        // empty value is not restored, which lets the parser's own stand.
        const WideText codec = CountStreamsOrFields(kind, kNone) != 0 ? GetFieldByName(kind, 0, "Codec") : WideText();
        MergeStream(parser, kind, 0, 0, true);
        if (!codec.empty()) FillFieldByName(kind, 0, "Codec", codec, true);
    }
    for (StreamKind kind : {Stream_Text, Stream_Image})
        if (parser->CountStreamsOrFields(kind, kNone) != 0) MergeStream(parser, kind, 0, 0, true);
    // File-level tags the codec found in its own comments (Speex, FLAC) describe the file.
    if (parser->CountStreamsOrFields(Stream_General, kNone) != 0) MergeStream(parser, Stream_General, 0, 0, false);
}

void File_Ogg_SubElement::CompleteStreamFields() {
    if (!Parser) return;
    // The parser is made to fill its fields first, even if it had too little data to do so itself;
    // otherwise the merge could find no streams in it.
    if (!Parser->StatusBits[IsFilled]) Parser->MarkFilled();
    MergeCodecParser();
}

void File_Ogg_SubElement::FinalizeStreamFields() {
    if (!Parser) return;
    // Finishing the parser can still change its fields, so the merge is repeated after it.
    if (!Parser->StatusBits[IsFinished]) FinishSubParserAtEnd(Parser.get());
    MergeCodecParser();
}

}  // namespace LumoraLib
