// File_DvDif: the DV stream parser (IEC 61834 / SMPTE 314M / SMPTE 370M DIF blocks).
//
// A raw .dv file reaches it through the engine's probe loop; container parsers (QuickTime/MPEG-4,
// MXF, GXF, LXF, AVI) create it as a sub-parser for their DV essence and feed it whole frames.
// The parser synchronises on the DIF block pattern of a sequence start, checks the block order,
// walks the subcode, VAUX and audio blocks for their packs (time code, source and source control
// of video and audio, recording date and time, closed captions, camera settings) and describes
// the stream from them. With the per-file option "File_DvDif_Analysis" set, every block of the
// accepted stream goes through the frame analysis (DvDifAnalysis) instead, and the block walk only
// sees the buffer in which the stream was recognised.
//
// A creating container may set, before the first feed:
//   AuxPackCode      the input is the 4-byte payload of one pack of this type (AVI stream formats
//                    that carry DV information set 0x50, 0x51, 0x60 and 0x61 in turn);
//   AudioInContainer the audio is carried apart: this parser describes no audio stream;
//   BitRateHint      (framework member) the container's bit rate, used when no header block came.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/file_analyze.h"
#include "parsers/dv/dv_dif_analysis.h"

namespace LumoraLib {

class File_Eia608;

class File_DvDif : public File__Analyze {
public:
    static constexpr uint8_t kNoValue = 0xFF;
    static constexpr uint64_t kNullBlockCode = ~static_cast<uint64_t>(0);
    static constexpr uint64_t kNoTimeCode = ~static_cast<uint64_t>(0);

    File_DvDif();
    ~File_DvDif() override;

    // ----- Set by a creating container -----
    uint8_t AuxPackCode = 0;
    bool AudioInContainer = false;

    // ----- Framing state (Dsf, DsfValid and DseqPrevious live in Analysis) -----
    uint8_t Sct = kNoValue;
    uint8_t SctPrevious = 4;
    uint8_t Dseq = 0;
    uint8_t Dbn = 0;
    std::array<uint8_t, 8> DbnLast{};
    bool Fsc = false;
    bool Fsp = false;
    bool FscSeen = false;
    bool FspZeroSeen = false;
    uint8_t Apt = kNoValue;
    bool Tf1 = false;
    bool Tf2 = false;
    bool Tf3 = false;
    uint64_t FrameSizeTheory = 0;
    uint8_t SubcodeApplicationId = kNoValue;
    uint64_t FramesBeforeFill = 2;
    // Frame starts (the first header block of a frame: Dseq 0, FSC clear, FSP set) walked.
    uint64_t FrameStartsSeen = 0;
    // The frame whose first header block was walked last is not counted yet: its first VAUX
    // source pack counts it (recorders repeat that pack in every VAUX block).
    bool FrameCountPending = false;

    // ----- Values kept by the pack handlers -----
    uint64_t TimeCodeFirstMs = kNoTimeCode;
    bool AudioLfBit = false;
    uint8_t AudioSourceStype = kNoValue;
    // Up to 4 audio stream descriptions, each the (field name, value) pairs to store.
    using AudioStreamFields = std::vector<std::pair<const char*, WideText>>;
    std::vector<AudioStreamFields> AudioStreams;
    bool VideoSystem50 = false;
    uint8_t VideoSourceStype = kNoValue;
    uint8_t Disp = kNoValue;
    bool FrameFieldFlag = false;
    bool FirstSecondFlag = false;
    bool FrameChangeFlag = false;
    bool VauxSourceControlSeen = false;
    WideText RecordedDateText;
    WideText RecordedTimeText;
    WideText CameraSettingsText;
    // The two field decoders of the closed-caption pack, created on first use.
    std::array<std::unique_ptr<File_Eia608>, 2> CaptionParsers;

    // The frame analysis and the framing values it shares with the parser.
    DvDifAnalysis Analysis;

    // A container is about to feed a frame that starts at fileOffset. One that starts before
    // what the analysis has read is a frame listed again (two samples at one offset, as an edit
    // that repeats a frame writes it): its bytes are read again, as the next frame, instead of
    // being passed over as read already.
    void StartContainerFrame(uint64_t fileOffset) {
        if (fileOffset >= AnalysisResumeOffset) return;
        AnalysisResumeOffset = fileOffset;
        LastCheckedBlockOffset = kNone;
    }

    // ----- Steps of the framework -----
    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

    // ----- Packs (one 5-byte pack: type and PC1 to PC4) -----
    void ParsePack();

    // Texts of the recording-date and recording-time packs; empty when the pack holds no
    // valid value. Public for the tests of the pack tables.
    // Values out of range (a BCD digit above 9, month 13, hour 24 ...) read as no value.
    static WideText RecDateText(const uint8_t pc[4]);
    static WideText RecTimeText(const uint8_t pc[4], bool dsf);

private:
    void ResetBlockOrder();
    // The order test of one block (not a null block): true when the block may follow the one
    // before. A broken order resets it (sync lost) on an accepted parser, else distrusts the
    // block. Each block is tested once, by the sync confirmation or by the element header.
    bool CheckBlockOrder(const uint8_t* block);
    // The blocks, from the video block at `b` whose header was just read, that one element
    // takes: the video blocks that follow it in order (block 134 aside), as many as are here.
    uint64_t VideoRunBlocks(const uint8_t* b);
    // Accepts the stream as DV (once) and lets the analysis scan run from `syncOffset` on.
    void AcceptAsDv(uint64_t syncOffset);
    bool IsHighDefinition() const {
        return VideoSourceStype == 20 || VideoSourceStype == 21 || VideoSourceStype == 24;
    }
    bool AnalysisOption();
    // Sets the read size so that the next read ends where a DIF sequence starts.
    void AlignReadsToSequences(uint64_t cursor);

    void ParseHeaderBlock();
    void ParseSubcodeBlock();
    void ParseVauxBlock();
    void ParseAudioBlock();
    void ParseVideoBlock();

    // Reads PC1 to PC4 (0 for a missing byte, which distrusts the element).
    void ReadPayload(uint8_t pc[4]);
    void SkipPayload();
    void ParseTimeCodePack();
    void ParseBinaryGroupPack();
    void ParseAudioSourcePack();
    void ParseAudioSourceControlPack();
    void ParseAudioRecDatePack();
    void ParseAudioRecTimePack();
    void ParseVideoSourcePack();
    void ParseVideoSourceControlPack();
    void ParseVideoRecDatePack();
    void ParseVideoRecTimePack();
    void ParseClosedCaptionPack();
    void ParseCameraPack1();
    void ParseCameraPack2();
    WideText ReadRecDate(bool wantText);
    WideText ReadRecTime(bool wantText);
    void DescribeAudioStreams(uint8_t stype, uint8_t smp, uint8_t qu);
    void CountFrame();

    void WriteSummaryField(const WideText& name, const WideText& value);

    // File offset up to which the analysis has read the stream (0: nothing yet), for the blocks
    // of the current buffer; across buffers the framework's ScanResumeOffset, the same place in
    // the buffer, says where the analysis goes on.
    uint64_t AnalysisResumeOffset = 0;
    void NoteAnalysisEnd(uint64_t cursor) {
        AnalysisResumeOffset = BufferFileOffset + cursor;
        ScanResumeOffset = cursor;
    }
    // The analysis scan runs: once the description is filled, it alone reads the blocks.
    bool AnalysisActive = false;
    uint64_t LastCheckedBlockOffset = kNone;
    // The block order broke in the element header: blocks are passed over up to the next
    // start of a DIF sequence.
    bool ResyncPending = false;
    // Where the block order last broke (kNone: never).
    uint64_t OrderBrokenAt = kNone;
    // Bus packet headers kept by the capture were met: they are passed over (DvBusPackets).
    bool BusPacketsSeen = false;
    // The finish runs once, also when a container finishes this parser again.
    bool FinishDone = false;
};

// The constructor function the engine registers as "DvDif" and in its probe order.
File__Analyze* CreateFileDvDif();

}  // namespace LumoraLib
