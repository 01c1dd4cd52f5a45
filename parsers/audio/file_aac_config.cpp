// File_Aac: the AudioSpecificConfig and its object-type configurations, the program config
// element, and the recording of a configuration as Audio fields.
#include <cmath>

#include "engine/parser_factory.h"
#include "parsers/audio/file_aac.h"

namespace LumoraLib {

namespace {

// All-ones marks "no limit" when passed as a bit count to leave over, and "unknown" when compared
// with TotalFileSize. It is also stored in FrameCount when the raw data will not be walked.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::WideText;

WideText Decimal(uint64_t value) { return WideText().AssignUInt64(value); }

// The texts for one audio object type. An empty string means there is no such text, so callers
// must expect empty results even for an index inside the table.
struct ObjectTypeNames {
    const char* Format;
    const char* Profile;
    const char* Codec;
};

// Index = audio object type 0-41.
constexpr ObjectTypeNames kObjectTypes[42] = {
    {"", "", ""},
    {"AAC", "Main", "AAC Main"},
    {"AAC", "LC", "AAC LC"},
    {"AAC", "SSR", "AAC SSR"},
    {"AAC", "LTP", "AAC LTP"},
    {"SBR", "", "SBR"},
    {"AAC Scalable", "", "AAC Scalable"},
    {"TwinVQ", "", "TwinVQ"},
    {"CELP", "", "CELP"},
    {"HVXC", "", "HVXC"},
    {"", "", ""},
    {"", "", ""},
    {"TTSI", "", "TTSI"},
    {"Main synthetic", "", "Main synthetic"},
    {"Wavetable synthesis", "", "Wavetable synthesis"},
    {"General MIDI", "", "General MIDI"},
    {"Algorithmic Synthesis and Audio FX", "", "Algorithmic Synthesis and Audio FX"},
    {"ER AAC", "LC", "ER AAC LC"},
    {"", "", ""},
    {"ER AAC", "LTP", "ER AAC LTP"},
    {"ER AAC", "", "ER AAC Scalable"},
    {"ER TwinVQ", "", "ER TwinVQ"},
    {"ER BSAC", "", "ER BSAC"},
    {"ER AAC LD", "", "ER AAC LD"},
    {"ER CELP", "", "ER CELP"},
    {"ER HVXC", "", "ER HVXC"},
    {"ER HILN", "", "ER HILN"},
    {"ER Parametric", "", "ER Parametric"},
    {"SSC", "", "SSC"},
    {"ParametricStereo", "", "PS"},
    {"", "", ""},
    {"", "", "(escape)"},
    {"Layer-1", "", "Layer-1"},
    {"Layer-2", "", "Layer-2"},
    {"Layer-3", "", "Layer-3"},
    {"DST", "", "DST"},
    {"ALS", "", "ALS"},
    {"SLS", "", "SLS"},
    {"SLS", "non-core", "SLS non-core"},
    {"ER AAC ELD", "", "ER AAC ELD"},
    {"SMR Simple", "", "SMR Simple"},
    {"SMR Main", "", "SMR Main"},
};

// Indexes 13 to 15 hold 0, so a lookup there reads as "no rate". Index 15 is the escape that
// ReadSamplingFrequency handles before it would need this table.
constexpr uint32_t kSamplingFrequencies[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                               16000, 12000, 11025, 8000,  7350,  0,     0,     0};

struct ChannelLayout {
    uint8_t Count;
    const char16_t* Positions;
    const char16_t* Positions2;
};
// Indexed by channel configuration, not by channel count: configuration 7 is 8 channels.
// Configuration 0 has no layout of its own; its channels come from a program config element.
constexpr ChannelLayout kLayouts[8] = {
    {0, u"", u""},
    {1, u"Front: C", u"1/0/0"},
    {2, u"Front: L R", u"2/0/0"},
    {3, u"Front: L C R", u"3/0/0"},
    {4, u"Front: L C R, Side: C", u"3/1/0"},
    {5, u"Front: L C R, Side: L R", u"3/2/0"},
    {6, u"Front: L C R, Side: L R, LFE", u"3/2/0.1"},
    {8, u"Front: L C R, Side: L R, Back: L R, LFE", u"3/2/2.1"},
};

// Looks a field up without creating it. operator[] would insert an empty entry, and
// RecordConfigFields takes the mere presence of the SBR and PS keys as "signalled".
const WideText* FindInfo(const StreamInfoMap& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

bool LegacyDisplay() { return LibraryConfig::Instance().GetLegacyStreamDisplay(); }

// Position texts of one group of channels ("Front", "Side", "Back").
void AppendGroup(WideText& text, const char16_t* name, uint32_t count) {
    // An empty group adds neither name nor separator, so 3 front and 2 side channels with no back
    // give "Front: L C R, Side: L R".
    if (count == 0) return;
    if (!text.empty()) text += u", ";
    text += name;
    text += u": ";
    switch (count) {
        case 1: text += u"C"; break;
        case 2: text += u"L R"; break;
        case 3: text += u"L C R"; break;
        default: text += Decimal(count); break;
    }
}

}  // namespace

// The bound also covers the unset value 0xFF, so the name functions may be called before an object
// type is known.
const char* NameAacFormat(uint8_t type) { return type < 42 ? kObjectTypes[type].Format : ""; }
const char* NameAacProfile(uint8_t type) { return type < 42 ? kObjectTypes[type].Profile : ""; }
const char* NameAacObjectType(uint8_t type) { return type < 42 ? kObjectTypes[type].Codec : ""; }
uint32_t AacSamplingFrequency(uint8_t index) { return index < 16 ? kSamplingFrequencies[index] : 0; }

// Each threshold lies between two neighbouring standard rates, so a rate slightly off still finds
// its index: 44100 and 44000 both pass 37566 but not 46009 and give 4. Everything below 9391,
// including 0, gives 11; index 12 (7350 Hz) is not returned.
uint8_t MapAacSamplingRateToIndex(uint32_t f) {
    if (f >= 92017) return 0;
    if (f >= 75132) return 1;
    if (f >= 55426) return 2;
    if (f >= 46009) return 3;
    if (f >= 37566) return 4;
    if (f >= 27713) return 5;
    if (f >= 23004) return 6;
    if (f >= 18783) return 7;
    if (f >= 13856) return 8;
    if (f >= 11502) return 9;
    if (f >= 9391) return 10;
    return 11;
}

uint8_t AacChannelCount(uint8_t c) { return c < 8 ? kLayouts[c].Count : 0; }
const char16_t* AacChannelPositions(uint8_t c) { return c < 8 ? kLayouts[c].Positions : u""; }
const char16_t* AacChannelPositions2(uint8_t c) { return c < 8 ? kLayouts[c].Positions2 : u""; }

// ---- Recording ----

uint32_t File_Aac::SbrOutputRate() const {
    // An index of 0xFF means no extension rate was read, and SBR output is then taken as twice the
    // core rate: 24000 gives 48000. An unknown rate comes back as 0, not as the all-ones marker.
    if (ExtensionSamplingFrequencyIndex == 0xFF) {
        return SamplingFrequency == 0xFFFFFFFF ? 0 : SamplingFrequency * 2;
    }
    return ExtensionSamplingFrequency == 0xFFFFFFFF ? 0 : ExtensionSamplingFrequency;
}

// Rewrites the plain texts for SBR. SamplingRate must hold the core rate on entry, because the
// legacy form appends it: a 24000 Hz core becomes "48000 / 24000". Running it twice without
// resetting that field would append the already combined text again, so callers first write the
// plain value.
void File_Aac::ApplySbrTexts() {
    WideText saved = AudioInfos["SamplingRate"];
    if (saved.empty() && SamplingFrequency != 0xFFFFFFFF) saved = Decimal(SamplingFrequency);
    const bool legacy = LegacyDisplay();
    AudioInfos["Format_Profile"] = legacy ? u"HE-AAC / LC" : u"HE-AAC";
    WideText rate = Decimal(SbrOutputRate());
    if (legacy) {
        rate += u" / ";
        rate += saved;
    }
    AudioInfos["SamplingRate"] = rate;
    AudioInfos["Format_Settings_SBR"] = u"Yes (Implicit)";
    AudioInfos["Codec"] = WideText::FromUtf8(NameAacObjectType(AudioObjectType)) + u"-SBR";
}

// Adds PS on top of the SBR texts, so it has to run after ApplySbrTexts. In the legacy form the
// saved rate is already "48000 / 24000" and becomes "48000 / 48000 / 24000", and a mono core's
// channel count becomes "2 / 1 / 1".
void File_Aac::ApplyPsTexts(bool setCodec) {
    // Copies, not references: the same map entries are overwritten below while the old texts are
    // still needed.
    const WideText channels = AudioInfos["Channel(s)"];
    const WideText positions = AudioInfos["ChannelPositions"];
    const WideText saved = AudioInfos["SamplingRate"];
    const bool legacy = LegacyDisplay();
    if (legacy) {
        AudioInfos["Format_Profile"] = u"HE-AACv2 / HE-AAC / LC";
        AudioInfos["Channel(s)"] = u"2 / " + channels + u" / " + channels;
        AudioInfos["ChannelPositions"] = u"Front: L R / " + positions + u" / " + positions;
        AudioInfos["SamplingRate"] = Decimal(SbrOutputRate()) + u" / " + saved;
    } else {
        AudioInfos["Format_Profile"] = u"HE-AACv2";
        AudioInfos["Channel(s)"] = u"2";
        AudioInfos["ChannelPositions"] = u"Front: L R";
    }
    AudioInfos["Format_Settings_PS"] = u"Yes (Implicit)";
    if (setCodec) AudioInfos["Codec"] = WideText::FromUtf8(NameAacObjectType(AudioObjectType)) + u"-SBR-PS";
}

void File_Aac::RecordConfigFields(uint32_t samplingFrequency, uint8_t audioObjectType, bool sbrData,
                                  bool psData, bool sbrPresentFlag, bool psPresentFlag) {
    // A rate already known, for instance from the AudioSpecificConfig, is kept; the argument fills
    // in only an unset one, and 0 is ignored.
    if (SamplingFrequency == 0xFFFFFFFF && samplingFrequency != 0) {
        SamplingFrequency = samplingFrequency;
        SamplingFrequencyIndex = MapAacSamplingRateToIndex(samplingFrequency);
    }
    if (audioObjectType == 0xFF) {
        // With no object type given or stored there is nothing to name, so the call ends. A rate
        // taken over just above is still kept in the members.
        if (AudioObjectType == 0xFF) return;
        // Recovers the flags from earlier texts: the key's presence means the extension was
        // signalled, and "Yes" in it means it is in use. "No (Explicit)" therefore gives data true
        // and present false, and is written back unchanged below. This must happen before the
        // plain texts replace the old ones.
        const WideText* sbr = FindInfo(AudioInfos, "Format_Settings_SBR");
        const WideText* ps = FindInfo(AudioInfos, "Format_Settings_PS");
        sbrData = sbr != nullptr;
        sbrPresentFlag = sbr != nullptr && sbr->find(u"Yes") != WideText::npos;
        psData = ps != nullptr;
        psPresentFlag = ps != nullptr && ps->find(u"Yes") != WideText::npos;
    } else {
        AudioObjectType = audioObjectType;
    }
    // A rate not known yet is not recorded; a later call with one records it.
    if (SamplingFrequency != 0xFFFFFFFF) AudioInfos["SamplingRate"] = Decimal(SamplingFrequency);
    // The plain texts are written first, then the SBR and PS steps rewrite them. That order lets
    // the function be called again without the HE-AAC texts building on their own earlier result.
    AudioInfos["Format"] = WideText::FromUtf8(NameAacFormat(AudioObjectType));
    AudioInfos["Format_Profile"] = WideText::FromUtf8(NameAacProfile(AudioObjectType));
    AudioInfos["Codec"] = WideText::FromUtf8(NameAacObjectType(AudioObjectType));
    // Configuration 0 and values above 7 leave the channel fields alone, which keeps what a
    // program config element has recorded.
    if (ChannelConfiguration >= 1 && ChannelConfiguration <= 7) {
        AudioInfos["Channel(s)"] = Decimal(AacChannelCount(ChannelConfiguration));
        AudioInfos["ChannelPositions"] = AacChannelPositions(ChannelConfiguration);
        AudioInfos["ChannelPositions/String2"] = AacChannelPositions2(ChannelConfiguration);
    }
    if (sbrPresentFlag) {
        ApplySbrTexts();
    } else if (sbrData) {
        AudioInfos["Format_Settings_SBR"] = u"No (Explicit)";
    }
    if (psPresentFlag) {
        ApplyPsTexts(CurrentStreamPos != kAll);
    } else if (psData) {
        AudioInfos["Format_Settings_PS"] = u"No (Explicit)";
    }
}

// ---- AudioSpecificConfig ----

void File_Aac::ReadAudioObjectType(uint8_t& target) {
    uint8_t type = 0;
    ReadBitsToUInt8(5, type);
    // 31 is an escape: six more bits are added to 32, so 31 followed by 7 is type 39. The
    // reachable range is 0 to 30 and 32 to 95, beyond the name table, hence the bounds in the name
    // functions.
    if (type == 31) {
        uint8_t extension = 0;
        ReadBitsToUInt8(6, extension);
        type = static_cast<uint8_t>(32 + extension);
    }
    target = type;
}

void File_Aac::ReadSamplingFrequency(uint8_t& index, uint32_t& frequency) {
    ReadBitsToUInt8(4, index);
    // An explicit rate is kept exactly, while the index becomes the nearest range. After this call
    // the index is never 15, so it can select tables directly.
    if (index == 15) {
        ReadBitsToUInt32(24, frequency);
        index = MapAacSamplingRateToIndex(frequency);
    } else {
        frequency = AacSamplingFrequency(index);
    }
}

void File_Aac::SkipBitsDownTo(uint64_t bitsToRemain) {
    // With 40 bits left and 8 to remain, 32 are skipped. If fewer bits than asked remain, or the
    // target is all-ones, nothing moves.
    if (BitReader.BitsRemaining > bitsToRemain) SkipBits(BitReader.BitsRemaining - bitsToRemain);
}

// Gives up on a configuration whose layout is not handled. It also closes the level opened by
// ReadAudioSpecificConfig, so that function must return straight after the call; popping again
// would unbalance the element levels.
void File_Aac::StopForUnsupportedConfig(uint64_t remain) {
    PushElementLevel();
    SkipBitsDownTo(remain);
    PopElementLevel();
    PopElementLevel();  // the AudioSpecificConfig's level
    if (Mode == AacMode::Adif || Mode == AacMode::Adts) {
        MarkFilled();
        // A top-level ADIF or ADTS input of known size jumps to its end, and PassedOverRest
        // records that not every frame was located. A nested parser does not own the file
        // position, so it goes through FinishEarlyIfQuick instead.
        if (!IsNestedParser && TotalFileSize != kAll) {
            IsElementaryInput = false;
            PassedOverRest = true;
            SeekTarget = TotalFileSize;
        } else {
            FinishEarlyIfQuick();
        }
    } else {
        FinishEarlyIfQuick();
    }
    FrameCount = kAll;
}

// remain is the number of bits after the configuration that belong to something else. All-ones
// means the end is unknown: the trailing SBR signalling is then not looked for and no leftover
// bits are skipped.
void File_Aac::ReadAudioSpecificConfig(uint64_t remain) {
    PushElementLevel();
    ReadAudioObjectType(AudioObjectType);
    ReadSamplingFrequency(SamplingFrequencyIndex, SamplingFrequency);
    ReadBitsToUInt8(4, ChannelConfiguration);
    if (ChannelConfiguration != 0) ConfigGaveChannels = true;
    bool sbrData = false, psData = false, sbrPresent = false, psPresent = false;
    // Type 5 or 29 up front announces SBR, or SBR with PS. The extension rate follows, then a
    // second object type that names the core codec. AudioObjectType is overwritten by it, so both
    // flags must be taken before that read.
    if (AudioObjectType == 5 || AudioObjectType == 29) {
        ExtensionAudioObjectType = 5;
        sbrPresent = true;
        psPresent = AudioObjectType == 29;
        ReadSamplingFrequency(ExtensionSamplingFrequencyIndex, ExtensionSamplingFrequency);
        ReadAudioObjectType(AudioObjectType);
        if (AudioObjectType == 22) SkipBitsSmall(4);
    } else {
        ExtensionAudioObjectType = 0;
    }

    switch (AudioObjectType) {
        case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22: case 23:
            ReadGaSpecificConfig();
            break;
        case 8: ReadCelpSpecificConfig(); break;
        case 9: ReadHvxcSpecificConfig(); break;
        case 12: ReadTtsSpecificConfig(); break;
        case 24: ReadErCelpSpecificConfig(); break;
        case 25: ReadErHvxcSpecificConfig(); break;
        case 26: case 27: ReadParametricSpecificConfig(); break;
        case 28: ReadSscSpecificConfig(); break;
        case 32: case 33: case 34: ReadMpeg12SpecificConfig(); break;
        case 35: ReadDstSpecificConfig(); break;
        case 36:
            SkipBitsSmall(5);
            ReadAlsSpecificConfig();
            break;
        case 37: case 38: ReadSlsSpecificConfig(); break;
        case 39: ReadEldSpecificConfig(); break;
        // Reached by types without a reader here, such as 0, 10 or 40, and also when the second
        // object type is again 5 or 29.
        default:
            StopForUnsupportedConfig(remain);
            return;
    }

    const uint8_t type = AudioObjectType;
    // The error resilient types and ELD carry a 2-bit protection mode after their own
    // configuration. It has to be consumed, or the search for the extension sync below would start
    // two bits early.
    if (type == 17 || (type >= 19 && type <= 27) || type == 39) {
        if (BitReader.BitsRemaining < 2) {
            DistrustElement();
        } else {
            uint8_t epConfig = 0;
            ReadBitsToUInt8(2, epConfig);
            if (epConfig == 2 || epConfig == 3) ReadErrorProtectionConfig();
            if (epConfig == 3) {
                bool directMapping = false;
                ReadBitFlag(directMapping);
                // Without direct mapping the rest of the configuration is not handled, so parsing
                // stops before any fields are recorded.
                if (!directMapping) {
                    StopForUnsupportedConfig(remain);
                    return;
                }
            }
        }
    }

    // Backward compatible signalling: older decoders ignore these trailing bits. 16 is the 11-bit
    // sync plus the 5-bit object type, counted above the bits that belong to the caller. If SBR
    // was announced at the start, the search is skipped.
    if (ExtensionAudioObjectType != 5 && remain != kAll && BitReader.BitsRemaining >= remain + 16) {
        uint16_t sync = 0;
        ReadBitsToUInt16(11, sync);
        if (sync == 0x2B7) {
            sbrData = true;
            ReadAudioObjectType(ExtensionAudioObjectType);
            if (ExtensionAudioObjectType == 5) {
                // Here the flag may be 0, which tells explicitly that there is no SBR. sbrData is
                // already true, so RecordConfigFields writes "No (Explicit)" rather than leaving
                // the field out.
                ReadBitFlag(sbrPresent);
                if (sbrPresent) {
                    ReadSamplingFrequency(ExtensionSamplingFrequencyIndex, ExtensionSamplingFrequency);
                }
                // 12 is the 11-bit second sync plus the PS flag; with fewer bits above the
                // caller's share, PS stays unsignalled.
                if (BitReader.BitsRemaining >= remain + 12) {
                    uint16_t sync2 = 0;
                    ReadBitsToUInt16(11, sync2);
                    if (sync2 == 0x548) {
                        psData = true;
                        ReadBitFlag(psPresent);
                    }
                }
            } else if (ExtensionAudioObjectType == 22) {
                ReadBitFlag(sbrPresent);
                if (sbrPresent) {
                    ReadSamplingFrequency(ExtensionSamplingFrequencyIndex, ExtensionSamplingFrequency);
                }
                SkipBitsSmall(4);
            }
        }
    }
    PopElementLevel();
    SkipBitsDownTo(remain);

    // A damaged configuration records no texts here, but the members read so far (object type,
    // rate, channel configuration) keep their new values.
    if (!IsElementIntact()) return;
    RecordConfigFields(SamplingFrequency, AudioObjectType, sbrData, psData, sbrPresent, psPresent);
    if (AudioObjectType != 2) {
        // Only AAC LC raw data is walked.
        FinishEarlyIfQuick();
        FrameCount = kAll;
    }
}

// Configuration shared by the AAC, TwinVQ and BSAC types. It relies on AudioObjectType and
// ChannelConfiguration being read already, since both decide which fields exist; a wrong choice
// shifts every later bit.
void File_Aac::ReadGaSpecificConfig() {
    PushElementLevel();
    bool frameLengthFlag = false, dependsOnCoreCoder = false, extensionFlag = false;
    ReadBitFlag(frameLengthFlag);
    FrameLength = frameLengthFlag ? 960 : 1024;
    ReadBitFlag(dependsOnCoreCoder);
    if (dependsOnCoreCoder) SkipBitsSmall(14);
    ReadBitFlag(extensionFlag);
    // Configuration 0 moves the channel layout into a program config element. The channel fields
    // it records survive the later RecordConfigFields call, which writes none for configuration 0.
    if (ChannelConfiguration == 0) ReadProgramConfigElement();
    if (AudioObjectType == 6 || AudioObjectType == 20) SkipBitsSmall(3);
    if (extensionFlag) {
        if (AudioObjectType == 22) SkipBitsSmall(16);
        if (AudioObjectType == 17 || AudioObjectType == 19 || AudioObjectType == 20 || AudioObjectType == 23) {
            SkipBitsSmall(3);
        }
        bool extensionFlag3 = false;
        ReadBitFlag(extensionFlag3);
        if (extensionFlag3) SkipBits(BitReader.BitsRemaining);
    }
    PopElementLevel();
}

void File_Aac::ReadErrorProtectionConfig() {
    PushElementLevel();
    uint8_t sets = 0, interleaveType = 0, concatenated = 0;
    ReadBitsToUInt8(8, sets);
    ReadBitsToUInt8(2, interleaveType);
    SkipBitsSmall(3);
    ReadBitsToUInt8(3, concatenated);
    // The counts come from the stream, up to 255 sets of 63 classes. Testing IsElementIntact on
    // each round ends the loops once the data has run out.
    for (uint32_t s = 0; s < sets && IsElementIntact(); ++s) {
        uint8_t classes = 0;
        ReadBitsToUInt8(6, classes);
        for (uint32_t c = 0; c < classes && IsElementIntact(); ++c) {
            bool lengthEscape = false, rateEscape = false, crclenEscape = false, fecType = false;
            ReadBitFlag(lengthEscape);
            ReadBitFlag(rateEscape);
            ReadBitFlag(crclenEscape);
            if (concatenated != 1) SkipBitsSmall(1);
            ReadBitFlag(fecType);
            if (!fecType) SkipBitsSmall(1);
            if (interleaveType == 2) SkipBitsSmall(2);
            SkipBitsSmall(1);  // class_optional
            SkipBitsSmall(lengthEscape ? 4 : 16);
            if (!rateEscape) SkipBitsSmall(fecType ? 7 : 5);
            if (!crclenEscape) SkipBitsSmall(5);
        }
        bool reordered = false;
        ReadBitFlag(reordered);
        if (reordered) SkipBits(6u * classes);
    }
    bool headerProtection = false;
    ReadBitFlag(headerProtection);
    if (headerProtection) SkipBitsSmall(10);
    PopElementLevel();
}

// ---- Program config element ----

void File_Aac::ReadProgramConfigElement(bool describes) {
    PushElementLevel();
    uint8_t objectType = 0, index = 0, nFront = 0, nSide = 0, nBack = 0, nLfe = 0, nAssoc = 0, nCc = 0;
    SkipBitsSmall(4);
    ReadBitsToUInt8(2, objectType);
    ReadBitsToUInt8(4, index);
    ReadBitsToUInt8(4, nFront);
    ReadBitsToUInt8(4, nSide);
    ReadBitsToUInt8(4, nBack);
    ReadBitsToUInt8(2, nLfe);
    ReadBitsToUInt8(3, nAssoc);
    ReadBitsToUInt8(4, nCc);
    bool present = false;
    ReadBitFlag(present);
    if (present) SkipBitsSmall(4);
    ReadBitFlag(present);
    if (present) SkipBitsSmall(4);
    ReadBitFlag(present);
    if (present) SkipBitsSmall(3);
    uint32_t front = 0, side = 0, back = 0;
    // Each entry is a pair flag and a 4-bit tag. A pair counts as two channels, so a single plus a
    // pair in front makes 3. The groups must be counted in stream order: front, side, back.
    auto countGroup = [this](uint8_t elements, uint32_t& count) {
        for (uint8_t k = 0; k < elements; ++k) {
            bool cpe = false;
            ReadBitFlag(cpe);
            SkipBitsSmall(4);
            count += cpe ? 2 : 1;
        }
    };
    countGroup(nFront, front);
    countGroup(nSide, side);
    countGroup(nBack, back);
    // Only lengths matter here: 4 bits per LFE and data element, 5 per coupling element. One LFE
    // and one coupling element take 9 bits.
    SkipBits(4u * nLfe + 4u * nAssoc + 5u * nCc);
    // byte_alignment, then the comment as bytes.
    EndBitReading();
    uint8_t commentBytes = 0;
    ReadUInt8(commentBytes);
    WideText comment;
    ReadTextLocal(commentBytes, comment);
    AttachFastBitReader();
    // Taken before the level is popped, so that it speaks of this element and not of the enclosing
    // one.
    const bool intact = IsElementIntact();
    PopElementLevel();
    if (!intact) return;
    if (AacSamplingFrequency(index) == 0 || front < side || side < back) {
        SkipBits(BitReader.BitsRemaining);
        return;
    }
    if (!describes) return;

    // The 2-bit profile is the object type minus one: 1 gives type 2, AAC LC. Values already set
    // by a configuration or frame header are kept, and the SamplingRate below comes from the kept
    // index, not from this element's.
    if (AudioObjectType == 0xFF) AudioObjectType = static_cast<uint8_t>(objectType + 1);
    if (SamplingFrequencyIndex == 0xFF) SamplingFrequencyIndex = index;
    GeneralInfos["Comment"] = comment;
    WideText positions;
    AppendGroup(positions, u"Front", front);
    AppendGroup(positions, u"Side", side);
    AppendGroup(positions, u"Back", back);
    if (nLfe == 1) {
        positions += positions.empty() ? u"LFE" : u", LFE";
    } else if (nLfe >= 2) {
        positions += (positions.empty() ? u"LFE= " : u", LFE= ") + Decimal(nLfe);
    }
    // With front 3, side 2, back 0 and one LFE the fields are 6 channels, "Front: L C R, Side: L
    // R, LFE" and "3/2/0.1".
    WideText counts = Decimal(front) + u"/" + Decimal(side) + u"/" + Decimal(back);
    if (nLfe != 0) counts += u".1";
    AudioInfos["Format"] = u"AAC";
    AudioInfos["Format_Profile"] = WideText::FromUtf8(NameAacProfile(AudioObjectType));
    AudioInfos["Codec"] = WideText::FromUtf8(NameAacObjectType(AudioObjectType));
    AudioInfos["SamplingRate"] = Decimal(AacSamplingFrequency(SamplingFrequencyIndex));
    AudioInfos["Channel(s)"] = Decimal(front + side + back + nLfe);
    AudioInfos["ChannelPositions"] = positions;
    AudioInfos["ChannelPositions/String2"] = counts;
    // The lines above put plain core values back over the HE-AAC texts, so SBR and PS found
    // earlier must be applied again, SBR first. The comparison is with the exact text the Apply
    // functions write; changing it there would break this.
    const WideText* sbr = FindInfo(AudioInfos, "Format_Settings_SBR");
    if (sbr != nullptr && *sbr == u"Yes (Implicit)") ApplySbrTexts();
    const WideText* ps = FindInfo(AudioInfos, "Format_Settings_PS");
    if (ps != nullptr && *ps == u"Yes (Implicit)") ApplyPsTexts(true);
}

// ---- Other object types: read to be passed over ----

void File_Aac::ReadCelpHeader() {
    bool excitation = false;
    ReadBitFlag(excitation);
    SkipBitsSmall(2);  // SampleRateMode, FineRateControl
    if (excitation) {
        SkipBitsSmall(3);
    } else {
        SkipBitsSmall(5 + 2 + 1);
    }
}

void File_Aac::ReadErScCelpHeader() {
    bool excitation = false;
    ReadBitFlag(excitation);
    // One bit more than in ReadCelpHeader, for the silence compression flag; the rest has the same
    // layout.
    SkipBitsSmall(3);  // SampleRateMode, FineRateControl, SilenceCompression
    if (excitation) {
        SkipBitsSmall(3);
    } else {
        SkipBitsSmall(5 + 2 + 1);
    }
}

void File_Aac::ReadCelpSpecificConfig() {
    PushElementLevel();
    bool base = false;
    ReadBitFlag(base);
    if (base) {
        ReadCelpHeader();
    } else {
        SkipBitsSmall(3);  // isBWSLayer and 2 bits
    }
    PopElementLevel();
}

void File_Aac::ReadErCelpSpecificConfig() {
    PushElementLevel();
    bool base = false;
    ReadBitFlag(base);
    if (base) {
        ReadErScCelpHeader();
    } else {
        SkipBitsSmall(3);
    }
    PopElementLevel();
}

void File_Aac::ReadHvxcSpecificConfig() {
    PushElementLevel();
    bool base = false;
    ReadBitFlag(base);
    if (base) SkipBitsSmall(4);
    PopElementLevel();
}

void File_Aac::ReadErHvxcConfig() {
    SkipBitsSmall(3);  // HVXCvarMode, HVXCrateMode
    bool extension = false;
    ReadBitFlag(extension);
    if (extension) SkipBitsSmall(1);
}

void File_Aac::ReadErHvxcSpecificConfig() {
    PushElementLevel();
    bool base = false;
    ReadBitFlag(base);
    if (base) ReadErHvxcConfig();
    PopElementLevel();
}

void File_Aac::ReadTtsSpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(5);
    SkipBitsSmall(18);
    SkipBitsSmall(7);
    PopElementLevel();
}

void File_Aac::ReadHilnConfig() { SkipBits(1 + 8 + 4 + 12 + 2); }

void File_Aac::ReadHilnEnexConfig() {
    bool enhancement = false;
    ReadBitFlag(enhancement);
    if (enhancement) SkipBitsSmall(2);
}

void File_Aac::ReadParaConfig() {
    uint8_t mode = 0;
    ReadBitsToUInt8(2, mode);
    // Mode 0 carries the HVXC part alone, mode 1 the HILN part alone, and modes 2 and 3 carry
    // both, HVXC first.
    if (mode != 1) ReadErHvxcConfig();
    if (mode != 0) ReadHilnConfig();
    SkipBitsSmall(1);  // PARAextensionFlag
}

void File_Aac::ReadParametricSpecificConfig() {
    PushElementLevel();
    bool base = false;
    ReadBitFlag(base);
    if (base) {
        ReadParaConfig();
    } else {
        ReadHilnEnexConfig();
    }
    PopElementLevel();
}

void File_Aac::ReadSscSpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(8);
    // The two extra bits are absent for mono.
    if (ChannelConfiguration != 1) SkipBitsSmall(2);
    PopElementLevel();
}

void File_Aac::ReadMpeg12SpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(1);
    PopElementLevel();
}

void File_Aac::ReadDstSpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(16);
    PopElementLevel();
}

void File_Aac::ReadSlsSpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(3 + 1 + 1 + 1 + 3);
    if (ChannelConfiguration == 0) ReadProgramConfigElement();
    PopElementLevel();
}

void File_Aac::ReadLdSbrHeaders() {
    uint8_t headers = 0;
    switch (ChannelConfiguration) {
        case 1: case 2: headers = 1; break;
        case 3: headers = 2; break;
        case 4: case 5: case 6: headers = 3; break;
        case 7: headers = 4; break;
        default: break;
    }
    // The headers' own bits are not read.
    for (uint8_t k = 0; k < headers; ++k) {
        PushElementLevel();
        PopElementLevel();
    }
}

void File_Aac::ReadEldSpecificConfig() {
    PushElementLevel();
    SkipBitsSmall(4);
    bool ldSbr = false;
    ReadBitFlag(ldSbr);
    if (ldSbr) {
        SkipBitsSmall(2);
        ReadLdSbrHeaders();
    }
    // A list of typed extensions, ended by type 0. The length is in bytes and grows through two
    // escapes: 15, then 255, then 10 gives 280 bytes, so 2240 bits are skipped. Lengths of unknown
    // types are enough to pass over them.
    while (IsElementIntact() && BitReader.BitsRemaining >= 4) {
        uint8_t type = 0;
        ReadBitsToUInt8(4, type);
        if (type == 0) break;
        uint32_t length = 0;
        uint8_t len4 = 0;
        ReadBitsToUInt8(4, len4);
        length = len4;
        if (len4 == 15) {
            uint8_t add = 0;
            ReadBitsToUInt8(8, add);
            length += add;
            if (add == 255) {
                uint16_t add2 = 0;
                ReadBitsToUInt16(16, add2);
                length += add2;
            }
        }
        SkipBits(8ull * length);
    }
    PopElementLevel();
}

void File_Aac::ReadAlsSpecificConfig() {
    // The configuration starts with "ALS" and a zero byte, at any bit position.
    while (BitReader.BitsRemaining >= 32 && BitReader.PeekUpTo32Bits(32) != 0x414C5300u) SkipBitsSmall(1);
    // The marker was not found. Leftover bits make the element untrusted, while an exactly
    // exhausted one is simply taken as carrying no ALS configuration.
    if (BitReader.BitsRemaining < 32) {
        if (BitReader.BitsRemaining != 0) DistrustElement();
        return;
    }
    PushElementLevel();
    uint32_t sampFreq = 0, samples = 0;
    uint16_t channels = 0, frameLength = 0;
    uint8_t fileType = 0, resolution = 0, randomAccess = 0, raFlag = 0;
    bool floating = false, chanConfig = false, chanSort = false, crcEnabled = false, auxData = false;
    SkipBits(32);
    ReadBitsToUInt32(32, sampFreq);
    ReadBitsToUInt32(32, samples);
    ReadBitsToUInt16(16, channels);
    ReadBitsToUInt8(3, fileType);
    ReadBitsToUInt8(3, resolution);
    ReadBitFlag(floating);
    SkipBitsSmall(1);  // msb_first
    ReadBitsToUInt16(16, frameLength);
    ReadBitsToUInt8(8, randomAccess);
    ReadBitsToUInt8(2, raFlag);
    SkipBitsSmall(1 + 2 + 1);
    SkipBitsSmall(10);
    SkipBitsSmall(2);
    SkipBitsSmall(4);
    ReadBitFlag(chanConfig);
    ReadBitFlag(chanSort);
    ReadBitFlag(crcEnabled);
    SkipBitsSmall(1 + 5);
    ReadBitFlag(auxData);
    if (chanConfig) SkipBitsSmall(16);
    if (chanSort) {
        // The field holds the channel count minus one. Six channels are stored as 5, which needs
        // ceil(log2(6)) = 3 bits per position and 18 in all; a single channel needs none.
        const uint32_t width = static_cast<uint32_t>(std::ceil(std::log2(static_cast<double>(channels) + 1)));
        SkipBits(static_cast<uint64_t>(channels + 1) * width);
    }
    EndBitReading();

    // The sizes below come from the stream. left and skipLimited keep the cursor inside the
    // element however large they are.
    auto left = [this]() { return ElementCursor < ElementLength ? ElementLength - ElementCursor : 0; };
    auto skipLimited = [&](uint64_t count) { ElementCursor += count < left() ? count : left(); };
    uint32_t headerSize = 0, trailerSize = 0;
    ReadUInt32BE(headerSize);
    ReadUInt32BE(trailerSize);
    uint64_t header = headerSize < left() ? headerSize : left();
    if (fileType == 1 && header != 0 && IsElementIntact()) {
        // The stored WAVE header goes through the RIFF parser when there is one.
        ParserRegistryRow row;
        if (ParserRegistry::FindByName(u"Riff", row) && row.Create != nullptr) {
            PushElementLevel();
            std::unique_ptr<File__Analyze> riff(row.Create());
            StartSubParser(riff.get(), TotalFileSize);
            // A sub-parser can be given no more than the bytes now in the buffer; the element may
            // reach beyond them.
            const uint64_t inBuffer = BufferCursor + ElementCursor <= BufferLength
                                          ? BufferLength - BufferCursor - ElementCursor
                                          : 0;
            if (header > inBuffer) header = inBuffer;
            FeedSubParser(riff.get(), BufferData + BufferCursor + ElementCursor, header);
            ElementCursor += header;
            riff->MarkFinished();
            PopElementLevel();
            // The cursor has already moved past the header. Clearing the size keeps skipLimited
            // below from skipping it a second time; without a RIFF parser the size stays and the
            // header is skipped there.
            header = 0;
        }
    }
    skipLimited(header);
    skipLimited(trailerSize);
    if (crcEnabled) skipLimited(4);
    if (raFlag == 2 && randomAccess != 0) {
        // One 4-byte entry per frame, the last one perhaps partial. With 10000 samples and a
        // stored frame length of 4095 that is 9999 / 4096 + 1 = 3 entries, 12 bytes. Zero samples
        // wrap to a large count, which skipLimited cuts down.
        const uint64_t units = static_cast<uint64_t>((samples - 1u) / (static_cast<uint32_t>(frameLength) + 1u)) + 1u;
        skipLimited(units * 4);
    }
    if (auxData) {
        uint32_t auxSize = 0;
        ReadUInt32BE(auxSize);
        skipLimited(auxSize);
    }
    const bool intact = IsElementIntact();
    PopElementLevel();
    // Bit reading resumes before the early return as well, because ReadAudioSpecificConfig goes on
    // with the bit reader in either case.
    AttachFastBitReader();
    if (!intact) return;
    AddStream(Stream_Audio);
    FillNamedUInt32(Stream_Audio, CurrentStreamPos, "Channel(s)", static_cast<uint32_t>(channels) + 1);
    // Resolution 0 to 3 is 8 to 32 bits; floating-point samples are 32-bit floats whatever the
    // resolution of their integer part. Codes 4 to 7 are reserved: no depth.
    if (floating) FillNamedUInt8(Stream_Audio, CurrentStreamPos, "BitDepth", 32);
    else if (resolution < 4) FillNamedUInt8(Stream_Audio, CurrentStreamPos, "BitDepth", static_cast<uint8_t>(8 * (resolution + 1)));
    // The ALS header overrides the outer configuration. Channel configuration 0 keeps
    // RecordConfigFields from writing a table layout, and the rate it then records is the one
    // stored in the ALS header.
    ChannelConfiguration = 0;
    SamplingFrequencyIndex = 0xFF;
    SamplingFrequency = sampFreq;
}

}  // namespace LumoraLib
