// File_MpegPs: MPEG-1 system streams, MPEG-2 program streams (DVD-Video VOB and HD DVD EVOB
// files included) and bare PES streams; also the PES payload of one transport stream PID,
// for which File_MpegTs runs one instance.
//
// The parser describes no elementary stream itself: for every stream id (and every private
// stream 1 sub-stream and extension stream id) it creates candidate sub-parsers, feeds them
// the packet payloads, keeps the one that recognises the data and merges its streams at
// the end, adding identifiers, delays and durations from the packet time stamps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct SlConfig;

// One stream id, private sub-stream or extension stream.
struct MpegPsStream {
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
    struct TimeStamp {
        uint64_t FilePos = kNone;
        uint64_t Value = kNone;  // 90 kHz units
    };
    struct TimeStampPair {
        TimeStamp Pts;
        TimeStamp Dts;
    };

    StreamKind Kind = Stream_None;  // kind of the first output stream made from the record
    uint64_t Pos = 0;               // its position within that kind
    uint8_t StreamType = 0;         // ISO/IEC 13818-1 stream_type; 0 = unknown
    // Candidates; after recognition only the winner remains.
    std::vector<std::unique_ptr<File__Analyze>> Parsers;
    TimeStampPair TimeStampStart;
    TimeStampPair TimeStampEnd;  // unwrapped past 33 bits
    uint64_t ParsersCreated = 0;
    bool SearchingPayload = false;
    bool SearchingTimeStampStart = false;
    bool SearchingTimeStampEnd = false;
    bool CountedAsFilled = false;  // the winner was counted off its pending counter

    File__Analyze* First() const { return Parsers.empty() ? nullptr : Parsers.front().get(); }
};

class File_MpegPs : public File__Analyze {
public:
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
    // 2^33: the wrap of the 90 kHz time stamps.
    static constexpr uint64_t kTimeStampWrap = 0x200000000ULL;
    static constexpr uint8_t kNotAnnounced = 0xFF;
    // Pending-counter classes.
    enum Counter : int { kVideo = 0, kAudio, kPrivate1, kPrivate2, kExtension, kSl, kCounterCount };

    File_MpegPs();
    ~File_MpegPs() override;

    // ---- Set by the transport stream parser before the first byte ----
    bool IsPesStream = false;
    uint8_t TsStreamType = 0;
    uint8_t TsDescriptorTag = 0;
    uint32_t TsProgramFormatIdentifier = 0;
    uint32_t TsFormatIdentifier = 0;
    uint8_t MpegVersion = 0;  // 0 unknown, 1 MPEG-1 packet headers, 2 MPEG-2 PES headers
    bool SearchingTimeStampStart = true;
    std::unique_ptr<File__Analyze> TsSubParser;  // an SL stream's parser, taken by id 0xFA
    std::shared_ptr<SlConfig> SlSettings;

    // ---- Read back by the transport stream parser ----
    bool HasTimeStamps = false;
    // Every id whose first time stamps were recorded has its last ones as well (after a jump
    // they come from what was read since).
    bool HasEndTimeStamps() const;
    // True while the payload of a packet is read across chunks: the next chunk begins with
    // that payload, which the chunk step reads, so it may be fed with
    // FeedWholeChunkToSubParser (the sync check on no bytes does nothing here).
    bool ReadsPacketPayload() const { return !Streams.empty() && (PendingPayloadBytes != 0 || UnboundedPacketPending); }

    // ---- State ----
    uint8_t PrivateSubId = 0;
    uint64_t PrivateSubHeaderLength = 0;
    bool PrivateSubIdReliable = false;
    uint8_t PendingCounters[kCounterCount] = {0, 0, 0, 0, 0, 0};
    uint32_t ProgramMuxRate = 0;
    // Empty until the first sync point, then 256 records each.
    std::vector<MpegPsStream> Streams;
    std::vector<MpegPsStream> PrivateStreams;
    std::vector<MpegPsStream> ExtensionStreams;
    uint8_t CurrentStreamId = 0;
    uint64_t ScanDistance = 0x800000;
    uint8_t StreamIdExtension = 0x55;
    bool UnboundedPacketPending = false;
    uint32_t PendingPayloadBytes = 0;
    // The payload being fed continues a packet begun in an earlier buffer.
    bool InContinuation = false;
    bool SystemHeaderBoundsTaken = false;

    // Shared helpers, public for the tests.
    // The next 00 00 01 xx (xx >= 0xB9) at or after `from`, passing positions that cannot
    // begin one; returns the position (at most `length`). `found` tells whether a whole
    // start code lies there.
    static uint64_t ScanToSystemStartCode(const uint8_t* data, uint64_t length, uint64_t from, bool& found);
    // The value after wrap-around unwrapping against the last one (both 90 kHz units).
    static uint64_t UnwrapTimeStamp(uint64_t value, uint64_t last);
    // The span between two 90 kHz values (the end may have wrapped once); kNone when the
    // span is negative.
    static uint64_t TimeStampSpan(uint64_t start, uint64_t end);
    static uint64_t AudioAfterLastTimeStamp(const File__Analyze* parser, uint64_t end);

protected:
    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    uint64_t TakeDuplicateBytesAt(uint64_t outputIndex) override;
    uint64_t TakeDuplicateBytesNamed(const WoxLib::WideText& target) override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    void ConcludeBufferPass() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    bool ShouldRestoreSavedPath() override;

private:
    // Packet layer.
    bool SkipUnwantedPackets();
    bool SizeToNextStartCode();
    bool ReadPesLength(uint8_t id);
    void ReadMpeg1PacketHeader(uint8_t id, uint64_t available);
    void ReadMpeg2PesHeader(uint8_t id, uint64_t available);
    void ApplyTimeStamp(uint8_t id, uint64_t value, bool isDts, bool clearStartSearch, bool record);
    void ReadPackHeader();
    void ReadSystemHeader();

    // Payload routing.
    void RouteBody();
    void ReadProgramStreamMap();
    void ReadPrivateStream1();
    bool DetectPrivateSubId();
    File__Analyze* CreateAudioOrPrivateParser();
    void ReadPrivateStream2();
    void ReadHdvAuxAudioDate();
    void ReadAudioStream();
    void ReadVideoStream();
    void ReadSlStream();
    void ReadExtensionStream();
    void SkipSlPacketHeader();
    void FirstPacketOfBarePes(MpegPsStream& record, Counter counter);
    void AcceptProgramStream();
    void StartParsers(MpegPsStream& record);
    void FeedRecordParsers(MpegPsStream& record, Counter counter);
    void CountDown(Counter counter);

    // Fields.
    uint64_t FillRecordStreams(uint64_t id, MpegPsStream& record, int table);
    void ExtendVideoToTimeStamps(const MpegPsStream& record, uint64_t position);
    void FinishRecordStreams(uint64_t id, MpegPsStream& record, int table);
    MpegPsStream* Table(int table) {
        return table == 0 ? Streams.data() : table == 1 ? PrivateStreams.data() : ExtensionStreams.data();
    }

    // Finishing accumulators.
    int64_t BitRateSum = 0;
    uint64_t LongestDuration = 0;
    // The file offset of the current packet's start code.
    uint64_t PacketFileOffset = 0;
};

File__Analyze* CreateFileMpegPs();

}  // namespace LumoraLib
