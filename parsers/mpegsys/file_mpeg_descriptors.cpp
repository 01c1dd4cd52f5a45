// File_Mpeg_Descriptors: descriptor framing, the dispatch by table family, and the
// handlers of the MPEG-2 systems descriptors.
#include "parsers/mpegsys/file_mpeg_descriptors.h"

#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4_descriptors.h"
#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/mpeg_si_texts.h"
#include "parsers/video/avc_names.h"

namespace LumoraLib {

namespace {

constexpr uint32_t kKlva = 0x4B4C5641;  // KLV metadata
constexpr uint32_t kBssd = 0x42535344;  // AES3 (SMPTE 302M) audio
constexpr uint32_t kManz = 0x4D414E5A;  // Manzanita Systems

WoxLib::WideText Utf8(const char* text) { return WoxLib::WideText::FromUtf8(text); }

// The mask keeps the index inside the eight names whatever value is passed in. Code 4 gives
// "Main".
const char* ProfileName(uint8_t profile) {
    static constexpr const char* kNames[8] = {"0", "High", "Spatial Scalable", "SNR Scalable",
                                              "Main", "Simple", "6", "7"};
    return kNames[profile & 0x07];
}

// Four bits index the sixteen names, so the lookup cannot leave the table. Code 8 gives "Main" and
// code 10 gives "Low".
const char* LevelName(uint8_t level) {
    static constexpr const char* kNames[16] = {"0", "1", "2", "3", "High", "4", "High 1440", "5",
                                               "Main", "6", "Low", "7", "8", "9", "10", "11"};
    return kNames[level & 0x0F];
}

// Codes 1 to 8 have a rate, for example 29.97003 for code 4. Code 0 and codes 9 to 15 give 0.
float FrameRateOfCode(uint8_t code) {
    static constexpr float kRates[16] = {0.0f,  23.976025f, 24.0f, 25.0f, 29.97003f, 30.0f, 50.0f, 59.94006f,
                                         60.0f, 0.0f,       0.0f,  0.0f,  0.0f,      0.0f,  0.0f,  0.0f};
    return kRates[code & 0x0F];
}

}  // namespace

File_Mpeg_Descriptors::File_Mpeg_Descriptors() { ParserLabel = u"MpegDescriptors"; }

// The result is null without a multiplex or when ElementaryPid lies beyond the stream table, so
// handlers test it before they write. The pointer is borrowed: the table entry keeps ownership.
MpegTsStream* File_Mpeg_Descriptors::CurrentStream() const {
    if (Multiplex == nullptr || ElementaryPid >= Multiplex->Streams.size()) return nullptr;
    return Multiplex->Streams[ElementaryPid].get();
}

// In a program map section the table id extension is the program number, which makes it the key
// here. The lookup has this meaning only for table 0x02, so callers check TableId first. It can
// return null.
MpegTsProgram* File_Mpeg_Descriptors::PmtProgram() const {
    return Multiplex != nullptr ? Multiplex->FindProgram(Multiplex->TransportStreamId, TableIdExtension) : nullptr;
}

// This needs a multiplex. ReadElementBody returns before any dispatch when there is none, so the
// handlers can call it without a test of their own.
MpegTsTransportStream& File_Mpeg_Descriptors::CurrentTransportStream() const {
    return Multiplex->TransportStreams[Multiplex->TransportStreamId];
}

// The step is limited to what is left: with 3 bytes remaining, a count of 5 moves the cursor by 3.
// A short field passed this way therefore does not make the descriptor count as damaged, and the
// values read before it can still be stored.
void File_Mpeg_Descriptors::PassBytes(uint64_t count) {
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += count < left ? count : left;
}

// ---- Framing and dispatch ----

void File_Mpeg_Descriptors::ReadElementHeader() {
    // A descriptor is a tag byte, a length byte and the payload. The length counts the payload
    // alone, so the element size adds the two header bytes: a length of 4 makes an element of 6.
    uint8_t tag = 0, length = 0;
    ReadUInt8(tag);
    ReadUInt8(length);
    if (!IsElementIntact()) return;
    // The tag becomes the element's code, and the body dispatch works from that code.
    ElementStack[ElementDepth - 1].Code = tag;
    // Longer than the loop: the descriptor waits for bytes that never come, so it and
    // the rest of the loop stay unread.
    SetElementLength(2 + static_cast<uint64_t>(length));
}

void File_Mpeg_Descriptors::ReadElementBody() {
    // The handlers dereference Multiplex freely and rely on this return.
    if (Multiplex == nullptr) return;
    const uint8_t tag = static_cast<uint8_t>(CurrentElementCode);
    // Tag numbers are reused between table families, so the table id has to be looked at before
    // the tag. Tag 0x02 is a video stream descriptor in a program map but a segmentation
    // descriptor in a splice table (0xFC).
    if (TableId >= 0x01 && TableId <= 0x3F) {
        // Program maps and their kin understand the DVB and ATSC descriptors as well.
        ReadMpegDescriptor(tag);
    } else if (TableId >= 0x40 && TableId <= 0x7F) {
        // The returned flag is not needed here: in these tables an unknown tag has no second
        // family to try.
        ReadDvbDescriptor(tag);
    } else if (TableId >= 0xC0 && TableId <= 0xDF) {
        ReadAtscDescriptor(tag);
    } else if (TableId == 0xFC) {
        ReadSpliceDescriptor(tag);
    }
    // Every other table (the program stream map among them) has no descriptor we read.
}

// Tags without a case of their own go to the DVB set first and to the ATSC set only if DVB does
// not know them. The two sets have no tag in common now; a tag added to both would reach only the
// DVB handler from here.
void File_Mpeg_Descriptors::ReadMpegDescriptor(uint8_t tag) {
    switch (tag) {
        case 0x02: ParseVideoStreamDescriptor(); break;
        case 0x03: ParseAudioStreamDescriptor(); break;
        case 0x05: ParseRegistrationDescriptor(); break;
        case 0x06: PassBytes(1); break;  // data_stream_alignment
        case 0x07:
        case 0x08: ParseGridOrWindowDescriptor(); break;
        case 0x09: ParseCaDescriptor(); break;
        case 0x0A: ParseLanguageDescriptor(); break;
        case 0x0B: ParseSystemClockDescriptor(); break;
        case 0x0D: ParseCopyrightDescriptor(); break;
        case 0x0E: ParseMaximumBitrateDescriptor(); break;
        case 0x0F: {  // private_data_indicator
            // The value is read to move past it and is not kept.
            uint32_t indicator = 0;
            ReadUInt32BE(indicator);
            break;
        }
        case 0x10: ParseSmoothingBufferDescriptor(); break;
        case 0x11: ParseStdDescriptor(); break;
        case 0x1C: ParseMpeg4AudioDescriptor(); break;
        case 0x1D: ParseIodDescriptor(); break;
        case 0x1F: ParseFmcDescriptor(); break;
        case 0x28: ParseAvcVideoDescriptor(); break;
        case 0x2A: ParseAvcTimingHrdDescriptor(); break;
        case 0x2F: ParseAuxiliaryVideoDescriptor(); break;
        default:
            if (!ReadDvbDescriptor(tag)) ReadAtscDescriptor(tag);  // unknown: skipped whole
            break;
    }
}

// The result says whether the tag is known, not whether its payload was intact. ReadMpegDescriptor
// uses it to decide if the ATSC set is tried, so a tag that is known but passed over must still
// end in true.
bool File_Mpeg_Descriptors::ReadDvbDescriptor(uint8_t tag) {
    switch (tag) {
        case 0x40: ParseNetworkNameDescriptor(); break;
        case 0x41: ParseServiceListDescriptor(); break;
        case 0x43: ParseSatelliteDeliveryDescriptor(); break;
        case 0x48: ParseServiceDescriptor(); break;
        case 0x4A: ParseLinkageDescriptor(); break;
        case 0x4D: ParseShortEventDescriptor(); break;
        case 0x50: ParseComponentDescriptor(); break;
        case 0x52: PassBytes(1); break;  // stream_identifier
        case 0x54: ParseContentDescriptor(); break;
        case 0x55: break;                // parental ratings: passed
        case 0x56: ParseTeletextDescriptor(); break;
        case 0x58: ParseLocalTimeOffsetDescriptor(); break;
        case 0x59: ParseSubtitlingDescriptor(); break;
        case 0x5A: break;                // terrestrial delivery system: passed
        case 0x5D: ParseMultilingualServiceNameDescriptor(); break;
        case 0x5F: PassBytes(4); break;  // private_data_specifier
        case 0x63: ParsePartialTransportStreamDescriptor(); break;
        case 0x66: break;                // data_broadcast_id: passed
        case 0x6A: ParseAc3Descriptor(false); break;
        case 0x7A: ParseAc3Descriptor(true); break;
        case 0x7B: ParseDtsDescriptor(); break;
        case 0x7C: ParseAacDescriptor(); break;
        default: return false;
    }
    return true;
}

// The result has the same meaning as in ReadDvbDescriptor, but both callers ignore it, since this
// is the last set tried.
bool File_Mpeg_Descriptors::ReadAtscDescriptor(uint8_t tag) {
    switch (tag) {
        case 0x81: ParseAtscAc3AudioDescriptor(); break;
        case 0x86: ParseCaptionServiceDescriptor(); break;
        case 0x87: break;  // content advisory: passed
        case 0xA0: ParseExtendedChannelNameDescriptor(); break;
        case 0xA1: ParseServiceLocationDescriptor(); break;
        case 0xA3: ParseComponentNameDescriptor(); break;
        default: return false;
    }
    return true;
}

// Splice descriptors are only walked through: neither branch stores anything in the multiplex.
void File_Mpeg_Descriptors::ReadSpliceDescriptor(uint8_t tag) {
    if (tag == 0x00) {  // avail_descriptor
        uint32_t identifier = 0;
        ReadUInt32BE(identifier);
        PassBytes(4);  // provider_avail_id
    } else if (tag == 0x02) {
        ParseSegmentationDescriptor();
    }
    // DTMF and the other splice descriptors: skipped whole.
}

// ---- MPEG-2 systems descriptors ----

void File_Mpeg_Descriptors::ParseVideoStreamDescriptor() {
    bool multipleFrameRate = false, mpeg1Only = false, frameRateExtension = false;
    // These defaults stand when mpeg1Only is set, because the second part of the descriptor is
    // then absent. Chroma format 1 is 4:2:0, and profile 4 with level 10 reads "Main@Low".
    uint8_t frameRateCode = 0, profile = 4, level = 10, chromaFormat = 1;
    // The fields must be taken in this order and with these widths. They add up to 8 bits for an
    // MPEG-1 only stream and to 24 bits otherwise, so the bit reader ends on a byte boundary.
    AttachFastBitReader();
    ReadBitFlag(multipleFrameRate);
    ReadBitsToUInt8(4, frameRateCode);
    ReadBitFlag(mpeg1Only);
    SkipBitsSmall(1);  // constrained_parameter_flag
    SkipBitsSmall(1);  // still_picture_flag
    if (!mpeg1Only) {
        SkipBitsSmall(1);
        ReadBitsToUInt8(3, profile);
        ReadBitsToUInt8(4, level);
        ReadBitsToUInt8(2, chromaFormat);
        ReadBitFlag(frameRateExtension);
        SkipBitsSmall(5);
    }
    EndBitReading();
    // Everything is read before anything is stored, so a truncated descriptor leaves the stream's
    // record as it was. Most handlers below follow this order.
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    // With several frame rates or an extension the code alone does not give the actual rate, so
    // none is stored. Otherwise code 3, for example, stores 25.
    if (!multipleFrameRate && !frameRateExtension && frameRateCode != 0) {
        stream->Infos["FrameRate"] = WoxLib::FormatFloat32(FrameRateOfCode(frameRateCode), 3);
    }
    stream->Infos["Format_Version"] = mpeg1Only ? u"Version 1" : u"Version 2";
    static constexpr const char16_t* kChroma[4] = {u"", u"4:2:0", u"4:2:2", u"4:4:4"};
    stream->Infos["Colorimetry"] = kChroma[chromaFormat & 0x03];
    // Profile 4 with level 8 gives "Main@Main". Profile 0 writes neither key, so earlier values
    // stay.
    if (profile != 0) {
        WoxLib::WideText name = Utf8(ProfileName(profile));
        name += u'@';
        name += Utf8(LevelName(level));
        stream->Infos["Format_Profile"] = name;
        stream->Infos["Codec_Profile"] = name;
    }
}

void File_Mpeg_Descriptors::ParseAudioStreamDescriptor() {
    bool id = false, variableRate = false;
    uint8_t layer = 0;
    AttachFastBitReader();
    SkipBitsSmall(1);  // free_format_flag
    ReadBitFlag(id);
    ReadBitsToUInt8(2, layer);
    ReadBitFlag(variableRate);
    SkipBitsSmall(3);
    EndBitReading();
    if (!IsElementIntact() || !InElementaryStreamLoop) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    // The layer code counts downwards: 3 is Layer 1, 2 is Layer 2 and 1 is Layer 3, while 0 gives
    // an empty text. With id set and layer code 2, the codec becomes "MPA1L2".
    static constexpr const char16_t* kLayerCodes[4] = {u"", u"L3", u"L2", u"L1"};
    static constexpr const char16_t* kLayerNames[4] = {u"", u"Layer 3", u"Layer 2", u"Layer 1"};
    stream->Infos["BitRate_Mode"] = variableRate ? u"VBR" : u"CBR";
    WoxLib::WideText codec = id ? u"MPA1" : u"MPA2";
    codec += kLayerCodes[layer & 0x03];
    stream->Infos["Codec"] = codec;
    stream->Infos["Format"] = u"MPEG Audio";
    stream->Infos["Format_Version"] = id ? u"Version 1" : u"Version 2";
    stream->Infos["Format_Profile"] = kLayerNames[layer & 0x03];
}

// One descriptor serves two levels. Before the elementary stream loop it describes the whole
// program, inside the loop the current stream, and the identifier is stored on the matching
// record.
void File_Mpeg_Descriptors::ParseRegistrationDescriptor() {
    uint32_t formatIdentifier = 0;
    ReadUInt32BE(formatIdentifier);
    // PmtProgram takes the table id extension as a program number, which holds only in table 0x02.
    if (!IsElementIntact() || TableId != 0x02) return;
    if (!InElementaryStreamLoop) {
        if (MpegTsProgram* program = PmtProgram()) program->RegistrationFormatIdentifier = formatIdentifier;
        return;
    }
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    stream->RegistrationFormatIdentifier = formatIdentifier;
    if (formatIdentifier == kKlva) {
        if (MpegTsProgram* program = PmtProgram()) {
            // Metadata streams of one program share this entry as a list: PIDs 256 and 257 give
            // "256 / 257". The reference lets the separator and the number be appended in place.
            WoxLib::WideText& pids = program->Infos["KLVA_PID"];
            if (!pids.empty()) pids += u" / ";
            pids += WoxLib::FormatUInt64(ElementaryPid);
        }
    }
    // AES3 audio announced with the AC-3 stream type: the registration is not a format.
    if (StreamType == 0x81 && stream->RegistrationFormatIdentifier == kBssd) stream->RegistrationFormatIdentifier = 0;
}

// Tags 0x07 and 0x08 both come here because their payloads have the same size. The 32 bits are
// passed and nothing is kept.
void File_Mpeg_Descriptors::ParseGridOrWindowDescriptor() {
    AttachFastBitReader();
    SkipBitsSmall(14);
    SkipBitsSmall(14);
    SkipBitsSmall(4);
    EndBitReading();
}

void File_Mpeg_Descriptors::ParseCaDescriptor() {
    uint16_t systemId = 0, pidWord = 0;
    ReadUInt16BE(systemId);
    ReadUInt16BE(pidWord);
    if (!IsElementIntact()) return;
    if (!(TableId == 0x01 || InProgramMapStreamLoop())) return;
    // A PID has 13 bits and the upper three bits of the word are reserved: 0xE123 gives PID
    // 0x0123.
    const uint16_t caPid = pidWord & 0x1FFF;
    // The PID comes from the payload, so it is compared with the table size before it is used as
    // an index.
    if (caPid >= Multiplex->Streams.size()) return;
    MpegTsStream& stream = *Multiplex->Streams[caPid];
    // A PID already known as elementary stream or table PID is left as it is.
    if (stream.Kind != 0) return;
    stream.Kind = 2;
    stream.TableFilters.resize(256);
}

void File_Mpeg_Descriptors::ParseLanguageDescriptor() {
    // Only the first language entry of four bytes is read: three letters and the audio type.
    uint16_t high = 0;
    uint8_t low = 0, audioType = 0;
    ReadUInt16BE(high);
    ReadUInt8(low);
    ReadUInt8(audioType);
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    WoxLib::WideText code;
    // The three letters are packed into the low 24 bits: 0x656E and 0x67 make 0x656E67, which is
    // "eng".
    code.AssignThreeCc((static_cast<uint32_t>(high) << 8) | low);
    // The short code is preferred. A code without a short form is stored as it was read, and an
    // empty one is not looked up at all.
    const WoxLib::WideText shortCode = code.empty() ? code : LibraryConfig::Instance().LookupIso639Short(code);
    stream->Infos["Language"] = shortCode.empty() ? code : shortCode;
    // Type 0 says nothing about the audio, so no entry is written for it. Values above 3 are shown
    // as "Reserved".
    if (audioType != 0) {
        const char16_t* more = audioType == 1   ? u"Clean effects"
                               : audioType == 2 ? u"Hearing impaired"
                               : audioType == 3 ? u"Visual impaired commentary"
                                                : u"Reserved";
        stream->Infos["Language_More"] = more;
    }
}

// The clock reference is read to move past it and is not kept.
void File_Mpeg_Descriptors::ParseSystemClockDescriptor() {
    uint16_t clock = 0;
    ReadUInt16BE(clock);
}

void File_Mpeg_Descriptors::ParseCopyrightDescriptor() {
    uint32_t identifier = 0;
    ReadUInt32BE(identifier);
    if (identifier == kManz) {
        // The whole element length is more than what is left at this point; the limit in PassBytes
        // stops the cursor exactly at the end.
        PassBytes(ElementLength);
        CurrentTransportStream().Infos["Encoded_Library"] = u"Manzanita Systems";
    }
}

void File_Mpeg_Descriptors::ParseMaximumBitrateDescriptor() {
    // The 22-bit value counts units of 50 bytes per second, and 50 times 8 gives the factor 400: a
    // value of 25000 means 10000000 bits per second. The product is formed in 64 bits.
    uint32_t maximum = 0;
    AttachFastBitReader();
    SkipBitsSmall(2);
    ReadBitsToUInt32(22, maximum);
    EndBitReading();
    if (!IsElementIntact() || TableId != 0x02) return;
    // Units of 50 bytes per second.
    const WoxLib::WideText value = WoxLib::FormatUInt64(static_cast<uint64_t>(maximum) * 400);
    // As with the registration, the position of the descriptor decides the owner: the current
    // stream inside the elementary stream loop, the program outside it.
    if (InElementaryStreamLoop) {
        if (MpegTsStream* stream = CurrentStream()) stream->Infos["BitRate_Maximum"] = value;
    } else if (MpegTsProgram* program = PmtProgram()) {
        program->Infos["BitRate_Maximum"] = value;
    }
}

// Two pairs of 2 and 22 bits, six bytes in all, are passed without keeping a value.
void File_Mpeg_Descriptors::ParseSmoothingBufferDescriptor() {
    AttachFastBitReader();
    SkipBitsSmall(2);
    SkipBitsSmall(22);
    SkipBitsSmall(2);
    SkipBitsSmall(22);
    EndBitReading();
}

// The single payload byte is passed and not kept.
void File_Mpeg_Descriptors::ParseStdDescriptor() {
    AttachFastBitReader();
    SkipBitsSmall(7);
    SkipBitsSmall(1);
    EndBitReading();
}

void File_Mpeg_Descriptors::ParseMpeg4AudioDescriptor() {
    uint8_t profileLevel = 0;
    ReadUInt8(profileLevel);
    if (!IsElementIntact() || !InElementaryStreamLoop) return;
    // The name goes to the profile entry only; the stream's format is not set from this
    // descriptor.
    if (MpegTsStream* stream = CurrentStream()) {
        stream->Infos["Format_Profile"] = Utf8(NameMpeg4AudioProfileLevel(profileLevel));
    }
}

// The payload is handed to a nested descriptor parser, and the objects it builds are then moved
// into the transport stream's record. The nested parser lives only for this call, so what must
// outlast it has to be taken over before the return.
void File_Mpeg_Descriptors::ParseIodDescriptor() {
    uint8_t label = 0;
    PassBytes(1);  // Scope_of_IOD_label
    ReadUInt8(label);
    if (!IsElementIntact()) return;
    MpegTsTransportStream& current = CurrentTransportStream();
    // An initial object descriptor already read (the program map repeats) is not read again.
    if (current.SlStreams.count(label) != 0) return;

    File_Mpeg4_Descriptors iod;
    StartSubParser(&iod, TotalFileSize);
    // BufferCursor and ElementCursor together give the position of the unread payload in the
    // buffer.
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // The start is compared with the buffer length first; only then is BufferLength - start sure
    // not to wrap around, as both are unsigned. If the payload is not wholly in the buffer,
    // nothing is fed.
    if (BufferData != nullptr && start <= BufferLength && left <= BufferLength - start) {
        FeedSubParser(&iod, BufferData + start, left);
    }
    // The nested parser works on its own cursor, so this one has to be moved past the payload by
    // hand.
    ElementCursor = ElementLength;
    FinishSubParserAtEnd(&iod);

    // The elementary stream's parser and SL configuration now belong to the transport
    // stream's record, which hands them to the PES parser of the matching PID.
    MpegTsSlStream& entry = current.SlStreams[iod.EsId];
    // The record takes ownership and the source pointer is cleared at once, so a single owner is
    // left when iod goes out of scope. The configuration below is moved in the same way.
    entry.Parser.reset(iod.Parser);
    iod.Parser = nullptr;
    entry.Config.reset(iod.SlConfigRecord);
    iod.SlConfigRecord = nullptr;
}

// Entries of three bytes follow each other up to the end. If there are several, the last ES_ID is
// the one that stays on the stream.
void File_Mpeg_Descriptors::ParseFmcDescriptor() {
    while (ElementCursor < ElementLength) {
        uint16_t esId = 0;
        ReadUInt16BE(esId);
        PassBytes(1);  // FlexMuxChannel; a last ES_ID without it is taken
        if (!IsElementIntact()) return;
        // The loop goes on even when nothing can be stored, so that the cursor still reaches the
        // end.
        if (!InProgramMapStreamLoop()) continue;
        if (MpegTsStream* stream = CurrentStream()) {
            stream->EsId = esId;
            stream->IsSlPacketized = true;
        }
    }
}

// The payload is four bytes, of which the profile and the level are used. The last byte is passed
// with the limited step, so a descriptor that ends after the level is still taken.
void File_Mpeg_Descriptors::ParseAvcVideoDescriptor() {
    uint8_t profileIdc = 0, levelIdc = 0;
    ReadUInt8(profileIdc);
    PassBytes(1);  // constraint flags and AVC_compatible_flags
    ReadUInt8(levelIdc);
    PassBytes(1);  // still, 24-hour and reserved bits
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    WoxLib::WideText profile = Utf8(NameAvcProfile(profileIdc));
    profile += u"@L";
    WoxLib::WideText level;
    // level_idc is ten times the level: 41 becomes 4.1, so the text ends in "@L4.1".
    level.AssignFloat32(static_cast<float>(levelIdc) / 10.0f, 1);
    profile += level;
    stream->Infos["Format"] = u"AVC";
    stream->Infos["Format_Profile"] = profile;
}

// Nothing is stored, but the length depends on two flags. Without timing information the payload
// is 2 bytes, with it and the 90 kHz flag 7 bytes, and with explicit N and K 15 bytes.
void File_Mpeg_Descriptors::ParseAvcTimingHrdDescriptor() {
    bool timingPresent = false;
    AttachFastBitReader();
    SkipBitsSmall(1);  // hrd_management_valid_flag
    SkipBitsSmall(6);
    ReadBitFlag(timingPresent);
    if (timingPresent) {
        bool is90kHz = false;
        ReadBitFlag(is90kHz);
        SkipBitsSmall(7);
        if (!is90kHz) SkipBits(64);  // N, K
        SkipBits(32);                // num_units_in_tick
    }
    SkipBitsSmall(3);
    SkipBitsSmall(5);
    EndBitReading();
}

// The second byte gives the length of what follows. PassBytes limits it, so a length beyond the
// descriptor ends at the element's end.
void File_Mpeg_Descriptors::ParseAuxiliaryVideoDescriptor() {
    uint8_t length = 0;
    PassBytes(1);
    ReadUInt8(length);
    PassBytes(length);
}

// ---- Shared readers and records ----

void File_Mpeg_Descriptors::ReadDvbText(uint64_t length, WoxLib::WideText& out) {
    // The output is cleared first because callers may hand in a used text: a zero length or a
    // failed read then leaves it empty and not with its old content.
    out.clear();
    if (length == 0) return;
    std::string bytes;
    ReadByteString(length, bytes);
    if (IsElementIntact()) out = DecodeDvbText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Three bytes are taken from the element in any case, and the text is cut at the first zero byte:
// 'a', 0, 'b' gives "a". Three zero bytes give an empty text, which several callers replace or
// skip.
void File_Mpeg_Descriptors::ReadCodeText(WoxLib::WideText& out) {
    std::string bytes;
    ReadByteString(3, bytes);
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    out.AssignLatin1Counted(bytes.data(), bytes.size());
}

// This gives the short form of a three-letter code if there is one, else the code itself. It does
// not report a failed read, so callers test IsElementIntact before they store the result.
WoxLib::WideText File_Mpeg_Descriptors::ReadLanguage() {
    uint16_t high = 0;
    uint8_t low = 0;
    ReadUInt16BE(high);
    ReadUInt8(low);
    WoxLib::WideText code;
    code.AssignThreeCc((static_cast<uint32_t>(high) << 8) | low);
    if (code.empty()) return code;
    const WoxLib::WideText shortCode = LibraryConfig::Instance().LookupIso639Short(code);
    return shortCode.empty() ? code : shortCode;
}

// The multiplex's own transport stream is searched with FindProgram, which may find nothing, so
// callers must test for null. For another transport stream the program is taken by index and the
// result is never null.
MpegTsProgram* File_Mpeg_Descriptors::Service(uint16_t transportStreamId, uint16_t programNumber) const {
    if (transportStreamId == Multiplex->TransportStreamId) return Multiplex->FindProgram(transportStreamId, programNumber);
    return &Multiplex->TransportStreams[transportStreamId].Programs[programNumber];
}

// Finds an event by program, table id and event id, and returns null if one of these steps finds
// nothing. It never adds an event, so a descriptor can only complete one that is already recorded.
DvbEvent* File_Mpeg_Descriptors::CurrentDvbEvent() const {
    MpegTsProgram* program = Multiplex->FindProgram(LoopTransportStreamId, TableIdExtension);
    if (program == nullptr) return nullptr;
    auto table = program->DvbEvents.find(TableId);
    if (table == program->DvbEvents.end()) return nullptr;
    auto event = table->second.find(EventId);
    return event != table->second.end() ? &event->second : nullptr;
}

// Two levels are marked: the program, if it is known, and the multiplex in every case.
void File_Mpeg_Descriptors::MarkDvbEventChanged() const {
    if (MpegTsProgram* program = Multiplex->FindProgram(LoopTransportStreamId, TableIdExtension)) {
        program->DvbEventsChanged = true;
    }
    Multiplex->ServicesChanged = true;
}

AtscEvent* File_Mpeg_Descriptors::CurrentAtscEvent() const {
    // Event sets are kept apart by the table type of the PID that carries the section. A PID
    // outside the stream table falls back to key 0.
    const uint16_t tableKey = Pid < Multiplex->Streams.size() ? Multiplex->Streams[Pid]->AtscTableType : 0;
    return AccessAtscEvent(Multiplex->AtscSources[TableIdExtension].Events[tableKey], EventId);
}

// ---- DVB service information descriptors ----

void File_Mpeg_Descriptors::ParseNetworkNameDescriptor() {
    WoxLib::WideText name;
    // This text has no length byte of its own, so it takes the rest of the payload.
    ReadDvbText(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, name);
    if (IsElementIntact()) Multiplex->NetworkName = name;
}

void File_Mpeg_Descriptors::ParseServiceListDescriptor() {
    // Each entry is three bytes: a service id and its type. Entries before a truncated one have
    // already been stored when the loop returns.
    while (ElementCursor < ElementLength) {
        uint16_t serviceId = 0;
        uint8_t type = 0;
        ReadUInt16BE(serviceId);
        ReadUInt8(type);
        if (!IsElementIntact()) return;
        // Keyed by the section's own extension (the network_id in a network table); a
        // service the association table does not have gets no program from a list.
        if (MpegTsProgram* program = Multiplex->FindProgram(TableIdExtension, serviceId)) {
            program->Infos["ServiceType"] = Utf8(NameDvbServiceType(type));
        }
    }
}

void File_Mpeg_Descriptors::ParseSatelliteDeliveryDescriptor() {
    uint32_t frequency = 0, symbolRate = 0;
    uint16_t orbital = 0;
    uint8_t flags = 0;
    ReadUInt32BE(frequency);
    ReadUInt16BE(orbital);
    ReadUInt8(flags);
    // The symbol rate is not stored, yet it has to be present: if this read fails, the check below
    // drops the frequency and the position too.
    ReadUInt32BE(symbolRate);
    if (!IsElementIntact()) return;
    // The descriptor belongs to the transport stream of the current loop entry, which may differ
    // from the one being parsed, so CurrentTransportStream would be the wrong record here.
    MpegTsTransportStream& ts = Multiplex->TransportStreams[LoopTransportStreamId];
    ts.Infos["Frequency"] = FormatBcdFrequency(frequency);
    WoxLib::WideText position = FormatBcdOrbitalPosition(orbital);
    // The top flag bit tells east from west.
    position += (flags & 0x80) != 0 ? u'E' : u'W';
    ts.Infos["OrbitalPosition"] = position;
}

void File_Mpeg_Descriptors::ParseServiceDescriptor() {
    uint8_t type = 0, length = 0;
    WoxLib::WideText provider, name;
    ReadUInt8(type);
    // One length variable serves both texts, so each length must be used before the next one is
    // read.
    ReadUInt8(length);
    ReadDvbText(length, provider);
    ReadUInt8(length);
    ReadDvbText(length, name);
    if (!IsElementIntact() || !InProgramLoop) return;
    // The service is keyed by the section's table id extension and the program number of the
    // current loop entry. A null result means it is not known, and the texts are dropped.
    if (MpegTsProgram* service = Service(TableIdExtension, ProgramNumber)) {
        service->Infos["ServiceName"] = name;
        service->Infos["ServiceProvider"] = provider;
        service->Infos["ServiceType"] = Utf8(NameDvbServiceType(type));
    }
}

// The six bytes of identifiers are passed, and the type is read but not kept.
void File_Mpeg_Descriptors::ParseLinkageDescriptor() {
    uint8_t type = 0;
    PassBytes(6);
    ReadUInt8(type);
}

void File_Mpeg_Descriptors::ParseShortEventDescriptor() {
    uint8_t length = 0;
    WoxLib::WideText name, text;
    const WoxLib::WideText language = ReadLanguage();
    ReadUInt8(length);
    ReadDvbText(length, name);
    ReadUInt8(length);
    ReadDvbText(length, text);
    // Only event tables from 0x4E to 0x6F carry the event this text belongs to. The test comes
    // after the reads, so the cursor has moved past the fields in any table.
    if (!IsElementIntact() || TableId < 0x4E || TableId > 0x6F || !InEventLoop) return;
    DvbEvent* event = CurrentDvbEvent();
    if (event == nullptr) return;
    // The language is put before both texts: "en" and "News" give "en:News".
    WoxLib::WideText prefix = language;
    prefix += u':';
    event->Name = prefix + name;
    event->Text = prefix + text;
    MarkDvbEventChanged();
}

// All genres of the descriptor are collected first and then stored as one text, which replaces the
// event's earlier content.
void File_Mpeg_Descriptors::ParseContentDescriptor() {
    WoxLib::WideText genres;
    while (ElementCursor < ElementLength) {
        uint8_t nibbles = 0;
        ReadUInt8(nibbles);
        PassBytes(1);  // user_byte
        if (!IsElementIntact()) return;
        if (!InEventLoop) continue;
        if (!genres.empty()) genres += u", ";
        // One byte holds two levels of genre: 0x42 is looked up as main group 4 and subgroup 2.
        genres += Utf8(NameDvbContent(nibbles >> 4, nibbles & 0x0F));
        MarkDvbEventChanged();
    }
    if (!IsElementIntact() || !InEventLoop || genres.empty()) return;
    if (DvbEvent* event = CurrentDvbEvent()) {
        event->Content = genres;
        MarkDvbEventChanged();
    }
}

void File_Mpeg_Descriptors::ParseLocalTimeOffsetDescriptor() {
    // A handful of countries per network: more keys than this are not kept.
    constexpr size_t kMaxCountries = 256;
    // Each entry takes 13 bytes: 3 for the country, 1 for the region, 2 for the offset and 7 that
    // are passed.
    while (ElementCursor < ElementLength) {
        WoxLib::WideText country;
        uint8_t regionByte = 0;
        uint16_t offset = 0;
        ReadCodeText(country);
        ReadUInt8(regionByte);
        ReadUInt16BE(offset);
        PassBytes(7);  // time_of_change, next_time_offset
        if (!IsElementIntact()) return;
        if (country.empty()) country = u"(empty)";
        // The region is in the upper six bits and the sign of the offset in bit 0. For "CAN" with
        // the byte 0x15, the region is 5 and the sign is minus, so the key is "CAN (5)". Region 0
        // leaves the country alone as key.
        const uint8_t region = regionByte >> 2;
        if (region != 0) {
            country += u" (";
            country += WoxLib::FormatUInt64(region);
            country += u')';
        }
        WoxLib::WideText value = (regionByte & 0x01) != 0 ? u"-" : u"+";
        value += FormatBcdHourMinute(offset);
        auto& zones = Multiplex->CountryTimeZones;
        // A known key is updated even when the map is full; the limit only stops new ones.
        if (zones.count(country) != 0 || zones.size() < kMaxCountries) zones[country] = value;
    }
}

// Every language adds its provider and its service name to two joined texts, for example "en:One -
// fr:Un", which are stored together at the end.
void File_Mpeg_Descriptors::ParseMultilingualServiceNameDescriptor() {
    WoxLib::WideText providers, names;
    while (ElementCursor < ElementLength) {
        uint8_t length = 0;
        WoxLib::WideText provider, name;
        const WoxLib::WideText language = ReadLanguage();
        ReadUInt8(length);
        ReadDvbText(length, provider);
        ReadUInt8(length);
        ReadDvbText(length, name);
        // Leaving the loop here, and not the method, lets the complete entries read so far still
        // be stored.
        if (!IsElementIntact()) break;
        providers += language + u":" + provider + u" - ";
        names += language + u":" + name + u" - ";
    }
    if (!InProgramLoop) return;
    MpegTsProgram* service = Service(TableIdExtension, ProgramNumber);
    if (service == nullptr) return;
    if (!providers.empty()) {
        // Each entry ends in " - ", so the last three characters are a separator with nothing
        // after it. The test for empty keeps the subtraction from wrapping around.
        providers.resize(providers.size() - 3);
        service->Infos["ServiceProvider"] = providers;
    }
    if (!names.empty()) {
        names.resize(names.size() - 3);
        service->Infos["ServiceName"] = names;
    }
}

void File_Mpeg_Descriptors::ParsePartialTransportStreamDescriptor() {
    uint32_t peak = 0;
    AttachFastBitReader();
    SkipBitsSmall(2);
    ReadBitsToUInt32(22, peak);
    EndBitReading();
    // The two smoothing values fill the last five bytes and are not kept.
    PassBytes(5);
    if (!IsElementIntact()) return;
    // The peak rate uses the same unit as the maximum bitrate descriptor, 50 bytes per second,
    // hence the factor 400.
    const WoxLib::WideText value = WoxLib::FormatUInt64(static_cast<uint64_t>(peak) * 400);
    // In a program map the value belongs to the stream, in table 0x7F to the whole transport
    // stream. In other places it is dropped.
    if (InProgramMapStreamLoop()) {
        if (MpegTsStream* stream = CurrentStream()) stream->Infos["OverallBitRate_Maximum"] = value;
    } else if (TableId == 0x7F) {
        CurrentTransportStream().Infos["OverallBitRate_Maximum"] = value;
    }
}

// ---- DVB elementary stream descriptors ----

void File_Mpeg_Descriptors::ParseComponentDescriptor() {
    WoxLib::WideText text;
    PassBytes(3);  // stream_content, component_type, component_tag
    const WoxLib::WideText language = ReadLanguage();
    // The description is read to the end of the payload but not stored; only the language is used.
    ReadDvbText(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, text);
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    if (MpegTsStream* stream = CurrentStream()) stream->Infos["Language"] = language;
}

// Entries of five bytes each describe one teletext page. They become sub-streams of the current
// stream, keyed by page number.
void File_Mpeg_Descriptors::ParseTeletextDescriptor() {
    // Each magazine holds at most a few hundred pages: more sub-streams are not kept.
    constexpr size_t kMaxPages = 256;
    while (ElementCursor < ElementLength) {
        WoxLib::WideText language;
        uint8_t typeMagazine = 0, page = 0;
        ReadCodeText(language);
        ReadUInt8(typeMagazine);
        ReadUInt8(page);
        if (!IsElementIntact()) return;
        if (!InProgramMapStreamLoop()) continue;
        MpegTsStream* stream = CurrentStream();
        if (stream == nullptr) continue;
        const uint8_t type = typeMagazine >> 3;
        // The magazine has three bits, and 0 stands for magazine 8.
        const uint16_t magazine = (typeMagazine & 0x07) == 0 ? 8 : (typeMagazine & 0x07);
        // The page byte holds two decimal digits, one in each half: magazine 0 with page 0x88
        // gives 8 * 100 + 8 * 10 + 8, which is 888.
        const uint16_t number = static_cast<uint16_t>(magazine * 100 + (page >> 4) * 10 + (page & 0x0F));
        stream->FormatDescriptorTag = 0x56;
        // The limit is tested before the index operator below, because that operator would add the
        // missing page. A page that is already there can still be updated.
        if (stream->SubStreamInfos.count(number) == 0 && stream->SubStreamInfos.size() >= kMaxPages) continue;
        MpegTsInfoMap& infos = stream->SubStreamInfos[number];
        infos["Language"] = LibraryConfig::Instance().LookupIso639Short(language);
        // Types 2 and 5 are subtitle pages; 1, 3 and 4 are other teletext pages.
        const char16_t* format = (type == 1 || type == 3 || type == 4) ? u"Teletext"
                                 : (type == 2 || type == 5)             ? u"Teletext Subtitle"
                                                                        : u"reserved for future use";
        infos["Format"] = format;
        infos["Codec"] = format;
    }
}

void File_Mpeg_Descriptors::ParseSubtitlingDescriptor() {
    WoxLib::WideText languages;
    // Each entry takes eight bytes, a three-letter code and five that are passed. The languages
    // are joined into one text, as all entries describe the same stream.
    while (ElementCursor < ElementLength) {
        WoxLib::WideText language;
        ReadCodeText(language);
        PassBytes(5);  // subtitling_type, composition_page_id, ancillary_page_id
        if (!IsElementIntact()) return;
        if (!InProgramMapStreamLoop()) continue;
        if (language.empty()) language = u"(empty)";
        const WoxLib::WideText shortCode = LibraryConfig::Instance().LookupIso639Short(language);
        languages += shortCode.empty() ? language : shortCode;
        languages += u" / ";
    }
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    // This drops the " / " after the last language; an empty list has nothing to drop.
    if (!languages.empty()) languages.resize(languages.size() - 3);
    stream->DescriptorStreamKind = Stream_Text;
    stream->FormatDescriptorTag = 0x59;
    stream->Infos["Language"] = languages;
    stream->Infos["Format"] = u"DVB Subtitle";
    stream->Infos["Codec"] = u"DVB Subtitle";
}

// The first byte tells which optional bytes follow, so they have to be passed in the order of the
// flags. The parameter says which of the two descriptor tags led here.
void File_Mpeg_Descriptors::ParseAc3Descriptor(bool enhanced) {
    uint8_t flags = 0;
    ReadUInt8(flags);
    bool enhancedAc3 = false;
    // Outside the program map's stream loop the pointer stays null: the bytes are still walked
    // through, but nothing is written.
    MpegTsStream* stream = InProgramMapStreamLoop() ? CurrentStream() : nullptr;
    if ((flags & 0x80) != 0) {  // component_type_flag
        uint8_t componentType = 0;
        ReadUInt8(componentType);
        enhancedAc3 = (componentType & 0x80) != 0;
        if (IsElementIntact() && stream != nullptr) {
            // The low three bits of the component type select the channel text. The last two codes
            // have no count and store an empty text.
            static constexpr const char16_t* kChannels[8] = {u"1", u"2", u"2", u"2", u"3+", u"6+", u"", u""};
            stream->FormatDescriptorTag = enhanced ? 0x7A : 0x6A;
            stream->Infos["Channel(s)"] = kChannels[componentType & 0x07];
        }
    }
    if ((flags & 0x40) != 0) PassBytes(1);  // bsid
    if ((flags & 0x20) != 0) PassBytes(1);  // mainid
    if ((flags & 0x10) != 0) PassBytes(1);  // asvc
    if (enhanced) {
        // The descriptor with tag 0x7A may carry up to three more bytes, one for each flag in the
        // low three bits. With tag 0x6A those bits announce nothing.
        for (uint8_t substream : {0x04, 0x02, 0x01}) {
            if ((flags & substream) != 0) PassBytes(1);
        }
    }
    if (!IsElementIntact() || stream == nullptr) return;
    stream->DescriptorStreamKind = Stream_Audio;
    stream->Infos["Format"] = enhancedAc3 ? u"E-AC-3" : u"AC-3";
    stream->Infos["Codec"] = u"AC3+";
    // The AC-3 descriptor names the format, so an AES3 registration on the same stream is cleared,
    // as in ParseRegistrationDescriptor.
    if (!enhanced && stream->RegistrationFormatIdentifier == kBssd) stream->RegistrationFormatIdentifier = 0;
}

// Only the presence of the descriptor is recorded, by its tag; the five payload bytes are passed
// unread.
void File_Mpeg_Descriptors::ParseDtsDescriptor() {
    PassBytes(5);
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    if (MpegTsStream* stream = CurrentStream()) stream->FormatDescriptorTag = 0x7B;
}

void File_Mpeg_Descriptors::ParseAacDescriptor() {
    uint8_t profileLevel = 0, flags = 0;
    ReadUInt8(profileLevel);
    ReadUInt8(flags);
    // The AAC type byte is there only when the top flag bit is set.
    if ((flags & 0x80) != 0) PassBytes(1);  // AAC_type
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    if (MpegTsStream* stream = CurrentStream()) {
        stream->FormatDescriptorTag = 0x7C;
        stream->Infos["Format_Profile"] = Utf8(NameMpeg4AudioProfileLevel(profileLevel));
    }
}

// ---- ATSC and SCTE 35 descriptors ----

void File_Mpeg_Descriptors::ParseAtscAc3AudioDescriptor() {
    uint8_t rates = 0, bitRate = 0, modes = 0;
    ReadUInt8(rates);
    ReadUInt8(bitRate);
    ReadUInt8(modes);
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    // Rates in kilobits per second, indexed by the low five bits of the rate code. Byte 0x28 has
    // code 10 and gives 192000 as the rate; byte 0xA8 has code 42, which is 32 + 10, and gives
    // 192000 as the maximum.
    static constexpr uint16_t kRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                            192, 224, 256, 320, 384, 448, 512, 576, 640};
    static constexpr const char16_t* kSampling[4] = {u"48000", u"44100", u"32000", u"0"};
    static constexpr const char16_t* kChannels[8] = {u"2", u"1", u"2", u"3", u"3", u"4", u"4", u"5"};
    stream->FormatDescriptorTag = 0x81;
    // The code has three bits but the table only four entries, hence the test below.
    const uint8_t samplingCode = rates >> 5;
    if (samplingCode < 4) stream->Infos["SamplingRate"] = kSampling[samplingCode];
    const uint8_t rateCode = bitRate >> 2;
    // Codes from 32 give the same rates as upper limits; the others are reserved.
    if (rateCode < 19) {
        stream->Infos["BitRate"] = WoxLib::FormatUInt64(static_cast<uint64_t>(kRates[rateCode]) * 1000);
    } else if (rateCode >= 32 && rateCode < 32 + 19) {
        stream->Infos["BitRate_Maximum"] = WoxLib::FormatUInt64(static_cast<uint64_t>(kRates[rateCode - 32]) * 1000);
    }
    // Four bits above the lowest one hold the channel mode: mode 7 gives 5 channels, and modes
    // from 8 up store no count.
    const uint8_t channels = (modes >> 1) & 0x0F;
    if (channels < 8) stream->Infos["Channel(s)"] = kChannels[channels];
}

void File_Mpeg_Descriptors::ParseCaptionServiceDescriptor() {
    uint8_t count = 0;
    ReadUInt8(count);
    // The count is in the low five bits; the upper three are reserved.
    count &= 0x1F;
    // The loop ends at the count or at the end of the payload, whichever comes first, so a count
    // that is too high does no further reads.
    for (uint8_t k = 0; k < count && ElementCursor < ElementLength; ++k) {
        WoxLib::WideText language;
        uint8_t flags = 0;
        ReadCodeText(language);
        ReadUInt8(flags);
        PassBytes(2);  // easy_reader, wide_aspect_ratio, reserved
        const uint8_t key = (flags & 0x80) != 0 ? (flags & 0x3F) : static_cast<uint8_t>(0x81 + (flags & 0x01));
        if (!InEventLoop || language.empty()) continue;
        if (AtscEvent* event = CurrentAtscEvent()) {
            WoxLib::WideText& stored = event->CaptionServices[key];
            // The first language stored for a caption service stays; a repeated descriptor does
            // not replace it.
            if (stored.empty()) stored = language;
        }
    }
}

void File_Mpeg_Descriptors::ParseExtendedChannelNameDescriptor() {
    WoxLib::WideText name;
    ReadMultipleStringStructure(*this, name);
    // The name is taken only from tables 0xC8, 0xC9 and 0xDA, inside their program loop. An empty
    // name does not overwrite a stored one.
    if (!IsElementIntact() || !(TableId == 0xC8 || TableId == 0xC9 || TableId == 0xDA) || !InProgramLoop || name.empty()) {
        return;
    }
    if (MpegTsProgram* service = Service(TableIdExtension, ProgramNumber)) service->Infos["ServiceName"] = name;
}

void File_Mpeg_Descriptors::ParseServiceLocationDescriptor() {
    uint8_t count = 0;
    PassBytes(2);  // PCR_PID
    ReadUInt8(count);
    // Each entry takes six bytes: stream type, PID and language. Here the PID comes from the
    // payload and not from the current loop, so CurrentStream is not used.
    for (uint8_t k = 0; k < count && ElementCursor < ElementLength; ++k) {
        uint16_t pidWord = 0;
        WoxLib::WideText language;
        PassBytes(1);  // stream_type
        ReadUInt16BE(pidWord);
        ReadCodeText(language);
        const uint16_t pid = pidWord & 0x1FFF;
        // The upper three bits are masked off above, and a PID beyond the stream table is skipped
        // while the loop goes on to the next entry.
        if (language.empty() || pid >= Multiplex->Streams.size()) continue;
        WoxLib::WideText& stored = Multiplex->Streams[pid]->Infos["Language"];
        // The language is filled in only where none is stored, so one already known for the PID is
        // kept.
        if (stored.empty()) stored = language;
    }
}

void File_Mpeg_Descriptors::ParseComponentNameDescriptor() {
    WoxLib::WideText name;
    ReadMultipleStringStructure(*this, name);
    // An empty name is treated like a missing one and leaves the entry alone.
    if (!IsElementIntact() || !InProgramMapStreamLoop() || name.empty()) return;
    if (MpegTsStream* stream = CurrentStream()) stream->Infos["Name"] = name;
}

// The fields are followed in order because several are optional or of variable length, but no
// value is kept.
void File_Mpeg_Descriptors::ParseSegmentationDescriptor() {
    uint32_t identifier = 0, eventId = 0;
    uint8_t cancel = 0, flags = 0, length = 0, type = 0;
    ReadUInt32BE(identifier);
    ReadUInt32BE(eventId);
    ReadUInt8(cancel);
    // A cancelled event has no further fields.
    if ((cancel & 0x80) != 0) return;
    ReadUInt8(flags);
    if ((flags & 0x80) == 0) {  // not program_segmentation: per component
        uint8_t components = 0;
        ReadUInt8(components);
        // Each component takes six bytes. The count is a full byte, but PassBytes cannot go past
        // the end even if it is too high.
        for (uint8_t c = 0; c < components && IsElementIntact(); ++c) PassBytes(6);
    }
    if ((flags & 0x40) != 0) PassBytes(5);  // segmentation_duration
    PassBytes(1);                            // segmentation_upid_type
    // The identifier after this byte has a variable length, so the segmentation type can be found
    // only by passing it first.
    ReadUInt8(length);
    PassBytes(length);
    ReadUInt8(type);
    PassBytes(2);  // segment_num, segments_expected
}

}  // namespace LumoraLib
