// File_Aes3: the per-chunk dispatch with the PCM decision, the MXF AES3 element and SMPTE 302M
// packet readers, the preamble search and the stream fields.
#include "parsers/audio/file_aes3.h"

#include <cstring>

#include "util/saturating.h"

namespace LumoraLib {

namespace {

// Serves both as the marker for an unknown size, offset or time and as the argument that makes
// CountStreamsOrFields count streams.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

// Indexed by the 5-bit burst data type, so the order of the rows matters: 1 is AC-3, 28 is Dolby
// E. A row with Stream_None makes CompleteStreamFields add no stream for that type.
const File_Aes3::DataTypeRow File_Aes3::DataTypeTable[32] = {
    {Stream_None, u""},          {Stream_Audio, u"AC-3"},       {Stream_None, u"Time stamp"},
    {Stream_None, u"Pause"},     {Stream_Audio, u"MPEG Audio"}, {Stream_Audio, u"MPEG Audio"},
    {Stream_Audio, u"MPEG Audio"}, {Stream_None, u"AAC"},       {Stream_Audio, u"MPEG Audio"},
    {Stream_Audio, u"MPEG Audio"}, {Stream_None, u"AAC"},       {Stream_None, u"AAC"},
    {Stream_None, u""},          {Stream_None, u""},            {Stream_None, u""},
    {Stream_None, u""},          {Stream_None, u"E-AC-3"},      {Stream_None, u""},
    {Stream_None, u""},          {Stream_None, u"AAC"},         {Stream_None, u""},
    {Stream_None, u"E-AC-3"},    {Stream_None, u""},            {Stream_None, u""},
    {Stream_None, u""},          {Stream_None, u""},            {Stream_None, u"Utility"},
    {Stream_Menu, u"KLV"},       {Stream_Audio, u"Dolby E"},    {Stream_Text, u"Captioning"},
    {Stream_None, u"User defined"}, {Stream_None, u""},
};

File__Analyze* CreateFileAes3() { return new File_Aes3(); }

File_Aes3::File_Aes3() {
    ParserLabel = u"AES3";
    StreamIdPath.ParserIds[0] = 0xA5;
    NeedsSync = true;
    // DecidePcm compares this with the file offset to give up on a probed file.
    SyncGiveUpOffset = 32768;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    CurrentTiming.DecodeTime = 0;
    FrameNumber = 0;
}

File_Aes3::~File_Aes3() = default;

void File_Aes3::PrepareInput() {
    // These two inputs bring their own framing, so there is no preamble to search for.
    if (FromSmpte302M || FromMxfAudioElement) NeedsSync = false;
}

void File_Aes3::InitAfterFirstSync() {
    if (CurrentTiming.DecodeTime == FrameTiming::kNoValue) CurrentTiming.DecodeTime = 0;
}

void File_Aes3::SetUpAcceptedStreams() { FillFieldByName(Stream_General, 0, "Format", WideText(u"AES3")); }

// The order of the tests matters. A PCM decision already taken comes first, then the two container
// forms with their own framing, and only what remains is searched for bursts. FirstChunkSize and
// FirstPresentationTime are taken before any branch because the rate estimate and the frame count
// need them.
void File_Aes3::ParseBufferChunk() {
    if (FrameCounter == 0 && ElementLength != 0) {
        // An empty pass says nothing of the chunk size.
        FirstChunkSize = ElementLength;
        FirstPresentationTime = CurrentTiming.PresentationTime;
    }
    if (PcmPassThrough) {
        // Decided: every later chunk is only counted.
        ElementCursor = ElementLength;
        ++FramesInChunk;
        // Happens once, as the counter is then cleared. If the decision falls on the second chunk,
        // FramesInChunk grows by two, which also covers the chunk that was left undecided.
        if (ChunksWithoutBurst != 0) {
            ++FramesInChunk;
            ChunksWithoutBurst = 0;
        }
        ++FrameCounter;
        return;
    }
    if (FromMxfAudioElement) {
        ReadMxfAudioElement();
        return;
    }
    if (FromSmpte302M) {
        ReadSmpte302MPacket();
        return;
    }
    if (!IsNestedBurstParser && !StatusBits[IsAccepted]) {
        FindSync();
        if (!BurstFound) {
            DecidePcm();
            return;
        }
    }
    if (IsNestedBurstParser || FrameCounter != 0) return;
    SkipGuardBand();
}

// Called when the search found no burst. Nested input becomes PCM after a second such chunk or
// with more than 32768 bytes buffered; a container that declares one channel becomes PCM at once.
// Otherwise the question stays open.
void File_Aes3::DecidePcm() {
    ++ChunksWithoutBurst;
    const bool pcm = (IsNestedParser && (BufferLength > 32768 || ChunksWithoutBurst > 1)) || ContainerChannelCount == 1;
    if (pcm) {
        NeedsSync = false;
        PcmPassThrough = true;
        // PcmPassThrough must be set before this call: it sends the call into the counting branch,
        // where otherwise the search would start again and lead back here.
        ParseBufferChunk();
        MarkAccepted();
        FinishEarlyIfQuick();
        return;
    }
    if (!IsNestedParser && BufferFileOffset + BufferLength > SyncGiveUpOffset) {
        // A probed file without bursts in its first bytes is no AES3 stream.
        Reject();
        return;
    }
    // Still undecided: the element is marked as cut, not as wrong.
    ElementStack[ElementDepth].CutByBufferEnd = true;
}

void File_Aes3::ReadMxfAudioElement() {
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t length = ElementLength;
    // The chunk is consumed and counted even if it proves too short below.
    ElementCursor = ElementLength;
    ++FramesInChunk;
    ++FrameCounter;
    if (length < 4) {
        DistrustElement();
        return;
    }
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        const uint64_t pos = AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, pos, "Format", WideText(u"PCM"));
        // Each bit set in the fourth byte stands for one channel: 0x03 gives 2 and 0xFF gives 8.
        FillFieldByName(Stream_Audio, pos, "Channel(s)", WoxLib::FormatUInt32(static_cast<uint32_t>(__builtin_popcount(p[3]))));
    }
}

// Turns one packet into little-endian PCM words without their flag bits, looks for a burst
// preamble there and passes the words on if there is one. Sizes and layout come from the first
// accepted packet and are not read again.
void File_Aes3::ReadSmpte302MPacket() {
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t length = ElementLength;
    if (length < 4) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    // The big-endian size leaves out the 4 header bytes: 0x04B0 is 1200, so the packet must have
    // 1204 bytes. A shorter one is marked as cut, a longer one is distrusted.
    const uint64_t size = uint64_t(p[0]) << 8 | p[1];
    if (length < size + 4) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    if (length > size + 4) {
        ElementCursor = ElementLength;
        DistrustCompleteElement();
        return;
    }
    if (!StatusBits[IsAccepted]) {
        ChannelCode302M = (p[2] >> 6) & 0x3;
        SampleSizeCode302M = (p[3] >> 4) & 0x3;
        MarkAccepted();
        ByteOrder = 'L';
        DataBits = static_cast<uint8_t>(16 + 4 * SampleSizeCode302M);
        // 20-bit samples are widened to 24-bit words, 16 and 24 bits stay as they are.
        ContainerBits = static_cast<uint8_t>(DataBits + ((SampleSizeCode302M & 1) ? 4 : 0));
    }
    const uint8_t bits = SampleSizeCode302M;  // the layout fixed by the first packet
    const uint8_t* in = p + 4;
    const uint64_t payload = length - 4;
    std::vector<uint8_t>& out = Rebuilt302M;
    out.clear();
    // Captures the pointer by reference, so the index follows as the loops move on to the next
    // group.
    auto r = [&in](uint64_t k) { return ReverseBits(in[k]); };
    if (bits == 0) {
        // Five bytes hold two 16-bit samples with 4 flag bits after each. Bits arrive lowest
        // first, hence the reversal, and the shifts drop the flags. An incomplete group at the end
        // is ignored.
        for (uint64_t g = 0; g + 5 <= payload; g += 5, in += 5) {
            out.push_back(r(0));
            out.push_back(r(1));
            out.push_back(static_cast<uint8_t>(r(2) >> 4 | r(3) << 4));
            out.push_back(static_cast<uint8_t>(r(3) >> 4 | r(4) << 4));
        }
    } else if (bits == 1) {
        for (uint64_t g = 0; g + 6 <= payload; g += 6, in += 6) {
            for (int half = 0; half < 2; ++half) {
                const uint64_t b = half * 3;
                // The low nibble is padded with zeros, which puts the 20 bits at the top of the
                // word: 0x6F872 is stored as 20 87 6F, the start of k20 below.
                out.push_back(static_cast<uint8_t>(r(b) << 4));
                out.push_back(static_cast<uint8_t>(r(b) >> 4 | r(b + 1) << 4));
                out.push_back(static_cast<uint8_t>(r(b + 1) >> 4 | r(b + 2) << 4));
            }
        }
    } else if (bits == 2) {
        // Seven bytes hold two 24-bit samples, each followed by 4 flag bits. The second sample
        // starts in the middle of byte 3.
        for (uint64_t g = 0; g + 7 <= payload; g += 7, in += 7) {
            out.push_back(r(0));
            out.push_back(r(1));
            out.push_back(r(2));
            out.push_back(static_cast<uint8_t>(r(3) >> 4 | r(4) << 4));
            out.push_back(static_cast<uint8_t>(r(4) >> 4 | r(5) << 4));
            out.push_back(static_cast<uint8_t>(r(5) >> 4 | r(6) << 4));
        }
    }
    ElementCursor = ElementLength;
    // Size code 3 has no layout above, so nothing was rebuilt and there is nothing to search.
    if (bits != 3) {
        uint64_t first = 0;
        while (first < out.size() && out[first] == 0) ++first;
        // A packet with nothing but zeros says nothing about bursts, and BurstFound keeps its
        // value.
        if (first < out.size()) {
            static const uint8_t k16[] = {0x72, 0xF8, 0x1F, 0x4E};
            static const uint8_t k20[] = {0x20, 0x87, 0x6F, 0xF0, 0xE1, 0x54};
            static const uint8_t k24[] = {0x72, 0xF8, 0x96, 0x1F, 0x4E, 0xA5};
            const uint8_t* preamble = bits == 0 ? k16 : bits == 1 ? k20 : k24;
            const size_t n = bits == 0 ? 4 : 6;
            // The preamble must be the first data after the zeros, with at least 16 more bytes
            // behind it. For 16-bit words that makes 20 bytes in all.
            BurstFound = out.size() - first >= 16 + n && std::memcmp(out.data() + first, preamble, n) == 0;
        }
    }
    if (BurstFound) {
        ParseRepacked(out.data(), out.size(), false);
    } else {
        ++FramesInChunk;
    }
    ++FrameCounter;
    // With bursts, the sub-parser has to finish first.
    if (BurstFound && (!SubParser || !SubParser->StatusBits[IsFinished])) return;
    // A rate needs the time between two packets, so one packet is not enough to fill the stream.
    if (FrameCounter < 2) return;
    if (!StatusBits[IsFinished] && !NeverStopEarly) {
        if (!StatusBits[IsFilled]) MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

uint64_t File_Aes3::EstimatedRate302M() const {
    if (FrameCounter == 0 || CurrentTiming.PresentationTime == kAll || FirstPresentationTime == kAll ||
        CurrentTiming.PresentationTime <= FirstPresentationTime || FirstChunkSize == kAll) {
        return 0;
    }
    // Bytes times 8 over nanoseconds, in bits per second. The product can exceed 64 bits, hence
    // the wider type. FrameCounter - 1 is used because N packets span N - 1 intervals.
    const unsigned __int128 b128 = static_cast<unsigned __int128>(FrameCounter - 1) * FirstChunkSize * 8000000000ull /
                                   (CurrentTiming.PresentationTime - FirstPresentationTime);
    const uint64_t b = b128 > kAll ? kAll : static_cast<uint64_t>(b128);
    const uint64_t s = SampleSizeCode302M, c = 2 * uint64_t(ChannelCode302M) + 2;
    // Removes the flag bits, then divides by channels and sample bits. Packets of 1204 bytes every
    // 5 ms with 2 channels of 16 bits give 1926400 bit/s, then 1541120, 770560 and 48160. The
    // packet headers cause the excess, and the table below turns it into 48000.
    uint64_t rate = b * (s + 4) / (s + 5) / c / (4 * (s + 4));
    // Each window reaches just under 2 % to either side of its nominal rate, and no two overlap. A
    // rate outside them all is returned as calculated.
    static const uint64_t kWindows[][3] = {
        {7841, 8159, 8000},       {15681, 16319, 16000},   {31361, 32639, 32000},   {62721, 65279, 64000},
        {10805, 11245, 11025},    {21610, 22490, 22050},   {43219, 44981, 44100},   {86437, 89963, 88200},
        {11761, 12239, 12000},    {23521, 24479, 24000},   {47041, 48959, 48000},   {94081, 97919, 96000},
        {188161, 195839, 192000}};
    for (const auto& w : kWindows) {
        if (rate >= w[0] && rate <= w[1]) {
            rate = w[2];
            break;
        }
    }
    return rate;
}

uint64_t File_Aes3::EstimatedBitRate302M() const {
    const uint64_t rate = EstimatedRate302M();
    const uint64_t s = SampleSizeCode302M, c = 2 * uint64_t(ChannelCode302M) + 2;
    // Counts the 4 flag bits of each sample too: 48000 Hz with 2 channels of 16 bits gives 48000 *
    // 2 * 20 = 1920000. An unknown rate of 0 gives 0.
    return rate / (s + 4) * 4 * (s + 4) * (s + 5) * c;
}

// Takes the stream description from the first source that applies: an accepted sub-parser, the
// data type of the burst, or the PCM decision. If no audio stream results, a generic one is added.
// Fields common to all audio streams come last.
void File_Aes3::CompleteStreamFields() {
    const uint64_t rate302 = FromSmpte302M ? EstimatedRate302M() : 0;
    const uint64_t bitRate302 = FromSmpte302M ? EstimatedBitRate302M() : 0;
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", WideText(u"CBR"), true);
    auto byteOrderText = [this]() -> const char16_t* {
        return ByteOrder == 'B' ? u"Big" : ByteOrder == 'L' ? u"Little" : nullptr;
    };
    if (SubParser && SubParser->StatusBits[IsAccepted] && !SubParser->StatusBits[IsFilled]) {
        SubParser->MarkFilled();
        MergeAllStreams(SubParser.get());
    } else if (DataType != 255) {
        const DataTypeRow& row = DataTypeTable[DataType & 0x1F];
        // A format already filled is more precise than the name in the table, so it is kept.
        if (GetFieldByName(Stream_Audio, 0, "Format").empty() && row.Kind != Stream_None) {
            const uint64_t pos = AddStream(row.Kind);
            FillFieldByName(row.Kind, pos, "Format", WideText(row.Name));
        }
        if (IsNestedParser) FillFieldByName(Stream_Audio, 0, "MuxingMode", WideText(u"AES3"), true);
    } else if (PcmPassThrough) {
        const uint64_t pos = AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, pos, "Format", WideText(u"PCM"));
        FillFieldByName(Stream_Audio, pos, "Codec", WideText(u"PCM"));
        if (const char16_t* order = byteOrderText()) FillFieldByName(Stream_Audio, pos, "Format_Settings_Endianness", WideText(order));
    }
    // Counted only now, because the branches above may have added streams.
    const uint64_t audios = CountStreamsOrFields(Stream_Audio, kAll);
    if (audios == 1 && GetFieldByName(Stream_Audio, 0, "BitRate").empty() && bitRate302 != 0) {
        FillFieldByName(Stream_Audio, 0, "BitRate", WoxLib::FormatUInt64(bitRate302));
    }
    if (audios != 0 && !IsNestedParser && SecondBurstOffset != kAll && SecondBurstOffset != 0 && BurstRate != 0) {
        // The rate of the words that carry the bursts, snapped to that of the container's
        // words when it is within 1 %.
        uint64_t m = WoxLib::SatFloatTo<uint64_t>(static_cast<double>(SecondBurstOffset) * 8 * BurstRate + 0.5);
        const uint64_t rate = GetFieldByName(Stream_Audio, 0, "SamplingRate").ParseUInt64();
        if (ContainerBits != 0 && rate != 0) {
            // Two words per sampling period: 16 bits at 48000 Hz give 1536000. A measured 1540000
            // is 0.26 % above that and is replaced by it.
            const uint64_t t = uint64_t(ContainerBits) * rate * 2;
            const float ratio = static_cast<float>(m) / static_cast<float>(t);
            if (ratio >= 0.99f && ratio <= 1.01f) m = t;
        }
        FillFieldByName(Stream_General, 0, "OverallBitRate", WoxLib::FormatUInt64(m), true);
    }
    if (audios == 0) {
        if (FromSmpte302M) {
            static const char16_t* const kPositions[4][2] = {{u"Front: L R", u"2/0/0.0"},
                                                             {u"Front: L C R, LFE", u"3/0/0.1"},
                                                             {u"Front: L C R, Side: L R, LFE", u"3/2/0.1"},
                                                             {u"Front: L C R, Side: L R, Back: L R, LFE", u"3/2/2.1"}};
            // Codes 0 to 3 stand for 2, 4, 6 and 8 channels, in the order of the position table.
            const uint64_t pos = AddStream(Stream_Audio);
            FillFieldByName(Stream_Audio, pos, "Format", WideText(u"PCM"));
            FillFieldByName(Stream_Audio, pos, "MuxingMode", WideText(u"AES3"));
            FillFieldByName(Stream_Audio, pos, "Codec", WideText(u"AES3"));
            FillFieldByName(Stream_Audio, pos, "Channel(s)", WoxLib::FormatUInt32(2u * ChannelCode302M + 2));
            FillFieldByName(Stream_Audio, pos, "ChannelPositions", WideText(kPositions[ChannelCode302M & 3][0]));
            FillFieldByName(Stream_Audio, pos, "ChannelPositions/String2", WideText(kPositions[ChannelCode302M & 3][1]));
            FillFieldByName(Stream_Audio, pos, "BitDepth", WoxLib::FormatUInt32(16u + 4u * SampleSizeCode302M));
            if (rate302 != 0) {
                FillFieldByName(Stream_Audio, pos, "SamplingRate", WoxLib::FormatUInt64(rate302));
                FillFieldByName(Stream_Audio, pos, "BitRate", WoxLib::FormatUInt64(bitRate302));
            }
        } else {
            const uint64_t pos = AddStream(Stream_Audio);
            FillFieldByName(Stream_Audio, pos, "Format", WideText(u"AES3"));
        }
    }
    // Counted again, as the block above may have added the only stream.
    const uint64_t count = CountStreamsOrFields(Stream_Audio, kAll);
    for (uint64_t k = 0; k < count; ++k) {
        if (FromMxfAudioElement) {
            FillFieldByName(Stream_Audio, k, "Format_Settings_Endianness", WideText(u"Little"), true);
        } else if (!IsNestedBurstParser && !PcmPassThrough && BurstFound) {
            if (const char16_t* order = byteOrderText()) FillFieldByName(Stream_Audio, k, "Format_Settings_Endianness", WideText(order), true);
            FillFieldByName(Stream_Audio, k, "Format_Settings_Mode", WoxLib::FormatUInt8(ContainerBits), true);
            // A depth found by a more specific parser is not overwritten.
            if (GetFieldByName(Stream_Audio, k, "BitDepth").empty() && DataBits != 0) {
                FillFieldByName(Stream_Audio, k, "BitDepth", WoxLib::FormatUInt8(DataBits));
            }
        }
    }
    // Treats the file as a row of chunks as large as the first. 1000000 bytes in chunks of 6144
    // give 162 frames; an incomplete last chunk is not counted.
    if (!IsNestedParser && TotalFileSize != kAll && FirstChunkSize != kAll && FirstChunkSize != 0) {
        for (uint64_t k = 0; k < count; ++k) {
            FillFieldByName(Stream_Audio, k, "FrameCount", WoxLib::FormatUInt64(TotalFileSize / FirstChunkSize));
        }
        // An offset that is not inside the file counts as 0, so the subtraction below cannot wrap
        // around.
        const uint64_t before = BytesBeforeFirstSync < TotalFileSize ? BytesBeforeFirstSync : 0;
        FillFieldByName(Stream_General, 0, "DataSize",
                        WoxLib::FormatUInt64(FirstChunkSize * ((TotalFileSize - before) / FirstChunkSize)));
    }
}

}  // namespace LumoraLib
