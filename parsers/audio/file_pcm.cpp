/*
 * Describes PCM audio along two routes that meet in CompleteStreamFields. With AcceptOnFirstChunk
 * set, ParseBufferChunk accepts at the first chunk and the description comes from kCodecRows at
 * the end. With it cleared, ReadElementHeader makes the chunk one element, ReadElementBody picks a
 * header reader by Codec, and the first intact packet adds Audio stream 0. CompleteStreamFields
 * adds that stream if no packet did, then appends the settings of Codec. Codec, BitDepth and
 * AcceptOnFirstChunk therefore have to be set before the first chunk is fed.
 */
#include "parsers/audio/file_pcm.h"

#include <string_view>

namespace LumoraLib {

namespace {

constexpr uint64_t kNoTime = FrameTiming::kNoValue;

// The setting texts of one codec identifier; null where the identifier says nothing.
struct PcmCodecRow {
    // The lookup compares the identifier with this pointer, so a table row must have it set; only
    // the empty row returned for unknown identifiers leaves it null.
    const char16_t* Codec;
    const char16_t* Firm;
    const char16_t* Endianness;
    const char16_t* Sign;
    const char16_t* Itu;
    // Set only where the identifier itself fixes the sample size, as "in24" does with 24.
    const char16_t* BitDepth;
};

// Exact, case-sensitive identifiers. The format tag "1" depends on the bit depth and is
// handled before this table. "Float" is stored as the byte order of tag "3" and as the sign
// of the float FourCCs, as readers of the description expect.
constexpr PcmCodecRow kCodecRows[] = {
    {u"EVOB", nullptr, u"Big", u"Signed", nullptr, nullptr},
    {u"VOB", nullptr, u"Big", u"Signed", nullptr, nullptr},
    {u"M2TS", nullptr, u"Big", u"Signed", nullptr, nullptr},
    {u"A_PCM/INT/BIG", nullptr, u"Big", nullptr, nullptr, nullptr},
    {u"A_PCM/INT/LIT", nullptr, u"Little", nullptr, nullptr, nullptr},
    {u"A_PCM/INT/FLOAT", nullptr, u"Big", u"Float", nullptr, nullptr},
    {u"fl32", nullptr, u"Big", u"Float", nullptr, u"32"},
    {u"fl64", nullptr, u"Big", u"Float", nullptr, u"64"},
    {u"in24", nullptr, u"Big", u"Unsigned", nullptr, u"24"},
    {u"in32", nullptr, u"Big", u"Unsigned", nullptr, u"32"},
    {u"lpcm", nullptr, u"Big", u"Unsigned", nullptr, nullptr},
    {u"raw ", nullptr, u"Little", u"Unsigned", nullptr, nullptr},
    {u"twos", nullptr, u"Big", u"Signed", nullptr, nullptr},
    {u"sowt", nullptr, u"Little", u"Signed", nullptr, nullptr},
    {u"SWF ADPCM", u"SWF", nullptr, nullptr, nullptr, nullptr},
    {u"2", u"Microsoft", nullptr, nullptr, nullptr, nullptr},
    {u"3", nullptr, u"Float", nullptr, nullptr, nullptr},
    {u"10", u"OKI", nullptr, nullptr, nullptr, nullptr},
    {u"11", u"Intel", nullptr, nullptr, nullptr, nullptr},
    {u"12", u"Mediaspace", nullptr, nullptr, nullptr, nullptr},
    {u"13", u"Sierra", nullptr, nullptr, nullptr, nullptr},
    {u"14", u"Antex", nullptr, nullptr, nullptr, nullptr},
    {u"33", u"Antex", nullptr, nullptr, nullptr, nullptr},
    {u"17", u"Dialogic", nullptr, nullptr, nullptr, nullptr},
    {u"18", u"Mediavision", nullptr, nullptr, nullptr, nullptr},
    {u"20", u"Yamaha", nullptr, nullptr, nullptr, nullptr},
    {u"36", u"DSP Solution", nullptr, nullptr, nullptr, nullptr},
    {u"38", u"Natural MicroSystems", nullptr, nullptr, nullptr, nullptr},
    {u"39", u"Crystal Semiconductor", nullptr, nullptr, nullptr, nullptr},
    {u"3B", u"Rockwell", nullptr, nullptr, nullptr, nullptr},
    {u"40", u"Antex Electronics", nullptr, nullptr, nullptr, nullptr},
    {u"42", u"IBM", nullptr, nullptr, nullptr, nullptr},
    {u"45", u"Microsoft", nullptr, nullptr, u"G.726", nullptr},
    {u"64", u"Apicom", nullptr, nullptr, u"G.726", nullptr},
    {u"65", u"Apicom", nullptr, nullptr, u"G.722", nullptr},
    {u"85", u"DataFusion Systems", nullptr, nullptr, u"G.726", nullptr},
    {u"8B", u"Infocom", nullptr, nullptr, u"G.721", nullptr},
    {u"97", u"ZyXEL", nullptr, nullptr, nullptr, nullptr},
    {u"100", u"Rhetorex", nullptr, nullptr, nullptr, nullptr},
    {u"125", u"Sanyo", nullptr, nullptr, nullptr, nullptr},
    {u"140", u"Dictaphone", nullptr, nullptr, u"G.726", nullptr},
    {u"170", u"Unisys", nullptr, nullptr, nullptr, nullptr},
    {u"175", u"SyCom", nullptr, nullptr, u"G.726", nullptr},
    {u"178", u"Knownledge", nullptr, nullptr, nullptr, nullptr},
    {u"200", u"Creative", nullptr, nullptr, nullptr, nullptr},
    {u"210", u"Uher", nullptr, nullptr, nullptr, nullptr},
    {u"285", u"Norcom Voice Systems", nullptr, nullptr, nullptr, nullptr},
    {u"1001", u"Olivetti", nullptr, nullptr, nullptr, nullptr},
    {u"1C03", u"Lucent", nullptr, nullptr, u"G.723", nullptr},
    {u"1C0C", u"Lucent", nullptr, nullptr, u"G.723", nullptr},
    {u"4243", nullptr, nullptr, nullptr, u"G.726", nullptr},
    {u"A105", nullptr, nullptr, nullptr, u"G.726", nullptr},
    {u"A107", nullptr, nullptr, nullptr, u"G.726", nullptr},
};

// The settings of an identifier; a row of nulls for identifiers that say nothing.
PcmCodecRow LookUpCodec(const WideText& codec, uint16_t bitDepth) {
    const std::u16string_view id(codec);
    if (id == u"1") {
        // At 8 bits or fewer, tag "1" gives Unsigned and no byte order, since a single byte has
        // none; at 16 bits it gives Little and Signed. With depth 0 neither can be told, so no
        // setting is returned.
        if (bitDepth == 0) return {};
        if (bitDepth <= 8) return {u"1", nullptr, nullptr, u"Unsigned", nullptr, nullptr};
        return {u"1", nullptr, u"Little", u"Signed", nullptr, nullptr};
    }
    for (const PcmCodecRow& row : kCodecRows) {
        if (id == row.Codec) return row;
    }
    return {};
}

// The counts text reads front/side/back.LFE: "3/2/2.1" is three front, two side, two back and one
// LFE channel, which add up to Channels = 8. A code without a layout has Channels 0 and texts that
// are empty, not null.
struct LpcmLayout {
    uint8_t Channels;
    const char16_t* Positions;
    const char16_t* Counts;
};

// Blu-ray channel assignments 0 to 15.
constexpr LpcmLayout kLpcmLayouts[16] = {
    {0, u"", u""},
    {1, u"Front: C", u"1/0/0.0"},
    {0, u"", u""},
    {2, u"Front: L R", u"2/0/0.0"},
    {3, u"Front: L C R", u"3/0/0.0"},
    {3, u"Front: L R, LFE", u"2/0/0.1"},
    {4, u"Front: L C R, LFE", u"3/0/0.1"},
    {4, u"Front: L R, Side: L R", u"2/2/0.0"},
    {5, u"Front: L C R, Side: L R", u"3/2/0.0"},
    {6, u"Front: L C R, Side: L R, LFE", u"3/2/0.1"},
    {7, u"Front: L C R, Side: L R, Back: L R", u"3/2/2.0"},
    {8, u"Front: L C R, Side: L R, Back: L R, LFE", u"3/2/2.1"},
    {0, u"", u""},
    {0, u"", u""},
    {0, u"", u""},
    {0, u"", u""},
};

// Higher bits are dropped first, so 0x103 is looked up as 3; codes 16 to 255 share the empty
// layout. The reference is to static storage, so callers may keep it and its texts.
const LpcmLayout& LayoutOf(uint32_t assignment) {
    static constexpr LpcmLayout kNoLayout = {0, u"", u""};
    const uint32_t code = assignment & 0xFF;
    return code < 16 ? kLpcmLayouts[code] : kNoLayout;
}

// These four tables have one entry for each value of their bit field, so a masked code cannot run
// past the end. An entry of 0 means that the code gives no value.
constexpr uint16_t kVobBitDepths[4] = {16, 20, 24, 0};
constexpr uint32_t kVobRates[4] = {48000, 32000, 0, 0};
constexpr uint32_t kBluRayRates[16] = {0, 48000, 0, 0, 96000, 192000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint16_t kBluRayBitDepths[4] = {0, 16, 20, 24};

}  // namespace

const char16_t* NameLpcmChannelPositions(uint32_t assignment) { return LayoutOf(assignment).Positions; }
const char16_t* NameLpcmChannelCounts(uint32_t assignment) { return LayoutOf(assignment).Counts; }

File_Pcm::File_Pcm() {
    ParserLabel = u"PCM";
    // At the finish of a whole-file pass the bytes parsed become the stream size.
    IsElementaryInput = true;
    WantsFeederTiming = true;
}

File_Pcm::~File_Pcm() = default;

File__Analyze* CreateFilePcm() { return new File_Pcm(); }

// Acceptance happens here only in the fill-only use; with AcceptOnFirstChunk cleared it is left to
// ReadElementBody. The status test keeps later chunks from repeating it.
void File_Pcm::ParseBufferChunk() {
    if (StatusBits[IsAccepted] || !AcceptOnFirstChunk) return;
    // Even a chunk of zero bytes fills the stream: fill-only creators feed nothing else.
    MarkAccepted();
    FinishEarlyIfQuick();
}

// The length set is the one already there, so the body gets the whole chunk, packet header
// included. The depth test keeps the index from wrapping below zero.
void File_Pcm::ReadElementHeader() {
    // Each chunk fed is one element: everything available from the cursor.
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(ElementLength);
}

void File_Pcm::ReadElementBody() {
    MarkAccepted();
    const std::u16string_view id(Codec);
    if (id == u"VOB" || id == u"EVOB" || id == u"M2TS") {
        if (id == u"M2TS") {
            ReadBluRayHeader();
        } else {
            ReadVobHeader();
        }
        // Filling adds the stream from whatever is known: a damaged packet must not
        // describe it before an intact one could.
        if (!IsElementIntact()) return;
    } else {
        // Samples are not decoded.
        ElementCursor = ElementLength;
        MarkAccepted();
    }
    // A damaged packet returns before this call, so it cannot end the parse early and a later
    // intact packet can still describe the stream.
    FinishEarlyIfQuick();
}

// The header takes six bytes: four skipped, one split into 2+2+1+3 bits, one skipped. A split byte
// of 0x01 means 16 bits, 48000 Hz and 1 + 1 = 2 channels, so BitRate becomes 2 * 48000 * 16 =
// 1536000. A header cut short returns before any counter or field is touched.
void File_Pcm::ReadVobHeader() {
    SkipBytes(4);
    uint8_t quantization = 0, frequency = 0, channelsMinus1 = 0;
    AttachFastBitReader();
    ReadBitsToUInt8(2, quantization);
    ReadBitsToUInt8(2, frequency);
    SkipBitsSmall(1);
    ReadBitsToUInt8(3, channelsMinus1);
    EndBitReading();
    SkipBytes(1);  // dynamic range
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;  // the samples

    // Counters and times advance for each intact packet, so these steps must stay above the stream
    // test, which returns from the second packet on.
    ++FramesParsed;
    ++FramesInChunk;
    // kNone marks an unknown number; adding to it would turn it into one that looks known. The
    // time markers below are guarded for the same reason.
    if (FrameNumber != kNone) ++FrameNumber;
    if (CurrentTiming.DecodeTime != kNoTime && CurrentTiming.Duration != kNoTime) {
        CurrentTiming.DecodeTime += CurrentTiming.Duration;
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
    }

    if (CountStreamsOrFields(Stream_Audio, kNone) != 0) return;  // only the first frame fills
    const uint16_t bitDepth = kVobBitDepths[quantization & 3];
    const uint32_t rate = kVobRates[frequency & 3];
    const uint32_t channels = static_cast<uint32_t>(channelsMinus1) + 1;
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"PCM");
    FillFieldByName(Stream_Audio, 0, "Codec", u"PCM");
    FillNamedUInt16(Stream_Audio, 0, "BitDepth", bitDepth);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    // The header names only a channel count: mono and stereo have one obvious layout.
    if (channels == 1 || channels == 2) {
        // Codes 1 and 3 of the Blu-ray table are "Front: C" and "Front: L R". Three or more
        // channels get a count but no positions.
        const uint32_t assignment = channels == 1 ? 1 : 3;
        FillFieldByName(Stream_Audio, 0, "ChannelPositions", NameLpcmChannelPositions(assignment));
        FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", NameLpcmChannelCounts(assignment));
    }
    // Every sample carries its bits whatever the quantization: an unknown depth gives no rate.
    if (bitDepth != 0 && rate != 0) {
        FillNamedUInt64(Stream_Audio, 0, "BitRate", static_cast<uint64_t>(channels) * rate * bitDepth);
    }
    // The last argument replaces the value, so the same fill in CompleteStreamFields does not
    // append a second "CBR".
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR", true);
}

// The header takes four bytes: a big-endian payload size, then 4+4 and 2+6 bits. A packet of 964
// bytes has to announce 960, the bytes left after those four.
void File_Pcm::ReadBluRayHeader() {
    uint16_t payloadSize = 0;
    ReadUInt16BE(payloadSize);
    uint8_t assignment = 0, frequency = 0, bits = 0;
    AttachFastBitReader();
    ReadBitsToUInt8(4, assignment);
    ReadBitsToUInt8(4, frequency);
    ReadBitsToUInt8(2, bits);
    SkipBitsSmall(6);  // start flag, reserved
    EndBitReading();
    if (!IsElementIntact()) return;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (payloadSize != left) {
        // The payload size must describe the packet exactly; anything else is not LPCM.
        DistrustElement();
        return;
    }
    ElementCursor = ElementLength;
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) {
        AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, 0, "Format", u"PCM");
        FillFieldByName(Stream_Audio, 0, "Codec", u"PCM");
        FillFieldByName(Stream_Audio, 0, "MuxingMode", u"Blu-ray");
        const LpcmLayout& layout = LayoutOf(assignment);
        // For a code without a layout, this packet gives the stream only Format, Codec and
        // MuxingMode.
        if (layout.Channels != 0) {
            const uint32_t rate = kBluRayRates[frequency & 15];
            const uint16_t bitDepth = kBluRayBitDepths[bits & 3];
            if (rate != 0) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
            if (bitDepth != 0) FillNamedUInt16(Stream_Audio, 0, "BitDepth", bitDepth);
            FillNamedUInt32(Stream_Audio, 0, "Channel(s)", layout.Channels);
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", layout.Positions);
            FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", layout.Counts);
            if (rate != 0 && bitDepth != 0) {
                // Five channels at 24 bits and 48000 Hz: perChannel is 1152000, BitRate 5 *
                // 1152000 = 5760000 and BitRate_Encoded 6 * 1152000 = 6912000.
                const uint64_t perChannel = static_cast<uint64_t>(bitDepth) * rate;
                // Odd channel counts are stored with one padding channel.
                if (layout.Channels % 2 == 1) {
                    FillNamedUInt64(Stream_Audio, 0, "BitRate_Encoded", (layout.Channels + 1) * perChannel);
                }
                FillNamedUInt64(Stream_Audio, 0, "BitRate", layout.Channels * perChannel);
            }
        }
    }
    FinishEarlyIfQuick();
}

// In the fill-only use no packet has added a stream, so it is made here; a stream described from a
// packet only gains the settings. StreamValues is tested first so that nothing is counted while it
// is null.
void File_Pcm::CompleteStreamFields() {
    if (StreamValues == nullptr || CountStreamsOrFields(Stream_Audio, kNone) == 0) {
        AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, 0, "Format", u"PCM");
        FillFieldByName(Stream_Audio, 0, "Codec", u"PCM");
    }
    // The BitDepth member matters only for tag "1" and is not itself written to the stream.
    const PcmCodecRow row = LookUpCodec(Codec, BitDepth);
    FillFieldByName(Stream_Audio, 0, "Codec/String", u"PCM");
    FillFieldByName(Stream_Audio, 0, "Codec/Family", u"PCM");

    struct Setting {
        const char16_t* Text;
        const char* FormatField;
        const char* CodecField;
    };
    // The order here is the order inside the summaries: tag "45" has a firm and an ITU text, so
    // Format_Settings gets "Microsoft" first and then "G.726".
    const Setting settings[4] = {
        {row.Firm, "Format_Settings_Firm", "Codec_Settings_Firm"},
        {row.Endianness, "Format_Settings_Endianness", "Codec_Settings_Endianness"},
        {row.Sign, "Format_Settings_Sign", "Codec_Settings_Sign"},
        {row.Itu, "Format_Settings_ITU", "Codec_Settings_ITU"},
    };
    for (const Setting& setting : settings) {
        if (setting.Text == nullptr || setting.Text[0] == 0) continue;
        // Fills without replace append: the two summary fields collect every setting.
        FillFieldByName(Stream_Audio, 0, "Format_Settings", setting.Text);
        FillFieldByName(Stream_Audio, 0, setting.FormatField, setting.Text);
        FillFieldByName(Stream_Audio, 0, "Codec_Settings", setting.Text);
        FillFieldByName(Stream_Audio, 0, setting.CodecField, setting.Text);
    }
    // The rows of the framed identifiers have no depth, so a depth read from a packet header gains
    // no second text.
    if (row.BitDepth != nullptr) FillFieldByName(Stream_Audio, 0, "BitDepth", row.BitDepth);
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR", true);
}

}  // namespace LumoraLib
