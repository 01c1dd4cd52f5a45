/*
 * Two Musepack parsers share a rate table and the handling of tags, but take different paths. The
 * SV7 parser reads one fixed header, fills every field from it and goes straight to the trailing
 * tags. The SV8 parser accepts on the signature alone and then walks packets: ReadElementHeader
 * sets the key and length of each, and ReadElementBody picks the ones that matter. The first audio
 * packet switches it to the tag search, after which CanReadElementHeader lets no more packets
 * through.
 */
#include "parsers/audio_other/file_mpc.h"

#include <cstdio>
#include <cstring>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

File__Analyze* CreateFileMpc() { return new File_Mpc(); }
File__Analyze* CreateFileMpcSv8() { return new File_MpcSv8(); }

namespace {

// SV7 indexes this with 2 bits, which cannot leave the table; SV8 has 3 bits and must check the
// index first.
constexpr uint32_t kRates[4] = {44100, 48000, 37800, 32000};

// The index is the upper half of a byte, so all 16 entries are needed. A byte of 0xA1 selects
// entry 10, "Standard (q=5)", and rate entry 1, 48000 Hz.
const char16_t* const kSv7Profiles[16] = {
    u"no profile", u"Unstable/Experimental", u"", u"", u"", u"Below Telephone (q=0)", u"Below Telephone (q=1)",
    u"Telephone (q=2)", u"Thumb (q=3)", u"Radio (q=4)", u"Standard (q=5)", u"Xtreme (q=6)", u"Insane (q=7)",
    u"BrainDead (q=8)", u"Above BrainDead (q=9)", u"Above BrainDead (q=10)",
};

// The first letter goes into the high byte, to match the big-endian read of the key: 'A', 'P' is
// 0x4150. It is constexpr because the results serve as case labels.
constexpr uint16_t Key(char a, char b) { return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b)); }

}  // namespace

WoxLib::WideText MpcSv7EncoderText(uint8_t version) {
    char text[24];
    // The padding to two digits keeps 105 as "1.05" rather than "1.5".
    std::snprintf(text, sizeof text, "%u.%02u", version / 100u, version % 100u);
    std::string out = text;
    // The last decimal digit tells the kind: 0 gets no suffix, other even digits are betas and odd
    // ones alphas.
    if (version % 10 != 0) out += version % 2 == 0 ? " Beta" : " Alpha";
    return WoxLib::WideText::FromUtf8(out);
}

// ---- SV7 ----

File_Mpc::File_Mpc() : File__Tags_Helper(this) { ParserLabel = u"Musepack SV7"; }

void File_Mpc::ParseBufferChunk() {
    if (SearchingTrailingTags) ContinueTrailingTags();
}

void File_Mpc::FinalizeStreamFields() { FinishStreamSizes(); }

bool File_Mpc::CheckLeadingSignature() {
    if (!ParseTags()) return false;
    if (BytesAtCursor(*this) < 4) return false;
    const uint8_t* b = BufferData + BufferCursor;
    // Only the low 4 bits of the fourth byte are the stream version; the high 4 bits may hold
    // anything, so 0x17 passes as well as 0x07.
    if (std::memcmp(b, "MP+", 3) == 0 && (b[3] & 0x0F) == 7) return true;
    Reject();
    return false;
}

void File_Mpc::ReadLeadingHeader() {
    uint32_t frames = 0;
    uint8_t profileAndRate = 0, encoder = 0;
    SkipBytes(4);
    ReadUInt32LE(frames);
    SkipBytes(2);
    ReadUInt8(profileAndRate);
    // The encoder byte is at offset 24, which makes the part read here 25 bytes long. The bit rate
    // below takes the same 25 off the file size.
    SkipBytes(13);
    ReadUInt8(encoder);
    if (!IsElementIntact()) {
        if (ElementStack[ElementDepth].Distrusted) Reject();
        return;
    }
    const uint32_t rate = kRates[profileAndRate & 0x03];
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt64(Stream_Audio, 0, "SamplingCount", static_cast<uint64_t>(frames) * 1152);
    FillFieldByName(Stream_Audio, 0, "Format", u"Musepack SV7");
    FillFieldByName(Stream_Audio, 0, "Codec", u"SV7");
    FillFieldByName(Stream_Audio, 0, "Codec_Settings", kSv7Profiles[profileAndRate >> 4]);
    FillFieldByName(Stream_Audio, 0, "Encoded_Library", MpcSv7EncoderText(encoder));
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", 16);
    // Stream version 7 codes two channels, always (its header has no channel count).
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", 2);
    // A frame holds 1152 samples, and the factor 1000 for milliseconds is already in the constant:
    // 1000 frames at 44100 Hz give 26122 ms.
    FillNamedUInt64(Stream_Audio, 0, "Duration", static_cast<uint64_t>(frames) * 1152000 / rate);
    // (File sizes beyond 2^40 bytes would overflow the product: no bit rate from them.)
    if (frames != 0 && TotalFileSize != kNone && TotalFileSize >= 25 && TotalFileSize < (1ull << 40)) {
        // The tests above keep the subtraction from wrapping and the divisor from being zero.
        FillNamedUInt64(Stream_Audio, 0, "BitRate", (TotalFileSize - 25) * rate * 8 / frames / 1152);
    }
    MergeKeptTags();
    FinishAndSearchTags(u"Musepack SV7");
}

// ---- SV8 ----

File_MpcSv8::File_MpcSv8() : File__Tags_Helper(this) { ParserLabel = u"Musepack SV8"; }

void File_MpcSv8::ParseBufferChunk() {
    if (SearchingTrailingTags) ContinueTrailingTags();
}

void File_MpcSv8::FinalizeStreamFields() { FinishStreamSizes(); }

bool File_MpcSv8::CheckLeadingSignature() {
    // The stream starts after the leading tags (an ID3v2 tag that taggers put first), as an
    // SV7 stream does.
    if (!ParseTags()) return false;
    if (BytesAtCursor(*this) < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "MPCK", 4) == 0) return true;
    Reject();
    return false;
}

void File_MpcSv8::ReadLeadingHeader() {
    SkipBytes(4);
    if (!IsElementIntact()) return;
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"Musepack SV8");
    FillFieldByName(Stream_Audio, 0, "Codec", u"SV8");
    // The tags are merged here, before any packet is read; no later step of this parser does it.
    MergeKeptTags();
}

bool File_MpcSv8::CanReadElementHeader() {
    // After the first audio packet nothing of the stream is read.
    if (SearchingTrailingTags) {
        ContinueTrailingTags();
        return false;
    }
    return ParseTags();
}

void File_MpcSv8::ReadElementHeader() {
    uint16_t key = 0;
    uint64_t size = 0;
    ReadUInt16BE(key);
    ReadSevenBitVarUInt(size);
    if (!IsElementIntact()) return;
    // The key is stored one level up from the header being read, and ReadElementBody switches on
    // it.
    ElementStack[ElementDepth - 1].Code = key;
    if (key == Key('A', 'P')) {
        // The packet is cut down to its header, so the audio data does not belong to the element
        // and the stated size is not used.
        SetElementLength(ElementCursor);
        return;
    }
    // The size counts the key and itself: a size that does not hold them is damage.
    if (size < ElementCursor) {
        DistrustElement();
        return;
    }
    // A size of 15 with a 2-byte key and a 1-byte size field leaves 12 bytes of body.
    SetElementLength(size);
}

void File_MpcSv8::ReadElementBody() {
    switch (CurrentElementCode) {
        case Key('A', 'P'):
            // The audio is not read: on to the trailing tags.
            FinishAndSearchTags(u"MpcSv8");
            return;
        case Key('S', 'H'): ReadStreamHeader(); break;
        // Encoder information, replay gain, seek-table offset and others: nothing described.
        default: break;
    }
    // Whatever a packet holds beyond the fields read is passed over, so the next header starts at
    // the right place.
    ElementCursor = ElementLength;
}

void File_MpcSv8::ReadStreamHeader() {
    uint64_t samples = 0, silence = 0;
    uint8_t rateAndBands = 0, channelsAndFlags = 0;
    SkipBytes(4);
    SkipBytes(1);
    ReadSevenBitVarUInt(samples);
    // The silence count is read only to move the cursor; its length varies, so it cannot be
    // skipped by a fixed number.
    ReadSevenBitVarUInt(silence);
    ReadUInt8(rateAndBands);
    ReadUInt8(channelsAndFlags);
    if (!IsElementIntact()) return;
    const uint8_t rateIndex = rateAndBands >> 5;
    // The top 3 bits can give 4 to 7, which the table does not cover. The rate then stays 0, and
    // rate, duration and bit rate are left out.
    const uint32_t rate = rateIndex < 4 ? kRates[rateIndex] : 0;
    if (rate != 0) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    if (samples != 0) {
        FillNamedUInt64(Stream_Audio, 0, "SamplingCount", samples);
        // Sample counts beyond what a file can hold are damage: no duration from them.
        if (rate != 0 && samples <= (File__Base::kNone >> 10)) {
            FillNamedUInt64(Stream_Audio, 0, "Duration", samples * 1000 / rate);
            if (TotalFileSize != kNone && TotalFileSize <= (File__Base::kNone >> 20) / rate)
                FillNamedUInt64(Stream_Audio, 0, "BitRate", static_cast<uint64_t>(rate) * TotalFileSize * 8 / samples);
        }
    }
    // The upper 4 bits hold the channel count less one: 0x10 means two channels.
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", (channelsAndFlags >> 4) + 1u);
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", 16);
}

}  // namespace LumoraLib
