// File_MpegTs: MPEG-2 transport streams in three packet layouts: plain 188-byte packets,
// 192-byte packets with a 4-byte prefix (Blu-ray "BDAV") and 204-byte packets with 16 bytes
// after each packet. This layer recognises the stream, keeps packet sync, reads packet
// headers with their PCRs, and walks over every packet nobody is waiting for without
// handing it to the element loop.
//
// It is the first parser every probed input meets, so turning other data away is cheap:
// one byte compare per position, eight only where a 0x47 sits, and a refusal once the
// scan has passed 64 KiB without eight packets in a row.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_duplicate.h"
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

class File_MpegTs : public File__Duplicate {
public:
    static constexpr uint64_t kPacketBodySize = 188;
    // The creator may set at most this many bytes before or after each packet.
    static constexpr uint64_t kMaxPacketExtraSize = 4096;
    // 2^33 x 300: where a program clock reference wraps, in 27 MHz ticks.
    static constexpr uint64_t kPcrWrap = 0x25800000000ULL;
    // Bytes scanned without finding packets after which the input is refused.
    static constexpr uint64_t kGiveUpOffset = 65536;
    // Bytes of the end of the file that the end scan reads at most.
    static constexpr uint64_t kEndScanSize = 33554432;
    // The end scan first reads this much of the end of the file. Only the last time stamps
    // and PCRs are wanted there, and they are the last ones of the file however much is read,
    // as long as every stream shows one: a stream that shows none has the scan read again
    // from four times as far back, up to the end scan size.
    static constexpr uint64_t kFirstEndScanSpan = 2097152;

    File_MpegTs();
    ~File_MpegTs() override;

    // Set by the creator before the first byte is fed: 4 for BDAV, 16 for the 204-byte
    // layout, else 0.
    uint64_t PacketPrefixSize = 0;
    uint64_t PacketSuffixSize = 0;
    // 188 + prefix + suffix; set by the file-header test.
    uint64_t PacketSize = kPacketBodySize;

    // The packet at the cursor.
    uint16_t CurrentPid = 0;
    uint8_t CurrentScrambling = 0;  // byte 3 & 0xC0; nonzero = scrambled
    bool CurrentPayloadUnitStart = false;

    // Null until the first sync point.
    std::unique_ptr<MpegTsMultiplexState> Multiplex;

    uint64_t BeginScanLimit = 0;
    uint64_t EndScanSize = kEndScanSize;
    uint64_t EndScanSpan = 0;  // what the end scan reads now; 0 before the jump
    // The limits the scans always had, before the quick read shortened them: kept once a
    // stream's parser counts every frame it is given (CountsFramesRead).
    uint64_t FullBeginScanLimit = 0;
    uint64_t FullEndScanSize = 0;
    bool KeepsFullSpans = false;
    bool DurationEndedBeginScan = false;
    uint64_t MaxScanDurationTicks = kNone;
    bool ForceStreamDisplay = false;
    bool AtFileBeginning = true;
    bool DurationsFromTimeStamps = false;  // set when finishing: the streams' spans are known
    bool TraceFirstTimeSectionOnly = false;

    // Duplication: requests from the per-file configuration, the bytes a target received.
    bool HandleDuplicateRequest(const WoxLib::WideText& request) override;
    void ApplyOptionChange() override;
    uint64_t TakeDuplicateBytesAt(uint64_t index) override;
    uint64_t TakeDuplicateBytesNamed(const WoxLib::WideText& target) override;

protected:
    bool CheckLeadingSignature() override;
    void SetUpAcceptedStreams() override;
    bool FindSync() override;
    void InitAfterFirstSync() override;
    bool ConfirmSync() override;
    void ReadElementHeader() override;
    // The payload of a packet the walk stopped at: sections to a table parser per section,
    // PES packets to the PID's program stream parser.
    void ReadElementBody() override;
    void RefreshStreamFields() override;
    void FinalizeStreamFields() override;
    // After each buffer: once every announced stream and program map is known, or the begin
    // scan is used up, the description is filled; below ParseSpeed 1 the parser then jumps
    // to the end scan.
    void ConcludeBufferPass() override;

    // Copies a packet (the whole packet of the layout) to the duplication targets of its
    // PID, rewriting the program association and program map tables on the way.
    void WriteDuplicatePacket(const uint8_t* packet, uint64_t size);

    // The PCR of a packet header whose adaptation field has PCR_flag set, in 27 MHz ticks.
    static uint64_t ReadPcr(const uint8_t* packet);
    // Records a PCR found in the packet at the buffer cursor.
    void ApplyPcr(MpegTsStream& stream, uint64_t pcr);

private:
    void RoutePesPacket(MpegTsStream& stream);
    void RouteTablePacket(MpegTsStream& stream);
    // The PES parser of a PID, told what the tables know of it.
    void KeepUnknownStreamType(MpegTsStream& stream);
    void StartPesParser(MpegTsStream& stream, const MpegTsProgram* program, bool trust);
    void FeedPesParser(MpegTsStream& stream);
    // A section read to its end: its table parser goes, what it changed is described.
    void ConcludeTable(MpegTsStream& stream);
    // Output streams of table versions that dropped them.
    void RemoveDroppedStreams();
    // Refresh requests, each with IsUpdated: PCR durations, the end time, menus, streams.
    void Request(int bit);

    void RefreshStreams();
    void DescribePid(uint16_t pid, bool displayAll);
    // The captions a PID's video stream carries, as Text streams after its Video stream.
    void DescribeCaptions(const MpegTsStream& stream, File__Analyze& parser, uint64_t video);
    void DescribeProgram(uint16_t number, MpegTsProgram& program, const MpegTsTransportStream& current, bool displayAll);
    void RefreshPcrDurations();
    void RefreshTimeStampDurations();
    bool SpanOfStreams(const std::vector<uint16_t>& pids, double& begin, double& end);
    void RefreshMenus();
    // The Menu stream of a program, made in program_number order when it has none.
    uint64_t EnsureMenuStream(uint16_t number, MpegTsProgram& program);
    // Replaces the entries between the begin and end position fields of a stream.
    void FillEpgRange(StreamKind kind, uint64_t position, const char* beginField, const char* endField,
                      const std::map<WoxLib::WideText, WoxLib::WideText>& entries);
    // Neither a program association nor a program map table within the begin scan.
    void RestartWithoutTables();
    // What the begin scan measured of the end of the stream is measured again by the end scan.
    void PrepareEndScan();
    // At the end of the file in the end scan: read again from farther back while a stream
    // misses what the end scan is for.
    void ConcludeEndScan();
    // Every PID with a first PCR has its last one, every PES PID with time stamps its last ones.
    bool EndScanFoundEverything() const;
    MpegTsTransportStream* CurrentTransportStream();

    // The section-start test of the walk for a table PID whose payload starts in this
    // packet. 1: parse the packet, 0: skip it, -1: stop the walk here.
    int TestSectionStart(MpegTsStream& stream, const uint8_t* packet);
    // No service information is awaited any more by the begin scan.
    bool ServiceInformationDone() const;
    // A stream counts the frames read: the begin and end scans read what they always read.
    void KeepFullSpans();
};

// Constructor functions for the parser registry: the plain 188-byte layout, BDAV (4-byte
// prefix) and 188+16 (16-byte suffix). The caller owns the parser.
File__Analyze* CreateFileMpegTs();
File__Analyze* CreateFileMpegTsBdav();
File__Analyze* CreateFileMpegTs188Plus16();

}  // namespace LumoraLib
