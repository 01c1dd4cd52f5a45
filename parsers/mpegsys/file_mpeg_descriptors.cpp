// File_Mpeg_Descriptors: descriptor framing, the dispatch by table family, and the
// handlers of the MPEG-2 systems descriptors.
#include "parsers/mpegsys/file_mpeg_descriptors.h"

#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4_descriptors.h"
#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "parsers/video/avc_names.h"

namespace LumoraLib {

namespace {

constexpr uint32_t kKlva = 0x4B4C5641;  // KLV metadata
constexpr uint32_t kBssd = 0x42535344;  // AES3 (SMPTE 302M) audio
constexpr uint32_t kManz = 0x4D414E5A;  // Manzanita Systems

WoxLib::WideText Utf8(const char* text) { return WoxLib::WideText::FromUtf8(text); }

const char* ProfileName(uint8_t profile) {
    static constexpr const char* kNames[8] = {"0", "High", "Spatial Scalable", "SNR Scalable",
                                              "Main", "Simple", "6", "7"};
    return kNames[profile & 0x07];
}

const char* LevelName(uint8_t level) {
    static constexpr const char* kNames[16] = {"0", "1", "2", "3", "High", "4", "High 1440", "5",
                                               "Main", "6", "Low", "7", "8", "9", "10", "11"};
    return kNames[level & 0x0F];
}

float FrameRateOfCode(uint8_t code) {
    static constexpr float kRates[16] = {0.0f,  23.976025f, 24.0f, 25.0f, 29.97003f, 30.0f, 50.0f, 59.94006f,
                                         60.0f, 0.0f,       0.0f,  0.0f,  0.0f,      0.0f,  0.0f,  0.0f};
    return kRates[code & 0x0F];
}

}  // namespace

File_Mpeg_Descriptors::File_Mpeg_Descriptors() { ParserLabel = u"MpegDescriptors"; }

MpegTsStream* File_Mpeg_Descriptors::CurrentStream() const {
    if (Multiplex == nullptr || ElementaryPid >= Multiplex->Streams.size()) return nullptr;
    return Multiplex->Streams[ElementaryPid].get();
}

MpegTsProgram* File_Mpeg_Descriptors::PmtProgram() const {
    return Multiplex != nullptr ? Multiplex->FindProgram(Multiplex->TransportStreamId, TableIdExtension) : nullptr;
}

MpegTsTransportStream& File_Mpeg_Descriptors::CurrentTransportStream() const {
    return Multiplex->TransportStreams[Multiplex->TransportStreamId];
}

void File_Mpeg_Descriptors::PassBytes(uint64_t count) {
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += count < left ? count : left;
}

// ---- Framing and dispatch ----

void File_Mpeg_Descriptors::ReadElementHeader() {
    uint8_t tag = 0, length = 0;
    ReadUInt8(tag);
    ReadUInt8(length);
    if (!IsElementIntact()) return;
    ElementStack[ElementDepth - 1].Code = tag;
    // Longer than the loop: the descriptor waits for bytes that never come, so it and
    // the rest of the loop stay unread.
    SetElementLength(2 + static_cast<uint64_t>(length));
}

void File_Mpeg_Descriptors::ReadElementBody() {
    if (Multiplex == nullptr) return;
    const uint8_t tag = static_cast<uint8_t>(CurrentElementCode);
    if (TableId >= 0x01 && TableId <= 0x3F) {
        ReadMpegDescriptor(tag);
    } else if (TableId == 0xFC) {
        ReadSpliceDescriptor(tag);
    }
    // DVB (0x40-0x7F) and ATSC (0xC0-0xDF) tables: their descriptors are passed over
    // until their handlers exist; every other table has none we read.
}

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
        case 0x52: PassBytes(1); break;  // stream_identifier
        case 0x5F: PassBytes(4); break;  // private_data_specifier
        default: break;                  // unknown here: skipped whole
    }
}

void File_Mpeg_Descriptors::ReadSpliceDescriptor(uint8_t tag) {
    if (tag == 0x00) {  // avail_descriptor
        uint32_t identifier = 0;
        ReadUInt32BE(identifier);
        PassBytes(4);  // provider_avail_id
    }
    // DTMF and the other splice descriptors: skipped whole.
}

// ---- MPEG-2 systems descriptors ----

void File_Mpeg_Descriptors::ParseVideoStreamDescriptor() {
    bool multipleFrameRate = false, mpeg1Only = false, frameRateExtension = false;
    uint8_t frameRateCode = 0, profile = 4, level = 10, chromaFormat = 1;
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
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    if (!multipleFrameRate && !frameRateExtension && frameRateCode != 0) {
        stream->Infos["FrameRate"] = WoxLib::FormatFloat32(FrameRateOfCode(frameRateCode), 3);
    }
    stream->Infos["Format_Version"] = mpeg1Only ? u"Version 1" : u"Version 2";
    static constexpr const char16_t* kChroma[4] = {u"", u"4:2:0", u"4:2:2", u"4:4:4"};
    stream->Infos["Colorimetry"] = kChroma[chromaFormat & 0x03];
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

void File_Mpeg_Descriptors::ParseRegistrationDescriptor() {
    uint32_t formatIdentifier = 0;
    ReadUInt32BE(formatIdentifier);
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
            WoxLib::WideText& pids = program->Infos["KLVA_PID"];
            if (!pids.empty()) pids += u" / ";
            pids += WoxLib::FormatUInt64(ElementaryPid);
        }
    }
    // AES3 audio announced with the AC-3 stream type: the registration is not a format.
    if (StreamType == 0x81 && stream->RegistrationFormatIdentifier == kBssd) stream->RegistrationFormatIdentifier = 0;
}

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
    const uint16_t caPid = pidWord & 0x1FFF;
    if (caPid >= Multiplex->Streams.size()) return;
    MpegTsStream& stream = *Multiplex->Streams[caPid];
    // A PID already known as elementary stream or table PID is left as it is.
    if (stream.Kind != 0) return;
    stream.Kind = 2;
    stream.TableFilters.resize(256);
}

void File_Mpeg_Descriptors::ParseLanguageDescriptor() {
    uint16_t high = 0;
    uint8_t low = 0, audioType = 0;
    ReadUInt16BE(high);
    ReadUInt8(low);
    ReadUInt8(audioType);
    if (!IsElementIntact() || !InProgramMapStreamLoop()) return;
    MpegTsStream* stream = CurrentStream();
    if (stream == nullptr) return;
    WoxLib::WideText code;
    code.AssignThreeCc((static_cast<uint32_t>(high) << 8) | low);
    const WoxLib::WideText shortCode = code.empty() ? code : LibraryConfig::Instance().LookupIso639Short(code);
    stream->Infos["Language"] = shortCode.empty() ? code : shortCode;
    if (audioType != 0) {
        const char16_t* more = audioType == 1   ? u"Clean effects"
                               : audioType == 2 ? u"Hearing impaired"
                               : audioType == 3 ? u"Visual impaired commentary"
                                                : u"Reserved";
        stream->Infos["Language_More"] = more;
    }
}

void File_Mpeg_Descriptors::ParseSystemClockDescriptor() {
    uint16_t clock = 0;
    ReadUInt16BE(clock);
}

void File_Mpeg_Descriptors::ParseCopyrightDescriptor() {
    uint32_t identifier = 0;
    ReadUInt32BE(identifier);
    if (identifier == kManz) {
        PassBytes(ElementLength);
        CurrentTransportStream().Infos["Encoded_Library"] = u"Manzanita Systems";
    }
}

void File_Mpeg_Descriptors::ParseMaximumBitrateDescriptor() {
    uint32_t maximum = 0;
    AttachFastBitReader();
    SkipBitsSmall(2);
    ReadBitsToUInt32(22, maximum);
    EndBitReading();
    if (!IsElementIntact() || TableId != 0x02) return;
    // Units of 50 bytes per second.
    const WoxLib::WideText value = WoxLib::FormatUInt64(static_cast<uint64_t>(maximum) * 400);
    if (InElementaryStreamLoop) {
        if (MpegTsStream* stream = CurrentStream()) stream->Infos["BitRate_Maximum"] = value;
    } else if (MpegTsProgram* program = PmtProgram()) {
        program->Infos["BitRate_Maximum"] = value;
    }
}

void File_Mpeg_Descriptors::ParseSmoothingBufferDescriptor() {
    AttachFastBitReader();
    SkipBitsSmall(2);
    SkipBitsSmall(22);
    SkipBitsSmall(2);
    SkipBitsSmall(22);
    EndBitReading();
}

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
    if (MpegTsStream* stream = CurrentStream()) {
        stream->Infos["Format_Profile"] = Utf8(NameMpeg4AudioProfileLevel(profileLevel));
    }
}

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
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (BufferData != nullptr && start <= BufferLength && left <= BufferLength - start) {
        FeedSubParser(&iod, BufferData + start, left);
    }
    ElementCursor = ElementLength;
    FinishSubParserAtEnd(&iod);

    // The elementary stream's parser and SL configuration now belong to the transport
    // stream's record, which hands them to the PES parser of the matching PID.
    MpegTsSlStream& entry = current.SlStreams[iod.EsId];
    entry.Parser.reset(iod.Parser);
    iod.Parser = nullptr;
    entry.Config.reset(iod.SlConfigRecord);
    iod.SlConfigRecord = nullptr;
}

void File_Mpeg_Descriptors::ParseFmcDescriptor() {
    while (ElementCursor < ElementLength) {
        uint16_t esId = 0;
        ReadUInt16BE(esId);
        PassBytes(1);  // FlexMuxChannel; a last ES_ID without it is taken
        if (!IsElementIntact()) return;
        if (!InProgramMapStreamLoop()) continue;
        if (MpegTsStream* stream = CurrentStream()) {
            stream->EsId = esId;
            stream->IsSlPacketized = true;
        }
    }
}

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
    level.AssignFloat32(static_cast<float>(levelIdc) / 10.0f, 1);
    profile += level;
    stream->Infos["Format"] = u"AVC";
    stream->Infos["Format_Profile"] = profile;
}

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

void File_Mpeg_Descriptors::ParseAuxiliaryVideoDescriptor() {
    uint8_t length = 0;
    PassBytes(1);
    ReadUInt8(length);
    PassBytes(length);
}

}  // namespace LumoraLib
