// DvDifAnalysis: the frame-by-frame judgement of a DV stream.
//
// File_DvDif owns one of these (its member Analysis) and uses its framing values Dsf, DsfValid
// and DseqPrevious as its own. With the per-file option "File_DvDif_Analysis" set, the parser
// hands every buffer of the synchronised stream to ScanBlocks, which reads the few bytes that
// matter in each 80-byte DIF block and, at each frame start, evaluates the frame that just ended
// (AnalyseFrame): continuity of time code, recording date/time and arbitrary bits, REC marks,
// video error concealment (STA), audio error codes, null blocks and stts fluctuations. Each
// evaluated frame goes to the event receiver as a DvFrameEvent; without a receiver the frame's
// report line is collected instead. At the end FinalizeAnalysis turns the counters into the
// summary fields.
//
// Use by the parser:
//   1. Once the stream is accepted as DV, call BeginScan(); ScanBlocks does nothing before it,
//      so bytes that were never recognised as DV are never judged. Hand the first buffer from
//      the synchronised offset (the first block of the frame the sync search found) so that
//      frame 0 is the stream's first frame.
//   2. For every buffer: ScanBlocks(data, size, cursor, config, bufferFileOffset, fileSize).
//      It consumes whole blocks by moving `cursor` and leaves a partial block (or, while it
//      searches for the block pattern again, the bytes not yet tested) for the next call;
//      the caller keeps those bytes and hands them again at the front of the next buffer.
//   3. After a seek: LoseBlockPosition(), so the scan finds the block pattern again.
//   4. At the finish, with the parser marked finished: AnalyseFrame(config, true) for the last
//      frame, then FinalizeAnalysis(config) and write the pairs it returns into Video stream 0.
//
// Frames follow the stream's structure, not each block's word for it: every block's ID must match
// the position the block order gives it in its DIF sequence (150 blocks, the sequence's Dseq, FSC
// and FSP taken from its subcode and first VAUX blocks). A block whose ID does not, among blocks
// that are where the order puts them (one of the next eight is), is a damaged block of its frame:
// it is read as the block of its place (a damaged header still starts its frame), its arbitrary
// bits aside, and counted with the null and extra blocks. A block whose own ID and the next
// block's agree on another place means blocks were lost (a transfer that dropped a packet): the
// scan goes on from there, on the block grid. Only when neither holds (the stream lost or gained
// bytes) does it search byte by byte for the start of a DIF sequence (eight blocks header,
// subcode 0-1, VAUX 0-2, audio 0, video 0 of one sequence, one of them possibly damaged).
// Each of these decisions waits until the bytes it looks at are all there (a whole sequence at
// its start, the eight blocks after a mismatch), holding what it has to wait on, so the result
// does not depend on how the stream is cut into buffers; the last frame's evaluation reads what
// is still held with what there is.
//
// Percentages are of the blocks a frame holds: 1620 video and 54 audio blocks per channel for
// 625/50, 1350 and 45 for 525/60, twice that for streams with two DIF channels (FSC set), whose
// counts cover the blocks of both channels.
//
// Recording dates and times the packs cannot mean (month 0, day 32, year byte beyond 99, 25:00,
// minute 60 and so on) read as absent for the frame; a frame number past the frame rate reads
// as "no frame number". So the record's bit fields never overflow and the texts are digits.
//
// Not thread-safe: one analysis belongs to one parser on one thread. The per-file configuration
// is read and written under its own lock (the progress, an atomic, without it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "parsers/dv/dv_bus_packets.h"
#include "parsers/dv/dv_frame_event.h"
#include "parsers/dv/stts_range.h"
#include "util/wide_text.h"

namespace LumoraLib {

class FileConfig;

// A time code or a recording time, binary (decoded from BCD).
struct DvTimeValue {
    uint8_t Frames = 0xFF;
    uint8_t Seconds = 0xFF;
    uint8_t Minutes = 0xFF;
    uint8_t Hours = 0xFF;
    uint8_t DropFrame = 0;  // time code only
    bool Incoherent = false;
    bool Valid = false;
};

struct DvRecDate {
    uint8_t Day = 0xFF;
    uint8_t Month = 0xFF;
    uint8_t Year = 0xFF;  // two digits
    bool Incoherent = false;
    bool Valid = false;
};

struct ArbitraryBitRecord {
    std::array<uint64_t, 16> Counts{};  // video blocks per 4-bit value
    uint8_t Value = 15;                 // 15 = none
    bool Inconsistent = false;
    bool Valid = false;

    void Reset() { *this = ArbitraryBitRecord(); }
};

// A continuity run of frames: from a start to the next time-code or recording-time break.
struct AnalysisRange {
    uint64_t StartFrame = ~static_cast<uint64_t>(0);
    WoxLib::WideText StartRecTimeText;
    WoxLib::WideText StartTimeCodeText;
    WoxLib::WideText StartRecDateText;
    uint64_t EndFrame = ~static_cast<uint64_t>(0);  // exclusive
    // Absolute time of StartFrame: frames of a 625/50 and a 525/60 part each last their own time.
    uint64_t StartAbsoluteMs = 0;
    WoxLib::WideText EndRecTimeText;
    WoxLib::WideText EndTimeCodeText;
    WoxLib::WideText EndRecDateText;
};

// One summary field: name and value, written into Video stream 0 with the options "N NT".
using DvSummaryField = std::pair<WoxLib::WideText, WoxLib::WideText>;

class DvDifAnalysis {
public:
    static constexpr size_t kBlockSize = 80;
    // Bytes the sequence-start search needs at once.
    static constexpr size_t kSyncPatternSize = 8 * kBlockSize;

    DvDifAnalysis() = default;
    DvDifAnalysis(const DvDifAnalysis&) = delete;
    DvDifAnalysis& operator=(const DvDifAnalysis&) = delete;
    DvDifAnalysis(DvDifAnalysis&&) = default;
    DvDifAnalysis& operator=(DvDifAnalysis&&) = default;

    // Back to the state of construction (the stts ranges are dropped too).
    void Reset() { *this = DvDifAnalysis(); }

    // The stream has been accepted as DV: the scan may run from now on. `bytesBefore`: bytes of
    // the stream before the first one handed to the scan, passed over by the recognition (a
    // first frame whose start was damaged or lost).
    void BeginScan(uint64_t bytesBefore = 0) {
        ScanBegun = true;
        SearchingPattern = true;
        FrameSkippedBytes = bytesBefore;
    }
    bool HasScanBegun() const { return ScanBegun; }
    // The input jumped (seek): the next blocks are checked against the pattern again; the bytes
    // held from before the jump are dropped.
    void LoseBlockPosition() {
        SearchingPattern = true;
        HeldLength = 0;
        Packets.End();
        Unpacked.clear();
    }
    // A container packet ended: when what is held does not end on a block boundary (a packet
    // that is not whole blocks), it is read with what there is and the next packet's blocks
    // are looked for afresh, instead of cut blocks being joined across packets.
    bool HoldsCutBlock() const {
        return !Unpacked.empty() || (HeldLength != 0 && (SearchingPattern || HeldLength % kBlockSize != 0));
    }
    void EndCutPacket(FileConfig& config);
    // A container completed the frame's last block, cut short, with filler bytes (to keep the
    // block grid): that block counts with the blocks the frame lacks.
    void NoteCompletedBlock() { ++CompletedBlockCount; }
    // Bytes from the scan's cursor to the start of the next DIF sequence (0 when a sequence
    // starts there); false while the scan searches the block pattern.
    // The bytes held for a later decision count as read.
    bool BytesToSequenceStart(uint64_t& bytes) const {
        // (In bus packets, the bytes read are not the blocks scanned.)
        if (!ScanBegun || SearchingPattern || Packets.Active()) return false;
        constexpr uint64_t kSequence = 150u * uint64_t{kBlockSize};
        const uint64_t toStart = ExpectedBlockPosition == 0 ? 0 : (150u - ExpectedBlockPosition) * uint64_t{kBlockSize};
        bytes = (toStart + kSequence - HeldLength % kSequence) % kSequence;
        return true;
    }

    // Scans data[cursor, size). Returns false, with the cursor untouched, when the scan has not
    // begun (BeginScan) or the option "File_DvDif_Analysis" is off (read once, then latched).
    // Otherwise consumes the bytes (what a decision still waits on is held here, at most a
    // sequence and a few blocks, and read in front of the next call's bytes; a block cut by the
    // end of the bytes is left to the caller, to hand again in front of the next ones) and writes the
    // progress (bufferFileOffset + cursor) / fileSize into config.Progress; fileSize 0 or all
    // bits set (unknown) leaves the progress alone.
    bool ScanBlocks(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config,
                    uint64_t bufferFileOffset, uint64_t fileSize);

    // Evaluates the frame that just ended and primes the next one. The first call (at the first
    // frame start) only primes. parserFinished marks the last frame (finish): the bytes still
    // held are read first, with what there is. `next` and
    // `nextSize` are the bytes at the cursor after the frame (the block that starts the next
    // frame); none at the finish.
    void AnalyseFrame(FileConfig& config, bool parserFinished, const uint8_t* next = nullptr,
                      size_t nextSize = 0);

    // Summary fields, in writing order: "Errors_Stats_Begin", "Errors_Stats_03", "Errors_Stats_05",
    // "Errors_Stats_09", "Errors_Stats_10", "Errors_Stats", "Errors_Stats_End_03",
    // "Errors_Stats_End_05", "Errors_Stats_End", "FrameCount_Speed". Empty when the analysis is
    // off. Reads the library option "verbosity". Call once, after the last AnalyseFrame.
    std::vector<DvSummaryField> FinalizeAnalysis(FileConfig& config);

    // ----- Framing values shared with the parser -----
    bool Dsf = false;       // false 525/60, true 625/50 (from the first header block)
    bool DsfValid = false;  // a header block was read
    uint8_t DseqPrevious = 0;

    // ----- Analysis state: stream scope -----
    bool AnalysisOn = false;
    bool StaCountingOn = false;
    bool VauxSourceSeen = false;
    bool Video50 = false;
    uint8_t VideoStype = 0xFF;  // STYPE of that first VAUX source pack (24: 720-line DVCPRO HD)
    uint8_t AudioQuantization = 0xFF;
    bool AudioFsc = false;
    bool Audio50 = false;
    uint8_t ChannelsPresent = 0;  // bit per channel
    uint8_t ChannelHasValidData = 0;  // bit per channel
    bool TimeCodeNonZeroSeen = false;
    bool ArbitraryBitsNonZeroSeen = false;

    // ----- Frame scope -----
    bool FrameHasData = false;
    // Blocks of the frame in progress, null and excess blocks included: null blocks start a
    // frame of their own only once the frame holds all the blocks its system gives it.
    uint64_t FrameBlockCount = 0;
    // The frame's own system (a tape may join 625/50 and 525/60 recordings): the 50/60 bit and
    // STYPE of the source pack byte most of its VAUX source packs carry (FrameVauxSource, a
    // running majority: its votes are the packs for it less those against), else the DSF bit
    // most of its header blocks carry (FrameDsfVotes: set less clear; a tie takes the first's).
    bool FrameHeaderSeen = false;
    bool FrameDsf = false;
    int32_t FrameDsfVotes = 0;
    bool FrameVauxSourceSeen = false;
    uint8_t FrameVauxSource = 0;
    uint32_t FrameVauxSourceVotes = 0;
    bool FrameVideo50 = false;
    uint8_t FrameVideoStype = 0xFF;
    DvTimeValue TimeCode;
    DvTimeValue TimeCodePrevious;
    DvTimeValue TimeCodeExpected;
    DvTimeValue RecTime;
    DvTimeValue RecTimeNext;
    DvTimeValue RecTimePrevious;
    DvRecDate RecDate;
    bool SourceControlSeen = false;
    bool RecStartBit = false;
    bool RecEndBit = false;
    uint64_t NullBlockCount = 0;
    std::array<uint64_t, 16> StaCounts{};
    bool StaCountsHasEntries = false;
    std::array<std::array<uint64_t, 16>, 4> AudioErrorCounts{};  // per DIF channel and Dseq
    bool AudioErrorCountsHasEntries = false;
    std::array<std::array<uint64_t, 16>, 8> NoAudioCounts{};
    bool NoAudioCountsHasEntries = false;
    // DIF channels (bit (FSP clear ? 2 : 0) + FSC) whose video and audio blocks this frame holds:
    // the percentages are of the blocks of the channels present.
    uint8_t FrameVideoChannels = 0;
    uint8_t FrameAudioChannels = 0;
    // Block positions (DIF channel, Dseq, position in the sequence) met in this frame. A block
    // at a position already met lies beyond the frame's blocks (a lost frame start merges two
    // frames): it is counted here, as DIF incoherency, and nowhere else.
    // A sequence (DIF channel x 16 + Dseq, 0-63) has a bit in each of three masks: its header
    // was met; all its other positions were met at once (a whole sequence read in one go, as
    // on most of a tape); some of its other positions were met one by one, each then with its
    // bit in the map. So a whole sequence marks and tests one bit, and the map is cleared only
    // after a frame that needed it.
    static constexpr size_t kBlockPositions = 4 * 16 * 150;
    std::array<uint64_t, (kBlockPositions + 63) / 64> BlockPositionsSeen{};
    uint64_t SequenceHeadersSeen = 0;
    uint64_t SequencesSeenWhole = 0;
    uint64_t SequencesSeenInPart = 0;
    uint64_t ExcessBlockCount = 0;
    // Blocks of the frame whose ID was damaged (read as the block of their place), those of a
    // damaged stretch among them.
    uint64_t DamagedBlockCount = 0;
    // Bytes the scan passed over in this frame while it searched a sequence start (bytes slipped
    // in or out): they count with the frame's blocks where the frame size places a frame bound.
    // Bytes passed over once the frame had all its blocks are the next frame's
    // (SkippedPastFrame): bytes slipped in before its start.
    uint64_t FrameSkippedBytes = 0;
    uint64_t SkippedPastFrame = 0;
    // Blocks of the frame a container completed (NoteCompletedBlock).
    uint64_t CompletedBlockCount = 0;
    ArbitraryBitRecord ArbitraryBits;
    ArbitraryBitRecord ArbitraryBitsPrevious;
    ArbitraryBitRecord ArbitraryBitsExpected;
    bool FrameErrorLatch = false;
    bool FrameErrorNoArbitraryBitsLatch = false;

    // The system of the last frame that showed one, for a frame that shows none (a gap of null
    // blocks), and the most DIF channels one frame held.
    bool LastFrameSystemKnown = false;
    bool LastFrame50 = false;
    uint8_t LastFrameStype = 0xFF;
    uint64_t StreamDifChannels = 1;
    // Absolute times: frames since RateSegmentFrame all last 1000 / RateSegmentRate ms, and
    // RateSegmentMs is the time of that frame. Within one system the time of frame n is
    // n x 1000 / rate, as a stream of one system has always had it.
    double RateSegmentMs = 0;
    uint64_t RateSegmentFrame = 0;
    double RateSegmentRate = 0;

    // ----- Counters for the summary -----
    uint64_t AnalysedFrameCount = 0;
    uint64_t FramesWithVideoError = 0;
    uint64_t FramesWithTimeCodeIncoherency = 0;
    uint64_t FramesWithNullBlocks = 0;
    uint64_t FramesWithArbitraryBitInconsistency = 0;
    uint64_t FramesWithSttsFluctuation = 0;
    // Frames whose recording date or time packs disagree (error column 7).
    uint64_t FramesWithRecDateTimeIncoherency = 0;
    std::array<uint64_t, 8> FramesWithAudioError{};
    uint64_t FramesWithError = 0;
    uint64_t FramesWithErrorNoArbitraryBits = 0;
    std::array<uint64_t, 10> ColumnFrameCounts{};
    std::array<uint64_t, 16> StaTotals{};
    std::array<std::array<uint64_t, 16>, 8> AudioErrorTotals{};
    bool AudioErrorTotalsHasEntries = false;

    // ----- Texts and continuity -----
    std::vector<AnalysisRange> AnalysisRanges;
    WoxLib::WideText ReportLevel10, ReportLevel9, ReportLevel5, ReportLevel3;

    // ----- stts fluctuations (filled by the QuickTime/MPEG-4 parser before frames are fed) -----
    std::unique_ptr<SttsRangeList> SttsRanges;
    uint64_t SttsRangeCursor = 0;

private:
    struct FrameMarks;

    // Scans data[cursor, size) until a decision needs bytes beyond `size` (then the cursor is
    // where it waits) or all are read; `final`: no more bytes come, decide with these.
    void ScanSpan(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config, bool final);
    // ScanBlocks for bytes without bus packet headers: the held bytes, then data[cursor, size).
    // It stops where bus packets begin (PacketsBegan then), with the cursor on the first header
    // and the held bytes from it on unpacked into Unpacked.
    void ScanPlainBytes(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config);
    // Unpacked bytes no block was made of yet go behind the held ones (the input ends).
    void JoinUnpackedToHeld();
    // The unpacked blocks (Unpacked) scanned; a cut block stays at its front.
    void ScanUnpacked(FileConfig& config);
    // Bus packets begin at `b` (a header there, where a block of `position` of sequence `id`
    // was expected): whether the blocks behind it are in their places.
    bool PacketsBeginAt(const uint8_t* b, size_t left, uint8_t position, uint8_t id) const;
    // The block at `b`, at `position` of the sequence `id1` (byte 1 of its ID as the sequence
    // gives it), of section type `sct` (the place's, for a damaged ID).
    void ScanBlock(const uint8_t* b, size_t available, uint8_t position, uint8_t sct, uint8_t id1, FileConfig& config);
    void ScanSequenceHeader(const uint8_t* b, size_t available, uint8_t id1, FileConfig& config);
    void ScanVideoBlock(const uint8_t* b, uint8_t position, uint8_t id1, bool damaged);
    // Whether the block at `b` has the ID of `position` in sequence `id` (byte 1 without its
    // reserved bits); position 150 is the next sequence's header, of any sequence.
    static bool InPlace(const uint8_t* b, unsigned position, uint8_t id);
    // The place a block's own ID gives (0-149), or 150 when it gives none.
    static unsigned PlaceOf(const uint8_t* b);
    // Whether the block at `c` (three blocks), at `place` by its own ID, is followed by blocks
    // in their places.
    static bool Resumes(const uint8_t* c, unsigned place);
    // A frame's first sequence: Dseq 0, FSC clear, FSP set (byte 1 of its IDs, reserved bits 0).
    static constexpr uint8_t kFrameStartSequence = 0x04;
    void ReadSubcodeBlock(const uint8_t* b);
    // `Blocks` VAUX blocks in a row (1, or the 3 of a sequence).
    template <unsigned Blocks>
    void ReadVauxBlocks(const uint8_t* b);
    void ReadVauxPack(const uint8_t* p);
    // The three VAUX blocks of a sequence read at once (`dseq` is the sequence's).
    void ReadSequenceVaux(const uint8_t* b, uint8_t dseq);
    void ReadAudioBlock(const uint8_t* b, unsigned difChannel, uint8_t dseq);
    // Marks the position of a block of sequence `sequence` (DIF channel x 16 + Dseq) in the
    // frame's map; true when it was met already.
    bool PositionMetBefore(unsigned sequence, uint8_t position);
    // A whole DIF sequence at `s` (150 blocks) read at once, when every block's ID sits where
    // the layout puts it, all of one Dseq and DIF channel (the header may be a null block).
    // HeaderOnly: the header was read, but some of the other positions were met already in this
    // frame, so the rest must go block by block. NotInOrder: nothing was read.
    enum class SequenceRead { NotInOrder, HeaderOnly, Whole };
    SequenceRead ScanSequence(const uint8_t* s, size_t available, FileConfig& config);
    // Whether the blocks of the sequence at `s` whose IDs are out of their places (`out`, bits
    // by position) are damaged IDs among blocks in their places; `count` gets how many.
    static bool FindDamagedIds(const uint8_t* s, const std::array<uint64_t, 3>& out, uint64_t& count);
    // A frame repeats each pack many times: a pack whose bytes are those that set the value
    // already held changes nothing, and is passed over here, before any decoding.
    static uint32_t PackBytes(const uint8_t* pc) {
        return static_cast<uint32_t>(pc[0]) | static_cast<uint32_t>(pc[1]) << 8 | static_cast<uint32_t>(pc[2]) << 16 |
               static_cast<uint32_t>(pc[3]) << 24;
    }
    void ReadTimeCodePack(const uint8_t* pc) {
        if (!TimeCode.Valid || PackBytes(pc) != TimeCodePackBytes) DecodeTimeCodePack(pc);
    }
    void ReadRecDatePack(const uint8_t* pc) {
        if (!RecDate.Valid || PackBytes(pc) != RecDatePackBytes) DecodeRecDatePack(pc);
    }
    void ReadRecTimePack(const uint8_t* pc, bool fromSubcode) {
        if (!RecTime.Valid || PackBytes(pc) != RecTimePackBytes) DecodeRecTimePack(pc, fromSubcode);
    }
    void DecodeTimeCodePack(const uint8_t* pc);
    void DecodeRecDatePack(const uint8_t* pc);
    void DecodeRecTimePack(const uint8_t* pc, bool fromSubcode);
    bool IsStream50() const { return VauxSourceSeen ? Video50 : (DsfValid && Dsf); }
    // The system of the frame in progress: what most of its own VAUX source packs give, else
    // most of its own headers, else the last frame that showed one, else the stream's. (Its
    // packs or headers evenly split, some of them damaged, the frame goes on from the frame
    // before; the first header decides only a frame that follows none.)
    bool IsFrame50() const {
        if (FrameVauxSourceSeen && FrameVauxSourceVotes != 0) return FrameVideo50;
        if (FrameHeaderSeen && FrameDsfVotes != 0) return FrameDsfVotes > 0;
        if (LastFrameSystemKnown) return LastFrame50;
        if (FrameVauxSourceSeen) return FrameVideo50;
        if (FrameHeaderSeen) return FrameDsf;
        return IsStream50();
    }
    // Blocks read before the first frame start: a frame that lost its first packets or its first
    // sequence is still most of a frame, and frame 0, so that the frames after it keep their
    // numbers; a stream cut inside a frame begins with less, a fragment that is passed over, as
    // are null blocks alone (a gap before the tape).
    // Bytes passed over before the first sequence found (a first frame with only its last
    // sequences left) count with its blocks.
    bool LeadingBlocksAreFrame() const {
        return (FrameHeaderSeen || (FrameVideoChannels | FrameAudioChannels) != 0) &&
               2 * (FrameBlockCount + FrameSkippedBytes / kBlockSize) >= FrameBlocksExpected();
    }
    // A null block starts a frame only past the blocks of the frame before it (before the first
    // frame start: past those of a leading frame).
    bool NullBlockStartsFrame() const {
        return (AnalysedFrameCount != 0 || FrameHasData) && FrameBlockCount >= FrameBlocksExpected();
    }
    void NoteFrameHeader(const uint8_t* b) {
        if (!FrameHeaderSeen) {
            FrameHeaderSeen = true;
            FrameDsf = b[3] & 0x80;
        }
        FrameDsfVotes += (b[3] & 0x80) ? 1 : -1;
    }
    uint8_t FrameStype() const {
        if (FrameVauxSourceSeen) return FrameVideoStype;
        return LastFrameStype != 0xFF ? LastFrameStype : VideoStype;
    }
    // Blocks a whole frame of the frame's system holds (all its DIF channels).
    uint64_t FrameBlocksExpected() const;
    // Whether some position of sequence `sequence` (DIF channel x 16 + Dseq) was met in this frame.
    bool SequenceMet(unsigned sequence) const {
        return ((SequenceHeadersSeen | SequencesSeenWhole | SequencesSeenInPart) >> sequence) & 1;
    }
    // Whether the sequence `id` (byte 1 of its IDs without the reserved bits), entered at
    // `place`, belongs to a frame after this one: the tape's structure places the frame bound.
    // `s` and `available`: the bytes from the sequence's header when place is 0.
    bool NewFrameAt(uint8_t id, unsigned place, const uint8_t* s, size_t available) const;
    // Whether a frame's first header (`b`, `available` bytes) starts a frame: not when met again
    // soon (NewFrameAt), nor in a frame that holds only the damaged blocks just before it (the
    // frame a damaged stretch began, which is the header's).
    bool HeaderStartsFrame(const uint8_t* b, size_t available) const {
        if (SequenceMet(0)) return NewFrameAt(kFrameStartSequence, 0, b, available);
        return AnalysedFrameCount == 0 || DamagedBlockCount == 0 ||
               DamagedBlockCount + NullBlockCount != FrameBlockCount || FrameBlockCount >= FrameBlocksExpected();
    }
    // Reads the `blocks` blocks at data + cursor as a damaged stretch at the places the block
    // order gives them.
    void ScanStretch(const uint8_t* data, size_t size, size_t& cursor, size_t blocks, FileConfig& config);
    // Bytes the search for a sequence start passed over (FrameSkippedBytes, SkippedPastFrame).
    void NoteSkippedBytes(uint64_t bytes);
    // The sequence `id` is entered at `place` by a jump over lost or damaged blocks (`b`: its
    // block): a frame start when it belongs to the next frame.
    void EnterSequenceAt(const uint8_t* b, size_t available, uint8_t id, unsigned place, FileConfig& config);
    // Frames per second of the absolute times of a frame of this system; `timeCode` decides
    // between 30 and 29.97 in 525/60. 720-line streams carry twice the frames of their system,
    // each time code on two.
    double AbsoluteFrameRate(const DvTimeValue& timeCode, bool is50, uint8_t stype) const;
    // Absolute time of frame n, whose system gives `rate` frames per second.
    uint64_t AbsoluteMsOf(uint64_t n, double rate);
    void EvaluateFrame(FileConfig& config, bool parserFinished);
    void PrimeNextFrame(const uint8_t* next, size_t nextSize);
    AnalysisRange& FirstRangeFor(uint64_t n, const WoxLib::WideText& absoluteTimeText);
    void SplitContinuity(uint64_t n, uint64_t absoluteMs);
    // The error columns, each followed by a TAB, into `out` (a WideText, or the UTF-8 bytes
    // handed to the receiver: the texts are ASCII).
    template <class Text>
    void BuildColumnTexts(const FrameMarks& m, Text& out);
    void BuildReportLine(uint64_t n, const FrameMarks& m);

    // Block-order state of the scan.
    bool ScanBegun = false;
    bool SearchingPattern = true;       // the block position is unknown: look for a sequence start
    uint8_t ExpectedBlockPosition = 0;  // position (0-149) of the next block in its DIF sequence
    bool SequenceKnown = false;         // SequenceId holds the current sequence's
    uint8_t SequenceId = 0;             // its Dseq, FSC and FSP (byte 1 of its IDs, reserved bits 0)
    bool LastSequenceKnown = false;     // the sequence before the current one
    uint8_t LastSequenceId = 0;

    // Bytes a decision waits on, read in front of the next call's bytes: up to a sequence (judged
    // whole at its start) and the blocks after a mismatch.
    static constexpr size_t kHeldCapacity = 150 * kBlockSize + 16 * kBlockSize;
    std::unique_ptr<uint8_t[]> Held;
    size_t HeldLength = 0;

    // Bus packets kept by the capture (DvBusPackets): while they are read, their payloads are
    // collected in Unpacked and scanned from there. Looked for only where the blocks are not
    // in their places (never on a clean tape), and not inside unpacked bytes.
    DvBusPackets Packets;
    std::vector<uint8_t> Unpacked;
    bool ScanningUnpacked = false;
    bool PacketsBegan = false;  // the scan found bus packets: they are unpacked from its cursor

    // The bytes of the packs that set this frame's time code, recording date and time (while
    // the value is valid).
    uint32_t TimeCodePackBytes = 0;
    uint32_t RecDatePackBytes = 0;
    uint32_t RecTimePackBytes = 0;

    // The text of a time code, a recording date or a recording time as the report shows it, for
    // the frame that last carried a valid one ([0]) and for the one before it ([1]). It is made
    // from the value kept here when it is first read: most frames' texts never are.
    enum class ShownKind { TimeCode, RecDate, RecTime };
    struct ShownText {
        WoxLib::WideText Text;
        DvTimeValue Time;  // time code and recording time
        DvRecDate Date;
        bool Is50 = false;
        bool Pending = false;  // Text is still to be made from the value
        bool Held() const { return Pending || !Text.empty(); }
    };
    // [0] and [1] name the two slots by age, so that a new value takes the older slot in place
    // of moving both texts on every frame.
    struct ShownPair {
        std::array<ShownText, 2> Slots;
        uint8_t Latest = 0;
        ShownText& operator[](size_t age) { return Slots[(Latest + age) & 1]; }
        const ShownText& operator[](size_t age) const { return Slots[(Latest + age) & 1]; }
    };
    ShownPair TimeCodeShown, RecDateShown, RecTimeShown;
    // The frame's valid value becomes [0], the one before [1].
    static void Show(ShownPair& shown, const DvTimeValue& time, const DvRecDate& date, bool is50);
    static const WoxLib::WideText& TextOf(ShownText& shown, ShownKind kind);

    // The payload of the three VAUX blocks of a sequence last read, with the offsets of the
    // packs that matter in it: [0] and [1] for sequences of even and odd Dseq. They depend on
    // the bytes alone, so they never need clearing.
    struct VauxMemo {
        alignas(16) uint8_t Bytes[3 * kBlockSize];
        uint8_t Offsets[3 * 15];
        uint8_t Count = 0;
        bool Held = false;
    };
    std::array<VauxMemo, 2> VauxMemos{};

    // Reused buffers: the frame's error-column texts, the line and the text handed out.
    WoxLib::WideText ErrorColumnsText;
    WoxLib::WideText LineText;
    WoxLib::WideText AbsoluteText;
    std::string ErrorsLocal;
};

}  // namespace LumoraLib
