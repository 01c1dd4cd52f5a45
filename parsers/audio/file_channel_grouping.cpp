// File_ChannelGrouping: the shared state, the copying and interleaving of the channels, the
// decision between a grouped (compressed) pair and plain PCM, and the stream fields.
#include "parsers/audio/file_channel_grouping.h"

#include <algorithm>

#include "parsers/audio/file_aes3.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// Moves the unread bytes to the front once half of the buffer has been read.
void Compact(ChannelBuffer& buffer) {
    if (buffer.ReadOffset == 0 || buffer.ReadOffset * 2 < buffer.Bytes.capacity()) return;
    buffer.Bytes.erase(buffer.Bytes.begin(), buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(buffer.ReadOffset));
    buffer.ReadOffset = 0;
}

}  // namespace

ChannelGroupingShared::ChannelGroupingShared() = default;
ChannelGroupingShared::~ChannelGroupingShared() = default;

File_ChannelGrouping::File_ChannelGrouping() {
    ParserLabel = u"ChannelGrouping";
    StreamIdPath.ParserIds[0] = 167;
    StreamIdPath.Widths[0] = 0;
    IsElementaryInput = true;
}

File_ChannelGrouping::~File_ChannelGrouping() = default;

void File_ChannelGrouping::PrepareInput() {
    Refused_ = SampleSize == 0 || ChannelTotal == 0 || ChannelTotal > kMaxChannels || ChannelPosition >= ChannelTotal ||
               (Shared && Shared->Channels.size() != ChannelTotal);
    if (!Refused_ && !Shared) {
        // The buffers grow with what they hold: a file of many tracks of a few bytes each
        // must not hold tens of KiB per track.
        Shared = std::make_shared<ChannelGroupingShared>();
        Shared->SamplingRate = SamplingRate;
        Shared->WordPairSize = SampleSize * ChannelTotal;
        Shared->Channels.resize(ChannelTotal);
        CurrentElementCode = kAll;
        Shared->StarterPath = StreamIdPath;
        Shared->StarterFileSize = TotalFileSize;
    }
    MarkAccepted();
}

File_Aes3& File_ChannelGrouping::SharedParser() {
    ChannelGroupingShared& s = *Shared;
    if (!s.Parser) {
        s.Parser = std::make_unique<File_Aes3>();
        s.Parser->ContainerSampleRate = s.SamplingRate;
        s.Parser->WordPairSize = s.WordPairSize;
        // Started as the instance that opened the group would have started it when it
        // opened: under that instance's place in the stream path. Whichever instance
        // brings the first words, the parser's streams are the same.
        const StreamIdPathRecord own = StreamIdPath;
        const uint64_t code = CurrentElementCode;
        StreamIdPath = s.StarterPath;
        CurrentElementCode = kAll;
        StartSubParser(s.Parser.get(), s.StarterFileSize);
        StreamIdPath = own;
        CurrentElementCode = code;
    }
    return *s.Parser;
}

void File_ChannelGrouping::ResetAfterSeek() {
    if (Shared && Shared->Parser && !Shared->Parser->StatusBits[IsFinished]) Shared->Parser->DropSyncAfterSeek();
    CopiedBytes = 0;
}

void File_ChannelGrouping::ParseBufferChunk() {
    const uint64_t length = BufferLength - BufferCursor;
    if (Refused_ || !Shared || Shared->IsPlainPcm) {
        CopiedBytes = 0;
        ElementCursor = ElementLength;
        FramesInChunk += BuffersBeforeDecision + 1;
        BuffersBeforeDecision = 0;
        if (!StatusBits[IsFilled]) FinishEarlyIfQuick();
        return;
    }
    ChannelGroupingShared& s = *Shared;
    if (length == CopiedBytes) {
        // A parser not made yet holds nothing.
        File_Aes3* held = s.Parser.get();
        if (held != nullptr && held->HeldBytes != 0 && !held->StatusBits[IsFinished]) FeedSubParser(held, nullptr, 0);
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    if (length > CopiedBytes && !s.IsGrouped) ++BuffersBeforeDecision;
    ChannelBuffer& mine = s.Channels[ChannelPosition];
    if (length > CopiedBytes) {
        const uint8_t* from = BufferData + BufferCursor + CopiedBytes;
        mine.Bytes.insert(mine.Bytes.end(), from, from + (length - CopiedBytes));
    }
    CopiedBytes = s.IsGrouped ? 0 : length;

    uint64_t shortest = kAll, longest = 0;
    for (const ChannelBuffer& channel : s.Channels) {
        shortest = std::min(shortest, channel.Unread());
        longest = std::max(longest, channel.Unread());
    }
    const uint64_t words = shortest / SampleSize;
    if (words != 0) {
        s.AnyInterleaved = true;
        s.Merged.Bytes.reserve(s.Merged.Bytes.size() + words * SampleSize * s.Channels.size());
        for (uint64_t w = 0; w < words; ++w) {
            for (ChannelBuffer& channel : s.Channels) {
                const uint8_t* word = channel.Bytes.data() + channel.ReadOffset;
                s.Merged.Bytes.insert(s.Merged.Bytes.end(), word, word + SampleSize);
                channel.ReadOffset += SampleSize;
            }
        }
    }
    if (s.Merged.Unread() != 0 && !(s.Parser && s.Parser->StatusBits[IsFinished])) {
        File_Aes3& parser = SharedParser();
        parser.CurrentTiming = NextTiming.DecodeTime != FrameTiming::kNoValue ? NextTiming : CurrentTiming;
        FeedSubParser(&parser, s.Merged.Bytes.data() + s.Merged.ReadOffset, s.Merged.Unread());
        s.Merged.ReadOffset = s.Merged.Bytes.size();
    }
    // Not made yet: not fed, so neither accepted nor finished.
    const File_Aes3* parser = s.Parser.get();
    const bool parserFinished = parser != nullptr && parser->StatusBits[IsFinished];

    if (!s.IsGrouped) {
        if (!StatusBits[IsFilled] && parser != nullptr && parser->StatusBits[IsAccepted]) {
            // Accepted on a burst: compressed; accepted as pass-through: plain PCM.
            if (!parser->PcmPassThrough) {
                s.IsGrouped = true;
                if (s.FirstAcceptedPosition == kAll) s.FirstAcceptedPosition = ChannelPosition;
                CopiedBytes = 0;
                MarkFilled();
            } else {
                s.IsPlainPcm = true;
            }
        } else if (!s.AnyInterleaved && BuffersBeforeDecision >= 2) {
            // The other track delivers nothing to pair with.
            s.IsPlainPcm = true;
        }
        if (!s.IsGrouped && longest - shortest > kMaxChannelLead) s.IsPlainPcm = true;
    }
    if (s.IsGrouped) {
        // A track that stopped: what the others hold beyond the limit can never be paired.
        for (ChannelBuffer& channel : s.Channels) {
            if (channel.Unread() > shortest - words * SampleSize + kMaxChannelLead) {
                channel.ReadOffset = channel.Bytes.size() - kMaxChannelLead;
            }
        }
    }
    if (s.IsGrouped || s.IsPlainPcm) {
        ElementCursor = ElementLength;
        if (s.IsPlainPcm) CopiedBytes = 0;
    } else {
        ElementStack[ElementDepth].CutByBufferEnd = true;
    }
    if (parserFinished && !StatusBits[IsFinished] && !NeverStopEarly) FinishEarlyIfQuick();
    for (ChannelBuffer& channel : s.Channels) Compact(channel);
    Compact(s.Merged);
    if (s.IsPlainPcm) {
        // Nothing more is interleaved: the held words are dropped.
        for (ChannelBuffer& channel : s.Channels) {
            channel.Bytes.clear();
            channel.Bytes.shrink_to_fit();
            channel.ReadOffset = 0;
        }
    }
}

bool File_ChannelGrouping::FinishesAsPlainPcm() const {
    if (!StatusBits[IsAccepted] || StatusBits[IsFilled] || StatusBits[IsFinished]) return false;
    if (ByteOrder == 'B' || ByteOrder == 'L') return false;
    // A finish at full speed also gives the bytes parsed as the stream size.
    if (ParseSpeedSetting == 1.0f && BytesParsedTotal != 0) return false;
    if (Shared && Shared->IsGrouped) return false;
    const File_Aes3* parser = Shared && !Refused_ ? Shared->Parser.get() : nullptr;
    return parser == nullptr || !parser->StatusBits[IsAccepted] || parser->PcmPassThrough;
}

void File_ChannelGrouping::CompleteStreamFields() {
    File_Aes3* parser = Shared && !Refused_ ? Shared->Parser.get() : nullptr;
    const bool compressed = parser != nullptr && parser->StatusBits[IsAccepted] && !parser->PcmPassThrough;
    if (compressed) {
        if (!Shared->IsGrouped) return;
        FillFieldByName(Stream_General, 0, "Format", WideText(u"ChannelGrouping"), true);
        if (Shared->FirstAcceptedPosition != ChannelPosition) return;
        parser->MarkFilled();
        MergeAllStreams(parser);
        return;
    }
    FillFieldByName(Stream_General, 0, "Format", WideText(u"PCM"), true);
    const uint64_t pos = AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, pos, "Format", WideText(u"PCM"));
    FillFieldByName(Stream_Audio, pos, "Codec", WideText(u"PCM"));
    FillFieldByName(Stream_Audio, pos, "BitRate_Mode", WideText(u"CBR"));
    if (ByteOrder == 'B' || ByteOrder == 'L') {
        FillFieldByName(Stream_Audio, pos, "Format_Settings_Endianness", WideText(ByteOrder == 'B' ? u"Big" : u"Little"));
    }
}

void File_ChannelGrouping::FinalizeStreamFields() {
    if (!Shared || Refused_ || !Shared->IsGrouped || Shared->FirstAcceptedPosition != ChannelPosition) return;
    File_Aes3* parser = Shared->Parser.get();
    if (parser == nullptr || parser->StatusBits[IsFinished]) return;
    FinishSubParserAtEnd(parser);
}

}  // namespace LumoraLib
