/*
 * Finds WavPack blocks by their "wvpk" signature, reads each block's header and sub-blocks, and
 * describes the stream from them. FindSync and ConfirmSync place the cursor, ReadElementBody keeps
 * what the blocks say in members, and FillAtAccept writes the fields once enough blocks are read.
 * Quick parsing then jumps near the end of the audio, so that FinalizeStreamFields can work out
 * the duration from the first and last sample positions. With FromMatroska set, the sync and tag
 * steps are left out, and the first element gives the version for the frames after it.
 */
#include "parsers/audio_other/file_wvpk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "parsers/tags/tag_text.h"
#include "util/saturating.h"

namespace LumoraLib {

File__Analyze* CreateFileWvpk() { return new File_Wvpk(); }

namespace {

// Indexed by the four-bit rate number of a block's flags. Index 15 has no entry:
// StreamSamplingRate then takes the rate given by a sub-block.
constexpr uint32_t kRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                 32000, 44100, 48000, 64000, 88200, 96000, 192000};
// No WavPack block is larger: a signature whose size says more is no block.
constexpr uint64_t kMaxBlockSize = 1048576;
// The blocks of the last bytes of the audio give where it ends.
constexpr uint64_t kEndWalkBytes = 524288;

using WoxLib::SatAdd;

}  // namespace

// Turns a speaker mask into a text of positions and a front/side/back count. The mask 0x3F gives
// "Front: L C R, Back: L R, LFE" and "3/0/2.1".
void WavPackChannelPositions(uint32_t mask, WoxLib::WideText& positions, WoxLib::WideText& counts) {
    std::string p, c;
    auto bit = [mask](uint32_t b) { return (mask & b) != 0; };
    if (bit(0x1) || bit(0x2) || bit(0x4) || bit(0x40) || bit(0x80)) {
        p = "Front:";
        int n = 0;
        // The list sets the order of the text, so the right speaker comes last although its bit is
        // low. The three centre bits each count by themselves: 0xC3 gives " L C C R" and 4.
        for (const auto& [b, name] : {std::pair{0x1u, " L"}, {0x4u, " C"}, {0x40u, " C"}, {0x80u, " C"}, {0x2u, " R"}}) {
            if (bit(b)) p += name, ++n;
        }
        c = std::to_string(n);
    }
    if (bit(0x200) || bit(0x400)) {
        if (!p.empty()) p += ", ";
        p += "Side:";
        if (bit(0x200)) p += " L";
        if (bit(0x400)) p += " R";
        c += "/" + std::to_string(static_cast<int>(bit(0x200)) + static_cast<int>(bit(0x400)));
    } else {
        // A group without speakers still writes its 0, so the places of the side and back counts
        // stay fixed.
        c += "/0";
    }
    if (bit(0x10) || bit(0x100) || bit(0x20)) {
        if (!p.empty()) p += ", ";
        p += "Back:";
        if (bit(0x10)) p += " L";
        if (bit(0x100)) p += " C";
        if (bit(0x20)) p += " R";
        c += "/" + std::to_string(static_cast<int>(bit(0x10)) + static_cast<int>(bit(0x100)) + static_cast<int>(bit(0x20)));
    } else {
        c += "/0";
    }
    if (bit(0x8)) {
        if (!p.empty()) p += ", ";
        p += "LFE";
        c += ".1";
    }
    positions = WoxLib::WideText::FromUtf8(p);
    counts = WoxLib::WideText::FromUtf8(c);
}

// The place in the table is the bit number, and options are written in bit order; bits above 23
// are ignored. Bits 3 and 17 with level 4 give "-h -x4".
WoxLib::WideText WavPackEncoderSettings(uint32_t flags, uint32_t level) {
    static const char* const kOptions[24] = {
        " -?", " -f", " -?", " -h", " -hh", " -?(bitrate is kbps, not bits/sample)", " -?(automatic noise shaping)",
        " -sn", " -jn", " -use-dns", " -e", " -c", " -cc", " -?", " -?", " -n", " -?(lossy mode)", " -x", " -?",
        " -m", " --merge-blocks", " -?", " -?", " --optimize-mono"};
    std::string out;
    for (uint32_t b = 0; b < 24; ++b) {
        if ((flags >> b & 1) == 0) continue;
        out += kOptions[b];
        if (b == 17 && level != 0) out += std::to_string(level);
    }
    // Every option begins with a space, so the first one is removed.
    if (!out.empty()) out.erase(0, 1);
    return WoxLib::WideText::FromUtf8(out);
}

File_Wvpk::File_Wvpk() : File__Tags_Helper(this) {
    ParserLabel = u"WavPack";
    // The blocks follow one another without a file header, so the start is searched for by
    // signature instead of being expected at offset 0.
    NeedsSync = true;
    SyncGiveUpOffset = 32768;
    // A block is waited for whole, and the sync search sees the next block's start.
    MaxHeldBytes = 2 * kMaxBlockSize + 16;
}

bool File_Wvpk::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferLength < 2) return false;
    // "MZ" opens a Windows executable, which is rejected at once rather than searched for a
    // signature inside it.
    if (BufferData[0] == 'M' && BufferData[1] == 'Z') {
        Reject();
        return false;
    }
    return true;
}

void File_Wvpk::ParseBufferChunk() {
    if (FromMatroska) return;
    // A tag at the cursor, or the rest of one begun in an earlier buffer, is read first.
    if (!ParseTags()) ElementStack[ElementDepth].CutByBufferEnd = true;
}

// Moves BufferCursor to the next block and returns true only when something confirms it: a tag at
// the cursor, or a signature whose end is followed by another signature or by the end of the
// audio. False leaves the cursor where the search must go on with more data.
bool File_Wvpk::FindSync() {
    if (FromMatroska) return true;
    bool tag = false;
    if (!CheckTagsAt(tag, BufferCursor)) return false;
    if (tag) return true;
    const uint8_t* b = BufferData;
    const uint64_t length = BufferLength;
    uint64_t c = BufferCursor;
    for (; length - c >= 4; ++c) {
        if (std::memcmp(b + c, "wvpk", 4) != 0) continue;
        // The break leaves c on the signature, and the loop after this one does not move it
        // because at least four bytes remain.
        if (length - c < 8) break;  // the size is in the next buffer
        const uint64_t size = ReadLE32(b + c + 4);
        // The size does not count the signature and the size field: a block at 100 with size 24 is
        // followed by the next at 132.
        const uint64_t next = c + 8 + size;
        // A size no block has, or a next block beyond the file, is a false signature: it is
        // passed over at once instead of waiting for data that will never make a block.
        if (size > kMaxBlockSize) continue;
        // The saturating sum cannot wrap round to a small offset. A block that ends exactly at the
        // file's end still passes.
        if (TotalFileSize != kNone && SatAdd(BufferFileOffset, next) > TotalFileSize) continue;
        bool tagNext = false;
        // The first test guards the second: length - next would wrap if next lay beyond the
        // buffer.
        const bool nextHere = next <= length && length - next >= 4;
        if (nextHere && std::memcmp(b + next, "wvpk", 4) == 0) {
            BufferCursor = c;
            return true;
        }
        // The last block is followed by the end of the audio (its tags or the file end).
        if (!CheckTagsAt(tagNext, next)) {
            BufferCursor = c;
            return false;
        }
        if (tagNext) {
            BufferCursor = c;
            return true;
        }
        // When the four bytes after the block are there but are neither a signature nor a tag, the
        // candidate is false and the search goes on one byte further.
        if (!nextHere) {
            BufferCursor = c;
            return false;  // the next block is still to come
        }
    }
    // Fewer than 4 bytes left: what may begin a signature is kept for the next buffer.
    while (length - c > 0 && length - c < 4 && std::memcmp(b + c, "wvpk", length - c) != 0) ++c;
    // A buffer that ends in "xwv" leaves the cursor on "wv", so a signature split between two
    // buffers is still found.
    BufferCursor = c;
    return false;
}

bool File_Wvpk::ConfirmSync() {
    if (FromMatroska) return true;
    if (!ParseTags()) return false;
    if (BytesAtCursor(*this) < 4) return false;
    // Bytes that are neither a tag nor a signature clear SyncFound, while true is still returned
    // because the question is settled.
    if (std::memcmp(BufferData + BufferCursor, "wvpk", 4) != 0) SyncFound = false;
    return true;
}

void File_Wvpk::ReadElementHeader() {
    if (FromMatroska) {
        File__Analyze::ReadElementHeader();
        return;
    }
    uint32_t size = 0;
    SkipBytes(4);
    ReadUInt32LE(size);
    if (!IsElementIntact()) return;
    ElementStack[ElementDepth - 1].Code = 0;
    // The 8 bytes of signature and size are added, so a size of 100 makes an element of 108 bytes.
    SetElementLength(8 + static_cast<uint64_t>(size));
}

void File_Wvpk::ReadElementBody() {
    // The element that carries the version is not a frame, so it returns before FramesParsed is
    // raised. If it is too short, MatroskaVersionRead stays false and the next element is tried.
    if (FromMatroska && !MatroskaVersionRead) {
        uint16_t version = 0;
        ReadUInt16LE(version);
        if (IsElementIntact()) {
            Version = version;
            MatroskaVersionRead = true;
        }
        ElementCursor = ElementLength;
        return;
    }
    ++FramesParsed;
    if (!FromMatroska) {
        uint16_t version = 0;
        ReadUInt16LE(version);
        if (IsElementIntact()) Version = version;
    }
    // The layout below belongs to versions 0x0400 to 0x04FF; blocks of another version are counted
    // but not read.
    if ((Version & 0xFF00) == 0x0400) {
        bool first = true;
        // Only a Matroska frame can hold several blocks here; otherwise the break at the end
        // leaves after one pass.
        while (ElementCursor < ElementLength && IsElementIntact()) {
            uint32_t total = 0, index = 0;
            // In Matroska these ten bytes are absent, and the frame starts with the sample count.
            if (!FromMatroska) {
                SkipBytes(2);
                ReadUInt32LE(total);
                ReadUInt32LE(index);
            }
            bool initialAndFinal = true;
            if (FromMatroska && !first) {
                // A further block of the same frame (the other channels): its flags only
                // say whether its size follows; the frame is counted once.
                uint32_t flags = 0;
                ReadUInt32LE(flags);
                // Both bits must be set: the block is then the first and the last of its frame,
                // and no size follows. With 0x0800 alone, others come after it.
                initialAndFinal = (flags & 0x1800) == 0x1800;
            } else {
                uint32_t samples = 0;
                ReadUInt32LE(samples);
                if (samples == 0) {
                    // A block without samples (metadata only) is no audio block.
                    SkipBytes(4);
                    // Takes back the count made above, so blocks without samples do not bring
                    // acceptance nearer and FramesParsed == 1 still marks the first audio block
                    // below.
                    if (first && FramesParsed != 0) --FramesParsed;
                } else {
                    if (!FromMatroska) {
                        // The total is taken only from a block at index 0. The last index and
                        // sample count are overwritten by every audio block, so they end up
                        // describing the last one read, also after a jump.
                        if (index == 0) TotalSamples = total;
                        if (FramesParsed == 1) FirstBlockIndex = index;
                        LastBlockIndex = index;
                        LastBlockSamples = samples;
                    }
                    uint32_t flags = 0;
                    ReadUInt32LE(flags);
                    BytesStored = flags & 0x03;
                    IsMono = (flags & 0x04) != 0;
                    IsHybrid = (flags & 0x08) != 0;
                    // Bits 23 to 26 hold the index: flags of 0x04800000 give 9, which is 44100 in
                    // kRates.
                    SamplingRateIndex = static_cast<uint8_t>((flags >> 23) & 0x0F);
                    initialAndFinal = (flags & 0x1800) == 0x1800;
                }
            }
            first = false;
            SkipBytes(4);  // CRC
            uint64_t end = ElementLength;
            if (FromMatroska && !initialAndFinal) {
                uint32_t size = 0;
                ReadUInt32LE(size);
                // A size that reaches beyond the element is not used; the sub-blocks are then read
                // up to the element's end.
                if (size < ElementLength - ElementCursor) end = ElementCursor + size;
            }
            ReadSubBlocks(end);
            if (!FromMatroska) break;
        }
    }
    ElementCursor = ElementLength;
    // A stream of one block: the block reaches from the start of the audio to its end.
    const uint64_t bodyStart = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t blockEnd = SatAdd(bodyStart, ElementLength);
    // A file of a single block may end before BlocksBeforeAccept is reached, so it is accepted on
    // this test instead. The block must start right after the leading tags: with 10 bytes of tags
    // and a header of 8, the body starts at 18.
    const bool wholeStream = !FromMatroska && !IsNestedParser && FramesParsed == 1 && blockEnd == AudioEndOffset() &&
                             bodyStart >= HeaderLength && bodyStart - HeaderLength == LeadingTagsSize &&
                             (Version & 0xFF00) == 0x0400;
    // The fields are filled once, at acceptance; later blocks only change the members that
    // FinalizeStreamFields uses.
    if (!StatusBits[IsAccepted] && (FramesParsed >= BlocksBeforeAccept || wholeStream)) {
        MarkAccepted();
        FillAtAccept();
    }
}

// Reads sub-blocks up to `end`, each an id byte, a size and a payload. The cursor is moved to the
// payload's end whatever the reader used, so unknown ids are passed over.
void File_Wvpk::ReadSubBlocks(uint64_t end) {
    while (ElementCursor < end && IsElementIntact()) {
        uint8_t id = 0;
        ReadUInt8(id);
        uint32_t words = 0;
        // Bit 0x80 says that the size takes three bytes instead of one.
        if ((id & 0x80) != 0) {
            ReadUInt24LE(words);
        } else {
            uint8_t w = 0;
            ReadUInt8(w);
            words = w;
        }
        if (!IsElementIntact()) return;
        const bool odd = (id & 0x40) != 0;
        // Sizes count 16-bit words, and bit 0x40 says the last byte is padding: 3 words are 5
        // bytes with it, 6 without. A count of 0 is kept apart so that the subtraction cannot
        // wrap.
        const uint32_t size = words == 0 ? 0 : words * 2 - (odd ? 1 : 0);
        // A payload that claims more than is left is cut at `end`, so the readers get a size
        // inside the block.
        const uint64_t payloadEnd = size < end - ElementCursor ? ElementCursor + size : end;
        switch (id & 0x3F) {
            case 0x07:
                // Noise shaping weights belong to the hybrid mode: only a lossless block says
                // it is lossless.
                if (!IsHybrid && StatusBits[IsAccepted] &&
                    GetFieldByName(Stream_Audio, 0, "Compression_Mode").empty())
                    FillFieldByName(Stream_Audio, 0, "Compression_Mode", u"Lossless");
                break;
            case 0x0D: ReadChannelInfo(static_cast<uint32_t>(payloadEnd - ElementCursor)); break;
            case 0x25: ReadEncoderConfig(static_cast<uint32_t>(payloadEnd - ElementCursor)); break;
            case 0x27:
                // The sampling rate, for a rate no index names.
                if (payloadEnd - ElementCursor >= 3) {
                    uint32_t rate = 0;
                    ReadUInt24LE(rate);
                    if (IsElementIntact()) CustomSamplingRate = rate;
                }
                break;
            default: break;
        }
        if (ElementCursor < payloadEnd) ElementCursor = payloadEnd;
        // Steps over the padding byte, so the next id is read from a word boundary.
        if (odd && ElementCursor < end) ++ElementCursor;
    }
}

void File_Wvpk::ReadChannelInfo(uint32_t size) {
    if (size == 0) return;
    ReadUInt8(ChannelCount);
    // The size includes the count byte, so one to four bytes are left for the mask; with another
    // size only the channel count is taken.
    if (size < 2 || size > 5) return;
    uint32_t mask = 0;
    for (uint32_t i = 0; i + 1 < size; ++i) {
        uint8_t byte = 0;
        ReadUInt8(byte);
        // The lowest byte comes first: the bytes 3F 00 give the mask 0x3F.
        mask |= static_cast<uint32_t>(byte) << (8 * i);
    }
    // A mask that was cut becomes 0, and FillAtAccept then writes no positions.
    ChannelMask = IsElementIntact() ? mask : 0;
}

void File_Wvpk::ReadEncoderConfig(uint32_t size) {
    if (size < 3) return;
    uint32_t flags = 0;
    ReadUInt24LE(flags);
    // Stays 1 when the "-x" bit is set but no level byte follows, which gives "-x1".
    uint32_t level = 1;
    if ((flags & (1u << 17)) != 0 && size >= 4) {
        uint8_t byte = 0;
        ReadUInt8(byte);
        level = byte;
    }
    if (IsElementIntact()) EncoderSettings = WavPackEncoderSettings(flags, level);
}

uint32_t File_Wvpk::StreamSamplingRate() const {
    if (SamplingRateIndex < 15) return kRates[SamplingRateIndex];
    // 0 means that the rate is not known; FillAtAccept and FinalizeStreamFields test for it before
    // they divide by the rate.
    return SamplingRateIndex == 15 ? CustomSamplingRate : 0;
}

void File_Wvpk::FillAtAccept() {
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    char profile[16];
    // The high byte is the major version, the low byte the minor one in two decimal digits: 0x0407
    // gives "4.07" and 0x0410 gives "4.16".
    std::snprintf(profile, sizeof profile, "%u.%02u", static_cast<unsigned>(Version >> 8), static_cast<unsigned>(Version & 0xFF));
    FillFieldByName(Stream_Audio, 0, "Format", u"WavPack");
    FillFieldByName(Stream_Audio, 0, "Format_Profile", WoxLib::WideText::FromUtf8(profile));
    FillFieldByName(Stream_Audio, 0, "Codec", u"Wavpack");
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", 8u * (BytesStored + 1u));
    // The count from the channel sub-block goes first, since the mono flag can tell only one
    // channel from two.
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", ChannelCount != 0 ? ChannelCount : IsMono ? 1 : 2);
    if (ChannelMask != 0) {
        WoxLib::WideText positions, counts;
        WavPackChannelPositions(ChannelMask, positions, counts);
        FillFieldByName(Stream_Audio, 0, "ChannelPositions", positions);
        FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", counts);
    }
    if (!FromMatroska && StreamSamplingRate() != 0) {
        const uint32_t rate = StreamSamplingRate();
        FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
        // A total of 0xFFFFFFFF fills no duration. This value is a first one: FinalizeStreamFields
        // replaces it with the span of the blocks read.
        if (TotalSamples != 0xFFFFFFFFu) FillNamedUInt64(Stream_Audio, 0, "Duration", static_cast<uint64_t>(TotalSamples) * 1000 / rate);
    }
    FillFieldByName(Stream_Audio, 0, "Format_Settings", IsHybrid ? u"Hybrid lossy" : u"Lossless");
    FillFieldByName(Stream_Audio, 0, "Codec_Settings", IsHybrid ? u"hybrid lossy" : u"lossless");
    FillFieldByName(Stream_Audio, 0, "Encoded_Library_Settings", EncoderSettings);
    // Done after the audio stream exists and its own fields are filled.
    MergeKeptTags();
    MarkFilled();
    // Without a known end of the file there is nowhere to jump to, so parsing may only stop early.
    if (IsNestedParser || TotalFileSize == kNone) {
        FinishEarlyIfQuick();
        return;
    }
    // Quick parsing jumps to the last blocks; every block is walked otherwise.
    if (ParseSpeedSetting < 1.0f) {
        const uint64_t end = AudioEndOffset();
        const uint64_t here = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength);
        // The jump goes forward only, and the test against kEndWalkBytes keeps the subtraction
        // from wrapping. Audio ending at 10000000 continues at 9475712, where the last blocks give
        // the end position.
        if (end != kNone && end > kEndWalkBytes && end - kEndWalkBytes > here) RequestSeek(end - kEndWalkBytes);
    }
}

void File_Wvpk::FinalizeStreamFields() {
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
    if (FromMatroska) return;
    const uint64_t tags = LeadingTagsSize + TrailingTagsSize;
    // The size must be greater than that of the tags, so `compressed` is at least 1 when the ratio
    // is divided by it.
    if (StatusBits[IsAccepted] && StreamSamplingRate() != 0 && !IsNestedParser && TotalFileSize != kNone &&
        TotalFileSize > tags) {
        const uint64_t rate = StreamSamplingRate();
        const uint64_t last = static_cast<uint64_t>(LastBlockIndex) + LastBlockSamples;
        // Counts from the first block's index, so a stream that does not begin at sample 0 gets
        // its own length. First 0, last index 396900 and 44100 samples at 44100 give 10000 ms; a
        // last position before the first gives 0.
        const uint64_t duration = last >= FirstBlockIndex ? (last - FirstBlockIndex) * 1000 / rate : 0;
        const uint64_t compressed = TotalFileSize - tags;
        // The decoded size counts every channel of the stream, not only those of one block.
        const uint64_t channels = ChannelCount != 0 ? ChannelCount : IsMono ? 1 : 2;
        // Bits per sample by channels, rate and milliseconds, then divided by 8 and 1000 to get
        // bytes: 16 bits, 2 channels, 44100 and 10000 ms give 1764000.
        const uint64_t uncompressed = 8u * (BytesStored + 1u) * channels * rate * duration / 8 / 1000;
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", compressed, true);
        FillNamedUInt64(Stream_Audio, 0, "Duration", duration, true);
        FillFieldByName(Stream_Audio, 0, "Compression_Ratio",
                        WoxLib::FormatFloat32(static_cast<float>(uncompressed) / static_cast<float>(compressed), 3), true);
    }
    FinishStreamSizes();
}

}  // namespace LumoraLib
