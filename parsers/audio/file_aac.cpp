// File_Aac: construction, framing (ADTS, ADIF, LOAS/LATM, container chunks), frame headers,
// and the filling and finishing of the stream fields.
#include "parsers/audio/file_aac.h"

#include <cstring>

#include "parsers/audio/file_aac_sbr.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::WideText;

WideText Decimal(uint64_t value) { return WideText().AssignUInt64(value); }

// The mask leaves out the ID bit and the protection bit but requires both layer bits to be 0, so
// FF F1 and FF F9 both pass. The caller must have checked that p + 1 is in the buffer.
bool IsAdtsCandidate(const uint8_t* b, uint64_t p) { return b[p] == 0xFF && (b[p + 1] & 0xF6) == 0xF0; }
// The 13-bit length is spread over three bytes and counts the header too. With low bits 0 in byte
// 3, then 2E and 7F, it is 0x2E * 8 + 3 = 371 bytes. Reading byte p + 5 is why the callers ask for
// 6 bytes.
uint64_t AdtsLength(const uint8_t* b, uint64_t p) {
    return (static_cast<uint64_t>(b[p + 3] & 3) << 11) | (static_cast<uint64_t>(b[p + 4]) << 3) | (b[p + 5] >> 5);
}
bool IsLatmCandidate(const uint8_t* b, uint64_t p) { return b[p] == 0x56 && (b[p + 1] & 0xE0) == 0xE0; }
// The 13 bits after the 11 sync bits count only what follows the 3-byte header, so callers add 3:
// 56 E1 0A gives 266, a frame of 269 bytes.
uint64_t LatmLength(const uint8_t* b, uint64_t p) {
    return ((static_cast<uint64_t>(b[p + 1]) << 8) | b[p + 2]) & 0x1FFF;
}

}  // namespace

File_Aac::File_Aac() : File__Tags_Helper(this) {
    ParserLabel = u"AAC";
    NeedsSync = true;
    SyncGiveUpOffset = 65536;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    const float speed = LibraryConfig::Instance().GetParseSpeed();
    // The speed is widened to double before the comparison. A float set to 0.3 is slightly above
    // the double 0.3, so it still gets 32 frames.
    if (static_cast<double>(speed) >= 0.5) {
        FramesToParse = 128;
    } else if (static_cast<double>(speed) >= 0.3) {
        FramesToParse = 32;
    } else {
        FramesToParse = 2;
    }
}

File_Aac::~File_Aac() = default;

File__Analyze* CreateFileAac() { return new File_Aac(); }
// Setting Mode before any data arrives narrows the detection: a parser preset to ADIF never
// searches for frame sync, and its header read rejects input without the signature.
File__Analyze* CreateFileAacAdif() {
    File_Aac* parser = new File_Aac();
    parser->Mode = AacMode::Adif;
    return parser;
}
File__Analyze* CreateFileAacAdts() {
    File_Aac* parser = new File_Aac();
    parser->Mode = AacMode::Adts;
    return parser;
}

uint64_t File_Aac::AudioDataEnd() const { return AudioEndOffset(); }

// ---- Leading signature and ADIF ----

bool File_Aac::CheckLeadingSignature() {
    // Neither a bare configuration nor ADIF has a repeating sync word to look for.
    if (Mode == AacMode::AudioSpecificConfig || Mode == AacMode::Adif) NeedsSync = false;
    if (Mode != AacMode::Unknown && Mode != AacMode::Adif && Mode != AacMode::Adts) return true;
    // Tags before the audio (ID3v2) are passed over.
    if (!ParseTags()) return false;
    // The cursor is compared with the length first, so the unsigned subtraction cannot wrap
    // around. All 4 signature bytes must be present before they are compared.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    // Without the signature Mode stays as it was: an Unknown parser goes on to the ADTS and LATM
    // searches in FindSync.
    if (std::memcmp(BufferData + BufferCursor, "ADIF", 4) == 0) {
        Mode = AacMode::Adif;
        MarkAccepted();
        NeedsSync = false;
    }
    return true;
}

void File_Aac::ReadLeadingHeader() {
    if (Mode == AacMode::Adif) ReadAdifLeadingHeader();
}

void File_Aac::ReadAdifLeadingHeader() {
    ReadAdifHeader();
    // Reject or a damaged header may have ended the element, so the first block is read only after
    // a good header.
    if (!IsElementIntact()) return;
    AttachFastBitReader();
    ReadRawDataBlock();
    EndBitReading();
    if (!IsElementIntact()) return;
    // ADIF carries no frame boundaries: the description ends with the header and the first
    // block, and the rest of the file is passed over.
    MarkFilled();
    // A nested parser does not own the file position, and an unknown size (all bits set) gives no
    // place to jump to.
    if (!IsNestedParser && TotalFileSize != kAll) {
        const uint64_t here = BufferFileOffset + BufferCursor + ElementCursor;
        if (TotalFileSize > here) {
            IsElementaryInput = false;  // the stream size is the file's, not the bytes read
            PassedOverRest = true;
            SeekTarget = TotalFileSize;
        }
    }
}

void File_Aac::ReadAdifHeader() {
    PushElementLevel();
    const uint8_t* id = nullptr;
    // Both limits are needed: the element may be shorter than the buffer, and the buffer shorter
    // than the element.
    if (ElementLength >= 4 && BufferLength - BufferCursor >= 4) id = BufferData + BufferCursor;
    if (id == nullptr) {
        DistrustElement();
        PopElementLevel();
        return;
    }
    // A parser set to ADIF that meets other data is not the parser of this input.
    if (std::memcmp(id, "ADIF", 4) != 0) {
        PopElementLevel();
        Reject();
        return;
    }
    ElementCursor += 4;
    AttachFastBitReader();
    bool copyright = false, variable = false;
    ReadBitFlag(copyright);
    if (copyright) SkipBits(72);
    SkipBitsSmall(2);  // original_copy, home
    ReadBitFlag(variable);
    uint32_t bitrate = 0;
    ReadBitsToUInt32(23, bitrate);
    uint8_t programs = 0;
    ReadBitsToUInt8(4, programs);
    if (!variable) SkipBits(20);  // adif_buffer_fullness
    // The field holds the number of program config elements minus one, so 0 still reads one
    // element and 15 reads sixteen. A damaged element ends the loop.
    for (uint32_t k = 0; k <= programs && IsElementIntact(); ++k) ReadProgramConfigElement();
    EndBitReading();
    // Taken before the level is popped, since it describes the header's own level. Nothing is
    // filled from a damaged header.
    const bool intact = IsElementIntact();
    PopElementLevel();
    if (!intact) return;

    FillFieldByName(Stream_General, 0, "Format", u"ADIF", true);
    FillNamedUInt64(Stream_General, 0, "HeaderSize", ElementLength);
    const char16_t* mode = variable ? u"VBR" : u"CBR";
    FillFieldByName(Stream_General, 0, "OverallBitRate_Mode", mode);
    const uint64_t audioCount = CountStreamsOrFields(Stream_Audio, kAll);
    for (uint64_t k = 0; k < audioCount; ++k) FillFieldByName(Stream_Audio, k, "MuxingMode", u"ADIF");
    // The rate in the header is for the whole stream, so it describes the audio stream only when
    // there is a single program. In a variable-rate stream it is an upper limit and goes to
    // BitRate_Maximum; 0 means that no rate is given.
    if (programs == 0) {
        AudioInfos["BitRate_Mode"] = mode;
        if (bitrate != 0) AudioInfos[variable ? "BitRate_Maximum" : "BitRate"] = Decimal(bitrate);
    }
}

// ---- Chunks handed over by a container ----

void File_Aac::ParseBufferChunk() {
    if (BufferData == nullptr || BufferCursor >= BufferLength) return;
    if (Mode == AacMode::AudioSpecificConfig) {
        ParseConfigChunk();
    } else if (Mode == AacMode::Payload) {
        ParsePayloadChunk();
    }
}

// Runs once: the switch to Payload at the end makes ParseBufferChunk treat the next chunk as an
// access unit, even when the configuration was damaged.
void File_Aac::ParseConfigChunk() {
    MarkAccepted();
    // The chunk is the whole configuration: short data is wrong, not waiting for more.
    PushElementLevel();
    ElementStack[ElementDepth].CompleteInBuffer = true;
    AttachFastBitReader();
    ReadAudioSpecificConfig(0);
    EndBitReading();
    PopElementLevel();
    // The flags are cleared on the outer level after the pop, so that a bad configuration does not
    // leave the chunks after it marked as damaged or waiting for data.
    ElementStack[ElementDepth].Distrusted = false;
    ElementStack[ElementDepth].CutByBufferEnd = false;
    ElementCursor = ElementLength;
    Mode = AacMode::Payload;
}

void File_Aac::ParsePayloadChunk() {
    // The test is strict, so the frame at the limit is still parsed: with FramesToParse at 2,
    // chunks arriving at counts 0, 1 and 2 are read, and from count 3 on they are skipped whole.
    if (FrameCount > FramesToParse) {
        ElementCursor = ElementLength;
        return;
    }
    PushElementLevel();
    ElementStack[ElementDepth].CompleteInBuffer = true;
    AttachFastBitReader();
    ReadRawDataBlock();
    EndBitReading();
    // Must be kept before the pop and the clearing of the flags, which would hide the damage. A
    // damaged chunk is consumed but not counted as a frame.
    const bool intact = IsElementIntact();
    PopElementLevel();
    ElementStack[ElementDepth].Distrusted = false;
    ElementStack[ElementDepth].CutByBufferEnd = false;
    // One chunk is one access unit: what the walk left is padding.
    ElementCursor = ElementLength;
    if (!intact) return;
    ++FrameCount;
    ++FramesParsed;
    ++FramesInChunk;
    MarkAccepted();
    if (FrameCount >= FramesToParse) FinishEarlyIfQuick();
}

// ---- Sync search ----

bool File_Aac::FindSync() {
    // Tags where the search starts are passed over first.
    if ((Mode == AacMode::Unknown || Mode == AacMode::Adts) && !ParseTags()) return false;
    switch (Mode) {
        case AacMode::Unknown: {
            // Both searches start where the cursor is; when neither finds a stream, the
            // cursor keeps the earlier of the places where each would go on.
            const uint64_t start = BufferCursor;
            if (FindLatmSync()) return true;
            const uint64_t latmCursor = BufferCursor;
            BufferCursor = start;
            if (FindAdtsSync()) return true;
            // Keeping the later position would drop bytes that the other search still needs when
            // more data arrives.
            if (latmCursor < BufferCursor) BufferCursor = latmCursor;
            return false;
        }
        case AacMode::Adts: return FindAdtsSync();
        case AacMode::Latm: return FindLatmSync();
        default: return true;
    }
}

// Looks for a chain: each header's length must lead to another header. Three frames followed by
// the sync bits of a fourth are accepted, and fewer are enough when the chain ends exactly at the
// end of the audio. On success the cursor is on the first frame and Mode is fixed to ADTS.
bool File_Aac::FindAdtsSync() {
    if (BufferData == nullptr) return false;
    const uint8_t* b = BufferData;
    const uint64_t L = BufferLength;
    const uint64_t E = AudioDataEnd();
    const uint64_t base = BufferFileOffset;
    uint64_t c = BufferCursor;
    bool found = false;
    // Waiting for the bytes of a chain helps only when they can still come: a chain that
    // runs past the end of the input is no chain, and the search goes on.
    auto beyondEnd = [&](uint64_t p) { return E != kAll && base + p > E; };
    while (c + 6 <= L) {
        while (c + 6 <= L && !IsAdtsCandidate(b, c)) ++c;
        if (c + 6 > L) break;
        const uint64_t f1 = AdtsLength(b, c);
        // One header is a weak sign (12 bits of sync in any data): a lone frame that ends
        // the audio counts only when it starts the audio, where nothing was passed over, or
        // in a stream known to be one.
        if ((IsNestedParser && c + f1 == L) ||
            (base + c + f1 == E && (base + c == LeadingTagsSize || StatusBits[IsAccepted]))) {
            found = true;
            break;
        }
        // Every later header needs its 6 bytes here before it can be judged.
        if (c + f1 + 6 > L) {
            if (beyondEnd(c + f1 + 6)) {
                ++c;
                continue;
            }
            // The cursor stays on the candidate, so the next call judges the same header again
            // with more bytes behind it.
            BufferCursor = c;
            return false;
        }
        // A header takes at least 7 bytes, so a smaller length is false. The test also stops a
        // length of 0 from making a candidate confirm itself.
        if (f1 > 7 && IsAdtsCandidate(b, c + f1)) {
            const uint64_t f2 = AdtsLength(b, c + f1);
            if (base + c + f1 + f2 == E) {
                found = true;
                break;
            }
            if (c + f1 + f2 + 6 > L) {
                if (beyondEnd(c + f1 + f2 + 6)) {
                    ++c;
                    continue;
                }
                BufferCursor = c;
                return false;
            }
            if (f2 > 7 && IsAdtsCandidate(b, c + f1 + f2)) {
                const uint64_t f3 = AdtsLength(b, c + f1 + f2);
                if (base + c + f1 + f2 + f3 == E) {
                    found = true;
                    break;
                }
                // Two bytes are enough here because only the sync bits of the fourth header are
                // checked, not its length.
                if (c + f1 + f2 + f3 + 2 > L) {
                    if (beyondEnd(c + f1 + f2 + f3 + 2)) {
                        ++c;
                        continue;
                    }
                    BufferCursor = c;
                    return false;
                }
                if (f3 > 7 && IsAdtsCandidate(b, c + f1 + f2 + f3)) {
                    found = true;
                    break;
                }
            }
        }
        ++c;
    }
    if (found && c + 6 <= L) {
        BufferCursor = c;
        Mode = AacMode::Adts;
        MarkAccepted();
        return true;
    }
    // Keep only the bytes that could still start a header.
    while (c < L) {
        // At most 5 bytes are left when the search runs out. For a tail of 12 FF, the 12 is
        // dropped and the lone FF is kept, since it may be the first half of a sync word.
        const uint64_t left = L - c;
        if (left >= 2 && left <= 5) {
            if (IsAdtsCandidate(b, c)) break;
            ++c;
        } else if (left == 1) {
            if (b[c] == 0xFF) break;
            ++c;
        } else {
            break;
        }
    }
    BufferCursor = c;
    return false;
}

// Works like the ADTS search with a shorter chain: two frames followed by a third sync word. Each
// step adds 3 for the header that the length field leaves out.
bool File_Aac::FindLatmSync() {
    if (BufferData == nullptr) return false;
    const uint8_t* b = BufferData;
    const uint64_t L = BufferLength;
    const uint64_t base = BufferFileOffset;
    // The end is that of the whole file here, where the ADTS search uses the end of the audio
    // data.
    const uint64_t E = TotalFileSize;
    uint64_t c = BufferCursor;
    bool found = false;
    auto beyondEnd = [&](uint64_t p) { return E != kAll && base + p > E; };
    while (c + 3 <= L) {
        while (c + 3 <= L && !IsLatmCandidate(b, c)) ++c;
        if (c + 3 > L) break;
        const uint64_t f1 = LatmLength(b, c);
        if ((IsNestedParser && c + f1 + 3 == L) || base + c + f1 + 3 == E) {
            found = true;
            break;
        }
        // The 6 bytes are the 3-byte header of this frame and the 3-byte header of the next, which
        // must be readable for its length.
        if (c + f1 + 6 > L) {
            if (beyondEnd(c + f1 + 6)) {
                ++c;
                continue;
            }
            BufferCursor = c;
            return false;
        }
        if (IsLatmCandidate(b, c + f1 + 3)) {
            const uint64_t f2 = LatmLength(b, c + f1 + 3);
            if (base + c + f1 + f2 + 6 == E) {
                found = true;
                break;
            }
            if (c + f1 + f2 + 9 > L) {
                if (beyondEnd(c + f1 + f2 + 9)) {
                    ++c;
                    continue;
                }
                BufferCursor = c;
                return false;
            }
            if (IsLatmCandidate(b, c + f1 + f2 + 6)) {
                found = true;
                break;
            }
        }
        ++c;
    }
    // The cursor moves to the first place that could still start a frame. A last byte of 56 is
    // kept, as its second sync byte may come with the next data.
    if (!found) {
        while (c < L && !(c + 1 < L ? IsLatmCandidate(b, c) : b[c] == 0x56)) ++c;
        BufferCursor = c;
        return false;
    }
    BufferCursor = c;
    Mode = AacMode::Latm;
    // Every LATM frame given is measured for the bit rate extremes, however many are given.
    CountsFramesRead = true;
    MarkAccepted();
    return true;
}

// The result tells whether there was enough data to judge, not whether the sync is right: a
// mismatch returns true and clears SyncFound. The ADTS mask is the same test as IsAdtsCandidate,
// on 16 bits at once.
bool File_Aac::ConfirmSync() {
    if (Mode != AacMode::Adts && Mode != AacMode::Latm) return true;
    if (Mode == AacMode::Adts && !ParseTags()) return false;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 2) return false;
    const uint16_t word = static_cast<uint16_t>((BufferData[BufferCursor] << 8) | BufferData[BufferCursor + 1]);
    const bool match = Mode == AacMode::Adts ? (word & 0xFFF6) == 0xFFF0 : (word & 0xFFE0) == 0x56E0;
    if (!match) SyncFound = false;
    return true;
}

// ---- Frames ----

bool File_Aac::CanReadElementHeader() {
    // ReadAdtsFrameHeader reads up to the sixth byte straight from the buffer without a check of
    // its own, so it relies on this one.
    const uint64_t left = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (Mode == AacMode::Adts) return left >= 8;
    if (Mode == AacMode::Latm) return left >= 3;
    return true;
}

void File_Aac::ReadElementHeader() {
    if (Mode == AacMode::Adts) {
        ReadAdtsFrameHeader();
    } else if (Mode == AacMode::Latm) {
        ReadLatmFrameHeader();
    } else {
        File__Analyze::ReadElementHeader();
    }
}

// Only peeks at the length: no bits are consumed, and ReadAdtsFrame reads the header again from
// its sync bits.
void File_Aac::ReadAdtsFrameHeader() {
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    const uint8_t* b = BufferData + BufferCursor;
    SetElementLength(AdtsLength(b, 0));
}

void File_Aac::ReadLatmFrameHeader() {
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    AttachFastBitReader();
    SkipBitsSmall(11);
    uint16_t length = 0;
    if (BitReader.BitsRemaining >= 13) {
        length = BitReader.ReadUpTo16Bits(13);
    } else {
        DistrustElement();
    }
    EndBitReading();
    // The field leaves out the 3 header bytes, while the element length set here covers the whole
    // frame.
    SetElementLength(static_cast<uint64_t>(length) + 3);
}

void File_Aac::AdvanceFrameTime() {
    if (SamplingFrequency == 0 || SamplingFrequency == 0xFFFFFFFF) return;
    const uint64_t scaled = static_cast<uint64_t>(FrameLength) * 1000000000ull;
    uint64_t step = scaled / SamplingFrequency;
    // Rounds to the nearest nanosecond: 1024 samples at 44100 Hz give 23219954 with a remainder of
    // 28600, more than half the divisor, so the step is 23219955.
    if ((scaled % SamplingFrequency) * 2 >= SamplingFrequency) ++step;
    if (CurrentTiming.DecodeTime == FrameTiming::kNoValue) return;
    // The first presentation time must be saved before the advance below overwrites it.
    if (FirstPresentationTime == kAll && CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
        FirstPresentationTime = CurrentTiming.PresentationTime;
    }
    CurrentTiming.DecodeTime += step;
    // AAC frames are presented in decoding order, so one time serves for both.
    CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
}

void File_Aac::ReadElementBody() {
    if (Mode != AacMode::Adts && Mode != AacMode::Latm) return;
    // Sizes are collected before the early return below, so frames that are only skipped still
    // count for the minimum, the maximum and the totals used by FinalizeStreamFields.
    const uint64_t frameSize = HeaderLength + ElementLength;
    if (frameSize < FrameSizeMin) FrameSizeMin = frameSize;
    if (frameSize > FrameSizeMax) FrameSizeMax = frameSize;
    ++FramesLocated;
    FrameBytesLocated += frameSize;

    // Once enough frames are parsed, or the LATM configuration is known, a frame is stepped over
    // by its length and just moves the clock.
    if (FrameCount > FramesToParse || LatmConfigParsed) {
        ElementCursor = ElementLength;
        AdvanceFrameTime();
        return;
    }
    AttachFastBitReader();
    if (Mode == AacMode::Adts) {
        ReadAdtsFrame();
    } else {
        ReadAudioMuxElement();
    }
    EndBitReading();
    if (!IsElementIntact()) return;

    // The last frame of the file lowers the limit so that the test below succeeds however short
    // the file is: in a file of 5 frames the last one arrives at count 4, the limit becomes 4, and
    // the count then goes to 5.
    if (BufferCursor + BufferFileOffset + ElementLength == TotalFileSize) FramesToParse = FrameCount;
    ++FrameCount;
    ++FramesParsed;
    ++FramesInChunk;
    // At full speed neither branch is taken, and the frames go on being located up to the end of
    // the file.
    if ((FrameCount >= FramesToParse || LatmConfigParsed) && ParseSpeedSetting < 1.0f) {
        if (Mode == AacMode::Adts) {
            // Enough frames: the rest of the file is passed over.
            MarkFilled();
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
    }
}

void File_Aac::ReadAdtsFrame() {
    PushElementLevel();
    uint8_t id = 0, layer = 0, profile = 0, index = 0, channels = 0, blocks = 0;
    bool protectionAbsent = false;
    uint16_t frameLength = 0, fullness = 0;
    SkipBitsSmall(12);
    ReadBitsToUInt8(1, id);
    ReadBitsToUInt8(2, layer);
    ReadBitFlag(protectionAbsent);
    ReadBitsToUInt8(2, profile);
    ReadBitsToUInt8(4, index);
    SkipBitsSmall(1);  // private_bit
    ReadBitsToUInt8(3, channels);
    SkipBitsSmall(2);  // original_copy, home
    SkipBitsSmall(2);  // copyright_identification_bit, copyright_identification_start
    ReadBitsToUInt16(13, frameLength);
    ReadBitsToUInt16(11, fullness);
    ReadBitsToUInt8(2, blocks);
    // The stream state is changed only after the whole header was read, so a header cut short
    // leaves the earlier values in place.
    const bool intact = IsElementIntact();
    PopElementLevel();
    if (!intact) return;

    // ADTS stores the object type minus one: profile 1 is object type 2, AAC LC.
    AudioObjectType = static_cast<uint8_t>(profile + 1);
    SamplingFrequencyIndex = index;
    SamplingFrequency = AacSamplingFrequency(index);
    ChannelConfiguration = channels;
    // The first good header fixes the description. The bit rate and its mode, below, are written
    // again with each frame.
    if (AudioInfos["Format"].empty()) {
        GeneralInfos["Format"] = u"ADTS";
        AudioInfos["Format"] = u"AAC";
        AudioInfos["Format_Version"] = id ? u"Version 2" : u"Version 4";
        AudioInfos["Format_Profile"] = WideText::FromUtf8(NameAacProfile(AudioObjectType));
        AudioInfos["Codec"] = WideText::FromUtf8(NameAacObjectType(AudioObjectType));
        AudioInfos["SamplingRate"] = Decimal(SamplingFrequency);
        AudioInfos["Channel(s)"] = Decimal(AacChannelCount(channels));
        AudioInfos["ChannelPositions"] = AacChannelPositions(channels);
        AudioInfos["ChannelPositions/String2"] = AacChannelPositions2(channels);
        if (IsNestedParser) AudioInfos["MuxingMode"] = u"ADTS";
    }
    AdtsFrameLengthSum += frameLength;
    ++AdtsFrameLengthCount;
    // A buffer fullness with all 11 bits set is the ADTS mark for variable rate.
    if (fullness == 0x7FF) {
        AudioInfos["BitRate_Mode"] = u"VBR";
    } else {
        AudioInfos["BitRate_Mode"] = u"CBR";
        // The average over the frames parsed in full, from the stream's own frame duration.
        if (SamplingFrequency != 0 && FrameLength != 0) {
            // The products are 128 bits wide so that a long run of frames cannot overflow them.
            // Frames averaging 371 bytes at 44100 Hz with 1024 samples give 371 * 8 * 44100 / 1024
            // = 127821 bps, the fraction being cut off.
            const unsigned __int128 bits = static_cast<unsigned __int128>(AdtsFrameLengthSum) * 8 * SamplingFrequency;
            const unsigned __int128 per = static_cast<unsigned __int128>(FrameLength) * AdtsFrameLengthCount;
            AudioInfos["BitRate"] = Decimal(static_cast<uint64_t>(bits / per));
        }
    }

    // The field is the number of raw data blocks minus one, so 0 means one block, with a single
    // optional 16-bit CRC before it.
    if (blocks == 0) {
        if (!protectionAbsent) SkipBitsSmall(16);
        ReadRawDataBlock();
    } else {
        // With several blocks, the protected header has a 16-bit position for each block after the
        // first, then its CRC: a value of 2 means three blocks and skips 48 bits. Each block is
        // then followed by a CRC of its own.
        if (!protectionAbsent) SkipBits(16u * blocks + 16u);
        for (uint32_t k = 0; k <= blocks && IsElementIntact(); ++k) {
            ReadRawDataBlock();
            if (!protectionAbsent) SkipBitsSmall(16);
        }
    }
}

// ---- Filling and finishing ----

void File_Aac::CompleteStreamFields() {
    // LATM frames get their container name here, whereas ReadAdtsFrame and ReadAdifHeader set
    // theirs while parsing.
    if (Mode == AacMode::Latm) {
        GeneralInfos["Format"] = u"LATM";
        if (IsNestedParser) AudioInfos["MuxingMode"] = u"LATM";
    }
    for (const auto& [name, value] : GeneralInfos) FillFieldByName(Stream_General, 0, name.c_str(), value);
    // A stream may already exist, and adding another would describe the same audio twice.
    if (CountStreamsOrFields(Stream_Audio, kAll) == 0) AddStream(Stream_Audio);
    const uint64_t position = CurrentStreamKind == Stream_Audio ? CurrentStreamPos : 0;
    for (const auto& [name, value] : AudioInfos) {
        // Testing a name with AudioInfos[...] creates an empty entry for it, and such entries must
        // not reach the stream.
        if (value.empty()) continue;
        FillFieldByName(Stream_Audio, position, name.c_str(), value);
    }
    if (Mode == AacMode::Adts) MergeKeptTags();
}

void File_Aac::FinalizeStreamFields() {
    if (CountStreamsOrFields(Stream_Audio, kAll) == 0) return;
    if ((Mode == AacMode::Adif || Mode == AacMode::Adts) && !IsNestedParser) {
        const uint64_t tags = LeadingTagsSize + TrailingTagsSize;
        // IsElementaryInput was turned off when the rest of the file was passed over. The size is
        // then the file without its tags, since the bytes read cover only the beginning.
        if (!IsElementaryInput && TotalFileSize != kAll && TotalFileSize > tags &&
            GetFieldByName(Stream_Audio, 0, "StreamSize").empty()) {
            FillNamedUInt64(Stream_Audio, 0, "StreamSize", TotalFileSize - tags);
        }
        FinishStreamSizes();
    }
    if (FrameSizeMax != 0) {
        const bool rateKnown = SamplingFrequency != 0 && SamplingFrequency != 0xFFFFFFFF && FrameLength != 0;
        // Differences of up to 2 percent still count as constant: sizes from 400 to 405 do not
        // make the stream VBR, sizes from 400 to 420 do.
        if (static_cast<double>(FrameSizeMax) > static_cast<double>(FrameSizeMin) * 1.02) {
            if (GetFieldByName(Stream_Audio, 0, "BitRate_Mode").empty()) {
                FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
            }
            // Bytes per frame to bits per second with this stream's own frame duration.
            if (rateKnown) {
                // One byte per frame is worth this many bits per second: 8 * 44100 / 1024 is about
                // 344.5, so a frame of 371 bytes stands for about 127821 bps.
                const double perSecond = 8.0 * SamplingFrequency / FrameLength;
                if (GetFieldByName(Stream_Audio, 0, "BitRate_Minimum").empty()) {
                    FillNamedFloat64(Stream_Audio, 0, "BitRate_Minimum", static_cast<double>(FrameSizeMin) * perSecond, 0);
                }
                if (GetFieldByName(Stream_Audio, 0, "BitRate_Maximum").empty()) {
                    FillNamedFloat64(Stream_Audio, 0, "BitRate_Maximum", static_cast<double>(FrameSizeMax) * perSecond, 0);
                }
            }
        } else if (ParseSpeedSetting >= 1.0f && GetFieldByName(Stream_Audio, 0, "BitRate_Mode").empty()) {
            // Constant rate is concluded from the sizes only at full speed. Otherwise frames that
            // were not seen might differ.
            FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
        }
    }
    // The totals below describe a whole file, which a nested parser does not have, and the
    // estimate divides by sums that need at least one located frame.
    if ((Mode != AacMode::Adts && Mode != AacMode::Latm) || IsNestedParser || FramesLocated == 0) return;
    const bool rateKnown = SamplingFrequency != 0 && SamplingFrequency != 0xFFFFFFFF && FrameLength != 0;
    // Every frame of a whole file located: the frame count, the audio bytes (no tags) and
    // the playing time are known.
    const bool allLocated = !PassedOverRest && ParseSpeedSetting >= 1.0f && TotalFileSize != kAll &&
                            BufferFileOffset + BufferLength == TotalFileSize;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    if (allLocated) {
        frames = FramesLocated;
        bytes = FrameBytesLocated;
        if (GetFieldByName(Stream_Audio, 0, "FrameCount").empty()) FillNamedUInt64(Stream_Audio, 0, "FrameCount", frames);
        // The measured size is written without looking for an earlier value, unlike the frame
        // count above.
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", bytes, true);
    } else if (Mode == AacMode::Adts && TotalFileSize != kAll) {
        // The rest was passed over: as many frames as the audio bytes hold at the average
        // size of the frames seen.
        const uint64_t tags = LeadingTagsSize + TrailingTagsSize;
        bytes = TotalFileSize > tags ? TotalFileSize - tags : 0;
        // Adding half the divisor rounds to the nearest frame. With 1000000 audio bytes and 128
        // frames seen in 47488 bytes, the result is 2695 frames.
        frames = (bytes * FramesLocated + FrameBytesLocated / 2) / FrameBytesLocated;
    }
    // A LATM file that was not read whole ends here with frames still 0, so it gets no estimated
    // duration or bit rate.
    if (frames == 0 || bytes == 0 || !rateKnown) return;
    // For 2695 frames of 1024 samples at 44100 Hz this is about 62.578 s, filled as 62578 ms.
    // Values already present, such as the rate from the ADTS headers, are kept.
    const double seconds = static_cast<double>(frames) * FrameLength / SamplingFrequency;
    if (GetFieldByName(Stream_Audio, 0, "Duration").empty())
        FillNamedFloat64(Stream_Audio, 0, "Duration", seconds * 1000, 0);
    if (GetFieldByName(Stream_Audio, 0, "BitRate").empty())
        FillNamedFloat64(Stream_Audio, 0, "BitRate", static_cast<double>(bytes) * 8 / seconds, 0);
}

}  // namespace LumoraLib
