/*
 * Describes ADPCM audio from a codec identifier, and PlayStation 2 audio from its chunk headers,
 * without decoding a sample. The first parser looks up Codec in a table and fills the fields of
 * Audio stream 0 in a single pass. The second walks tagged elements: the header element creates
 * the stream and sets BitRate, which the body element then uses to work out the duration. A body
 * is therefore accepted only after a header.
 */
#include "parsers/audio/file_adpcm.h"

#include <string_view>

namespace LumoraLib {

namespace {

// A null Profile or Firm means that the matching fields are not filled.
struct AdpcmCodecRow {
    const char16_t* Codec;
    const char16_t* Profile;
    const char16_t* Firm;
};

// Exact, case-sensitive identifiers; anything else says nothing more than "ADPCM".
constexpr AdpcmCodecRow kCodecRows[] = {
    {u"alaw", u"A-Law", nullptr}, {u"ulaw", u"U-Law", nullptr},       {u"ima4", nullptr, u"IMA"},
    {u"6", u"A-Law", nullptr},    {u"7", u"U-Law", nullptr},          {u"102", u"A-Law", nullptr},
    {u"171", u"U-Law", u"Unisys"}, {u"172", u"A-Law", u"Unisys"},
};

// Tags are compared as big-endian numbers, although the sizes and values after them are
// little-endian.
constexpr uint32_t kShd = 0x53536864;  // "SShd"
constexpr uint32_t kSbd = 0x53536264;  // "SSbd"

}  // namespace

File_Adpcm::File_Adpcm() = default;
File_Adpcm::~File_Adpcm() = default;

File__Analyze* CreateFileAdpcm() { return new File_Adpcm(); }

void File_Adpcm::ParseBufferChunk() {
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"ADPCM", true);
    FillFieldByName(Stream_Audio, 0, "Codec", u"ADPCM", true);
    const std::u16string_view id(Codec);
    for (const AdpcmCodecRow& row : kCodecRows) {
        // The first match ends the search. With no match only the generic fields remain, so an
        // unknown identifier is no error.
        if (id != row.Codec) continue;
        if (row.Profile != nullptr) FillFieldByName(Stream_Audio, 0, "Format_Profile", row.Profile);
        if (row.Firm != nullptr) {
            FillFieldByName(Stream_Audio, 0, "Format_Settings", row.Firm);
            FillFieldByName(Stream_Audio, 0, "Format_Settings_Firm", row.Firm);
            FillFieldByName(Stream_Audio, 0, "Codec_Settings", row.Firm);
            FillFieldByName(Stream_Audio, 0, "Codec_Settings_Firm", row.Firm);
        }
        break;
    }
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    // Samples are not decoded: whatever else is fed is passed over.
    ElementCursor = ElementLength;
    FinishEarlyIfQuick();
}

File_Ps2Audio::File_Ps2Audio() = default;
File_Ps2Audio::~File_Ps2Audio() = default;

File__Analyze* CreateFilePs2Audio() { return new File_Ps2Audio(); }

void File_Ps2Audio::ParseBufferChunk() {
    // Each chunk is one whole payload: short data in it is wrong, not waiting for more.
    ElementStack[ElementDepth].CompleteInBuffer = true;
    ElementStack[ElementDepth].Distrusted = false;
    // The tag is only peeked at here; the readers skip it themselves.
    while (ElementCursor < ElementLength && !StatusBits[IsFinished]) {
        const uint64_t before = ElementCursor;
        if (ElementLength - ElementCursor < 4) {
            DistrustElement();
            Reject();
            return;
        }
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        const uint32_t tag = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                             (static_cast<uint32_t>(p[2]) << 8) | p[3];
        if (tag == kSbd) {
            ReadBodyHeader();
        } else if (tag == kShd) {
            ReadHeader();
        } else {
            ElementCursor = ElementLength;
            Reject();
            return;
        }
        // A reader that fails or does not move the cursor ends the loop, which could otherwise run
        // forever.
        if (!IsElementIntact() || ElementCursor == before) return;
    }
}

void File_Ps2Audio::ReadHeader() {
    uint32_t size = 0, format = 0, rate = 0, channels = 0;
    SkipBytes(4);
    ReadUInt32LE(size);
    if (!IsElementIntact()) return;
    // The size covers what is read below: three 4-byte values and 12 skipped bytes.
    if (size != 24) {
        DistrustElement();
        return;
    }
    ReadUInt32LE(format);
    ReadUInt32LE(rate);
    ReadUInt32LE(channels);
    SkipBytes(12);
    // No stream is added until all fields have been read, so a short header leaves no half-filled
    // stream.
    if (!IsElementIntact()) return;
    MarkAccepted();
    // 48000 Hz with 2 channels gives 48000 * 2 * 16 = 1536000 bit/s.
    BitRate = static_cast<uint32_t>(static_cast<uint64_t>(rate) * channels * 16);
    const uint64_t pos = AddStream(Stream_Audio);
    const char16_t* name = format == 1 ? u"PCM" : format == 16 ? u"ADPCM" : u"";
    FillFieldByName(Stream_Audio, pos, "Format", name);
    FillFieldByName(Stream_Audio, pos, "Codec", name);
    FillFieldByName(Stream_Audio, pos, "MuxingMode", u"PS2");
    FillNamedUInt32(Stream_Audio, pos, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, pos, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, pos, "BitRate", BitRate);
}

void File_Ps2Audio::ReadBodyHeader() {
    // Exactly one stream must exist, so a body without a header, or after two of them, is
    // distrusted.
    if (CountStreamsOrFields(Stream_Audio, kNone) != 1) {
        DistrustElement();
        return;
    }
    uint32_t size = 0;
    SkipBytes(4);
    ReadUInt32LE(size);
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;  // the audio data
    FillNamedUInt32(Stream_Audio, 0, "StreamSize", size, true);
    // The result is in milliseconds: 96000 bytes at 1536000 bit/s last 500. Without a known rate
    // the field is left out, which also avoids dividing by zero.
    if (BitRate != 0) FillNamedUInt64(Stream_Audio, 0, "Duration", static_cast<uint64_t>(size) * 8000 / BitRate, true);
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
